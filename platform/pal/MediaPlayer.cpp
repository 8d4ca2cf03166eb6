#include "platform/pal/MediaPlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/pal/Clock.h"
#include "platform/pal/MediaDispatch.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace pal
{
namespace mediaplayer_detail
{
// Frames decoded ahead of the player's time.
constexpr size_t kFramesAhead = 4;
// A frame is due from its presentation time on (less this, for times computed in floating point).
constexpr double kDueSlack = 1e-6;
std::atomic<Clock*> g_TestClock{nullptr};
} // namespace mediaplayer_detail

namespace mediaplayer_detail
{
// Picture storage reused across frames (allocating and touching a fresh picture per frame costs
// as much as converting it). Buffers outlive the decoder through the shared pool.
struct PicturePool
{
    std::mutex mutex;
    size_t size = 0;
    std::vector<uint8_t*> free;
    ~PicturePool()
    {
        for (uint8_t* b : free)
            delete[] b;
    }
    static std::shared_ptr<uint8_t> Take(const std::shared_ptr<PicturePool>& pool, size_t size)
    {
        uint8_t* bytes = nullptr;
        {
            std::lock_guard<std::mutex> lock(pool->mutex);
            if (pool->size != size)
            {
                for (uint8_t* b : pool->free)
                    delete[] b;
                pool->free.clear();
                pool->size = size;
            }
            if (!pool->free.empty())
            {
                bytes = pool->free.back();
                pool->free.pop_back();
            }
        }
        if (bytes == nullptr)
            bytes = new uint8_t[size];
        std::weak_ptr<PicturePool> weak = pool;
        return std::shared_ptr<uint8_t>(bytes,
                                        [weak, size](uint8_t* b)
                                        {
                                            std::shared_ptr<PicturePool> owner = weak.lock();
                                            if (owner != nullptr)
                                            {
                                                std::lock_guard<std::mutex> lock(owner->mutex);
                                                if (owner->size == size && owner->free.size() < 8)
                                                {
                                                    owner->free.push_back(b);
                                                    return;
                                                }
                                            }
                                            delete[] b;
                                        });
    }
};
} // namespace mediaplayer_detail

struct AVPlayerItem::Decoder
{
    std::shared_ptr<mediaplayer_detail::PicturePool> pictures = std::make_shared<mediaplayer_detail::PicturePool>();
    std::unique_ptr<MediaContainer> container;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    double timeBase = 0;
    int64_t startPts = 0;
    bool flushing = false;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<CVPixelBufferRef> frames;
    bool stop = false;
    bool eof = false;
    bool failed = false;
    double seekTo = -1.0;
    double dropBefore = -1.0;

    ~Decoder()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }

    CVPixelBufferRef Convert()
    {
        CVPixelBufferRef out = std::make_shared<CVPixelBuffer>();
        out->width = frame->width;
        out->height = frame->height;
        // Rows aligned and a tail of slack: the converter's vector paths may store past a row's
        // last pixel.
        out->bytesPerRow = (frame->width * 4 + 63) & ~63;
        out->m_Storage = mediaplayer_detail::PicturePool::Take(pictures, out->dataSize() + 64);
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (sws == nullptr)
            return nullptr;
        uint8_t* planes[1] = {out->baseAddress()};
        const int strides[1] = {out->bytesPerRow};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        out->presentationSeconds = pts != AV_NOPTS_VALUE ? double(pts - startPts) * timeBase : 0.0;
        return out;
    }

    // The next picture; null at the end (eof) or on a decoder error (failed). Outside the lock.
    CVPixelBufferRef DecodeOne(bool& atEnd, bool& error)
    {
        for (;;)
        {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0)
            {
                CVPixelBufferRef out = Convert();
                av_frame_unref(frame);
                if (out == nullptr)
                    error = true;
                return out;
            }
            if (got == AVERROR_EOF)
            {
                atEnd = true;
                return nullptr;
            }
            if (got != AVERROR(EAGAIN))
            {
                error = true;
                return nullptr;
            }
            if (flushing)
            {
                atEnd = true;
                return nullptr;
            }
            const int read = av_read_frame(format, packet);
            if (read < 0)
            {
                // The end of the container: drain the decoder.
                flushing = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
            {
                const int sent = avcodec_send_packet(codec, packet);
                // A damaged packet is skipped; anything else stops the item.
                if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
                {
                    av_packet_unref(packet);
                    error = true;
                    return nullptr;
                }
            }
            av_packet_unref(packet);
        }
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop)
        {
            if (seekTo >= 0.0)
            {
                const double target = seekTo;
                seekTo = -1.0;
                const int64_t ts = startPts + int64_t(std::floor(target / timeBase));
                av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(codec);
                flushing = false;
                frames.clear();
                eof = false;
                dropBefore = target;
                changed.notify_all();
                continue;
            }
            if (eof || failed || frames.size() >= mediaplayer_detail::kFramesAhead)
            {
                changed.wait(lock);
                continue;
            }
            lock.unlock();
            bool atEnd = false, error = false;
            CVPixelBufferRef picture = DecodeOne(atEnd, error);
            lock.lock();
            if (seekTo >= 0.0)
                continue; // decoded before the seek: dropped
            if (picture != nullptr)
            {
                // After a seek the frames before its time are decoded and dropped, except the one
                // showing at the time.
                if (dropBefore >= 0.0 && !frames.empty() && picture->presentationSeconds <= dropBefore + 1e-9)
                    frames.pop_front();
                frames.push_back(picture);
                if (dropBefore >= 0.0 && picture->presentationSeconds > dropBefore)
                    dropBefore = -1.0;
            }
            eof = eof || atEnd;
            failed = failed || error;
            changed.notify_all();
        }
    }

    // The frame due at `t`: waits until the decoder knows it.
    CVPixelBufferRef Due(double t, bool& failedOut)
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            while (frames.size() > 1 && frames[1]->presentationSeconds <= t + mediaplayer_detail::kDueSlack)
            {
                frames.pop_front();
                changed.notify_all();
            }
            const bool known = seekTo < 0.0 && dropBefore < 0.0 && !frames.empty() &&
                               frames.back()->presentationSeconds > t + mediaplayer_detail::kDueSlack;
            if (known || eof || failed || stop)
                break;
            changed.wait(lock);
        }
        failedOut = failed;
        if (frames.empty() || frames.front()->presentationSeconds > t + mediaplayer_detail::kDueSlack)
            return nullptr;
        return frames.front();
    }

    void Seek(double t)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seekTo = std::max(0.0, t);
            frames.clear();
            eof = false;
        }
        changed.notify_all();
    }
};

const char* const AVAudioTimePitchAlgorithmVarispeed = "Varispeed";
const char* const AVAudioTimePitchAlgorithmTimeDomain = "TimeDomain";

std::shared_ptr<AVMutableComposition> AVMutableComposition::composition()
{
    return std::make_shared<AVMutableComposition>();
}

bool AVMutableComposition::insertTimeRange_ofAsset_atTime(const CMTimeRange& range, std::shared_ptr<AVURLAsset> asset,
                                                        const CMTime& at)
{
    if (asset == nullptr || !CMTIME_IS_VALID(range.duration) || CMTimeGetSeconds(at) != 0.0)
        return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Asset = std::move(asset);
    m_Inserted = range.duration;
    m_Duration = range.duration;
    return true;
}

void AVMutableComposition::scaleTimeRange_toDuration(const CMTimeRange&, const CMTime& duration)
{
    if (!CMTIME_IS_VALID(duration) || CMTimeGetSeconds(duration) <= 0.0)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Duration = duration;
}

CMTime AVMutableComposition::duration() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Duration;
}

double AVMutableComposition::AssetSecondsPerSecond() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const double scaled = CMTimeGetSeconds(m_Duration);
    const double inserted = CMTimeGetSeconds(m_Inserted);
    return scaled > 0.0 && inserted > 0.0 ? inserted / scaled : 1.0;
}

std::shared_ptr<AVPlayerItem> AVPlayerItem::initWithComposition(std::shared_ptr<AVMutableComposition> composition)
{
    if (composition == nullptr || composition->Asset() == nullptr)
        return nullptr;
    std::shared_ptr<AVPlayerItem> item = initWithAsset(composition->Asset());
    if (item != nullptr)
    {
        std::lock_guard<std::mutex> lock(item->m_Mutex);
        item->m_Composition = std::move(composition);
    }
    return item;
}

double AVPlayerItem::AssetSecondsPerSecond() const
{
    std::shared_ptr<AVMutableComposition> composition;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        composition = m_Composition;
    }
    return composition != nullptr ? composition->AssetSecondsPerSecond() : 1.0;
}

void AVPlayerItem::setAudioTimePitchAlgorithm(const std::string& algorithm)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_PitchAlgorithm = algorithm;
}

void AVPlayerItem::setAudioMix(std::shared_ptr<AVMutableAudioMix> mix)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_AudioMix = std::move(mix);
}

std::shared_ptr<AVMutableAudioMix> AVPlayerItem::audioMix() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_AudioMix;
}

std::string AVPlayerItem::audioTimePitchAlgorithm() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_PitchAlgorithm;
}

std::shared_ptr<AVPlayerItem> AVPlayerItem::initWithAsset(std::shared_ptr<AVURLAsset> asset)
{
    if (asset == nullptr)
        return nullptr;
    std::shared_ptr<AVPlayerItem> item(new AVPlayerItem());
    for (const std::shared_ptr<AVAssetTrack>& track : asset->tracks())
        item->m_Tracks.push_back(AVPlayerItemTrack{track, true});
    item->m_Asset = std::move(asset);
    std::weak_ptr<AVPlayerItem> weak = item;
    dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT)
        .Async(
            [weak]
            {
                if (std::shared_ptr<AVPlayerItem> self = weak.lock())
                    self->Open();
            });
    return item;
}

AVPlayerItem::~AVPlayerItem() = default;

CMTime AVPlayerItem::duration() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Composition != nullptr && CMTIME_IS_VALID(m_Duration))
        return m_Composition->duration();
    return m_Duration;
}

std::string AVPlayerItem::error() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Error;
}

void AVPlayerItem::SetStatusObserver(std::function<void(AVPlayerItemStatus)> observer)
{
    // As an observation with the initial value: a status already reached is told at once (the
    // item may open before its observer is set). Under the lock either this or SetStatus tells.
    AVPlayerItemStatus reached;
    std::function<void(AVPlayerItemStatus)> tell;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Observer = observer;
        reached = AVPlayerItemStatus(m_Status.load());
        if (reached != AVPlayerItemStatusUnknown)
            tell = std::move(observer);
    }
    if (tell)
        tell(reached);
}

void AVPlayerItem::SetStatus(AVPlayerItemStatus status, const std::string& error)
{
    std::function<void(AVPlayerItemStatus)> observer;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Error = error;
        m_Status.store(status);
        observer = m_Observer;
    }
    if (observer)
        observer(status);
}

void AVPlayerItem::Open()
{
    std::string error;
    std::unique_ptr<MediaContainer> container = m_Asset->OpenContainer(&error);
    if (container == nullptr)
    {
        SetStatus(AVPlayerItemStatusFailed, error);
        return;
    }
    std::unique_ptr<Decoder> decoder(new Decoder());
    decoder->format = static_cast<AVFormatContext*>(container->FormatContext());
    decoder->container = std::move(container);
    const AVCodec* codec = nullptr;
    decoder->stream = av_find_best_stream(decoder->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (decoder->stream < 0 || codec == nullptr)
    {
        SetStatus(AVPlayerItemStatusFailed, "Cannot Decode");
        return;
    }
    const AVStream* stream = decoder->format->streams[decoder->stream];
    decoder->codec = avcodec_alloc_context3(codec);
    decoder->packet = av_packet_alloc();
    decoder->frame = av_frame_alloc();
    if (decoder->codec == nullptr || avcodec_parameters_to_context(decoder->codec, stream->codecpar) < 0 ||
        avcodec_open2(decoder->codec, codec, nullptr) < 0 || decoder->packet == nullptr || decoder->frame == nullptr)
    {
        SetStatus(AVPlayerItemStatusFailed, "Cannot Decode");
        return;
    }
    decoder->timeBase = av_q2d(stream->time_base);
    decoder->startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    Decoder* raw = decoder.get();
    const int64_t length = decoder->format->duration;
    decoder->thread = std::thread([raw] { raw->Run(); });
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Duration = length > 0 ? CMTimeMake(length, AV_TIME_BASE) : kCMTimeZero;
        m_Decoder = std::move(decoder);
    }
    SetStatus(AVPlayerItemStatusReadyToPlay, std::string());
}

void AVPlayerItem::addOutput(std::shared_ptr<AVPlayerItemVideoOutput> output)
{
    if (output == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(output->m_Mutex);
        output->m_Item = weak_from_this();
        output->m_Last.reset();
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Outputs.push_back(output);
}

void AVPlayerItem::removeOutput(const std::shared_ptr<AVPlayerItemVideoOutput>& output)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Outputs.erase(std::remove(m_Outputs.begin(), m_Outputs.end(), output), m_Outputs.end());
}

std::shared_ptr<AVPlayer> AVPlayer::initWithPlayerItem(std::shared_ptr<AVPlayerItem> item)
{
    std::shared_ptr<AVPlayer> player(new AVPlayer());
    player->m_Clock = mediaplayer_detail::g_TestClock.load();
    player->m_Item = std::move(item);
    player->m_BaseClock = player->NowSeconds();
    return player;
}

void AVPlayer::SetClockForTesting(Clock* clock)
{
    mediaplayer_detail::g_TestClock.store(clock);
}

double AVPlayer::NowSeconds() const
{
    return m_Clock != nullptr ? m_Clock->Now() : GetMonotonicClock().Now();
}

void AVPlayer::replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Item = std::move(item);
    m_BaseTime = 0.0;
    m_BaseClock = NowSeconds();
}

float AVPlayer::rate() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Rate;
}

void AVPlayer::setRate(float rate)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const double now = NowSeconds();
    m_BaseTime += (now - m_BaseClock) * double(m_Rate);
    m_BaseClock = now;
    m_Rate = rate;
}

CMTime AVPlayer::currentTime() const
{
    std::function<void()> ended;
    CMTime result;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        AVPlayer* self = const_cast<AVPlayer*>(this);
        const double now = NowSeconds();
        double t = m_BaseTime + (now - m_BaseClock) * double(m_Rate);
        if (m_Item != nullptr)
        {
            const double length = CMTimeGetSeconds(m_Item->duration());
            if (std::isfinite(length) && t >= length)
            {
                t = length;
                if (m_Rate > 0.0f && !m_EndReported)
                {
                    // The end: paused there when so asked, and reported once per arrival.
                    self->m_EndReported = true;
                    if (m_ActionAtItemEnd == 1)
                    {
                        self->m_BaseTime = length;
                        self->m_BaseClock = now;
                        self->m_Rate = 0.0f;
                    }
                    ended = m_PlayedToEnd;
                }
            }
        }
        result = CMTimeMakeWithSeconds(std::max(0.0, t), 1000000000);
    }
    if (ended)
        dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT).Async(ended);
    return result;
}

void AVPlayer::seekToTime_toleranceBefore_toleranceAfter_completionHandler(const CMTime& time, const CMTime& before,
                                                                           const CMTime& after,
                                                                           std::function<void(bool)> handler)
{
    int generation;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LastBefore = before;
        m_LastAfter = after;
        ++m_SeekCount;
        generation = ++*m_SeekGeneration;
    }
    seekToTime(time);
    if (!handler)
        return;
    std::shared_ptr<std::atomic<int>> current = m_SeekGeneration;
    dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT)
        .Async([current, generation, handler] { handler(current->load() == generation); });
}

CMTime AVPlayer::LastSeekToleranceBefore() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_LastBefore;
}

CMTime AVPlayer::LastSeekToleranceAfter() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_LastAfter;
}

int AVPlayer::SeekCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_SeekCount;
}

void AVPlayer::setActionAtItemEnd(int action)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ActionAtItemEnd = action;
}

int AVPlayer::actionAtItemEnd() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ActionAtItemEnd;
}

void AVPlayer::SetPlayedToEndObserver(std::function<void()> observer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_PlayedToEnd = std::move(observer);
}

void AVPlayer::seekToTime(const CMTime& time)
{
    const double t = CMTimeGetSeconds(time);
    if (!std::isfinite(t))
        return;
    std::shared_ptr<AVPlayerItem> item;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_BaseTime = std::max(0.0, t);
        m_BaseClock = NowSeconds();
        m_EndReported = false;
        item = m_Item;
    }
    if (item != nullptr)
    {
        std::lock_guard<std::mutex> lock(item->m_Mutex);
        if (item->m_Decoder != nullptr)
            item->m_Decoder->Seek(t * (item->m_Composition != nullptr ? item->m_Composition->AssetSecondsPerSecond() : 1.0));
    }
}

std::shared_ptr<AVPlayerItemVideoOutput> AVPlayerItemVideoOutput::initWithPixelBufferAttributes(uint32_t pixelFormat)
{
    if (pixelFormat != kCVPixelFormatType_32BGRA)
        return nullptr;
    return std::shared_ptr<AVPlayerItemVideoOutput>(new AVPlayerItemVideoOutput());
}

CVPixelBufferRef AVPlayerItemVideoOutput::copyPixelBufferForItemTime_itemTimeForDisplay(const CMTime& itemTime,
                                                                                       CMTime* displayTime)
{
    std::shared_ptr<AVPlayerItem> item;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        item = m_Item.lock();
    }
    if (item == nullptr || item->status() != AVPlayerItemStatusReadyToPlay)
        return nullptr;
    AVPlayerItem::Decoder* decoder;
    {
        std::lock_guard<std::mutex> lock(item->m_Mutex);
        decoder = item->m_Decoder.get();
    }
    const double t = CMTimeGetSeconds(itemTime) * item->AssetSecondsPerSecond();
    if (decoder == nullptr || !std::isfinite(t))
        return nullptr;
    bool failed = false;
    CVPixelBufferRef due = decoder->Due(t, failed);
    if (failed)
        item->SetStatus(AVPlayerItemStatusFailed, "Error decoding");
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (due == nullptr || due == m_Last)
        return nullptr;
    m_Last = due;
    if (displayTime != nullptr)
        *displayTime = CMTimeMakeWithSeconds(due->presentationSeconds / item->AssetSecondsPerSecond(), 1000000000);
    return due;
}

bool AVPlayerItemVideoOutput::hasNewPixelBufferForItemTime(const CMTime& itemTime)
{
    std::shared_ptr<AVPlayerItem> item;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        item = m_Item.lock();
    }
    if (item == nullptr || item->status() != AVPlayerItemStatusReadyToPlay)
        return false;
    AVPlayerItem::Decoder* decoder;
    {
        std::lock_guard<std::mutex> lock(item->m_Mutex);
        decoder = item->m_Decoder.get();
    }
    const double t = CMTimeGetSeconds(itemTime) * item->AssetSecondsPerSecond();
    if (decoder == nullptr || !std::isfinite(t))
        return false;
    bool failed = false;
    CVPixelBufferRef due = decoder->Due(t, failed);
    std::lock_guard<std::mutex> lock(m_Mutex);
    return due != nullptr && due != m_Last;
}
} // namespace pal
