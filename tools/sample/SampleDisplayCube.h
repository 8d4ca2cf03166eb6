#pragma once
#include <vector>
// The sample's drawn cube: "samplemeshes.assets" holds a unit cube mesh (24 vertices with face
// normals) and a plane; the first scene holds the "Display Cube" 4 units in front of the main
// camera, drawn by a mesh renderer with the sample's standard material, and below it the
// "Shadow Plane" that receives the cube's shadow from the sun.
#include <string>

class SerializedFileWriter;
class MeshRenderer;
class Transform;

class GameObject;
class ManagedScript;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleMeshesFile = "samplemeshes.assets";
constexpr long long kSampleCubeMeshLocalID = 1;
// level0 local ids of the cube's objects (after the projector's 90-92).
constexpr long long kDisplayCubeObjectLocalID = 93;
constexpr long long kDisplayCubeTransformLocalID = 94;
constexpr long long kDisplayCubeFilterLocalID = 95;
constexpr long long kDisplayCubeRendererLocalID = 96;
// The cube is clickable: a box collider and the game's click logger (ids 97 and 98).
constexpr long long kDisplayCubeColliderLocalID = 97;
constexpr long long kDisplayCubeClickLoggerLocalID = 98;
// The cube's network view, observing its transform (the legacy networking's lists; nothing
// connects).
constexpr long long kDisplayCubeNetworkViewLocalID = 99;
constexpr unsigned kDisplayCubeSceneViewID = 1;
constexpr const char* kClickLoggerClassName = "ClickLogger";
constexpr const char* kDisplayCubeObjectName = "Display Cube";
constexpr float kDisplayCubeDistance = 4.0f;
// The plane under the cube that receives its shadow: a 4 x 7 quad facing up, narrow enough that
// the camera's lower corners still show the background.
constexpr long long kSamplePlaneMeshLocalID = 2;
constexpr long long kShadowPlaneObjectLocalID = 200;
constexpr long long kShadowPlaneTransformLocalID = 201;
constexpr long long kShadowPlaneFilterLocalID = 202;
constexpr long long kShadowPlaneRendererLocalID = 203;
constexpr const char* kShadowPlaneObjectName = "Shadow Plane";
constexpr float kShadowPlaneHeight = -1.5f;
constexpr float kShadowPlaneCentreZ = -3.5f;
constexpr float kShadowPlaneHalfWidth = 2.0f;
constexpr float kShadowPlaneHalfLength = 3.5f;

// The sphere the scene's light probes light (SampleLightProbes.h): a UV sphere at the centre of
// the probes' tetrahedron, drawn with the standard material; the cube and the plane above leave
// the probes off and keep the render settings' ambient light.
constexpr long long kSampleSphereMeshLocalID = 3;
constexpr long long kProbeSphereObjectLocalID = 510;
constexpr long long kProbeSphereTransformLocalID = 511;
constexpr long long kProbeSphereFilterLocalID = 512;
constexpr long long kProbeSphereRendererLocalID = 513;
constexpr const char* kProbeSphereObjectName = "Probe Sphere";
constexpr float kProbeSphereRadius = 0.6f;

// The LOD group: "LOD Pillar" (game object 520, transform 521, the LOD group 530) with two
// levels as children, "LOD0 Sphere" (522-525, used while the group's screen-relative height is
// above 0.25) and "LOD1 Cube" (526-529, down to 0.05; smaller still, nothing is drawn). The main script moves
// the group towards and away from the camera, so the levels switch in ./run.sh.
constexpr long long kLODPillarObjectLocalID = 520;
constexpr long long kLODPillarTransformLocalID = 521;
constexpr long long kLODPillarGroupLocalID = 530;
constexpr long long kLODSphereFirstLocalID = 522;
constexpr long long kLODCubeFirstLocalID = 526;
constexpr const char* kLODPillarObjectName = "LOD Pillar";
constexpr float kLODPillarPosition[3] = {2.6f, 0.0f, -5.0f};
constexpr float kLODPillarSize = 1.2f;
constexpr float kLODPillarHeights[2] = {0.25f, 0.05f};

// A game object drawing one mesh with one material: game object, transform, mesh filter and mesh
// renderer at local ids first .. first + 3, under `parent` when given. Both pointers are null when
// this program lacks one of the classes.
struct MeshObject
{
    Transform* transform = nullptr;
    MeshRenderer* renderer = nullptr;
};
MeshObject AddMeshObject(MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                         const char* meshFile, long long meshLocalID, const char* materialFile, long long materialLocalID,
                         Transform* parent = nullptr);
// Writes <dataFolder>/samplemeshes.assets; needs the mesh class and the persistent manager.
bool WriteSampleMeshes(const std::string& dataFolder);
// The cube's game object, transform, mesh filter and mesh renderer in the first scene, with its
// click target (below).
bool AddDisplayCube(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
// The cube's box collider and, when the game's assembly is registered in this program and its
// click logger is among the scripts, the logger behaviour (after the cube's other ids).
bool AddDisplayCubeClickTarget(MadeObjects& level, SerializedFileWriter& writer, GameObject& cube,
                               const std::vector<ManagedScript*>& scripts);
// Lists the game's click logger among the managers file's scripts (when its assembly is known).
void AddClickLoggerScript(ProjectSettings& settings);
// The plane's game object, transform, mesh filter and mesh renderer (after the cube's ids).
bool AddShadowPlane(MadeObjects& level, SerializedFileWriter& writer);
// The probe-lit sphere's game object, transform, mesh filter and mesh renderer.
bool AddProbeSphere(MadeObjects& level, SerializedFileWriter& writer);
// The LOD group's objects (needs the LOD group class).
bool AddLODPillar(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
