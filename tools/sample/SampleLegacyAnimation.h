#pragma once
// The sample's legacy animation: the clip "SampleBob" (local id 4 of the animation file: the
// child "Bob" rises 0.5 and falls back over two seconds, looping) and the first scene's
// "SampleLegacy" (local ids 820 to 825, after the strips' 810-815), an Animation component that
// plays the clip automatically on its child, a short vertical red strip drawn in local space.

class AnimationClip;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr long long kSampleBobClipLocalID = 4;
constexpr const char* kSampleBobClipName = "SampleBob";
constexpr const char* kSampleLegacyObjectName = "SampleLegacy";
constexpr const char* kSampleLegacyChildName = "Bob";
constexpr long long kSampleLegacyObjectLocalID = 820;
constexpr long long kSampleLegacyTransformLocalID = 821;
constexpr long long kSampleLegacyAnimationLocalID = 822;
constexpr long long kSampleLegacyChildObjectLocalID = 823;
constexpr long long kSampleLegacyChildTransformLocalID = 824;
constexpr long long kSampleLegacyChildLineLocalID = 825;
// The holder's position in the first scene (in the clear band above the title text) and the
// child's rise.
constexpr float kSampleLegacyPosition[3] = {-0.4f, 2.5f, -6.0f};
constexpr float kSampleBobHeight = 0.5f;
constexpr float kSampleBobLength = 2.0f;

// Fills a clip with the bob: legacy, wrap mode loop, one position curve of "Bob".
void FillSampleBobClip(AnimationClip& clip);
// Makes the holder, its component and child in the scene and adds them to the writer; nothing
// when this program has no Animation class.
bool AddSampleLegacyAnimation(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
