#pragma once
// The world look of the first scene (local ids 15450 to 15549, written after the cutscene): the
// main camera's height fog (the game's VerticalFog) and its gradient sky (a GradientSkybox on
// "Look Sky" over "Sample/Gradient Sky", the camera clearing to the sky); four "Look Post"s
// going away on the left, drawn with the sample's fog shader so the fog thickens with distance;
// "Look Fog Zone", a trigger volume around the falling cube's resting place whose denser, warmer
// fog the camera blends to once the cube lies inside; three "Look Tower"s on the right, each with
// near, mid and far versions that the "Look Culling" manager (the game's DistanceCulling) switches
// by their distance from the camera; two "Look Card" billboards it turns toward the camera or
// hides beyond 25 units; and "Look Quality", the game's QualityConfig asset with one item per
// engine level from "Very Low" to "High" (the level's own engine values, realtime reflection
// probes on as the sample's level has them). scripts/SampleLook.lua logs what it finds.
#include <vector>
#include "tools/sample/SampleContent.h"

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
constexpr long long kLookFogLocalID = 15450; // on the main camera
constexpr long long kLookStoneMaterialLocalID = 15451;
constexpr long long kLookNearMaterialLocalID = 15452;
constexpr long long kLookMidMaterialLocalID = 15453;
constexpr long long kLookFarMaterialLocalID = 15454;
constexpr long long kLookCardMaterialLocalID = 15455;
constexpr long long kLookQualityLocalID = 15456;
constexpr long long kLookSkyLocalID = 15458;     // object, transform, skybox
constexpr long long kLookCullingLocalID = 15462; // object, transform, culling
constexpr long long kLookZoneLocalID = 15465;    // object, transform, box collider, zone
constexpr long long kLookPostsLocalID = 15470;   // four mesh objects of four ids
constexpr long long kLookTowersLocalID = 15486;  // three towers of 15 ids: root, switch, three versions
constexpr long long kLookCardsLocalID = 15531;
// The immediate-mode GUI's panel ("GUI Showcase": object, transform, panel), shown on the "GUI"
// screen.
constexpr long long kLookGUIShowcaseLocalID = 15550;
constexpr const char* kLookGUIShowcaseName = "GUI Showcase";   // two mesh objects of four ids and a billboard
constexpr int kLookPostCount = 4;
constexpr int kLookTowerCount = 3;
constexpr int kLookCardCount = 2;
constexpr const char* kLookSkyName = "Look Sky";
constexpr const char* kLookCullingName = "Look Culling";
constexpr const char* kLookZoneName = "Look Fog Zone";
constexpr const char* kLookQualityName = "Look Quality";
// The camera's fog and the zone's.
constexpr float kLookFogDensity = 0.5f;
constexpr float kLookZoneDensity = 1.5f;
} // namespace samplecontent

namespace samplegame
{
// Lists the look's behaviours and the quality asset's class among the run-time scripts.
void AddLookScripts(samplecontent::ProjectSettings& settings);
// The look's objects in the first scene.
bool AddSampleLook(samplecontent::MadeObjects& level, SerializedFileWriter& writer,
                   const std::vector<ManagedScript*>& scripts);
} // namespace samplegame
