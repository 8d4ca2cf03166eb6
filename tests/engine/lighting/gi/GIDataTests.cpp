// GI data files: names, opening, every kind's reader into the store, the refusals of outside data,
// the stream's window, the store's hash sets and records.
#include <cstring>
#include "engine/core/utility/SpookyHash.h"
#include "engine/files/FileAccessor.h"
#include "platform/gikit/GiSolver.h"
#include "tests/engine/lighting/gi/GITestSupport.h"

namespace
{
using gitest::GITest;

TEST(GIDataNames, FileNamesAndFormatNames)
{
    Hash128 h(0x00000000000000abull, 0x0ull);
    core::string name = MakeGIDataFileName(h, GetGIDataExtension(kGIInputWorkspace));
    EXPECT_STREQ(name.c_str(), "ab/ab000000000000000000000000000000.iws.neo");
    EXPECT_STREQ(GetGIDataExtension(kGIVisibility).c_str(), "vis");
    EXPECT_STREQ(GetGIDataExtension(kGIProbeSetCore).c_str(), "rpc.neo");
    const struct
    {
        int32_t index;
        const char* name;
    } formats[] = {{0, "ref"}, {1, "sse"}, {2, "nil"}, {4, "nil"}, {5, "neo"}, {6, "nil"}, {-1, "neo"}, {-2, "nil"}};
    for (const auto& f : formats)
        EXPECT_STREQ(GetKitDataFormatName(f.index), f.name) << f.index;
    EXPECT_STREQ(GetObjectDataFormatName(nullptr), "ref");
    EXPECT_STREQ(GetGIArchiveFallbackFolder("archive:/BuildScene/GI/Town").c_str(), "archive:/BuildScene/Lightmaps");
    EXPECT_STREQ(GetGIArchiveFallbackFolder("Assets/Scenes/GI/Town").c_str(), "");
}

TEST_F(GITest, EveryKindIsReadIntoTheStore)
{
    Enlighten::BuiltSystem system;
    ASSERT_TRUE(gitest::BuildFacingQuads(system, Geo::GeoGuid{1, 2}));
    WriteSceneData(system);
    system.Release();
    GIDataStore store;
    for (GIDataKind kind : {kGIInputWorkspace, kGIVisibility, kGISystemCore, kGIRGBXTexture, kGITexelGrid, kGIMaterialData})
        EXPECT_TRUE(ReadGIDataFile(store, kind, Folder().c_str(), gitest::SystemHash())) << kind;
    for (GIDataKind kind : {kGIProbeSetCore, kGIProbePositions})
        EXPECT_TRUE(ReadGIDataFile(store, kind, Folder().c_str(), gitest::ProbeSetHash())) << kind;
    EXPECT_TRUE(m_Log.Entries().empty());
    ASSERT_EQ(store.m_RadiosityData.size(), 1u);
    RadiosityData& r = store.m_RadiosityData[gitest::SystemHash()];
    ASSERT_NE(r.radSystemCore, nullptr);
    EXPECT_EQ(r.radSystemCore->GetBlock(1).m_Data, nullptr); // read with section mask 4
    EXPECT_NE(r.radSystemCore->GetTexelOffsets(), nullptr);
    EXPECT_STREQ(GetObjectDataFormatName(r.radSystemCore), "neo");
    EXPECT_EQ(r.texelGrid->width, 4);
    EXPECT_EQ(r.rgbxTexture->GetWidth(), 4u);
    EXPECT_EQ(r.inputWorkspace->GetNumPoints(), 8u);
    ProbeSetData& p = store.m_ProbeSetData[gitest::ProbeSetHash()];
    ASSERT_NE(p.probeSetCore, nullptr);
    EXPECT_EQ(p.positions->positions.size(), 1u);

    // Run-time buffers, then release of everything.
    EXPECT_TRUE(AllocateRadiosityBuffers(r));
    EXPECT_EQ(r.albedoBuffer->numPoints, 8u);
    EXPECT_EQ(r.albedoTextureData[31], 0);
    ReleaseRadiosityData(r);
    EXPECT_EQ(r.inputWorkspace, nullptr);
    EXPECT_EQ(r.albedoBuffer, nullptr);
    RadiosityData empty;
    EXPECT_FALSE(AllocateRadiosityBuffers(empty));
}

TEST_F(GITest, MissingAndRefusedFilesLogAndStoreNothing)
{
    GIDataStore store;
    EXPECT_FALSE(ReadGIDataFile(store, kGIVisibility, Folder().c_str(), gitest::SystemHash()));
    std::string name = MakeGIDataFileName(gitest::SystemHash(), "vis").c_str();
    EXPECT_EQ(m_Log.Count("Failed opening GI file: '" + name + "'.\n"), 1);
    m_Log.Reset();

    struct Case
    {
        const char* what;
        GIDataKind kind;
        std::vector<uint8_t> bytes;
        const char* kitMessage;
    };
    std::vector<uint8_t> version36 = {0x74, 0x51, 0x10, 0xAD, 36, 0, 0, 0};
    version36.resize(8 + 48 + 64, 0);
    const Case cases[] = {
        {"system core of version 36", kGISystemCore, version36, nullptr},
        {"input workspace with another magic", kGIInputWorkspace, std::vector<uint8_t>(64, 1),
         "ReadInputWorkspace failed : invalid data format"},
        {"probe positions: count 3, two positions", kGIProbePositions, [] {
             std::vector<uint8_t> b(4 + 32, 0);
             b[0] = 3;
             return b;
         }(), nullptr},
        {"texel grid larger than the file", kGITexelGrid, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 1, 2, 3, 4}, nullptr},
        {"texel grid whose product wraps in 32 bits", kGITexelGrid, {0, 0, 1, 0, 0, 0, 1, 0, 1, 2, 3, 4}, nullptr},
        {"texel grid of negative sides", kGITexelGrid, {0xFE, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, nullptr},
        {"visibility shorter than its length", kGIVisibility, {100, 0, 0, 0, 1, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Log.Reset();
        Hash128 hash = c.kind == kGIProbePositions ? gitest::ProbeSetHash() : gitest::SystemHash();
        WriteBytes(hash, c.kind, c.bytes);
        EXPECT_FALSE(ReadGIDataFile(store, c.kind, Folder().c_str(), hash));
        std::string file = MakeGIDataFileName(hash, GetGIDataExtension(c.kind)).c_str();
        EXPECT_EQ(m_Log.Count("Failed reading from: '" + file + "'.\n"), 1);
        EXPECT_EQ(m_Log.Entries().size(), c.kitMessage != nullptr ? 2u : 1u);
        if (c.kitMessage != nullptr)
        {
            EXPECT_EQ(m_Log.Count(c.kitMessage), 1);
        }
    }
    EXPECT_TRUE(store.m_RadiosityData.empty());
    EXPECT_TRUE(store.m_ProbeSetData.empty());
}

TEST_F(GITest, EmptyGridsAndPositionCountsReadAsEmpty)
{
    GIDataStore store;
    WriteBytes(gitest::SystemHash(), kGITexelGrid, {0, 0, 0, 0, 5, 0, 0, 0});
    EXPECT_TRUE(ReadGIDataFile(store, kGITexelGrid, Folder().c_str(), gitest::SystemHash()));
    EXPECT_EQ(store.m_RadiosityData[gitest::SystemHash()].texelGrid->values, nullptr);
    WriteBytes(gitest::ProbeSetHash(), kGIProbePositions, {0, 0, 0, 0});
    EXPECT_TRUE(ReadGIDataFile(store, kGIProbePositions, Folder().c_str(), gitest::ProbeSetHash()));
    EXPECT_EQ(store.m_ProbeSetData[gitest::ProbeSetHash()].positions->positions.size(), 0u);
    EXPECT_TRUE(m_Log.Entries().empty());
}

TEST_F(GITest, StreamWindowServesBlocksAndGoesDirectAcrossThem)
{
    std::vector<uint8_t> bytes(3 * 4096 + 100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    WriteBytes(gitest::SystemHash(), kGIVisibility, bytes);
    FileAccessor accessor;
    ASSERT_TRUE(OpenGIDataFile(accessor, Folder().c_str(), MakeGIDataFileName(gitest::SystemHash(), "vis"), false));
    QuarnGeoStream s(&accessor);
    uint8_t out[8];
    ASSERT_EQ(s.Read(out, 1, 4), 4u);
    EXPECT_EQ(s.GetWindowStart(), 0u);
    EXPECT_EQ(s.GetWindowLength(), 4096u);
    EXPECT_FALSE(s.IsDirect());
    s.Seek(4094);
    ASSERT_EQ(s.Read(out, 4, 1), 1u); // crosses the block boundary
    EXPECT_TRUE(s.IsDirect());
    EXPECT_EQ(s.GetWindowStart(), 0u);
    EXPECT_EQ(out[0], uint8_t(4094 * 7));
    EXPECT_EQ(out[3], uint8_t(4097 * 7));
    s.Seek(8192);
    ASSERT_EQ(s.Read(out, 2, 4), 4u);
    EXPECT_EQ(s.GetWindowStart(), 8192u);
    EXPECT_EQ(out[7], uint8_t(8199 * 7));
    s.Seek(bytes.size() - 2);
    EXPECT_EQ(s.Read(out, 4, 1), 0u); // past the end
    EXPECT_FALSE(s.IsOk());
    s.Seek(0);
    EXPECT_EQ(s.Read(out, 4, 1), 1u); // later reads still run, ok stays false
    EXPECT_FALSE(s.IsOk());
    EXPECT_EQ(s.Read(out, 0, 4), 0u);
    accessor.Close();
}

TEST_F(GITest, StreamWritesKeepTheWindowUntilItMoves)
{
    std::string path = m_Dir + "/written";
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(path.c_str(), kFileOpenReadWrite));
    QuarnGeoStream s(&accessor);
    uint32_t words[2] = {0x11111111u, 0x22222222u};
    EXPECT_EQ(s.Write(words, 4, 2), 2u);
    EXPECT_EQ(s.GetWindowLength(), 8u);
    EXPECT_EQ(accessor.Size(), 0u); // still in the window
    std::vector<uint8_t> big(5000, 0xAB);
    EXPECT_EQ(s.Write(big.data(), 1, big.size()), big.size()); // does not fit: window out, then direct
    EXPECT_EQ(accessor.Size(), 8u + 5000u);
    EXPECT_EQ(s.GetWindowLength(), 0u);
    EXPECT_EQ(s.Write(words, 4, 1), 1u);
    EXPECT_EQ(s.Tell(), 5012u);
    s.Seek(0); // moving back writes the window out first
    EXPECT_EQ(s.Write(words + 1, 4, 1), 1u);
    EXPECT_EQ(accessor.Size(), 5012u);
    EXPECT_EQ(s.Write(words, 0, 1), 0u);
    EXPECT_TRUE(s.IsOk());
    accessor.Close();
    std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 5012u);
    EXPECT_EQ(uint8_t(bytes[4]), 0x22);
    EXPECT_EQ(uint8_t(bytes[8]), 0xAB);
    EXPECT_EQ(uint8_t(bytes[5008]), 0x11);
}

TEST(GIHashSets, SortingContentHashesAndDiffs)
{
    HashSet128 a, b;
    for (uint64_t v : {5ull, 1ull, 9ull, 1ull})
        a.Insert(Hash128(v, 0));
    for (uint64_t v : {9ull, 5ull, 1ull})
        b.Insert(Hash128(v, 0));
    dynamic_array<Hash128> added(kMemDefault), removed(kMemDefault);
    EXPECT_EQ(DiffHashSets(a, b, added, removed), 0u); // same elements, other order and a duplicate
    EXPECT_EQ(a.Size(), 3u);
    EXPECT_TRUE(added.empty());
    b.Erase(Hash128(5, 0));
    b.Insert(Hash128(2, 0));
    b.Insert(Hash128(0, 7));
    EXPECT_EQ(DiffHashSets(a, b, added, removed), 3u);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0], Hash128(0, 7)); // the first word orders first
    EXPECT_EQ(added[1], Hash128(2, 0));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], Hash128(5, 0));
    // The content hash is SpookyHash chained over the sorted elements from {0, 0}.
    HashSet128 one;
    one.Insert(Hash128(3, 4));
    uint64_t h1 = 0, h2 = 0;
    Hash128 e(3, 4);
    SpookyHash::Hash128(e.hashData.bytes, 16, &h1, &h2);
    EXPECT_EQ(one.GetContentHash(), Hash128(h1, h2));
}

TEST(GIStore, MergeAndUnload)
{
    GIDataStore store;
    store.m_NewSystems.Insert(Hash128(1, 1));
    store.m_NewProbeSets.Insert(Hash128(2, 2));
    store.m_RadiosityData[Hash128(1, 1)];
    MergeNewData(store);
    EXPECT_TRUE(store.m_NewSystems.Empty());
    EXPECT_TRUE(store.m_LoadedSystems.Contains(Hash128(1, 1)));
    EXPECT_TRUE(store.m_LoadedProbeSets.Contains(Hash128(2, 2)));
    UnloadSystem(store, Hash128(1, 1));
    UnloadProbeSet(store, Hash128(2, 2));
    EXPECT_TRUE(store.m_RadiosityData.empty());
    EXPECT_FALSE(store.m_LoadedSystems.Contains(Hash128(1, 1)));
    EXPECT_TRUE(store.m_LoadedProbeSets.Empty());
}
} // namespace
