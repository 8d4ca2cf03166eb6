#pragma once
// The sample's camera and graphics settings: the first scene's "Main Camera" (tagged
// "MainCamera", drawn first with depth -1) and the values the managers file carries for the
// graphics and quality settings.
class Object;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// Local identifiers of the camera's objects in the first scene.
constexpr long long kMainCameraObjectLocalID = 50;
constexpr long long kMainCameraTransformLocalID = 51;
constexpr long long kMainCameraLocalID = 52;
// The camera's field of view, which the sample's main script logs.
constexpr float kMainCameraFieldOfView = 60.0f;
// The camera clears to this solid colour (red, green, blue, alpha).
constexpr float kMainCameraBackground[4] = {0.25f, 0.5f, 0.75f, 1.0f};
// The quality level the managers file selects ("Medium").
constexpr int kSampleQualityLevel = 2;

// Makes the camera's game object, transform and camera in the scene's objects and adds them to
// the scene's writer. False when this program has no camera class.
bool AddMainCamera(MadeObjects& level, SerializedFileWriter& writer);
// The graphics and quality settings' sample values (other slots: nothing).
void FillGraphicsManager(int slot, Object& manager);
} // namespace samplecontent
