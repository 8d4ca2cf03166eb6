#include <gtest/gtest.h>
#include "engine/graphics/renderer/RendererAnimationBinding.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/player/services/GenericPropertyBinding.h"
#include "engine/object/ModuleInterfaces.h"
#include <cstring>
#include <thread>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/LightProbeGroup.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"
#include "tests/engine/graphics/renderer/TestRendererScene.h"

namespace rendererobjecttests
{
int g_Visible = 0;
int g_Invisible = 0;
std::vector<void*> g_VisibleOrder;

// The test kind: a mesh-type renderer stand-in with no fields of its own.
class TestRenderer : public Renderer
{
public:
    explicit TestRenderer(MemLabelId label) : Renderer(label, kRendererMesh) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshRenderer; }
    int added = 0;
    int removed = 0;
    void OnAddedToScene() override { ++added; }
    void OnRemovedFromScene() override { ++removed; }
};

Object* ProduceTestRenderer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TestRenderer(label);
}
void CountVisible(void* receiver, int, MessageData&)
{
    ++g_Visible;
    g_VisibleOrder.push_back(receiver);
}
void CountInvisible(void*, int, MessageData&)
{
    ++g_Invisible;
}
void InitializeTestRendererClass()
{
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::MeshRenderer, Messages::kOnBecameVisible, CountVisible,
                                                Messages::kOnBecameVisible.parameterType);
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::MeshRenderer, Messages::kOnBecameInvisible, CountInvisible,
                                                Messages::kOnBecameInvisible.parameterType);
}

using test_renderer_scene::SceneNode;

class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Visible = g_Invisible = 0;
        test_renderer_scene::Install(GetRendererServices());
    }
    void TearDown() override
    {
        for (GameObject* go : m_Made)
            DestroyObjectImmediate(go, true);
        m_Made.clear();
        GetRendererServices() = RendererServices();
        GetRendererMaterialHooks() = RendererMaterialHooks();
    }
    GameObject* MakeObject(bool active = true)
    {
        GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName("r");
        Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        if (active)
            go->Activate();
        m_Made.push_back(go);
        return go;
    }
    TestRenderer* AddRenderer(GameObject& go)
    {
        TestRenderer* r = static_cast<TestRenderer*>(Object::Produce(&TypeStorage::MeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        r->Reset();
        r->ResetToContext();
        go.AddComponentInternal(r);
        r->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return r;
    }
    std::vector<GameObject*> m_Made;
};
} // namespace rendererobjecttests

namespace graphicsobjecttestsupport
{
void RegisterRendererTestKind()
{
    RegisterRendererClasses();
    RegisterLightProbeGroupClass();
    RegisterLightmapSettingsClass();
    ClassImplementation implementation;
    implementation.factory = rendererobjecttests::ProduceTestRenderer;
    implementation.size = int32_t(sizeof(rendererobjecttests::TestRenderer));
    implementation.initializeClass = rendererobjecttests::InitializeTestRendererClass;
    SetClassImplementation(TypeStorage::MeshRenderer, implementation);
}
} // namespace graphicsobjecttestsupport

using rendererobjecttests::RendererTest;
using rendererobjecttests::TestRenderer;

TEST_F(RendererTest, NewRendererDefaults)
{
    GameObject* go = MakeObject();
    TestRenderer* r = AddRenderer(*go);
    EXPECT_EQ(r->GetMaterialCount(), 1);
    EXPECT_TRUE(r->GetEnabled());
    EXPECT_EQ(r->GetRendererType(), 1u);
    EXPECT_EQ(r->GetMotionVectorBits(), 1u);
    EXPECT_EQ(r->GetReflectionProbeUsage(), 1u);
    EXPECT_EQ(r->GetLightProbeUsage(), 1u);
    EXPECT_EQ(r->GetShadowCastingBits(), 1u);
    EXPECT_TRUE(r->GetReceiveShadows());
    EXPECT_EQ(r->GetSortingKey(), 0x80008000u);
}

TEST_F(RendererTest, EnableDisableDeactivateAndVisibility)
{
    GameObject* go = MakeObject();
    go->SetLayer(5);
    TestRenderer* r = AddRenderer(*go);
    ASSERT_TRUE(r->IsInScene());
    EXPECT_EQ(r->added, 1);
    RendererSceneNode* node = rendererobjecttests::SceneNode(r->GetSceneHandle());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->renderer, static_cast<BaseRenderer*>(r));
    EXPECT_EQ(node->layer, 5u);
    EXPECT_EQ(node->flags >> kSceneNodeShadowShift, 1u);
    EXPECT_EQ(Renderer::GetRendererCountForGameObject(go->GetInstanceID()), 1);
    EXPECT_EQ(r->GetLastTransformUpdateFrame(), -1);

    r->SetShadowCastingMode(2);
    EXPECT_EQ(rendererobjecttests::SceneNode(r->GetSceneHandle())->flags >> kSceneNodeShadowShift, 2u);

    // Disabling a visible renderer leaves the scene and sends "OnBecameInvisible" once.
    r->BecameVisible();
    EXPECT_EQ(rendererobjecttests::g_Visible, 1);
    EXPECT_TRUE(r->IsVisibleInScene());
    r->SetEnabled(false);
    EXPECT_FALSE(r->IsInScene());
    EXPECT_EQ(rendererobjecttests::g_Invisible, 1);
    EXPECT_EQ(r->removed, 1);
    EXPECT_EQ(Renderer::GetRendererCountForGameObject(go->GetInstanceID()), 0);
    r->SetEnabled(false);
    EXPECT_EQ(rendererobjecttests::g_Invisible, 1);

    r->SetEnabled(true);
    EXPECT_TRUE(r->IsInScene());
    go->Deactivate();
    EXPECT_FALSE(r->IsInScene());
    EXPECT_EQ(rendererobjecttests::g_Invisible, 1); // was not visible
    go->Activate();
    EXPECT_TRUE(r->IsInScene());
}

// Watchers of a renderer (the legacy animation's culling) hear 0 when it becomes visible and 1
// when it becomes invisible.
namespace rendererobjecttests
{
std::vector<int> g_Events;
void RecordEvent(void*, void*, int code)
{
    g_Events.push_back(code);
}
} // namespace rendererobjecttests

TEST_F(RendererTest, VisibilityChangesReachTheEventCallbacks)
{
    TestRenderer* r = AddRenderer(*MakeObject());
    rendererobjecttests::g_Events.clear();
    Object::AddEventCallback(r, &rendererobjecttests::RecordEvent, nullptr);
    r->BecameVisible();
    r->BecameInvisible();
    EXPECT_EQ(rendererobjecttests::g_Events, (std::vector<int>{0, 1}));
    Object::RemoveEventCallback(r, &rendererobjecttests::RecordEvent, nullptr);
}

TEST_F(RendererTest, TwoRenderersOnOneObjectShareTheCount)
{
    GameObject* go = MakeObject();
    TestRenderer* a = AddRenderer(*go);
    TestRenderer* b = AddRenderer(*go);
    const int32_t id = go->GetInstanceID();
    Transform* t = go->QueryComponent<Transform>();
    const int system = Renderer::GetHierarchySystem();
    ASSERT_GE(system, 0);
    auto interested = [&] {
        return (t->GetHierarchy()->hierarchySystemInterested[t->GetTransformAccess().index] >> system) & 1u;
    };
    EXPECT_EQ(Renderer::GetRendererCountForGameObject(id), 2);
    EXPECT_EQ(interested(), 1u);
    a->SetEnabled(false);
    EXPECT_EQ(Renderer::GetRendererCountForGameObject(id), 1);
    EXPECT_EQ(interested(), 1u);
    b->SetEnabled(false);
    EXPECT_EQ(Renderer::GetRendererCountForGameObject(id), 0);
    EXPECT_EQ(interested(), 0u);
}

TEST_F(RendererTest, ReceiveShadowsBindingAndSortingGroupWithoutSystem)
{
    TestRenderer* r = AddRenderer(*MakeObject());
    EXPECT_EQ(GetReceiveShadowsAnimated(*r), 1.0f);
    const float values[] = {0.0005f, -0.0005f, 0.5f, -0.01f};
    const bool expected[] = {false, false, true, true};
    for (int i = 0; i < 4; ++i)
    {
        SetReceiveShadowsAnimated(*r, values[i]);
        EXPECT_EQ(r->GetReceiveShadows(), expected[i]) << values[i];
    }
    // A renderer carrying a group id while no sorting group system exists leaves the group.
    r->SetSortingGroupID(12, 0);
    r->UpdateSortingKey();
    EXPECT_EQ(r->GetSortingGroupID(0), kNoSortingGroupID);
}

TEST_F(RendererTest, NoSceneServiceKeepsRendererOut)
{
    GetRendererServices() = RendererServices();
    GameObject* go = MakeObject();
    TestRenderer* r = AddRenderer(*go);
    EXPECT_FALSE(r->IsInScene());
    EXPECT_EQ(r->added, 0);
}

TEST_F(RendererTest, SortingKeyCasesAndInvalidLayerId)
{
    GameObject* go = MakeObject();
    TestRenderer* r = AddRenderer(*go);
    struct Case
    {
        int16_t layer;
        int16_t order;
        uint32_t key;
    };
    const Case cases[] = {{-1, 0, 0x7FFF8000u}, {0, -1, 0x80007FFFu}, {0, 0, 0x80008000u}, {2, 5, 0x80028005u}};
    for (const Case& c : cases)
    {
        r->SetSortingLayerValueInternal(c.layer);
        r->SetSortingOrder(c.order);
        r->UpdateSortingKey();
        EXPECT_EQ(r->GetSortingKey(), c.key) << c.layer << " " << c.order;
    }
    r->SetSortingLayerValueInternal(3);
    const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { r->SetSortingLayerID(123456); });
    EXPECT_NE(log.find("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list)."),
              std::string::npos);
    EXPECT_EQ(r->GetSortingLayerValue(), 3);
    r->SetSortingLayerID(0);
    EXPECT_EQ(r->GetSortingLayerValue(), 0);
}

TEST_F(RendererTest, MaterialsAndStaticBatching)
{
    GameObject* go = MakeObject();
    TestRenderer* r = AddRenderer(*go);
    r->SetMaterialCount(3);
    r->SetMaterial(77, 2);
    EXPECT_EQ(r->GetMaterial(2), 77);
    EXPECT_EQ(r->GetMaterial(1), 0);
    const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { r->SetMaterial(5, 3); });
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(r->GetMaterialCount(), 3);
    EXPECT_EQ(r->GetMaterial(3), 0);
    EXPECT_EQ(r->GetMaterial(-1), 0);

    r->SetStaticBatchInfo(1, 3);
    r->SetMaterialCount(2);
    EXPECT_EQ(r->GetRendererData().staticBatchSubMeshCount, 2);
    // Batched with a missing root: the identity transform.
    r->SetStaticBatchRoot(987654);
    Transform* t = r->GetBatchingTransform();
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->GetGameObject().GetName(), "InternalIdentityTransform");
    EXPECT_EQ(t->GetGameObject().GetHideFlags(), 125u);
    r->ClearStaticBatchInfo();
    EXPECT_EQ(r->GetBatchingTransform(), go->QueryComponent<Transform>());

    const int32_t ids[2] = {4, 0};
    r->SetSharedMaterials(ids, 2);
    EXPECT_EQ(r->GetMaterial(0), 4);
    const std::string nullLog = graphicsobjecttestsupport::CaptureLogOf([&] { r->SetSharedMaterials(nullptr, 0); });
    EXPECT_NE(nullLog.find("material array is null"), std::string::npos);
}

TEST_F(RendererTest, FlattenNullSlotAndJobFlattenMeetingUnloadedMaterial)
{
    GameObject* go = MakeObject();
    go->SetLayer(3);
    TestRenderer* r = AddRenderer(*go);
    LinearPageAllocator allocator(kMemTempAlloc);
    RenderNode nodes[1];
    RenderNodeSource source{r, 1.0f, 0, &allocator};
    ASSERT_EQ(r->AddAsRenderNode(nodes, source), 0);
    EXPECT_EQ(nodes[0].materialCount, 1);
    EXPECT_EQ(nodes[0].materials[0].customRenderQueue, -1);
    EXPECT_EQ(nodes[0].layer, 3u);
    EXPECT_EQ(nodes[0].rendererInstanceID, r->GetInstanceID());
    BaseRenderer::ReleaseRenderNode(nodes[0]);

    // A material id that is not in memory: the job form gives up and the item is handed back.
    r->SetMaterialCount(2);
    r->SetMaterial(0x7FFFFF01, 1);
    RendererCullContext context;
    context.listIndex = 1;
    context.itemIndex = 4;
    // The job form runs on a worker thread with its own allocator.
    std::thread job([&] {
        LinearPageAllocator jobAllocator(kMemTempAlloc);
        if (!BaseRenderer::FlattenLoadedMaterials(*r, jobAllocator, nodes[0]))
            context.AddVisible();
    });
    job.join();
    EXPECT_EQ(nodes[0].materialCount, 0);
    EXPECT_EQ(nodes[0].materials, nullptr);
    ASSERT_EQ(context.handBackCount, 1u);
    EXPECT_EQ(context.handBack[0].itemIndex, 4u);
    context.FreeHandBack();
}

TEST_F(RendererTest, BinaryRoundTripAndMaskedFlagBytes)
{
    GameObject* go = MakeObject();
    TestRenderer* a = AddRenderer(*go);
    a->SetMaterialCount(3);
    a->SetShadowCastingMode(3);
    a->SetReceiveShadows(false);
    a->SetLightmapIndex(12, 0);
    a->SetLightmapScaleOffset(Vector4f(0.5f, 0.25f, 0.1f, 0.2f), 1);
    a->SetStaticBatchInfo(2, 1);
    a->SetSortingOrder(-4);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);

    TestRenderer* b = AddRenderer(*MakeObject());
    b->BecameVisible();
    ReadObjectFromBuffer(*b, buffer);
    EXPECT_EQ(b->GetMaterialCount(), 3);
    EXPECT_EQ(b->GetShadowCastingBits(), 3u);
    EXPECT_FALSE(b->GetReceiveShadows());
    EXPECT_EQ(b->GetLightmapIndex(0), 12);
    EXPECT_EQ(b->GetLightmapScaleOffset(1), Vector4f(0.5f, 0.25f, 0.1f, 0.2f));
    EXPECT_EQ(b->GetRendererData().staticBatchFirstSubMesh, 2);
    EXPECT_EQ(b->GetSortingOrder(), -4);
    EXPECT_EQ(b->GetRendererType(), 1u);
    EXPECT_TRUE(b->IsVisibleFlagSet());

    // The enabled byte (1) is followed by the five flag bytes (3, 0, 1, 1, 1): stored cast
    // shadows 6 and receive shadows 3 read back as 2 and 1; type and visible bits stay.
    dynamic_array<uint8_t> patched(buffer);
    size_t flagsAt = 0;
    for (size_t i = 0; i + 5 < patched.size(); ++i)
        if (patched[i] == 1 && patched[i + 1] == 3 && patched[i + 2] == 0 && patched[i + 3] == 1)
        {
            flagsAt = i + 1;
            break;
        }
    ASSERT_NE(flagsAt, 0u);
    patched[flagsAt] = 6;
    patched[flagsAt + 1] = 3;
    ReadObjectFromBuffer(*b, patched);
    EXPECT_EQ(b->GetShadowCastingBits(), 2u);
    EXPECT_TRUE(b->GetReceiveShadows());
    EXPECT_EQ(b->GetRendererType(), 1u);
    EXPECT_TRUE(b->IsVisibleFlagSet());
}

TEST_F(RendererTest, LightProbeGroupEnabledList)
{
    GameObject* go = MakeObject(false);
    LightProbeGroup* g = static_cast<LightProbeGroup*>(Object::Produce(&TypeStorage::LightProbeGroup, 0, kMemBaseObject, kCreateObjectDefault));
    g->Reset();
    go->AddComponentInternal(g);
    const int before = LightProbeGroup::GetEnabledCount();
    g->RemoveFromManager(); // never enabled: nothing
    EXPECT_EQ(LightProbeGroup::GetEnabledCount(), before);
    g->AddToManager();
    g->AddToManager();
    EXPECT_EQ(LightProbeGroup::GetEnabledCount(), before + 1);
    EXPECT_EQ(LightProbeGroup::GetFirstEnabled(), g);
    g->RemoveFromManager();
    EXPECT_FALSE(g->IsInEnabledList());
    EXPECT_EQ(LightProbeGroup::GetEnabledCount(), before);
}

namespace rendererobjecttests
{
AABB g_SceneBounds[64];
AABB* TestSceneBounds(RendererScene*)
{
    return g_SceneBounds;
}
// The test kind's update function: world matrix from the transform, bounds a unit box there.
void UpdateTestRenderers(RendererUpdateContext* context, uint32_t, const TransformAccess* accesses, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* t = accesses[i].hierarchy->transforms[accesses[i].index];
        GameObject& go = t->GetGameObject();
        const Matrix4x4f world = t->GetLocalToWorldMatrix();
        const AABB bounds(t->GetPosition(), Vector3f(0.5f, 0.5f, 0.5f));
        for (int c = 0; c < go.GetComponentCount(); ++c)
        {
            Component* component = go.GetComponentPtrAtIndex(c);
            if (component != nullptr && component->IsDerivedFrom(&TypeStorage::MeshRenderer))
                ApplyRendererTransformUpdate(*context, *static_cast<TestRenderer*>(component), world, bounds, 0);
        }
    }
}
void RegisterTestUpdateCallbacks()
{
    RendererUpdateTable* table = RendererUpdateTable::Get();
    ASSERT_NE(table, nullptr);
    if (table->GetEntry(kRendererMesh).update == nullptr)
        RegisterRendererUpdateCallbacks(kRendererMesh, UpdateTestRenderers, CreateDefaultRendererUpdateContext,
                                        CreateDefaultSingleRendererUpdateContext, DestroyDefaultRendererUpdateContext);
    GetRendererUpdateSceneHooks().worldBounds = TestSceneBounds;
}
} // namespace rendererobjecttests

TEST_F(RendererTest, TransformUpdatesAndThePreviousFrameRule)
{
    rendererobjecttests::RegisterTestUpdateCallbacks();
    RendererUpdateTable& table = *RendererUpdateTable::Get();
    ASSERT_GE(table.GetEntry(kRendererMesh).systemID, 0);
    EXPECT_TRUE(table.GetEntry(kRendererMesh).ownsSystem);

    GameObject* go = MakeObject();
    Transform* t = go->QueryComponent<Transform>();
    t->SetPosition(Vector3f(1, 2, 3));
    TestRenderer* r = AddRenderer(*go);
    ASSERT_TRUE(r->IsInScene());
    table.AdvanceFrame();
    table.UpdateAll(nullptr);
    // First update: previous equals current (no false motion).
    EXPECT_EQ(r->GetTransformInfo().worldMatrix.m_Data[12], 1.0f);
    EXPECT_EQ(r->GetTransformInfo().prevWorldMatrix.m_Data[12], 1.0f);
    EXPECT_EQ(rendererobjecttests::g_SceneBounds[r->GetSceneHandle()].center, Vector3f(1, 2, 3));

    table.AdvanceFrame();
    t->SetPosition(Vector3f(4, 2, 3));
    table.UpdateAll(nullptr);
    t->SetPosition(Vector3f(6, 2, 3));
    table.UpdateAll(nullptr);
    // Two updates in one frame move the previous matrix once.
    EXPECT_EQ(r->GetTransformInfo().worldMatrix.m_Data[12], 6.0f);
    EXPECT_EQ(r->GetTransformInfo().prevWorldMatrix.m_Data[12], 1.0f);
    EXPECT_EQ(table.GetLastProcessedFrame(), table.GetCurrentFrame());

    // Not in the scene: an out-of-turn request computes into a local buffer.
    r->SetEnabled(false);
    const AABB before = rendererobjecttests::g_SceneBounds[0];
    t->SetPosition(Vector3f(9, 9, 9));
    EXPECT_EQ(r->GetWorldAABB().center, Vector3f(9, 9, 9));
    EXPECT_EQ(rendererobjecttests::g_SceneBounds[0].center, before.center);

    // Another kind with the same functions shares the system without owning it.
    RegisterRendererUpdateCallbacks(kRendererBillboard, rendererobjecttests::UpdateTestRenderers,
                                    CreateDefaultRendererUpdateContext, CreateDefaultSingleRendererUpdateContext,
                                    DestroyDefaultRendererUpdateContext);
    EXPECT_EQ(table.GetEntry(kRendererBillboard).systemID, table.GetEntry(kRendererMesh).systemID);
    EXPECT_FALSE(table.GetEntry(kRendererBillboard).ownsSystem);
    table.GetEntryForWrite(kRendererBillboard) = RendererUpdateEntry{nullptr, -1, nullptr, nullptr, nullptr, nullptr, false};
}

TEST_F(RendererTest, StoredMaterialCountBeyondTheDataIsRefused)
{
    TestRenderer* a = AddRenderer(*MakeObject());
    a->SetMaterialCount(3);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);
    // The count follows the two default tiling offsets (1, 1, 0, 0).
    const float st[8] = {1, 1, 0, 0, 1, 1, 0, 0};
    size_t countAt = 0;
    for (size_t i = 0; i + sizeof(st) + 4 <= buffer.size(); ++i)
        if (std::memcmp(buffer.data() + i, st, sizeof(st)) == 0)
        {
            countAt = i + sizeof(st);
            break;
        }
    ASSERT_NE(countAt, 0u);
    int32_t stored = 0;
    std::memcpy(&stored, buffer.data() + countAt, 4);
    ASSERT_EQ(stored, 3);
    const int32_t huge = 0x7FFFFFFF;
    std::memcpy(buffer.data() + countAt, &huge, 4);
    TestRenderer* b = AddRenderer(*MakeObject());
    ReadObjectFromBuffer(*b, buffer);
    EXPECT_LE(b->GetMaterialCount(), 3);
}

namespace rendererobjecttests
{
std::vector<int32_t> g_HookFrames;
void RecordFrameHook(RendererScene*, int32_t frame)
{
    g_HookFrames.push_back(frame);
}
} // namespace rendererobjecttests

TEST_F(RendererTest, FrameStepCountsRenderingFramesThenHooksThenUpdates)
{
    rendererobjecttests::RegisterTestUpdateCallbacks();
    RendererUpdateTable& table = *RendererUpdateTable::Get();
    rendererobjecttests::g_HookFrames.clear();
    table.SetFrameHook(kRendererSkinnedMesh, rendererobjecttests::RecordFrameHook);
    GameObject* go = MakeObject();
    Transform* t = go->QueryComponent<Transform>();
    TestRenderer* r = AddRenderer(*go);
    const int32_t start = table.GetCurrentFrame();

    t->SetPosition(Vector3f(2, 0, 0));
    table.FrameStep(nullptr, true);
    EXPECT_EQ(table.GetCurrentFrame(), start + 1);
    ASSERT_EQ(rendererobjecttests::g_HookFrames.size(), 1u);
    EXPECT_EQ(rendererobjecttests::g_HookFrames[0], start + 1);
    // The step updated the changed transform.
    EXPECT_EQ(r->GetTransformInfo().worldMatrix.m_Data[12], 2.0f);
    const float previous = r->GetTransformInfo().prevWorldMatrix.m_Data[12];

    // A frame without cameras keeps the frame number; the hooks and updates still run.
    t->SetPosition(Vector3f(5, 0, 0));
    table.FrameStep(nullptr, false);
    EXPECT_EQ(table.GetCurrentFrame(), start + 1);
    ASSERT_EQ(rendererobjecttests::g_HookFrames.size(), 2u);
    EXPECT_EQ(rendererobjecttests::g_HookFrames[1], start + 1);
    EXPECT_EQ(r->GetTransformInfo().worldMatrix.m_Data[12], 5.0f);
    // Same frame: the previous-frame matrix did not move again.
    EXPECT_EQ(r->GetTransformInfo().prevWorldMatrix.m_Data[12], previous);
    table.SetFrameHook(kRendererSkinnedMesh, nullptr);
}

// The renderers' animation bindings: material slots on reference curves, material properties
// by path (component letters, kinds), the real-time GI notice of an animated emission, the
// receive-shadows property and their registration with the animation module.
namespace rendereranimationbinding_tests
{
int g_EmissionCalls = 0;
ColorRGBAf g_LastEmission;
void CountEmission(Renderer&, const ColorRGBAf& color)
{
    ++g_EmissionCalls;
    g_LastEmission = color;
}
} // namespace rendereranimationbinding_tests

TEST_F(RendererTest, MaterialSlotBindingOnReferenceCurves)
{
    ASSERT_NE(GetRendererAnimationBinding(), nullptr) << "made at the class's start-up";
    const RendererAnimationBinding& binding = *GetRendererAnimationBinding();
    struct Case
    {
        const char* path;
        bool pptr;
        bool bound;
        uint32_t slot;
    };
    const Case cases[] = {
        {"m_Materials.Array.data[2]", true, true, 2},      {"m_Materials.Array.data[2]", false, false, 0},
        {"m_Materials.Array.data[-1]", true, false, 0},    {"m_Materials.Array.data[2", true, false, 0},
        {"m_Materials.Array.data[99999999999]", true, false, 0}, {"m_Materials[2]", true, false, 0},
        {"m_Materials.Array.data[7]and more", true, true, 7},
    };
    for (const Case& c : cases)
    {
        GenericBinding g;
        EXPECT_EQ(c.bound, binding.GenerateBinding(core::string(c.path), c.pptr, g)) << c.path;
        if (c.bound)
        {
            EXPECT_EQ(c.slot, g.attribute) << c.path;
        }
    }
    TestRenderer* r = AddRenderer(*MakeObject());
    r->SetMaterialCount(2);
    r->SetMaterial(41, 1);
    GenericBinding g;
    ASSERT_TRUE(binding.GenerateBinding(core::string("m_Materials.Array.data[1]"), true, g));
    uint32_t row = 0;
    EXPECT_EQ(&TypeStorage::Material, binding.GetBindingType(r, g, row));
    BoundCurve bound{row, r};
    EXPECT_EQ(41, binding.GetPPtrValue(bound));
    binding.SetPPtrValue(bound, 55);
    EXPECT_EQ(55, r->GetMaterial(1));
    // Slot 2 of a renderer with two materials: nothing read, nothing written.
    BoundCurve past{2, r};
    EXPECT_EQ(0, binding.GetPPtrValue(past));
    binding.SetPPtrValue(past, 66);
    EXPECT_EQ(2, r->GetMaterialCount());
}

TEST_F(RendererTest, MaterialPropertyBindingPathsWritesAndEmission)
{
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    ASSERT_NE(GetRendererMaterialAnimationBinding(), nullptr);
    const RendererMaterialAnimationBinding& binding = *GetRendererMaterialAnimationBinding();
    struct Case
    {
        const char* path;
        bool bound;
        uint32_t component, kind;
    };
    const Case cases[] = {
        {"material._Color.a", true, 3, 1}, {"material._Offset.z", true, 2, 0}, {"material._Glossiness", true, 0, 2},
        {"material._Color.rg", false, 0, 0}, {"material._Color.q", false, 0, 0}, {"materials._Color.r", false, 0, 0},
        {"material.", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        GenericBinding g;
        ASSERT_EQ(c.bound, binding.GenerateBinding(core::string(c.path), false, g)) << c.path;
        if (!c.bound)
            continue;
        EXPECT_EQ(c.component, (g.attribute >> 28) & 3u) << c.path;
        EXPECT_EQ(c.kind, g.attribute >> 30) << c.path;
    }
    GenericBinding refused;
    EXPECT_FALSE(binding.GenerateBinding(core::string("material._Color.r"), true, refused)) << "reference curve";

    TestRenderer* r = AddRenderer(*MakeObject());
    auto bind = [&](const char* path) {
        GenericBinding g;
        EXPECT_TRUE(binding.GenerateBinding(core::string(path), false, g));
        uint32_t row = 0;
        EXPECT_EQ(&TypeStorage::Float, binding.GetBindingType(r, g, row));
        return BoundCurve{row, r};
    };
    const BoundCurve glossiness = bind("material._Glossiness");
    const BoundCurve offsetZ = bind("material._Offset.z");
    EXPECT_EQ(0.0f, binding.GetFloatValue(glossiness)) << "nothing set anywhere";
    binding.SetFloatValue(glossiness, 0.75f);
    binding.SetFloatValue(offsetZ, -2.0f);
    EXPECT_FLOAT_EQ(0.75f, binding.GetFloatValue(glossiness));
    EXPECT_FLOAT_EQ(-2.0f, binding.GetFloatValue(offsetZ));
    EXPECT_FLOAT_EQ(0.0f, binding.GetFloatValue(bind("material._Offset.x"))) << "a new vector starts at 0";

    // The blue component of "_EmissionColor" on a renderer with a real-time lightmap tells GI,
    // once per write; the other components do not.
    GetRendererAnimationHooks().updateRealtimeEmission = &rendereranimationbinding_tests::CountEmission;
    rendereranimationbinding_tests::g_EmissionCalls = 0;
    const BoundCurve blue = bind("material._EmissionColor.b"), red = bind("material._EmissionColor.r");
    binding.SetFloatValue(blue, 0.5f);
    EXPECT_EQ(0, rendereranimationbinding_tests::g_EmissionCalls) << "no real-time lightmap";
    r->SetLightmapIndex(3, 1);
    binding.SetFloatValue(red, 1.0f);
    EXPECT_EQ(0, rendereranimationbinding_tests::g_EmissionCalls);
    binding.SetFloatValue(blue, 0.25f);
    binding.SetFloatValue(blue, 0.25f);
    EXPECT_EQ(2, rendereranimationbinding_tests::g_EmissionCalls);
    EXPECT_GT(rendereranimationbinding_tests::g_LastEmission.r, 0.0f);
    GetRendererAnimationHooks().updateRealtimeEmission = nullptr;
}

TEST_F(RendererTest, ReceiveShadowsGenericBinding)
{
    GenericPropertyBinding* binding = GetRendererGenericAnimationBinding();
    ASSERT_NE(binding, nullptr);
    TestRenderer* r = AddRenderer(*MakeObject());
    GenericBinding g;
    ASSERT_TRUE(binding->GenerateBinding(core::string("m_ReceiveShadows"), false, g));
    uint32_t row = 0;
    EXPECT_EQ(&TypeStorage::Bool, binding->GetBindingType(r, g, row));
    const BoundCurve bound{row, r};
    binding->SetFloatValue(bound, 0.0005f);
    EXPECT_FALSE(r->GetReceiveShadows());
    EXPECT_EQ(0.0f, binding->GetFloatValue(bound));
    binding->SetFloatValue(bound, -0.5f);
    EXPECT_TRUE(r->GetReceiveShadows());
    EXPECT_EQ(1.0f, binding->GetFloatValue(bound));
    EXPECT_EQ(1, r->GetShadowCastingBits()) << "other flag bits unchanged";
}

namespace rendereranimationbinding_tests
{
std::vector<std::pair<int, IAnimationBinding*>> g_Registered;
void RecordRegistration(const Type* type, int customType, IAnimationBinding* binding)
{
    EXPECT_EQ(&TypeStorage::Renderer, type);
    g_Registered.emplace_back(customType, binding);
}
void RecordRemoval(const Type*, int customType)
{
    g_Registered.emplace_back(-customType, nullptr);
}
} // namespace rendereranimationbinding_tests

TEST_F(RendererTest, BindingsAreRegisteredOnlyWithTheAnimationModule)
{
    namespace t = rendereranimationbinding_tests;
    RendererAnimationHooks& hooks = GetRendererAnimationHooks();
    const RendererAnimationHooks saved = hooks;
    hooks.registerBinding = &t::RecordRegistration;
    hooks.unregisterBinding = &t::RecordRemoval;
    IAnimation* previous = GetIAnimation();
    SetIAnimation(nullptr);
    CleanupRendererAnimationBindings();
    InitializeRendererAnimationBindings();
    EXPECT_TRUE(t::g_Registered.empty()) << "no animation module: nothing registered";
    ASSERT_NE(GetRendererAnimationBinding(), nullptr);
    CleanupRendererAnimationBindings();
    EXPECT_TRUE(t::g_Registered.empty());
    IAnimation module;
    SetIAnimation(&module);
    InitializeRendererAnimationBindings();
    ASSERT_EQ(3u, t::g_Registered.size());
    EXPECT_EQ(21, t::g_Registered[0].first);
    EXPECT_EQ(GetRendererAnimationBinding(), t::g_Registered[0].second);
    EXPECT_EQ(22, t::g_Registered[1].first);
    EXPECT_EQ(26, t::g_Registered[2].first);
    CleanupRendererAnimationBindings();
    ASSERT_EQ(6u, t::g_Registered.size());
    EXPECT_EQ(-21, t::g_Registered[3].first);
    SetIAnimation(previous);
    hooks = saved;
    t::g_Registered.clear();
    InitializeRendererAnimationBindings();
}
