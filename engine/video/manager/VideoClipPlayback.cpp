#include "engine/video/manager/VideoClipPlayback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include "engine/audio/VideoAudioData.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/playback/MediaAttributes.h"
#include "engine/video/playback/VideoMediaOutput.h"
#include "engine/video/vp8/VP8VideoMedia.h"

namespace clipplayback_detail
{
const double kEndEpsilon = 2.220446049250313e-16;

inline bool IsRemote(const char* path)
{
    return vp8_types::IsUrl(path) && !vp8_types::HasPrefixNoCase(path, "file://");
}

// The remote opens wait for their download and then parse it: a queue of their own, off the
// frame's jobs, whose threads have the stack the jobs take (kOpenJobStackSize).
const uint32_t kOpenWorkerCount = 2;
std::mutex g_OpenQueueLock;
JobQueue* g_OpenQueue = nullptr;

// Null without a job system (tools, tests): the open then runs on the calling thread.
JobQueue* OpenQueue()
{
    if (GetBackgroundWorker() == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> hold(g_OpenQueueLock);
    if (g_OpenQueue == nullptr)
        g_OpenQueue = QUARN_NEW(JobQueue, kMemVideo)(kOpenWorkerCount, uint32_t(VideoClipPlayback::kOpenJobStackSize),
                                                     -1, 0, "VideoOpen", "VideoOpen");
    return g_OpenQueue;
}
} // namespace clipplayback_detail

void VideoClipPlayback::StopOpenJobs()
{
    namespace d = clipplayback_detail;
    JobQueue* queue = nullptr;
    {
        std::lock_guard<std::mutex> hold(d::g_OpenQueueLock);
        queue = d::g_OpenQueue;
        d::g_OpenQueue = nullptr;
    }
    if (queue == nullptr)
        return;
    queue->Shutdown(JobQueue::kQuitWhenIdle);
    QUARN_DELETE(queue, kMemVideo);
}

struct VideoClipPlayback::OpenJob
{
    core::string url{kMemVideo};
    VideoClipPlayback* playback = nullptr;
    VideoMedia* media = nullptr;
    bool allowNative = false;
    uint32_t poolSize = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    bool splitAlpha = false;
};

VideoClipPlayback::VideoClipPlayback(const char* path, const char* alternatePath, uint64_t offset, uint64_t size,
                                     uint32_t poolSize, int32_t mediaType, bool allowNative, bool splitAlpha,
                                     Callback decodeStart, Callback loopPoint, void* userData)
    : m_PickCount(0),
      m_ServingThread(nullptr),
      m_StalledGeneration(UINT64_MAX),
      m_Prepared(false),
      m_PendingSeekFrame(-1),
      m_LoopRestart(false),
      m_SeekKeepsClock(false),
      m_KeepClockRequest(false),
      m_SeekCompletions(kMemVideo),
      m_SeekCompleted(false),
      m_Media(nullptr),
      m_Output(nullptr),
      m_Width(0),
      m_Height(0),
      m_FrameDuration(0.0),
      m_DecodePriority(1.0f),
      m_Loop(false),
      m_Status(0),
      m_LoopPointCallback(loopPoint),
      m_LoopPointUserData(userData),
      m_DecodeStartCallback(decodeStart),
      m_DecodeStartUserData(userData),
      m_PendingSeekCallback(nullptr),
      m_PendingSeekUserData(nullptr),
      m_DestroyPending(false),
      m_OpenPending(false),
      m_LastTime(-1.0)
{
    const bool remote = clipplayback_detail::IsRemote(path);
    m_Media = mediaType == 6 ? CreateMediaFromPath(path) : CreateMediaForType(mediaType);
    if (m_Media == nullptr)
    {
        m_Status = 2;
        return;
    }
    if (remote)
    {
        OpenJob* job = QUARN_NEW(OpenJob, kMemVideo)();
        job->url = core::string(path, kMemVideo);
        job->playback = this;
        job->media = m_Media;
        job->allowNative = allowNative;
        job->poolSize = poolSize;
        job->splitAlpha = splitAlpha;
        m_OpenPending.store(true, std::memory_order_release);
        if (JobQueue* queue = clipplayback_detail::OpenQueue())
            ScheduleJobOnQueue(*queue, &OpenJobMain, job, JobFence(), kJobKickImmediately);
        else
            OpenJobMain(job); // no job system (tools, tests): open on the calling thread
        return;
    }
    if (mediaType != 6)
    {
        SimpleMediaAttributes requested;
        requested.SetPixelFormat(splitAlpha ? 3 : 2);
        if (!m_Media->Open(path, alternatePath, offset, size, 'r', requested))
        {
            QUARN_DELETE(m_Media, kMemVideo);
            m_Media = nullptr;
        }
    }
    if (m_Media == nullptr)
    {
        m_Status = 2;
        return;
    }
    CreateOutput(allowNative, poolSize);
}

VideoClipPlayback::~VideoClipPlayback()
{
    m_Lock.Lock();
    if (m_Prepared.load(std::memory_order_acquire))
    {
        if (m_Media != nullptr)
            QUARN_DELETE(m_Media, kMemVideo);
    }
    else if (m_Media != nullptr)
        m_Media->Abort(); // the open job still owns it and destroys it
    m_Media = nullptr;
    if (m_Output != nullptr)
        QUARN_DELETE(m_Output, kMemVideo);
    m_Output = nullptr;
    ReleaseAudioTrackData();
    m_SeekCompletions.clear_dealloc();
    m_Lock.Unlock();
}

void VideoClipPlayback::OpenJobMain(void* userData)
{
    OpenJob* job = static_cast<OpenJob*>(userData);
    SimpleMediaAttributes requested;
    requested.SetPixelFormat(job->splitAlpha ? 3 : job->allowNative ? 2 : 0);
    VideoMedia* media = job->media;
    if (media->Open(job->url.c_str(), job->offset, job->size, 'r', requested))
    {
        if (media->IsAborted())
        {
            QUARN_DELETE(media, kMemVideo);
            QUARN_DELETE(job, kMemVideo);
            return;
        }
        // The finishing step on the same thread: it sets up what the parse found.
        FinishJobMain(job);
        return;
    }
    const bool aborted = media->IsAborted();
    QUARN_DELETE(media, kMemVideo);
    if (!aborted)
    {
        // The open is over: a destruction asked for meanwhile happens now (else the playback,
        // never prepared, could never be destroyed).
        VideoClipPlayback* playback = job->playback;
        playback->m_Lock.Lock();
        playback->m_Media = nullptr;
        playback->m_Status = 2;
        const bool destroy = playback->m_DestroyPending.load(std::memory_order_acquire);
        playback->m_OpenPending.store(false, std::memory_order_release);
        playback->m_Lock.Unlock();
        if (destroy)
            VideoPlaybackMgr::DestroyPlayback(playback);
    }
    QUARN_DELETE(job, kMemVideo);
}

void VideoClipPlayback::FinishJobMain(void* userData)
{
    OpenJob* job = static_cast<OpenJob*>(userData);
    if (job->media->IsAborted())
    {
        QUARN_DELETE(job->media, kMemVideo);
        QUARN_DELETE(job, kMemVideo);
        return;
    }
    VideoClipPlayback* playback = job->playback;
    playback->m_Lock.Lock();
    const bool destroy = playback->m_DestroyPending.load(std::memory_order_acquire);
    if (destroy)
        playback->m_Prepared.store(true, std::memory_order_release);
    else
    {
        playback->CreateOutput(job->allowNative, job->poolSize);
        for (uint16_t t = 0; t < playback->GetAudioTrackCount(); ++t)
            playback->SetupAudioTrack(t);
    }
    playback->m_OpenPending.store(false, std::memory_order_release);
    playback->m_Lock.Unlock();
    if (destroy)
        VideoPlaybackMgr::DestroyPlayback(playback);
    QUARN_DELETE(job, kMemVideo);
}

void VideoClipPlayback::RequestDestroy()
{
    m_Lock.Lock();
    const bool pending = m_OpenPending.load(std::memory_order_acquire);
    if (pending)
        m_DestroyPending.store(true, std::memory_order_release);
    m_Lock.Unlock();
    if (!pending)
        VideoPlaybackMgr::DestroyPlayback(this);
}

void VideoClipPlayback::CreateOutput(bool allowNative, uint32_t poolSize)
{
    if (m_Media == nullptr)
    {
        m_Status = 2;
        m_Prepared.store(false, std::memory_order_release);
        return;
    }
    MediaAttributes* attributes = m_Media->GetAttributes();
    attributes->GetSize(m_Width, m_Height);
    const float rate = attributes->GetFrameRate();
    m_FrameDuration = rate > 0.0f ? 1.0 / double(rate) : 0.0;
    if (allowNative && m_Media->CanDecodeToTexture(m_FrameDuration, 0.0))
        m_Output = QUARN_NEW(VideoMediaTextureOutput, kMemVideo)(*m_Media, m_FrameDuration);
    else
    {
        int32_t status = m_Status.load(std::memory_order_acquire);
        m_Output = QUARN_NEW(VideoMediaMemoryOutput, kMemVideo)(*m_Media, allowNative, poolSize, status, m_FrameDuration);
        m_Status.store(status, std::memory_order_release);
    }
    m_Output->SetLoop(m_Loop.load());
    m_Prepared.store(true);
    VideoPlaybackMgr::WakeDecodeThreads();
}

void VideoClipPlayback::SetLoop(bool loop)
{
    // Both flags are stored before either side reads the other: an output made meanwhile takes
    // the new value, or this passes it on.
    m_Loop.store(loop);
    if (m_Prepared.load() && m_Output != nullptr)
        m_Output->SetLoop(loop);
    if (loop)
        RequeueLapAhead();
    else
        TakeBackLapAhead(true);
    VideoPlaybackMgr::WakeDecodeThreads();
}

void VideoClipPlayback::TakeBackLapAhead(bool hold)
{
    const dynamic_array<VideoAudioTrack>& tracks = GetAudioTracks();
    for (size_t t = 0; t < m_LapAhead.size(); ++t)
    {
        LapAhead& ahead = m_LapAhead[t];
        if (ahead.held && hold)
            continue; // out of the ring already
        uint32_t taken = 0;
        if (ahead.ring != nullptr && !ahead.held && t < tracks.size() && tracks[t].audioData == ahead.ring)
            taken = ahead.ring->TakeBackPast(ahead.from);
        const size_t floats = std::min(ahead.sound.size(), size_t(taken) * ahead.channels);
        if (!hold || floats == 0)
        {
            ahead.ring = nullptr;
            ahead.held = false;
            ahead.sound.clear();
            continue;
        }
        // What was heard of it stays heard: the rest waits.
        const size_t heard = ahead.sound.size() - floats;
        std::memmove(ahead.sound.data(), ahead.sound.data() + heard, floats * sizeof(float));
        ahead.sound.resize_uninitialized(floats);
        ahead.held = true;
    }
}

void VideoClipPlayback::RequeueLapAhead()
{
    const dynamic_array<VideoAudioTrack>& tracks = GetAudioTracks();
    for (size_t t = 0; t < m_LapAhead.size(); ++t)
    {
        LapAhead& ahead = m_LapAhead[t];
        if (!ahead.held)
            continue;
        ahead.held = false;
        if (t >= tracks.size() || tracks[t].audioData != ahead.ring || ahead.channels == 0)
        {
            ahead.ring = nullptr;
            ahead.sound.clear();
            continue;
        }
        ahead.from = ahead.ring->GetWriteCounter();
        WriteAudioSamples(uint16_t(t), ahead.sound.data(), uint32_t(ahead.sound.size() / ahead.channels));
    }
}

void VideoClipPlayback::ForgetLapAhead()
{
    for (LapAhead& ahead : m_LapAhead)
    {
        ahead.ring = nullptr;
        ahead.held = false;
        ahead.sound.clear();
    }
}

bool VideoClipPlayback::IsPlaying()
{
    return m_Clock.GetState() == VideoPresentationClock::kPlaying;
}

double VideoClipPlayback::GetTime()
{
    const double t = m_Clock.GetTime();
    const double duration = double(GetDuration());
    if (m_Loop)
        return duration > 0.0 ? std::fmod(t, duration) : 0.0; // fmod by 0 has no answer
    return std::min(t, duration - clipplayback_detail::kEndEpsilon);
}

float VideoClipPlayback::GetFrameRate()
{
    return m_Media != nullptr ? m_Media->GetAttributes()->GetFrameRate() : 30.0f;
}

float VideoClipPlayback::GetDuration()
{
    return m_Media != nullptr ? float(m_Media->GetDuration()) : 0.0f;
}

uint64_t VideoClipPlayback::GetFrameCount()
{
    return m_Media != nullptr ? m_Media->GetFrameCount() : 0;
}

int32_t VideoClipPlayback::GetPixelFormat()
{
    return m_Media != nullptr ? m_Media->GetAttributes()->GetPixelFormat() : 0;
}

bool VideoClipPlayback::IsReady()
{
    return IsPrepared() && m_Output != nullptr && m_Output->IsReady();
}

bool VideoClipPlayback::CannotBecomeReady()
{
    return m_Status.load(std::memory_order_acquire) == 2 ||
           (IsPrepared() && m_Output != nullptr && m_Output->CannotShowAnything());
}

bool VideoClipPlayback::UpdateTexture(Texture* texture, int64_t& frameIndex)
{
    return UpdateTextureAtTime(texture, frameIndex, GetTime());
}

bool VideoClipPlayback::UpdateTextureAtTime(Texture* texture, int64_t& frameIndex, double time)
{
    if (HasPendingSeek() || !IsPrepared() || m_Output == nullptr)
        return false;
    void* frame = nullptr;
    if (!m_Output->SelectFrame(*this, frame, time))
        return false;
    if (IsPlaying())
        DeliverAudio(frame);
    int64_t index = -1;
    const uint32_t ready = m_Output->GetReadyFrameCount();
    if (!m_Output->PresentFrame(texture, frame, *this, IsLoopRestartPending(), index, time))
        return false;
    // The frames shown left the pool: room to decode into. (A decode that ends meanwhile hides
    // the fall, but its thread looks again before it sleeps.)
    if (m_Output->GetReadyFrameCount() < ready)
        VideoPlaybackMgr::WakeDecodeThreads();
    frameIndex = index;
    return true;
}

bool VideoClipPlayback::UpdateTextureNextFrame(Texture* texture, int64_t& frameIndex)
{
    if (!IsPrepared() || m_Output == nullptr)
        return false;
    double t = 0.0;
    if (!m_Output->GetNextFrameTime(t))
    {
        if (!m_Output->CanAdvance() || !m_Output->GetNextFrameTime(t))
            return false;
    }
    return UpdateTextureAtTime(texture, frameIndex, std::min(GetTime(), t));
}

uint16_t VideoClipPlayback::GetAudioTrackCount()
{
    return m_Media != nullptr ? m_Media->GetAttributes()->GetAudioTrackCount() : 0;
}

core::string VideoClipPlayback::GetAudioLanguageCode(uint16_t track)
{
    return m_Media != nullptr ? m_Media->GetAttributes()->GetAudioLanguage(track) : core::string();
}

uint16_t VideoClipPlayback::GetAudioChannelCount(uint16_t track)
{
    return m_Media != nullptr ? uint16_t(m_Media->GetAttributes()->GetAudioChannelCount(track)) : 0;
}

void VideoClipPlayback::Update()
{
    VideoPlayback::Update();
    if (m_SeekCompleted.load(std::memory_order_acquire))
    {
        dynamic_array<SeekCompletion> done(kMemVideo);
        m_Lock.Lock();
        done.swap(m_SeekCompletions);
        m_Lock.Unlock();
        for (const SeekCompletion& c : done)
            if (c.callback != nullptr)
                c.callback(c.userData);
        if (!done.empty() && done.back().time != -1.0)
        {
            m_LastTime = -1.0;
            m_Clock.SetTime(done.back().time);
        }
        m_SeekCompleted.store(false, std::memory_order_release);
    }
    const double t = GetTime();
    if (m_Loop)
    {
        if (t < m_LastTime)
        {
            // The lap whose sound went ahead has begun: it is the lap played.
            ForgetLapAhead();
            if (m_Output != nullptr && !m_Output->DecodesAhead())
            {
                m_LoopRestart.store(true, std::memory_order_release);
                VideoPlaybackMgr::WakeDecodeThreads();
            }
            if (m_LoopPointCallback != nullptr)
                m_LoopPointCallback(m_LoopPointUserData);
        }
    }
    else if (t >= double(GetDuration()) - clipplayback_detail::kEndEpsilon && t != m_LastTime)
    {
        ForgetLapAhead(); // the next lap was not played
        PauseWithClock();
        if (m_LoopPointCallback != nullptr)
            m_LoopPointCallback(m_LoopPointUserData);
    }
    m_LastTime = t;
}

void VideoClipPlayback::Stop()
{
    TakeBackLapAhead(false);
    if (m_Output != nullptr)
        m_Output->Reset();
    VideoPlaybackMgr::WakeDecodeThreads();
}

void VideoClipPlayback::SeekToTime(SeekCallback callback, void* userData, double time)
{
    if (m_Media == nullptr)
        return;
    SeekToFrame(m_Media->GetFrameFromTime(time), callback, userData);
}

void VideoClipPlayback::SeekToFrame(int64_t frame, SeekCallback callback, void* userData)
{
    DiscardBufferedAudio();
    ForgetLapAhead(); // skipped with the rest
    m_Lock.Lock();
    m_SeekKeepsClock = m_KeepClockRequest;
    m_PendingSeekCallback = callback;
    m_PendingSeekUserData = userData;
    const int64_t last = int64_t(GetFrameCount()) - 1;
    m_PendingSeekFrame.store(std::max<int64_t>(0, std::min(frame, last)), std::memory_order_release);
    m_Lock.Unlock();
    VideoPlaybackMgr::WakeDecodeThreads();
}

void VideoClipPlayback::SeekToTimeKeepClock(SeekCallback callback, void* userData, double time)
{
    // The flag is taken with the pending seek under the lock, so no decode pass sees one without
    // the other.
    m_KeepClockRequest = true;
    SeekWithClock(time, callback, userData);
    m_KeepClockRequest = false;
}

void VideoClipPlayback::ApplyPendingSeek()
{
    if (!IsPrepared() || m_Media == nullptr)
        return;
    if (m_Output != nullptr)
        m_Output->Reset();
    const int64_t frame = m_PendingSeekFrame.load(std::memory_order_acquire);
    double time = m_Media->SeekToFrame(uint64_t(std::max<int64_t>(0, frame))) ? m_Media->GetTimeFromFrame(uint64_t(frame)) : -1.0;
    if (m_SeekKeepsClock)
        time = -1.0;
    m_SeekCompletions.push_back(SeekCompletion{m_PendingSeekCallback, m_PendingSeekUserData, time});
    m_SeekKeepsClock = false;
    m_PendingSeekFrame.store(-1, std::memory_order_release);
    m_PendingSeekCallback = nullptr;
    m_PendingSeekUserData = nullptr;
    m_SeekCompleted.store(true, std::memory_order_release);
}

bool VideoClipPlayback::DecodeStep()
{
    if (m_DecodeStartCallback != nullptr)
    {
        Callback start = m_DecodeStartCallback;
        m_DecodeStartCallback = nullptr;
        start(m_DecodeStartUserData);
    }
    if (!IsPrepared() || m_Output == nullptr)
        return false;
    int64_t frame = -1;
    if (!m_Output->DecodeNext(*this, frame))
        return false;
    if (IsPlaying())
        DeliverAudio(nullptr);
    if (m_Output->DecodesAhead())
    {
        const int64_t count = int64_t(GetFrameCount());
        // A one-frame clip rewinds after its frame as any other: its next lap needs it again.
        if (count >= 1 && frame >= count - 1 && m_Loop)
            m_LoopRestart.store(true, std::memory_order_release);
    }
    return true;
}

void VideoClipPlayback::DeliverAudio(void* frame)
{
    if (m_Output == nullptr || m_Media == nullptr)
        return;
    const dynamic_array<VideoAudioTrack>& tracks = GetAudioTracks();
    const uint16_t count = GetAudioTrackCount();
    dynamic_array<dynamic_array<float>*> buffers(kMemTempAlloc);
    for (uint16_t t = 0; t < count; ++t)
    {
        if (t >= tracks.size() || !tracks[t].enabled)
            continue;
        const uint32_t channels = m_Media->GetAttributes()->GetAudioChannelCount(t);
        if (channels == 0)
            continue;
        const uint32_t free = GetFreeSampleFrames(t);
        buffers.resize_uninitialized(0);
        m_Output->CollectFrameAudio(frame, t, free, buffers);
        const float speed = GetPlaybackSpeed();
        auto framesOf = [&](const dynamic_array<float>* buffer) {
            uint32_t frames = buffer != nullptr ? uint32_t(buffer->size() / channels) : 0u;
            if (speed > 1.0f)
                frames = uint32_t(float(frames) / speed);
            return frames;
        };
        // After a stall (the game held up for longer than the ring lasts) the frames passed
        // over carry more than the ring holds: the oldest go, not the sound of the frame shown.
        uint64_t total = 0;
        for (const dynamic_array<float>* buffer : buffers)
            total += framesOf(buffer);
        size_t first = 0;
        while (total > free && first + 1 < buffers.size())
            total -= framesOf(buffers[first++]);
        for (size_t i = first; i < buffers.size(); ++i)
        {
            const uint32_t frames = framesOf(buffers[i]);
            if (frames > 0)
                WriteAudioSamples(t, buffers[i]->data(), frames);
        }
        // The shown frame's sound lasts the ring only until the next frame is shown, and the
        // mixer takes whole blocks (more at a rate the resampler halves): the sound of frames
        // decoded ahead goes in too, until the ring holds what the mixer took since the last
        // frame shown and two of its blocks. Bounded by the pool's frames and half the ring;
        // heard no sooner, as the ring plays in order.
        VideoAudioData* ring = tracks[t].audioData;
        if (frame == nullptr || ring == nullptr)
            continue;
        const uint32_t wanted = ring->TakeWantedFill();
        const uint32_t frameBytes = channels * 4u;
        if (ring->GetFill() / frameBytes >= wanted)
            continue;
        buffers.resize_uninitialized(0);
        // A looping clip's next lap follows, or its sound would run dry at the loop point; where
        // it begins in the ring is kept, to take it back if the loop is turned off before then.
        size_t nextLapFrom = SIZE_MAX;
        m_Output->CollectAudioAhead(frame, t, buffers, m_Loop.load() ? &nextLapFrom : nullptr);
        for (size_t i = 0; i < buffers.size(); ++i)
        {
            dynamic_array<float>* buffer = buffers[i];
            const uint32_t frames = framesOf(buffer);
            if (ring->GetFill() / frameBytes >= wanted || frames > GetFreeSampleFrames(t))
                break;
            if (i >= nextLapFrom && frames > 0)
            {
                if (m_LapAhead.size() <= t)
                    m_LapAhead.resize_initialized(t + 1u, LapAhead());
                LapAhead& ahead = m_LapAhead[t];
                if (ahead.ring != ring || ahead.held)
                {
                    ahead.ring = ring;
                    ahead.from = ring->GetWriteCounter();
                    ahead.held = false;
                    ahead.channels = channels;
                    ahead.sound.clear();
                }
                ahead.sound.insert(ahead.sound.end(), buffer->data(), buffer->data() + size_t(frames) * channels);
            }
            if (frames > 0)
                WriteAudioSamples(t, buffer->data(), frames);
            buffer->resize_uninitialized(0); // delivered: its frame's showing adds nothing
        }
    }
}

void VideoClipPlayback::StepForward()
{
    if (!IsPrepared() || m_Media == nullptr || m_Output == nullptr)
        return;
    const double t = m_Clock.GetTime();
    m_Clock.SetTime(t + m_FrameDuration);
    const uint32_t ready = m_Output->GetReadyFrameCount();
    m_Output->SkipTo(*this, t, GetTime());
    if (m_Output->GetReadyFrameCount() < ready)
        VideoPlaybackMgr::WakeDecodeThreads();
}

// The decode passes read the track table and the media's track switches under the lock; a
// target set from the main thread while they run (a player prepared after its playback's decode
// thread started) changes both.
void VideoClipPlayback::SetAudioTrackTarget(uint16_t track, bool enabled, AudioSource* source)
{
    Mutex::AutoLock hold(m_Lock);
    VideoPlayback::SetAudioTrackTarget(track, enabled, source);
}

void VideoClipPlayback::SetupAudioTrack(uint16_t track)
{
    Mutex::AutoLock hold(m_Lock);
    if (m_Media == nullptr)
        return;
    MediaAttributes* attributes = m_Media->GetAttributes();
    const uint32_t channels = attributes->GetAudioChannelCount(track);
    const uint32_t rate = attributes->GetAudioSampleRate(track);
    const bool decode = channels > 0 && rate > 0 && track < GetAudioTracks().size() && IsAudioTrackEnabled(track) &&
                        HasAudioTrackTarget(track);
    m_Media->SetAudioTrackEnabled(track, decode);
    if (decode)
        CreateAudioTrackData(track, uint16_t(channels), rate);
}
