#pragma once
// The sample's "DebugWalk" scene (build index 1, "level1"): a level tried on its own, without the
// game's bootstrap. A "Walk Ground" (a flat box on the ground layer, drawn with the sample cube),
// a "Main Camera" whose follow camera the debug character controller hooks to the character, and
// "Debug Walk" carrying the controller, whose empty character asset loads the controller's
// default asset: the "DebugCharacter" prefab of the "debugcharacter" bundle (a small cube with
// its transform), written with the sample's other bundles. Lit by a sun and ambient light, with
// posts around the start, an inactive "Walk Character" with a ground mover that the showcase's
// script walks (the controller removes itself beside the game's bootstrap), and an overlay
// canvas with its event system for the script's button back to the showcase.
#include <string>
#include <vector>

class SerializedFileWriter;

namespace samplecontent
{
struct ProjectSettings;

constexpr const char* kDebugWalkScenePath = "Assets/Scenes/DebugWalk.scene";
constexpr const char* kDebugWalkSceneFile = "level1";
constexpr int kDebugWalkBuildIndex = 1;
constexpr const char* kDebugWalkGroundName = "Walk Ground";
constexpr const char* kDebugWalkControllerName = "Debug Walk";
// The cube the showcase's script walks (the controller stands down beside the game's bootstrap).
constexpr const char* kDebugWalkWalkerName = "Walk Character";
constexpr const char* kDebugWalkWalkerHolderName = "Walk Showcase";
constexpr const char* kDebugWalkCharacterAssetPath = "assets/characters/debugcharacter.prefab";
// Where the controller stands (the character starts there, on the ground at height 0) and the
// ground's half size.
constexpr float kDebugWalkStartX = 2.0f;
constexpr float kDebugWalkStartZ = 3.0f;
constexpr float kDebugWalkGroundHalfSize = 40.0f;
// The follow camera's placement: behind and above the character, looking down at it.
constexpr float kDebugWalkCameraOffset[3] = {0.0f, 4.0f, -8.0f};
constexpr float kDebugWalkCameraPitch = 20.0f;

// The controller among the run-time scripts, the scene in the build settings' list, the
// character's bundle among the sample's bundles, and the scene's writer for the generator.
void AddDebugWalkContent(ProjectSettings& settings);
// Writes <dataFolder>/level1; needs the game's classes (the controller, the follow camera).
bool WriteDebugWalkScene(const std::string& dataFolder, const ProjectSettings& settings);
} // namespace samplecontent
