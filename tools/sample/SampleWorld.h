#pragma once
// The sample's world components (local ids 14700 to 14799): a walkable ground on the game's ground
// layer over the shadow plane and a small walker cube carrying the game's ground mover, which
// the sample script sends back and forth; a rig camera whose game camera follows the walker,
// drawn in the window's top-right quarter-size corner (the main camera keeps the rest).
#include <vector>
#include "tools/sample/SampleContent.h"

class ManagedScript;
class SerializedFileWriter;
class Transform;

namespace samplecontent
{
constexpr long long kSampleGroundObjectLocalID = 14700;
constexpr long long kSampleGroundTransformLocalID = 14701;
constexpr long long kSampleGroundColliderLocalID = 14702;
constexpr long long kSampleWalkerObjectLocalID = 14710; // object, transform, filter, renderer
constexpr long long kSampleWalkerMoverLocalID = 14714;
constexpr long long kSampleRigObjectLocalID = 14720; // object, transform, camera, game camera
constexpr const char* kSampleRigObjectName = "Sample Rig";
// The rig camera's post effect (vignette and saturation, with the bloom at the top quality
// levels) and its per-level switches.
constexpr long long kSampleRigPostEffectLocalID = 14724;
constexpr long long kSampleRigPostEffectQualityLocalID = 14725;
constexpr const char* kPostEffectClassName = "PostEffect";
constexpr const char* kPostEffectQualityClassName = "PostEffectQuality";
constexpr const char* kGameCameraClassName = "GameCamera";
constexpr const char* kSampleGroundObjectName = "Sample Ground";
constexpr const char* kSampleWalkerObjectName = "Sample Walker";
constexpr const char* kGroundMoverClassName = "GroundMover";

// Lists the ground mover's and the game camera's classes among the run-time scripts when the
// game's assembly is there.
void AddWorldScripts(ProjectSettings& settings);
// The ground, the walker and the rig in the first scene (the mover and the game camera only with
// their scripts listed).
bool AddSampleWorld(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
// The rig over the walker; made with the game's classes, so the game's sample settings fill the
// hook (left null, there is no rig).
extern bool (*addGameRig)(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts,
                          Transform& walker);
bool AddSampleRig(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts, Transform& walker);
} // namespace samplecontent
