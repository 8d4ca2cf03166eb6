#pragma once
// The sample's UI input: an event-system object with a standalone input module in the first
// scene, and a graphic raycaster on the sample canvas. Their script classes join the project's
// run-time scripts (and the UI assembly its script assemblies) when this program has the UI
// library; without them nothing is added.
#include <vector>

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;
struct ProjectSettings;

// Local identifiers in the first scene (between the canvas's and the text label's).
constexpr long long kCanvasRaycasterLocalID = 225;
constexpr long long kEventSystemObjectLocalID = 226;
constexpr long long kEventSystemTransformLocalID = 227;
constexpr long long kEventSystemLocalID = 228;
constexpr long long kEventSystemModuleLocalID = 229;

// Adds the UI assembly and the three script classes to the settings (once).
void AddUIEventScripts(ProjectSettings& settings);
// Makes the objects in the scene's objects and adds them to the scene's writer; the canvas
// (AddSceneCanvas) must be made first. True when there is nothing to add.
bool AddSceneEventSystem(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
