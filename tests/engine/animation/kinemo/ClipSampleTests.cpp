#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/ClipSample.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace clipsampletests
{
using namespace kinemo;

struct Segment
{
    uint32_t curve;
    float c[4];
};
struct Key
{
    float time;
    std::vector<Segment> segments;
};

// A clip whose arrays live in the fixture; the clip record stays in place so its offsets hold.
class ClipData
{
public:
    ClipData() = default;
    ClipData(const ClipData&) = delete;
    ClipData& operator=(const ClipData&) = delete;

    void SetKeys(const std::vector<Key>& keys, uint32_t curveCount)
    {
        m_Keys = keys;
        m_Stream.clear();
        for (const Key& key : keys)
        {
            uint32_t word;
            std::memcpy(&word, &key.time, 4);
            m_Stream.push_back(word);
            m_Stream.push_back(uint32_t(key.segments.size()));
            for (const Segment& s : key.segments)
            {
                m_Stream.push_back(s.curve);
                for (float c : s.c)
                {
                    std::memcpy(&word, &c, 4);
                    m_Stream.push_back(word);
                }
            }
        }
        clip.m_StreamedClip.dataSize = uint32_t(m_Stream.size());
        clip.m_StreamedClip.data.Set(m_Stream.empty() ? nullptr : m_Stream.data());
        clip.m_StreamedClip.curveCount = curveCount;
    }
    void SetDense(int32_t frames, uint32_t curves, float rate, float begin, std::vector<float> samples)
    {
        m_Dense = std::move(samples);
        clip.m_DenseClip.m_FrameCount = frames;
        clip.m_DenseClip.m_CurveCount = curves;
        clip.m_DenseClip.m_SampleRate = rate;
        clip.m_DenseClip.m_BeginTime = begin;
        clip.m_DenseClip.m_SampleArraySize = uint32_t(m_Dense.size());
        clip.m_DenseClip.m_SampleArray.Set(m_Dense.data());
    }
    void SetConstants(std::vector<float> values)
    {
        m_Constants = std::move(values);
        clip.m_ConstantClip.dataSize = uint32_t(m_Constants.size());
        clip.m_ConstantClip.data.Set(m_Constants.data());
    }
    // The value of `curve` at x from the keys directly: the last segment keyed at or before x.
    float Direct(uint32_t curve, float x) const
    {
        const Segment* found = nullptr;
        float keyTime = 0.0f;
        for (const Key& key : m_Keys)
        {
            if (key.time > x)
                break;
            for (const Segment& s : key.segments)
                if (s.curve == curve)
                    found = &s, keyTime = key.time;
        }
        if (found == nullptr)
            return 0.0f;
        const float d = x - keyTime;
        return ((found->c[0] * d + found->c[1]) * d + found->c[2]) * d + found->c[3];
    }

    Clip clip;

private:
    std::vector<Key> m_Keys;
    std::vector<uint32_t> m_Stream;
    std::vector<float> m_Dense;
    std::vector<float> m_Constants;
};

// Five curves (one more than a lane group), keys at irregular times, a closing key at 100.
void FillStreamed(ClipData& data)
{
    std::vector<Key> keys;
    keys.push_back({0.0f, {{0, {1, 2, 3, 4}}, {1, {0, 0, 1, 0}}, {2, {0, 1, 0, 5}}, {3, {0, 0, 0, 7}}, {4, {1, 0, 0, 0}}}});
    keys.push_back({0.5f, {{0, {-1, 0, 2, 1}}, {3, {0, 0, 2, -1}}}});
    keys.push_back({0.5f, {{4, {0, 0, -3, 2}}}});
    keys.push_back({1.25f, {{1, {2, -1, 0, 3}}, {2, {0, 0, 0, -2}}}});
    keys.push_back({2.0f, {{0, {0, 0, 0, 9}}, {1, {0, 1, 1, 1}}, {2, {1, 1, 1, 1}}, {3, {0, 0, 0, 3}}, {4, {0, 0, 1, 1}}}});
    keys.push_back({100.0f, {{0, {0, 0, 0, 0}}}});
    data.SetKeys(keys, 5);
}

TEST(ClipSample, StreamedMatchesKeysForwardBackwardAndRepeated)
{
    ClipData data;
    FillStreamed(data);
    kinemotest::CountingAllocator allocator;
    ClipSampleMemory* memory = CreateClipSampleMemory(data.clip, allocator);
    ClipSampleOutput* output = CreateClipSampleOutput(data.clip, allocator);
    ASSERT_EQ(memory->segmentCount, 5u);
    EXPECT_TRUE(std::isinf(memory->cacheTime) && memory->cacheTime < 0);

    // Before the first key every cached segment is still zero.
    SampleClip(data.clip, -0.5f, *memory, *output);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(output->values[c], 0.0f);
    EXPECT_EQ(memory->readOffset, 0u);

    const float times[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.25f, 1.9f, 2.0f, 3.5f, 1.0f, 0.1f, 2.5f, 0.5f, 0.49f};
    for (float t : times)
    {
        SampleClip(data.clip, t, *memory, *output);
        for (uint32_t c = 0; c < 5; ++c)
            EXPECT_NEAR(output->values[c], data.Direct(c, t), 1e-5f) << "time " << t << " curve " << c;
    }

    // The same time again reads nothing.
    SampleClip(data.clip, 1.3f, *memory, *output);
    const uint32_t offset = memory->readOffset;
    memory->segments[0] = 1000.0f; // a reread would overwrite this entry's key time
    SampleClip(data.clip, 1.3f, *memory, *output);
    EXPECT_EQ(memory->readOffset, offset);
    EXPECT_EQ(memory->segments[0], 1000.0f);
    // Going back rescans from the first key: the damaged entry is rewritten.
    SampleClip(data.clip, 1.0f, *memory, *output);
    EXPECT_EQ(memory->segments[0], 0.5f);
    EXPECT_NEAR(output->values[0], data.Direct(0, 1.0f), 1e-5f);
    DestroyClipSampleMemory(memory, allocator);
    DestroyClipSampleOutput(output, allocator);
    EXPECT_EQ(allocator.m_Frees, allocator.m_Allocations);
}

TEST(ClipSample, StreamWithoutClosingKeyStopsAtItsEnd)
{
    ClipData data;
    data.SetKeys({{0.0f, {{0, {0, 0, 1, 0}}}}, {1.0f, {{0, {0, 0, 0, 5}}}}}, 1);
    kinemotest::CountingAllocator allocator;
    ClipSampleMemory* memory = CreateClipSampleMemory(data.clip, allocator);
    ClipSampleOutput* output = CreateClipSampleOutput(data.clip, allocator);
    SampleClip(data.clip, 7.0f, *memory, *output);
    EXPECT_EQ(output->values[0], 5.0f);
    EXPECT_EQ(memory->readOffset, data.clip.m_StreamedClip.dataSize * 4);
    SampleClip(data.clip, 8.0f, *memory, *output);
    EXPECT_EQ(output->values[0], 5.0f);
}

TEST(ClipSample, DenseFramesSplitAndClamp)
{
    ClipData data;
    // Three frames of two curves at 10 frames a second from time 1.
    data.SetDense(3, 2, 10.0f, 1.0f, {0.0f, 10.0f, 1.0f, 20.0f, 3.0f, 40.0f});
    kinemotest::CountingAllocator allocator;
    ClipSampleMemory* memory = CreateClipSampleMemory(data.clip, allocator);
    ClipSampleOutput* output = CreateClipSampleOutput(data.clip, allocator);
    struct Case
    {
        float time, a, b;
    };
    const Case cases[] = {
        {-50.0f, 0.0f, 10.0f}, // far before: frame 0
        {0.85f, 0.0f, 10.0f},  // 1.5 intervals before: frame 0
        {0.95f, -0.5f, 5.0f},  // within the last interval before: extrapolated from frames 0 and 1
        {1.0f, 0.0f, 10.0f},   {1.05f, 0.5f, 15.0f}, {1.15f, 2.0f, 30.0f},
        {1.2f, 3.0f, 40.0f},   // the last frame
        {1.27f, 3.0f, 40.0f},  // past it
        {1e30f, 3.0f, 40.0f},
    };
    for (const Case& c : cases)
    {
        SampleClip(data.clip, c.time, *memory, *output);
        EXPECT_NEAR(output->values[0], c.a, 1e-4f) << c.time;
        EXPECT_NEAR(output->values[1], c.b, 1e-3f) << c.time;
    }
    DestroyClipSampleMemory(memory, allocator);
    DestroyClipSampleOutput(output, allocator);
}

TEST(ClipSample, ConstantsFollowTheMemorysCount)
{
    ClipData data;
    data.SetKeys({{0.0f, {{0, {0, 0, 0, 1}}}}, {9.0f, {{0, {0, 0, 0, 0}}}}}, 1);
    data.SetDense(2, 1, 1.0f, 0.0f, {2.0f, 2.0f});
    data.SetConstants({5.0f, 6.0f, 7.0f});
    EXPECT_EQ(ClipValueCount(ClipMuscleConstant()), 0u);
    kinemotest::CountingAllocator allocator;

    ClipSampleMemory* all = CreateClipSampleMemory(data.clip, allocator);
    ClipSampleOutput* output = CreateClipSampleOutput(data.clip, allocator);
    EXPECT_EQ(all->constantCount, 3u);
    SampleClip(data.clip, 0.5f, *all, *output);
    const float expected[] = {1, 2, 5, 6, 7};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(output->values[i], expected[i]);

    // A memory for four bound values copies only the first two constants.
    ClipSampleMemory* fewer = CreateClipSampleMemoryForCount(data.clip, 4, allocator);
    ClipSampleOutput* four = CreateClipSampleOutputOfCount(5, allocator);
    EXPECT_EQ(fewer->constantCount, 2u);
    SampleClip(data.clip, 0.5f, *fewer, *four);
    EXPECT_EQ(four->values[3], 6.0f);
    EXPECT_EQ(four->values[4], 0.0f);

    ClipSampleMemory* clone = CloneClipSampleMemory(*fewer, allocator);
    EXPECT_EQ(clone->constantCount, 2u);
    EXPECT_EQ(clone->segmentCount, 1u);
    EXPECT_EQ(clone->readOffset, 0u);
    EXPECT_TRUE(std::isinf(clone->cacheTime));
    EXPECT_EQ(clone->segments[0], 0.0f);

    ClipSampleOutput* empty = CreateClipSampleOutputOfCount(0, allocator);
    EXPECT_EQ(empty->values, nullptr);
    for (ClipSampleMemory* m : {all, fewer, clone})
        DestroyClipSampleMemory(m, allocator);
    for (ClipSampleOutput* o : {output, four, empty})
        DestroyClipSampleOutput(o, allocator);
    DestroyClipSampleMemory(nullptr, allocator);
    DestroyClipSampleOutput(nullptr, allocator);
    EXPECT_EQ(allocator.m_Frees, allocator.m_Allocations);
}

TEST(ClipSample, MergeWeightedFloat)
{
    struct Case
    {
        float accumulatedWeight, accumulated, value, weight, expected;
    };
    const Case cases[] = {
        {0.0f, 3.0f, 8.0f, 0.5f, 8.0f},  // nothing accumulated yet: the value
        {1.0f, 2.0f, 6.0f, 1.0f, 4.0f},  // equal weights: the midpoint
        {3.0f, 0.0f, 4.0f, -1.0f, 1.0f}, // the weight's magnitude counts
    };
    for (const Case& c : cases)
    {
        float pair[2] = {c.accumulatedWeight, c.accumulated};
        MergeWeightedFloat(pair, c.value, c.weight);
        EXPECT_FLOAT_EQ(pair[1], c.expected);
        EXPECT_EQ(pair[0], c.accumulatedWeight);
    }
}

TEST(ClipSample, SeveralMemoriesSampleOneClipAtOnce)
{
    ClipData data;
    FillStreamed(data);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&data, &failures, t] {
            kinemo::memory::KinemoAllocator allocator(kMemAnimation);
            ClipSampleMemory* memory = CreateClipSampleMemory(data.clip, allocator);
            ClipSampleOutput* output = CreateClipSampleOutput(data.clip, allocator);
            for (int step = 0; step < 300; ++step)
            {
                const float time = float((step * (t + 3)) % 250) / 100.0f;
                SampleClip(data.clip, time, *memory, *output);
                for (uint32_t c = 0; c < 5; ++c)
                    if (std::fabs(output->values[c] - data.Direct(c, time)) > 1e-5f)
                        ++failures[t];
            }
            DestroyClipSampleMemory(memory, allocator);
            DestroyClipSampleOutput(output, allocator);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

TEST(ClipSample, CurveTableTests)
{
    struct Case
    {
        int slot;
        bool motion, root, human;
    };
    const Case cases[] = {{-1, false, false, false}, {0, true, false, false}, {6, true, false, false},
                          {7, false, true, false},   {13, false, true, false}, {14, false, false, true},
                          {160, false, false, true}};
    for (const Case& c : cases)
    {
        ClipMuscleConstant constant;
        for (int32_t& index : constant.m_IndexArray)
            index = -1;
        if (c.slot >= 0)
            constant.m_IndexArray[c.slot] = 0;
        EXPECT_EQ(AnyMotionCurve(constant), c.motion) << c.slot;
        EXPECT_EQ(AnyRootCurve(constant), c.root) << c.slot;
        EXPECT_EQ(AnyHumanCurve(constant), c.human) << c.slot;
    }
}

} // namespace clipsampletests
