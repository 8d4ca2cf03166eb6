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
#include "tools/sample/SampleClothAndCart.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleShaders.h"

namespace sampleskinning_detail
{
std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A box-shaped bar along y in 8 rows of 4 vertices (front and back faces, sides open): rows at
// or below y = 0 follow the base bone, rows above blend into the tip bone over the next quarter
// of its length. Both bones sit at the bar's origin in the bind pose. Faces are wound clockwise
// seen from outside.
void FillBar(Mesh& mesh, float halfLength, float halfWidth)
{
    const int rows = 8;
    std::vector<Vector3f> positions, normals;
    std::vector<BoneWeights4> weights;
    std::vector<int32_t> triangles;
    for (int face = 0; face < 2; ++face)
    {
        const float z = face == 0 ? -halfWidth : halfWidth;
        const Vector3f n(0, 0, face == 0 ? -1.0f : 1.0f);
        const int32_t base = int32_t(positions.size());
        for (int r = 0; r < rows; ++r)
        {
            const float y = -halfLength + 2.0f * halfLength * float(r) / float(rows - 1);
            for (int c = 0; c < 2; ++c)
            {
                positions.push_back(Vector3f(c == 0 ? -halfWidth : halfWidth, y, z));
                normals.push_back(n);
                // Above the middle the tip bone takes over over two rows.
                const float blend = 0.5f * halfLength;
                const float tip = y <= 0.0f ? 0.0f : (y >= blend ? 1.0f : y / blend);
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
    BlendShapeData& shapes = mesh.GetBlendShapeDataForWrite();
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

// A bone's object and transform under `parent`, not yet written.
Transform* MakeBone(samplecontent::MadeObjects& level, long long first, const char* name, Transform& parent)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    Transform* t = static_cast<Transform*>(level.Make(&TypeStorage::Transform, first + 1));
    if (go == nullptr || t == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(t);
    t->SetParent(&parent, LocalValuesStay);
    return t;
}

struct SkinnedMeshEntry
{
    long long localID;
    const char* name;
    float halfLength;
    float halfWidth;
};
const SkinnedMeshEntry kSkinnedMeshes[] = {
    {samplecontent::kSkinnedBarMeshLocalID, "Skinned Bar", samplecontent::kSkinnedBarHalfLength,
     samplecontent::kSkinnedBarHalfWidth},
    {samplecontent::kSampleActorBodyMeshLocalID, "Sample Actor Body", samplecontent::kSampleActorBodyHalfLength,
     samplecontent::kSampleActorBodyHalfWidth}};
} // namespace sampleskinning_detail

namespace samplecontent
{
bool WriteSampleSkinnedMeshes(const std::string& dataFolder)
{
    namespace d = sampleskinning_detail;
    PersistentManager& pm = GetPersistentManager();
    SerializedFileWriter writer;
    writer.SetStreamPathName(kSampleSkinnedFile);
    std::vector<Object*> made;
    bool ok = true;
    for (const d::SkinnedMeshEntry& entry : d::kSkinnedMeshes)
    {
        const int32_t meshID = pm.GetInstanceIDFromPathAndLocalID(kSampleSkinnedFile, entry.localID);
        Object* object = Object::Produce(&TypeStorage::Mesh, meshID, kMemBaseObject, kCreateObjectDefault);
        if (object == nullptr)
        {
            ok = false;
            break;
        }
        made.push_back(object);
        Mesh& mesh = *static_cast<Mesh*>(object);
        mesh.Reset();
        mesh.SetName(entry.name);
        d::FillBar(mesh, entry.halfLength, entry.halfWidth);
        writer.AddObject(entry.localID, mesh);
    }
    if (ok)
    {
        // The cloth flag's grid (SampleClothAndCart.h).
        const int32_t flagID = pm.GetInstanceIDFromPathAndLocalID(kSampleSkinnedFile, kSampleFlagMeshLocalID);
        Object* flag = Object::Produce(&TypeStorage::Mesh, flagID, kMemBaseObject, kCreateObjectDefault);
        ok = flag != nullptr;
        if (ok)
        {
            made.push_back(flag);
            static_cast<Mesh*>(flag)->Reset();
            flag->SetName(kSampleFlagName);
            FillSampleFlagMesh(*flag);
            writer.AddObject(kSampleFlagMeshLocalID, *flag);
        }
    }
    ok = ok && writer.WriteToFile(d::Join(dataFolder, kSampleSkinnedFile).c_str());
    if (!ok)
        WriteLogEntry("The sample's skinned meshes cannot be written", 0, __FILE__, __LINE__, kLogModeError, 0);
    for (Object* object : made)
        DeleteObject(object);
    pm.UnloadStream(kSampleSkinnedFile);
    return ok;
}

SkinnedBody MakeSkinnedBody(MadeObjects& level, GameObject& go, Transform& root, const SkinnedBodyDesc& desc)
{
    namespace d = sampleskinning_detail;
    SkinnedBody body;
    body.desc = desc;
    if (TypeStorage::SkinnedMeshRenderer.GetFactory() == nullptr)
        return body;
    SkinnedMeshRenderer* renderer =
        static_cast<SkinnedMeshRenderer*>(level.Make(&TypeStorage::SkinnedMeshRenderer, desc.rendererLocalID));
    Transform* base = d::MakeBone(level, desc.baseLocalID, desc.baseName, root);
    Transform* tip = base != nullptr ? d::MakeBone(level, desc.tipLocalID, desc.tipName, *base) : nullptr;
    if (renderer == nullptr || tip == nullptr)
        return body;
    PersistentManager& pm = GetPersistentManager();
    go.AddComponentInternal(renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(pm.GetInstanceIDFromPathAndLocalID(kSampleMaterialsFile, kSampleStandardMaterialLocalID), 0);
    renderer->SetLightProbeUsage(0);
    // The mesh lives in another file: the renderer stores its reference and loads it then.
    renderer->SetMeshID(pm.GetInstanceIDFromPathAndLocalID(kSampleSkinnedFile, desc.meshLocalID));
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    bones.push_back(PPtr<Transform>(base));
    bones.push_back(PPtr<Transform>(tip));
    renderer->SetBones(bones);
    // Bounds of the body bent either way, in its own space.
    renderer->SetLocalBounds(
        AABB(Vector3f(0, 0, 0), Vector3f(desc.halfLength + 0.3f, desc.halfLength + 0.3f, desc.halfWidth)));
    body.renderer = renderer;
    body.base = base;
    body.tip = tip;
    return body;
}

void WriteSkinnedBodyRenderer(SerializedFileWriter& writer, const SkinnedBody& body)
{
    writer.AddObject(body.desc.rendererLocalID, *body.renderer);
}

void WriteSkinnedBodyBones(SerializedFileWriter& writer, const SkinnedBody& body)
{
    for (Transform* bone : {body.base, body.tip})
    {
        const long long first = bone == body.base ? body.desc.baseLocalID : body.desc.tipLocalID;
        writer.AddObject(first, *bone->GetGameObjectPtr());
        writer.AddObject(first + 1, *bone);
    }
}

bool AddSampleSkinnedBar(MadeObjects& level, SerializedFileWriter& writer)
{
    if (TypeStorage::SkinnedMeshRenderer.GetFactory() == nullptr)
        return true;
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSkinnedBarObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSkinnedBarTransformLocalID));
    if (go == nullptr || transform == nullptr)
        return false;
    go->SetName(kSkinnedBarObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(Vector3f(kSkinnedBarPosition[0], kSkinnedBarPosition[1], kSkinnedBarPosition[2]));
    const SkinnedBody bar = MakeSkinnedBody(
        level, *go, *transform,
        SkinnedBodyDesc{kSkinnedBarRendererLocalID, kSkinnedBarBaseObjectLocalID, kSkinnedBarTipObjectLocalID,
                        kSkinnedBarMeshLocalID, "Skinned Bar Base", kSkinnedBarTipObjectName, kSkinnedBarHalfLength,
                        kSkinnedBarHalfWidth});
    if (!bar.IsMade())
        return false;
    bar.renderer->SetStoredBlendShapeWeights(&kSkinnedBarBulgeWeight, 1);
    writer.AddObject(kSkinnedBarObjectLocalID, *go);
    writer.AddObject(kSkinnedBarTransformLocalID, *transform);
    WriteSkinnedBodyRenderer(writer, bar);
    WriteSkinnedBodyBones(writer, bar);
    return true;
}
} // namespace samplecontent
