#pragma once
// The sample's cloth and vehicle: "Sample Flag", a 9 x 7 grid of 1.2 x 0.9 drawn by a skinned mesh
// renderer with a Cloth pinned along its top row, in a steady breeze with gusts; and "Sample
// Cart", a box body of 100 kg on four wheel colliders that drops onto the ground and rests on its
// suspension. Both are on their own layer, which the showcase's "Physics" screen draws.
#include <string>

class Object;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// The flag's mesh in sampleskinned.assets.
constexpr long long kSampleFlagMeshLocalID = 3;
constexpr int kSampleFlagColumns = 9;
constexpr int kSampleFlagRows = 7;
constexpr float kSampleFlagSpacing = 0.15f;
// level0 local ids (after the scene helpers'). The holder "Sample Physics" carries both; the flag
// is stored inactive (a cloth steps only where the cloth module runs: the Physics screen turns it
// on), the cart active.
constexpr long long kSamplePhysicsHolderLocalID = 15896; // object, transform
constexpr const char* kSamplePhysicsHolderName = "Sample Physics";
constexpr long long kSampleFlagLocalID = 15900;     // object, transform, renderer, cloth
constexpr long long kSampleFlagBoneLocalID = 15904; // object, transform
constexpr long long kSampleFlagPoleLocalID = 15906; // object, transform, filter, renderer
constexpr long long kSampleCartLocalID = 15910;     // object, transform, box collider, body
constexpr long long kSampleCartShellLocalID = 15914; // object, transform, filter, renderer
constexpr long long kSampleCartWheelsLocalID = 15920; // four wheels of 7 ids: object, transform, wheel, and a cube of 4
constexpr const char* kSampleFlagName = "Sample Flag";
constexpr const char* kSampleCartName = "Sample Cart";
// The layer of both, drawn by the showcase's physics screen only.
constexpr int kSamplePhysicsLayer = 28;
// Where the flag's top left corner hangs and where the cart starts (it drops onto the ground).
constexpr float kSampleFlagPosition[3] = {-1.6f, 2.4f, -5.0f};
constexpr float kSampleCartPosition[3] = {1.6f, 0.6f, -5.0f};
// Wheel radius and the suspension at rest: the cart's origin rests at
// radius + travel * (1 - target) above the ground.
constexpr float kSampleCartWheelRadius = 0.15f;
constexpr float kSampleCartTravel = 0.2f;
constexpr float kSampleCartRestHeight = kSampleCartWheelRadius + kSampleCartTravel * 0.5f;

// Fills the flag's mesh (an object of the mesh class) with the grid, its normals and one bone.
void FillSampleFlagMesh(Object& mesh);
// Both objects in the first scene (true without writing anything when this program has no cloth
// or wheel collider class).
bool AddSampleClothAndCart(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
