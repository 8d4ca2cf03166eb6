// The terrain data's stored form: defaults kept through a round trip, the written image checked
// byte for byte at its padding points, the same image through the swapped and type-tree readers,
// the version-1 upgrades, the references the remap visits, and damaged data made consistent.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/terrain/TerrainData.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/engine/terrain/TerrainVersionOneForm.h"

namespace terraindatatransfertests
{
TerrainData* MakeTerrainData()
{
    return static_cast<TerrainData*>(
        Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
}

struct Deleter
{
    void operator()(TerrainData* t) const { DestroyObjectImmediate(t, true); }
};
typedef std::unique_ptr<TerrainData, Deleter> TerrainDataPtr;

dynamic_array<uint8_t> Write(TerrainData& data)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    data.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <class Reader>
bool Read(dynamic_array<uint8_t>& buffer, TerrainData& data, uint32_t options = 0)
{
    MemoryCacheReader cacher(buffer);
    Reader read(options);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    data.Transfer(read);
    const bool ok = !read.GetCachedReader().IsOutOfBounds();
    read.GetCachedReader().End();
    return ok;
}

void BuildTree(TerrainData& data, TypeTree& tree)
{
    TypeTreeBuildTransfer build(0, tree, &data, int32_t(sizeof(TerrainData)));
    build.BeginTransfer("Base", "TerrainData", nullptr, 0);
    data.Transfer(build);
    build.EndTransfer();
}

bool ReadByTree(const TypeTree& tree, dynamic_array<uint8_t>& buffer, TerrainData& data, uint32_t options = 0)
{
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(tree.Root(), 0, buffer.size(), options);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "TerrainData", nullptr, 0);
    data.Transfer(read);
    read.EndTransfer();
    const bool ok = !read.GetCachedReader().IsOutOfBounds();
    read.GetCachedReader().End();
    return ok;
}

int32_t IntAt(const dynamic_array<uint8_t>& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
float FloatAt(const dynamic_array<uint8_t>& b, size_t at)
{
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A terrain data with something in every block: one splat layer, one alpha map, a detail patch
// of three layers, a detail prototype, two trees of one prototype and a 17 x 17 heightmap.
void Populate(TerrainData& data)
{
    data.SetName("Hills");
    SplatDatabaseData& splats = data.GetSplatDatabase();
    splats.m_Splats.resize(1);
    splats.m_Splats[0].texture = 11;
    splats.m_Splats[0].tileSize = Vector2f(4, 5);
    splats.m_Splats[0].smoothness = 0.25f;
    splats.m_AlphaTextures.resize(1);
    splats.m_AlphaTextures[0].instanceID = 12;
    splats.m_AlphamapResolution = 256;
    DetailDatabaseData& details = data.GetDetailDatabase();
    details.m_PatchCount = 1;
    details.m_PatchSamples = 2;
    details.m_Patches.resize(1);
    details.m_Patches[0].bounds = AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    details.m_Patches[0].layerIndices.push_back(0);
    details.m_Patches[0].layerIndices.push_back(1);
    details.m_Patches[0].layerIndices.push_back(2);
    for (int i = 0; i < 12; ++i)
        details.m_Patches[0].numberOfObjects.push_back(uint8_t(i + 1));
    // One prototype per layer (the read removes layers naming no prototype).
    details.m_DetailPrototypes.resize(3);
    details.m_DetailPrototypes[0].prototype = 13;
    details.m_DetailPrototypes[0].usePrototypeMesh = 1;
    details.m_RandomRotations.resize(1);
    details.m_RandomRotations[0].value = Vector3f(0.5f, 0.25f, 0.125f);
    TreeDatabase& trees = data.GetTreeStore();
    trees.m_TreeInstances.resize(2);
    trees.m_TreeInstances[0].position = Vector3f(0.5f, 0, 0.25f);
    trees.m_TreeInstances[0].color = ColorRGBA32(10, 20, 30, 40);
    trees.m_TreeInstances[1].lightmapColor = ColorRGBA32(1, 2, 3, 4);
    trees.m_TreeInstances[1].index = 0;
    trees.m_TreePrototypes.resize(1);
    trees.m_TreePrototypes[0].prefab = 14;
    trees.m_TreePrototypes[0].bendFactor = 0.5f;
    Heightmap& map = data.GetHeightmap();
    map.m_Levels = 0;
    map.m_Scale = Vector3f(2, 30, 2);
    map.EnsureResolution();
    for (int x = 0; x < 17; ++x)
        for (int z = 0; z < 17; ++z)
            map.SetSample(x, z, int16_t(x * 100 + z));
    map.RefreshPatches(0, 0, 17, 17);
}

TEST(TerrainDataTransferTest, NewDataKeepsEveryDefaultAndWritesOnlyCountsForEmptyArrays)
{
    TerrainDataPtr source(MakeTerrainData());
    dynamic_array<uint8_t> image = Write(*source);
    // name (4), splat block (24: two counts, three ints, two bools, two padding bytes), detail
    // block (60), heightmap (40: three counts, four values, the scale).
    ASSERT_EQ(image.size(), 4u + 24u + 60u + 40u);
    EXPECT_EQ(IntAt(image, 12), 512);
    EXPECT_EQ(IntAt(image, 16), 512);
    EXPECT_EQ(IntAt(image, 20), -1);
    EXPECT_EQ(image[24], 1);
    EXPECT_EQ(image[25], 1);
    EXPECT_EQ(image[26], 0);
    EXPECT_EQ(image[27], 0);
    EXPECT_EQ(IntAt(image, 28 + 12), 8);
    EXPECT_FLOAT_EQ(FloatAt(image, 28 + 20), 0.7f);
    EXPECT_FLOAT_EQ(FloatAt(image, 28 + 32), 0.0f);

    TerrainDataPtr target(MakeTerrainData());
    ASSERT_TRUE(Read<BinaryReadTransfer>(image, *target));
    EXPECT_EQ(target->GetSplatDatabase().m_AlphamapResolution, 512);
    EXPECT_EQ(target->GetSplatDatabase().m_BaseMapResolution, 512);
    EXPECT_EQ(target->GetSplatDatabase().m_ColorSpace, -1);
    EXPECT_TRUE(target->GetSplatDatabase().m_MaterialRequiresSmoothness);
    EXPECT_EQ(target->GetDetailDatabase().m_PatchSamples, 8);
    EXPECT_FLOAT_EQ(target->GetDetailDatabase().WavingGrassTint.g, 0.6f);
    EXPECT_FLOAT_EQ(target->GetDetailDatabase().m_WavingGrassSpeed, 0.5f);
    EXPECT_EQ(target->GetHeightmap().m_Thickness, 1.0f);
    // Read data is made consistent: level 0 is one 17 x 17 patch.
    EXPECT_EQ(target->GetHeightmap().m_Heights.size(), 289u);
    EXPECT_EQ(target->GetHeightmap().m_PrecomputedError.size(), 1u);
}

TEST(TerrainDataTransferTest, PopulatedImageHasItsPaddingAndReadsBackToTheSameBytes)
{
    TerrainDataPtr source(MakeTerrainData());
    Populate(*source);
    dynamic_array<uint8_t> image = Write(*source);

    // Name "Hills": count, 5 bytes, 3 padding.
    size_t at = 12;
    // Splat block: one 60-byte layer, one 12-byte reference.
    EXPECT_EQ(IntAt(image, at), 1);
    EXPECT_EQ(IntAt(image, at + 4), 11);
    EXPECT_FLOAT_EQ(FloatAt(image, at + 4 + 24), 4.0f);
    at += 4 + 60;
    EXPECT_EQ(IntAt(image, at), 1);
    EXPECT_EQ(IntAt(image, at + 4), 12);
    at += 4 + 12 + 12 + 4;
    EXPECT_EQ(image[at - 2], 0);
    // Detail block: one patch (bounds, then 3 layer bytes + 1 padding, then 12 densities).
    EXPECT_EQ(IntAt(image, at), 1);
    at += 4 + 24;
    EXPECT_EQ(IntAt(image, at), 3);
    EXPECT_EQ(image[at + 4 + 2], 2);
    EXPECT_EQ(image[at + 4 + 3], 0) << "padding after the layer indices";
    at += 8;
    EXPECT_EQ(IntAt(image, at), 12);
    EXPECT_EQ(image[at + 4 + 11], 12);
    at += 4 + 12;
    // Three 92-byte detail prototypes; the first's last int is usePrototypeMesh.
    EXPECT_EQ(IntAt(image, at), 3);
    EXPECT_EQ(IntAt(image, at + 4 + 88), 1);
    at += 4 + 3 * 92;
    at += 8 + 4 + 12 + 16 + 12;
    // Two 36-byte trees, the first's colour bytes as they are.
    ASSERT_EQ(IntAt(image, at), 2);
    EXPECT_EQ(image[at + 4 + 24], 10);
    EXPECT_EQ(image[at + 4 + 27], 40);
    at += 4 + 72;
    EXPECT_EQ(IntAt(image, at), 1);
    at += 4 + 16 + 4;
    // Heightmap: 289 samples (578 bytes) and 2 zero bytes before the error table's count.
    ASSERT_EQ(IntAt(image, at), 289);
    EXPECT_EQ(image[at + 4 + 578], 0);
    EXPECT_EQ(image[at + 4 + 579], 0);
    at += 4 + 580;
    EXPECT_EQ(IntAt(image, at), 1);
    EXPECT_EQ(IntAt(image, at + 8), 2);
    at += 8 + 12;
    EXPECT_EQ(IntAt(image, at), 17);
    EXPECT_EQ(IntAt(image, at + 8), IntAt(image, at + 8)); // thickness
    EXPECT_FLOAT_EQ(FloatAt(image, at + 8), 1.0f);
    EXPECT_EQ(IntAt(image, at + 12), 0);
    EXPECT_FLOAT_EQ(FloatAt(image, at + 20), 30.0f);
    EXPECT_EQ(image.size(), at + 28);

    TerrainDataPtr target(MakeTerrainData());
    ASSERT_TRUE(Read<BinaryReadTransfer>(image, *target));
    EXPECT_STREQ(target->GetName(), "Hills");
    EXPECT_EQ(target->GetHeightmap().GetSample(5, 7), 507);
    EXPECT_EQ(target->GetTreeStore().m_TreeInstances[0].color.b, 30);
    dynamic_array<uint8_t> again = Write(*target);
    ASSERT_EQ(again.size(), image.size());
    EXPECT_EQ(std::memcmp(again.data(), image.data(), image.size()), 0);
}

TEST(TerrainDataTransferTest, SwappedAndTypeTreeReadsGiveTheSameData)
{
    TerrainDataPtr source(MakeTerrainData());
    Populate(*source);
    dynamic_array<uint8_t> image = Write(*source);
    TypeTree tree;
    BuildTree(*source, tree);

    {
        TerrainDataPtr target(MakeTerrainData());
        dynamic_array<uint8_t> copy(image);
        ASSERT_TRUE(ReadByTree(tree, copy, *target));
        dynamic_array<uint8_t> again = Write(*target);
        ASSERT_EQ(again.size(), image.size());
        EXPECT_EQ(std::memcmp(again.data(), image.data(), image.size()), 0);
    }
    {
        // The other byte order: every value turned around except the colours, whose bytes stay.
        dynamic_array<uint8_t> swapped(image);
        ASSERT_TRUE(SwapBytesWithTree(tree, swapped));
        for (size_t i = 0; i + 4 <= swapped.size(); ++i)
            if ((swapped[i] == 40 && swapped[i + 1] == 30 && swapped[i + 2] == 20 && swapped[i + 3] == 10) ||
                (swapped[i] == 4 && swapped[i + 1] == 3 && swapped[i + 2] == 2 && swapped[i + 3] == 1))
                std::reverse(swapped.data() + i, swapped.data() + i + 4);
        TerrainDataPtr target(MakeTerrainData());
        ASSERT_TRUE(Read<SwappedBinaryReadTransfer>(swapped, *target, kSwapEndianess));
        const ColorRGBA32 c = target->GetTreeStore().m_TreeInstances[0].color;
        EXPECT_EQ(c.r, 10);
        EXPECT_EQ(c.g, 20);
        EXPECT_EQ(c.b, 30);
        EXPECT_EQ(c.a, 40);
        dynamic_array<uint8_t> again = Write(*target);
        ASSERT_EQ(again.size(), image.size());
        EXPECT_EQ(std::memcmp(again.data(), image.data(), image.size()), 0);
    }
}

TEST(TerrainDataTransferTest, TypeTreeMarksBlocksAlignmentAndVersions)
{
    TerrainDataPtr source(MakeTerrainData());
    TypeTree tree;
    BuildTree(*source, tree);
    TypeTreeIterator root = tree.Root();
    std::vector<std::string> names;
    for (TypeTreeIterator c = root.Children(); !c.IsNull(); c = c.Next())
        names.push_back(c.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_SplatDatabase", "m_DetailDatabase", "m_Heightmap"}));
    TypeTreeIterator heightmap = root.FindChild("m_Heightmap");
    ASSERT_FALSE(heightmap.IsNull());
    EXPECT_EQ(heightmap.GetNode().m_Version, 2);
    EXPECT_TRUE(heightmap.GetNode().m_MetaFlag & kHideInEditorMask);
    TypeTreeIterator heights = heightmap.FindChild("m_Heights");
    ASSERT_FALSE(heights.IsNull());
    EXPECT_TRUE(heights.GetNode().m_MetaFlag & kAlignBytesFlag);
    EXPECT_TRUE(heights.GetNode().m_MetaFlag & kHideInEditorMask) << "inherited from the block";
    TypeTreeIterator scale = heightmap.FindChild("m_Scale");
    EXPECT_TRUE(scale.GetNode().m_MetaFlag & kTransferAsColorFlag);
    EXPECT_EQ(root.FindChild("m_DetailDatabase").GetNode().m_Version, 2);
}

// A levels word that disagrees with the samples stored before it: the samples settle the grid, so
// the heights are kept and nothing larger than the data is made (a word of 11 would have the read
// zero-fill 32769 x 32769 samples). Samples that fit no grid still bound the one made instead.
TEST(TerrainDataTransferTest, LevelsWordThatDisagreesWithTheSamplesFollowsTheSamples)
{
    terraintestsupport::LogCapture log;
    TerrainDataPtr source(MakeTerrainData());
    source->SetName("Ridge");
    terraintestsupport::FillHeightmap(
        source->GetHeightmap(), 2, [](int x, int z) { return x * 300 + z; }, 50.0f);
    dynamic_array<uint8_t> image = Write(*source);
    TypeTree tree;
    BuildTree(*source, tree);
    const size_t levelsAt = image.size() - 16;
    ASSERT_EQ(IntAt(image, levelsAt), 2);

    for (const int32_t word : {11, 10, 5, 3, 0, -7, 1 << 30})
        for (const bool byTree : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "levels word " << word << (byTree ? " by type tree" : " binary"));
            log.Clear();
            dynamic_array<uint8_t> bad(image);
            std::memcpy(bad.data() + levelsAt, &word, 4);
            TerrainDataPtr target(MakeTerrainData());
            ASSERT_TRUE(byTree ? ReadByTree(tree, bad, *target) : Read<BinaryReadTransfer>(bad, *target));
            const Heightmap& map = target->GetHeightmap();
            EXPECT_EQ(map.m_Levels, 2);
            EXPECT_EQ(map.m_Width, 65);
            ASSERT_EQ(map.m_Heights.size(), 65u * 65u);
            EXPECT_EQ(map.GetSample(64, 63), 64 * 300 + 63) << "the stored heights are kept";
            EXPECT_EQ(map.m_PrecomputedError.size(), 21u);
            const auto entries = log.Entries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_NE(entries[0].message.find("'Ridge' names " + std::to_string(word) +
                                              " heightmap levels but holds the 4225 height samples of 2 levels"),
                      std::string::npos)
                << entries[0].message;
            EXPECT_EQ(entries[0].instanceID, target->GetInstanceID());
        }

    // No samples, or a count that fits no grid: the heights are reset to the largest grid the count
    // covers, never to the one the word names.
    struct Case
    {
        size_t samples;
        int32_t word;
        int levels;
        const char* message;
    };
    const Case cases[] = {
        {0, 11, 0, "'Ridge' names 11 heightmap levels but holds no height samples; it gets 0"},
        {5000, 11, 2, "'Ridge' holds 5000 height samples where 4225 are needed"},
        {300, 1 << 30, 0, "'Ridge' holds 300 height samples where 289 are needed"},
        {4000, 3, 1, "'Ridge' holds 4000 height samples where 1089 are needed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, levels word " << c.word);
        log.Clear();
        source->GetHeightmap().m_Heights.clear_dealloc();
        source->GetHeightmap().m_Heights.resize_initialized(c.samples, 9);
        source->GetHeightmap().m_Levels = c.word;
        dynamic_array<uint8_t> bad = Write(*source);
        TerrainDataPtr target(MakeTerrainData());
        ASSERT_TRUE(Read<BinaryReadTransfer>(bad, *target));
        const Heightmap& map = target->GetHeightmap();
        EXPECT_EQ(map.m_Levels, c.levels);
        const size_t side = (size_t(16) << c.levels) + 1;
        EXPECT_EQ(map.m_Heights.size(), side * side);
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(entries[0].message.find(c.message), std::string::npos) << entries[0].message;
    }
}
} // namespace terraindatatransfertests

namespace terraindatatransfertests
{
using terrainversionone::OldTerrainData;

void ReadOld(OldTerrainData& old, TerrainData& target)
{
    TypeTree stored;
    ::BuildTree(old, stored);
    dynamic_array<uint8_t> buffer = WriteValue<BinaryWriteTransfer>(old);
    ASSERT_TRUE(ReadByTree(stored, buffer, target));
}

// A level-0 field with one raised sample: a level-0 patch has no error, so the tables of interest
// are the min/max pair.
std::vector<int16_t> RaisedSample()
{
    std::vector<int16_t> h(289, 100);
    h[17 * 8 + 8] = 9000;
    return h;
}

TEST(TerrainDataTransferTest, VersionOneDataIsUpgraded)
{
    GameObject* existing = CreateGameObjectWithComponents("Detail mesh", nullptr);
    OldTerrainData old;
    old.details.prototypes.resize(2);
    old.details.prototypes[0].prototype = existing->GetInstanceID();
    old.details.prototypes[1].prototype = 0x7FFF0001;
    old.heightmap.heights = RaisedSample();
    // Tables of the wrong size: brought to size before the recomputation writes into them.
    old.heightmap.errors = {0.75f, 0.75f, 0.75f};
    TerrainDataPtr target(MakeTerrainData());
    ReadOld(old, *target);
    const DetailDatabaseData& details = target->GetDetailDatabase();
    ASSERT_EQ(details.m_DetailPrototypes.size(), 2u);
    EXPECT_EQ(details.m_DetailPrototypes[0].usePrototypeMesh, 1);
    EXPECT_EQ(details.m_DetailPrototypes[1].usePrototypeMesh, 0);
    EXPECT_FLOAT_EQ(details.m_DetailPrototypes[0].minWidth, 3.0f);
    EXPECT_FLOAT_EQ(details.m_DetailPrototypes[0].maxWidth, 2.0f) << "missing fields keep their defaults";
    EXPECT_TRUE(target->GetTreeStore().m_LegacyTreeData);
    const Heightmap& map = target->GetHeightmap();
    ASSERT_EQ(map.m_PrecomputedError.size(), 1u);
    EXPECT_EQ(map.m_PrecomputedError[0], 0.0f);
    ASSERT_EQ(map.m_MinMaxPatchHeights.size(), 2u);
    EXPECT_FLOAT_EQ(map.m_MinMaxPatchHeights[0], 100.0f / 32766.0f);
    EXPECT_FLOAT_EQ(map.m_MinMaxPatchHeights[1], 9000.0f / 32766.0f);
    DestroyObjectImmediate(existing, true);
}

TEST(TerrainDataTransferTest, VersionTwoDataKeepsItsStoredTables)
{
    OldTerrainData old;
    old.details.version = 2;
    old.heightmap.version = 2;
    old.heightmap.heights = RaisedSample();
    old.heightmap.errors = {0.75f};
    TerrainDataPtr target(MakeTerrainData());
    // The stored min/max pair is missing: the table is brought to size and recomputed, the error
    // table is kept.
    ReadOld(old, *target);
    const Heightmap& map = target->GetHeightmap();
    EXPECT_FALSE(target->GetTreeStore().m_LegacyTreeData);
    EXPECT_EQ(map.m_PrecomputedError.size(), 1u);
    ASSERT_EQ(map.m_MinMaxPatchHeights.size(), 2u);

    TerrainDataPtr source(MakeTerrainData());
    Populate(*source);
    source->GetHeightmap().m_PrecomputedError[0] = 0.5f;
    dynamic_array<uint8_t> image = Write(*source);
    TypeTree tree;
    BuildTree(*source, tree);
    TerrainDataPtr copy(MakeTerrainData());
    ASSERT_TRUE(ReadByTree(tree, image, *copy));
    EXPECT_EQ(copy->GetHeightmap().m_PrecomputedError[0], 0.5f);
}

TEST(TerrainDataTransferTest, DamagedDataIsRefusedOrMadeConsistent)
{
    terraintestsupport::LogCapture log;
    TerrainDataPtr source(MakeTerrainData());
    Populate(*source);
    // Samples that do not match the levels, and a scale that is not finite.
    source->GetHeightmap().m_Heights.resize_initialized(100, 5);
    source->GetHeightmap().m_Scale = Vector3f(std::numeric_limits<float>::quiet_NaN(), 1, 1);
    dynamic_array<uint8_t> image = Write(*source);
    TerrainDataPtr target(MakeTerrainData());
    ASSERT_TRUE(Read<BinaryReadTransfer>(image, *target));
    const Heightmap& map = target->GetHeightmap();
    EXPECT_EQ(map.m_Heights.size(), 289u);
    EXPECT_EQ(map.m_Scale.x, 1.0f);
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].message.find("non-finite"), std::string::npos);
    EXPECT_NE(entries[1].message.find("'Hills' holds 100 height samples"), std::string::npos) << entries[1].message;
    EXPECT_EQ(entries[1].instanceID, target->GetInstanceID());

    // Counts beyond what remains are refused before anything is resized: a tree count of a
    // billion in a short image leaves the reader out of bounds with nothing allocated.
    dynamic_array<uint8_t> good = Write(*source);
    for (size_t at : {size_t(12), good.size() - 40})
    {
        dynamic_array<uint8_t> bad(good);
        const int32_t huge = 1 << 30;
        std::memcpy(bad.data() + at, &huge, 4);
        TerrainDataPtr victim(MakeTerrainData());
        EXPECT_FALSE(Read<BinaryReadTransfer>(bad, *victim));
        EXPECT_LT(victim->GetSplatDatabase().m_Splats.size(), 2u);
        EXPECT_EQ(victim->GetHeightmap().m_Heights.size(), 289u) << "still consistent after a failed read";
    }
}
} // namespace terraindatatransfertests
