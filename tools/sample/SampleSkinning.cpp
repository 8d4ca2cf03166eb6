#include "tools/sample/SampleSkinning.h"

#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleShaders.h"

namespace sampleskinning_detail
{
std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A box-shaped bar along y in 8 rows of 4 vertices (front and back faces, sides open): rows at
// or below y = 0 follow the base bone, rows above blend into the tip bone. Both bones sit at
// the bar's origin in the bind pose. Faces are wound clockwise seen from outside.
void FillBar(Mesh& mesh)
{
    using namespace samplecontent;
    const int rows = 8;
    std::vector<Vector3f> positions, normals;
    std::vector<BoneWeights4> weights;
    std::vector<int32_t> triangles;
    for (int face = 0; face < 2; ++face)
    {
        const float z = face == 0 ? -kSkinnedBarHalfWidth : kSkinnedBarHalfWidth;
        const Vector3f n(0, 0, face == 0 ? -1.0f : 1.0f);
        const int32_t base = int32_t(positions.size());
        for (int r = 0; r < rows; ++r)
        {
            const float y = -kSkinnedBarHalfLength + 2.0f * kSkinnedBarHalfLength * float(r) / float(rows - 1);
            for (int c = 0; c < 2; ++c)
            {
                positions.push_back(Vector3f(c == 0 ? -kSkinnedBarHalfWidth : kSkinnedBarHalfWidth, y, z));
                normals.push_back(n);
                // Above the middle the tip bone takes over over two rows.
                const float tip = y <= 0.0f ? 0.0f : (y >= 0.4f ? 1.0f : y / 0.4f);
                weights.push_back(BoneWeights4{{1.0f - tip, tip, 0, 0}, {0, 1, 0, 0}});
            }
        }
        for (int r = 0; r + 1 < rows; ++r)
        {
            const int32_t a = base + 2 * r, b = a + 1, c = a + 2, d = a + 3;
            if (face == 0)
            {
                const int32_t quad[6] = {a, c, d, a, d, b};
                triangles.insert(triangles.end(), quad, quad + 6);
            }
            else
            {
                const int32_t quad[6] = {a, b, d, a, d, c};
                triangles.insert(triangles.end(), quad, quad + 6);
            }
        }
    }
    mesh.SetVertices(positions.data(), positions.size());
    mesh.SetNormals(normals.data(), normals.size());
    mesh.SetIndicesFrom32(triangles.data(), uint32_t(triangles.size()), 0, kMeshTopologyTriangles, true);
    Matrix4x4f poses[2];
    poses[0].SetIdentity();
    poses[1].SetIdentity();
    mesh.SetBindposes(poses, 2);
    mesh.SetBoneWeights(weights.data(), weights.size());
    // "Bulge": the two middle rows of both faces move outwards in x at full weight 100.
    BlendShapeData& shapes = mesh.GetBlendShapeData();
    const uint32_t first = uint32_t(shapes.vertices.size());
    for (uint32_t v = 0; v < uint32_t(positions.size()); ++v)
    {
        const int row = int(v % (2 * rows)) / 2;
        if (row != 3 && row != 4)
            continue;
        const float dx = positions[v].x < 0.0f ? -0.15f : 0.15f;
        shapes.vertices.push_back(BlendShapeVertex{Vector3f(dx, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0), v});
    }
    shapes.shapes.push_back(MeshBlendShape{first, uint32_t(shapes.vertices.size()) - first, false, false});
    shapes.fullWeights.push_back(100.0f);
    MeshBlendShapeChannel channel;
    channel.name = "Bulge";
    channel.nameHash = 0;
    channel.frameIndex = 0;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    mesh.RecalculateBounds();
}

Transform* AddBone(samplecontent::MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                   Transform& parent)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    Transform* t = static_cast<Transform*>(level.Make(&TypeStorage::Transform, first + 1));
    if (go == nullptr || t == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(t);
    t->SetParent(&parent, LocalValuesStay);
    writer.AddObject(first, *go);
    writer.AddObject(first + 1, *t);
    return t;
}
} // namespace sampleskinning_detail

namespace samplecontent
{
bool WriteSampleSkinnedMeshes(const std::string& dataFolder)
{
    namespace d = sampleskinning_detail;
    PersistentManager& pm = GetPersistentManager();
    const int32_t meshID = pm.GetInstanceIDFromPathAndLocalID(kSampleSkinnedFile, kSkinnedBarMeshLocalID);
    Object* object = Object::Produce(&TypeStorage::Mesh, meshID, kMemBaseObject, kCreateObjectDefault);
    bool ok = object != nullptr;
    if (ok)
    {
        Mesh& mesh = *static_cast<Mesh*>(object);
        mesh.Reset();
        mesh.SetName("Skinned Bar");
        d::FillBar(mesh);
        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleSkinnedFile);
        writer.AddObject(kSkinnedBarMeshLocalID, mesh);
        ok = writer.WriteToFile(d::Join(dataFolder, kSampleSkinnedFile).c_str());
    }
    if (!ok)
        WriteLogEntry("The sample's skinned mesh cannot be written", 0, __FILE__, __LINE__, kLogModeError, 0);
    if (object != nullptr)
        DeleteObject(object);
    pm.UnloadStream(kSampleSkinnedFile);
    return ok;
}

bool AddSampleSkinnedBar(MadeObjects& level, SerializedFileWriter& writer)
{
    namespace d = sampleskinning_detail;
    if (TypeStorage::SkinnedMeshRenderer.GetFactory() == nullptr)
        return true;
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSkinnedBarObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSkinnedBarTransformLocalID));
    SkinnedMeshRenderer* renderer =
        static_cast<SkinnedMeshRenderer*>(level.Make(&TypeStorage::SkinnedMeshRenderer, kSkinnedBarRendererLocalID));
    if (go == nullptr || transform == nullptr || renderer == nullptr)
        return false;
    PersistentManager& pm = GetPersistentManager();
    go->SetName(kSkinnedBarObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(Vector3f(kSkinnedBarPosition[0], kSkinnedBarPosition[1], kSkinnedBarPosition[2]));
    go->AddComponentInternal(renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(pm.GetInstanceIDFromPathAndLocalID(kSampleMaterialsFile, kSampleStandardMaterialLocalID), 0);
    renderer->SetLightProbeUsage(0);
    writer.AddObject(kSkinnedBarObjectLocalID, *go);
    writer.AddObject(kSkinnedBarTransformLocalID, *transform);
    writer.AddObject(kSkinnedBarRendererLocalID, *renderer);
    Transform* base = d::AddBone(level, writer, kSkinnedBarBaseObjectLocalID, "Skinned Bar Base", *transform);
    Transform* tip = base != nullptr ? d::AddBone(level, writer, kSkinnedBarTipObjectLocalID, kSkinnedBarTipObjectName, *base)
                                     : nullptr;
    if (tip == nullptr)
        return false;
    // The mesh lives in another file: the renderer stores its reference and loads it then.
    renderer->SetMeshID(pm.GetInstanceIDFromPathAndLocalID(kSampleSkinnedFile, kSkinnedBarMeshLocalID));
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    bones.push_back(PPtr<Transform>(base));
    bones.push_back(PPtr<Transform>(tip));
    renderer->SetBones(bones);
    renderer->SetStoredBlendShapeWeights(&kSkinnedBarBulgeWeight, 1);
    // Bounds of the bar bent either way, in the bar's space.
    renderer->SetLocalBounds(AABB(Vector3f(0, 0, 0), Vector3f(kSkinnedBarHalfLength + 0.3f, kSkinnedBarHalfLength + 0.3f,
                                                               kSkinnedBarHalfWidth)));
    return true;
}
} // namespace samplecontent
