#pragma once
// The sample's animated object in the first scene: "SampleAnimated" carries an Animator running
// "SampleController"; below it "Body" and "Spinner", the sample cube that the controller's clips
// bob and spin (their curves animate the path "Body/Spinner").
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// level0 local ids 12100-12108 (after the audio mixer's objects).
constexpr long long kSampleAnimatedObjectLocalID = 12100;
constexpr long long kSampleAnimatedTransformLocalID = 12101;
constexpr long long kSampleAnimatedAnimatorLocalID = 12102;
constexpr long long kSampleBodyObjectLocalID = 12103;
constexpr long long kSampleBodyTransformLocalID = 12104;
constexpr long long kSampleSpinnerFirstLocalID = 12105; // object, transform, filter, renderer
constexpr const char* kSampleAnimatedObjectName = "SampleAnimated";

bool AddSampleAnimated(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
