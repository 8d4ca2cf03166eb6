#pragma once
// The first scene's "SampleDirector" (level0 local ids 15300 to 15349): a PlayableDirector that
// loops the timeline "SampleTimeline", written into the scene with its tracks and clip assets as
// script objects. Its activation track shows "SampleLegacy" over [0, 2) of each 3 s cycle (so the
// object is active when the scene starts); its animation track plays "SampleSpin" on
// "SampleAnimated" over [2, 3).
#include <vector>

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr long long kSampleDirectorObjectLocalID = 15300;
constexpr long long kSampleDirectorTransformLocalID = 15301;
constexpr long long kSampleDirectorLocalID = 15302;
constexpr long long kSampleTimelineFirstScriptLocalID = 15303; // five scripts
constexpr long long kSampleTimelineLocalID = 15308;
constexpr long long kSampleTimelineActivationTrackLocalID = 15309;
constexpr long long kSampleTimelineAnimationTrackLocalID = 15310;
constexpr long long kSampleTimelineActivationClipLocalID = 15311;
constexpr long long kSampleTimelineAnimationClipLocalID = 15312;
constexpr const char* kSampleDirectorObjectName = "SampleDirector";
constexpr const char* kSampleTimelineName = "SampleTimeline";
constexpr double kSampleTimelineShowStart = 0.0;
constexpr double kSampleTimelineShowEnd = 2.0;
constexpr double kSampleTimelineSpinStart = 2.0;
constexpr double kSampleTimelineSpinEnd = 3.0;

// Adds the director and its timeline to the scene. `animationAssets` holds stand-ins of the
// animation file's objects the clip asset refers to (the file is written later).
bool AddSampleTimeline(MadeObjects& level, MadeObjects& animationAssets, SerializedFileWriter& writer);
} // namespace samplecontent
