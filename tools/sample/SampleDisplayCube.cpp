#include "tools/sample/SampleDisplayCube.h"

#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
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
} // namespace sampledisplaycube_detail

namespace samplecontent
{
bool WriteSampleMeshes(const std::string& dataFolder)
{
    namespace d = sampledisplaycube_detail;
    PersistentManager& pm = GetPersistentManager();
    const int32_t meshID = pm.GetInstanceIDFromPathAndLocalID(kSampleMeshesFile, kSampleCubeMeshLocalID);
    const int32_t planeID = pm.GetInstanceIDFromPathAndLocalID(kSampleMeshesFile, kSamplePlaneMeshLocalID);
    Object* object = Object::Produce(&TypeStorage::Mesh, meshID, kMemBaseObject, kCreateObjectDefault);
    Object* planeObject = Object::Produce(&TypeStorage::Mesh, planeID, kMemBaseObject, kCreateObjectDefault);
    bool ok = object != nullptr && planeObject != nullptr;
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
        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleMeshesFile);
        writer.AddObject(kSampleCubeMeshLocalID, mesh);
        writer.AddObject(kSamplePlaneMeshLocalID, plane);
        ok = writer.WriteToFile(d::Join(dataFolder, kSampleMeshesFile).c_str());
    }
    if (!ok)
        WriteLogEntry("The sample's cube mesh cannot be written", 0, __FILE__, __LINE__, kLogModeError, 0);
    if (object != nullptr)
        DeleteObject(object);
    if (planeObject != nullptr)
        DeleteObject(planeObject);
    pm.UnloadStream(kSampleMeshesFile);
    return ok;
}

bool AddDisplayCube(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kDisplayCubeObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kDisplayCubeTransformLocalID));
    MeshFilter* filter = static_cast<MeshFilter*>(level.Make(&TypeStorage::MeshFilter, kDisplayCubeFilterLocalID));
    MeshRenderer* renderer =
        static_cast<MeshRenderer*>(level.Make(&TypeStorage::MeshRenderer, kDisplayCubeRendererLocalID));
    if (go == nullptr || transform == nullptr || filter == nullptr || renderer == nullptr)
        return false;
    PersistentManager& pm = GetPersistentManager();
    go->SetName(kDisplayCubeObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    // Straight ahead of the main camera (at (0, 1, -10), looking along +z), turned so that three
    // faces show.
    transform->SetLocalPosition(Vector3f(0.0f, 1.0f, -10.0f + kDisplayCubeDistance));
    transform->SetLocalRotation(Quaternionf(0.2798481f, 0.3647052f, 0.1159169f, 0.8804762f));
    go->AddComponentInternal(filter);
    filter->SetSharedMesh(pm.GetInstanceIDFromPathAndLocalID(kSampleMeshesFile, kSampleCubeMeshLocalID));
    go->AddComponentInternal(renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(pm.GetInstanceIDFromPathAndLocalID(kSampleMaterialsFile, kSampleStandardMaterialLocalID), 0);
    writer.AddObject(kDisplayCubeObjectLocalID, *go);
    writer.AddObject(kDisplayCubeTransformLocalID, *transform);
    writer.AddObject(kDisplayCubeFilterLocalID, *filter);
    writer.AddObject(kDisplayCubeRendererLocalID, *renderer);
    return true;
}

bool AddShadowPlane(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kShadowPlaneObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kShadowPlaneTransformLocalID));
    MeshFilter* filter = static_cast<MeshFilter*>(level.Make(&TypeStorage::MeshFilter, kShadowPlaneFilterLocalID));
    MeshRenderer* renderer =
        static_cast<MeshRenderer*>(level.Make(&TypeStorage::MeshRenderer, kShadowPlaneRendererLocalID));
    if (go == nullptr || transform == nullptr || filter == nullptr || renderer == nullptr)
        return false;
    PersistentManager& pm = GetPersistentManager();
    go->SetName(kShadowPlaneObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    // Below the cube, under the part of the view where the sun throws the cube's shadow.
    transform->SetLocalPosition(Vector3f(0.0f, kShadowPlaneHeight, kShadowPlaneCentreZ));
    go->AddComponentInternal(filter);
    filter->SetSharedMesh(pm.GetInstanceIDFromPathAndLocalID(kSampleMeshesFile, kSamplePlaneMeshLocalID));
    go->AddComponentInternal(renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(pm.GetInstanceIDFromPathAndLocalID(kSampleMaterialsFile, kSampleStandardMaterialLocalID), 0);
    writer.AddObject(kShadowPlaneObjectLocalID, *go);
    writer.AddObject(kShadowPlaneTransformLocalID, *transform);
    writer.AddObject(kShadowPlaneFilterLocalID, *filter);
    writer.AddObject(kShadowPlaneRendererLocalID, *renderer);
    return true;
}
} // namespace samplecontent
