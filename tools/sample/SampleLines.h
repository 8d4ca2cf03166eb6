#pragma once
// The sample's strip renderers in the first scene: "Sample Line", a red world-space line with
// round corners and caps whose points the main script sets with SetPositions, and "Sample Trail",
// a trail behind an object the main script moves round a circle, yellow at the object fading to
// transparent blue. Both draw with the sprites' "UI/Default" material (vertex colour over white).
// Local ids 800 to 805 of the first scene (after the skinned bar's 760-766).

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr long long kSampleLineObjectLocalID = 800;
constexpr long long kSampleLineTransformLocalID = 801;
constexpr long long kSampleLineRendererLocalID = 802;
constexpr long long kSampleTrailObjectLocalID = 803;
constexpr long long kSampleTrailTransformLocalID = 804;
constexpr long long kSampleTrailRendererLocalID = 805;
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
