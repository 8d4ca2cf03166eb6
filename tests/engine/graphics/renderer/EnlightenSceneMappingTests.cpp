// The real-time GI scene mapping: lookups with their out-of-range answers, terrain chunk
// queries, appending a scene (with a mapping whose indices do not fit its own tables refused),
// removing a scene with every index fix-up and its result, and the GI settings' query.
#include <gtest/gtest.h>

#include "engine/graphics/renderer/LightmapSettings.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace enlightenscenemapping_tests
{
Hash128 H(uint64_t v)
{
    return Hash128(v, v * 31u + 7u);
}

// Appends `systems` systems with `renderersEach` renderers each, system i on atlas
// `firstAtlas + i / systemsPerAtlas`; renderer ids from `firstID`; hashes from `hashBase`.
void AddSystems(EnlightenSceneMapping& m, int systems, int renderersEach, int systemsPerAtlas, int32_t firstID,
                uint64_t hashBase)
{
    const int32_t firstSystem = int32_t(m.m_Systems.size());
    const int32_t atlasBase = int32_t(m.m_SystemAtlases.size());
    for (int s = 0; s < systems; ++s)
    {
        if (s % systemsPerAtlas == 0)
        {
            EnlightenSystemAtlasInformation a;
            a.firstSystemId = firstSystem + s;
            a.atlasHash = H(hashBase + 500 + uint64_t(s));
            m.m_SystemAtlases.push_back(a);
        }
        EnlightenSystemInformation info;
        info.rendererIndex = uint32_t(m.m_Renderers.size());
        info.rendererSize = uint32_t(renderersEach);
        info.atlasIndex = atlasBase + s / systemsPerAtlas;
        info.inputSystemHash = H(hashBase + uint64_t(s));
        info.radiositySystemHash = H(hashBase + 1000 + uint64_t(s));
        m.m_Systems.push_back(info);
        for (int r = 0; r < renderersEach; ++r)
        {
            EnlightenRendererInformation ri;
            ri.renderer = firstID + s * renderersEach + r;
            ri.systemId = firstSystem + s;
            ri.instanceHash = H(hashBase + 2000 + uint64_t(s * renderersEach + r));
            m.m_Renderers.push_back(ri);
        }
    }
    m.RebuildRendererMap();
}

TEST(EnlightenSceneMapping, LookupsAnswerNullZeroOrMinusOneOutsideTheTables)
{
    EnlightenSceneMapping m;
    AddSystems(m, 3, 2, 1, 100, 10);
    const int32_t count = int32_t(m.m_Systems.size());
    for (int32_t bad : {-1, count})
    {
        EXPECT_EQ(m.GetFirstRendererOfSystem(bad), nullptr) << bad;
        EXPECT_EQ(m.GetRendererCountOfSystem(bad), 0u) << bad;
    }
    ASSERT_NE(m.GetFirstRendererOfSystem(1), nullptr);
    EXPECT_EQ(m.GetFirstRendererOfSystem(1)->renderer, 102);
    EXPECT_EQ(m.GetRendererCountOfSystem(2), 2u);

    EXPECT_EQ(m.FindRendererInformation(999), nullptr);
    EXPECT_FALSE(m.GetRendererInstanceHash(999).IsValid());
    EXPECT_FALSE(m.GetRendererInputSystemHash(999).IsValid());
    EXPECT_TRUE(m.GetRendererInputSystemHash(105) == H(12));
    EXPECT_TRUE(m.GetRendererInstanceHash(103) == H(2013));

    EXPECT_EQ(m.FindSystemIndex(H(11)), 1);
    EXPECT_EQ(m.FindSystemIndex(H(99)), -1);
    EXPECT_EQ(m.FindSystem(H(99)), nullptr);
    EXPECT_EQ(m.GetSystemAtlas(nullptr), nullptr);
    ASSERT_NE(m.FindSystemAtlas(H(12)), nullptr);
    EXPECT_EQ(m.FindSystemAtlas(H(12))->firstSystemId, 2);

    dynamic_array<Hash128> hashes(kMemTempAlloc);
    m.GetRadiositySystemHashes(hashes);
    ASSERT_EQ(hashes.size(), 3u);
    EXPECT_TRUE(hashes[2] == H(1012));
    m.m_Probesets.push_back(H(7));
    m.GetProbesetHashes(hashes);
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_TRUE(hashes[0] == H(7));

    // A renderer listed twice maps to its first entry.
    EnlightenRendererInformation twice = m.m_Renderers[0];
    twice.instanceHash = H(4242);
    m.m_Renderers.push_back(twice);
    m.RebuildRendererMap();
    EXPECT_EQ(m.FindRenderer(100), 0);
    EXPECT_TRUE(m.GetRendererInstanceHash(100) == H(2010));
}

TEST(EnlightenSceneMapping, TerrainChunksAreFoundByTheirFirstRendererAndPreferredOverRenderers)
{
    EnlightenSceneMapping m;
    AddSystems(m, 2, 1, 2, 500, 10); // two plain systems: renderers 500, 501
    AddSystems(m, 8, 1, 8, 600, 40); // a 4 x 2 terrain: renderers 600..607 on systems 2..9
    EnlightenTerrainChunksInformation chunks;
    chunks.firstSystemId = 2;
    chunks.numChunksInX = 4;
    chunks.numChunksInY = 2;
    m.m_TerrainChunks.push_back(chunks);

    int32_t first = -1, x = 0, y = 0;
    EXPECT_TRUE(m.GetTerrainChunks(&first, 600, &x, &y));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 2);
    EXPECT_FALSE(m.GetTerrainChunks(&first, 501, nullptr, nullptr));

    // The sixth chunk (j = 5) has the hash: column 1, row 1.
    Vector4f st(0, 0, 0, 0);
    ASSERT_TRUE(m.GetTerrainChunkScaleOffset(st, 600, H(45)));
    EXPECT_FLOAT_EQ(st.x, 0.25f);
    EXPECT_FLOAT_EQ(st.y, 0.5f);
    EXPECT_FLOAT_EQ(st.z, 0.25f);
    EXPECT_FLOAT_EQ(st.w, 0.5f);
    EXPECT_FALSE(m.GetTerrainChunkScaleOffset(st, 600, H(11)));
    EXPECT_TRUE(m.GetTerrainChunkCounts(&x, &y, H(40)));
    EXPECT_FALSE(m.GetTerrainChunkCounts(&x, &y, H(41)));

    // A terrain match wins over a renderer record of the same id listed elsewhere.
    EnlightenRendererInformation alias;
    alias.renderer = 600;
    alias.systemId = 0;
    alias.instanceHash = H(9999);
    m.m_Renderers.insert(m.m_Renderers.begin(), alias);
    for (EnlightenSystemInformation& s : m.m_Systems)
        s.rendererIndex += 1;
    m.RebuildRendererMap();
    EXPECT_TRUE(m.GetRendererInstanceHash(600) == H(9999));
    EXPECT_TRUE(m.GetTerrainOrRendererInstanceHash(600) == H(2040));
    EXPECT_TRUE(m.GetTerrainOrRendererInstanceHash(501) == H(2011));

    // A record with no chunks is skipped; one past the systems answers nothing.
    EnlightenTerrainChunksInformation empty;
    empty.firstSystemId = 2;
    empty.numChunksInX = 0;
    empty.numChunksInY = 5;
    m.m_TerrainChunks.insert(m.m_TerrainChunks.begin(), empty);
    EXPECT_TRUE(m.GetTerrainChunkScaleOffset(st, 600, H(45)));
}

TEST(EnlightenSceneMapping, SceneRangesAndAppendShiftTheAppendedIndices)
{
    dynamic_array<SceneIndexRange> list(kMemTempAlloc);
    SetSingleSceneRange(5, 0, list);
    EXPECT_TRUE(list.empty());
    SetSingleSceneRange(5, 3, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, 0);
    EXPECT_EQ(list[0].count, 3);
    EXPECT_EQ(EnlightenSceneMapping::FindSceneRange(list, 5), 0);
    EXPECT_EQ(EnlightenSceneMapping::FindSceneRange(list, 6), -1);

    // Ten systems with four renderers each on two atlases, then a scene of three systems.
    EnlightenSceneMapping m;
    AddSystems(m, 10, 4, 5, 1000, 0);
    m.SetSingleSceneRange(1);
    ASSERT_EQ(m.m_Renderers.size(), 40u);
    ASSERT_EQ(m.m_SystemAtlases.size(), 2u);
    EnlightenSceneMapping other;
    AddSystems(other, 3, 1, 3, 5000, 100);
    EnlightenTerrainChunksInformation chunks;
    chunks.firstSystemId = 1;
    chunks.numChunksInX = 1;
    chunks.numChunksInY = 2;
    other.m_TerrainChunks.push_back(chunks);
    ASSERT_TRUE(m.AppendScene(2, other));
    ASSERT_EQ(m.m_SceneSystemRanges.size(), 2u);
    EXPECT_EQ(m.m_SceneSystemRanges[1].scene, 2);
    EXPECT_EQ(m.m_SceneSystemRanges[1].first, 10);
    EXPECT_EQ(m.m_SceneSystemRanges[1].count, 3);
    EXPECT_EQ(m.m_Systems[10].rendererIndex, 40u);
    EXPECT_EQ(m.m_Systems[10].atlasIndex, 2);
    EXPECT_EQ(m.m_Renderers[42].systemId, 12);
    EXPECT_EQ(m.m_SystemAtlases[2].firstSystemId, 10);
    EXPECT_EQ(m.m_TerrainChunks[0].firstSystemId, 11);
    EXPECT_EQ(m.FindRenderer(5001), 41);
    EXPECT_TRUE(m.GetRendererInputSystemHash(5002) == H(102));
}

TEST(EnlightenSceneMapping, AppendRefusesAMappingWhoseIndicesLeaveItsOwnTables)
{
    graphics_tests::GfxLogCapture log;
    EnlightenSceneMapping m;
    AddSystems(m, 2, 1, 1, 10, 0);
    m.SetSingleSceneRange(1);
    struct Case
    {
        const char* what;
        void (*spoil)(EnlightenSceneMapping&);
    } cases[] = {
        {"renderer's system", [](EnlightenSceneMapping& o) { o.m_Renderers[0].systemId = 9; }},
        {"system's renderers", [](EnlightenSceneMapping& o) { o.m_Systems[0].rendererSize = 0xFFFFFFFFu; }},
        {"system's atlas", [](EnlightenSceneMapping& o) { o.m_Systems[1].atlasIndex = 5; }},
        {"negative atlas", [](EnlightenSceneMapping& o) { o.m_Systems[1].atlasIndex = -3; }},
        {"atlas's first system", [](EnlightenSceneMapping& o) { o.m_SystemAtlases[0].firstSystemId = 2; }},
        {"terrain's first system",
         [](EnlightenSceneMapping& o) {
             EnlightenTerrainChunksInformation t;
             t.firstSystemId = -1;
             o.m_TerrainChunks.push_back(t);
         }},
    };
    for (const Case& c : cases)
    {
        EnlightenSceneMapping other;
        AddSystems(other, 2, 1, 1, 90, 50);
        c.spoil(other);
        log.Clear();
        EXPECT_FALSE(m.AppendScene(7, other)) << c.what;
        EXPECT_TRUE(log.Contains("realtime GI mapping refers outside its own tables")) << c.what;
        EXPECT_EQ(m.m_Systems.size(), 2u) << c.what;
        EXPECT_EQ(m.m_Renderers.size(), 2u) << c.what;
        EXPECT_EQ(m.m_SceneSystemRanges.size(), 1u) << c.what;
        EXPECT_EQ(m.FindSceneRange(7), -1) << c.what;
    }
}

TEST(EnlightenSceneMapping, RemovingAnEarlierSceneShiftsEverythingAfterIt)
{
    // Scene 1: systems 0..1 on atlases 0..1; scene 2: systems 2..3 on atlases 2..3 (two
    // renderers each, a 1 x 2 terrain); scene 3: system 4 on atlas 4.
    EnlightenSceneMapping m;
    AddSystems(m, 2, 1, 1, 100, 0);
    m.SetSingleSceneRange(1);
    EnlightenSceneMapping second;
    AddSystems(second, 2, 2, 1, 200, 20);
    EnlightenTerrainChunksInformation chunks;
    chunks.firstSystemId = 0;
    chunks.numChunksInX = 1;
    chunks.numChunksInY = 2;
    second.m_TerrainChunks.push_back(chunks);
    ASSERT_TRUE(m.AppendScene(2, second));
    EnlightenSceneMapping third;
    AddSystems(third, 1, 3, 1, 300, 30);
    third.m_TerrainChunks.push_back(chunks);
    ASSERT_TRUE(m.AppendScene(3, third));
    ASSERT_EQ(m.m_Renderers.size(), 9u);
    ASSERT_EQ(m.m_TerrainChunks.size(), 2u);

    const std::pair<int32_t, int32_t> result = m.RemoveScene(m.FindSceneRange(2));
    EXPECT_EQ(result.first, 4);
    EXPECT_EQ(result.second, -2);
    ASSERT_EQ(m.m_Systems.size(), 3u);
    ASSERT_EQ(m.m_Renderers.size(), 5u);
    ASSERT_EQ(m.m_SystemAtlases.size(), 3u);
    // Scene 3's system moved down by two, its renderers by four, its atlas by two.
    EXPECT_EQ(m.m_Systems[2].rendererIndex, 2u);
    EXPECT_EQ(m.m_Systems[2].atlasIndex, 2);
    EXPECT_EQ(m.m_Renderers[2].systemId, 2);
    EXPECT_EQ(m.m_SystemAtlases[2].firstSystemId, 2);
    EXPECT_EQ(m.FindRenderer(300), 2);
    EXPECT_EQ(m.FindRenderer(200), -1);
    ASSERT_EQ(m.m_SceneSystemRanges.size(), 2u);
    EXPECT_EQ(m.m_SceneSystemRanges[1].scene, 3);
    EXPECT_EQ(m.m_SceneSystemRanges[1].first, 2);
    // Scene 2's terrain went, scene 3's moved.
    ASSERT_EQ(m.m_TerrainChunks.size(), 1u);
    EXPECT_EQ(m.m_TerrainChunks[0].firstSystemId, 2);
    EXPECT_TRUE(m.GetRendererInputSystemHash(301) == H(30));

    // Removing the last range: nothing to move.
    const std::pair<int32_t, int32_t> last = m.RemoveScene(m.FindSceneRange(3));
    EXPECT_EQ(last.first, -1);
    EXPECT_EQ(last.second, 0);
    EXPECT_EQ(m.m_Systems.size(), 2u);
    EXPECT_TRUE(m.m_TerrainChunks.empty());
    // An index past the list does nothing.
    const std::pair<int32_t, int32_t> none = m.RemoveScene(5);
    EXPECT_EQ(none.first, -1);
    EXPECT_EQ(m.m_Systems.size(), 2u);
}

TEST(EnlightenSceneMapping, DynamicLightmapScaleOffsetWithoutOwnUVsIsTheRecords)
{
    EnlightenRendererInformation r;
    r.dynamicLightmapSTInSystem = Vector4f(0.5f, 0.25f, 0.1f, 0.2f);
    const Vector4f st = ComputeRendererDynamicLightmapST(nullptr, r);
    EXPECT_FLOAT_EQ(st.x, 0.5f);
    EXPECT_FLOAT_EQ(st.w, 0.2f);
}

TEST(GISettings, DefaultsAndTheRealtimeQuery)
{
    GISettings s;
    EXPECT_FLOAT_EQ(s.m_BounceScale, 1.0f);
    EXPECT_FLOAT_EQ(s.m_IndirectOutputScale, 1.0f);
    EXPECT_FLOAT_EQ(s.m_AlbedoBoost, 1.0f);
    EXPECT_FLOAT_EQ(s.m_TemporalCoherenceThreshold, 1.0f);
    EXPECT_EQ(s.m_EnvironmentLightingMode, 0u);
    EXPECT_TRUE(s.m_EnableBakedLightmaps);
    EXPECT_TRUE(s.m_EnableRealtimeLightmaps);
    EXPECT_TRUE(s.NeedsRealtimeGI());
    s.m_EnvironmentLightingMode = 1;
    EXPECT_FALSE(s.NeedsRealtimeGI());
    s.m_EnableBakedLightmaps = false;
    EXPECT_TRUE(s.NeedsRealtimeGI());
    s.m_EnableRealtimeLightmaps = false;
    for (uint32_t mode : {0u, 1u})
    {
        s.m_EnvironmentLightingMode = mode;
        EXPECT_FALSE(s.NeedsRealtimeGI()) << mode;
    }
    s.Reset();
    EXPECT_TRUE(s.NeedsRealtimeGI());
}
} // namespace enlightenscenemapping_tests
