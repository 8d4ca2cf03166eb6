#pragma once
// The sample's strip renderers in the first scene: "Sample Line", a red world-space line with
// round corners and caps whose points the main script sets with SetPositions, and "Sample Trail",
// a trail behind an object the main script moves round a circle, yellow at the object fading to
// transparent blue. Both draw with the sprites' "UI/Default" material (vertex colour over white).
// Local ids 810 to 815 of the first scene (after the reflection group's 770-805).

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr long long kSampleLineObjectLocalID = 810;
constexpr long long kSampleLineTransformLocalID = 811;
constexpr long long kSampleLineRendererLocalID = 812;
constexpr long long kSampleTrailObjectLocalID = 813;
constexpr long long kSampleTrailTransformLocalID = 814;
constexpr long long kSampleTrailRendererLocalID = 815;
constexpr const char* kSampleLineObjectName = "Sample Line";
constexpr const char* kSampleTrailObjectName = "Sample Trail";
// The line's width and the trail's width, lifetime and starting position.
constexpr float kSampleLineWidth = 0.08f;
constexpr float kSampleTrailWidth = 0.12f;
constexpr float kSampleTrailTime = 1.5f;
constexpr float kSampleTrailStart[3] = {1.6f, -0.9f, -6.0f};

// Makes both objects in the scene and adds them to the scene's writer; nothing when this program
// has no line or trail renderer class.
bool AddSampleLines(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
