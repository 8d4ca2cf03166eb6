// The decoded frame pool and the memory output over a scripted media source: pool sizes and
// readiness, decode order and release, the frame due across a loop's wrap, skips ahead when
// decoding falls behind, the layout and decode pass a source's attributes choose, and a frame's
// audio taken with it.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/video/playback/MediaAttributes.h"
#include "engine/video/playback/VideoDecodeShader.h"
#include "engine/video/playback/VideoMediaOutput.h"
#include "engine/video/playback/VideoPlayback.h"

namespace videomediaoutputtests
{
// A source of `frames` RGBA frames at 30 fps whose first pixel carries the frame index; its
// attributes say what the test sets.
class ScriptedMedia : public VideoClipMedia
{
public:
    SimpleMediaAttributes attributes;
    uint64_t frames = 5;
    uint64_t next = 0;
    bool planar = true;
    int nativeFormat = 4;
    int failEvery = 0;
    dynamic_array<float> pendingAudio{kMemVideo};

    MediaAttributes* GetAttributes() override { return &attributes; }
    void SetAudioTrackEnabled(uint16_t, bool) override {}
    bool ReadFrame(ImageReference& image) override { return DecodeFrameRGBA(image, nullptr); }
    bool TakeAudioSamples(uint16_t track, dynamic_array<float>& samples) override
    {
        if (track != 0)
            return false;
        samples.clear();
        for (float s : pendingAudio)
            samples.push_back(s);
        pendingAudio.clear();
        return true;
    }
    bool SeekToFrame(uint64_t frame) override
    {
        next = frame;
        return true;
    }
    double GetDuration() override { return double(frames) / 30.0; }
    uint64_t GetFrameCount() override { return frames; }
    int64_t GetFrameFromTime(double time) override { return int64_t(time * 30.0 + 0.5); }
    double GetTimeFromFrame(uint64_t frame) override { return double(frame) / 30.0; }
    core::string GetPath() override { return core::string("scripted"); }
    bool Open(const char*, uint64_t, uint64_t, char, const MediaAttributes&) override { return true; }
    void Close() override {}
    bool DecodeFrameRGBA(ImageReference& image, VideoFrameInfo* info) override
    {
        const uint64_t index = next++;
        if (info != nullptr)
        {
            info->frameIndex = int64_t(index);
            info->time = double(index) / 30.0;
        }
        if (failEvery > 0 && (index + 1) % uint64_t(failEvery) == 0)
            return false;
        if (image.IsValidImage())
            image.GetImageData()[0] = uint8_t(index);
        pendingAudio.push_back(float(index));
        return true;
    }
    bool DecodeFramePlanar(ImageReference& y, ImageReference&, ImageReference&, VideoFrameInfo* info) override
    {
        return DecodeFrameRGBA(y, info);
    }
    bool SkipFrames(uint64_t count) override
    {
        next += count;
        return true;
    }
    bool Rewind() override
    {
        next = 0;
        return true;
    }
    void Abort() override {}
    bool IsAborted() override { return false; }
    bool IsPlanar() override { return planar; }
};

// A playback that records the seeks the output asks for.
class RecordingPlayback : public VideoPlayback
{
public:
    VideoClipPresentationClock clock;
    float speed = 1.0f;
    float frameRate = 30.0f;
    float duration = 10.0f;
    uint64_t frameCount = 300;
    bool loop = true;
    bool playing = true;
    std::vector<double> seeks;

    bool IsPlaying() override { return playing; }
    bool CanSetTime() override { return true; }
    double GetTime() override { return 0.0; }
    bool CanStep() override { return false; }
    bool GetLoop() override { return loop; }
    void SetLoop(bool value) override { loop = value; }
    uint32_t GetWidth() override { return 4; }
    uint32_t GetHeight() override { return 4; }
    float GetFrameRate() override { return frameRate; }
    float GetDuration() override { return duration; }
    uint64_t GetFrameCount() override { return frameCount; }
    int32_t GetPixelFormat() override { return 0; }
    int32_t GetStatus() override { return 0; }
    bool IsReady() override { return true; }
    bool UpdateTexture(Texture*, int64_t&) override { return false; }
    bool UpdateTextureAtTime(Texture*, int64_t&, double) override { return false; }
    uint16_t GetAudioTrackCount() override { return 1; }
    core::string GetAudioLanguageCode(uint16_t) override { return core::string(); }
    uint16_t GetAudioChannelCount(uint16_t) override { return 1; }
    bool SupportsDirectAudio() override { return false; }
    float GetDirectAudioVolume(uint16_t) override { return 0.0f; }
    void SetDirectAudioVolume(uint16_t, float) override {}
    bool GetDirectAudioMute(uint16_t) override { return false; }
    void SetDirectAudioMute(uint16_t, bool) override {}
    void Play() override {}
    void Pause() override {}
    void Stop() override {}
    void SeekToTime(SeekCallback callback, void* userData, double time) override
    {
        seeks.push_back(time);
        if (callback != nullptr)
            callback(userData);
    }
    void SeekToFrame(int64_t, SeekCallback, void*) override {}
    void StepForward() override {}
    float GetPlaybackSpeed() override { return speed; }
    void SetPlaybackSpeed(float value) override { speed = value; }
    VideoPresentationClock* GetPresentationClock() override { return &clock; }
};

void SetFrameTimes(VideoClipImagePool& pool, const std::vector<double>& times)
{
    for (double t : times)
    {
        VideoClipImage* frame = pool.ClaimFree();
        ASSERT_NE(frame, nullptr);
        pool.MarkDecoded(frame, uint64_t(t * 30.0 + 0.5), t);
    }
}

TEST(VideoClipImagePool, AFiveFrameClipGetsFiveFramesAndIsReadyWithTwo)
{
    ScriptedMedia media;
    media.attributes.SetSize(4, 4);
    int32_t status = -1;
    VideoMediaMemoryOutput output(media, false, 16, status, 1.0 / 30.0);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(output.IsYUV());
    EXPECT_EQ(output.GetPool().GetCount(), 5u);
    RecordingPlayback playback;
    int64_t index = -1;
    EXPECT_TRUE(output.DecodeNext(playback, index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(output.IsReady());
    EXPECT_TRUE(output.DecodeNext(playback, index));
    EXPECT_TRUE(output.IsReady());
    EXPECT_TRUE(output.HasFreeFrame());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(output.DecodeNext(playback, index));
    EXPECT_FALSE(output.HasFreeFrame());
    EXPECT_FALSE(output.DecodeNext(playback, index)) << "no free frame";
    double next = -1.0;
    ASSERT_TRUE(output.GetNextFrameTime(next));
    EXPECT_DOUBLE_EQ(next, 0.0);
    output.Reset();
    EXPECT_EQ(output.GetReadyFrameCount(), 0u);
}

// The size a source passes on is the file's word: beyond what real assets have the output
// reserves no pool and fails, whether or not it may convert on the GPU; within it the pool is
// made.
TEST(VideoMediaMemoryOutput, ASizeBeyondRealAssetsReservesNoPool)
{
    struct Case
    {
        uint32_t width, height;
        bool yuv;
        int32_t status;
        uint32_t pool;
    };
    const Case cases[] = {
        {16383, 16383, false, 2, 0}, {16383, 16383, true, 2, 0}, {8193, 4, false, 2, 0},
        {4, 8193, true, 2, 0},       {8192, 8192, false, 2, 0},  {0, 4, false, 2, 0},
        {4, 4, false, 0, 5},         {4, 4, true, 0, 5},
    };
    for (const Case& c : cases)
    {
        ScriptedMedia media;
        media.attributes.SetSize(c.width, c.height);
        int32_t status = -1;
        VideoMediaMemoryOutput output(media, c.yuv, 16, status, 1.0 / 30.0);
        EXPECT_EQ(status, c.status) << c.width << " x " << c.height << " " << c.yuv;
        EXPECT_EQ(output.GetPool().GetCount(), c.pool) << c.width << " x " << c.height << " " << c.yuv;
        RecordingPlayback playback;
        int64_t index = -1;
        EXPECT_EQ(output.DecodeNext(playback, index), c.pool > 0);
    }
}

// The chroma planes keep an odd size's last row in both layouts and its last column: in three
// planes, and in the semi-planar plane of pairs, which holds a whole U, V pair for the last
// column of an odd width (one texel wider than the luma plane).
TEST(VideoClipImagePool, ChromaPlanesKeepAnOddSizesLastRowInBothLayouts)
{
    struct Case
    {
        uint32_t width, height;
        bool split, threePlanes;
        int32_t chromaWidth, chromaHeight;
    };
    const Case cases[] = {
        {16, 8, false, true, 8, 4},  {17, 9, false, true, 9, 5},  {17, 9, true, true, 17, 5},
        {16, 8, false, false, 16, 4}, {17, 9, false, false, 18, 5}, {16, 9, true, false, 32, 5},
        {17, 9, true, false, 34, 5}, {1, 1, false, false, 2, 1},  {1, 1, false, true, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " split " << c.split << " three "
                                        << c.threePlanes);
        const VideoChromaSize size = VideoPoolChromaSize(c.width, c.height, c.split, c.threePlanes);
        EXPECT_EQ(int32_t(size.width), c.chromaWidth);
        EXPECT_EQ(int32_t(size.height), c.chromaHeight);
        VideoClipImagePool pool;
        pool.AllocatePool(1, true, c.split, c.threePlanes, c.width, c.height);
        ASSERT_EQ(pool.GetCount(), 1u);
        VideoClipImage* frame = pool.ClaimFree();
        ASSERT_NE(frame->uImage, nullptr);
        EXPECT_EQ(frame->uImage->GetWidth(), c.chromaWidth);
        EXPECT_EQ(frame->uImage->GetHeight(), c.chromaHeight);
        EXPECT_EQ(frame->vImage != nullptr, c.threePlanes);
        if (frame->vImage != nullptr)
        {
            EXPECT_EQ(frame->vImage->GetWidth(), c.chromaWidth);
            EXPECT_EQ(frame->vImage->GetHeight(), c.chromaHeight);
        }
    }
}

TEST(VideoClipImagePool, ReleasedFramesMoveToTheBackInDecodeOrder)
{
    VideoClipImagePool pool;
    pool.AllocatePool(4, false, false, false, 2, 2);
    SetFrameTimes(pool, {0.0, 0.1, 0.2});
    double first = 0, last = 0;
    VideoClipImage* second = pool.FindFrameForTime(first, last, 0.15, 10.0);
    ASSERT_NE(second, nullptr);
    EXPECT_DOUBLE_EQ(second->time, 0.1);
    EXPECT_DOUBLE_EQ(first, 0.0);
    EXPECT_DOUBLE_EQ(last, 0.2);
    pool.ReleaseUpTo(second);
    EXPECT_EQ(pool.CountDecoded(), 1u);
    ASSERT_NE(pool.FirstDecoded(), nullptr);
    EXPECT_DOUBLE_EQ(pool.FirstDecoded()->time, 0.2);
    // The next claims take the never-used frame, then the released ones in their order.
    SetFrameTimes(pool, {0.3, 0.4, 0.5});
    EXPECT_EQ(pool.CountDecoded(), 4u);
    pool.FindFrameForTime(first, last, 0.0, 10.0);
    EXPECT_DOUBLE_EQ(first, 0.2);
    EXPECT_DOUBLE_EQ(last, 0.5);
}

TEST(VideoClipImagePool, TheFrameDueAcrossALoopsWrapIsFound)
{
    VideoClipImagePool pool;
    pool.AllocatePool(4, false, false, false, 2, 2);
    SetFrameTimes(pool, {9.8, 9.9, 0.0, 0.1});
    double first = 0, last = 0;
    VideoClipImage* frame = pool.FindFrameForTime(first, last, 0.05, 10.0);
    ASSERT_NE(frame, nullptr);
    EXPECT_DOUBLE_EQ(frame->time, 0.0);
    frame = pool.FindFrameForTime(first, last, 9.95, 10.0);
    ASSERT_NE(frame, nullptr);
    EXPECT_DOUBLE_EQ(frame->time, 9.9);
    // Before every decoded frame: none is due.
    EXPECT_EQ(pool.FindFrameForTime(first, last, 9.7, 10.0), nullptr);
}

TEST(VideoMediaMemoryOutput, ALateFrameSkipsAheadUnlessItIsTheLastAndAFarFrameToo)
{
    ScriptedMedia media;
    media.frames = 300;
    media.attributes.SetSize(2, 2);
    int32_t status = 0;
    VideoMediaMemoryOutput output(media, false, 8, status, 1.0 / 30.0);
    RecordingPlayback playback;
    SetFrameTimes(output.GetPool(), {1.0});
    // The chosen frame is 0.2 s old (late is 1/6 s): a skip ahead of 2/3 s.
    void* frame = nullptr;
    EXPECT_FALSE(output.SelectFrame(playback, frame, 1.2));
    ASSERT_EQ(playback.seeks.size(), 1u);
    EXPECT_NEAR(playback.seeks[0], 1.2 + 2.0 / 3.0, 1e-9);
    // A frame 0.1 s old is shown.
    EXPECT_TRUE(output.SelectFrame(playback, frame, 1.1));
    EXPECT_NE(frame, nullptr);
    EXPECT_EQ(playback.seeks.size(), 1u);
    // The last frame of the clip is shown however late it is.
    playback.frameCount = 31;
    EXPECT_TRUE(output.SelectFrame(playback, frame, 1.5));
    EXPECT_EQ(playback.seeks.size(), 1u);
    // Nothing due and the nearest frame more than `far` ahead: a skip ahead.
    playback.frameCount = 300;
    output.Reset();
    SetFrameTimes(output.GetPool(), {5.0, 5.1});
    EXPECT_FALSE(output.SelectFrame(playback, frame, 2.0));
    ASSERT_EQ(playback.seeks.size(), 2u);
    EXPECT_NEAR(playback.seeks[1], 2.0 + 2.0 / 3.0, 1e-9);
}

TEST(VideoMediaMemoryOutput, PresentingWhilePlayingReleasesTheFrameAndDecodingTakesItsAudio)
{
    ScriptedMedia media;
    media.frames = 10;
    media.failEvery = 3;
    media.attributes.SetSize(2, 2);
    int32_t status = 0;
    VideoMediaMemoryOutput output(media, false, 4, status, 1.0 / 30.0);
    RecordingPlayback playback;
    playback.SetAudioTrackTarget(0, true, nullptr);
    int64_t index = -1;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(output.DecodeNext(playback, index));
    // Frame 2 failed: it went back to free, so three are decoded.
    EXPECT_EQ(output.GetReadyFrameCount(), 3u);
    void* frame = nullptr;
    ASSERT_TRUE(output.SelectFrame(playback, frame, 1.0 / 30.0 + 0.001));
    ASSERT_NE(frame, nullptr);
    const dynamic_array<float>* audio = output.GetFrameAudio(frame, 0, 64);
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->size(), 1u);
    EXPECT_EQ((*audio)[0], 1.0f);
    EXPECT_EQ(output.GetFrameAudio(frame, 1, 64), nullptr);
    int64_t shown = -1;
    EXPECT_TRUE(output.PresentFrame(nullptr, frame, playback, false, shown, 0.0));
    EXPECT_EQ(output.GetReadyFrameCount(), 1u) << "frames 0 and 1 released";
    playback.playing = false;
    ASSERT_TRUE(output.SelectFrame(playback, frame, 3.0 / 30.0 + 0.001));
    EXPECT_TRUE(output.PresentFrame(nullptr, frame, playback, false, shown, 0.0));
    EXPECT_EQ(output.GetReadyFrameCount(), 1u) << "paused: kept";
    EXPECT_FALSE(output.PresentFrame(nullptr, nullptr, playback, false, shown, 0.0));
}

TEST(VideoMediaMemoryOutput, ShowingAFrameCollectsTheSoundOfTheFramesItPassesOverInOrder)
{
    ScriptedMedia media;
    media.frames = 10;
    media.attributes.SetSize(2, 2);
    int32_t status = 0;
    VideoMediaMemoryOutput output(media, false, 6, status, 1.0 / 30.0);
    RecordingPlayback playback;
    playback.SetAudioTrackTarget(0, true, nullptr);
    int64_t index = -1;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(output.DecodeNext(playback, index));
    // Frame 3 is due: frames 0 to 2 are passed over and go with it.
    void* frame = nullptr;
    ASSERT_TRUE(output.SelectFrame(playback, frame, 3.0 / 30.0 + 0.001));
    dynamic_array<dynamic_array<float>*> buffers(kMemTempAlloc);
    output.CollectFrameAudio(frame, 0, 64, buffers);
    std::vector<float> order;
    for (dynamic_array<float>* b : buffers)
        for (float s : *b)
            order.push_back(s);
    EXPECT_EQ(order, (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));
    buffers.clear();
    output.CollectFrameAudio(frame, 1, 64, buffers);
    EXPECT_TRUE(buffers.empty()) << "a track without samples";
    int64_t shown = -1;
    ASSERT_TRUE(output.PresentFrame(nullptr, frame, playback, false, shown, 0.0));
    // The next frame due passes over nothing.
    ASSERT_TRUE(output.SelectFrame(playback, frame, 4.0 / 30.0 + 0.001));
    buffers.clear();
    output.CollectFrameAudio(frame, 0, 64, buffers);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ((*buffers[0])[0], 4.0f);
    buffers.clear();
    output.CollectFrameAudio(nullptr, 0, 64, buffers);
    EXPECT_TRUE(buffers.empty());
}

TEST(VideoMediaMemoryOutput, ALoopingClipFillsItsPoolAndTellsItsLapsApart)
{
    // A 16-frame clip fits the pool of 16; looping, the frames of the next lap carry their own
    // lap, so the whole pool is decoded ahead and none of them is taken for this lap's.
    ScriptedMedia media;
    media.frames = 16;
    media.attributes.SetSize(2, 2);
    int32_t status = 0;
    VideoMediaMemoryOutput output(media, false, 16, status, 1.0 / 30.0);
    ASSERT_EQ(output.GetPool().GetCount(), 16u);
    output.SetLoop(true);
    EXPECT_TRUE(output.GetLoop());
    RecordingPlayback playback;
    playback.duration = 16.0f / 30.0f;
    playback.frameCount = 16;
    int64_t index = -1;
    int decoded = 0;
    while (decoded < 20 && output.DecodeNext(playback, index))
        ++decoded;
    EXPECT_EQ(decoded, 16);
    EXPECT_FALSE(output.HasFreeFrame());
    EXPECT_TRUE(output.IsReady());
    // Shown up to the end of the lap, with the next lap's frames decoded behind it (the source
    // rewound after frame 15): the time just after the last frame finds none of them due.
    output.Reset();
    for (int i = 0; i < 16; ++i)
    {
        media.next = uint64_t(13 + i) % 16;
        ASSERT_TRUE(output.DecodeNext(playback, index));
    }
    void* frame = nullptr;
    ASSERT_TRUE(output.SelectFrame(playback, frame, 15.0 / 30.0 + 0.001));
    EXPECT_EQ(static_cast<VideoClipImage*>(frame)->frameIndex, 15u);
    EXPECT_EQ(static_cast<VideoClipImage*>(frame)->lap, 0u);
    int64_t shown = -1;
    ASSERT_TRUE(output.PresentFrame(nullptr, frame, playback, false, shown, 0.0));
    EXPECT_EQ(output.GetReadyFrameCount(), 13u);
    EXPECT_FALSE(output.SelectFrame(playback, frame, 15.5 / 30.0));
    EXPECT_TRUE(playback.seeks.empty());
    ASSERT_TRUE(output.SelectFrame(playback, frame, 0.2 / 30.0));
    EXPECT_EQ(static_cast<VideoClipImage*>(frame)->frameIndex, 0u) << "the next lap's first frame after the wrap";
    EXPECT_EQ(static_cast<VideoClipImage*>(frame)->lap, 1u);
    ASSERT_TRUE(output.PresentFrame(nullptr, frame, playback, false, shown, 0.0));
    // Well into the next lap its own frames are due, not the lap after's.
    ASSERT_TRUE(output.SelectFrame(playback, frame, 12.0 / 30.0 + 0.001));
    EXPECT_EQ(static_cast<VideoClipImage*>(frame)->frameIndex, 12u);
    EXPECT_TRUE(playback.seeks.empty());
    output.SetLoop(false);
    EXPECT_FALSE(output.GetLoop());
}

// A one-frame clip: each lap's frame takes the pool's one slot once the last was shown.
TEST(VideoMediaMemoryOutput, ALoopingOneFrameClipShowsItsFrameEveryLap)
{
    ScriptedMedia media;
    media.frames = 1;
    media.attributes.SetSize(2, 2);
    int32_t status = 0;
    VideoMediaMemoryOutput output(media, false, 16, status, 1.0);
    ASSERT_EQ(output.GetPool().GetCount(), 1u);
    output.SetLoop(true);
    RecordingPlayback playback;
    playback.duration = 1.0f;
    playback.frameCount = 1;
    playback.frameRate = 1.0f;
    playback.SetAudioTrackTarget(0, true, nullptr);
    int shownLaps = 0;
    for (int step = 0; step < 50; ++step) // five laps at 10 steps a lap
    {
        const double time = double(step % 10) / 10.0;
        int64_t index = -1;
        if (output.HasFreeFrame())
        {
            media.next = 0; // rewound for the next lap
            ASSERT_TRUE(output.DecodeNext(playback, index));
        }
        void* frame = nullptr;
        if (!output.SelectFrame(playback, frame, time))
            continue;
        dynamic_array<dynamic_array<float>*> buffers(kMemTempAlloc);
        output.CollectFrameAudio(frame, 0, 64, buffers);
        shownLaps += buffers.empty() ? 0 : 1;
        int64_t shown = -1;
        ASSERT_TRUE(output.PresentFrame(nullptr, frame, playback, false, shown, 0.0));
    }
    EXPECT_EQ(shownLaps, 5);
    EXPECT_TRUE(playback.seeks.empty());
}

TEST(VideoMediaMemoryOutput, TheSourcesLayoutChoosesTheDecodePass)
{
    struct Case
    {
        bool planar;
        int native, pixelFormat;
        bool yuv, split;
        int pass;
    };
    const Case cases[] = {
        {true, 4, 0, true, false, kVideoDecodeYCbCrToRGB1},
        {true, 4, 3, true, true, kVideoDecodeYCbCrAToRGBAFull},
        {true, 1, 1, true, true, kVideoDecodeYCbCrAToRGBA},
        {false, 0, 0, true, false, kVideoDecodeFlipSemiPlanarYCbCrToRGB1},
        {false, 0, 3, true, true, kVideoDecodeYCbCrAToRGBAFull},
        {false, 5, 1, true, true, kVideoDecodeFlipSemiPlanarYCbCrAToRGBA},
        {true, 6, 3, false, false, -1},
    };
    for (const Case& c : cases)
    {
        ScriptedMedia media;
        media.planar = c.planar;
        media.attributes.SetSize(4, 4);
        media.attributes.SetPixelFormat(c.pixelFormat);
        class NativeAttributes : public SimpleMediaAttributes
        {
        public:
            int native = 6;
            int32_t GetNativeFormat() const override { return native; }
        };
        NativeAttributes attributes;
        attributes.CopyFrom(media.attributes);
        attributes.native = c.native;
        struct Source : ScriptedMedia
        {
            MediaAttributes* own = nullptr;
            MediaAttributes* GetAttributes() override { return own; }
        } source;
        source.planar = c.planar;
        source.own = &attributes;
        int32_t status = 0;
        VideoMediaMemoryOutput output(source, true, 4, status, 1.0 / 30.0);
        EXPECT_EQ(output.IsYUV(), c.yuv) << c.native << " " << c.pixelFormat;
        EXPECT_EQ(output.HasSplitAlpha(), c.split) << c.native << " " << c.pixelFormat;
        if (c.yuv)
        {
            EXPECT_EQ(output.ChooseDecodePass(), c.pass) << c.native << " " << c.pixelFormat;
            // No decode shader in this program: the output reports it.
            EXPECT_EQ(status, 8);
            ASSERT_GT(output.GetPool().GetCount(), 0u);
        }
        else
            EXPECT_EQ(status, 0);
    }
    ReleaseDecodePasses();
}
} // namespace videomediaoutputtests
