#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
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

namespace
{
double g_LoadedClockNow = 0.0;
double LoadedClock()
{
    return g_LoadedClockNow;
}

dynamic_array<uint8_t> StoredBytes(const float (&fields)[4])
{
    dynamic_array<uint8_t> buffer;
    buffer.resize_uninitialized(16);
    memcpy(buffer.data(), fields, 16);
    return buffer;
}

void SwapEachFloat(dynamic_array<uint8_t>& buffer)
{
    for (size_t i = 0; i < buffer.size(); i += 4)
    {
        std::swap(buffer[i], buffer[i + 3]);
        std::swap(buffer[i + 1], buffer[i + 2]);
    }
}
} // namespace

// A stored value no setter would keep (a zero fixed step hung the first frame's fixed sequence;
// NaN, negative or huge values passed in) is bounded as it is read, by every reader: the
// setters' rules, and the default where a setter would refuse or the value is not a number.
TEST(TimeManagerTransfer, StoredSettingsAreBoundedAsTheyAreRead)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const float kDefaults[4] = {0.02f, 0.33333334f, 1.0f, 0.03f};
    const struct
    {
        int field; // 0 fixed step, 1 maximum step, 2 time scale, 3 particle maximum
        float stored;
        Values expected;
    } cases[] = {
        {0, 0.0f, {0.0001f, 0.33333334f, 1.0f, 0.03f}},
        {0, -1.0f, {0.0001f, 0.33333334f, 1.0f, 0.03f}},
        {0, kNaN, {0.02f, 0.33333334f, 1.0f, 0.03f}},
        {0, kInf, {10.0f, 10.0f, 1.0f, 10.0f}},
        {0, 1e30f, {10.0f, 10.0f, 1.0f, 10.0f}},
        {0, 0.025f, {0.025f, 0.33333334f, 1.0f, 0.03f}},
        {1, 0.0f, {0.02f, 0.02f, 1.0f, 0.03f}},
        {1, -1.0f, {0.02f, 0.02f, 1.0f, 0.03f}},
        {1, kNaN, {0.02f, 0.33333334f, 1.0f, 0.03f}},
        {1, kInf, {0.02f, 10.0f, 1.0f, 0.03f}},
        {1, 1e30f, {0.02f, 10.0f, 1.0f, 0.03f}},
        {1, 0.25f, {0.02f, 0.25f, 1.0f, 0.03f}},
        {2, 0.0f, {0.02f, 0.33333334f, 0.0f, 0.03f}},
        {2, -1.0f, {0.02f, 0.33333334f, 1.0f, 0.03f}},
        {2, kNaN, {0.02f, 0.33333334f, 1.0f, 0.03f}},
        {2, kInf, {0.02f, 0.33333334f, 1.0f, 0.03f}},
        {2, 1e30f, {0.02f, 0.33333334f, 1.0f, 0.03f}},
        {2, 1.5f, {0.02f, 0.33333334f, 1.5f, 0.03f}},
        {3, 0.0f, {0.02f, 0.33333334f, 1.0f, 0.02f}},
        {3, -1.0f, {0.02f, 0.33333334f, 1.0f, 0.02f}},
        {3, kNaN, {0.02f, 0.33333334f, 1.0f, 0.03f}},
        {3, kInf, {0.02f, 0.33333334f, 1.0f, kInf}},
        {3, 1e30f, {0.02f, 0.33333334f, 1.0f, 1e30f}},
        {3, 0.125f, {0.02f, 0.33333334f, 1.0f, 0.125f}},
    };
    for (const auto& c : cases)
        for (int reader = 0; reader < 3; ++reader)
        {
            SCOPED_TRACE(testing::Message() << "field " << c.field << " stored " << c.stored << " reader " << reader);
            float fields[4] = {kDefaults[0], kDefaults[1], kDefaults[2], kDefaults[3]};
            fields[c.field] = c.stored;
            dynamic_array<uint8_t> buffer = StoredBytes(fields);
            TimeManager m(kMemBaseObject, &LoadedClock);
            if (reader == 0)
                Read<BinaryReadTransfer>(m, buffer, 0);
            else if (reader == 1)
            {
                SwapEachFloat(buffer);
                Read<SwappedBinaryReadTransfer>(m, buffer, kSwapEndianess);
            }
            else
            {
                TimeManager layout(kMemBaseObject);
                TypeTree tree;
                TypeTreeBuildTransfer build(0, tree, &layout, int32_t(sizeof(TimeManager)));
                build.BeginTransfer("Base", "TimeManager", &layout, 0);
                layout.Transfer(build);
                build.EndTransfer();
                MemoryCacheReader cacher(buffer);
                TypeTreeReadTransfer read;
                read.InitRead(tree.Root(), 0, buffer.size(), 0);
                read.GetCachedReader().InitRead(cacher, 0, buffer.size());
                read.BeginTransfer("Base", "TimeManager", nullptr, 0);
                m.Transfer(read);
                read.EndTransfer();
                read.GetCachedReader().End();
            }
            Expect(m, c.expected);

            // Frames after the load: each long frame runs a bounded fixed sequence that ends. The
            // counter stops a sequence that would never end.
            m.PostLoad(0);
            EXPECT_FLOAT_EQ(m.GetFixedClock().invDeltaTime, 1.0f / c.expected.fixedStep);
            g_LoadedClockNow = 50.0;
            m.ResetTime(true);
            const double bound = std::min(
                std::floor(double(c.expected.maxStep) * double(c.expected.scale) / double(c.expected.fixedStep)) + 1.0, 10000.0);
            for (int frame = 0; frame < 4; ++frame)
            {
                g_LoadedClockNow += 2.0;
                m.Update();
                int steps = 0;
                while (m.StepFixedTime() && steps <= 4000)
                    ++steps;
                EXPECT_LE(double(steps), bound) << "frame " << frame;
                EXPECT_TRUE(std::isfinite(m.GetCurTime()));
                EXPECT_LE(m.GetFixedTime(), m.GetCurTime());
            }
            if (c.expected.scale > 0.0f)
            {
                EXPECT_GT(m.GetCurTime(), 0.0);
            }
        }
}
