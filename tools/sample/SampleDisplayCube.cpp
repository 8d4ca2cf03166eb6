#include "tools/sample/SampleDisplayCube.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/network/NetworkView.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleLightProbes.h"
#include "tools/sample/SampleShaders.h"

namespace sampledisplaycube_detail
{
std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Four vertices per face so each face keeps its own normal; faces wound clockwise seen from
// outside (the engine's front faces).
void FillCube(Mesh& mesh)
{
    std::vector<Vector3f> positions, normals;
    std::vector<int32_t> triangles;
    const Vector3f axes[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                              Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    for (const Vector3f& n : axes)
    {
        const Vector3f u = n.y != 0.0f ? Vector3f(1, 0, 0) : Vector3f(0, 1, 0);
        const Vector3f v = Cross(n, u);
        const int32_t base = int32_t(positions.size());
        const Vector3f corners[4] = {n + u + v, n - u + v, n - u - v, n + u - v};
        for (const Vector3f& c : corners)
        {
            positions.push_back(c * 0.5f);
            normals.push_back(n);
        }
        const int32_t quad[6] = {0, 1, 2, 0, 2, 3};
        for (int32_t q : quad)
            triangles.push_back(base + q);
    }
    mesh.SetVertices(positions.data(), positions.size());
    mesh.SetNormals(normals.data(), normals.size());
    mesh.SetIndicesFrom32(triangles.data(), uint32_t(triangles.size()), 0, kMeshTopologyTriangles, true);
}
// A quad facing up (+y), wound like the cube's top face.
void FillPlane(Mesh& mesh, float halfWidth, float halfLength)
{
    const Vector3f positions[4] = {Vector3f(halfWidth, 0, -halfLength), Vector3f(-halfWidth, 0, -halfLength),
                                   Vector3f(-halfWidth, 0, halfLength), Vector3f(halfWidth, 0, halfLength)};
    const Vector3f normals[4] = {Vector3f(0, 1, 0), Vector3f(0, 1, 0), Vector3f(0, 1, 0), Vector3f(0, 1, 0)};
    const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    mesh.SetVertices(positions, 4);
    mesh.SetNormals(normals, 4);
    mesh.SetIndicesFrom32(triangles, 6, 0, kMeshTopologyTriangles, true);
}
// A UV sphere of `rings` x `segments` quads with outward normals, wound clockwise seen from
// outside like the cube.
void FillSphere(Mesh& mesh, float radius, int rings, int segments)
{
    std::vector<Vector3f> positions, normals;
    std::vector<int32_t> triangles;
    const float pi = 3.14159265f;
    for (int r = 0; r <= rings; ++r)
    {
        const float theta = pi * float(r) / float(rings); // from the top (+y) down
        for (int s = 0; s <= segments; ++s)
        {
            const float phi = 2.0f * pi * float(s) / float(segments);
            const Vector3f n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            normals.push_back(n);
            positions.push_back(n * radius);
        }
    }
    const int stride = segments + 1;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            const int32_t a = r * stride + s, b = a + 1, c = a + stride, d = c + 1;
            const int32_t quad[6] = {a, b, d, a, d, c};
            for (int32_t q : quad)
                triangles.push_back(q);
        }
    mesh.SetVertices(positions.data(), positions.size());
    mesh.SetNormals(normals.data(), normals.size());
    mesh.SetIndicesFrom32(triangles.data(), uint32_t(triangles.size()), 0, kMeshTopologyTriangles, true);
}
} // namespace sampledisplaycube_detail

namespace samplecontent
{
MeshObject AddMeshObject(MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                         const char* meshFile, long long meshLocalID, const char* materialFile, long long materialLocalID,
                         Transform* parent)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, first + 1));
    MeshFilter* filter = static_cast<MeshFilter*>(level.Make(&TypeStorage::MeshFilter, first + 2));
    MeshRenderer* renderer = static_cast<MeshRenderer*>(level.Make(&TypeStorage::MeshRenderer, first + 3));
    if (go == nullptr || transform == nullptr || filter == nullptr || renderer == nullptr)
        return MeshObject{};
    PersistentManager& pm = GetPersistentManager();
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    if (parent != nullptr)
        transform->SetParent(parent, LocalValuesStay);
    go->AddComponentInternal(filter);
    filter->SetSharedMesh(pm.GetInstanceIDFromPathAndLocalID(meshFile, meshLocalID));
    go->AddComponentInternal(renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(pm.GetInstanceIDFromPathAndLocalID(materialFile, materialLocalID), 0);
    // The writer serialises at WriteToFile, so callers may still place and tune what they get.
    writer.AddObject(first, *go);
    writer.AddObject(first + 1, *transform);
    writer.AddObject(first + 2, *filter);
    writer.AddObject(first + 3, *renderer);
    return MeshObject{transform, renderer};
}

bool WriteSampleMeshes(const std::string& dataFolder)
{
    namespace d = sampledisplaycube_detail;
    PersistentManager& pm = GetPersistentManager();
    const int32_t meshID = pm.GetInstanceIDFromPathAndLocalID(kSampleMeshesFile, kSampleCubeMeshLocalID);
    const int32_t planeID = pm.GetInstanceIDFromPathAndLocalID(kSampleMeshesFile, kSamplePlaneMeshLocalID);
    Object* object = Object::Produce(&TypeStorage::Mesh, meshID, kMemBaseObject, kCreateObjectDefault);
    Object* planeObject = Object::Produce(&TypeStorage::Mesh, planeID, kMemBaseObject, kCreateObjectDefault);
    const int32_t sphereID = pm.GetInstanceIDFromPathAndLocalID(kSampleMeshesFile, kSampleSphereMeshLocalID);
    Object* sphereObject = Object::Produce(&TypeStorage::Mesh, sphereID, kMemBaseObject, kCreateObjectDefault);
    bool ok = object != nullptr && planeObject != nullptr && sphereObject != nullptr;
    if (ok)
    {
        Mesh& mesh = *static_cast<Mesh*>(object);
        mesh.Reset();
        mesh.SetName("Cube");
        d::FillCube(mesh);
        Mesh& plane = *static_cast<Mesh*>(planeObject);
        plane.Reset();
        plane.SetName("Plane");
        d::FillPlane(plane, kShadowPlaneHalfWidth, kShadowPlaneHalfLength);
        Mesh& sphere = *static_cast<Mesh*>(sphereObject);
        sphere.Reset();
        sphere.SetName("Sphere");
        d::FillSphere(sphere, kProbeSphereRadius, 16, 24);
        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleMeshesFile);
        writer.AddObject(kSampleCubeMeshLocalID, mesh);
        writer.AddObject(kSamplePlaneMeshLocalID, plane);
        writer.AddObject(kSampleSphereMeshLocalID, sphere);
        ok = writer.WriteToFile(d::Join(dataFolder, kSampleMeshesFile).c_str());
    }
    if (!ok)
        WriteLogEntry("The sample's cube mesh cannot be written", 0, __FILE__, __LINE__, kLogModeError, 0);
    if (object != nullptr)
        DeleteObject(object);
    if (planeObject != nullptr)
        DeleteObject(planeObject);
    if (sphereObject != nullptr)
        DeleteObject(sphereObject);
    pm.UnloadStream(kSampleMeshesFile);
    return ok;
}

bool AddDisplayCube(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    const MeshObject cube = AddMeshObject(level, writer, kDisplayCubeObjectLocalID, kDisplayCubeObjectName, kSampleMeshesFile,
                                          kSampleCubeMeshLocalID, kSampleMaterialsFile, kSampleStandardMaterialLocalID);
    if (cube.renderer == nullptr)
        return false;
    // Straight ahead of the main camera (at (0, 1, -10), looking along +z), turned so that three
    // faces show.
    cube.transform->SetLocalPosition(Vector3f(0.0f, 1.0f, -10.0f + kDisplayCubeDistance));
    cube.transform->SetLocalRotation(Quaternionf(0.2798481f, 0.3647052f, 0.1159169f, 0.8804762f));
    // Far from the probes: the render settings' ambient light rather than the probes' extrapolation.
    cube.renderer->SetLightProbeUsage(0);
    GameObject* go = cube.transform->GetGameObjectPtr();
    if (go == nullptr || !AddDisplayCubeClickTarget(level, writer, *go, scripts))
        return false;
    // After the click target's objects: the file's local identifiers ascend.
    if (NetworkView* view = static_cast<NetworkView*>(level.Make(&TypeStorage::NetworkView, kDisplayCubeNetworkViewLocalID)))
    {
        go->AddComponentInternal(view);
        view->m_Observed = cube.transform->GetInstanceID();
        // A scene id: the same view on every peer that loads the scene, owned by none.
        view->m_ViewID.m_Type = NetworkViewID::kSceneID;
        view->m_ViewID.m_ID = kDisplayCubeSceneViewID;
        writer.AddObject(kDisplayCubeNetworkViewLocalID, *view);
    }
    return true;
}

void AddClickLoggerScript(ProjectSettings& settings)
{
    managed::Assembly* game = managed::OpenAssembly(gamenames::kGameAssembly);
    managed::Class* klass = game != nullptr ? game->image.FindClass(gamenames::kGameNamespace, kClickLoggerClassName) : nullptr;
    if (klass != nullptr &&
        std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
        settings.runtimeScripts.push_back(klass);
}

bool AddDisplayCubeClickTarget(MadeObjects& level, SerializedFileWriter& writer, GameObject& cube,
                               const std::vector<ManagedScript*>& scripts)
{
    BoxCollider* box = static_cast<BoxCollider*>(level.Make(&TypeStorage::BoxCollider, kDisplayCubeColliderLocalID));
    if (box == nullptr)
        return true; // no 3D physics in this program: the cube stays a plain mesh
    cube.AddComponentInternal(box);
    writer.AddObject(kDisplayCubeColliderLocalID, *box);
    for (size_t i = 0; i < scripts.size(); ++i)
    {
        if (scripts[i] == nullptr || scripts[i]->GetScriptClassName() != kClickLoggerClassName ||
            scripts[i]->GetNamespace() != gamenames::kGameNamespace)
            continue;
        ManagedBehaviour* behaviour =
            static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, kDisplayCubeClickLoggerLocalID));
        if (behaviour == nullptr)
            return false;
        cube.AddComponentInternal(behaviour);
        behaviour->SetScript(scripts[i]->GetInstanceID());
        writer.AddObject(kDisplayCubeClickLoggerLocalID, *behaviour,
                         writer.AddScriptType(1, kFirstScriptLocalID + (long long)i));
        break;
    }
    return true;
}

bool AddShadowPlane(MadeObjects& level, SerializedFileWriter& writer)
{
    const MeshObject plane = AddMeshObject(level, writer, kShadowPlaneObjectLocalID, kShadowPlaneObjectName,
                                           kSampleMeshesFile, kSamplePlaneMeshLocalID, kSampleMaterialsFile,
                                           kSampleStandardMaterialLocalID);
    if (plane.renderer == nullptr)
        return false;
    // Below the cube, under the part of the view where the sun throws the cube's shadow.
    plane.transform->SetLocalPosition(Vector3f(0.0f, kShadowPlaneHeight, kShadowPlaneCentreZ));
    plane.renderer->SetLightProbeUsage(0);
    return true;
}

bool AddProbeSphere(MadeObjects& level, SerializedFileWriter& writer)
{
    const MeshObject sphere = AddMeshObject(level, writer, kProbeSphereObjectLocalID, kProbeSphereObjectName,
                                            kSampleMeshesFile, kSampleSphereMeshLocalID, kSampleMaterialsFile,
                                            kSampleStandardMaterialLocalID);
    if (sphere.renderer == nullptr)
        return false;
    sphere.transform->SetLocalPosition(Vector3f(kSampleProbeCentre[0], kSampleProbeCentre[1], kSampleProbeCentre[2]));
    // Blends the probes of its tetrahedron (the default usage, written out for the reader).
    sphere.renderer->SetLightProbeUsage(1);
    return true;
}

bool AddLODPillar(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kLODPillarObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kLODPillarTransformLocalID));
    LODGroup* group = static_cast<LODGroup*>(level.Make(&TypeStorage::LODGroup, kLODPillarGroupLocalID));
    if (go == nullptr || transform == nullptr || group == nullptr)
        return false;
    go->SetName(kLODPillarObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(Vector3f(kLODPillarPosition[0], kLODPillarPosition[1], kLODPillarPosition[2]));
    go->AddComponentInternal(group);
    // The writer takes ascending ids: the group's object, its children, then the LOD group.
    writer.AddObject(kLODPillarObjectLocalID, *go);
    writer.AddObject(kLODPillarTransformLocalID, *transform);
    MeshRenderer* sphere = AddMeshObject(level, writer, kLODSphereFirstLocalID, "LOD0 Sphere", kSampleMeshesFile,
                                         kSampleSphereMeshLocalID, kSampleMaterialsFile, kSampleStandardMaterialLocalID,
                                         transform).renderer;
    MeshRenderer* cube = AddMeshObject(level, writer, kLODCubeFirstLocalID, "LOD1 Cube", kSampleMeshesFile,
                                       kSampleCubeMeshLocalID, kSampleMaterialsFile, kSampleStandardMaterialLocalID,
                                       transform).renderer;
    if (sphere == nullptr || cube == nullptr)
        return false;
    sphere->SetLightProbeUsage(0);
    cube->SetLightProbeUsage(0);
    group->SetSize(kLODPillarSize);
    LOD lods[2];
    lods[0].screenRelativeHeight = kLODPillarHeights[0];
    lods[0].renderers.push_back(LODRenderer{sphere->GetInstanceID()});
    lods[1].screenRelativeHeight = kLODPillarHeights[1];
    lods[1].renderers.push_back(LODRenderer{cube->GetInstanceID()});
    group->GetLODs().assign(lods, lods + 2);
    writer.AddObject(kLODPillarGroupLocalID, *group);
    return true;
}
} // namespace samplecontent
