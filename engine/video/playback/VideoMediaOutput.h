#pragma once
// Between a media source and the player's texture for one engine playback: when the decoder may
// run ahead, which decoded frame is due, when a skip ahead beats catching up, and how a frame
// reaches the texture. The memory output keeps a pool of decoded frames (YUV planes converted on
// the GPU by the decode shader, or RGBA decoded on the CPU); the texture output forwards to a
// source that decodes straight into textures.
#include <atomic>
#include <cstdint>
#include <mutex>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/textures/Image.h"

class MediaAttributes;
class Texture;
class Texture2D;
class VideoMedia;
class VideoPlayback;

// One pool entry.
struct VideoClipImage
{
    Image yImage;
    Image* uImage = nullptr;
    Image* vImage = nullptr;
    uint64_t frameIndex = 0;
    dynamic_array<dynamic_array<float>*> audio{kMemVideo};
    double time = 0.0;  // in the clip
    uint32_t lap = 0;   // the loop's lap since the pool was reset: a lap's frames read lap x duration later
    bool decoded = false;
    bool claimed = false;
    ~VideoClipImage();
    double TimeAlongLaps(double duration) const { return double(lap) * duration + time; }
};

// The decoded frames in decode order (decoded ones at the front, oldest first), under a mutex
// every operation holds for its whole run.
class VideoClipImagePool
{
public:
    ~VideoClipImagePool() { Free(); }
    // Up to `count` frames for a W x H video in the layout; stops at the first that cannot be made.
    void AllocatePool(uint32_t count, bool yuv, bool splitAlpha, bool threePlanes, uint32_t width, uint32_t height);
    VideoClipImage* ClaimFree();
    VideoClipImage* FirstDecoded();
    uint32_t CountDecoded();
    uint32_t GetCount();
    // Frees the frames up to and including `frame` and moves them to the back.
    void ReleaseUpTo(VideoClipImage* frame);
    // The track's samples of the decoded frames up to and including `frame`, in decode order
    // (the frames a release of `frame` gives up); `frame` alone when it is not in the pool.
    void CollectAudioUpTo(VideoClipImage* frame, uint16_t track, dynamic_array<dynamic_array<float>*>& buffers);
    // The track's samples of the decoded frames after `frame`, in decode order (none when `frame`
    // is not in the pool) and of its lap: the sound that may go to the mixer ahead of the frame
    // shown. With `nextLapFrom` (a looping clip) the next lap's follow, from that index on.
    void CollectAudioAfter(VideoClipImage* frame, uint16_t track, dynamic_array<dynamic_array<float>*>& buffers,
                           size_t* nextLapFrom = nullptr);
    void ResetAll();
    static const int64_t kNearestLap = INT64_MIN;
    // The decoded frame due at `time` of lap `lap` (the latest frame at or before it, less than
    // half the clip behind); null when none is. kNearestLap takes the lap that places `time`
    // nearest the decoded frames (the pool may span the loop's wrap). The first and last
    // decoded frames' times along the laps are set (-1 with none; clip times without a duration).
    VideoClipImage* FindFrameForTime(double& firstTime, double& lastTime, double time, double duration,
                                     int64_t lap = kNearestLap);
    // The lap of the first decoded frame (0 with none).
    uint32_t FirstDecodedLap();
    // Counts the resets (a seek, a stop): the laps begin again.
    uint32_t GetResetCount();
    // The frame a claim gave back after a failed decode.
    void Unclaim(VideoClipImage* frame);
    // A frame whose index is not past the last one marked begins the next lap (the source was
    // rewound for the loop; seeks reset the pool first).
    void MarkDecoded(VideoClipImage* frame, uint64_t index, double time);
    std::mutex& GetMutex() { return m_Mutex; }

private:
    void Free();

    std::mutex m_Mutex;
    dynamic_array<VideoClipImage*> m_List{kMemVideo};
    int64_t m_LastMarkedIndex = -1;
    uint32_t m_Lap = 0;
    uint32_t m_Resets = 0;
};

// The chroma planes' size of a W x H picture in a pool layout, for the pool and the plane
// textures alike. 4:2:0 keeps an odd height's last row: (H + 1) / 2 rows. Three planes are
// (W + 1) / 2 wide (W for a split picture, its alpha beside the colour); the semi-planar plane
// of interleaved pairs is as wide as the luma plane.
struct VideoChromaSize
{
    uint32_t width = 0;
    uint32_t height = 0;
};
VideoChromaSize VideoPoolChromaSize(uint32_t width, uint32_t height, bool splitAlpha, bool threePlanes);

class VideoMediaOutput
{
public:
    virtual ~VideoMediaOutput() {}
    virtual void Reset() = 0;
    virtual bool HasFreeFrame() = 0;
    virtual bool IsReady() = 0;
    virtual bool CanAdvance() = 0;
    virtual uint32_t GetReadyFrameCount() = 0;
    // The frame due at `time` (false when none, or a skip ahead started).
    virtual bool SelectFrame(VideoPlayback& playback, void*& frame, double time) = 0;
    virtual dynamic_array<float>* GetFrameAudio(void* frame, uint16_t track, uint32_t maxSampleFrames) = 0;
    // The sample buffers that showing `frame` delivers, in order: the frame's own, after those of
    // the frames it passes over.
    virtual void CollectFrameAudio(void* frame, uint16_t track, uint32_t maxSampleFrames,
                                   dynamic_array<dynamic_array<float>*>& buffers)
    {
        if (dynamic_array<float>* own = GetFrameAudio(frame, track, maxSampleFrames))
            buffers.push_back(own);
    }
    // The sample buffers of frames decoded past `frame`, in order, that may be delivered ahead of
    // it (a buffer delivered is emptied, so showing its frame later delivers nothing again).
    // With `nextLapFrom` the next lap's buffers follow from that index (buffers.size(): none).
    virtual void CollectAudioAhead(void* frame, uint16_t track, dynamic_array<dynamic_array<float>*>& buffers,
                                   size_t* nextLapFrom = nullptr)
    {
        (void)frame, (void)track, (void)buffers;
        if (nextLapFrom != nullptr)
            *nextLapFrom = SIZE_MAX;
    }
    // The playback loops (or not): the output's own flag, set from the main thread.
    virtual void SetLoop(bool loop) { (void)loop; }
    virtual bool PresentFrame(Texture* texture, void* frame, VideoPlayback& playback, bool loopRestartPending,
                              int64_t& frameIndex, double time) = 0;
    virtual bool DecodesAhead() = 0;
    virtual bool GetNextFrameTime(double& time) = 0;
    virtual void SkipTo(VideoPlayback& playback, double time, double newTime) = 0;
    // Decode thread: one frame into the pool; false when there was nothing to do (no free frame,
    // or the source at its end).
    virtual bool DecodeNext(VideoPlayback& playback, int64_t& frameIndex) = 0;
    // The source gave no picture and can give none (cut short or damaged before its first
    // readable picture): the playback will never be ready.
    virtual bool CannotShowAnything() { return false; }
};

// The skip ahead both outputs start when decoding falls behind: false when there is nothing to
// skip to, else the playback seeks ahead of the clock.
bool VideoSkipAhead(VideoPlayback& playback, int64_t frameIndex, double time, double frameDuration);

class VideoMediaMemoryOutput : public VideoMediaOutput
{
public:
    // Status 8 when the decode shader is missing for a YUV layout.
    VideoMediaMemoryOutput(VideoMedia& media, bool allowGPUConversion, uint32_t poolSize, int32_t& status,
                           double frameDuration);
    ~VideoMediaMemoryOutput() override;

    void Reset() override
    {
        m_Pool.ResetAll();
        m_Exhausted.store(false);
        m_FailedInARow.store(0);
        m_DecodedAny.store(false);
    }
    bool HasFreeFrame() override { return m_Pool.CountDecoded() < m_Pool.GetCount(); }
    bool CannotShowAnything() override { return m_Exhausted.load() && !m_DecodedAny.load(); }
    bool IsReady() override;
    bool CanAdvance() override { return IsReady(); }
    uint32_t GetReadyFrameCount() override { return m_Pool.CountDecoded(); }
    bool SelectFrame(VideoPlayback& playback, void*& frame, double time) override;
    dynamic_array<float>* GetFrameAudio(void* frame, uint16_t track, uint32_t maxSampleFrames) override;
    void CollectFrameAudio(void* frame, uint16_t track, uint32_t maxSampleFrames,
                           dynamic_array<dynamic_array<float>*>& buffers) override;
    void CollectAudioAhead(void* frame, uint16_t track, dynamic_array<dynamic_array<float>*>& buffers,
                           size_t* nextLapFrom = nullptr) override;
    void SetLoop(bool loop) override { m_Loop.store(loop); }
    bool GetLoop() const { return m_Loop.load(); }
    bool PresentFrame(Texture* texture, void* frame, VideoPlayback& playback, bool loopRestartPending,
                      int64_t& frameIndex, double time) override;
    bool DecodesAhead() override { return true; }
    bool GetNextFrameTime(double& time) override;
    void SkipTo(VideoPlayback& playback, double time, double newTime) override;
    bool DecodeNext(VideoPlayback& playback, int64_t& frameIndex) override;

    bool IsYUV() const { return m_YUV; }
    bool HasSplitAlpha() const { return m_SplitAlpha; }
    bool HasThreePlanes() const { return m_ThreePlanes; }
    Texture2D* GetPlaneTexture(int plane) const { return plane == 0 ? m_YTexture : plane == 1 ? m_UTexture : m_VTexture; }
    VideoClipImagePool& GetPool() { return m_Pool; }
    // The decode pass of the layout (see the table with the decode passes).
    int32_t ChooseDecodePass() const;

private:
    Texture2D* MakePlaneTexture(const char* name, uint32_t width, uint32_t height);
    // The lap the clock's `time` is in: the lap of the frames shown, the next one once a looping
    // clock went back more than half the clip (it wrapped); after a reset, the first decoded
    // frame's (the one before when that frame lies more than half the clip ahead).
    int64_t LapAt(double time, double duration);

    double m_FrameDuration;
    VideoMedia& m_Media;
    std::atomic<bool> m_Loop{false};
    // The source gives no more pictures until a seek or a rewind: at its end, or after
    // kMaxFailedInARow pictures in a row that failed (a reader stuck on a damaged or cut cluster
    // fails at the same place every time).
    std::atomic<bool> m_Exhausted{false};
    std::atomic<uint32_t> m_FailedInARow{0};
    std::atomic<bool> m_DecodedAny{false};
    VideoClipImagePool m_Pool;
    // Main thread: the lap of the last time a frame was asked for and that time, since the
    // pool's reset numbered here (the decode thread resets it for a seek).
    int64_t m_QueryLap = 0;
    double m_LastQueryTime = -1.0;
    uint32_t m_QueryResets = UINT32_MAX;
    bool m_YUV = false;
    bool m_SplitAlpha = false;
    bool m_ThreePlanes = false;
    Texture2D* m_YTexture = nullptr;
    Texture2D* m_UTexture = nullptr;
    Texture2D* m_VTexture = nullptr;
};

class VideoMediaTextureOutput : public VideoMediaOutput
{
public:
    VideoMediaTextureOutput(VideoMedia& media, double frameDuration) : m_FrameDuration(frameDuration), m_Media(media) {}
    void Reset() override {}
    bool HasFreeFrame() override;
    bool IsReady() override;
    bool CanAdvance() override;
    uint32_t GetReadyFrameCount() override;
    bool SelectFrame(VideoPlayback& playback, void*& frame, double time) override;
    dynamic_array<float>* GetFrameAudio(void* frame, uint16_t track, uint32_t maxSampleFrames) override;
    bool PresentFrame(Texture* texture, void* frame, VideoPlayback& playback, bool loopRestartPending,
                      int64_t& frameIndex, double time) override;
    bool DecodesAhead() override { return false; }
    bool GetNextFrameTime(double& time) override;
    void SkipTo(VideoPlayback&, double, double) override {}
    bool DecodeNext(VideoPlayback& playback, int64_t& frameIndex) override;

private:
    double m_FrameDuration;
    VideoMedia& m_Media;
    dynamic_array<float> m_Samples{kMemVideo};
};
