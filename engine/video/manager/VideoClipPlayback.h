#pragma once
// The engine back end of a playback: a media source decodes, a media output holds the decoded
// frames and puts the due one into the player's texture, and a real-time clip clock says which
// one is due. The manager's decode threads call the decode-thread operations with the
// playback's lock held; the main thread calls the rest.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/video/playback/VideoPlayback.h"

class VideoMedia;
class VideoMediaOutput;
class VideoDecodeThread;

class VideoClipPlayback : public VideoPlayback
{
public:
    typedef void (*Callback)(void* userData);
    // The stack of the threads the remote open and finishing jobs run on: the jobs parse what a
    // server sent (container, codec and audio headers) and took 20 to 25 KiB in a measured build,
    // more in a sanitized one, which the background worker's 32 KiB do not hold with any margin
    // (tests/engine/video/manager/VideoOpenStackTests.cpp measures them with hostile clips).
    static constexpr size_t kOpenJobStackSize = 0x40000;
    // Runs the open jobs still queued and stops their threads (the video module's stop); a later
    // remote open starts them again.
    static void StopOpenJobs();

    VideoClipPlayback(const char* path, const char* alternatePath, uint64_t offset, uint64_t size, uint32_t poolSize,
                      int32_t mediaType, bool allowNative, bool splitAlpha, Callback decodeStart, Callback loopPoint,
                      void* userData);
    ~VideoClipPlayback() override;

    bool IsPlaying() override;
    bool CanSetTime() override { return true; }
    double GetTime() override;
    bool CanStep() override { return true; }
    bool GetLoop() override { return m_Loop.load(std::memory_order_acquire); }
    void SetLoop(bool loop) override;
    uint32_t GetWidth() override { return m_Width; }
    uint32_t GetHeight() override { return m_Height; }
    float GetFrameRate() override;
    float GetDuration() override;
    uint64_t GetFrameCount() override;
    int32_t GetPixelFormat() override;
    int32_t GetStatus() override { return m_Status.load(std::memory_order_acquire); }
    bool IsReady() override;
    bool CannotBecomeReady() override;
    bool UpdateTexture(Texture* texture, int64_t& frameIndex) override;
    bool UpdateTextureAtTime(Texture* texture, int64_t& frameIndex, double time) override;
    bool ReservedQuery() override { return true; }
    bool UpdateTextureNextFrame(Texture* texture, int64_t& frameIndex) override;
    uint16_t GetAudioTrackCount() override;
    core::string GetAudioLanguageCode(uint16_t track) override;
    uint16_t GetAudioChannelCount(uint16_t track) override;
    bool SupportsDirectAudio() override { return false; }
    float GetDirectAudioVolume(uint16_t) override { return 0.0f; }
    void SetDirectAudioVolume(uint16_t, float) override {}
    bool GetDirectAudioMute(uint16_t) override { return false; }
    void SetDirectAudioMute(uint16_t, bool) override {}
    void Update() override;
    // Not while a remote open is running: its jobs still use the playback.
    bool CanDestroy() override { return !m_OpenPending.load(std::memory_order_acquire); }
    // Marks the playback for the open's last job to destroy; when that job has just ended,
    // destroys it now.
    void RequestDestroy() override;
    void Play() override {}
    void Pause() override {}
    void Stop() override;
    void SeekToTime(SeekCallback callback, void* userData, double time) override;
    void SeekToFrame(int64_t frame, SeekCallback callback, void* userData) override;
    void StepForward() override;
    float GetPlaybackSpeed() override { return float(m_Clock.GetSpeed()); }
    void SetPlaybackSpeed(float speed) override { m_Clock.SetSpeed(double(speed)); }
    VideoPresentationClock* GetPresentationClock() override { return &m_Clock; }
    void SetupAudioTrack(uint16_t track) override;
    void SetAudioTrackTarget(uint16_t track, bool enabled, AudioSource* source) override;
    // A seek whose completion leaves the clock where it is (the memory output's skip ahead).
    void SeekToTimeKeepClock(SeekCallback callback, void* userData, double time) override;

    // ---- decode thread (the playback's lock held)
    void ApplyPendingSeek();
    // True when it did work.
    bool DecodeStep();
    bool HasPendingSeek() const { return m_PendingSeekFrame.load(std::memory_order_acquire) >= 0; }
    bool IsLoopRestartPending() const { return m_LoopRestart.load(std::memory_order_acquire); }
    void ClearLoopRestart() { m_LoopRestart.store(false, std::memory_order_release); }
    Mutex& GetLock() { return m_Lock; }

    // ---- the manager's bookkeeping (under the manager's lock)
    bool IsPrepared() const { return m_Prepared.load(std::memory_order_acquire); }
    VideoMedia* GetMedia() const { return m_Media; }
    VideoMediaOutput* GetOutput() const { return m_Output; }
    float GetDecodePriority() const { return m_DecodePriority; }
    int32_t m_PickCount;
    std::atomic<VideoDecodeThread*> m_ServingThread;
    // The manager's wake generation at which a pass found nothing to decode here.
    std::atomic<uint64_t> m_StalledGeneration;

    // Hands a frame's audio to the enabled tracks (null: audio the output holds apart from frames).
    void DeliverAudio(void* frame);
    // The next lap's sound queued ahead and not yet read goes back out of the rings (the loop was
    // turned off or the player stopped before that lap began); `hold`: kept, to go in again if
    // the loop is turned on before the end (the pool's frames gave their sound up).
    void TakeBackLapAhead(bool hold);
    void RequeueLapAhead();
    void ForgetLapAhead();

private:
    struct SeekCompletion
    {
        SeekCallback callback;
        void* userData;
        double time;
    };
    struct OpenJob;
    static void OpenJobMain(void* job);
    static void FinishJobMain(void* job);
    void CreateOutput(bool allowNative, uint32_t poolSize);

    std::atomic<bool> m_Prepared;
    Mutex m_Lock;
    std::atomic<int64_t> m_PendingSeekFrame;
    std::atomic<bool> m_LoopRestart;
    bool m_SeekKeepsClock;
    bool m_KeepClockRequest;
    dynamic_array<SeekCompletion> m_SeekCompletions;
    std::atomic<bool> m_SeekCompleted;
    VideoMedia* m_Media;
    VideoMediaOutput* m_Output;
    VideoClipPresentationClock m_Clock;
    uint32_t m_Width;
    uint32_t m_Height;
    double m_FrameDuration;
    float m_DecodePriority;
    std::atomic<bool> m_Loop; // read by the decode thread
    std::atomic<int32_t> m_Status; // set by a remote open's job
    Callback m_LoopPointCallback;
    void* m_LoopPointUserData;
    Callback m_DecodeStartCallback;
    void* m_DecodeStartUserData;
    SeekCallback m_PendingSeekCallback;
    void* m_PendingSeekUserData;
    std::atomic<bool> m_DestroyPending;
    std::atomic<bool> m_OpenPending;
    double m_LastTime;
    // Per track, where the next lap's sound began in its ring (main thread): set when a looping
    // clip's next lap goes ahead, cleared when that lap begins.
    struct LapAhead
    {
        VideoAudioData* ring = nullptr;
        uint32_t from = 0;    // the ring's write counter where the next lap began
        bool held = false;    // taken back: `sound` waits for the loop to be turned on again
        uint32_t channels = 0;
        dynamic_array<float> sound{kMemVideo}; // the next lap's sound queued (or held)
    };
    dynamic_array<LapAhead> m_LapAhead;
};
