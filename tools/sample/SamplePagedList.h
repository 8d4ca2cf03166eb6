#pragma once
// The sample's paged list at the canvas's bottom-left: "Paged List", a vertical cell scroller on
// a scroll view (masked by a rect mask, an image behind it) with a list source whose cell prefab
// is "Paged List Row" (a coloured image with a Lua cell view, kept under the inactive "Paged List
// Prefabs"), paged by a page view with four toggles ("Paged List Page 0" to 3) at its right. The
// main script feeds 200 rows through the source's functions and turns a page every few seconds.
// Beside it at the bottom-right, "Joystick": the game's on-screen stick (root "Joystick Root",
// stick "Joystick Stick") that the main script listens to.
// Local ids 14600 to 14699. At the top-right, "Slide Panel Toggle": the game's toggle slide panel
// opening "Slide Panel" (content "Slide Panel Content", indicator "Slide Panel Indicator"), local
// ids 14800 to 14849. At the top centre, "Minimap": a raw image with the game's minimap view,
// local ids 15000 to 15099 (the main script gives it a map and stamps icons on it). Without the
// game's or the UI's classes nothing is added.
#include <vector>

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;
struct ProjectSettings;

constexpr long long kPagedListFirstLocalID = 14600;
constexpr long long kPagedListLastLocalID = 14699;
constexpr int kPagedListPages = 4;
constexpr int kPagedListRowsPerPage = 50;

// Both live with the game's sample settings (they use the game's classes); the scene writer
// reaches the builder through this hook (null in programs without the game: nothing added).
extern bool (*addGameWidgets)(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
// The same after the world's objects (for ids above theirs).
extern bool (*addLateGameWidgets)(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
// The game's cutscene with its switch (set by the game's sample settings).
extern bool (*addGameCutscene)(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
// The world look (fog, sky, distance culling, the quality asset), after the cutscene.
extern bool (*addGameLook)(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
void AddPagedListScripts(ProjectSettings& settings);
bool AddSamplePagedList(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
bool AddSampleSlidePanel(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
bool AddSampleMinimap(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
// The slide panel, then the minimap (ascending ids).
bool AddLateSampleWidgets(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
