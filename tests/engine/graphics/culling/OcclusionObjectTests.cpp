#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/culling/OcclusionCullingData.h"
#include "engine/graphics/culling/OcclusionKit.h"
#include "engine/graphics/culling/OcclusionPortal.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"

// The kit's handle in these tests: the baked bytes are [object count, user index per object...,
// gate count]; gate g carries portal number g.
struct OcclusionVisibilityHandle
{
    std::vector<uint8_t> bytes;
};
struct OcclusionPortalState
{
    std::vector<int> gates; // 1 open, 0 closed
};

namespace occlusionobjecttests
{
class FakeKit : public IOcclusionKit
{
public:
    OcclusionVisibilityHandle* LoadData(const uint8_t* bytes, size_t size) override
    {
        ++loads;
        return new OcclusionVisibilityHandle{std::vector<uint8_t>(bytes, bytes + size)};
    }
    void UnloadData(OcclusionVisibilityHandle* handle) override
    {
        ++unloads;
        delete handle;
    }
    size_t GetDataSize(const OcclusionVisibilityHandle* h) override { return h->bytes.size(); }
    void CopyData(const OcclusionVisibilityHandle* h, uint8_t* out) override
    {
        std::memcpy(out, h->bytes.data(), h->bytes.size());
    }
    int32_t GetStaticObjectCount(const OcclusionVisibilityHandle* h) override { return h->bytes.empty() ? 0 : h->bytes[0]; }
    int32_t GetStaticObjectUserIndex(const OcclusionVisibilityHandle* h, int32_t i) override
    {
        return int8_t(h->bytes[size_t(1 + i)]);
    }
    int32_t GateCount(const OcclusionVisibilityHandle* h) { return h->bytes[size_t(1 + GetStaticObjectCount(h))]; }
    int32_t GetGateForPortalNumber(const OcclusionVisibilityHandle* h, int32_t n) override
    {
        return n >= 0 && n < GateCount(h) ? n : -1;
    }
    OcclusionPortalState* CreatePortalState(const OcclusionVisibilityHandle* h) override
    {
        state = new OcclusionPortalState{std::vector<int>(size_t(GateCount(h)), 1)};
        return state;
    }
    void DestroyPortalState(OcclusionPortalState* s) override
    {
        if (s == state)
            state = nullptr;
        delete s;
    }
    bool SetGateState(OcclusionPortalState* s, int32_t gate, bool open) override
    {
        if (gate < 0 || size_t(gate) >= s->gates.size())
            return false;
        s->gates[size_t(gate)] = open ? 1 : 0;
        return true;
    }
    int loads = 0;
    int unloads = 0;
    OcclusionPortalState* state = nullptr;
};

std::vector<Object*> g_LoadedManagers;
int32_t LoadedManagers(Object** out, int32_t capacity)
{
    for (int32_t i = 0; i < capacity && size_t(i) < g_LoadedManagers.size(); ++i)
        out[i] = g_LoadedManagers[size_t(i)];
    return int32_t(g_LoadedManagers.size());
}

class OcclusionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetOcclusionKit(&m_Kit);
        InstallRendererSceneServices();
        GetOcclusionCullingHooks().loadedSceneOcclusionManagers = LoadedManagers;
        g_LoadedManagers.clear();
    }
    void TearDown() override
    {
        for (GameObject* go : m_Made)
            DestroyObjectImmediate(go, true);
        m_Made.clear();
        for (Object* o : m_Objects)
            DestroyObjectImmediate(o, true);
        m_Objects.clear();
        SetManagerPtr(kOcclusionCullingSettingsSlot, nullptr);
        GetRendererScene().ClearStaticOcclusion();
        GetRendererScene().ClearRebuildMark();
        EXPECT_EQ(GetRendererScene().GetNodeCount(), 0);
        GetOcclusionCullingHooks() = OcclusionCullingHooks();
        UninstallRendererSceneServices();
        SetOcclusionKit(nullptr);
    }
    GameObject* MakeObject(bool active = true)
    {
        GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName("o");
        Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        if (active)
            go->Activate();
        m_Made.push_back(go);
        return go;
    }
    Renderer* MakeRenderer()
    {
        GameObject* go = MakeObject(false);
        Renderer* r = static_cast<Renderer*>(Object::Produce(&TypeStorage::MeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        r->Reset();
        r->ResetToContext();
        go->AddComponentInternal(r);
        r->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        return r;
    }
    template <class T>
    T* Make(const Type& type)
    {
        T* o = static_cast<T*>(Object::Produce(&type, 0, kMemBaseObject, kCreateObjectDefault));
        o->Reset();
        m_Objects.push_back(o);
        return o;
    }
    OcclusionCullingData* MakeData(const std::vector<uint8_t>& baked)
    {
        OcclusionCullingData* data = Make<OcclusionCullingData>(TypeStorage::OcclusionCullingData);
        data->SetName("Baked");
        data->SetVisibilityData(baked.data(), baked.size());
        return data;
    }
    OcclusionCullingSettings* MakeSettings(OcclusionCullingData* data, const GUID& guid, std::vector<Renderer*> statics)
    {
        OcclusionCullingSettings* s = Make<OcclusionCullingSettings>(TypeStorage::OcclusionCullingSettings);
        s->m_SceneGUID = guid;
        s->m_OcclusionCullingData.instanceID = data->GetInstanceID();
        for (Renderer* r : statics)
        {
            OcclusionReference<kOcclusionRendererReference> ref;
            ref.instanceID = r->GetInstanceID();
            s->m_StaticRenderers.push_back(ref);
        }
        g_LoadedManagers.push_back(s);
        return s;
    }
    static void AddScene(OcclusionCullingData* data, int32_t index, int32_t size, const GUID& guid, int32_t portalIndex = 0,
                         int32_t portalSize = 0)
    {
        OcclusionScene scene;
        scene.indexRenderers = index;
        scene.sizeRenderers = size;
        scene.indexPortals = portalIndex;
        scene.sizePortals = portalSize;
        scene.scene = guid;
        data->GetScenes().push_back(scene);
    }
    FakeKit m_Kit;
    std::vector<GameObject*> m_Made;
    std::vector<Object*> m_Objects;
};
} // namespace occlusionobjecttests

using occlusionobjecttests::OcclusionTest;

TEST_F(OcclusionTest, NoDataKitAndEmptyBytesLeaveNoHandle)
{
    SetOcclusionKit(nullptr); // the platform's kit
    OcclusionCullingData* data = MakeData({3, 0, 1, 2, 0});
    EXPECT_EQ(data->GetVisibilityHandle(), nullptr);
    SetOcclusionKit(&m_Kit);
    OcclusionCullingData* empty = MakeData({});
    EXPECT_EQ(empty->GetVisibilityHandle(), nullptr);
    EXPECT_EQ(m_Kit.loads, 0);
    EXPECT_EQ(empty->GetStaticRendererCount(), 0);

    // Settings without a handle: the rebuild finds no static objects.
    const GUID guid(1, 2, 3, 4);
    AddScene(data, 0, 2, guid);
    Renderer* r = MakeRenderer();
    OcclusionCullingSettings* settings = MakeSettings(data, guid, {r});
    SetManagerPtr(kOcclusionCullingSettingsSlot, settings);
    EXPECT_TRUE(settings->ManagerQuery());
    GetRendererScene().RebuildStaticOcclusion();
    EXPECT_EQ(GetRendererScene().GetStaticCount(), 0);
    EXPECT_EQ(GetRendererScene().GetNodeCount(), 1);
    EXPECT_EQ(GetRendererScene().GetVisibilityHandle(), nullptr);
}

TEST_F(OcclusionTest, SceneLookupAndCounts)
{
    OcclusionCullingData* data = MakeData({});
    AddScene(data, 0, 3, GUID(1, 0, 0, 0));
    AddScene(data, 3, 2, GUID(1, 0, 0, 1));
    AddScene(data, 5, -7, GUID(2, 0, 0, 0)); // a negative size counts as empty
    EXPECT_EQ(data->GetStaticRendererCount(), 5);
    ASSERT_NE(data->FindScene(GUID(1, 0, 0, 1)), nullptr);
    EXPECT_EQ(data->FindScene(GUID(1, 0, 0, 1))->indexRenderers, 3);
    EXPECT_EQ(data->FindScene(GUID(1, 0, 0, 2)), nullptr);
}

TEST_F(OcclusionTest, RebuildOverTwoScenesSharingOneDataAsset)
{
    RendererScene& scene = GetRendererScene();
    Renderer* dynamicBefore = MakeRenderer();
    Renderer* a0 = MakeRenderer();
    Renderer* a1 = MakeRenderer();
    Renderer* b0 = MakeRenderer();
    Renderer* b1 = MakeRenderer();
    // Five static objects; their user indices name the data's renderer numbers 4, 3, 1, 0, 2.
    OcclusionCullingData* data = MakeData({5, 4, 3, 1, 0, 2, 0});
    const GUID ga(10, 0, 0, 0), gb(20, 0, 0, 0), gc(30, 0, 0, 0);
    AddScene(data, 0, 3, ga); // renderer numbers 0..2 (the scene lists only two)
    AddScene(data, 3, 2, gb); // renderer numbers 3..4
    OcclusionCullingSettings* sa = MakeSettings(data, ga, {a0, a1});
    MakeSettings(data, gb, {b0, b1});
    MakeSettings(data, gc, {dynamicBefore}); // not in the data's table: contributes nothing
    SetManagerPtr(kOcclusionCullingSettingsSlot, sa);
    // a1 is destroyed before the rebuild: its object becomes a placeholder.
    DestroyObjectImmediate(a1, true);

    scene.MarkStaticOcclusionForRebuild();
    EXPECT_TRUE(scene.IsStaticOcclusionMarkedForRebuild());
    scene.RebuildStaticOcclusionIfMarked();
    EXPECT_FALSE(scene.IsStaticOcclusionMarkedForRebuild());

    ASSERT_EQ(scene.GetStaticCount(), 5);
    EXPECT_EQ(scene.GetVisibilityHandle(), data->GetVisibilityHandle());
    RendererSceneNode* nodes = scene.GetNodes();
    EXPECT_EQ(nodes[0].renderer, static_cast<BaseRenderer*>(b1)); // number 4
    EXPECT_EQ(nodes[1].renderer, static_cast<BaseRenderer*>(b0)); // number 3
    EXPECT_EQ(nodes[2].renderer, nullptr);                        // number 1: a1, destroyed
    EXPECT_EQ(nodes[3].renderer, static_cast<BaseRenderer*>(a0)); // number 0
    EXPECT_EQ(nodes[4].renderer, nullptr);                        // number 2: listed by no scene
    EXPECT_EQ(nodes[2].layer, 0u);
    EXPECT_EQ(scene.GetBounds()[2].extent, Vector3f(0, 0, 0));
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(nodes[k].occlusionIndex, k);
    EXPECT_EQ(b1->GetSceneHandle(), 0);
    EXPECT_EQ(a0->GetSceneHandle(), 3);
    ASSERT_EQ(scene.GetDynamicCount(), 1);
    EXPECT_EQ(scene.GetFirstDynamicNode()->renderer, static_cast<BaseRenderer*>(dynamicBefore));
    EXPECT_EQ(dynamicBefore->GetSceneHandle(), 5);
    EXPECT_EQ(scene.GetFirstDynamicNode()->occlusionIndex, -1);

    // Removing a static renderer leaves an empty node; clearing the static part removes it and
    // the placeholders.
    a0->SetEnabled(false);
    EXPECT_EQ(scene.GetNodeCount(), 6);
    EXPECT_EQ(nodes[3].renderer, nullptr);
    scene.ClearStaticOcclusion();
    EXPECT_EQ(scene.GetStaticCount(), 0);
    EXPECT_EQ(scene.GetNodeCount(), 3);
    for (int32_t i = 0; i < scene.GetNodeCount(); ++i)
    {
        EXPECT_NE(scene.GetNodes()[i].renderer, nullptr);
        EXPECT_EQ(scene.GetNodes()[i].occlusionIndex, -1);
    }
    EXPECT_EQ(scene.GetNodes()[b1->GetSceneHandle()].renderer, static_cast<BaseRenderer*>(b1));
    EXPECT_EQ(scene.GetNodes()[dynamicBefore->GetSceneHandle()].renderer, static_cast<BaseRenderer*>(dynamicBefore));
}

TEST_F(OcclusionTest, StoredRangesNeverWriteOutsideTheNumbering)
{
    RendererScene& scene = GetRendererScene();
    Renderer* r0 = MakeRenderer();
    Renderer* r1 = MakeRenderer();
    Renderer* r2 = MakeRenderer();
    // Three objects over renderer numbers 0..2; one object names a number past the table.
    OcclusionCullingData* data = MakeData({4, 0, 1, 2, 9, 0});
    data->SetName("Broken");
    const GUID ga(1, 0, 0, 0), gb(2, 0, 0, 0), gc(3, 0, 0, 0);
    AddScene(data, -4, 2, ga);           // negative start: skipped with an error
    AddScene(data, 2, 1000000000, gb);   // far past the count: clipped to the array
    AddScene(data, 1, 1, gc);            // overlaps the previous one
    OcclusionCullingSettings* sa = MakeSettings(data, ga, {r0, r0});
    MakeSettings(data, gb, {r2, r1});
    MakeSettings(data, gc, {r1});
    SetManagerPtr(kOcclusionCullingSettingsSlot, sa);
    const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { scene.RebuildStaticOcclusion(); });
    EXPECT_NE(log.find("'Broken'"), std::string::npos) << log;
    ASSERT_EQ(scene.GetStaticCount(), 4);
    EXPECT_EQ(scene.GetNodes()[0].renderer, nullptr); // number 0: only the skipped scene named it
    EXPECT_EQ(scene.GetNodes()[1].renderer, static_cast<BaseRenderer*>(r1));
    EXPECT_EQ(scene.GetNodes()[2].renderer, static_cast<BaseRenderer*>(r2));
    EXPECT_EQ(scene.GetNodes()[3].renderer, nullptr); // a user index past the numbering
    EXPECT_EQ(r0->GetSceneHandle(), 4);
    EXPECT_EQ(scene.GetDynamicCount(), 1);
}

TEST_F(OcclusionTest, DataRoundTripAndReplacingTheData)
{
    RendererScene& scene = GetRendererScene();
    OcclusionCullingData* data = MakeData({1, 0, 0});
    AddScene(data, 0, 1, GUID(5, 6, 7, 8), 2, 3);
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    WriteObjectToBuffer(*data, buffer);
    OcclusionCullingData* copy = Make<OcclusionCullingData>(TypeStorage::OcclusionCullingData);
    ReadObjectFromBuffer(*copy, buffer);
    ASSERT_NE(copy->GetVisibilityHandle(), nullptr);
    EXPECT_EQ(copy->GetVisibilityHandle()->bytes, (std::vector<uint8_t>{1, 0, 0}));
    ASSERT_EQ(copy->GetScenes().size(), 1u);
    EXPECT_EQ(copy->GetScenes()[0].scene, GUID(5, 6, 7, 8));
    EXPECT_EQ(copy->GetScenes()[0].sizePortals, 3);
    dynamic_array<uint8_t> again(kMemTempAlloc);
    WriteObjectToBuffer(*copy, again);
    ASSERT_EQ(again.size(), buffer.size());
    EXPECT_EQ(std::memcmp(again.data(), buffer.data(), buffer.size()), 0);

    // The scene uses the data; reading new data into it clears and marks the static part.
    Renderer* r = MakeRenderer();
    OcclusionCullingSettings* s = MakeSettings(copy, GUID(5, 6, 7, 8), {r});
    SetManagerPtr(kOcclusionCullingSettingsSlot, s);
    scene.RebuildStaticOcclusion();
    ASSERT_EQ(scene.GetStaticCount(), 1);
    EXPECT_EQ(r->GetSceneHandle(), 0);
    const int unloads = m_Kit.unloads;
    ReadObjectFromBuffer(*copy, buffer);
    EXPECT_EQ(m_Kit.unloads, unloads + 1);
    EXPECT_EQ(scene.GetVisibilityHandle(), nullptr);
    EXPECT_EQ(scene.GetStaticCount(), 0);
    EXPECT_TRUE(scene.IsStaticOcclusionMarkedForRebuild());
    scene.RebuildStaticOcclusionIfMarked();
    EXPECT_EQ(scene.GetVisibilityHandle(), copy->GetVisibilityHandle());
}

TEST_F(OcclusionTest, SettingsRoundTripAndLoadMarksTheScene)
{
    OcclusionCullingData* data = MakeData({});
    Renderer* r = MakeRenderer();
    OcclusionCullingSettings* s = MakeSettings(data, GUID(9, 9, 9, 9), {r});
    OcclusionReference<kOcclusionPortalReference> portal;
    portal.instanceID = 77;
    s->m_Portals.push_back(portal);
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    WriteObjectToBuffer(*s, buffer);
    OcclusionCullingSettings* copy = Make<OcclusionCullingSettings>(TypeStorage::OcclusionCullingSettings);
    ReadObjectFromBuffer(*copy, buffer);
    EXPECT_EQ(copy->m_SceneGUID, GUID(9, 9, 9, 9));
    EXPECT_EQ(copy->m_OcclusionCullingData.instanceID, data->GetInstanceID());
    ASSERT_EQ(copy->m_StaticRenderers.size(), 1u);
    EXPECT_EQ(copy->m_StaticRenderers[0].instanceID, r->GetInstanceID());
    ASSERT_EQ(copy->m_Portals.size(), 1u);
    EXPECT_EQ(copy->m_Portals[0].instanceID, 77);
    EXPECT_FALSE(GetRendererScene().IsStaticOcclusionMarkedForRebuild());
    copy->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_TRUE(GetRendererScene().IsStaticOcclusionMarkedForRebuild());
    copy->m_OcclusionCullingData.instanceID = 0;
    EXPECT_FALSE(copy->ManagerQuery());
}

TEST_F(OcclusionTest, AreaDefaultsAndRoundTrip)
{
    OcclusionArea* area = Make<OcclusionArea>(TypeStorage::OcclusionArea);
    area->m_Size = Vector3f(4, 5, 6);
    area->m_IsViewVolume = false;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    WriteObjectToBuffer(*area, buffer);
    area->Reset();
    EXPECT_EQ(area->m_Size, Vector3f(1, 1, 1));
    EXPECT_EQ(area->m_Center, Vector3f(0, 0, 0));
    EXPECT_TRUE(area->m_IsViewVolume);
    ReadObjectFromBuffer(*area, buffer);
    EXPECT_EQ(area->m_Size, Vector3f(4, 5, 6));
    EXPECT_FALSE(area->m_IsViewVolume);
}

TEST_F(OcclusionTest, PortalGatesFollowTheLoadedData)
{
    RendererScene& scene = GetRendererScene();
    GameObject* go = MakeObject();
    OcclusionPortal* portal = static_cast<OcclusionPortal*>(
        Object::Produce(&TypeStorage::OcclusionPortal, 0, kMemBaseObject, kCreateObjectDefault));
    EXPECT_EQ(portal->GetPortalIndex(), -1);
    EXPECT_TRUE(portal->m_Open);
    EXPECT_EQ(portal->m_Size, Vector3f(1, 1, 1));
    go->AddComponentInternal(portal);
    portal->m_Open = false;
    portal->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_TRUE(portal->IsLinked());
    EXPECT_EQ(OcclusionPortal::GetFirstActive(), portal);
    EXPECT_FALSE(portal->IsOpen());

    // Data with three gates; the scene's portals are numbers 1.. of the data.
    OcclusionCullingData* data = MakeData({0, 3});
    const GUID guid(4, 4, 4, 4);
    AddScene(data, 0, 0, guid, 1, 1);
    OcclusionCullingSettings* s = MakeSettings(data, guid, {});
    OcclusionReference<kOcclusionPortalReference> ref;
    ref.instanceID = portal->GetInstanceID();
    s->m_Portals.push_back(ref);
    SetManagerPtr(kOcclusionCullingSettingsSlot, s);
    scene.RebuildStaticOcclusion();
    ASSERT_NE(m_Kit.state, nullptr);
    EXPECT_EQ(portal->GetPortalIndex(), 1);
    EXPECT_EQ(m_Kit.state->gates, (std::vector<int>{1, 0, 1}));

    portal->SetOpen(true);
    EXPECT_EQ(m_Kit.state->gates[1], 1);
    portal->SetOpen(false);
    EXPECT_EQ(m_Kit.state->gates[1], 0);
    // Deactivating opens the gate and unlinks the portal.
    go->Deactivate();
    EXPECT_EQ(m_Kit.state->gates[1], 1);
    EXPECT_FALSE(portal->IsLinked());
    go->Activate();
    portal->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_EQ(m_Kit.state->gates[1], 0);

    // Replacing the data: every portal index is -1 until the next rebuild.
    scene.MarkStaticOcclusionForRebuild();
    EXPECT_EQ(portal->GetPortalIndex(), -1);
    EXPECT_EQ(scene.GetPortalState(), nullptr);
    // A portal outside the loaded data changes no gate.
    portal->SetOpen(true);
    scene.RebuildStaticOcclusion();
    OcclusionPortal* other = static_cast<OcclusionPortal*>(
        Object::Produce(&TypeStorage::OcclusionPortal, 0, kMemBaseObject, kCreateObjectDefault));
    MakeObject()->AddComponentInternal(other);
    other->m_Open = false;
    other->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_EQ(other->GetPortalIndex(), -1);
    EXPECT_EQ(m_Kit.state->gates, (std::vector<int>{1, 1, 1}));
}

TEST_F(OcclusionTest, TruncatedAndCorruptedStoredDataReadSafely)
{
    // Every truncation and a sweep of byte corruptions of stored data and settings: reads either
    // succeed or stop at the data's end, never reading or writing outside it.
    OcclusionCullingData* data = MakeData({2, 0, 1, 0});
    data->SetName("Seed");
    AddScene(data, 0, 2, GUID(1, 2, 3, 4), 0, 1);
    Renderer* r = MakeRenderer();
    OcclusionCullingSettings* settings = MakeSettings(data, GUID(1, 2, 3, 4), {r});
    for (Object* source : {static_cast<Object*>(data), static_cast<Object*>(settings)})
    {
        dynamic_array<uint8_t> stored(kMemTempAlloc);
        WriteObjectToBuffer(*source, stored);
        Object* target = Make<Object>(*source->GetTypeRecord());
        graphicsobjecttestsupport::CaptureLogOf([&] {
            for (size_t cut = 0; cut < stored.size(); ++cut)
            {
                dynamic_array<uint8_t> part(kMemTempAlloc);
                part.assign(stored.begin(), stored.begin() + cut);
                ReadObjectFromBuffer(*target, part);
            }
            for (size_t at = 0; at < stored.size(); ++at)
                for (uint8_t value : {uint8_t(0xFF), uint8_t(0x7F), uint8_t(0x80)})
                {
                    dynamic_array<uint8_t> bad(stored);
                    bad[at] = value;
                    ReadObjectFromBuffer(*target, bad);
                }
        });
        // Whatever was read, a rebuild over it stays inside the scene's arrays.
        if (target->IsDerivedFrom(&TypeStorage::OcclusionCullingSettings))
        {
            SetManagerPtr(kOcclusionCullingSettingsSlot, static_cast<OcclusionCullingSettings*>(target));
            graphicsobjecttestsupport::CaptureLogOf([&] { GetRendererScene().RebuildStaticOcclusion(); });
            SetManagerPtr(kOcclusionCullingSettingsSlot, nullptr);
        }
        // The object reads whole data again afterwards.
        ReadObjectFromBuffer(*target, stored);
        dynamic_array<uint8_t> again(kMemTempAlloc);
        WriteObjectToBuffer(*target, again);
        ASSERT_EQ(again.size(), stored.size());
        EXPECT_EQ(std::memcmp(again.data(), stored.data(), stored.size()), 0);
    }
}

namespace occlusionobjecttests
{
// Older stored data: written with its own type tree and read back through the type-tree reader.
template <class Old>
void ReadThroughTypeTree(Old& old, Object& target, const char* className)
{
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
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.SetRenameTable(&GetFieldRenames());
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", className, nullptr, 0);
    target.Transfer(read);
    read.EndTransfer();
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
}

struct OldSettings
{
    GUID guid = GUID(7, 7, 7, 7);
    dynamic_array<uint8_t> pvs;
    static const char* GetTypeString() { return "OcclusionCullingSettings"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(guid, "m_SceneGUID");
        transfer.Transfer(pvs, "m_PVSData");
        transfer.Align();
    }
};

struct DataWithoutBytes
{
    dynamic_array<OcclusionScene> scenes;
    static const char* GetTypeString() { return "OcclusionCullingData"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(scenes, "m_Scenes");
        transfer.Align();
    }
};
} // namespace occlusionobjecttests

TEST_F(OcclusionTest, OldSettingsWithBakedBytesAskForARebake)
{
    OcclusionCullingSettings* settings = Make<OcclusionCullingSettings>(TypeStorage::OcclusionCullingSettings);
    occlusionobjecttests::OldSettings old;
    std::string log = graphicsobjecttestsupport::CaptureLogOf(
        [&] { occlusionobjecttests::ReadThroughTypeTree(old, *settings, "OcclusionCullingSettings"); });
    EXPECT_EQ(log.find("Occlusion culling data is out of date. Please rebake"), std::string::npos);
    EXPECT_EQ(settings->m_SceneGUID, GUID(7, 7, 7, 7));
    old.pvs.push_back(1);
    old.pvs.push_back(2);
    log = graphicsobjecttestsupport::CaptureLogOf(
        [&] { occlusionobjecttests::ReadThroughTypeTree(old, *settings, "OcclusionCullingSettings"); });
    EXPECT_NE(log.find("Occlusion culling data is out of date. Please rebake"), std::string::npos);
    EXPECT_EQ(settings->m_OcclusionCullingData.instanceID, 0);
}

TEST_F(OcclusionTest, TypeTreeDataWithoutBakedBytesKeepsTheHandle)
{
    OcclusionCullingData* data = MakeData({1, 0, 0});
    OcclusionVisibilityHandle* handle = data->GetVisibilityHandle();
    ASSERT_NE(handle, nullptr);
    occlusionobjecttests::DataWithoutBytes stored;
    OcclusionScene scene;
    scene.sizeRenderers = 4;
    stored.scenes.push_back(scene);
    occlusionobjecttests::ReadThroughTypeTree(stored, *data, "OcclusionCullingData");
    EXPECT_EQ(data->GetVisibilityHandle(), handle);
    EXPECT_EQ(data->GetStaticRendererCount(), 4);
}

TEST_F(OcclusionTest, ClearingWhileLockedKeepsTheArraysUntilApplied)
{
    RendererScene& scene = GetRendererScene();
    Renderer* a = MakeRenderer();
    Renderer* b = MakeRenderer();
    OcclusionCullingData* data = MakeData({2, 0, 9, 0}); // object 1 names no renderer: placeholder
    const GUID guid(3, 3, 3, 3);
    AddScene(data, 0, 1, guid);
    OcclusionCullingSettings* s = MakeSettings(data, guid, {a});
    SetManagerPtr(kOcclusionCullingSettingsSlot, s);
    scene.RebuildStaticOcclusion();
    ASSERT_EQ(scene.GetStaticCount(), 2);
    ASSERT_EQ(scene.GetNodeCount(), 3);
    EXPECT_EQ(b->GetSceneHandle(), 2);

    // A script destroys the data while the scene notifies: the static part is forgotten, but
    // the placeholder node stays until the changes are applied.
    scene.Lock(true);
    b->SetEnabled(false); // queued: names node 2
    data->SetVisibilityData(nullptr, 0);
    EXPECT_EQ(scene.GetStaticCount(), 0);
    EXPECT_EQ(scene.GetNodeCount(), 3);
    EXPECT_TRUE(scene.IsStaticOcclusionMarkedForRebuild());
    scene.RebuildStaticOcclusionIfMarked(); // not while locked
    EXPECT_TRUE(scene.IsStaticOcclusionMarkedForRebuild());
    scene.Lock(false);
    scene.ApplyPendingChanges();
    ASSERT_EQ(scene.GetNodeCount(), 1);
    EXPECT_EQ(scene.GetNodes()[0].renderer, static_cast<BaseRenderer*>(a));
    EXPECT_EQ(a->GetSceneHandle(), 0);
    EXPECT_EQ(b->GetSceneHandle(), -1);
}
