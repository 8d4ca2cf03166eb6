#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/input/TimeManager.h"

namespace
{
dynamic_array<uint8_t> Write(TimeManager& m)
{
    dynamic_array<uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer;
    transfer.GetCachedWriter().InitWrite(cacher);
    m.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <typename Reader>
void Read(TimeManager& m, dynamic_array<uint8_t>& buffer, uint32_t options)
{
    MemoryCacheReader cacher(buffer);
    Reader transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    m.Transfer(transfer);
    EXPECT_FALSE(transfer.GetCachedReader().IsOutOfBounds());
    EXPECT_EQ(transfer.GetCachedReader().End(), buffer.size());
}

struct Values
{
    float fixedStep, maxStep, scale, particleStep;
};

void Expect(const TimeManager& m, const Values& v)
{
    EXPECT_EQ(m.GetFixedDeltaTime(), v.fixedStep);
    EXPECT_EQ(m.GetMaximumDeltaTime(), v.maxStep);
    EXPECT_EQ(m.GetTimeScale(), v.scale);
    EXPECT_EQ(m.GetMaximumParticleDeltaTime(), v.particleStep);
}

// Values set through the setters' clamps are still these.
const Values kStored = {0.025f, 0.25f, 1.5f, 0.125f};

void SetStored(TimeManager& m)
{
    m.SetFixedDeltaTime(kStored.fixedStep);
    m.SetMaximumDeltaTime(kStored.maxStep);
    m.SetTimeScale(kStored.scale);
    m.SetMaximumParticleDeltaTime(kStored.particleStep);
}
} // namespace

TEST(TimeManagerTransfer, BinaryRoundTripInBothByteOrders)
{
    TimeManager source(kMemBaseObject);
    SetStored(source);
    Expect(source, kStored);
    dynamic_array<uint8_t> buffer = Write(source);
    ASSERT_EQ(buffer.size(), 16u);
    const float order[4] = {kStored.fixedStep, kStored.maxStep, kStored.scale, kStored.particleStep};
    EXPECT_EQ(memcmp(buffer.data(), order, 16), 0);

    TimeManager plain(kMemBaseObject);
    Read<BinaryReadTransfer>(plain, buffer, 0);
    Expect(plain, kStored);

    for (size_t i = 0; i < buffer.size(); i += 4)
    {
        std::swap(buffer[i], buffer[i + 3]);
        std::swap(buffer[i + 1], buffer[i + 2]);
    }
    TimeManager swapped(kMemBaseObject);
    Read<SwappedBinaryReadTransfer>(swapped, buffer, kSwapEndianess);
    Expect(swapped, kStored);
}

TEST(TimeManagerTransfer, TypeTreeNamesTheFourFieldsAndReadFindsThemByName)
{
    TimeManager source(kMemBaseObject);
    SetStored(source);
    TypeTree tree;
    {
        TypeTreeBuildTransfer build(0, tree, &source, int32_t(sizeof(TimeManager)));
        build.BeginTransfer("Base", "TimeManager", &source, 0);
        source.Transfer(build);
        build.EndTransfer();
    }
    TypeTreeIterator root = tree.Root();
    const char* names[] = {"Fixed Timestep", "Maximum Allowed Timestep", "m_TimeScale", "Maximum Particle Timestep"};
    TypeTreeIterator child = root.Children();
    for (const char* name : names)
    {
        ASSERT_FALSE(child.IsNull());
        EXPECT_STREQ(child.Name(), name);
        EXPECT_STREQ(child.Type(), "float");
        child = child.Next();
    }
    EXPECT_TRUE(child.IsNull());

    dynamic_array<uint8_t> buffer = Write(source);
    TimeManager back(kMemBaseObject);
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(root, 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "TimeManager", nullptr, 0);
    back.Transfer(read);
    read.EndTransfer();
    read.GetCachedReader().End();
    Expect(back, kStored);
}
