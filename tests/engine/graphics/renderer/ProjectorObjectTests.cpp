#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/renderer/Projector.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"

namespace projectorobjecttests
{
class Receiver : public BaseRenderer
{
public:
    Receiver(const Vector3f& position, uint32_t layer) : BaseRenderer(kRendererMesh), m_Layer(layer)
    {
        m_TransformInfo.worldMatrix.SetTranslate(position);
        m_TransformInfo.worldAABB = AABB(position, Vector3f(0.5f, 0.5f, 0.5f));
        m_TransformInfo.transformType = 0;
    }
    uint32_t GetLayer() const override { return m_Layer; }
    int GetMaterialCount() const override { return 2; }
    int32_t GetMaterial(int) const override { return 0; }
    uint32_t m_Layer;
};

Object* g_Material = nullptr;
int32_t g_Queue = 2000;
std::vector<std::string> g_Draws;
Object* ResolveMaterial(int32_t)
{
    return g_Material;
}
int32_t MaterialQueue(Object&)
{
    return g_Queue;
}
int32_t PassCount(Object&, int32_t)
{
    return 2;
}
bool ApplyPass(int32_t, SharedMaterialData*, int32_t subShader, int32_t pass)
{
    g_Draws.push_back("pass " + std::to_string(subShader) + "." + std::to_string(pass));
    return true;
}
int32_t SubMeshes(const RenderNode&)
{
    return 1;
}
void DrawReceiver(const RenderNode& node, int32_t subMesh)
{
    g_Draws.push_back("draw " + std::to_string(int(node.worldMatrix.Get(0, 3))) + " " + std::to_string(subMesh));
}

class ProjectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        graphicsobjecttestsupport::UseScreen(800, 600);
        CreateJobSystem();
        g_Draws.clear();
        g_Queue = 2000;
        ProjectorHooks& h = GetProjectorHooks();
        h.resolveMaterial = ResolveMaterial;
        h.materialRenderQueue = MaterialQueue;
        h.materialPassCount = PassCount;
        h.applyPass = ApplyPass;
        h.subMeshCount = SubMeshes;
        h.drawReceiver = DrawReceiver;
        m_Camera = graphicsobjecttestsupport::MakeCameraObject("cam", true);
        GetCameraManager().SetCurrentCamera(m_Camera, nullptr);
        g_Material = &m_Camera->GetGameObject(); // any loaded object stands for the material here
    }
    void TearDown() override
    {
        for (GameObject* go : m_Made)
            DestroyObjectImmediate(go, true);
        m_Made.clear();
        graphicsobjecttestsupport::DestroyGameObjectOf(m_Camera);
        GetProjectorHooks() = ProjectorHooks();
        g_Material = nullptr;
        DestroyJobSystem();
    }
    Projector* MakeProjector(const Vector3f& position, int32_t materialID = 1, int layer = 0)
    {
        GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName("projector");
        go->SetLayer(layer);
        Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        t->SetPosition(position);
        Projector* p = static_cast<Projector*>(Object::Produce(&TypeStorage::Projector, 0, kMemBaseObject, kCreateObjectDefault));
        p->Reset();
        p->m_Material = materialID;
        go->AddComponentInternal(p);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        m_Made.push_back(go);
        return p;
    }
    // Receivers at the given x positions (z = 0) in one visible list; prepares the queue.
    void Prepare(RenderNodeQueue& queue, std::vector<std::pair<float, uint32_t>> receivers)
    {
        m_Receivers.clear();
        m_Nodes.clear();
        m_List.clear();
        for (const auto& r : receivers)
            m_Receivers.emplace_back(new Receiver(Vector3f(r.first, 0, 0), r.second));
        for (size_t i = 0; i < m_Receivers.size(); ++i)
        {
            RendererSceneNode node{};
            node.renderer = m_Receivers[i].get();
            m_Nodes.push_back(node);
            m_List.push_back(int32_t(i));
        }
        RenderNodeCullResults results;
        results.sceneNodes = m_Nodes.data();
        results.lists[0] = m_List.data();
        results.counts[0] = uint32_t(m_List.size());
        PrepareRenderNodes(results, kPrepareRenderNodesIncludeProjectors, queue);
    }
    Camera* m_Camera = nullptr;
    std::vector<GameObject*> m_Made;
    std::vector<std::unique_ptr<Receiver>> m_Receivers;
    std::vector<RendererSceneNode> m_Nodes;
    std::vector<int32_t> m_List;
};
} // namespace projectorobjecttests

using projectorobjecttests::ProjectorTest;

TEST_F(ProjectorTest, SettingsAreClamped)
{
    Projector* p = MakeProjector(Vector3f(0, 0, 0));
    p->m_Orthographic = true;
    p->m_NearClipPlane = 5.0f;
    p->m_FarClipPlane = 5.001f;
    p->CheckConsistency();
    EXPECT_FLOAT_EQ(p->m_FarClipPlane, 5.01f);
    p->m_FarClipPlane = 4.995f;
    p->CheckConsistency();
    EXPECT_FLOAT_EQ(p->m_FarClipPlane, 4.99f);

    p->m_Orthographic = false;
    p->m_NearClipPlane = 0.0f;
    p->m_FarClipPlane = 0.0f;
    p->m_FieldOfView = 0.0f;
    p->m_AspectRatio = -1e-12f;
    p->m_OrthographicSize = 3.0f;
    p->CheckConsistency();
    EXPECT_FLOAT_EQ(p->m_NearClipPlane, 0.01f);
    EXPECT_FLOAT_EQ(p->m_FarClipPlane, 0.02f);
    EXPECT_EQ(p->m_FieldOfView, 1e-8f);
    EXPECT_EQ(p->m_AspectRatio, -1e-8f);
    EXPECT_EQ(p->m_OrthographicSize, 3.0f);
}

TEST_F(ProjectorTest, ManagerListFollowsTheRenderQueue)
{
    projectorobjecttests::g_Queue = 3000;
    Projector* late = MakeProjector(Vector3f(0, 0, 0));
    projectorobjecttests::g_Queue = 2000; // sorted at 2501
    Projector* a = MakeProjector(Vector3f(0, 0, 0));
    Projector* none = MakeProjector(Vector3f(0, 0, 0), 0); // no material: 2501 after a
    projectorobjecttests::g_Queue = 1000;
    Projector* first = MakeProjector(Vector3f(0, 0, 0));
    const dynamic_array<CameraManager::ProjectorEntry>& list = GetCameraManager().GetProjectors();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].projector->owner, first);
    EXPECT_EQ(list[1].projector->owner, a);
    EXPECT_EQ(list[1].renderQueue, 2501);
    EXPECT_EQ(list[2].projector->owner, none);
    EXPECT_EQ(list[3].projector->owner, late);
    a->SetEnabled(false);
    EXPECT_EQ(list.size(), 3u);
    // The key is taken again at the next enable: a material now at 1000 puts it after "first".
    a->SetEnabled(true);
    EXPECT_EQ(list[1].projector->owner, a);
    a->SetEnabled(false);
    projectorobjecttests::g_Queue = 2000;
    a->SetEnabled(true);
    EXPECT_EQ(list[2].projector->owner, a); // re-inserted after the equal key
}

TEST_F(ProjectorTest, StoredFormRoundTrip)
{
    Projector* p = MakeProjector(Vector3f(0, 0, 0), 0);
    p->m_Orthographic = true;
    p->m_OrthographicSize = 4.5f;
    p->m_IgnoreLayers = 0x90;
    p->m_FarClipPlane = 33.0f;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    WriteObjectToBuffer(*p, buffer);
    Projector* q = MakeProjector(Vector3f(0, 0, 0), 0);
    ReadObjectFromBuffer(*q, buffer);
    EXPECT_TRUE(q->m_Orthographic);
    EXPECT_EQ(q->m_OrthographicSize, 4.5f);
    EXPECT_EQ(q->m_IgnoreLayers, 0x90u);
    EXPECT_EQ(q->m_FarClipPlane, 33.0f);
}

TEST_F(ProjectorTest, ReceiversInsideTheFrustumAreDrawnAgainWithEachPass)
{
    // Looking along +z from z = -5: x = 0 is inside, x = 50 outside; layer 3 is ignored.
    Projector* p = MakeProjector(Vector3f(0, 0, -5));
    p->m_IgnoreLayers = 1u << 3;
    RenderNodeQueue queue(kMemRenderer);
    Prepare(queue, {{0.0f, 0}, {50.0f, 0}, {1.0f, 3}});
    ASSERT_EQ(queue.GetWrittenNodeCount(), 3u);
    ASSERT_EQ(queue.GetProjectorNodeCount(), 1u);
    const RenderNode& node = queue.GetNode(3);
    ASSERT_NE(node.drawSingle, nullptr);
    const ProjectorRenderData* data = static_cast<const ProjectorRenderData*>(node.customData);
    ASSERT_EQ(data->receiverCount, 1);
    EXPECT_EQ(data->passCount, 2);
    EXPECT_EQ(data->renderQueue, 2501);
    const RenderNode& receiver = queue.GetNode(uint32_t(data->receivers[0]));
    EXPECT_EQ(receiver.worldMatrix.Get(0, 3), 0.0f);

    // The projection matrix maps the receiver's centre to the middle of the texture.
    float h[4];
    for (int row = 0; row < 4; ++row)
        h[row] = data->projection.Get(row, 3); // the point (0,0,0,1) picks column 3
    EXPECT_NEAR(h[0] / h[3], 0.5f, 1e-5f);
    EXPECT_NEAR(h[1] / h[3], 0.5f, 1e-5f);
    // Distance and clip matrices: x carries depth / far and (depth - near) / (far - near).
    EXPECT_NEAR(data->distance.MultiplyPoint3(Vector3f(0, 0, 0)).x, 5.0f / 100.0f, 1e-5f);
    EXPECT_NEAR(data->clip.MultiplyPoint3(Vector3f(0, 0, 0)).x, (5.0f - 0.1f) / (100.0f - 0.1f), 1e-5f);

    RecordingGfxDevice device;
    Matrix4x4f view;
    view.SetTranslate(Vector3f(1, 2, 3));
    device.SetViewMatrix(view);
    node.drawSingle(node, &device);
    // Two passes; two material slots over one sub-mesh draw sub-mesh 0 twice.
    const std::vector<std::string> expected = {"pass 0.0", "draw 0 0", "draw 0 0", "pass 0.1", "draw 0 0", "draw 0 0"};
    EXPECT_EQ(projectorobjecttests::g_Draws, expected);
    Matrix4x4f projectorTimesWorld;
    MultiplyMatrices4x4(data->projection, receiver.worldMatrix, projectorTimesWorld);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(device.GetState().builtinMatrices[11][i], projectorTimesWorld[i]);
    EXPECT_EQ(device.GetViewMatrix().Get(0, 3), 1.0f);
}

TEST_F(ProjectorTest, NoNodeWithoutMaterialLayerOrWithReplacementShader)
{
    RenderNodeQueue queue(kMemRenderer);
    Projector* p = MakeProjector(Vector3f(0, 0, -5), 0);
    Prepare(queue, {{0.0f, 0}});
    EXPECT_EQ(queue.GetProjectorNodeCount(), 0u);

    p->m_Material = 1;
    m_Camera->SetCullingMask(~1u); // the projector's layer 0 is not rendered
    Prepare(queue, {{0.0f, 0}});
    EXPECT_EQ(queue.GetProjectorNodeCount(), 0u);

    m_Camera->SetCullingMask(~0u);
    m_Camera->m_ReplacementShader = 5;
    Prepare(queue, {{0.0f, 0}});
    EXPECT_EQ(queue.GetProjectorNodeCount(), 0u);
    m_Camera->m_ReplacementShader = 0;

    // Nothing inside the frustum: no node either.
    Prepare(queue, {{60.0f, 0}});
    EXPECT_EQ(queue.GetProjectorNodeCount(), 0u);
    Prepare(queue, {{0.0f, 0}});
    EXPECT_EQ(queue.GetProjectorNodeCount(), 1u);
}

namespace projectorobjecttests
{
struct OldProjector
{
    bool ortho = true;
    float size = 7.5f;
    static const char* GetTypeString() { return "Projector"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(ortho, "m_IsOrthoGraphic");
        transfer.Align();
        transfer.Transfer(size, "m_OrthoGraphicSize");
    }
};
} // namespace projectorobjecttests

TEST_F(ProjectorTest, OlderDataLoadsTheRenamedFields)
{
    projectorobjecttests::OldProjector old;
    TypeTree stored;
    {
        TypeTreeBuildTransfer build(0, stored, &old, int32_t(sizeof(old)));
        build.Transfer(old, "Base");
    }
    dynamic_array<uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(old, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    Projector* p = MakeProjector(Vector3f(0, 0, 0), 0);
    p->m_FarClipPlane = 44.0f;
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.SetRenameTable(&GetFieldRenames());
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "Projector", nullptr, 0);
    p->Transfer(read);
    read.EndTransfer();
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
    EXPECT_TRUE(p->m_Orthographic);
    EXPECT_EQ(p->m_OrthographicSize, 7.5f);
    EXPECT_EQ(p->m_FarClipPlane, 44.0f); // absent from the old data
}

TEST_F(ProjectorTest, MaterialHooksInstallWhereNoneIsSetAndRefuseWhatIsNoMaterial)
{
    ProjectorHooks& h = GetProjectorHooks();
    // The fixture's own entries stay; the empty ones are filled.
    h.applyPass = nullptr;
    InstallProjectorMaterialHooks();
    EXPECT_EQ(h.materialRenderQueue, &projectorobjecttests::MaterialQueue);
    EXPECT_EQ(h.materialPassCount, &projectorobjecttests::PassCount);
    ASSERT_NE(h.applyPass, nullptr);
    ASSERT_NE(h.materialIgnoresProjectors, nullptr);
    // A pass of something that is not a loaded material is not applied.
    EXPECT_FALSE(h.applyPass(0, nullptr, 0, 0));
    EXPECT_FALSE(h.applyPass(m_Camera->GetInstanceID(), nullptr, 0, 0));
    // Receivers without material data or without a shader never ignore projectors.
    EXPECT_FALSE(h.materialIgnoresProjectors(nullptr));
    SharedMaterialData noShader(kMemMaterial);
    noShader.shader = nullptr;
    EXPECT_FALSE(h.materialIgnoresProjectors(&noShader));
}
