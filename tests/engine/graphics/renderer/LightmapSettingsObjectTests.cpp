#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/textures/TextureDecodeValues.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"

namespace lightmapsettingsobjecttests
{
uint32_t BlackID()
{
    return 4242;
}

class LightmapSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { GetLightmapSettingsHooks().blackTextureID = BlackID; }
    void TearDown() override
    {
        SetManagerPtr(kLightmapSettingsSlot, nullptr);
        for (Object* o : m_Made)
            DestroyObjectImmediate(o, true);
        m_Made.clear();
        GetLightmapSettingsHooks() = LightmapSettingsHooks();
    }
    LightmapSettings* Make()
    {
        LightmapSettings* s = static_cast<LightmapSettings*>(
            Object::Produce(&TypeStorage::LightmapSettings, 0, kMemBaseObject, kCreateObjectDefault));
        s->Reset();
        m_Made.push_back(s);
        return s;
    }
    Renderer* MakeRenderer(int lightmapIndex)
    {
        GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        Renderer* r = static_cast<Renderer*>(Object::Produce(&TypeStorage::MeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        r->Reset();
        go->AddComponentInternal(r);
        r->GetRendererData().lightmapIndex = uint16_t(lightmapIndex);
        m_Made.push_back(go);
        return r;
    }
    static std::vector<LightmapData> Lightmaps(int n)
    {
        return std::vector<LightmapData>(size_t(n));
    }
    std::vector<Object*> m_Made;
};
} // namespace lightmapsettingsobjecttests

using lightmapsettingsobjecttests::LightmapSettingsTest;

TEST_F(LightmapSettingsTest, NewSettingsDefaults)
{
    LightmapSettings* s = Make();
    EXPECT_EQ(s->GetLightmapsMode(), 1);
    EXPECT_TRUE(s->GetUseShadowmask());
    EXPECT_EQ(s->GetSharedData().refCount.load(), 1);
    EXPECT_EQ(s->GetSharedData().bakedCount, 0);
    EXPECT_FALSE(s->GetSharedData().hasShadowMasks);
}

TEST_F(LightmapSettingsTest, AppendLimitAndBlackTextures)
{
    LightmapSettings* s = Make();
    std::vector<LightmapData> many = Lightmaps(65524);
    s->AppendLightmaps(1, many.data(), int32_t(many.size()));
    ASSERT_EQ(s->GetLightmaps().size(), 65524u);
    std::vector<LightmapData> ten = Lightmaps(10);
    const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { s->AppendLightmaps(2, ten.data(), 10); });
    EXPECT_NE(log.find("Can't append 10 lightmaps, since that would exceed the 65533 lightmaps limit. "), std::string::npos);
    EXPECT_EQ(s->GetLightmaps().size(), 65524u);
    EXPECT_EQ(s->GetSceneLightmapRanges().size(), 1u);
    s->AppendLightmaps(3, ten.data(), 9);
    EXPECT_EQ(s->GetLightmaps().size(), 65533u);
    const SharedLightmapData& shared = s->GetSharedData();
    ASSERT_EQ(shared.bakedCount, 65533);
    EXPECT_EQ(shared.GetBaked(0)->lightmap, 4242u);
    EXPECT_EQ(shared.GetBaked(65532)->shadowMask, 4242u);
    // Indices come from files: past the table is "no lightmap".
    EXPECT_EQ(shared.GetBaked(65533), nullptr);
    EXPECT_EQ(shared.GetBaked(-1), nullptr);
    EXPECT_EQ(shared.GetDynamic(0), nullptr);
}

TEST_F(LightmapSettingsTest, UnloadShiftsLaterScenesRenderers)
{
    LightmapSettings* s = Make();
    SetManagerPtr(kLightmapSettingsSlot, s);
    std::vector<LightmapData> lm = Lightmaps(3);
    s->AppendLightmaps(10, lm.data(), 2); // 0-1
    s->AppendLightmaps(11, lm.data(), 3); // 2-4
    s->AppendLightmaps(12, lm.data(), 1); // 5
    Renderer* later = MakeRenderer(5);
    Renderer* inside = MakeRenderer(3);
    Renderer* earlier = MakeRenderer(1);
    Renderer* reserved = MakeRenderer(0xFFFE);
    Renderer* none = MakeRenderer(0xFFFF);
    LightmapSettings::OnSceneUnloaded(11);
    EXPECT_EQ(s->GetLightmaps().size(), 3u);
    EXPECT_EQ(later->GetLightmapIndex(0), 2);
    EXPECT_EQ(inside->GetLightmapIndex(0), 3);
    EXPECT_EQ(earlier->GetLightmapIndex(0), 1);
    EXPECT_EQ(reserved->GetRendererData().lightmapIndex, 0xFFFE);
    EXPECT_EQ(none->GetLightmapIndex(0), -1);
    ASSERT_EQ(s->GetSceneLightmapRanges().size(), 2u);
    EXPECT_EQ(s->GetSceneLightmapRanges()[1].first, 2);
    // The last-added scene: removed, nothing shifted.
    EXPECT_EQ(s->RemoveLightmaps(12), 0u);
    EXPECT_EQ(s->GetLightmaps().size(), 2u);
    EXPECT_EQ(later->GetLightmapIndex(0), 2);
    EXPECT_EQ(s->RemoveLightmaps(99), 0u);
}

TEST_F(LightmapSettingsTest, JobKeepsItsSnapshotWhileMainThreadAppends)
{
    LightmapSettings* s = Make();
    std::vector<LightmapData> lm = Lightmaps(4);
    s->AppendLightmaps(1, lm.data(), 2);
    SharedLightmapData* held = s->AcquireSharedData();
    EXPECT_EQ(held->refCount.load(), 2);
    s->AppendLightmaps(2, lm.data(), 4);
    EXPECT_EQ(held->bakedCount, 2);
    EXPECT_EQ(s->GetSharedData().bakedCount, 6);
    EXPECT_NE(&s->GetSharedData(), held);
    EXPECT_EQ(held->refCount.load(), 1);
    // The job lets go on its own thread; it frees the old snapshot.
    std::thread job([held] {
        int sum = 0;
        for (int i = 0; i < held->bakedCount; ++i)
            sum += int(held->GetBaked(i)->lightmap);
        EXPECT_EQ(sum, 2 * 4242);
        held->Release();
    });
    job.join();
}

TEST_F(LightmapSettingsTest, LightingDataRecordIsSharedCopyOnWriteAndDroppedAnywhere)
{
    LightmapSettings* s = Make();
    LightingDataRecord* record = s->GetLightingDataRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(s->GetLightingDataRecord(), record);
    EXPECT_EQ(record->refCount.load(), 1);
    // No lightmaps: empty tables and no third texture.
    s->UpdateLightmapTextures();
    record = s->GetLightingDataRecord();
    EXPECT_EQ(record->bakedCount, 0);
    EXPECT_EQ(record->baked, nullptr);
    EXPECT_FALSE(record->hasShadowMasks);

    std::vector<LightmapData> lm = Lightmaps(3);
    s->AppendLightmaps(1, lm.data(), 1);
    // Many holders taking and dropping references on their own threads leave the settings' one.
    const int kThreads = 6;
    std::vector<LightingDataRecord*> held;
    for (int i = 0; i < kThreads * 50; ++i)
        held.push_back(s->AcquireSharedData());
    LightingDataRecord* shared = s->GetLightingDataRecord();
    EXPECT_EQ(shared->refCount.load(), 1 + kThreads * 50);
    // Rebuilding while held: the holders keep theirs, the settings get a private record.
    s->AppendLightmaps(2, lm.data(), 2);
    LightingDataRecord* rebuilt = s->GetLightingDataRecord();
    EXPECT_NE(rebuilt, shared);
    EXPECT_EQ(rebuilt->refCount.load(), 1);
    EXPECT_EQ(rebuilt->bakedCount, 3);
    EXPECT_EQ(shared->bakedCount, 1);
    EXPECT_EQ(shared->refCount.load(), kThreads * 50);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&held, t] {
            for (int i = 0; i < 50; ++i)
            {
                LightingDataRecord* r = held[size_t(t * 50 + i)];
                EXPECT_EQ(r->GetBaked(0)->lightmap, 4242u);
                r->Release();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(s->GetLightingDataRecord(), rebuilt);
    EXPECT_EQ(rebuilt->refCount.load(), 1);
}

TEST_F(LightmapSettingsTest, AdditiveMergeWarnsOnModeAndOffsetsIndices)
{
    LightmapSettings* active = Make();
    SetManagerPtr(kLightmapSettingsSlot, active);
    active->SetLightmapsMode(0);
    std::vector<LightmapData> lm = Lightmaps(3);
    active->AppendLightmaps(1, lm.data(), 3);
    LightmapSettings* loaded = Make();
    loaded->GetLightmaps().push_back(LightmapData());
    loaded->SetLightProbesID(777);
    Renderer* r = MakeRenderer(0);
    Renderer* unlit = MakeRenderer(0xFFFF);
    Object* objects[3] = {loaded, r, unlit};
    const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { active->OnSceneLoaded(2, objects, 3, 1); });
    EXPECT_NE(log.find("The loaded level has a different lightmaps mode than the current one. Current: Non-Directional. "
                       "Loaded: Directional. Will use: Non-Directional."),
              std::string::npos);
    EXPECT_EQ(active->GetLightmapsMode(), 0);
    EXPECT_EQ(active->GetLightmaps().size(), 4u);
    EXPECT_EQ(r->GetLightmapIndex(0), 3);
    EXPECT_EQ(unlit->GetLightmapIndex(0), -1);
    EXPECT_EQ(active->GetLightProbesID(), 777);
}

TEST_F(LightmapSettingsTest, StoredMappingIndicesOutsideTheirArraysAreDropped)
{
    LightmapSettings* a = Make();
    EnlightenSceneMapping& m = a->GetEnlightenSceneMapping();
    EnlightenSystemAtlasInformation atlas;
    atlas.firstSystemId = 0;
    m.m_SystemAtlases.push_back(atlas);
    EnlightenSystemInformation good;
    good.rendererIndex = 0;
    good.rendererSize = 1;
    good.atlasIndex = 0;
    m.m_Systems.push_back(good);
    EnlightenSystemInformation bad = good;
    bad.rendererIndex = 0xFFFFFFF0u;
    bad.rendererSize = 0x20;
    m.m_Systems.push_back(bad);
    EnlightenRendererInformation r1;
    r1.renderer = 5;
    r1.systemId = 0;
    m.m_Renderers.push_back(r1);
    EnlightenRendererInformation r2 = r1;
    r2.systemId = 9;
    m.m_Renderers.push_back(r2);
    a->SetLightmapsMode(0);
    a->SetDynamicLightmapTextures(nullptr, 0);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);

    LightmapSettings* b = Make();
    const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { ReadObjectFromBuffer(*b, buffer); });
    EXPECT_FALSE(log.empty());
    EnlightenSceneMapping& read = b->GetEnlightenSceneMapping();
    EXPECT_EQ(read.m_Systems.size(), 1u);
    EXPECT_EQ(read.m_Renderers.size(), 1u);
    EXPECT_EQ(read.m_SystemAtlases.size(), 1u);
    EXPECT_EQ(read.FindRenderer(5), 0);
    EXPECT_EQ(b->GetLightmapsMode(), 0);
}

namespace lightmapsettingsobjecttests
{
// Older stored settings: version 9 with the shadow-mask mode, or without it; mode 3 (too large
// for version 8 data and older) and "m_DynamicEnv" in version 1 GI settings.
struct OldGISettings
{
    bool dynamicEnv = false;
    static const char* GetTypeString() { return "GISettings"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(dynamicEnv, "m_DynamicEnv");
        transfer.Align();
    }
};
struct OldLightmapSettings
{
    int32_t version = 9;
    bool withShadowMaskMode = true;
    int32_t shadowMaskMode = 2;
    int32_t mode = 3;
    OldGISettings gi;
    static const char* GetTypeString() { return "LightmapSettings"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(mode, "m_LightmapsMode");
        transfer.Transfer(gi, "m_GISettings");
        if (withShadowMaskMode)
            transfer.Transfer(shadowMaskMode, "m_ShadowMaskMode");
    }
};

void ReadOld(OldLightmapSettings& old, LightmapSettings& settings)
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
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "LightmapSettings", nullptr, 0);
    settings.Transfer(read);
    read.EndTransfer();
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
}
} // namespace lightmapsettingsobjecttests

TEST_F(LightmapSettingsTest, OlderVersionsAreUpgraded)
{
    namespace d = lightmapsettingsobjecttests;
    d::OldLightmapSettings withMode;
    LightmapSettings* a = Make();
    d::ReadOld(withMode, *a);
    EXPECT_TRUE(a->GetUseShadowmask());
    EXPECT_EQ(a->GetLightmapsMode(), 3); // only version 8 data and older lower it to 1
    EXPECT_EQ(a->GetGISettings().m_EnvironmentLightingMode, 1u);

    d::OldLightmapSettings without;
    without.withShadowMaskMode = false;
    without.version = 8;
    without.gi.dynamicEnv = true;
    LightmapSettings* b = Make();
    d::ReadOld(without, *b);
    EXPECT_FALSE(b->GetUseShadowmask());
    EXPECT_EQ(b->GetLightmapsMode(), 1);
    EXPECT_EQ(b->GetGISettings().m_EnvironmentLightingMode, 0u);
}

TEST_F(LightmapSettingsTest, ActiveSceneChangeMovesTheAccumulatedLightmaps)
{
    LightmapSettings* previous = Make();
    std::vector<LightmapData> lm = Lightmaps(3);
    previous->AppendLightmaps(1, lm.data(), 3);
    previous->SetLightProbesID(55);
    SharedLightmapData::Textures dynamicEntry{1, 2, 3};
    previous->SetDynamicLightmapTextures(&dynamicEntry, 1);
    LightmapSettings* next = Make();
    next->SetLightmapsMode(0);
    LightmapSettings::OnActiveSceneChanged(previous, next);
    EXPECT_EQ(next->GetLightmaps().size(), 3u);
    EXPECT_EQ(next->GetSceneLightmapRanges().size(), 1u);
    EXPECT_EQ(next->GetLightProbesID(), 55);
    EXPECT_EQ(next->GetSharedData().bakedCount, 3);
    ASSERT_NE(next->GetSharedData().GetDynamic(0), nullptr);
    EXPECT_EQ(next->GetSharedData().GetDynamic(0)->shadowMask, 3u);
    EXPECT_EQ(next->GetLightmapsMode(), 0);
}

namespace lightmapsettingsobjecttests
{
// A stored renderer block with only two of its fields.
struct PartialRendererBlock
{
    bool enabled = true;
    uint8_t castShadows = 6;
    static const char* GetTypeString() { return "MeshRenderer"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(enabled, "m_Enabled");
        transfer.Transfer(castShadows, "m_CastShadows");
        transfer.Align();
    }
};
} // namespace lightmapsettingsobjecttests

TEST_F(LightmapSettingsTest, TypeTreeRendererBlockKeepsAbsentFieldsAndMasksBytes)
{
    lightmapsettingsobjecttests::PartialRendererBlock old;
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
    Renderer* r = MakeRenderer(0xFFFF);
    r->SetMotionVectorMode(2);
    r->SetLightmapIndex(7, 0);
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "MeshRenderer", nullptr, 0);
    r->Transfer(read);
    read.EndTransfer();
    read.GetCachedReader().End();
    EXPECT_EQ(r->GetShadowCastingBits(), 2u);
    EXPECT_EQ(r->GetMotionVectorBits(), 2u);
    EXPECT_EQ(r->GetLightmapIndex(0), 7);
    EXPECT_EQ(r->GetRendererType(), 1u);
}

TEST_F(LightmapSettingsTest, RealtimeSystemsMergeAndUnloadShiftAtlasIndices)
{
    auto fillOneSystem = [](EnlightenSceneMapping& m, int32_t rendererID) {
        EnlightenSystemAtlasInformation atlas;
        m.m_SystemAtlases.push_back(atlas);
        EnlightenSystemInformation system;
        system.rendererSize = 1;
        m.m_Systems.push_back(system);
        EnlightenRendererInformation renderer;
        renderer.renderer = rendererID;
        m.m_Renderers.push_back(renderer);
    };
    LightmapSettings* active = Make();
    SetManagerPtr(kLightmapSettingsSlot, active);
    fillOneSystem(active->GetEnlightenSceneMapping(), 100);
    Object* none[1] = {nullptr};
    active->OnSceneLoaded(1, none, 0, 0); // single load: the scene's system range
    ASSERT_EQ(active->GetEnlightenSceneMapping().m_SceneSystemRanges.size(), 1u);

    LightmapSettings* loaded = Make();
    fillOneSystem(loaded->GetEnlightenSceneMapping(), 200);
    Renderer* r = MakeRenderer(0xFFFF);
    r->SetLightmapIndex(0, 1);
    Object* objects[2] = {loaded, r};
    active->OnSceneLoaded(2, objects, 2, 5);
    EnlightenSceneMapping& m = active->GetEnlightenSceneMapping();
    ASSERT_EQ(m.m_Systems.size(), 2u);
    EXPECT_EQ(m.m_Systems[1].atlasIndex, 1);
    EXPECT_EQ(m.m_Systems[1].rendererIndex, 1u);
    EXPECT_EQ(m.m_SystemAtlases[1].firstSystemId, 1);
    EXPECT_EQ(m.FindRenderer(200), 1);
    EXPECT_EQ(r->GetLightmapIndex(1), 1);

    // Unloading the first scene moves the later scene's atlas index down.
    LightmapSettings::OnSceneUnloaded(1);
    ASSERT_EQ(m.m_Systems.size(), 1u);
    EXPECT_EQ(m.m_Systems[0].atlasIndex, 0);
    EXPECT_EQ(m.m_SystemAtlases[0].firstSystemId, 0);
    EXPECT_EQ(m.FindRenderer(200), 0);
    EXPECT_EQ(m.FindRenderer(100), -1);
    EXPECT_EQ(r->GetLightmapIndex(1), 0);
}

namespace lightmapsettingsobjecttests
{
int g_FakeProbeStorage[2];
int32_t g_ProbePositions = 0;
int32_t g_ProbeTetrahedra = 0;
LightProbes* ResolveFakeProbes(int32_t id)
{
    return id == 77 ? reinterpret_cast<LightProbes*>(&g_FakeProbeStorage) : nullptr;
}
int32_t FakePositions(const LightProbes&)
{
    return g_ProbePositions;
}
int32_t FakeTetrahedra(const LightProbes&)
{
    return g_ProbeTetrahedra;
}
int32_t RealtimeFormat22()
{
    return 22;
}
} // namespace lightmapsettingsobjecttests

TEST_F(LightmapSettingsTest, SceneManagerEventsReachTheActiveSettings)
{
    LightmapSettings::InitializeClass();
    LightmapSettings* active = Make();
    SetManagerPtr(kLightmapSettingsSlot, active);
    std::vector<LightmapData> lm = Lightmaps(2);
    active->OnSceneLoaded(1, nullptr, 0, 0);
    active->AppendLightmaps(1, lm.data(), 2);

    // An additive load: the loaded objects come from the activation's queue.
    LightmapSettings* loaded = Make();
    std::vector<LightmapData> three = Lightmaps(3);
    loaded->AppendLightmaps(0, three.data(), 3);
    Renderer* r = MakeRenderer(1);
    AwakeFromLoadQueue queue;
    queue.Add(*loaded);
    queue.Add(*r);
    GetSceneLoadEvents().sceneObjectsLoaded.Invoke<int32_t, AwakeFromLoadQueue&, int32_t>(2, queue, 1);
    EXPECT_EQ(active->GetLightmaps().size(), 5u);
    EXPECT_EQ(r->GetRendererData().lightmapIndex, 3);

    // Unloading the first scene lowers the later scene's renderer by its two lightmaps.
    GetSceneEvents().sceneUnloaded.Invoke<int32_t>(1);
    EXPECT_EQ(active->GetLightmaps().size(), 3u);
    EXPECT_EQ(r->GetRendererData().lightmapIndex, 1);

    // The active scene changes: the new scene's settings take the accumulated lightmaps.
    LightmapSettings* next = Make();
    Scene* from = Scene::Create(kMemTempAlloc);
    Scene* to = Scene::Create(kMemTempAlloc);
    from->SetManagerID(kLightmapSettingsSlot, active->GetInstanceID());
    to->SetManagerID(kLightmapSettingsSlot, next->GetInstanceID());
    GetSceneEvents().activeSceneChanged.Invoke<Scene*, Scene*>(from, to);
    EXPECT_EQ(next->GetLightmaps().size(), 3u);
    EXPECT_EQ(next->GetSharedData().bakedCount, 3);
    // A scene without settings changes nothing.
    GetSceneEvents().activeSceneChanged.Invoke<Scene*, Scene*>(nullptr, to);
    from->Release();
    to->Release();

    // After clean-up the events no longer reach the settings.
    LightmapSettings::CleanupClass();
    GetSceneEvents().sceneUnloaded.Invoke<int32_t>(2);
    EXPECT_EQ(active->GetLightmaps().size(), 3u);
}

TEST_F(LightmapSettingsTest, LightProbesAndDecodeValuesThroughTheirHooks)
{
    namespace t = lightmapsettingsobjecttests;
    LightmapSettings* s = Make();
    s->SetLightProbesID(77);
    // No lighting module: no probe asset.
    EXPECT_EQ(s->GetLightProbes(), nullptr);
    EXPECT_FALSE(s->HasLightProbes());
    GetLightmapSettingsHooks().resolveLightProbes = &t::ResolveFakeProbes;
    GetLightmapSettingsHooks().lightProbePositionCount = &t::FakePositions;
    GetLightmapSettingsHooks().lightProbeTetrahedronCount = &t::FakeTetrahedra;
    t::g_ProbePositions = 0;
    t::g_ProbeTetrahedra = 0;
    EXPECT_NE(s->GetLightProbes(), nullptr);
    EXPECT_FALSE(s->HasLightProbes());
    t::g_ProbePositions = 4;
    EXPECT_TRUE(s->HasLightProbes());
    EXPECT_FALSE(s->HasLightProbeTetrahedra());
    t::g_ProbeTetrahedra = 1;
    EXPECT_TRUE(s->HasLightProbeTetrahedra());
    s->SetLightProbesID(78);
    EXPECT_FALSE(s->HasLightProbes());

    // An additive scene's probes replace the active ones only when they hold positions.
    LightmapSettings* active = Make();
    SetManagerPtr(kLightmapSettingsSlot, active);
    active->SetLightProbesID(5);
    LightmapSettings* empty = Make();
    empty->SetLightProbesID(77);
    t::g_ProbePositions = 0;
    Object* objects[] = {empty};
    active->OnSceneLoaded(3, objects, 1, 1);
    EXPECT_EQ(active->GetLightProbesID(), 5);
    t::g_ProbePositions = 2;
    active->OnSceneLoaded(4, objects, 1, 1);
    EXPECT_EQ(active->GetLightProbesID(), 77);

    // Decode values: without a resolving first lightmap, the values of (0, 0).
    const Vector4f none = GetTextureDecodeValues(0, 0);
    const Vector4f got = s->GetLightmapDecodeValues();
    EXPECT_EQ(got.x, none.x);
    EXPECT_EQ(got.y, none.y);
    std::vector<LightmapData> lm = Lightmaps(1);
    lm[0].m_Lightmap = 123456; // resolves to nothing
    s->AppendLightmaps(1, lm.data(), 1);
    EXPECT_EQ(s->GetLightmapDecodeValues().x, none.x);
    // Realtime lightmaps: 5 without the GI module, 1 for its format 22.
    EXPECT_EQ(s->GetDynamicLightmapDecodeValues().x, 5.0f);
    GetLightmapSettingsHooks().realtimeLightmapFormat = &t::RealtimeFormat22;
    EXPECT_EQ(s->GetDynamicLightmapDecodeValues().x, 1.0f);
    EXPECT_EQ(s->GetDynamicLightmapDecodeValues().z, 0.0f);
}
