#pragma once
// The process-wide owner of every open video: chooses the back end of a source (the platform
// player through the native factory, else the engine's own decoding), keeps the live playbacks,
// and runs the decode threads that serve the engine playbacks, picking on each pass the one
// with the least decoded video ahead and the fewest recent picks. It exists while at least one
// playback does.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/threads/Mutex.h"
#include "engine/core/threads/Thread.h"

class VideoMedia;
class VideoPlayback;
class VideoClipPlayback;
class VideoPlaybackMgr;

// The container kinds: 0 and 1 the platform player's, 3 "ogv", 4 WebM/VP8, 6 anything else.
int32_t MediaTypeFromPath(const char* path);
// A new WebM/VP8 source for type 4; null for every other type.
VideoMedia* CreateMediaForType(int32_t type);
// The source for the path's type, opened for reading; null when there is none or it fails.
VideoMedia* CreateMediaFromPath(const char* path);

typedef void (*VideoPlaybackCallback)(void* userData);

// The platform's decode threads (4 here) and their start and stop hooks. Tests may put their
// own in place (null restores this platform's).
struct VideoPlatform
{
    int32_t (*GetDecodeThreadCount)();
    void (*OnDecodeThreadStart)(const char* name);
    void (*OnDecodeThreadStop)();
};
void SetVideoPlatform(const VideoPlatform* platform);
const VideoPlatform& GetVideoPlatform();

// The platform-player back end; none is installed until that back end registers itself.
struct VideoNativePlaybackFactory
{
    bool (*CanCreate)(int32_t mediaType, bool allowNative);
    VideoPlayback* (*Create)(const char* path, uint64_t offset, uint64_t size, uint32_t poolSize, int32_t mediaType,
                             bool splitAlpha, VideoPlaybackCallback error, VideoPlaybackCallback decodeStart,
                             VideoPlaybackCallback loopPoint, void* userData);
};
void SetVideoNativePlaybackFactory(const VideoNativePlaybackFactory* factory);

class VideoDecodeThread
{
public:
    explicit VideoDecodeThread(VideoPlaybackMgr* manager) : m_Manager(manager) {}
    VideoPlaybackMgr* m_Manager;
    Thread m_Thread;
};

class VideoPlaybackMgr
{
public:
    VideoPlaybackMgr();
    ~VideoPlaybackMgr();
    VideoPlaybackMgr(const VideoPlaybackMgr&) = delete;
    VideoPlaybackMgr& operator=(const VideoPlaybackMgr&) = delete;

    // Null until the first playback and after the last one went.
    static VideoPlaybackMgr* Get();

    static VideoPlayback* CreatePlaybackForUrl(const char* url, bool allowNative, VideoPlaybackCallback error,
                                               VideoPlaybackCallback decodeStart, VideoPlaybackCallback loopPoint,
                                               void* userData);
    static VideoPlayback* CreatePlaybackForClip(const char* path, const char* alternatePath, uint64_t offset,
                                                uint64_t size, int32_t mediaType, bool allowNative, bool splitAlpha,
                                                VideoPlaybackCallback error, VideoPlaybackCallback decodeStart,
                                                VideoPlaybackCallback loopPoint, void* userData);
    static void DestroyPlayback(VideoPlayback* playback);
    static void UpdateAllPlaybacks();
    static void NotifyPlayerPaused();
    static void NotifyPlayerResumed();

    // The pick of one decode pass (under the manager's lock): the chosen playback is marked as
    // served by `thread`; null when no playback has work. A playback whose last pass found
    // nothing to decode (its source at its end) has none until the next wake.
    VideoClipPlayback* PickPlaybackToDecode(VideoDecodeThread* thread);
    // One pass of a decode thread: false when it found nothing to decode.
    bool RunDecodePass(VideoDecodeThread* thread);

    // The decode threads sleep until something may have given them work: a frame presented or
    // skipped (the pool has room), a seek, a loop's restart, a reset, a playback made ready or
    // added, the manager's end. Every such place calls this; nothing wakes them on a timer.
    static void WakeDecodeThreads();
    // Test seam: blocks until every decode thread is asleep with nothing to do since the last
    // wake (false when that has not happened within `limitSeconds`, a bound for a broken build).
    bool WaitUntilDecodeIdle(double limitSeconds);
    // How often the decode threads woke from their sleep.
    uint64_t GetDecodeWakeCount() const { return m_DecodeWakes.load(std::memory_order_acquire); }

    size_t GetDecodeThreadCount() const { return m_DecodeThreads.size(); }
    const dynamic_array<VideoClipPlayback*>& GetEnginePlaybacks() const { return m_EnginePlaybacks; }
    const dynamic_array<VideoClipPlayback*>& GetDecodeHistory() const { return m_DecodeHistory; }
    const dynamic_array<VideoPlayback*>& GetNativePlaybacks() const { return m_NativePlaybacks; }
    bool IsPaused() const { return m_Paused; }
    bool IsStepRequested() const { return m_StepRequested; }

private:
    static VideoPlaybackMgr& GetOrCreate();
    VideoPlayback* CreatePlayback(const char* path, const char* alternatePath, uint64_t offset, uint64_t size,
                                  int32_t mediaType, bool allowNative, bool splitAlpha, VideoPlaybackCallback error,
                                  VideoPlaybackCallback decodeStart, VideoPlaybackCallback loopPoint, void* userData);
    void StartDecodeThreads();
    static void* DecodeThreadMain(void* thread);
    void Wake(bool quit);
    bool RunDecodePassAt(VideoDecodeThread* thread, uint64_t generation);
    VideoClipPlayback* PickAt(VideoDecodeThread* thread, uint64_t generation);

    dynamic_array<VideoDecodeThread*> m_DecodeThreads;
    dynamic_array<VideoClipPlayback*> m_EnginePlaybacks;
    dynamic_array<VideoClipPlayback*> m_DecodeHistory;
    dynamic_array<VideoPlayback*> m_NativePlaybacks;
    Mutex m_Lock;
    // The decode threads' sleep: the generation counts the wakes; the idle count is the threads
    // asleep since the last one.
    std::mutex m_WaitLock;
    std::condition_variable m_WorkArrived;
    std::condition_variable m_ThreadIdle;
    std::atomic<uint64_t> m_WorkGeneration;
    std::atomic<uint64_t> m_DecodeWakes;
    size_t m_IdleThreads;
    bool m_Quit;
    int32_t m_FramePoolSize;
    int32_t m_DecodeThreadCount;
    bool m_Paused;
    bool m_StepRequested;
};
