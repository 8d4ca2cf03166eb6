#include "engine/video/manager/VideoPlaybackMgr.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <strings.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/video/manager/VideoClipPlayback.h"
#include "engine/video/playback/MediaAttributes.h"
#include "engine/video/playback/VideoMediaOutput.h"
#include "engine/video/vp8/VP8VideoMedia.h"

namespace playbackmgr_detail
{
const char* const kDecodeThreadName = "QuarnVideo";

int32_t DefaultThreadCount()
{
    return 4;
}
void DefaultThreadStart(const char*) {}
void DefaultThreadStop() {}

const VideoPlatform kDefaultPlatform = {&DefaultThreadCount, &DefaultThreadStart, &DefaultThreadStop};
const VideoPlatform* g_Platform = &kDefaultPlatform;
const VideoNativePlaybackFactory* g_NativeFactory = nullptr;
// Atomic: a remote playback's finishing job may destroy the last playback (and the manager).
std::atomic<VideoPlaybackMgr*> g_Manager{nullptr};

// Six constructors of media sources, by native format; nothing calls through them (the manager
// and the clip playback create sources directly), they stay as the record of what exists.
typedef VideoMedia* (*MediaConstructor)(const char* path, const MediaAttributes& requested);
VideoMedia* NoMedia(const char*, const MediaAttributes&)
{
    return nullptr;
}
VideoMedia* OpenVP8ForReading(const char* path, const MediaAttributes& requested)
{
    VP8VideoMedia* media = QUARN_NEW(VP8VideoMedia, kMemVideo)();
    if (!media->Open(path, 'r', requested))
    {
        QUARN_DELETE(media, kMemVideo);
        return nullptr;
    }
    return media;
}
VideoMedia* OpenVP8ForWriting(const char* path, const MediaAttributes& requested)
{
    VP8VideoMedia* media = QUARN_NEW(VP8VideoMedia, kMemVideo)();
    if (!media->Open(path, 'w', requested)) // the source only reads: always refused
    {
        QUARN_DELETE(media, kMemVideo);
        return nullptr;
    }
    return media;
}
const MediaConstructor kMediaConstructors[6] = {&NoMedia, &NoMedia, &NoMedia, &NoMedia, &OpenVP8ForReading,
                                                &OpenVP8ForWriting};

template <typename T>
void RemoveAll(dynamic_array<T*>& list, T* item)
{
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == item)
            list.erase(list.begin() + i);
}
} // namespace playbackmgr_detail

void SetVideoPlatform(const VideoPlatform* platform)
{
    playbackmgr_detail::g_Platform = platform != nullptr ? platform : &playbackmgr_detail::kDefaultPlatform;
}

const VideoPlatform& GetVideoPlatform()
{
    return *playbackmgr_detail::g_Platform;
}

void SetVideoNativePlaybackFactory(const VideoNativePlaybackFactory* factory)
{
    playbackmgr_detail::g_NativeFactory = factory;
}

int32_t MediaTypeFromPath(const char* path)
{
    if (path == nullptr)
        return 6;
    const char* component = std::strrchr(path, '/');
    component = component != nullptr ? component + 1 : path;
    const char* dot = std::strrchr(component, '.');
    const char* start = dot != nullptr ? dot + 1 : "";
    // A query after the extension is ignored: the text before its last "?".
    const char* query = std::strrchr(start, '?');
    const core::string ext(start, query != nullptr ? size_t(query - start) : std::strlen(start), kMemTempAlloc);
    const char* e = ext.c_str();
    for (const char* platform : {"mov", "dv", "mp4", "m4v", "mpg", "mpeg"})
        if (strcasecmp(e, platform) == 0)
            return 0;
    if (strcasecmp(e, "ogv") == 0)
        return 3;
    for (const char* webm : {"vp8", "webm", "resource"})
        if (strcasecmp(e, webm) == 0)
            return 4;
    if (!vp8_types::IsUrl(path) || vp8_types::HasPrefixNoCase(path, "file://"))
        return 6;
    return 0;
}

VideoMedia* CreateMediaForType(int32_t type)
{
    if (type != 4)
        return nullptr;
    return QUARN_NEW(VP8VideoMedia, kMemVideo)();
}

VideoMedia* CreateMediaFromPath(const char* path)
{
    VideoMedia* media = CreateMediaForType(MediaTypeFromPath(path));
    if (media == nullptr)
        return nullptr;
    if (!media->Open(path, 'r', SimpleMediaAttributes()))
    {
        QUARN_DELETE(media, kMemVideo);
        return nullptr;
    }
    return media;
}

VideoPlaybackMgr::VideoPlaybackMgr()
    : m_DecodeThreads(kMemVideo),
      m_EnginePlaybacks(kMemVideo),
      m_DecodeHistory(kMemVideo),
      m_NativePlaybacks(kMemVideo),
      m_WorkGeneration(0),
      m_DecodeWakes(0),
      m_IdleThreads(0),
      m_Quit(false),
      m_FramePoolSize(16),
      m_DecodeThreadCount(GetVideoPlatform().GetDecodeThreadCount()),
      m_Paused(false),
      m_StepRequested(false)
{
}

VideoPlaybackMgr::~VideoPlaybackMgr()
{
    for (VideoDecodeThread* t : m_DecodeThreads)
        t->m_Thread.SignalQuit();
    Wake(true);
    for (VideoDecodeThread* t : m_DecodeThreads)
    {
        t->m_Thread.WaitForExit();
        QUARN_DELETE(t, kMemVideo);
    }
    m_DecodeThreads.clear();
    for (VideoClipPlayback* p : m_EnginePlaybacks)
        QUARN_DELETE(p, kMemVideo);
    for (VideoPlayback* p : m_NativePlaybacks)
        QUARN_DELETE(p, kMemVideo);
}

VideoPlaybackMgr* VideoPlaybackMgr::Get()
{
    return playbackmgr_detail::g_Manager;
}

VideoPlaybackMgr& VideoPlaybackMgr::GetOrCreate()
{
    if (playbackmgr_detail::g_Manager.load() == nullptr)
        playbackmgr_detail::g_Manager.store(QUARN_NEW(VideoPlaybackMgr, kMemVideo)());
    return *playbackmgr_detail::g_Manager.load();
}

VideoPlayback* VideoPlaybackMgr::CreatePlaybackForUrl(const char* url, bool allowNative, VideoPlaybackCallback error,
                                                      VideoPlaybackCallback decodeStart, VideoPlaybackCallback loopPoint,
                                                      void* userData)
{
    const int32_t type = MediaTypeFromPath(url);
    return GetOrCreate().CreatePlayback(url, url, 0, 0, type, allowNative, false, error, decodeStart, loopPoint, userData);
}

VideoPlayback* VideoPlaybackMgr::CreatePlaybackForClip(const char* path, const char* alternatePath, uint64_t offset,
                                                       uint64_t size, int32_t mediaType, bool allowNative,
                                                       bool splitAlpha, VideoPlaybackCallback error,
                                                       VideoPlaybackCallback decodeStart,
                                                       VideoPlaybackCallback loopPoint, void* userData)
{
    return GetOrCreate().CreatePlayback(path, alternatePath, offset, size, mediaType, allowNative, splitAlpha, error,
                                        decodeStart, loopPoint, userData);
}

VideoPlayback* VideoPlaybackMgr::CreatePlayback(const char* path, const char* alternatePath, uint64_t offset,
                                                uint64_t size, int32_t mediaType, bool allowNative, bool splitAlpha,
                                                VideoPlaybackCallback error, VideoPlaybackCallback decodeStart,
                                                VideoPlaybackCallback loopPoint, void* userData)
{
    VideoPlayback* result = nullptr;
    m_Lock.Lock();
    if (path != nullptr && path[0] != 0)
    {
        if ((mediaType == 0 || mediaType == 1) && allowNative)
        {
            const VideoNativePlaybackFactory* factory = playbackmgr_detail::g_NativeFactory;
            VideoPlayback* native = factory != nullptr && factory->CanCreate(mediaType, allowNative)
                                        ? factory->Create(path, offset, size, uint32_t(m_FramePoolSize), mediaType,
                                                          splitAlpha, error, decodeStart, loopPoint, userData)
                                        : nullptr;
            if (native != nullptr && native->GetStatus() == 0)
            {
                m_NativePlaybacks.push_back(native);
                result = native;
            }
            else if (native != nullptr)
                QUARN_DELETE(native, kMemVideo);
        }
        else
        {
            VideoClipPlayback* clip = QUARN_NEW(VideoClipPlayback, kMemVideo)(
                path, alternatePath, offset, size, uint32_t(m_FramePoolSize), mediaType, allowNative, splitAlpha,
                decodeStart, loopPoint, userData);
            if (clip->GetMedia() != nullptr && clip->GetStatus() == 0)
            {
                if (m_DecodeThreads.empty())
                    StartDecodeThreads();
                m_EnginePlaybacks.push_back(clip);
                result = clip;
                Wake(false);
            }
            else
                QUARN_DELETE(clip, kMemVideo);
        }
    }
    const bool empty = m_EnginePlaybacks.empty() && m_NativePlaybacks.empty();
    m_Lock.Unlock();
    // A manager made for a refused playback does not outlive the call.
    if (result == nullptr && empty && playbackmgr_detail::g_Manager == this)
    {
        VideoPlaybackMgr* self = this;
        playbackmgr_detail::g_Manager = nullptr;
        QUARN_DELETE(self, kMemVideo);
    }
    return result;
}

void VideoPlaybackMgr::StartDecodeThreads()
{
    for (int32_t i = 0; i < m_DecodeThreadCount; ++i)
    {
        VideoDecodeThread* t = QUARN_NEW(VideoDecodeThread, kMemVideo)(this);
        t->m_Thread.SetName(playbackmgr_detail::kDecodeThreadName);
        t->m_Thread.Run(&DecodeThreadMain, t, 0, -1);
        m_DecodeThreads.push_back(t);
    }
}

void VideoPlaybackMgr::DestroyPlayback(VideoPlayback* playback)
{
    if (playback == nullptr)
        return;
    if (!playback->CanDestroy())
    {
        playback->RequestDestroy();
        return;
    }
    VideoPlaybackMgr* manager = playbackmgr_detail::g_Manager;
    if (manager == nullptr)
        return;
    playback->Stop();
    playback->GetPresentationClock()->Stop();
    manager->m_Lock.Lock();
    VideoClipPlayback* clip = nullptr;
    for (VideoClipPlayback* p : manager->m_EnginePlaybacks)
        if (p == playback)
            clip = p;
    if (clip != nullptr)
    {
        // A decode thread may be inside it: wait, without the manager's lock, until none is.
        while (clip->m_ServingThread.load(std::memory_order_acquire) != nullptr)
        {
            manager->m_Lock.Unlock();
            Thread::Sleep(0.001);
            manager->m_Lock.Lock();
        }
        playbackmgr_detail::RemoveAll(manager->m_EnginePlaybacks, clip);
        playbackmgr_detail::RemoveAll(manager->m_DecodeHistory, clip);
        QUARN_DELETE(clip, kMemVideo);
    }
    else
    {
        playbackmgr_detail::RemoveAll(manager->m_NativePlaybacks, playback);
        QUARN_DELETE(playback, kMemVideo);
    }
    const bool empty = manager->m_EnginePlaybacks.empty() && manager->m_NativePlaybacks.empty();
    manager->m_Lock.Unlock();
    if (empty)
    {
        playbackmgr_detail::g_Manager = nullptr;
        QUARN_DELETE(manager, kMemVideo);
    }
}

void VideoPlaybackMgr::UpdateAllPlaybacks()
{
    VideoPlaybackMgr* manager = playbackmgr_detail::g_Manager;
    if (manager == nullptr)
        return;
    auto update = [manager](VideoPlayback* p) {
        p->Update();
        if (manager->m_StepRequested && p->CanStep())
        {
            p->StepForward();
            p->GetPresentationClock()->SetTime(p->GetTime());
        }
    };
    for (size_t i = 0; i < manager->m_EnginePlaybacks.size(); ++i)
        update(manager->m_EnginePlaybacks[i]);
    for (size_t i = 0; i < manager->m_NativePlaybacks.size(); ++i)
        update(manager->m_NativePlaybacks[i]);
    manager->m_StepRequested = false;
}

void VideoPlaybackMgr::NotifyPlayerPaused()
{
    VideoPlaybackMgr* manager = playbackmgr_detail::g_Manager;
    if (manager == nullptr)
        return;
    if (manager->m_Paused)
        manager->m_StepRequested = true;
    manager->m_Paused = true;
}

void VideoPlaybackMgr::NotifyPlayerResumed()
{
    if (VideoPlaybackMgr* manager = playbackmgr_detail::g_Manager)
        manager->m_Paused = false;
}

VideoClipPlayback* VideoPlaybackMgr::PickPlaybackToDecode(VideoDecodeThread* thread)
{
    return PickAt(thread, m_WorkGeneration.load(std::memory_order_acquire));
}

VideoClipPlayback* VideoPlaybackMgr::PickAt(VideoDecodeThread* thread, uint64_t generation)
{
    struct Record
    {
        float weight;
        float buffered;
        float share;
        VideoClipPlayback* playback;
    };
    m_Lock.Lock();
    dynamic_array<Record> records(kMemTempAlloc);
    for (int pass = 0; pass < 2 && records.empty(); ++pass)
    {
        for (VideoClipPlayback* p : m_EnginePlaybacks)
        {
            if (!p->IsPrepared() || p->m_ServingThread.load(std::memory_order_acquire) != nullptr)
                continue;
            if (pass == 0 && !p->IsPlaying())
                continue;
            VideoMediaOutput* output = p->GetOutput();
            const bool stalled = p->m_StalledGeneration.load(std::memory_order_acquire) == generation;
            const bool work = p->HasPendingSeek() || p->IsLoopRestartPending() ||
                              (!stalled && output != nullptr && output->HasFreeFrame());
            if (!work)
                continue;
            Record r;
            r.weight = p->GetDecodePriority();
            const float rate = p->GetFrameRate();
            r.buffered = output == nullptr || p->HasPendingSeek() || !(rate > 0.0f)
                             ? 0.0f
                             : float(output->GetReadyFrameCount()) / rate;
            r.share = float(p->m_PickCount);
            r.playback = p;
            records.push_back(r);
        }
    }
    float largest = 0.0f, shares = 0.0f;
    for (const Record& r : records)
    {
        largest = std::max(largest, r.buffered);
        shares += r.share;
    }
    const float m = 2.0f * std::max(1.0f, largest);
    const float s = std::max(1.0f, shares);
    float total = 0.0f;
    for (Record& r : records)
    {
        r.share = r.share / s;
        r.weight = r.weight * (m - r.buffered) / m;
        total += r.weight;
    }
    VideoClipPlayback* chosen = nullptr;
    float best = -1.0f;
    for (const Record& r : records)
    {
        const float score = (total > 0.0f ? r.weight / total : 0.0f) - r.share;
        if (score > best)
        {
            best = score;
            chosen = r.playback;
        }
    }
    if (chosen != nullptr)
    {
        chosen->m_ServingThread.store(thread, std::memory_order_release);
        if (m_EnginePlaybacks.size() >= 2)
        {
            m_DecodeHistory.insert(m_DecodeHistory.begin(), chosen);
            chosen->m_PickCount += 1;
            while (m_DecodeHistory.size() > 60 * m_EnginePlaybacks.size())
            {
                VideoClipPlayback* oldest = m_DecodeHistory.back();
                m_DecodeHistory.pop_back();
                oldest->m_PickCount -= 1;
            }
        }
    }
    m_Lock.Unlock();
    return chosen;
}

bool VideoPlaybackMgr::RunDecodePass(VideoDecodeThread* thread)
{
    return RunDecodePassAt(thread, m_WorkGeneration.load(std::memory_order_acquire));
}

bool VideoPlaybackMgr::RunDecodePassAt(VideoDecodeThread* thread, uint64_t generation)
{
    VideoClipPlayback* p = PickAt(thread, generation);
    if (p == nullptr)
        return false;
    p->GetLock().Lock();
    if (p->HasPendingSeek())
        p->ApplyPendingSeek();
    if (p->IsLoopRestartPending() && p->GetMedia() != nullptr && p->GetMedia()->Rewind())
        p->ClearLoopRestart();
    // Nothing decoded (the source at its end): not picked again before the next wake, which a
    // wake since `generation` already is.
    if (!p->DecodeStep())
        p->m_StalledGeneration.store(generation, std::memory_order_release);
    p->m_ServingThread.store(nullptr, std::memory_order_release);
    p->GetLock().Unlock();
    return true;
}

void VideoPlaybackMgr::Wake(bool quit)
{
    {
        std::lock_guard<std::mutex> hold(m_WaitLock);
        m_WorkGeneration.fetch_add(1, std::memory_order_acq_rel);
        m_IdleThreads = 0;
        m_Quit = m_Quit || quit;
    }
    m_WorkArrived.notify_all();
}

void VideoPlaybackMgr::WakeDecodeThreads()
{
    if (VideoPlaybackMgr* manager = playbackmgr_detail::g_Manager.load(std::memory_order_acquire))
        manager->Wake(false);
}

bool VideoPlaybackMgr::WaitUntilDecodeIdle(double limitSeconds)
{
    m_Lock.Lock();
    const size_t threads = m_DecodeThreads.size();
    m_Lock.Unlock();
    std::unique_lock<std::mutex> hold(m_WaitLock);
    return m_ThreadIdle.wait_for(hold, std::chrono::duration<double>(limitSeconds),
                                 [&] { return m_IdleThreads >= threads; });
}

void* VideoPlaybackMgr::DecodeThreadMain(void* userData)
{
    VideoDecodeThread* thread = static_cast<VideoDecodeThread*>(userData);
    VideoPlaybackMgr* manager = thread->m_Manager;
    GetVideoPlatform().OnDecodeThreadStart(playbackmgr_detail::kDecodeThreadName);
    while (!thread->m_Thread.IsQuitSignaled())
    {
        // The generation is read before the pass: a wake during it makes the wait below return
        // at once.
        const uint64_t generation = manager->m_WorkGeneration.load(std::memory_order_acquire);
        if (manager->RunDecodePassAt(thread, generation))
            continue;
        std::unique_lock<std::mutex> hold(manager->m_WaitLock);
        if (manager->m_Quit || manager->m_WorkGeneration.load(std::memory_order_acquire) != generation)
            continue;
        ++manager->m_IdleThreads;
        manager->m_ThreadIdle.notify_all();
        manager->m_WorkArrived.wait(hold, [&] {
            return manager->m_Quit || manager->m_WorkGeneration.load(std::memory_order_acquire) != generation;
        });
        manager->m_DecodeWakes.fetch_add(1, std::memory_order_acq_rel);
    }
    GetVideoPlatform().OnDecodeThreadStop();
    return nullptr;
}
