// The wind parameter block's stored form: the exact binary image (no alignment, switches after the
// floats), the swapped reader, the type tree's nodes and sizes, a stored tree lacking a field,
// non-finite values, and the wind asset's round trip with its reload rule.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/terrain/wind/SpeedTreeWind.h"
#include "engine/terrain/wind/SpeedTreeWindAsset.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace speedtreewindblocktests
{
// The block followed by one more field, to see where the block ends.
struct Holder
{
    SpeedTreeWindBlock block;
    int32_t after = 0;
    static const char* GetTypeString() { return "Holder"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(block, "m_Wind");
        transfer.Transfer(after, "after");
    }
};

// A block of an older layout: everything but the last switch ("ROLLING").
struct OlderBlock
{
    SpeedTreeWindBlock block;
    static const char* GetTypeString() { return "SpeedTreeWind"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(block.m_sParams, "m_sParams");
        transfer.Transfer(block.m_afBranchWindAnchor[0], "BranchWindAnchor0");
        transfer.Transfer(block.m_afBranchWindAnchor[1], "BranchWindAnchor1");
        transfer.Transfer(block.m_afBranchWindAnchor[2], "BranchWindAnchor2");
        transfer.Transfer(block.m_fMaxBranchLevel1Length, "m_fMaxBranchLevel1Length");
        for (int i = 0; i < kWindOptionCount - 1; ++i)
            transfer.Transfer(block.m_abOptions[i], kSpeedTreeWindOptionNames[i]);
    }
};

// Every float a distinct value, every other switch set.
void FillDistinct(SpeedTreeWindBlock& block)
{
    float* values = reinterpret_cast<float*>(&block);
    for (int i = 0; i < 337; ++i)
        values[i] = 0.5f + float(i);
    for (int i = 0; i < kWindOptionCount; ++i)
        block.m_abOptions[i] = (i % 2) == 1;
}

TEST(SpeedTreeWindBlock, BinaryImageIsTheFloatsThenTheSwitchesWithNoPadding)
{
    Holder h;
    FillDistinct(h.block);
    h.after = 0x11223344;
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(h);
    ASSERT_EQ(bytes.size(), 1376u + 4u);
    // The floats in member order (oscillation row-major, nested levels and groups in place).
    EXPECT_EQ(std::memcmp(bytes.data(), &h.block, 1348), 0);
    float oscillation37;
    std::memcpy(&oscillation37, bytes.data() + 16 + 4 * 37, 4);
    EXPECT_EQ(oscillation37, h.block.m_sParams.m_afOscillation[3][7]);
    float leaf2Leeward;
    std::memcpy(&leaf2Leeward, bytes.data() + 992 + 220, 4);
    EXPECT_EQ(leaf2Leeward, h.block.m_sParams.m_sLeaf[1].m_fLeewardScalar);
    for (int i = 0; i < kWindOptionCount; ++i)
        EXPECT_EQ(bytes[1348 + i], (i % 2) == 1 ? 1 : 0) << i;
    int32_t after;
    std::memcpy(&after, bytes.data() + 1376, 4);
    EXPECT_EQ(after, 0x11223344);

    Holder back;
    back.block.SetDefaults();
    size_t consumed = 0;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, back, 0, &consumed));
    EXPECT_EQ(consumed, 1380u);
    EXPECT_EQ(std::memcmp(&back.block, &h.block, sizeof(SpeedTreeWindBlock)), 0);
    EXPECT_EQ(back.after, 0x11223344);
}

TEST(SpeedTreeWindBlock, SwappedReaderSwapsEveryFloatAndNoSwitch)
{
    SpeedTreeWindBlock block;
    FillDistinct(block);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(block);
    ASSERT_EQ(bytes.size(), 1376u);
    for (size_t i = 0; i < 1348; i += 4)
    {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
    SpeedTreeWindBlock back;
    back.SetDefaults();
    ASSERT_TRUE(ReadValue<SwappedBinaryReadTransfer>(bytes, back));
    EXPECT_EQ(std::memcmp(&back, &block, sizeof(SpeedTreeWindBlock)), 0);
}

TEST(SpeedTreeWindBlock, ShortDataIsRefused)
{
    SpeedTreeWindBlock block;
    FillDistinct(block);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(block);
    bytes.resize_uninitialized(1375);
    SpeedTreeWindBlock back;
    back.SetDefaults();
    EXPECT_FALSE(ReadValue<BinaryReadTransfer>(bytes, back));
}

TEST(SpeedTreeWindBlock, TypeTreeHasOneScalarNodePerFieldAndTheBlockSizes)
{
    SpeedTreeWindBlock block;
    block.SetDefaults();
    TypeTree tree;
    BuildTree(block, tree);
    TypeTreeIterator root = tree.Root();
    EXPECT_STREQ(root.Type(), "SpeedTreeWind");
    EXPECT_EQ(root.GetNode().m_ByteSize, 1376);
    TypeTreeIterator params = root.FindChild("m_sParams");
    ASSERT_FALSE(params.IsNull());
    EXPECT_STREQ(params.Type(), "SParams");
    EXPECT_EQ(params.GetNode().m_ByteSize, 1332);
    TypeTreeIterator level = params.FindChild("BranchLevel2");
    ASSERT_FALSE(level.IsNull());
    EXPECT_STREQ(level.Type(), "SBranchWindLevel");
    EXPECT_EQ(level.GetNode().m_ByteSize, 132);
    TypeTreeIterator group = params.FindChild("LeafGroup1");
    ASSERT_FALSE(group.IsNull());
    EXPECT_STREQ(group.Type(), "SWindGroup");
    EXPECT_EQ(group.GetNode().m_ByteSize, 224);

    int oscillationNodes = 0;
    int paramsChildren = 0;
    for (TypeTreeIterator c = params.Children(); !c.IsNull(); c = c.Next())
    {
        ++paramsChildren;
        if (std::strncmp(c.Name(), "Oscillation", 11) == 0)
        {
            ++oscillationNodes;
            EXPECT_STREQ(c.Type(), "float");
            EXPECT_EQ(c.GetNode().m_ByteSize, 4);
            EXPECT_TRUE(c.Children().IsNull());
        }
    }
    EXPECT_EQ(oscillationNodes, 100);
    // 4 + 100 + 2 + 20 + 4 nested + 10 + 19 scalars.
    EXPECT_EQ(paramsChildren, 159);
    EXPECT_FALSE(params.FindChild("Oscillation9_9").IsNull());
    TypeTreeIterator rolling = root.FindChild("ROLLING");
    ASSERT_FALSE(rolling.IsNull());
    EXPECT_STREQ(rolling.Type(), "bool");
    EXPECT_EQ(rolling.GetNode().m_ByteSize, 1);
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
        EXPECT_EQ(tree.GetNodes()[i].m_MetaFlag, 0u) << i;
}

TEST(SpeedTreeWindBlock, StoredTreeLackingAFieldKeepsItsDefault)
{
    OlderBlock older;
    FillDistinct(older.block);
    older.block.m_abOptions[kWindOptionRolling] = false;
    TypeTree stored;
    BuildTree(older, stored);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(older);
    ASSERT_EQ(bytes.size(), 1375u);

    SpeedTreeWindBlock back;
    back.SetDefaults();
    back.m_abOptions[kWindOptionRolling] = true; // the member as it was before the read
    ASSERT_TRUE(ReadWithTree(stored, bytes, back));
    EXPECT_EQ(std::memcmp(&back, &older.block, 1348), 0);
    for (int i = 0; i < kWindOptionCount - 1; ++i)
        EXPECT_EQ(back.m_abOptions[i], older.block.m_abOptions[i]) << i;
    EXPECT_TRUE(back.m_abOptions[kWindOptionRolling]);
}

TEST(SpeedTreeWindBlock, NonFiniteValuesTakeTheirDefaults)
{
    SpeedTreeWindBlock block;
    block.SetDefaults();
    block.m_sParams.m_fStrengthResponse = std::numeric_limits<float>::quiet_NaN();
    block.m_sParams.m_sLeaf[1].m_fTwitchSharpness = std::numeric_limits<float>::infinity();
    block.m_sParams.m_afOscillation[2][3] = -std::numeric_limits<float>::infinity();
    block.m_fMaxBranchLevel1Length = std::numeric_limits<float>::quiet_NaN();
    block.m_sParams.m_fGlobalHeight = 7.0f;
    EXPECT_EQ(block.ReplaceNonFinite("tree"), 4);
    EXPECT_EQ(block.m_sParams.m_fStrengthResponse, 5.0f);
    EXPECT_EQ(block.m_sParams.m_sLeaf[1].m_fTwitchSharpness, 20.0f);
    EXPECT_EQ(block.m_sParams.m_afOscillation[2][3], 0.0f);
    EXPECT_EQ(block.m_fMaxBranchLevel1Length, 0.0f);
    EXPECT_EQ(block.m_sParams.m_fGlobalHeight, 7.0f);
    EXPECT_EQ(block.ReplaceNonFinite("tree"), 0);
}

TEST(SpeedTreeWindBlock, NewWindHasTheDocumentedDefaults)
{
    SpeedTreeWind wind;
    const SParams& p = wind.m_sParams;
    EXPECT_EQ(p.m_fStrengthResponse, 5.0f);
    EXPECT_EQ(p.m_fDirectionResponse, 2.5f);
    EXPECT_EQ(p.m_fAnchorDistanceScale, 1.0f);
    EXPECT_EQ(p.m_fGlobalHeight, 50.0f);
    EXPECT_EQ(p.m_fGlobalHeightExponent, 2.0f);
    EXPECT_EQ(p.m_sBranch[1].m_fTwitch, 0.75f);
    EXPECT_EQ(p.m_sLeaf[0].m_fRollSeparation, 0.005f);
    EXPECT_EQ(p.m_fRollingBranchVerticalOffset, -0.5f);
    EXPECT_EQ(p.m_fGustDurationMax, 4.0f);
    EXPECT_EQ(wind.m_LastTime, -1.0);
    EXPECT_EQ(wind.m_CurrentDirection.x, 1.0f);
    for (bool option : wind.m_abOptions)
        EXPECT_FALSE(option);
}

struct AssetDeleter
{
    void operator()(SpeedTreeWindAsset* a) const { DestroyObjectImmediate(a, true); }
};

TEST(SpeedTreeWindAsset, RoundTripCarriesTheNameAndOnlyTheBlock)
{
    std::unique_ptr<SpeedTreeWindAsset, AssetDeleter> asset(static_cast<SpeedTreeWindAsset*>(
        Object::Produce(&TypeStorage::SpeedTreeWindAsset, 0, kMemBaseObject, kCreateObjectDefault)));
    ASSERT_NE(asset, nullptr);
    asset->SetName("Birch Wind");
    FillDistinct(asset->GetWind());
    asset->GetWind().m_CurrentStrength = 0.25f;

    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        asset->Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    // "Birch Wind": 4-byte length, 10 characters, padding to 16, then the block.
    ASSERT_EQ(buffer.size(), 16u + 1376u);

    std::unique_ptr<SpeedTreeWindAsset, AssetDeleter> back(static_cast<SpeedTreeWindAsset*>(
        Object::Produce(&TypeStorage::SpeedTreeWindAsset, 0, kMemBaseObject, kCreateObjectDefault)));
    back->GetWind().m_CurrentStrength = 0.75f;
    {
        MemoryCacheReader cacher(buffer);
        BinaryReadTransfer read(0);
        read.GetCachedReader().InitRead(cacher, 0, buffer.size());
        back->Transfer(read);
        EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
        read.GetCachedReader().End();
    }
    EXPECT_STREQ(back->GetName(), "Birch Wind");
    EXPECT_EQ(std::memcmp(static_cast<SpeedTreeWindBlock*>(&back->GetWind()),
                          static_cast<SpeedTreeWindBlock*>(&asset->GetWind()), sizeof(SpeedTreeWindBlock)),
              0);
    // A reload leaves the run-time state alone.
    EXPECT_EQ(back->GetWind().m_CurrentStrength, 0.75f);

    TypeTree tree;
    TypeTreeBuildTransfer build(0, tree, back.get(), int32_t(sizeof(SpeedTreeWindAsset)));
    build.BeginTransfer("Base", "SpeedTreeWindAsset", nullptr, 0);
    back->Transfer(build);
    build.EndTransfer();
    TypeTreeIterator wind = tree.Root().FindChild("m_Wind");
    ASSERT_FALSE(wind.IsNull());
    EXPECT_STREQ(wind.Type(), "SpeedTreeWind");
    EXPECT_FALSE(tree.Root().FindChild("m_Name").IsNull());
}
} // namespace speedtreewindblocktests
