#pragma once
// The sample's cutscene (local ids 15400 to 15449): "Sample Cutscene" with a director over the
// timeline "SampleCutscene" (two actor tracks, "Hero" and "Guard", a fixed 3-second length,
// waiting paused) and the game's cutscene player; the actors "Cutscene Hero" and "Cutscene
// Guard"; the clickable "Cutscene Switch" (a small cube with a box collider on the clickable
// layer, a clickable and its group) and the tap picker on the main camera. The script binds the
// actors and plays the cutscene when the switch is clicked (mouse as touch).
#include <vector>
#include "tools/sample/SampleContent.h"

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
constexpr long long kCutsceneObjectLocalID = 15400;
constexpr long long kCutsceneTransformLocalID = 15401;
constexpr long long kCutsceneDirectorLocalID = 15402;
constexpr long long kCutscenePlayerLocalID = 15403;
constexpr long long kCutsceneTimelineLocalID = 15404;
constexpr long long kCutsceneHeroTrackLocalID = 15405;
constexpr long long kCutsceneGuardTrackLocalID = 15406;
constexpr long long kCutsceneHeroLocalID = 15410;  // object, transform, filter, renderer
constexpr long long kCutsceneGuardLocalID = 15414; // object, transform, filter, renderer
constexpr long long kCutsceneSwitchLocalID = 15420; // object, transform, filter, renderer
constexpr long long kCutsceneSwitchColliderLocalID = 15424;
constexpr long long kCutsceneSwitchClickableLocalID = 15426;
constexpr long long kCutsceneSwitchGroupLocalID = 15425;
constexpr long long kCutscenePickerLocalID = 15430;
constexpr const char* kCutsceneObjectName = "Sample Cutscene";
constexpr const char* kCutsceneTimelineName = "SampleCutscene";
constexpr const char* kCutsceneHeroTrackName = "Hero";
constexpr const char* kCutsceneGuardTrackName = "Guard";
constexpr const char* kCutsceneHeroName = "Cutscene Hero";
constexpr const char* kCutsceneGuardName = "Cutscene Guard";
constexpr const char* kCutsceneSwitchName = "Cutscene Switch";
constexpr double kCutsceneLength = 3.0;
} // namespace samplecontent

namespace samplegame
{
// The director's and the timeline's classes, before the engine numbers its classes.
void RegisterCutsceneClassesOnce();
// Lists the timeline's assembly and the cutscene's behaviours among the run-time scripts.
void AddCutsceneScripts(samplecontent::ProjectSettings& settings);
// The cutscene, its actors, the switch and the picker in the first scene.
bool AddSampleCutscene(samplecontent::MadeObjects& level, SerializedFileWriter& writer,
                       const std::vector<ManagedScript*>& scripts);
} // namespace samplegame
