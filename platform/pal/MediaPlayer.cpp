#include "platform/pal/MediaPlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/pal/Clock.h"
#include "platform/pal/MediaAudioOutput.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/MediaPictureCodec.h"
#include "platform/pal/PalLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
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
std::mutex g_TestHooksMutex;
MediaPlayerTestHooks g_TestHooks;

std::function<void()> TestHook(std::function<void()> MediaPlayerTestHooks::*which)
{
    std::lock_guard<std::mutex> lock(g_TestHooksMutex);
    return g_TestHooks.*which;
}
} // namespace mediaplayer_detail

void SetMediaPlayerTestHooks(MediaPlayerTestHooks hooks)
{
    std::lock_guard<std::mutex> lock(mediaplayer_detail::g_TestHooksMutex);
    mediaplayer_detail::g_TestHooks = std::move(hooks);
}

struct AVPlayerItem::StallNotice
{
    std::mutex mutex;
    std::function<void()> observer;
};

namespace mediaplayer_detail
{
// The sound tracks of a container as this reader sees them (for an asset whose keys were never
// loaded).
std::vector<std::shared_ptr<AVAssetTrack>> AudioTracksOf(const MediaContainer& container)
{
    std::vector<std::shared_ptr<AVAssetTrack>> described, audio;
    CMTime duration;
    container.DescribeTracks(described, duration);
    for (const std::shared_ptr<AVAssetTrack>& track : described)
        if (track->mediaType() == AVMediaTypeAudio)
            audio.push_back(track);
    return audio;
}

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

namespace mediaplayer_detail
{
// One stream of a reader of its own decoded on a thread: the codec, the packet reading (the end
// drains the decoder, a failed read stalls) and the seek.
struct StreamDecoder
{
    std::unique_ptr<MediaContainer> container;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    double timeBase = 0;
    int64_t startPts = 0;
    bool flushing = false;
    // Why OpenCodec refused the stream, when it says.
    std::string refusal;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    bool eof = false;
    bool stalled = false;
    double seekTo = -1.0;
    double dropBefore = -1.0;

    enum ReadResult
    {
        kReadOn,   // a packet went to the decoder (or was not this stream's)
        kReadStall,
        kReadError,
    };

    // The codec of `stream` in the container; false when it cannot decode.
    bool OpenCodec(const AVCodec* decoder)
    {
        const AVStream* st = format->streams[stream];
        if (decoder == nullptr)
            decoder = avcodec_find_decoder(st->codecpar->codec_id);
        if (decoder == nullptr)
            return false;
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (codec == nullptr || packet == nullptr || frame == nullptr ||
            avcodec_parameters_to_context(codec, st->codecpar) < 0)
            return false;
        if (!BoundMediaPictureCodec(*st->codecpar, *codec, &refusal))
            return false;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            return false;
        timeBase = av_q2d(st->time_base);
        startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        return true;
    }

    // The next packet to the decoder; at the container's end the decoder drains.
    ReadResult ReadPacket()
    {
        const int read = av_read_frame(format, packet);
        if (read < 0 && read != AVERROR_EOF)
            return kReadStall;
        if (read < 0)
        {
            flushing = true;
            avcodec_send_packet(codec, nullptr);
            return kReadOn;
        }
        ReadResult result = kReadOn;
        if (packet->stream_index == stream)
        {
            const int sent = avcodec_send_packet(codec, packet);
            // A damaged packet is skipped; anything else stops the stream.
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
                result = kReadError;
        }
        av_packet_unref(packet);
        return result;
    }

    // From the key frame at or before `target` (clip seconds), reading again after a stall.
    void SeekStream(double target)
    {
        container->ClearReadError();
        av_seek_frame(format, stream, startPts + int64_t(std::floor(target / timeBase)), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
        flushing = false;
        stalled = false;
        dropBefore = target;
    }

    // Ends the thread; the derived decoder calls it first in its destructor.
    void Join()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }

    ~StreamDecoder()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
};
} // namespace mediaplayer_detail

struct AVPlayerItem::Decoder : mediaplayer_detail::StreamDecoder
{
    std::shared_ptr<mediaplayer_detail::PicturePool> pictures = std::make_shared<mediaplayer_detail::PicturePool>();
    SwsContext* sws = nullptr;
    std::deque<CVPixelBufferRef> frames;
    // The time of the last picture queued since the last seek.
    double lastQueued = -INFINITY;
    bool failed = false;
    // Posts the item's stalled notification.
    std::function<void()> onStall;

    ~Decoder()
    {
        Join();
        sws_freeContext(sws);
    }

    CVPixelBufferRef Convert()
    {
        if (!IsMediaFrameSizeTaken(*frame))
            return nullptr;
        CVPixelBufferRef out = std::make_shared<CVPixelBuffer>();
        out->width = frame->width;
        out->height = frame->height;
        // Rows aligned and a tail of slack: the converter's vector paths may store past a row's
        // last pixel.
        out->bytesPerRow = (frame->width * 4 + 63) & ~63;
        out->m_Storage = mediaplayer_detail::PicturePool::Take(pictures, out->dataSize() + 64);
        sws = MediaBgraConverter(sws, *frame);
        if (sws == nullptr)
            return nullptr;
        uint8_t* planes[1] = {out->baseAddress()};
        const int strides[1] = {out->bytesPerRow};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        // No time: one frame after the picture before it (Queue places it).
        out->presentationSeconds = pts != AV_NOPTS_VALUE ? double(pts - startPts) * timeBase : std::nan("");
        return out;
    }

    // The seconds between frames the stream announces (1/30 when it announces none).
    double FrameStep() const
    {
        const AVStream* st = format->streams[stream];
        const AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
        return rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 30.0;
    }

    // Queues a decoded picture in time order (under the lock). The lookup waits for a picture
    // later than the time asked, so the queue must rise: a picture at or before the last one
    // queued (a damaged stream's times going back) is dropped, and one without a time follows
    // the last one by a frame. False when dropped.
    bool Queue(const CVPixelBufferRef& picture)
    {
        if (std::isnan(picture->presentationSeconds))
            picture->presentationSeconds = std::isfinite(lastQueued) ? lastQueued + FrameStep() : 0.0;
        if (!std::isfinite(picture->presentationSeconds) || picture->presentationSeconds <= lastQueued)
            return false;
        lastQueued = picture->presentationSeconds;
        // After a seek the frames before its time are decoded and dropped, except the one
        // showing at the time.
        if (dropBefore >= 0.0 && !frames.empty() && picture->presentationSeconds <= dropBefore + 1e-9)
            frames.pop_front();
        frames.push_back(picture);
        if (dropBefore >= 0.0 && picture->presentationSeconds > dropBefore)
            dropBefore = -1.0;
        return true;
    }

    // The next picture; null at the end (eof), on a decoder error (failed) or a failed read
    // (stall). Outside the lock.
    CVPixelBufferRef DecodeOne(bool& atEnd, bool& error, bool& stall)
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
            const ReadResult read = ReadPacket();
            if (read != kReadOn)
            {
                (read == kReadStall ? stall : error) = true;
                return nullptr;
            }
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
                SeekStream(target);
                frames.clear();
                lastQueued = -INFINITY;
                eof = false;
                changed.notify_all();
                continue;
            }
            if (eof || failed || stalled || frames.size() >= mediaplayer_detail::kFramesAhead)
            {
                changed.wait(lock);
                continue;
            }
            lock.unlock();
            bool atEnd = false, error = false, stall = false;
            CVPixelBufferRef picture = DecodeOne(atEnd, error, stall);
            lock.lock();
            if (seekTo >= 0.0)
                continue; // decoded before the seek: dropped
            if (stall)
            {
                stalled = true;
                changed.notify_all();
                if (onStall)
                {
                    lock.unlock();
                    onStall();
                    lock.lock();
                }
                continue;
            }
            if (picture != nullptr)
                Queue(picture);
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
            // A full queue is all the decoder gives until a picture leaves it: waiting on would
            // wait for ever.
            const bool full = seekTo < 0.0 && frames.size() >= mediaplayer_detail::kFramesAhead;
            if (known || full || eof || failed || stalled || stop)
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
            stalled = false;
        }
        changed.notify_all();
    }
};

namespace mediaplayer_detail
{
// The most source frames one audio call takes.
constexpr long kMaxAudioFrames = 8192;

// A channel layout as a speaker mask in its channels' order: a native layout's own mask, a
// custom order whose speakers rise as the mask's bits do, else 0 (the count's layout is read).
inline uint64_t StatedSpeakerMask(const AVChannelLayout& layout)
{
    if (layout.order == AV_CHANNEL_ORDER_NATIVE)
        return layout.u.mask;
    if (layout.order != AV_CHANNEL_ORDER_CUSTOM || layout.u.map == nullptr)
        return 0;
    uint64_t mask = 0;
    int last = -1;
    for (int c = 0; c < layout.nb_channels; ++c)
    {
        const int id = int(layout.u.map[c].id);
        if (id <= last || id >= 64)
            return 0;
        mask |= 1ull << id;
        last = id;
    }
    return mask;
}
} // namespace mediaplayer_detail

// One audio track decoded ahead of the audio thread into planar float samples at the track's
// rate (libswresample from the decoder's format), over a reader of its own.
struct AVPlayerItem::AudioDecoder : mediaplayer_detail::StreamDecoder
{
    std::shared_ptr<AVAssetTrack> track;
    SwrContext* swr = nullptr;
    int channels = 0;
    int rate = 0;
    uint64_t layoutMask = 0; // the stream's stated speakers, in their order; 0 when it states none
    std::vector<std::vector<float>> fifo; // per channel, unread from `head` on
    size_t head = 0;
    double position = 0; // asset seconds of the first unread frame
    bool discontinuity = false;
    uint64_t seeks = 0; // seeks asked for so far
    // The audio thread's state.
    double carry = 0;
    std::vector<std::vector<float>> scratch;

    static std::unique_ptr<AudioDecoder> Open(const AVURLAsset& asset, std::shared_ptr<AVAssetTrack> track, double at)
    {
        std::unique_ptr<AudioDecoder> d(new AudioDecoder());
        d->track = std::move(track);
        d->container = asset.OpenContainer(nullptr);
        if (d->container == nullptr)
            return nullptr;
        d->format = static_cast<AVFormatContext*>(d->container->FormatContext());
        d->stream = d->track->StreamIndex();
        if (d->stream < 0 || unsigned(d->stream) >= d->format->nb_streams)
            return nullptr;
        if (!d->OpenCodec(nullptr))
            return nullptr;
        d->channels = d->codec->ch_layout.nb_channels;
        d->rate = d->codec->sample_rate;
        d->layoutMask = mediaplayer_detail::StatedSpeakerMask(d->codec->ch_layout);
        if (d->channels <= 0 || d->channels > int(AudioBufferList::kMaxBuffers) || d->rate <= 0 ||
            swr_alloc_set_opts2(&d->swr, &d->codec->ch_layout, AV_SAMPLE_FMT_FLTP, d->rate, &d->codec->ch_layout,
                                d->codec->sample_fmt, d->rate, 0, nullptr) < 0 ||
            swr_init(d->swr) < 0)
            return nullptr;
        d->fifo.resize(size_t(d->channels));
        d->scratch.resize(size_t(d->channels));
        for (unsigned i = 0; i < d->format->nb_streams; ++i)
            d->format->streams[i]->discard = int(i) == d->stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        if (at > 0.0)
            d->seekTo = at;
        AudioDecoder* raw = d.get();
        d->thread = std::thread([raw] { raw->Run(); });
        return d;
    }

    ~AudioDecoder()
    {
        Join();
        swr_free(&swr);
    }

    size_t Buffered() const { return fifo.empty() ? 0 : fifo[0].size() - head; }

    // Decodes one frame into `out` (planar); false at the end, on an error or a failed read.
    bool DecodeOne(std::vector<std::vector<float>>& out, double& seconds, bool& atEnd, bool& stall)
    {
        for (;;)
        {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0 && (frame->format != int(codec->sample_fmt) || frame->sample_rate != rate ||
                             frame->ch_layout.nb_channels != channels || frame->nb_samples <= 0))
            {
                // A frame whose format changed from the one the converter was made for (damaged
                // input): skipped rather than read as another layout.
                av_frame_unref(frame);
                continue;
            }
            if (got == 0)
            {
                const int room = swr_get_out_samples(swr, frame->nb_samples);
                for (std::vector<float>& c : out)
                    c.resize(size_t(std::max(room, 0)));
                std::vector<uint8_t*> planes;
                for (std::vector<float>& c : out)
                    planes.push_back(reinterpret_cast<uint8_t*>(c.data()));
                const int n = swr_convert(swr, planes.data(), room, const_cast<const uint8_t**>(frame->extended_data),
                                          frame->nb_samples);
                const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
                seconds = pts != AV_NOPTS_VALUE ? double(pts - startPts) * timeBase : -1.0;
                av_frame_unref(frame);
                for (std::vector<float>& c : out)
                    c.resize(size_t(std::max(n, 0)));
                return true;
            }
            if (got != AVERROR(EAGAIN) || flushing)
            {
                atEnd = true;
                return false;
            }
            const ReadResult read = ReadPacket();
            if (read != kReadOn)
            {
                // An undecodable stream ends; a failed read waits for the next seek.
                (read == kReadStall ? stall : atEnd) = true;
                return false;
            }
        }
    }

    void Run()
    {
        std::vector<std::vector<float>> decoded(fifo.size());
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop)
        {
            if (seekTo >= 0.0)
            {
                const double target = seekTo;
                seekTo = -1.0;
                SeekStream(target);
                swr_close(swr);
                swr_init(swr);
                changed.notify_all();
                continue;
            }
            // Half a second ahead, and at least the most one call takes (else a call waits for
            // samples the decoder never decodes).
            const size_t ahead = std::max<size_t>(size_t(rate / 2), 2 * size_t(mediaplayer_detail::kMaxAudioFrames));
            if (eof || stalled || Buffered() >= ahead)
            {
                changed.wait(lock);
                continue;
            }
            lock.unlock();
            double at = -1.0;
            bool atEnd = false, stall = false;
            const bool got = DecodeOne(decoded, at, atEnd, stall);
            lock.lock();
            if (seekTo >= 0.0)
                continue;
            if (got && !decoded.empty())
            {
                size_t skip = 0;
                const size_t n = decoded[0].size();
                if (dropBefore >= 0.0 && at >= 0.0)
                    skip = size_t(std::clamp(std::llround((dropBefore - at) * rate), 0LL, (long long)n));
                if (skip < n)
                {
                    dropBefore = -1.0;
                    if (head > 0)
                        for (std::vector<float>& c : fifo)
                            c.erase(c.begin(), c.begin() + long(head));
                    head = 0;
                    for (size_t c = 0; c < fifo.size(); ++c)
                        fifo[c].insert(fifo[c].end(), decoded[c].begin() + long(skip), decoded[c].end());
                }
            }
            eof = eof || atEnd;
            stalled = stalled || stall;
            changed.notify_all();
        }
    }

    // Up to `frames` frames into the list's buffers; waits for the decoder unless it has ended
    // or stalled. A seek the decoder has not reached yet when the call comes is waited for (the
    // samples after it are the ones to play); one asked for during the wait ends it empty.
    long Pull(long frames, AudioBufferList* list)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const uint64_t seeksAtCall = seeks;
        changed.wait(lock, [&] {
            return stop || seeks != seeksAtCall ||
                   (seekTo < 0.0 && (Buffered() >= size_t(frames) || eof || stalled));
        });
        if (seekTo >= 0.0)
            return 0;
        const long n = std::min<long>(frames, long(Buffered()));
        for (uint32_t b = 0; b < list->mNumberBuffers && b < fifo.size(); ++b)
            std::copy(fifo[b].begin() + long(head), fifo[b].begin() + long(head) + n, static_cast<float*>(list->mBuffers[b].mData));
        head += size_t(n);
        if (head == fifo[0].size())
        {
            for (std::vector<float>& c : fifo)
                c.clear();
            head = 0;
        }
        position += double(n) / double(rate);
        changed.notify_all();
        return n;
    }

    void Seek(double t)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seekTo = std::max(0.0, t);
            for (std::vector<float>& c : fifo)
                c.clear();
            head = 0;
            position = seekTo;
            eof = false;
            stalled = false;
            discontinuity = true;
            ++seeks;
        }
        changed.notify_all();
    }

    bool TakeDiscontinuity(double& at)
    {
        std::lock_guard<std::mutex> lock(mutex);
        at = position;
        const bool was = discontinuity;
        discontinuity = false;
        return was;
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
    item->m_StallNotice = std::make_shared<StallNotice>();
    for (const std::shared_ptr<AVAssetTrack>& track : asset->tracks())
        item->m_Tracks.push_back(AVPlayerItemTrack{track, true});
    const bool remote = asset->IsRemote();
    item->m_Asset = std::move(asset);
    std::weak_ptr<AVPlayerItem> weak = item;
    // Opening reads the asset (a server's answer for a remote one): a load of its own.
    MediaLoadAsync(remote,
                   [weak]
                   {
                       if (std::shared_ptr<AVPlayerItem> self = weak.lock())
                           self->Open();
                   });
    return item;
}

AVPlayerItem::~AVPlayerItem()
{
    if (m_Decoder != nullptr)
        if (std::function<void()> closing = mediaplayer_detail::TestHook(&MediaPlayerTestHooks::closing))
            closing();
}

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
    if (decoder->stream == AVERROR_STREAM_NOT_FOUND)
    {
        // A sound-only file plays its sound (the audio thread reads the tracks) for its length;
        // one with neither a picture nor a sound fails with the reason.
        std::vector<std::shared_ptr<AVAssetTrack>> audio = mediaplayer_detail::AudioTracksOf(*decoder->container);
        if (audio.empty())
        {
            Log(LogLevel::kError, "media: %s has neither a video nor a sound track: not played",
                m_Asset->URL().absoluteString.c_str());
            SetStatus(AVPlayerItemStatusFailed, "No video or sound track");
            return;
        }
        const int64_t length = decoder->format->duration;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Duration = length > 0 ? CMTimeMake(length, AV_TIME_BASE) : kCMTimeZero;
            m_DescribedAudioTracks = std::move(audio);
        }
        SetStatus(AVPlayerItemStatusReadyToPlay, std::string());
        return;
    }
    if (decoder->stream < 0 || codec == nullptr)
    {
        SetStatus(AVPlayerItemStatusFailed, "Cannot Decode");
        return;
    }
    if (!decoder->OpenCodec(codec))
    {
        SetStatus(AVPlayerItemStatusFailed, decoder->refusal.empty() ? "Cannot Decode" : decoder->refusal);
        return;
    }
    // Runs on the decode thread, which the item's destruction joins: it reaches the observer
    // through the shared notice, never through a reference to the item.
    std::shared_ptr<StallNotice> notice = m_StallNotice;
    decoder->onStall = [notice]
    {
        std::function<void()> observer;
        {
            std::lock_guard<std::mutex> lock(notice->mutex);
            observer = notice->observer;
        }
        if (std::function<void()> hook = mediaplayer_detail::TestHook(&MediaPlayerTestHooks::stalled))
            hook();
        if (observer)
            dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT).Async(observer);
    };
    // The audio tracks as this reader sees them.
    std::vector<std::shared_ptr<AVAssetTrack>> audio = mediaplayer_detail::AudioTracksOf(*decoder->container);
    Decoder* raw = decoder.get();
    const int64_t length = decoder->format->duration;
    decoder->thread = std::thread([raw] { raw->Run(); });
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Duration = length > 0 ? CMTimeMake(length, AV_TIME_BASE) : kCMTimeZero;
        m_Decoder = std::move(decoder);
        m_DescribedAudioTracks = std::move(audio);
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

void AVPlayerItem::SetPlaybackStalledObserver(std::function<void()> observer)
{
    std::lock_guard<std::mutex> lock(m_StallNotice->mutex);
    m_StallNotice->observer = std::move(observer);
}

bool AVPlayerItem::isPlaybackBufferEmpty() const
{
    Decoder* decoder;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        decoder = m_Decoder.get();
    }
    if (decoder == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(decoder->mutex);
    return decoder->stalled;
}

void AVPlayerItem::SeekAudio(double assetSeconds)
{
    std::lock_guard<std::mutex> lock(m_AudioMutex);
    m_LastSeekAssetSeconds = assetSeconds;
    for (const std::unique_ptr<AudioDecoder>& decoder : m_AudioDecoders)
        if (decoder != nullptr)
            decoder->Seek(assetSeconds);
}

void AVPlayerItem::RenderAudio(float* out, long frames, int channels, double rate, double speed)
{
    constexpr long kMaxFrames = mediaplayer_detail::kMaxAudioFrames;
    if (status() != AVPlayerItemStatusReadyToPlay || frames <= 0 || channels <= 0 || rate <= 0.0 || !(speed > 0.0))
        return;
    const std::shared_ptr<AVMutableAudioMix> mix = audioMix();
    std::lock_guard<std::mutex> lock(m_AudioMutex);
    if (!m_AudioOpened)
    {
        m_AudioOpened = true;
        std::vector<std::shared_ptr<AVAssetTrack>> tracks = m_Asset->tracksWithMediaType(AVMediaTypeAudio);
        if (tracks.empty())
        {
            std::lock_guard<std::mutex> tracksLock(m_Mutex);
            tracks = m_DescribedAudioTracks;
        }
        for (const std::shared_ptr<AVAssetTrack>& track : tracks)
            m_AudioDecoders.push_back(AudioDecoder::Open(*m_Asset, track, m_LastSeekAssetSeconds));
    }
    for (const std::unique_ptr<AudioDecoder>& decoder : m_AudioDecoders)
    {
        if (decoder == nullptr)
            continue;
        bool enabled = true;
        {
            std::lock_guard<std::mutex> tracksLock(m_Mutex);
            for (const AVPlayerItemTrack& t : m_Tracks)
                if (t.assetTrack == decoder->track)
                    enabled = t.enabled;
        }
        if (!enabled)
            continue;
        float volume = 1.0f;
        MTAudioProcessingTapRef tap;
        if (mix != nullptr)
            for (const std::shared_ptr<AVMutableAudioMixInputParameters>& input : mix->inputParameters())
                if (input != nullptr && input->track() == decoder->track)
                {
                    if (input->HasVolume())
                        volume = input->volume();
                    tap = input->audioTapProcessor();
                }
        // Source frames for this call at the speed, the fraction carried to the next.
        const double want = double(frames) * speed * double(decoder->rate) / rate + decoder->carry;
        long n = std::min<long>(long(want), kMaxFrames);
        decoder->carry = std::min(want - double(n), 1.0);
        double at = 0.0;
        // After a seek the track's first call is empty, with an empty time range.
        const bool discontinuity = decoder->TakeDiscontinuity(at);
        if (discontinuity)
        {
            n = 0;
            decoder->carry = 0.0;
        }
        AudioBufferList list;
        list.mNumberBuffers = uint32_t(decoder->channels);
        for (int c = 0; c < decoder->channels; ++c)
        {
            decoder->scratch[size_t(c)].assign(size_t(std::max<long>(n, 1)), 0.0f);
            list.mBuffers[c].mNumberChannels = 1;
            list.mBuffers[c].mData = decoder->scratch[size_t(c)].data();
            list.mBuffers[c].mDataByteSize = uint32_t(n) * 4u;
        }
        AudioDecoder* d = decoder.get();
        MTAudioSource source = [d, n, at, discontinuity](long count, AudioBufferList* buffers, CMTimeRange* range, long* got)
        {
            const long g = discontinuity ? 0 : d->Pull(std::min(count, n), buffers);
            for (uint32_t b = 0; b < buffers->mNumberBuffers; ++b)
                buffers->mBuffers[b].mDataByteSize = uint32_t(g) * 4u;
            *range = CMTimeRangeMake(CMTimeMakeWithSeconds(at, d->rate), CMTimeMake(g, d->rate));
            *got = g;
            return 0;
        };
        long got = 0;
        if (tap != nullptr)
        {
            AudioStreamBasicDescription format;
            format.mSampleRate = double(decoder->rate);
            format.mChannelsPerFrame = uint32_t(decoder->channels);
            format.mChannelLayoutMask = decoder->layoutMask;
            MTAudioProcessingTapRun(tap, format, kMaxFrames, n, &list, &got, source);
        }
        else
        {
            CMTimeRange range;
            source(n, &list, &range, &got);
        }
        // A tap that took the samples left the buffers empty: nothing to hear of this track.
        if (got <= 0 || list.mBuffers[0].mDataByteSize == 0 || volume == 0.0f)
            continue;
        const double step = double(n) / double(frames);
        if (channels == 2 && decoder->channels != 2)
        {
            // Other channels than the stereo output's: mixed as the stream's layout says.
            for (int c = 0; c < decoder->channels; ++c)
            {
                float left = 0.0f, right = 0.0f;
                MediaStereoMixDownWeights(uint32_t(c), uint32_t(decoder->channels), decoder->layoutMask, left, right);
                if (left == 0.0f && right == 0.0f)
                    continue;
                const std::vector<float>& in = decoder->scratch[size_t(c)];
                for (long f = 0; f < frames; ++f)
                {
                    const long i = long(double(f) * step);
                    if (i >= got)
                        break;
                    out[f * 2] += volume * left * in[size_t(i)];
                    out[f * 2 + 1] += volume * right * in[size_t(i)];
                }
            }
            continue;
        }
        for (long f = 0; f < frames; ++f)
        {
            const long i = long(double(f) * step);
            if (i >= got)
                break;
            for (int c = 0; c < channels; ++c)
                out[f * channels + c] += volume * decoder->scratch[size_t(c % decoder->channels)][size_t(i)];
        }
    }
}

bool AVPlayerItem::canStepForward() const
{
    if (status() != AVPlayerItemStatusReadyToPlay)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Decoder == nullptr)
            return false;
    }
    const auto video = m_Asset->tracksWithMediaType(AVMediaTypeVideo);
    return !video.empty() && video[0]->nominalFrameRate() > 0.0f;
}

bool AVPlayerItem::canStepBackward() const
{
    return canStepForward();
}

void AVPlayerItem::stepByCount(int64_t count)
{
    if (!canStepForward())
        return;
    std::shared_ptr<AVPlayer> player;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        player = m_Player.lock();
    }
    if (player == nullptr || player->currentItem().get() != this)
        return;
    const std::shared_ptr<AVAssetTrack> video = m_Asset->tracksWithMediaType(AVMediaTypeVideo)[0];
    const double fps = double(video->nominalFrameRate());
    const double scale = AssetSecondsPerSecond();
    player->pause();
    const double asset = CMTimeGetSeconds(player->currentTime()) * scale;
    // The frame showing (a time computed in floating point may sit a hair before its frame).
    const int64_t showing = int64_t(std::floor(asset * fps + 1e-6));
    int64_t target = std::max<int64_t>(0, showing + count);
    const double length = CMTimeGetSeconds(video->timeRange().duration);
    if (std::isfinite(length) && length > 0.0)
        target = std::min<int64_t>(target, std::max<int64_t>(0, int64_t(std::ceil(length * fps - 1e-6)) - 1));
    player->seekToTime(CMTimeMakeWithSeconds(double(target) / fps / scale, 1000000000));
}

std::shared_ptr<AVPlayer> AVPlayer::initWithPlayerItem(std::shared_ptr<AVPlayerItem> item)
{
    std::shared_ptr<AVPlayer> player(new AVPlayer());
    player->m_Clock = mediaplayer_detail::g_TestClock.load();
    if (item != nullptr)
    {
        std::lock_guard<std::mutex> lock(item->m_Mutex);
        item->m_Player = player;
    }
    player->m_Item = std::move(item);
    player->m_BaseClock = player->NowSeconds();
    MediaAudioRegisterPlayer(player);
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
    if (item != nullptr)
    {
        std::lock_guard<std::mutex> lock(item->m_Mutex);
        item->m_Player = weak_from_this();
    }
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
    if (rate != 0.0f)
        MediaAudioStartOutput();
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

void AVPlayer::RenderAudio(float* out, long frames, int channels, double rate)
{
    float playing;
    std::shared_ptr<AVPlayerItem> item;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        playing = m_Rate;
        item = m_Item;
    }
    // Forwards only: backwards the stand-in is silent.
    if (item == nullptr || !(playing > 0.0f))
        return;
    item->RenderAudio(out, frames, channels, rate, double(playing) * item->AssetSecondsPerSecond());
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
        const double asset = std::max(0.0, t) * item->AssetSecondsPerSecond();
        {
            std::lock_guard<std::mutex> lock(item->m_Mutex);
            if (item->m_Decoder != nullptr)
                item->m_Decoder->Seek(asset);
        }
        item->SeekAudio(asset);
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
