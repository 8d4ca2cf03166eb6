#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>
#include "engine/audio/AudioManager.h"
#include "engine/audio/VideoAudioData.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"
#include "platform/audiokit/fmod.h"
#include "tests/support/SoundMeasure.h"

namespace videoaudiofeedtests
{
using namespace audiosourcetestsupport;

float Window(int i)
{
    return float(0.5 - 0.5 * std::cos(double(i) * M_PI / 64.0));
}

// Stereo frames whose both channels carry `value`.
std::vector<float> Flat(uint32_t frames, float value)
{
    return std::vector<float>(size_t(frames) * 2, value);
}

TEST(VideoAudioDataTest, RingCapacityIsTheLargestPowerOfTwoBelowEightBytesPerSample)
{
    struct Case
    {
        uint32_t channels, rate, capacity;
    };
    const Case cases[] = {
        {2, 48000, 524288}, {1, 32768, 131072}, {1, 44100, 262144}, {6, 48000, 2097152},
        {0, 48000, 0},      {2, 0, 0},          {17, 48000, 0},     {2, 1000000, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(VideoAudioData::CapacityFor(c.channels, c.rate), c.capacity) << c.channels << " " << c.rate;
        VideoAudioData feed(c.channels, c.rate);
        EXPECT_EQ(feed.GetCapacity(), c.capacity);
        EXPECT_EQ(feed.IsUsable(), c.capacity != 0);
        EXPECT_TRUE(feed.IsFadeInPending());
        EXPECT_EQ(feed.GetReadCounter(), 0u);
    }
}

TEST(VideoAudioDataTest, FirstDataFollowsSixtyFourFramesOfSilenceAndFadesIn)
{
    VideoAudioData feed(2, 48000);
    std::vector<float> out(1024, 7.0f);
    // An empty ring: zeros and the fade state untouched.
    feed.FillOutput(out.data(), uint32_t(out.size()));
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(feed.IsFadeInPending());

    std::vector<float> data = Flat(2000, 0.5f);
    ASSERT_EQ(feed.WriteFrames(data.data(), 2000), 2000u);
    feed.FillOutput(out.data(), 1024); // 512 frames
    for (int f = 0; f < 64; ++f)
        ASSERT_EQ(out[size_t(f) * 2], 0.0f) << f;
    for (int k = 0; k < 64; ++k)
    {
        EXPECT_NEAR(out[size_t(64 + k) * 2], 0.5f * Window(k), 1e-6f) << k;
        EXPECT_EQ(out[size_t(64 + k) * 2], out[size_t(64 + k) * 2 + 1]);
    }
    for (int f = 128; f < 512; ++f)
        ASSERT_EQ(out[size_t(f) * 2], 0.5f) << f;
    EXPECT_FALSE(feed.IsFadeInPending());
    EXPECT_EQ(feed.GetFill(), uint32_t(2000 - 448) * 8u);
}

TEST(VideoAudioDataTest, UnderrunFadesOutThenTheNextDataFadesInAfterSilence)
{
    VideoAudioData feed(2, 48000);
    std::vector<float> data = Flat(1000, 1.0f);
    std::vector<float> out(2048);
    feed.WriteFrames(data.data(), 1000);
    feed.FillOutput(out.data(), 2 * 500); // silence and fade-in done: steady state
    feed.FillOutput(out.data(), 2 * (1000 - 436 - 10));
    ASSERT_EQ(feed.GetFill(), 10u * 8u);
    ASSERT_FALSE(feed.IsFadeInPending());

    feed.FillOutput(out.data(), 2048); // 10 frames for a 1024-frame request
    for (int k = 0; k < 10; ++k)
    {
        const float x = float(k) * 6.4f;
        const int i = int(x), j = std::min(63, int(float(i) + 6.4f));
        const float t = x - float(i);
        const float gain = Window(63 - i) + t * (Window(63 - j) - Window(63 - i));
        EXPECT_NEAR(out[size_t(k) * 2], gain, 1e-6f) << k;
    }
    EXPECT_GT(out[0], 0.99f);
    EXPECT_LT(out[18], 0.1f);
    for (size_t i = 20; i < 2048; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_TRUE(feed.IsFadeInPending());

    feed.WriteFrames(data.data(), 1000);
    feed.FillOutput(out.data(), 512);
    for (int f = 0; f < 64; ++f)
        ASSERT_EQ(out[size_t(f) * 2], 0.0f);
    EXPECT_NEAR(out[size_t(64 + 32) * 2], Window(32), 1e-6f);
    EXPECT_EQ(out[size_t(64 + 64 + 10) * 2], 1.0f);
}

TEST(VideoAudioDataTest, FlushFadesOutOldDataDropsTheRestAndFadesInTheNew)
{
    VideoAudioData feed(2, 48000);
    std::vector<float> out(4096);
    std::vector<float> old = Flat(60000, 0.25f);
    feed.WriteFrames(old.data(), 1000);
    feed.FillOutput(out.data(), 2 * 512); // into steady state
    ASSERT_EQ(feed.WriteFrames(old.data(), 60000), 60000u);
    const uint32_t buffered = feed.GetFill() / 8u;
    feed.FlushBuffered();
    EXPECT_EQ(feed.GetFramesToSkip(), buffered);
    std::vector<float> fresh = Flat(4000, -1.0f);
    ASSERT_EQ(feed.WriteFrames(fresh.data(), 4000), 4000u);

    feed.FillOutput(out.data(), 2 * 1024);
    EXPECT_EQ(feed.GetFramesToSkip(), 0u);
    // 64 frames of the old data fading out, then the new data fading in at once.
    EXPECT_NEAR(out[0], 0.25f * Window(63), 1e-6f);
    EXPECT_NEAR(out[63 * 2], 0.25f * Window(0), 1e-6f);
    EXPECT_EQ(out[64 * 2], 0.0f); // W[0] of the fade-in
    EXPECT_NEAR(out[(64 + 32) * 2], -Window(32), 1e-6f);
    EXPECT_EQ(out[(64 + 64) * 2], -1.0f);
    EXPECT_EQ(feed.GetFill(), uint32_t(4000 - 960) * 8u);
}

// Blocks shorter than the fade: nothing is written past a block, and the silence and the
// fade-in carry on into the following blocks.
TEST(VideoAudioDataTest, BlocksShorterThanTheFadeCarryItOver)
{
    VideoAudioData feed(2, 48000);
    std::vector<float> data = Flat(1000, 1.0f);
    feed.WriteFrames(data.data(), 1000);
    std::vector<float> heard;
    for (int block = 0; block < 12; ++block)
    {
        std::vector<float> buffer(16 * 2 + 8, 9.0f);
        feed.FillOutput(buffer.data(), 16 * 2);
        for (size_t i = 32; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 9.0f) << "block " << block;
        heard.insert(heard.end(), buffer.begin(), buffer.begin() + 32);
    }
    for (int f = 0; f < 64; ++f)
        ASSERT_EQ(heard[size_t(f) * 2], 0.0f) << f;
    for (int k = 0; k < 64; ++k)
        EXPECT_NEAR(heard[size_t(64 + k) * 2], Window(k), 1e-6f) << k;
    for (int f = 128; f < 192; ++f)
        EXPECT_EQ(heard[size_t(f) * 2], 1.0f) << f;
    EXPECT_FALSE(feed.IsFadeInPending());
    EXPECT_EQ(feed.GetFill(), uint32_t(1000 - 128) * 8u);
}

TEST(VideoAudioDataTest, CountersWrapPastTwoToTheThirtyTwo)
{
    VideoAudioData feed(2, 48000);
    feed.SetCountersForTest(0xFFFFFF00u);
    std::vector<float> ramp(2 * 300);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i / 2 + 1);
    ASSERT_EQ(feed.WriteFrames(ramp.data(), 300), 300u);
    EXPECT_LT(feed.GetWriteCounter(), feed.GetReadCounter());
    EXPECT_EQ(feed.GetFill(), 2400u);
    std::vector<float> got(600);
    EXPECT_EQ(feed.ReadFrames(got.data(), 600), 600u);
    EXPECT_EQ(got, ramp);
    EXPECT_EQ(feed.GetFill(), 0u);
}

// Three channels: frames do not divide the ring, so one is never split across its end.
TEST(VideoAudioDataTest, FramesNeverStraddleTheEndOfTheRing)
{
    VideoAudioData feed(3, 1000); // 24000 -> 16384 bytes, 1365 frames and 4 spare bytes
    ASSERT_EQ(feed.GetCapacity(), 16384u);
    std::vector<float> frames(3 * 1000);
    std::vector<float> got(3 * 1000);
    float next = 1.0f, expect = 1.0f;
    for (int round = 0; round < 8; ++round)
    {
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = next + float(i / 3);
        uint32_t written = feed.WriteFrames(frames.data(), 1000);
        next += float(written);
        uint32_t floats = feed.ReadFrames(got.data(), uint32_t(got.size()));
        ASSERT_EQ(floats % 3, 0u);
        for (uint32_t i = 0; i < floats; ++i)
            ASSERT_EQ(got[i], expect + float(i / 3)) << round << " " << i;
        expect += float(floats / 3);
        // What was left behind comes on the next read.
        floats = feed.ReadFrames(got.data(), uint32_t(got.size()));
        for (uint32_t i = 0; i < floats; ++i)
            ASSERT_EQ(got[i], expect + float(i / 3)) << round << " " << i;
        expect += float(floats / 3);
    }
    EXPECT_EQ(expect, next);
}

// The consumer's side of a producer thread writing a stereo ramp (frame k carries k on both
// sides): blocks of 256 frames read until the producer is done and the ring empty; answers the
// faults seen (sides apart, a frame too far past the last full one), the last full-gain value
// and how many came.
size_t ReadRampBlocks(VideoAudioData& feed, const std::atomic<bool>& done, float& last, size_t& fullFrames)
{
    std::vector<float> block(2 * 256);
    size_t faults = 0;
    while (!done.load() || feed.GetFill() > 0)
    {
        feed.FillOutput(block.data(), uint32_t(block.size()));
        for (size_t f = 0; f < 256; ++f)
        {
            const float v = block[f * 2];
            if (v != block[f * 2 + 1])
                ++faults;
            if (v > 0.0f && v == std::floor(v) && v > last)
            {
                // Frames at full gain carry their own index; faded ones sit between, at most
                // a fade-out and a fade-in (128 frames) past the last full one.
                last = v;
                ++fullFrames;
            }
            else if (v > 0.0f && v >= last + 129.0f)
                ++faults;
        }
    }
    return faults;
}

// A producer thread fills the ring with a ramp as room allows while the consumer reads blocks:
// every frame arrives once and in order.
TEST(VideoAudioDataTest, ProducerAndConsumerThreadsMeetOnlyInTheCounters)
{
    VideoAudioData feed(2, 8000); // a small ring: 65536 bytes, 8192 frames
    const uint32_t total = 200000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<float> chunk(2 * 700);
        uint32_t sent = 0;
        while (sent < total)
        {
            uint32_t n = std::min<uint32_t>(700, total - sent);
            for (uint32_t i = 0; i < n; ++i)
                chunk[size_t(i) * 2] = chunk[size_t(i) * 2 + 1] = float(sent + i + 1);
            sent += feed.WriteFrames(chunk.data(), n);
            if (sent % 7 == 0)
                std::this_thread::yield();
        }
        done.store(true);
    });
    float last = 0.0f;
    size_t fullFrames = 0;
    const size_t faults = ReadRampBlocks(feed, done, last, fullFrames);
    producer.join();
    EXPECT_EQ(faults, 0u);
    EXPECT_EQ(feed.GetReadCounter(), total * 8u);
    EXPECT_GT(fullFrames, size_t(total) / 2);
    EXPECT_LE(last, float(total));
}

// Sound queued ahead (a looping clip's next lap) taken back: only what was written past the
// position and not yet read goes; the next write follows what stayed. Rows by how far the
// consumer read first: none, into the kept frames, into the frames past the position, all.
TEST(VideoAudioDataTest, ATakeBackDropsOnlyTheUnreadFramesPastItsPosition)
{
    struct Case
    {
        uint32_t readFirst, takenBack;
    };
    for (const Case& c : {Case{0, 200}, Case{100, 200}, Case{350, 150}, Case{500, 0}})
    {
        SCOPED_TRACE(c.readFirst);
        VideoAudioData feed(2, 48000);
        feed.SetCountersForTest(0xFFFFFF00u); // across the wrap
        std::vector<float> ramp(2 * 600);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = float(i / 2 + 1);
        ASSERT_EQ(feed.WriteFrames(ramp.data(), 300), 300u);
        const uint32_t position = feed.GetWriteCounter();
        ASSERT_EQ(feed.WriteFrames(ramp.data() + 600, 200), 200u);
        std::vector<float> got(2 * 600);
        if (c.readFirst > 0)
        {
            ASSERT_EQ(feed.ReadFrames(got.data(), 2 * c.readFirst), 2 * c.readFirst);
        }
        EXPECT_EQ(feed.TakeBackPast(position), c.takenBack);
        EXPECT_EQ(feed.TakeBackPast(position), 0u) << "nothing left past it";
        const uint32_t kept = std::max(c.readFirst, 300u);
        EXPECT_EQ(feed.GetFill(), (kept - c.readFirst) * 8u);
        // The next frames follow the kept ones: the ramp goes on from there.
        ASSERT_EQ(feed.WriteFrames(ramp.data() + 2 * kept, 600 - kept), 600 - kept);
        const uint32_t floats = feed.ReadFrames(got.data(), uint32_t(got.size()));
        ASSERT_EQ(floats, 2 * (600 - c.readFirst));
        for (uint32_t i = 0; i < floats; ++i)
            ASSERT_EQ(got[i], float(c.readFirst + i / 2 + 1)) << i;
    }
    // A position before a flush: the flushed frames are skipped already and stay counted; what
    // is written after the flush is not taken back.
    VideoAudioData feed(2, 48000);
    const std::vector<float> ones = Flat(300, 1.0f);
    const uint32_t position = feed.GetWriteCounter();
    ASSERT_EQ(feed.WriteFrames(ones.data(), 300), 300u);
    feed.FlushBuffered();
    ASSERT_EQ(feed.WriteFrames(ones.data(), 100), 100u);
    EXPECT_EQ(feed.TakeBackPast(position), 100u);
    EXPECT_EQ(feed.GetFill(), 300u * 8u);
    EXPECT_EQ(feed.GetFramesToSkip(), 300u);
}

// A producer that takes back its last chunk now and then (and writes again what it took back)
// while the consumer reads blocks: no frame is read twice or lost, whatever the take-back met.
TEST(VideoAudioDataTest, ATakeBackMeetsTheConsumerOnlyInTheCounters)
{
    VideoAudioData feed(2, 8000);
    const uint32_t total = 200000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<float> chunk(2 * 700);
        uint32_t sent = 0, round = 0;
        while (sent < total)
        {
            const uint32_t n = std::min<uint32_t>(700, total - sent);
            for (uint32_t i = 0; i < n; ++i)
                chunk[size_t(i) * 2] = chunk[size_t(i) * 2 + 1] = float(sent + i + 1);
            const uint32_t before = feed.GetWriteCounter();
            const uint32_t written = feed.WriteFrames(chunk.data(), n);
            sent += written;
            if (++round % 3 == 0 && written > 0)
                sent -= feed.TakeBackPast(before);
            else
                std::this_thread::yield();
        }
        done.store(true);
    });
    float last = 0.0f;
    size_t fullFrames = 0;
    const size_t faults = ReadRampBlocks(feed, done, last, fullFrames);
    producer.join();
    EXPECT_EQ(faults, 0u);
    // Every frame read once: a frame read and then taken back and written again would count twice.
    EXPECT_EQ(feed.GetReadCounter(), total * 8u);
    EXPECT_LE(last, float(total));
}

// ---- through an audio source and the kit's mix

TEST_F(AudioSourceTest, VideoAudioFeedPlaysThroughTheSourcesDryGroup)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    GameObject* go = MakeGO("screen", Vector3f(0, 0, 1));
    AudioSource* source = AddSource(go, nullptr);
    const int rate = Rate();
    VideoAudioData* feed = source->CreateVideoAudio(2, uint32_t(rate));
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(source->GetVideoAudioFeedCount(), 1);
    ASSERT_NE(feed->GetDSP(), nullptr);
    char name[32] = {};
    feed->GetDSP()->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "Video Audio");
    ASSERT_TRUE(feed->GetChannel().IsValid());
    ASSERT_NE(feed->GetChannel()->m_FMODChannel, nullptr);
    FMOD::ChannelGroup* group = nullptr;
    feed->GetChannel()->m_FMODChannel->getChannelGroup(&group);
    EXPECT_EQ(group, source->GetDryGroup());
    EXPECT_TRUE(source->IsInActiveList());

    Frame();
    EXPECT_EQ(FirstAudibleFrame(Mix(1024)), -1); // nothing written yet
    std::vector<float> data = Flat(uint32_t(rate) / 4, 0.5f);
    ASSERT_EQ(feed->WriteFrames(data.data(), uint32_t(rate) / 4), uint32_t(rate) / 4);
    Frame();
    std::vector<float> out = Mix(4096);
    long first = FirstAudibleFrame(out);
    ASSERT_GE(first, 64);
    EXPECT_GT(ChannelRMS(out, 0, size_t(first) + 256), 0.1f);

    // Disabled, the feed stays but is silent; enabled, it is heard again.
    source->SetEnabled(false);
    EXPECT_EQ(source->GetVideoAudioFeedCount(), 1);
    Mix(256);
    EXPECT_EQ(FirstAudibleFrame(Mix(1024)), -1);
    source->SetEnabled(true);
    Frame();
    EXPECT_GE(FirstAudibleFrame(Mix(2048)), 0);

    source->DestroyVideoAudio(feed);
    EXPECT_EQ(source->GetVideoAudioFeedCount(), 0);
    EXPECT_FALSE(source->IsInActiveList());
    Mix(256);
    EXPECT_EQ(FirstAudibleFrame(Mix(1024)), -1);

    // A source destroyed first leaves its feeds orphaned, for the video side to destroy.
    VideoAudioData* orphan = source->CreateVideoAudio(1, uint32_t(rate));
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(source->CreateVideoAudio(0, uint32_t(rate)), nullptr);
    DestroyGameObjectHierarchyNative(go);
    EXPECT_TRUE(orphan->m_Orphaned);
    EXPECT_EQ(orphan->GetDSP(), nullptr);
    QUARN_DELETE(orphan, kMemAudio);
}
// Frames whose channel c carries (c + 1) / 10.
std::vector<float> Levels(uint32_t channels, uint32_t frames)
{
    std::vector<float> data(size_t(frames) * channels);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = float(i % channels + 1) / 10.0f;
    return data;
}

// A track of any layout through an audio source on the stereo output: every speaker is heard as
// the reference decoder mixes it to stereo (centre and surrounds at -3 dB, the low-frequency
// channel left out; a mono track at -3 dB on both), and the ring is drained as it plays, so a
// track longer than the ring (1.8 s of 5.1 at 48 kHz) is taken whole.
TEST_F(AudioSourceTest, VideoAudioFeedOfAnyLayoutIsHeardAndDrainedOnTheStereoOutput)
{
    struct Case
    {
        uint32_t channels;
        float left, right;
    };
    // Levels: FL 0.1, FR 0.2, C 0.3, LFE 0.4, BL 0.5, BR 0.6, SL 0.7, SR 0.8.
    const float w = 0.70710678f;
    const Case cases[] = {{1, w * 0.1f, w * 0.1f},
                          {2, 0.1f, 0.2f},
                          {6, 0.1f + w * (0.3f + 0.5f), 0.2f + w * (0.3f + 0.6f)},
                          {8, 0.1f + w * (0.3f + 0.5f + 0.7f), 0.2f + w * (0.3f + 0.6f + 0.8f)}};
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const uint32_t rate = uint32_t(Rate());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channels);
        GameObject* go = MakeGO("screen", Vector3f(0, 0, 0));
        AudioSource* source = AddSource(go, nullptr);
        VideoAudioData* feed = source->CreateVideoAudio(c.channels, rate);
        ASSERT_NE(feed, nullptr);
        Frame();
        const std::vector<float> second = Levels(c.channels, rate);
        ASSERT_EQ(feed->WriteFrames(second.data(), rate), rate);
        Frame();
        const std::vector<float> out = Mix(rate);
        // Past the silence and the fade-in, before the ring runs dry.
        const size_t from = 4096, to = size_t(rate) / 2;
        for (size_t f = from; f < to; f += 997)
        {
            EXPECT_NEAR(out[f * 2], c.left, 2e-3f) << f;
            EXPECT_NEAR(out[f * 2 + 1], c.right, 2e-3f) << f;
        }
        EXPECT_GE(feed->GetReadCounter(), uint32_t(to) * c.channels * 4u);
        // Two more seconds fit: the ring is read as the mix plays.
        for (int part = 0; part < 4; ++part)
        {
            ASSERT_EQ(feed->WriteFrames(second.data(), rate / 2), rate / 2) << part;
            Frame();
            Mix(rate / 2);
        }
        source->DestroyVideoAudio(feed);
        DestroyGameObjectHierarchyNative(go);
    }
}

// A host that reads the feed's DSP with other channels than the feed has gets its frames mixed
// into its layout as the reference decoder mixes them (the layouts the counts state), read from
// the ring, not silence and not only the speakers both layouts have.
TEST_F(AudioSourceTest, VideoAudioReadWithFewerChannelsMixesTheFeedDown)
{
    struct Case
    {
        uint32_t feedChannels;
        int outChannels;
        std::vector<float> expected; // one steady output frame
    };
    // Levels: FL 0.1, FR 0.2, C 0.3, LFE 0.4, BL 0.5, BR 0.6, SL 0.7, SR 0.8 (a mono feed 0.1).
    const float w = 0.70710678f;
    const Case cases[] = {
        {6, 2, {0.1f + w * (0.3f + 0.5f), 0.2f + w * (0.3f + 0.6f)}},
        {8, 2, {0.1f + w * (0.3f + 0.5f + 0.7f), 0.2f + w * (0.3f + 0.6f + 0.8f)}},
        // Quad keeps the back pair; the centre goes to the fronts.
        {6, 4, {0.1f + w * 0.3f, 0.2f + w * 0.3f, 0.5f, 0.6f}},
        // Mono: the fronts at -3 dB, the centre whole, the surrounds at -6 dB.
        {6, 1, {w * (0.1f + 0.2f) + 0.3f + 0.5f * (0.5f + 0.6f)}},
        {2, 1, {w * (0.1f + 0.2f)}},
        // More channels than the feed: mono reaches the fronts at -3 dB, stereo its own pair.
        {1, 2, {w * 0.1f, w * 0.1f}},
        {2, 6, {0.1f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    FMOD::System* system = GetAudioManagerPtr()->GetFMODSystem();
    ASSERT_NE(system, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.feedChannels << " into " << c.outChannels);
        VideoAudioData feed(c.feedChannels, 48000);
        FMOD_DSP_DESCRIPTION description;
        std::memset(&description, 0, sizeof(description));
        description.userdata = &feed;
        FMOD::DSP* dsp = nullptr;
        ASSERT_EQ(system->createDSP(&description, &dsp), FMOD_OK);
        FMOD_DSP_STATE state;
        std::memset(&state, 0, sizeof(state));
        state.instance = reinterpret_cast<FMOD_DSP*>(dsp);
        const std::vector<float> data = Levels(c.feedChannels, 4000);
        ASSERT_EQ(feed.WriteFrames(data.data(), 4000), 4000u);
        const unsigned int frames = 1024;
        std::vector<float> out(size_t(frames) * size_t(c.outChannels), 9.0f);
        VideoAudioData::ReadCallback(&state, nullptr, out.data(), frames, c.outChannels, c.outChannels);
        EXPECT_EQ(feed.GetReadCounter(), (frames - 64) * c.feedChannels * 4u); // after the lead-in silence
        for (size_t k = 0; k < c.expected.size(); ++k)
        {
            EXPECT_EQ(out[k], 0.0f) << k; // the lead-in silence
            EXPECT_NEAR(out[size_t(512) * size_t(c.outChannels) + k], c.expected[k], 1e-6f) << k;
        }
        dsp->release();
    }
}

// A track at its own rate through an audio source, written as a video's decoder writes it (a
// twentieth of a second ahead of each mix of as long): heard at its own pitch and level on the
// output, with no gap past the lead-in and every frame taken into the ring (no overflow).
TEST_F(AudioSourceTest, VideoAudioFeedAtAnyRatePlaysAtItsOwnPitchWithoutGapsOrOverflow)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const int output = Rate();
    for (const uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u})
        for (const uint32_t channels : {1u, 2u})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
            GameObject* go = MakeGO("screen", Vector3f(0, 0, 0));
            AudioSource* source = AddSource(go, nullptr);
            VideoAudioData* feed = source->CreateVideoAudio(channels, rate);
            ASSERT_NE(feed, nullptr);
            Frame();
            const uint32_t piece = rate / 20;
            uint64_t written = 0;
            std::vector<float> out;
            for (int step = 0; step < 40; ++step)
            {
                std::vector<float> data(size_t(piece) * channels);
                for (uint32_t f = 0; f < piece; ++f)
                    for (uint32_t c = 0; c < channels; ++c)
                        data[size_t(f) * channels + c] =
                            0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(written + f) / double(rate)));
                ASSERT_EQ(feed->WriteFrames(data.data(), piece), piece) << "overflow at step " << step;
                written += piece;
                Frame();
                const std::vector<float> part = Mix(unsigned(output) / 20);
                out.insert(out.end(), part.begin(), part.end());
            }
            const size_t from = size_t(output) / 10, frames = 16384;
            EXPECT_NEAR(soundmeasure::SpectralPeak(out, 2, 0, from, frames, double(output)), 440.0, 2.2);
            EXPECT_NEAR(soundmeasure::SpectralPeak(out, 2, 1, from, frames, double(output)), 440.0, 2.2);
            // Past the lead-in and fade, to the end of the last mix.
            EXPECT_LE(soundmeasure::LongestGap(out, 2, 0, from), 2u);
            // Stereo whole on its pair; mono at -3 dB a side.
            const double expected = 20.0 * std::log10(0.5 / std::sqrt(2.0)) - (channels == 1 ? 3.0103 : 0.0);
            EXPECT_NEAR(soundmeasure::LevelDb(out, 2, 0, from, out.size() / 2 - from), expected, 1.0);
            EXPECT_NEAR(soundmeasure::LevelDb(out, 2, 1, from, out.size() / 2 - from), expected, 1.0);
            source->DestroyVideoAudio(feed);
            DestroyGameObjectHierarchyNative(go);
        }
}
} // namespace videoaudiofeedtests

namespace videoaudiofeedtests
{
// The fill the video side keeps ahead of the mixer: at the first ask (the first frame shown, no
// take before it) two blocks' take assumed and two blocks more; then nothing while nothing
// reads, else what was read since the last ask plus two of the kit's blocks in the track's
// frames, never more than half the ring (a hostile rate or a long stall cannot make the lead
// the whole ring).
TEST_F(AudioSourceTest, VideoAudioFeedWantsTheMixersTakePlusTwoBlocksAtMostHalfTheRing)
{
    unsigned int block = 0;
    ASSERT_EQ(GetAudioManagerPtr()->GetFMODSystem()->getDSPBufferSize(&block, nullptr), FMOD_OK);
    ASSERT_GT(block, 0u);
    const uint64_t output = uint64_t(Rate());
    for (const uint32_t rate : {8000u, 44100u, 96000u, 192000u})
    {
        SCOPED_TRACE(rate);
        GameObject* go = MakeGO("screen", Vector3f(0, 0, 0));
        AudioSource* source = AddSource(go, nullptr);
        VideoAudioData* feed = source->CreateVideoAudio(2, rate);
        ASSERT_NE(feed, nullptr);
        const uint32_t blockFrames = uint32_t((uint64_t(block) * rate + output - 1) / output);
        EXPECT_EQ(feed->GetMixBlockFrames(), blockFrames);
        const uint32_t half = feed->GetCapacity() / 8u / 2u;
        EXPECT_EQ(feed->TakeWantedFill(), std::min(4u * blockFrames, half)) << "the first frame's lead";
        EXPECT_EQ(feed->TakeWantedFill(), 0u) << "nothing read since";
        const std::vector<float> data = Flat(half, 0.25f);
        ASSERT_EQ(feed->WriteFrames(data.data(), half), half);
        std::vector<float> taken(size_t(half) * 2);
        ASSERT_EQ(feed->ReadFrames(taken.data(), 2u * 300u), 600u);
        EXPECT_EQ(feed->TakeWantedFill(), std::min(300u + 2u * blockFrames, half));
        EXPECT_EQ(feed->TakeWantedFill(), 0u) << "nothing read since the last ask";
        ASSERT_EQ(feed->ReadFrames(taken.data(), 2u * (half - 300u)), 2u * (half - 300u));
        EXPECT_EQ(feed->TakeWantedFill(), half) << "a take of half the ring wants no more than half";
        source->DestroyVideoAudio(feed);
        DestroyGameObjectHierarchyNative(go);
    }
}
} // namespace videoaudiofeedtests

namespace videoaudiofeedtests
{
// Floats that end where a page the process may not touch begins: a write past the end faults
// at once, and the floats before the start carry a mark that must survive.
class GuardedFloats
{
public:
    static constexpr size_t kLead = 64;
    explicit GuardedFloats(size_t floats) : m_Floats(floats)
    {
        m_Page = size_t(getpagesize());
        const size_t bytes = (floats + kLead) * sizeof(float);
        m_Length = (bytes + m_Page - 1) / m_Page * m_Page + m_Page;
        void* mapped = mmap(nullptr, m_Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_Base = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
        if (m_Base == nullptr)
            return;
        mprotect(m_Base + m_Length - m_Page, m_Page, PROT_NONE);
        m_Data = reinterpret_cast<float*>(m_Base + m_Length - m_Page) - floats;
        std::fill(m_Data - kLead, m_Data + floats, kMark);
    }
    ~GuardedFloats()
    {
        if (m_Base != nullptr)
            munmap(m_Base, m_Length);
    }
    GuardedFloats(const GuardedFloats&) = delete;
    GuardedFloats& operator=(const GuardedFloats&) = delete;
    float* data() const { return m_Data; }
    bool LeadIntact() const
    {
        return m_Data != nullptr && std::all_of(m_Data - kLead, m_Data, [](float v) { return v == kMark; });
    }

private:
    static constexpr float kMark = -7.25f;
    size_t m_Floats, m_Page = 0, m_Length = 0;
    char* m_Base = nullptr;
    float* m_Data = nullptr;
};

// A feed the video side keeps short on purpose (a slow decoder, a stalled stream): each read
// asks for more than was written, often for much more, at every rate, in the feed's own width
// and mixed down to the stereo pair, with the ring's position just before its end so frames of
// a width that does not divide the ring skip its tail. Every read writes exactly its block (a
// guard page after it, a mark before it), past what the ring held it is silence, the counters
// never pass each other, and played through the kit then torn down one clip after another (mono
// then stereo then 5.1, as a rate table plays them) nothing of the kit's or engine's is harmed.
TEST_F(AudioSourceTest, AFeedThatRunsDryAtAnyRateWritesOnlyItsBlockAndTearsDownClean)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const int output = Rate();
    for (const uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u})
        for (const uint32_t channels : {1u, 2u, 6u})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
            GameObject* go = MakeGO("screen", Vector3f(0, 0, 0));
            AudioSource* source = AddSource(go, nullptr);
            VideoAudioData* feed = source->CreateVideoAudio(channels, rate);
            ASSERT_NE(feed, nullptr);
            ASSERT_NE(feed->GetDSP(), nullptr);
            const uint32_t frameBytes = channels * 4u;
            // Three frames and a few bytes before the ring's end, past the counters' wrap.
            feed->SetCountersForTest(uint32_t(0) - (3u * frameBytes + 8u));
            FMOD_DSP_STATE state = {};
            state.instance = reinterpret_cast<FMOD_DSP*>(feed->GetDSP());
            // Reads of a frame, around the fade's 64, a kit block, a game frame's take at the
            // track's rate; what goes in is a third of each (none at all every fourth read).
            const std::vector<uint32_t> lengths = {1u, 63u, 64u, 65u, 1024u, rate / 20u, 4096u, rate / 4u};
            uint32_t value = 0;
            for (size_t step = 0; step < 3 * lengths.size(); ++step)
            {
                const uint32_t length = lengths[step % lengths.size()];
                const uint32_t give = step % 4 == 3 ? 0u : length / 3u;
                std::vector<float> data(size_t(give) * channels);
                for (float& v : data)
                    v = 0.25f + 0.001f * float(value++ % 100);
                ASSERT_EQ(feed->WriteFrames(data.data(), give), give);
                const uint32_t heldBefore = feed->GetFill() / frameBytes;
                for (const int width : {int(channels), 2})
                {
                    if (width == 2 && channels == 2)
                        continue;
                    GuardedFloats out(size_t(length) * size_t(width));
                    ASSERT_NE(out.data(), nullptr);
                    ASSERT_EQ(VideoAudioData::ReadCallback(&state, nullptr, out.data(), length, width, width),
                              int(FMOD_OK));
                    EXPECT_TRUE(out.LeadIntact()) << "a write before the block, step " << step;
                    // Past the fade-in's 64 frames of silence and what the ring held: silence.
                    size_t lastLoud = 0;
                    for (size_t f = 0; f < length; ++f)
                        for (int c = 0; c < width; ++c)
                        {
                            const float v = out.data()[f * size_t(width) + size_t(c)];
                            ASSERT_TRUE(std::isfinite(v)) << "frame " << f << ", step " << step;
                            if (v != 0.0f)
                                lastLoud = f + 1;
                        }
                    EXPECT_LE(lastLoud, size_t(heldBefore) + 64u) << "step " << step << ", width " << width;
                    const uint32_t fill = feed->GetFill();
                    EXPECT_LE(fill, feed->GetCapacity()) << "the read passed the write, step " << step;
                    // Nothing is taken twice, and a block longer than the fade-in's silence and
                    // what was held drains the ring (the mix-down read then finds it dry).
                    EXPECT_LE(fill / frameBytes, heldBefore) << "step " << step;
                    if (length >= heldBefore + 64u)
                    {
                        EXPECT_EQ(fill, 0u) << "step " << step << ", width " << width;
                    }
                }
            }
            // Through the kit: a game frame's sound at a third of what the mixer takes.
            Frame();
            for (int step = 0; step < 12; ++step)
            {
                const uint32_t give = step % 4 == 3 ? 0u : rate / 60u;
                std::vector<float> data(size_t(give) * channels, 0.25f);
                ASSERT_EQ(feed->WriteFrames(data.data(), give), give);
                Frame();
                const std::vector<float> part = Mix(unsigned(output) / 20);
                for (const float v : part)
                    ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f) << v << " at step " << step;
                EXPECT_LE(feed->GetFill(), feed->GetCapacity());
            }
            source->DestroyVideoAudio(feed);
            DestroyGameObjectHierarchyNative(go);
            Mix(256);
        }
}
} // namespace videoaudiofeedtests
