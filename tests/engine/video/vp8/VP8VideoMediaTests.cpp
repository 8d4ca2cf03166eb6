// The WebM/VP8 media source on clips encoded by the tests: opening (attributes, frame-rate
// estimate, frame count rule, layouts, every failure message), both decode forms against the
// frames' colours, skipping, seeking by cues, rewinding, audio hand-off, and bad files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/video/vp8/VP8VideoMedia.h"
#include "tests/support/ReferenceSound.h"
#include "tools/sample/SampleWebmClips.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vp8mediatests
{
std::vector<std::string> gErrors;
std::vector<std::string> gWarnings;
void RecordLog(const LogEntry& entry, LogType type, bool)
{
    if (type == LogType_Error)
        gErrors.push_back(entry.message.c_str());
    if (type == LogType_Warning)
        gWarnings.push_back(entry.message.c_str());
}

class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/vp8mediaXXXXXX";
        const char* made = mkdtemp(pattern);
        m_Root = made != nullptr ? made : "/tmp";
    }
    ~TempDir()
    {
        const std::string command = "rm -rf '" + m_Root + "'";
        if (std::system(command.c_str()) != 0)
            return;
    }
    const std::string& Root() const { return m_Root; }

private:
    std::string m_Root;
};

class VP8MediaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        s_Dir = new TempDir();
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
        s_Named.clear();
    }
    void SetUp() override
    {
        gErrors.clear();
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&RecordLog);
    }
    void TearDown() override { EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&RecordLog); }

    // The named clips are encoded once per test program.
    static std::string Named(const std::string& name)
    {
        auto found = s_Named.find(name);
        if (found != s_Named.end())
            return found->second;
        const std::string path = Write(name + ".webm", webmtest::MakeNamedClip(name));
        s_Named[name] = path;
        return path;
    }
    static std::string Write(const std::string& file, const std::vector<uint8_t>& bytes)
    {
        const std::string path = s_Dir->Root() + "/" + file;
        EXPECT_TRUE(webmtest::WriteFile(path, bytes));
        return path;
    }

    static TempDir* s_Dir;
    static std::map<std::string, std::string> s_Named;
};
TempDir* VP8MediaTest::s_Dir = nullptr;
std::map<std::string, std::string> VP8MediaTest::s_Named;

struct Rgba
{
    int r, g, b, a;
};

// The pixel at the picture's centre (the image rows run bottom-up; a solid frame does not care).
Rgba Centre(const Image& image)
{
    const uint8_t* p = image.GetRowPtr(image.GetHeight() / 2) + 4 * (image.GetWidth() / 2);
    return Rgba{p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult Near(Rgba got, webmtest::Rgb want, int tolerance, uint64_t frame)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "frame " << frame << ": got " << got.r << "," << got.g << "," << got.b
                                         << " want " << int(want.r) << "," << int(want.g) << "," << int(want.b);
}

TEST_F(VP8MediaTest, BarsOpensWithItsAttributesAndEveryFrameHasItsColour)
{
    VP8VideoMedia media;
    EXPECT_EQ(media.GetCurrentFrame(), -1);
    EXPECT_EQ(media.GetCurrentTime(), -1.0);
    const std::string path = Named("bars");
    ASSERT_TRUE(media.Open(path.c_str(), 'r', SimpleMediaAttributes()));
    EXPECT_TRUE(gErrors.empty()) << gErrors[0];
    MediaAttributes* a = media.GetAttributes();
    uint32_t w = 0, h = 0;
    a->GetSize(w, h);
    EXPECT_EQ(w, 160u);
    EXPECT_EQ(h, 96u);
    int32_t cx, cy, cw, ch;
    a->GetCropRect(cx, cy, cw, ch);
    EXPECT_EQ(cw, 160);
    EXPECT_EQ(ch, 96);
    EXPECT_NEAR(a->GetFrameRate(), 30.0f, 1e-3f);
    EXPECT_EQ(a->GetFrameCount(), 90u);
    EXPECT_EQ(media.GetFrameCount(), 90u);
    EXPECT_NEAR(media.GetDuration(), 3.0, 1e-6);
    EXPECT_EQ(a->GetNativeFormat(), 4);
    EXPECT_EQ(a->GetPixelFormat(), 0);
    EXPECT_EQ(a->GetAudioTrackCount(), 1u);
    EXPECT_EQ(a->GetAudioChannelCount(0), 2u);
    EXPECT_EQ(a->GetAudioSampleRate(0), 44100u);
    EXPECT_STREQ(a->GetAudioLanguage(0).c_str(), "eng");
    EXPECT_EQ(media.GetFrameFromTime(1.0), 30);
    EXPECT_EQ(media.GetFrameFromTime(0.0166), 0);
    EXPECT_EQ(media.GetFrameFromTime(0.0167), 1);
    EXPECT_NEAR(media.GetTimeFromFrame(45), 1.5, 1e-6);
    EXPECT_EQ(media.GetCurrentFrame(), 0);
    EXPECT_FALSE(media.HasAlphaDecoder());

    Image image(160, 96, kTexFormatRGBA32);
    for (uint64_t i = 0; i < 90; ++i)
    {
        VideoFrameInfo info;
        ASSERT_TRUE(media.DecodeFrameRGBA(image, &info)) << i;
        EXPECT_EQ(info.frameIndex, int64_t(i));
        EXPECT_NEAR(info.time, double(i) / 30.0, 1e-4);
        EXPECT_TRUE(Near(Centre(image), webmtest::FrameColour(i), 12, i));
        EXPECT_EQ(Centre(image).a, 255);
    }
    // Past the end: still true and counting, without a picture; the planar form fails.
    VideoFrameInfo info;
    EXPECT_TRUE(media.DecodeFrameRGBA(image, &info));
    EXPECT_EQ(info.frameIndex, 90);
    EXPECT_EQ(media.GetCurrentFrame(), 91);
    Image y(160, 96, kTexFormatAlpha8), u(80, 48, kTexFormatAlpha8), v(80, 48, kTexFormatAlpha8);
    EXPECT_FALSE(media.DecodeFramePlanar(y, u, v, nullptr));
    media.Close();
    EXPECT_EQ(media.GetCurrentFrame(), 0);
    EXPECT_EQ(int64_t(media.GetFrameCount()), -1);
    EXPECT_EQ(media.GetAttributes()->GetFrameCount(), 0u);
    EXPECT_FALSE(media.DecodeFrameRGBA(image, nullptr));
}

TEST_F(VP8MediaTest, PlanarDecodeCopiesTheThreePlanes)
{
    VP8VideoMedia media;
    ASSERT_TRUE(media.Open(Named("bars").c_str(), 'r', SimpleMediaAttributes()));
    Image y(160, 96, kTexFormatAlpha8), u(80, 48, kTexFormatAlpha8), v(80, 48, kTexFormatAlpha8);
    for (uint64_t i = 0; i < 3; ++i)
    {
        VideoFrameInfo info;
        ASSERT_TRUE(media.DecodeFramePlanar(y, u, v, &info));
        EXPECT_EQ(info.frameIndex, int64_t(i));
        const webmtest::Rgb c = webmtest::FrameColour(i);
        const int ey = 16 + ((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8);
        const int eu = 128 + ((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8);
        const int ev = 128 + ((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8);
        for (int row : {0, 47, 95})
            EXPECT_NEAR(y.GetRowPtr(row)[80], ey, 6) << i;
        EXPECT_NEAR(u.GetRowPtr(10)[40], eu, 6) << i;
        EXPECT_NEAR(v.GetRowPtr(40)[79], ev, 6) << i;
    }
    // Without all three images the frame is decoded and counted but nothing is copied.
    ImageReference none;
    y.GetRowPtr(0)[0] = 7;
    VideoFrameInfo info;
    EXPECT_TRUE(media.DecodeFramePlanar(y, u, none, &info));
    EXPECT_EQ(info.frameIndex, 3);
    EXPECT_EQ(y.GetRowPtr(0)[0], 7);
}

// Odd sizes are where the picture's last chroma row and column serve one luma row or column
// alone; the even size is the control.
TEST_F(VP8MediaTest, TheRGBADecodeOfOddAndEvenSizesMatchesTheReferenceConversion)
{
    const int sizes[][2] = {{161, 89}, {160, 96}, {33, 17}, {2, 3}};
    for (const auto& size : sizes)
    {
        webmtest::ClipOptions options;
        options.width = size[0];
        options.height = size[1];
        options.frames = 3;
        options.checker = true;
        std::vector<std::vector<uint8_t>> frames;
        const std::string name = "checker" + std::to_string(size[0]) + "x" + std::to_string(size[1]) + ".webm";
        const std::string path = Write(name, webmtest::MakeClip(options, &frames));
        ASSERT_EQ(frames.size(), 3u);
        VP8VideoMedia media;
        ASSERT_TRUE(media.Open(path.c_str(), 'r', SimpleMediaAttributes())) << name;
        Image image(size[0], size[1], kTexFormatRGBA32);
        for (size_t f = 0; f < frames.size(); ++f)
        {
            ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr)) << name;
            // Each frame on its own: the clip's later frames are inter frames of the first.
            if (f > 0)
                continue;
            int w = 0, h = 0;
            std::vector<uint8_t> want;
            ASSERT_TRUE(webmtest::ReferenceRGBA(frames[f], w, h, want)) << name;
            ASSERT_EQ(w, size[0]);
            ASSERT_EQ(h, size[1]);
            int worst = 0, worstX = -1, worstRow = -1;
            for (int row = 0; row < h; ++row)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 4; ++c)
                    {
                        const int d = std::abs(int(image.GetRowPtr(row)[4 * x + c]) - int(want[(size_t(row) * size_t(w) + size_t(x)) * 4 + size_t(c)]));
                        if (d > worst)
                        {
                            worst = d;
                            worstX = x;
                            worstRow = row;
                        }
                    }
            EXPECT_EQ(worst, 0) << name << " differs by " << worst << " at x " << worstX << ", image row " << worstRow;
        }
    }
}

TEST_F(VP8MediaTest, SeeksSkipsAndRewindLandOnTheirFrames)
{
    VP8VideoMedia media;
    ASSERT_TRUE(media.Open(Named("bars").c_str(), 'r', SimpleMediaAttributes()));
    Image image(160, 96, kTexFormatRGBA32);
    for (uint64_t target : {45u, 10u, 89u, 31u, 0u, 60u})
    {
        ASSERT_TRUE(media.SeekToFrame(target)) << target;
        EXPECT_EQ(media.GetCurrentFrame(), int64_t(target));
        VideoFrameInfo info;
        ASSERT_TRUE(media.DecodeFrameRGBA(image, &info));
        EXPECT_EQ(info.frameIndex, int64_t(target));
        EXPECT_TRUE(Near(Centre(image), webmtest::FrameColour(target), 12, target));
    }
    ASSERT_TRUE(media.SeekToTime(2.5));
    ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
    EXPECT_TRUE(Near(Centre(image), webmtest::FrameColour(75), 12, 75));
    // The current frame answers at once; the frame count and beyond fail.
    EXPECT_TRUE(media.SeekToFrame(76));
    EXPECT_FALSE(media.SeekToFrame(90));
    EXPECT_FALSE(media.SeekToFrame(1000));

    ASSERT_TRUE(media.SkipFrames(5));
    EXPECT_EQ(media.GetCurrentFrame(), 81);
    EXPECT_TRUE(media.SkipFrames(0));
    ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
    EXPECT_TRUE(Near(Centre(image), webmtest::FrameColour(81), 12, 81));

    ASSERT_TRUE(media.Rewind());
    EXPECT_EQ(media.GetCurrentFrame(), 0);
    EXPECT_EQ(media.GetCurrentTime(), 0.0);
    for (uint64_t i = 0; i < 40; ++i)
    {
        ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
        EXPECT_TRUE(Near(Centre(image), webmtest::FrameColour(i), 12, i));
    }
}

// Counts sign changes of the left channel to measure the tone's frequency.
double ToneHz(const std::vector<float>& interleaved, int channels, int rate)
{
    size_t crossings = 0;
    const size_t frames = interleaved.size() / size_t(channels);
    for (size_t i = 1; i < frames; ++i)
        if ((interleaved[(i - 1) * size_t(channels)] < 0.0f) != (interleaved[i * size_t(channels)] < 0.0f))
            ++crossings;
    return double(crossings) / 2.0 / (double(frames) / rate);
}

TEST_F(VP8MediaTest, TheVorbisTrackDeliversTheToneByExchangingArrays)
{
    VP8VideoMedia media;
    ASSERT_TRUE(media.Open(Named("bars").c_str(), 'r', SimpleMediaAttributes()));
    Image image(160, 96, kTexFormatRGBA32);
    std::vector<float> all;
    dynamic_array<float> taken(kMemVideo);
    while (media.GetCurrentFrame() < 90)
    {
        ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
        ASSERT_TRUE(media.TakeAudioSamples(0, taken));
        all.insert(all.end(), taken.begin(), taken.end());
    }
    EXPECT_FALSE(media.TakeAudioSamples(1, taken));
    EXPECT_EQ(media.GetAudioTrack(0)->m_Samples.size(), 0u);
    ASSERT_GT(all.size(), size_t(2 * 44100 * 2.5));
    EXPECT_LE(all.size(), size_t(2 * 44100 * 3.1));
    float peak = 0.0f;
    for (size_t i = 0; i + 1 < all.size(); i += 2)
    {
        EXPECT_FLOAT_EQ(all[i], all[i + 1]);
        peak = std::max(peak, std::fabs(all[i]));
    }
    EXPECT_NEAR(peak, 0.5f, 0.1f);
    EXPECT_NEAR(ToneHz(all, 2, 44100), 440.0, 5.0);

    // A disabled track decodes nothing; a seek drops what was decoded before it.
    ASSERT_TRUE(media.Rewind());
    media.SetAudioTrackEnabled(0, false);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
    ASSERT_TRUE(media.TakeAudioSamples(0, taken));
    EXPECT_EQ(taken.size(), 0u);
    media.SetAudioTrackEnabled(0, true);
    media.SetAudioTrackEnabled(5, false); // out of range: nothing happens
    ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
    ASSERT_TRUE(media.SeekToFrame(40));
    EXPECT_EQ(media.GetAudioTrack(0)->m_Samples.size(), 0u);
    ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
    ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
    ASSERT_TRUE(media.TakeAudioSamples(0, taken));
    EXPECT_GT(taken.size(), 0u);
}

// Vorbis orders six channels FL, C, FR, RL, RR, LFE; the engine's speakers (the order of the
// layout's speaker bits, which the platform's mix reads) go FL, FR, C, LFE, RL, RR (7.1: then SL,
// SR; 6.1: FL, FR, C, LFE, BC, SL, SR). Channel c of the clip is tagged by its level 0.08 (c + 1).
TEST_F(VP8MediaTest, SixChannelVorbisComesOutInTheEnginesSpeakerOrder)
{
    struct Case
    {
        int channels;
        std::vector<int> vorbisChannelOf; // per engine channel
    };
    const Case cases[] = {
        {6, {0, 2, 1, 5, 3, 4}},
        {8, {0, 2, 1, 7, 5, 6, 3, 4}}, // FL, C, FR, SL, SR, RL, RR, LFE into FL, FR, C, LFE, RL, RR, SL, SR
        {3, {0, 2, 1}},                // L, C, R into L, R, C
        {2, {0, 1}},
        {4, {0, 1, 2, 3}}, // quadraphonic: the same order in both
        {5, {0, 2, 1, 3, 4}},       // FL, C, FR, BL, BR into FL, FR, C, BL, BR
        {7, {0, 2, 1, 6, 5, 3, 4}}, // FL, C, FR, SL, SR, BC, LFE into FL, FR, C, LFE, BC, SL, SR
    };
    for (const Case& c : cases)
    {
        webmtest::ClipOptions options;
        options.frames = 30;
        options.audio = {webmtest::AudioKind::kVorbis};
        options.audioChannels = c.channels;
        options.distinctChannels = true;
        options.toneHz = 60.0; // low enough for the LFE channel's narrow band
        const std::string path = Write("channels" + std::to_string(c.channels) + ".webm", webmtest::MakeClip(options));
        VP8VideoMedia media;
        ASSERT_TRUE(media.Open(path.c_str(), 'r', SimpleMediaAttributes()));
        ASSERT_EQ(media.GetAttributes()->GetAudioChannelCount(0), uint32_t(c.channels));
        Image image(160, 96, kTexFormatRGBA32);
        std::vector<float> all;
        dynamic_array<float> taken(kMemVideo);
        while (media.GetCurrentFrame() < 30)
        {
            ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
            ASSERT_TRUE(media.TakeAudioSamples(0, taken));
            all.insert(all.end(), taken.begin(), taken.end());
        }
        const size_t n = size_t(c.channels);
        ASSERT_GT(all.size(), n * 20000);
        for (size_t e = 0; e < n; ++e)
        {
            float peak = 0.0f;
            for (size_t i = e; i < all.size(); i += n)
                peak = std::max(peak, std::fabs(all[i]));
            // The channel whose level is nearest (the LFE channel's coding overshoots its level).
            int nearest = 0;
            for (int k = 1; k < c.channels; ++k)
                if (std::fabs(peak - 0.08 * (k + 1)) < std::fabs(peak - 0.08 * (nearest + 1)))
                    nearest = k;
            EXPECT_EQ(nearest, c.vorbisChannelOf[e]) << c.channels << " channels, engine channel " << e << " peak " << peak;
        }
    }
}

TEST_F(VP8MediaTest, AlphaClipsDecodeTheAlphaFramesBesideTheColour)
{
    VP8VideoMedia media;
    ASSERT_TRUE(media.Open(Named("alpha").c_str(), 'r', SimpleMediaAttributes()));
    EXPECT_TRUE(media.HasAlphaDecoder());
    EXPECT_EQ(media.GetAttributes()->GetPixelFormat(), 1);
    EXPECT_EQ(media.GetOutputWidth(), 160u);
    Image image(160, 96, kTexFormatRGBA32);
    for (uint64_t i = 0; i < 6; ++i)
    {
        ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
        EXPECT_TRUE(Near(Centre(image), webmtest::FrameColour(i), 12, i));
        EXPECT_NEAR(Centre(image).a, webmtest::FrameAlpha(i), 6) << i;
    }
    // The planar form puts the alpha frame's luma to the right of the colour's.
    Image y(320, 96, kTexFormatAlpha8), u(80, 48, kTexFormatAlpha8), v(80, 48, kTexFormatAlpha8);
    ASSERT_TRUE(media.DecodeFramePlanar(y, u, v, nullptr));
    EXPECT_NEAR(y.GetRowPtr(48)[240], webmtest::FrameAlpha(6), 6);
    ASSERT_TRUE(media.SeekToFrame(50));
    ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
    EXPECT_NEAR(Centre(image).a, webmtest::FrameAlpha(50), 6);
}

TEST_F(VP8MediaTest, TheSplitLayoutHalvesTheOutputWidthOnlyForFormatsOneAndThree)
{
    const std::string path = Named("split");
    for (int32_t format : {0, 1, 2, 3})
    {
        SimpleMediaAttributes requested;
        requested.SetPixelFormat(format);
        VP8VideoMedia media;
        ASSERT_TRUE(media.Open(path.c_str(), 'r', requested));
        const bool split = format == 1 || format == 3;
        EXPECT_EQ(media.GetOutputWidth(), split ? 160u : 320u) << format;
        uint32_t w = 0, h = 0;
        media.GetAttributes()->GetSize(w, h);
        EXPECT_EQ(w, split ? 160u : 320u) << format;
        EXPECT_EQ(media.GetAttributes()->GetPixelFormat(), split ? format : 0);
        float ax = 0, ay = 0;
        media.GetAttributes()->GetPixelAspect(ax, ay);
        EXPECT_FLOAT_EQ(ax, split ? 1.0f : 0.5f);
        if (!split)
            continue;
        Image image(160, 96, kTexFormatRGBA32);
        for (uint64_t i = 0; i < 4; ++i)
        {
            ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
            EXPECT_TRUE(Near(Centre(image), webmtest::FrameColour(i), 12, i));
            EXPECT_NEAR(Centre(image).a, webmtest::FrameAlpha(i), 8) << i;
        }
    }
}

TEST_F(VP8MediaTest, ALiveClipEstimatesItsRateAndLengthAndCannotSeek)
{
    VP8VideoMedia media;
    gWarnings.clear();
    const std::string path = Named("live");
    ASSERT_TRUE(media.Open(path.c_str(), 'r', SimpleMediaAttributes()));
    EXPECT_NEAR(media.GetAttributes()->GetFrameRate(), 30.0f, 0.2f);
    EXPECT_TRUE(media.IsLengthEstimated());
    EXPECT_EQ(media.GetFrameCount(), 90u);
    EXPECT_EQ(media.GetAttributes()->GetFrameCount(), 90u);
    EXPECT_NEAR(media.GetDuration(), 3.0, 0.05);
    ASSERT_EQ(gWarnings.size(), 1u);
    EXPECT_EQ(gWarnings[0], "Warning: " + path +
                                " states no duration: its length of 90 frames is estimated and counted as it plays; it "
                                "cannot seek without cues");
    // No cues: no seek, not even to where it stands.
    EXPECT_FALSE(media.SeekToFrame(0));
    EXPECT_FALSE(media.SeekToFrame(10));
    EXPECT_FALSE(media.SeekToTime(1.0));
    // The estimate put the reader back at the start; every frame plays.
    Image image(160, 96, kTexFormatRGBA32);
    for (uint64_t i = 0; i < 90; ++i)
    {
        ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr)) << i;
        if (i < 3)
        {
            EXPECT_TRUE(Near(Centre(image), webmtest::FrameColour(i), 12, i));
        }
    }
    EXPECT_EQ(media.GetFrameCount(), 90u);
}

// Files without a duration: the count comes from the times of their last frames and is set to
// the frames read when the stream ends; under 1 fps the rate is not truncated to none.
TEST_F(VP8MediaTest, LengthsWithoutADurationAreEstimatedAndCountedAsTheyPlay)
{
    struct Case
    {
        const char* name;
        webmtest::ClipOptions options;
        uint64_t estimated, played;
        bool seeks;
    };
    auto live = [](int frames, double fps) {
        webmtest::ClipOptions o;
        o.width = 32;
        o.height = 16;
        o.frames = frames;
        o.fps = fps;
        o.live = true;
        return o;
    };
    std::vector<Case> cases;
    cases.push_back({"live 15 fps", live(45, 15.0), 45, 45, false});
    cases.push_back({"live under 1 fps", live(5, 0.5), 5, 5, false});
    // Laced frames follow their block's time at the rate (here the track's default duration).
    webmtest::ClipOptions laced = live(12, 30.0);
    laced.live = false;
    laced.writeDuration = false;
    laced.cues = false;
    laced.framesPerBlock = 3;
    laced.clusterSeconds = 10.0;
    cases.push_back({"laced", laced, 12, 12, false});
    // A late last frame: the estimate runs to its time, the stream shows 41 frames.
    webmtest::ClipOptions gap = live(41, 30.0);
    for (int i = 0; i < 40; ++i)
        gap.videoTimesMs.push_back(int64_t(std::lround(i * 1000.0 / 30.0)));
    gap.videoTimesMs.push_back(5000);
    cases.push_back({"live with a gap", gap, 151, 41, false});
    // No duration but cues: the cues still seek.
    webmtest::ClipOptions cued = live(60, 30.0);
    cued.live = false;
    cued.writeDuration = false;
    cases.push_back({"cued without a duration", cued, 60, 60, true});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VP8VideoMedia media;
        ASSERT_TRUE(media.Open(Write("noduration.webm", webmtest::MakeClip(c.options)).c_str(), 'r', SimpleMediaAttributes()));
        EXPECT_TRUE(media.IsLengthEstimated());
        EXPECT_EQ(media.GetFrameCount(), c.estimated);
        EXPECT_NEAR(media.GetDuration(), double(c.estimated) / c.options.fps, 0.1 / c.options.fps);
        EXPECT_EQ(media.SeekToFrame(c.estimated / 2), c.seeks);
        ASSERT_TRUE(media.Rewind());
        Image y(32, 16, kTexFormatAlpha8), u(16, 8, kTexFormatAlpha8), v(16, 8, kTexFormatAlpha8);
        uint64_t decoded = 0;
        while (decoded < 200 && media.DecodeFramePlanar(y, u, v, nullptr))
            ++decoded;
        EXPECT_EQ(decoded, c.played);
        EXPECT_EQ(media.GetFrameCount(), c.played);
        // The CPU conversion path answers true past the end (it holds the last picture) and
        // moves on: the count the end set stays, so the position passes it and the clip ends.
        ASSERT_TRUE(media.Rewind());
        Image rgba(32, 16, kTexFormatRGBA32);
        for (uint64_t i = 0; i < c.played + 20; ++i)
            ASSERT_TRUE(media.DecodeFrameRGBA(rgba, nullptr)) << i;
        EXPECT_EQ(media.GetFrameCount(), c.played);
        EXPECT_GT(uint64_t(media.GetCurrentFrame()), media.GetFrameCount());
        // Played from the start on the RGBA path alone, the end sets the count the same way.
        VP8VideoMedia fresh;
        ASSERT_TRUE(fresh.Open(Write("noduration.webm", webmtest::MakeClip(c.options)).c_str(), 'r', SimpleMediaAttributes()));
        uint64_t shown = 0;
        while (shown < 400 && uint64_t(fresh.GetCurrentFrame()) < fresh.GetFrameCount() &&
               fresh.DecodeFrameRGBA(rgba, nullptr))
            ++shown;
        EXPECT_EQ(fresh.GetFrameCount(), c.played);
        EXPECT_EQ(shown, c.played + (c.estimated > c.played ? 1u : 0u));
    }
    // With a duration, a clip under 1 fps counts its frames (DefaultDuration 2 s).
    webmtest::ClipOptions slow;
    slow.width = 32;
    slow.height = 16;
    slow.frames = 5;
    slow.fps = 0.5;
    VP8VideoMedia media;
    ASSERT_TRUE(media.Open(Write("slow.webm", webmtest::MakeClip(slow)).c_str(), 'r', SimpleMediaAttributes()));
    EXPECT_FALSE(media.IsLengthEstimated());
    EXPECT_NEAR(media.GetAttributes()->GetFrameRate(), 0.5f, 1e-4f);
    EXPECT_EQ(media.GetFrameCount(), 5u);
    EXPECT_NEAR(media.GetDuration(), 10.0, 1e-6);
}

TEST_F(VP8MediaTest, FrameRatesOutsideTheRangeAreEstimatedAndTheCountRuleTruncates)
{
    struct Case
    {
        double element;
        std::vector<int64_t> times;
        float expectRate;
        double duration;
        uint64_t expectCount;
    };
    const std::vector<Case> cases = {
        {120.0, {}, 120.0f, 3.0, 360},       // 120 is used as it is
        {120.5, {}, 30.0f, 3.0, 87},         // above 120: estimated (29.94, counted as 29)
        {29.97, {}, 29.97f, 10.0, 290},      // the rate truncated to 29 in the count
        {0.0, {0, 0, 0, 0, 0}, 0.0f, 3.0, 0}, // no distinct timestamps: no rate, no frames
        {0.0, {0, 40, 40, 40, 40}, 0.0f, 3.0, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        webmtest::ClipOptions o;
        o.frames = c.times.empty() ? 12 : int(c.times.size());
        o.frameRateElement = c.element;
        o.defaultDuration = false;
        o.durationSeconds = c.duration;
        o.videoTimesMs = c.times;
        const std::string path = Write("rate" + std::to_string(i) + ".webm", webmtest::MakeClip(o));
        VP8VideoMedia media;
        ASSERT_TRUE(media.Open(path.c_str(), 'r', SimpleMediaAttributes())) << i;
        EXPECT_NEAR(media.GetAttributes()->GetFrameRate(), c.expectRate, 0.3f) << i;
        EXPECT_EQ(media.GetFrameCount(), c.expectCount) << i;
        if (c.expectRate == 0.0f)
        {
            EXPECT_EQ(media.GetFrameFromTime(1.0), 0);
            EXPECT_EQ(media.GetTimeFromFrame(5), 0.0);
            EXPECT_EQ(media.GetDuration(), 0.0);
        }
    }
}

const uint8_t kSegmentId[4] = {0x18, 0x53, 0x80, 0x67};

TEST_F(VP8MediaTest, OpenFailuresLogTheirMessages)
{
    const std::string garbage = Write("garbage.webm", std::vector<uint8_t>(300, 0x42));
    webmtest::ClipOptions vp9;
    vp9.frames = 3;
    vp9.videoCodecId = "V_VP9";
    const std::string vp9Path = Write("vp9.webm", webmtest::MakeClip(vp9));
    webmtest::ClipOptions later;
    later.frames = 3;
    later.secondVideoTrackFirst = true;
    const std::string laterPath = Write("later.webm", webmtest::MakeClip(later));
    // Only the EBML header and an empty segment.
    std::vector<uint8_t> bars = webmtest::MakeClip(vp9);
    const size_t segmentAt = size_t(std::search(bars.begin(), bars.end(), kSegmentId, kSegmentId + 4) - bars.begin());
    ASSERT_LT(segmentAt, bars.size());
    std::vector<uint8_t> headerOnly(bars.begin(), bars.begin() + long(segmentAt));
    const std::vector<uint8_t> emptySegment = {0x18, 0x53, 0x80, 0x67, 0x80};
    headerOnly.insert(headerOnly.end(), emptySegment.begin(), emptySegment.end());
    const std::string emptyPath = Write("empty.webm", headerOnly);
    const std::string missing = s_Dir->Root() + "/missing.webm";

    struct Case
    {
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {garbage, "Error: Unable to read movie header for " + garbage + "\n\nmkvparser::EBMLHeader::Parse() failed"},
        {missing, "Error: Unable to read movie header for " + missing + "\n\nmkvparser::EBMLHeader::Parse() failed"},
        {vp9Path, "Error: Unsupported video codec 'VP9' found in " + vp9Path},
        {laterPath, "Error: Unsupported video codec 'VP9' found in " + laterPath},
        {emptyPath, "Error: No video tracks were found in " + emptyPath},
        // A file: prefix without the slashes is used whole.
        {"file:" + garbage, "Error: Unable to read movie header for file:" + garbage +
                                "\n\nmkvparser::EBMLHeader::Parse() failed"},
    };
    for (const Case& c : cases)
    {
        gErrors.clear();
        VP8VideoMedia media;
        EXPECT_FALSE(media.Open(c.path.c_str(), 'r', SimpleMediaAttributes())) << c.path;
        ASSERT_EQ(gErrors.size(), 1u) << c.path;
        EXPECT_EQ(gErrors[0], c.message);
        EXPECT_EQ(int64_t(media.GetFrameCount()), -1);
    }
    // The header's first element must be right: the segment's start is refused otherwise.
    std::vector<uint8_t> badSegment = bars;
    badSegment[segmentAt] = 0x1F; // no longer the segment's identifier
    gErrors.clear();
    VP8VideoMedia media;
    EXPECT_FALSE(media.Open(Write("badsegment.webm", badSegment).c_str(), 'r', SimpleMediaAttributes()));
    ASSERT_EQ(gErrors.size(), 1u);
    EXPECT_NE(gErrors[0].find("mkvparser::Segment::"), std::string::npos) << gErrors[0];

    gErrors.clear();
    EXPECT_FALSE(media.Open(Named("bars").c_str(), 'w', SimpleMediaAttributes()));
    EXPECT_TRUE(gErrors.empty());
}

TEST_F(VP8MediaTest, TheFilePrefixIsDroppedWithoutRegardToCase)
{
    for (const char* prefix : {"file://", "FILE://", "File://"})
    {
        VP8VideoMedia media;
        const std::string path = std::string(prefix) + Named("bars");
        ASSERT_TRUE(media.Open(path.c_str(), 'r', SimpleMediaAttributes())) << prefix;
        EXPECT_STREQ(media.GetPath().c_str(), Named("bars").c_str());
    }
}

TEST_F(VP8MediaTest, AnOpusTrackIsListedEmptyBesideTheVorbisTrack)
{
    VP8VideoMedia media;
    const std::string path = Named("twotracks");
    ASSERT_TRUE(media.Open(path.c_str(), 'r', SimpleMediaAttributes()));
    ASSERT_EQ(gErrors.size(), 1u);
    EXPECT_EQ(gErrors[0], "Error: Unsupported codec 'OPUS' found in audio track 1 of " + path);
    MediaAttributes* a = media.GetAttributes();
    ASSERT_EQ(a->GetAudioTrackCount(), 2u);
    EXPECT_EQ(a->GetAudioChannelCount(0), 2u);
    EXPECT_EQ(a->GetAudioChannelCount(1), 0u);
    EXPECT_EQ(a->GetAudioSampleRate(1), 0u);
    EXPECT_STREQ(a->GetAudioLanguage(1).c_str(), "");
    EXPECT_EQ(media.GetAudioTrack(1), nullptr);
    Image image(160, 96, kTexFormatRGBA32);
    dynamic_array<float> taken(kMemVideo);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
    EXPECT_TRUE(media.TakeAudioSamples(0, taken));
    EXPECT_GT(taken.size(), 0u);
    EXPECT_FALSE(media.TakeAudioSamples(1, taken));
}

TEST_F(VP8MediaTest, CommentHeadersOf255BytesOrMoreKeepTheTrackAudible)
{
    webmtest::ClipOptions o;
    o.frames = 15;
    o.audio = {webmtest::AudioKind::kVorbis};
    o.longComment = true;
    o.language = "";
    VP8VideoMedia media;
    ASSERT_TRUE(media.Open(Write("longcomment.webm", webmtest::MakeClip(o)).c_str(), 'r', SimpleMediaAttributes()));
    ASSERT_NE(media.GetAudioTrack(0), nullptr);
    EXPECT_EQ(media.GetAttributes()->GetAudioChannelCount(0), 2u);
    EXPECT_STREQ(media.GetAttributes()->GetAudioLanguage(0).c_str(), "");
    Image image(160, 96, kTexFormatRGBA32);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(media.DecodeFrameRGBA(image, nullptr));
    dynamic_array<float> taken(kMemVideo);
    ASSERT_TRUE(media.TakeAudioSamples(0, taken));
    EXPECT_GT(taken.size(), 0u);
}

TEST_F(VP8MediaTest, FramesOfAnotherSizeThanTheOpenedOneFail)
{
    webmtest::ClipOptions o;
    o.frames = 4;
    o.declaredWidth = 320; // the frames are 160 wide
    VP8VideoMedia media;
    ASSERT_TRUE(media.Open(Write("wrongsize.webm", webmtest::MakeClip(o)).c_str(), 'r', SimpleMediaAttributes()));
    Image image(320, 96, kTexFormatRGBA32);
    EXPECT_FALSE(media.DecodeFrameRGBA(image, nullptr));
    Image y(320, 96, kTexFormatAlpha8), u(160, 48, kTexFormatAlpha8), v(160, 48, kTexFormatAlpha8);
    EXPECT_FALSE(media.DecodeFramePlanar(y, u, v, nullptr));
    // A target smaller than the picture is refused before anything is decoded.
    VP8VideoMedia bars;
    ASSERT_TRUE(bars.Open(Named("bars").c_str(), 'r', SimpleMediaAttributes()));
    Image small(100, 96, kTexFormatRGBA32);
    EXPECT_FALSE(bars.DecodeFrameRGBA(small, nullptr));
}

// Sizes a file states: a picture size is taken only up to what real assets have (the stated
// size sizes the decoder and the frame pool before any frame shows its own); a display size only
// scales the aspect; a duration only counts frames (the pool takes no more than it asks).
TEST_F(VP8MediaTest, StatedSizesAreTakenOnlyWithinTheirBounds)
{
    struct Case
    {
        int width, height;          // stated by the track (the frames are 32 x 16)
        int displayWidth;           // 0: the coded width
        double durationSeconds;     // < 0: the frames' own
        bool opens;
    };
    const Case cases[] = {
        {16383, 16383, 0, -1.0, false}, // the hostile file: 16.6 GB of frame pool
        {16383, 16, 0, -1.0, false},
        {32, 16383, 0, -1.0, false},
        {8193, 16, 0, -1.0, false},
        {8192, 8192, 0, -1.0, false}, // each side taken, the area not
        {7680, 4320, 0, -1.0, true},  // 8K
        {8192, 4608, 0, -1.0, true},
        {32, 16, 0, -1.0, true},
        {32, 16, 1 << 30, -1.0, true}, // a display size scales the aspect only
        {32, 16, 0, 1e8, true},         // a duration beyond any clip counts frames only
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " shown " << c.displayWidth << " lasting "
                                        << c.durationSeconds);
        webmtest::ClipOptions o;
        o.width = 32;
        o.height = 16;
        o.frames = 3;
        o.declaredWidth = c.width;
        o.declaredHeight = c.height;
        o.declaredDisplayWidth = c.displayWidth;
        o.durationSeconds = c.durationSeconds;
        gErrors.clear();
        VP8VideoMedia media;
        const bool opened = media.Open(Write("stated.webm", webmtest::MakeClip(o)).c_str(), 'r', SimpleMediaAttributes());
        EXPECT_EQ(opened, c.opens);
        if (!c.opens)
        {
            ASSERT_EQ(gErrors.size(), 1u);
            EXPECT_NE(gErrors[0].find("states a picture of " + std::to_string(c.width) + " x " + std::to_string(c.height)),
                      std::string::npos)
                << gErrors[0];
            continue;
        }
        EXPECT_TRUE(gErrors.empty());
        float aspectX = 0.0f, aspectY = 0.0f;
        media.GetAttributes()->GetPixelAspect(aspectX, aspectY);
        EXPECT_GT(aspectX, 0.0f);
        if (c.durationSeconds > 0.0)
        {
            EXPECT_GT(media.GetFrameCount(), uint64_t(1) << 31);
        }
    }
}

// The frames the reference decoder (libavformat's demuxer, libavcodec's VP8 decoder) gets from a
// file: every whole block before a cut, the block the cut runs through left out.
int ReferenceFrameCount(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    int frames = -1;
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                           : -1;
    const AVCodec* codec = stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (context != nullptr && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) >= 0)
    {
        frames = 0;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(context, frame) == 0)
                ++frames;
        };
        while (av_read_frame(format, packet) >= 0)
        {
            if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0)
                drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(context, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
}

// A file cut anywhere plays the frames of every block before the cut, the cut cluster's too, as
// the reference decoder does, and then ends; a file without a duration takes those frames as its
// length when the end comes, whichever path decodes it.
TEST_F(VP8MediaTest, TruncatedFilesPlayTheFramesTheReferenceDecodes)
{
    webmtest::ClipOptions liveOptions;
    liveOptions.frames = 90;
    liveOptions.live = true;
    const struct
    {
        const char* name;
        std::vector<uint8_t> whole;
    } clips[] = {{"bars", webmtest::MakeNamedClip("bars")}, {"live", webmtest::MakeClip(liveOptions)}};
    for (const auto& clip : clips)
        for (double fraction : {0.02, 0.1, 0.5, 0.8})
        {
            SCOPED_TRACE(testing::Message() << clip.name << " cut at " << fraction);
            const std::vector<uint8_t> cut(clip.whole.begin(), clip.whole.begin() + long(double(clip.whole.size()) * fraction));
            const std::string path = Write("cut.webm", cut);
            const int reference = ReferenceFrameCount(path);
            VP8VideoMedia media;
            if (!media.Open(path.c_str(), 'r', SimpleMediaAttributes()))
            {
                EXPECT_LE(reference, 0);
                continue;
            }
            Image y(160, 96, kTexFormatAlpha8), u(80, 48, kTexFormatAlpha8), v(80, 48, kTexFormatAlpha8);
            int decoded = 0;
            while (decoded < 200 && media.DecodeFramePlanar(y, u, v, nullptr))
                ++decoded;
            EXPECT_EQ(decoded, reference);
            if (fraction >= 0.5)
            {
                EXPECT_GE(decoded, 29);
            }
            if (!media.IsLengthEstimated())
                continue;
            EXPECT_EQ(media.GetFrameCount(), uint64_t(decoded));
            // The CPU path from the start: the count the end sets ends the clip.
            VP8VideoMedia fresh;
            ASSERT_TRUE(fresh.Open(path.c_str(), 'r', SimpleMediaAttributes()));
            Image rgba(160, 96, kTexFormatRGBA32);
            int shown = 0;
            while (shown < 200 && uint64_t(fresh.GetCurrentFrame()) < fresh.GetFrameCount() &&
                   fresh.DecodeFrameRGBA(rgba, nullptr))
                ++shown;
            EXPECT_EQ(fresh.GetFrameCount(), uint64_t(decoded));
            EXPECT_LE(shown, decoded + 1);
        }
}
} // namespace vp8mediatests

namespace vp8mediatests
{
// Writes the fuzz target's seed clips (small versions of the named clips and a laced one) when
// QUARN_WRITE_WEBM_SEEDS names a folder: `video_vp8_tests --gtest_filter=*Seeds*`.
TEST(VP8MediaSeeds, WriteTheFuzzSeedsWhenAsked)
{
    const char* dir = std::getenv("QUARN_WRITE_WEBM_SEEDS");
    if (dir == nullptr)
        GTEST_SKIP() << "QUARN_WRITE_WEBM_SEEDS is not set";
    struct Seed
    {
        const char* name;
        webmtest::ClipOptions options;
    };
    std::vector<Seed> seeds(8);
    for (Seed& s : seeds)
    {
        s.options.width = 32;
        s.options.height = 16;
        s.options.frames = 8;
        s.options.clusterSeconds = 0.1;
        s.options.audioRate = 8000;
    }
    seeds[0].name = "bars";
    seeds[0].options.audio = {webmtest::AudioKind::kVorbis};
    seeds[1].name = "alpha";
    seeds[1].options.alpha = true;
    seeds[2].name = "split";
    seeds[2].options.split = true;
    seeds[3].name = "live";
    seeds[3].options.live = true;
    seeds[4].name = "twotracks";
    seeds[4].options.audio = {webmtest::AudioKind::kVorbis, webmtest::AudioKind::kOpus};
    seeds[4].options.audioChannels = 1;
    seeds[5].name = "laced";
    seeds[5].options.framesPerBlock = 3;
    seeds[5].options.clusterSeconds = 10.0;
    // An odd size (its chroma's last row and column serve one luma row or column) with a
    // six-channel track (reordered into the engine's speakers).
    seeds[6].name = "odd-surround";
    seeds[6].options.width = 17;
    seeds[6].options.height = 9;
    seeds[6].options.checker = true;
    seeds[6].options.audio = {webmtest::AudioKind::kVorbis};
    seeds[6].options.audioChannels = 6;
    seeds[7].name = "odd-eight";
    seeds[7].options.width = 5;
    seeds[7].options.height = 3;
    seeds[7].options.audio = {webmtest::AudioKind::kVorbis};
    seeds[7].options.audioChannels = 8;
    // The track states 16383 x 16383 over frames of 32 x 16: refused before a frame pool is made.
    seeds.push_back(Seed{"stated-16383", seeds[3].options});
    seeds.back().options.live = false;
    seeds.back().options.frames = 2;
    seeds.back().options.declaredWidth = 16383;
    seeds.back().options.declaredHeight = 16383;
    for (const Seed& s : seeds)
        EXPECT_TRUE(webmtest::WriteFile(std::string(dir) + "/" + s.name + ".webm", webmtest::MakeClip(s.options)));
}
} // namespace vp8mediatests

namespace vp8mediatests
{
// A looping clip's every lap begins with Rewind. ffmpeg's muxer stores the first Vorbis blocks
// ahead of the first video block; a lap read from the video block on lost them and the packet
// they prime (1,160 samples of every lap after the first at 44.1 kHz, heard as a gap at each loop
// point). Every lap decodes the sound of the first read, which is ffmpeg's own decode of the file
// up to the clip's end.
TEST_F(VP8MediaTest, EveryLapAfterARewindDecodesTheWholeSoundAsTheReference)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    for (const int rate : {8000, 22050, 44100, 96000})
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const std::string path = folder.File("loop" + std::to_string(rate) + ".webm");
        std::string failure;
        ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=441:sample_rate=" +
                                            std::to_string(rate) +
                                            ":duration=2 -f lavfi -i testsrc2=size=64x48:rate=30:duration=2 "
                                            "-map 0:a -map 1:v -c:v libvpx -b:v 200k -c:a libvorbis -q:a 6 '" +
                                            path + "'",
                                        &failure))
            << failure;
        const std::vector<float> reference = referencesound::ReferenceDecode(path, 1, rate);
        ASSERT_GT(reference.size(), size_t(rate));
        VP8VideoMedia media;
        ASSERT_TRUE(media.Open(path.c_str(), 'r', SimpleMediaAttributes()));
        Image image(64, 48, kTexFormatRGBA32);
        dynamic_array<float> taken(kMemVideo);
        for (int lap = 0; lap < 3; ++lap)
        {
            SCOPED_TRACE(testing::Message() << "lap " << lap);
            if (lap > 0)
            {
                ASSERT_TRUE(media.Rewind());
            }
            std::vector<float> sound;
            for (int frame = 0; frame < 200 && media.DecodeFrameRGBA(image, nullptr); ++frame)
            {
                ASSERT_TRUE(media.TakeAudioSamples(0, taken));
                sound.insert(sound.end(), taken.begin(), taken.end());
            }
            ASSERT_TRUE(media.TakeAudioSamples(0, taken));
            sound.insert(sound.end(), taken.begin(), taken.end());
            // The clip's length of it: the padding of the last Vorbis block past the clip's end
            // is not a lap's (at 8 kHz the file's duration, set by that block, is longer still).
            const size_t clipLength = size_t(std::llround(media.GetDuration() * rate));
            ASSERT_EQ(sound.size(), std::min(reference.size(), clipLength));
            float worst = 0.0f;
            for (size_t i = 0; i < sound.size(); ++i)
                worst = std::max(worst, std::fabs(sound[i] - reference[i]));
            EXPECT_LT(worst, 1e-4f);
        }
    }
}
} // namespace vp8mediatests
