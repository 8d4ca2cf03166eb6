#include "engine/video/playback/VideoMediaOutput.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/Object.h"
#include "engine/object/ClassTypes.h"
#include "engine/video/playback/MediaAttributes.h"
#include "engine/video/playback/VideoDecodeShader.h"
#include "engine/video/playback/VideoPlayback.h"

// ---- pool entries and the pool ------------------------------------------------------------

VideoClipImage::~VideoClipImage()
{
    if (uImage != nullptr)
        QUARN_DELETE(uImage, kMemVideo);
    if (vImage != nullptr)
        QUARN_DELETE(vImage, kMemVideo);
    for (dynamic_array<float>* samples : audio)
        if (samples != nullptr)
            QUARN_DELETE(samples, kMemDynamicArray);
}

void VideoClipImagePool::Free()
{
    for (VideoClipImage* frame : m_List)
        QUARN_DELETE(frame, kMemVideo);
    m_List.clear();
}

void VideoClipImagePool::AllocatePool(uint32_t count, bool yuv, bool splitAlpha, bool threePlanes, uint32_t width,
                                      uint32_t height)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    Free();
    const uint32_t a = splitAlpha ? 1u : 0u;
    const VideoChromaSize chroma = VideoPoolChromaSize(width, height, splitAlpha, threePlanes);
    for (uint32_t i = 0; i < count; ++i)
    {
        VideoClipImage* frame = QUARN_NEW(VideoClipImage, kMemVideo)();
        if (yuv)
        {
            frame->yImage.ReformatImage(int32_t(width << a), int32_t(height), kTexFormatAlpha8);
            const int32_t cw = int32_t(chroma.width), ch = int32_t(chroma.height);
            frame->uImage = QUARN_NEW(Image, kMemVideo)(cw, ch, kTexFormatAlpha8);
            if (threePlanes)
                frame->vImage = QUARN_NEW(Image, kMemVideo)(cw, ch, kTexFormatAlpha8);
        }
        else
            frame->yImage.ReformatImage(int32_t(width), int32_t(height), kTexFormatRGBA32);
        // A plane that could not be had ends the pool: nothing is decoded into it.
        const bool planesMade = frame->yImage.IsValidImage() && (!yuv || (frame->uImage != nullptr && frame->uImage->IsValidImage())) &&
                                (!yuv || !threePlanes || (frame->vImage != nullptr && frame->vImage->IsValidImage()));
        if (!planesMade)
        {
            QUARN_DELETE(frame, kMemVideo);
            break;
        }
        m_List.push_back(frame);
    }
}

VideoChromaSize VideoPoolChromaSize(uint32_t width, uint32_t height, bool splitAlpha, bool threePlanes)
{
    VideoChromaSize size;
    const uint32_t lumaWidth = splitAlpha ? width << 1 : width;
    // Three planes: a split picture's chroma spans its colour half's width in luma samples.
    // Semi-planar: a U, V pair for every two luma columns, the last of an odd width whole too.
    const uint32_t pairedWidth = (lumaWidth + 1) / 2 * 2;
    size.width = threePlanes ? (splitAlpha ? width : (width + 1) / 2) : pairedWidth;
    size.height = (height + 1) / 2;
    return size;
}

VideoClipImage* VideoClipImagePool::ClaimFree()
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    for (VideoClipImage* frame : m_List)
        if (!frame->claimed)
        {
            frame->claimed = true;
            frame->decoded = false;
            return frame;
        }
    return nullptr;
}

VideoClipImage* VideoClipImagePool::FirstDecoded()
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    for (VideoClipImage* frame : m_List)
        if (frame->decoded)
            return frame;
    return nullptr;
}

uint32_t VideoClipImagePool::CountDecoded()
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    uint32_t n = 0;
    for (VideoClipImage* frame : m_List)
        n += frame->decoded ? 1u : 0u;
    return n;
}

uint32_t VideoClipImagePool::GetCount()
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    return uint32_t(m_List.size());
}

void VideoClipImagePool::ReleaseUpTo(VideoClipImage* frame)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    size_t end = 0;
    while (end < m_List.size() && m_List[end] != frame)
        ++end;
    if (end == m_List.size())
        return;
    ++end;
    // The released frames go to the back in their order: the list stays in decode order.
    dynamic_array<VideoClipImage*> released(kMemTempAlloc);
    for (size_t i = 0; i < end; ++i)
    {
        m_List[i]->claimed = false;
        m_List[i]->decoded = false;
        released.push_back(m_List[i]);
    }
    const size_t kept = m_List.size() - end;
    for (size_t i = 0; i < kept; ++i)
        m_List[i] = m_List[end + i];
    for (size_t i = 0; i < released.size(); ++i)
        m_List[kept + i] = released[i];
}

void VideoClipImagePool::CollectAudioUpTo(VideoClipImage* frame, uint16_t track,
                                          dynamic_array<dynamic_array<float>*>& buffers)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    auto take = [&](VideoClipImage* image) {
        if (track < image->audio.size() && image->audio[track] != nullptr && !image->audio[track]->empty())
            buffers.push_back(image->audio[track]);
    };
    size_t end = 0;
    while (end < m_List.size() && m_List[end] != frame)
        ++end;
    if (end == m_List.size())
    {
        if (frame != nullptr)
            take(frame);
        return;
    }
    for (size_t i = 0; i <= end; ++i)
        if (m_List[i]->decoded || m_List[i] == frame)
            take(m_List[i]);
}

void VideoClipImagePool::CollectAudioAfter(VideoClipImage* frame, uint16_t track,
                                           dynamic_array<dynamic_array<float>*>& buffers, size_t* nextLapFrom)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    if (nextLapFrom != nullptr)
        *nextLapFrom = SIZE_MAX;
    size_t at = 0;
    while (at < m_List.size() && m_List[at] != frame)
        ++at;
    for (size_t i = at + 1; i < m_List.size(); ++i)
    {
        VideoClipImage* image = m_List[i];
        // The next lap's frames are shown only if the clip still loops when its end is reached:
        // only a looping clip's caller asks for them (and takes their sound back if the loop is
        // turned off before they are heard). No further than the next lap.
        if (image->decoded && image->lap != frame->lap)
        {
            if (nextLapFrom == nullptr || image->lap != frame->lap + 1)
                break;
            if (*nextLapFrom == SIZE_MAX)
                *nextLapFrom = buffers.size();
        }
        if (image->decoded && track < image->audio.size() && image->audio[track] != nullptr && !image->audio[track]->empty())
            buffers.push_back(image->audio[track]);
    }
}

void VideoClipImagePool::ResetAll()
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    for (VideoClipImage* frame : m_List)
        frame->claimed = frame->decoded = false;
    m_LastMarkedIndex = -1;
    m_Lap = 0;
    ++m_Resets;
}

uint32_t VideoClipImagePool::GetResetCount()
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    return m_Resets;
}

uint32_t VideoClipImagePool::FirstDecodedLap()
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    for (VideoClipImage* frame : m_List)
        if (frame->decoded)
            return frame->lap;
    return 0;
}

void VideoClipImagePool::Unclaim(VideoClipImage* frame)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    frame->claimed = frame->decoded = false;
}

void VideoClipImagePool::MarkDecoded(VideoClipImage* frame, uint64_t index, double time)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    if (m_LastMarkedIndex >= 0 && int64_t(index) <= m_LastMarkedIndex)
        ++m_Lap;
    m_LastMarkedIndex = int64_t(index);
    frame->frameIndex = index;
    frame->time = time;
    frame->lap = m_Lap;
    frame->decoded = true;
}

VideoClipImage* VideoClipImagePool::FindFrameForTime(double& firstTime, double& lastTime, double time, double duration,
                                                     int64_t lap)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    firstTime = lastTime = -1.0;
    VideoClipImage* firstFrame = nullptr;
    VideoClipImage* lastFrame = nullptr;
    for (VideoClipImage* frame : m_List)
        if (frame->decoded)
        {
            if (firstFrame == nullptr)
                firstFrame = frame;
            lastFrame = frame;
        }
    if (firstFrame == nullptr)
        return nullptr;
    if (!(duration > 0.0))
    {
        firstTime = firstFrame->time;
        lastTime = lastFrame->time;
        return nullptr;
    }
    const double begin = firstFrame->TimeAlongLaps(duration), end = lastFrame->TimeAlongLaps(duration);
    firstTime = begin;
    lastTime = end;
    if (lap == kNearestLap)
    {
        // The lap whose `time` lies nearest the decoded frames.
        const auto apart = [&](double at) { return at < begin ? begin - at : at > end ? at - end : 0.0; };
        lap = std::max<int64_t>(int64_t(firstFrame->lap) - 1, 0);
        for (int64_t l = lap + 1; l <= int64_t(lastFrame->lap) + 1; ++l)
            if (apart(double(l) * duration + time) < apart(double(lap) * duration + time))
                lap = l;
    }
    const double at = double(lap) * duration + time;
    VideoClipImage* best = nullptr;
    for (VideoClipImage* frame : m_List)
        if (frame->decoded && frame->TimeAlongLaps(duration) <= at &&
            (best == nullptr || frame->TimeAlongLaps(duration) >= best->TimeAlongLaps(duration)))
            best = frame;
    // A frame half a clip or more behind is not taken for the one due (the clip's wrap is nearer).
    const double behind = best != nullptr ? at - best->TimeAlongLaps(duration) : 0.0;
    if (!(behind < duration - behind))
        return nullptr;
    return best;
}

// ---- skipping ahead -------------------------------------------------------------------------

bool VideoSkipAhead(VideoPlayback& playback, int64_t frameIndex, double time, double frameDuration)
{
    const uint64_t count = playback.GetFrameCount();
    if (count == 0 || (frameIndex >= 0 && uint64_t(frameIndex) >= count - 1))
        return false;
    const double s = double(playback.GetEffectiveSpeed()), r = double(playback.GetFrameRate());
    const double duration = double(playback.GetDuration());
    double target = time + 20.0 * frameDuration * s * r / 30.0;
    target = playback.GetLoop() && duration > 0.0 ? std::fmod(target, duration) : std::fmin(target, duration);
    playback.SeekToTimeKeepClock(nullptr, nullptr, target);
    return true;
}

// ---- the memory output ----------------------------------------------------------------------

VideoMediaMemoryOutput::VideoMediaMemoryOutput(VideoMedia& media, bool allowGPUConversion, uint32_t poolSize,
                                               int32_t& status, double frameDuration)
    : m_FrameDuration(frameDuration), m_Media(media)
{
    m_ThreePlanes = media.IsPlanar();
    MediaAttributes* attributes = media.GetAttributes();
    const int32_t native = attributes != nullptr ? attributes->GetNativeFormat() : 6;
    const int32_t pixelFormat = attributes != nullptr ? attributes->GetPixelFormat() : 0;
    uint32_t w = 0, h = 0;
    if (attributes != nullptr)
        attributes->GetSize(w, h);
    if (allowGPUConversion && (native == 0 || native == 1 || native == 4 || native == 5 || native == 3))
    {
        m_YUV = true;
        m_SplitAlpha = pixelFormat == 1 || pixelFormat == 3;
    }
    const uint64_t frames = media.GetFrameCount();
    // The size is the file's word: beyond what any real asset has, no pool is reserved for it.
    if (!IsVideoPictureSizeTaken(w, h))
    {
        ErrorStringMsg("Error: A video of %u x %u pixels has no frame pool (taken: 1 to %u a side, %llu in all)", w, h,
                       unsigned(kVideoMaxPictureSide), (unsigned long long)kVideoMaxPicturePixels);
        status = 2;
        return;
    }
    const uint32_t wanted = uint32_t(std::min<uint64_t>(poolSize, frames));
    m_Pool.AllocatePool(wanted, m_YUV, m_SplitAlpha, m_ThreePlanes, w, h);
    status = 0;
    if (wanted > 0 && m_Pool.GetCount() == 0)
    {
        ErrorStringMsg("Error: The frame pool of a %u x %u video could not be allocated", w, h);
        status = 2;
        return;
    }
    if (!m_YUV)
        return;
    const uint32_t a = m_SplitAlpha ? 1u : 0u;
    m_YTexture = MakePlaneTexture("VideoMediaMemoryOutput_YTex", w << a, h);
    const VideoChromaSize chroma = VideoPoolChromaSize(w, h, m_SplitAlpha, m_ThreePlanes);
    m_UTexture = MakePlaneTexture("VideoMediaMemoryOutput_UTex", chroma.width, chroma.height);
    if (m_ThreePlanes)
        m_VTexture = MakePlaneTexture("VideoMediaMemoryOutput_VTex", chroma.width, chroma.height);
    if (IsDecodeShaderMissing())
        status = 8;
}

VideoMediaMemoryOutput::~VideoMediaMemoryOutput()
{
    for (Texture2D* t : {m_YTexture, m_UTexture, m_VTexture})
        if (t != nullptr)
            DeleteObject(t);
}

Texture2D* VideoMediaMemoryOutput::MakePlaneTexture(const char* name, uint32_t width, uint32_t height)
{
    Object* object = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    Texture2D* texture = static_cast<Texture2D*>(object);
    texture->Reset();
    texture->SetHideFlags(61);
    texture->SetName(name);
    texture->InitTexture(int32_t(std::max(width, 1u)), int32_t(std::max(height, 1u)), kTexFormatAlpha8, 0, 1, -1, 0);
    texture->SetFilterMode(0);
    return texture;
}

bool VideoMediaMemoryOutput::IsReady()
{
    // A clip shorter than half the pool, or one that cannot be read past its first pictures, is
    // ready with what it has.
    const uint32_t ready = GetReadyFrameCount();
    return ready >= m_Pool.GetCount() / 2 || (ready > 0 && m_Exhausted.load());
}

int64_t VideoMediaMemoryOutput::LapAt(double time, double duration)
{
    const uint32_t resets = m_Pool.GetResetCount();
    if (resets != m_QueryResets)
    {
        m_QueryResets = resets;
        m_LastQueryTime = -1.0;
    }
    if (m_LastQueryTime < 0.0)
    {
        double first = -1.0, last = -1.0;
        m_Pool.FindFrameForTime(first, last, time, duration, 0);
        const int64_t lap = int64_t(m_Pool.FirstDecodedLap());
        const double firstInClip = first - double(lap) * duration;
        // A skip ahead past the wrap decodes the next lap's frames while the clock is in this one.
        m_QueryLap = first >= 0.0 && firstInClip - time > 0.5 * duration ? lap - 1 : lap;
    }
    else if (m_Loop.load() && time < m_LastQueryTime - 0.5 * duration)
        ++m_QueryLap;
    m_LastQueryTime = time;
    return m_QueryLap;
}

int32_t VideoMediaMemoryOutput::ChooseDecodePass() const
{
    MediaAttributes* attributes = m_Media.GetAttributes();
    const int32_t native = attributes != nullptr ? attributes->GetNativeFormat() : 6;
    if (m_ThreePlanes)
    {
        if (!m_SplitAlpha)
            return kVideoDecodeYCbCrToRGB1;
        return native == 1 ? kVideoDecodeYCbCrAToRGBA : kVideoDecodeYCbCrAToRGBAFull;
    }
    if (!m_SplitAlpha)
        return kVideoDecodeFlipSemiPlanarYCbCrToRGB1;
    return native == 0 ? kVideoDecodeYCbCrAToRGBAFull : kVideoDecodeFlipSemiPlanarYCbCrAToRGBA;
}

bool VideoMediaMemoryOutput::SelectFrame(VideoPlayback& playback, void*& frame, double time)
{
    const double f = m_FrameDuration, s = double(playback.GetEffectiveSpeed()), r = double(playback.GetFrameRate());
    const double duration = double(playback.GetDuration());
    const double late = 5.0 * f * s * r / 30.0, far = 20.0 * f * s * r / 30.0;
    double first = -1.0, last = -1.0;
    const int64_t lap = LapAt(time, duration);
    VideoClipImage* chosen = m_Pool.FindFrameForTime(first, last, time + 0.01 * f, duration, lap);
    frame = nullptr;
    if (first < 0.0 && chosen == nullptr)
        return false; // nothing decoded yet
    // Distances along the laps: a frame of the next lap is ahead however near its clip time is.
    const double at = duration > 0.0 ? double(lap) * duration + time : time;
    const double dLast = std::fabs(at - last), dFirst = std::fabs(at - first);
    if (chosen != nullptr)
    {
        if (at - chosen->TimeAlongLaps(duration) > late && VideoSkipAhead(playback, int64_t(chosen->frameIndex), time, f))
            return false;
        frame = chosen;
        return true;
    }
    if (dLast > dFirst && dFirst > far)
        VideoSkipAhead(playback, -1, time, f);
    else if (dLast < dFirst && dLast > late)
        VideoSkipAhead(playback, -1, time, f);
    return false;
}

dynamic_array<float>* VideoMediaMemoryOutput::GetFrameAudio(void* frame, uint16_t track, uint32_t)
{
    VideoClipImage* image = static_cast<VideoClipImage*>(frame);
    if (image == nullptr || track >= image->audio.size())
        return nullptr;
    return image->audio[track];
}

void VideoMediaMemoryOutput::CollectFrameAudio(void* frame, uint16_t track, uint32_t,
                                               dynamic_array<dynamic_array<float>*>& buffers)
{
    // Frames passed over when the game runs slower than the video are released with the shown
    // one: their samples go first, or the sound would lose what they carried.
    if (frame != nullptr)
        m_Pool.CollectAudioUpTo(static_cast<VideoClipImage*>(frame), track, buffers);
}

void VideoMediaMemoryOutput::CollectAudioAhead(void* frame, uint16_t track, dynamic_array<dynamic_array<float>*>& buffers,
                                               size_t* nextLapFrom)
{
    if (nextLapFrom != nullptr)
        *nextLapFrom = SIZE_MAX;
    if (frame != nullptr)
        m_Pool.CollectAudioAfter(static_cast<VideoClipImage*>(frame), track, buffers, nextLapFrom);
}

bool VideoMediaMemoryOutput::PresentFrame(Texture* texture, void* framePointer, VideoPlayback& playback, bool,
                                          int64_t& frameIndex, double)
{
    VideoClipImage* frame = static_cast<VideoClipImage*>(framePointer);
    if (frame == nullptr)
        return false;
    auto upload = [](Texture2D* target, const ImageReference& image) {
        ImageReference destination;
        if (target == nullptr || !target->GetWriteImageReference(destination, 0, 0))
            return false;
        destination.BlitImage(image, 0);
        target->Apply(false, false);
        return true;
    };
    if (m_YUV)
    {
        const bool texturesReady = m_YTexture != nullptr && m_UTexture != nullptr && (!m_ThreePlanes || m_VTexture != nullptr);
        if (frame->yImage.IsValidImage() && texturesReady && frame->uImage != nullptr)
        {
            upload(m_YTexture, frame->yImage);
            upload(m_UTexture, *frame->uImage);
            if (m_ThreePlanes && frame->vImage != nullptr)
                upload(m_VTexture, *frame->vImage);
            RenderTexture* target = texture != nullptr && texture->Is<RenderTexture>() ? static_cast<RenderTexture*>(texture) : nullptr;
            if (target != nullptr)
                DrawDecodePass(ChooseDecodePass(), m_YTexture, m_UTexture, m_VTexture, target);
            frameIndex = int64_t(frame->frameIndex);
        }
    }
    else if (frame->yImage.IsValidImage() && texture != nullptr && texture->Is<Texture2D>())
    {
        if (upload(static_cast<Texture2D*>(texture), frame->yImage))
            frameIndex = int64_t(frame->frameIndex);
    }
    if (playback.IsPlaying())
        m_Pool.ReleaseUpTo(frame);
    return true;
}

bool VideoMediaMemoryOutput::GetNextFrameTime(double& time)
{
    VideoClipImage* first = m_Pool.FirstDecoded();
    if (first == nullptr)
        return false;
    time = first->time;
    return true;
}

void VideoMediaMemoryOutput::SkipTo(VideoPlayback& playback, double time, double newTime)
{
    double first = 0.0, last = 0.0;
    const double duration = double(playback.GetDuration());
    VideoClipImage* frame = m_Pool.FindFrameForTime(first, last, time, duration, LapAt(time, duration));
    if (frame != nullptr && frame->time < newTime)
        m_Pool.ReleaseUpTo(frame);
}

bool VideoMediaMemoryOutput::DecodeNext(VideoPlayback& playback, int64_t& frameIndex)
{
    VideoClipImage* frame = m_Pool.ClaimFree();
    if (frame == nullptr)
        return false;
    VideoFrameInfo info;
    bool ok = false;
    if (m_YUV)
    {
        Image emptyV;
        ImageReference& v = frame->vImage != nullptr ? static_cast<ImageReference&>(*frame->vImage) : emptyV;
        ok = frame->uImage != nullptr && m_Media.DecodeFramePlanar(frame->yImage, *frame->uImage, v, &info);
    }
    else
        ok = m_Media.DecodeFrameRGBA(frame->yImage, &info);
    frameIndex = info.frameIndex;
    if (!ok)
    {
        m_Pool.Unclaim(frame);
        // A frame that failed may have moved the reader on; at the end, or stuck in a damaged
        // stretch, nothing moves until a seek or rewind.
        constexpr uint32_t kMaxFailedInARow = 16;
        if (m_Media.IsAtEndOfStream() || m_FailedInARow.fetch_add(1) + 1 >= kMaxFailedInARow)
            m_Exhausted.store(true);
        return !m_Exhausted.load();
    }
    m_FailedInARow.store(0);
    m_Exhausted.store(false);
    m_DecodedAny.store(true);
    // The samples decoded with this frame, per enabled track.
    const uint16_t tracks = playback.GetAudioTrackCount();
    if (frame->audio.size() < tracks)
        frame->audio.resize_initialized(tracks, nullptr);
    for (uint16_t t = 0; t < tracks; ++t)
    {
        if (!playback.IsAudioTrackEnabled(t))
            continue;
        if (frame->audio[t] == nullptr)
            frame->audio[t] = QUARN_NEW(dynamic_array<float>, kMemDynamicArray)(kMemDynamicArray);
        frame->audio[t]->clear();
        m_Media.TakeAudioSamples(t, *frame->audio[t]);
    }
    m_Pool.MarkDecoded(frame, uint64_t(info.frameIndex), info.time);
    return true;
}

// ---- the texture output ---------------------------------------------------------------------

bool VideoMediaTextureOutput::HasFreeFrame()
{
    return m_Media.TextureHasFreeFrame();
}
bool VideoMediaTextureOutput::IsReady()
{
    return m_Media.TextureIsReady();
}
bool VideoMediaTextureOutput::CanAdvance()
{
    return m_Media.TextureCanAdvance();
}
uint32_t VideoMediaTextureOutput::GetReadyFrameCount()
{
    return m_Media.TextureReadyFrameCount();
}

bool VideoMediaTextureOutput::SelectFrame(VideoPlayback& playback, void*& frame, double time)
{
    frame = this;
    int64_t next = -1;
    if (m_Media.TextureNextFrameIndex(next) && next >= 0)
    {
        const double late = 5.0 * m_FrameDuration * double(playback.GetEffectiveSpeed()) * double(playback.GetFrameRate()) / 30.0;
        if (time > m_Media.GetTimeFromFrame(uint64_t(next)) + late && VideoSkipAhead(playback, next, time, m_FrameDuration))
            return false;
    }
    return true;
}

dynamic_array<float>* VideoMediaTextureOutput::GetFrameAudio(void* frame, uint16_t track, uint32_t maxSampleFrames)
{
    if (frame != nullptr)
        return nullptr;
    MediaAttributes* attributes = m_Media.GetAttributes();
    const uint32_t channels = attributes != nullptr ? attributes->GetAudioChannelCount(track) : 0;
    m_Samples.resize_uninitialized(size_t(maxSampleFrames) * channels);
    m_Media.TakeAudioSamples(track, m_Samples);
    return &m_Samples;
}

bool VideoMediaTextureOutput::PresentFrame(Texture* texture, void*, VideoPlayback&, bool loopRestartPending,
                                           int64_t& frameIndex, double)
{
    if (loopRestartPending || texture == nullptr)
        return false;
    return m_Media.TexturePresentFrame(*texture, frameIndex);
}

bool VideoMediaTextureOutput::GetNextFrameTime(double& time)
{
    int64_t next = -1;
    if (!m_Media.TextureNextFrameIndex(next) || next < 0)
        return false;
    time = m_Media.GetTimeFromFrame(uint64_t(next));
    return true;
}

bool VideoMediaTextureOutput::DecodeNext(VideoPlayback& playback, int64_t& frameIndex)
{
    m_Media.TextureDecodeNext(playback, frameIndex);
    return true;
}
