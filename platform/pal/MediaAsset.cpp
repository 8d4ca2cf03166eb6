#include "platform/pal/MediaAsset.h"
#include "platform/pal/RemoteMediaPolicy.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/pal/MediaDispatch.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/UrlConnection.h"
#include "platform/pal/UrlConnectionParsing.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace pal
{
const CMTime kCMTimeZero = {0, 1, kCMTimeFlags_Valid, 0};
const CMTime kCMTimeInvalid = {0, 0, 0, 0};
const char* const AVMediaTypeVideo = "vide";
const char* const AVMediaTypeAudio = "soun";
const char* const AVURLAssetPreferPreciseDurationAndTimingKey = "AVURLAssetPreferPreciseDurationAndTimingKey";
const char* const kMediaDemuxerWhitelist = "mov,mp4,m4a,3gp,3g2,mj2,mpeg,dv";

CMTime CMTimeMake(int64_t value, int32_t timescale)
{
    if (timescale <= 0)
        return kCMTimeInvalid;
    return CMTime{value, timescale, kCMTimeFlags_Valid, 0};
}

CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale)
{
    if (!std::isfinite(seconds) || preferredTimescale <= 0)
        return kCMTimeInvalid;
    const double value = std::round(seconds * preferredTimescale);
    if (value > double(INT64_MAX) || value < double(INT64_MIN))
        return kCMTimeInvalid;
    return CMTime{int64_t(value), preferredTimescale, kCMTimeFlags_Valid, 0};
}

double CMTimeGetSeconds(const CMTime& time)
{
    if (!CMTIME_IS_VALID(time) || time.timescale <= 0)
        return std::nan("");
    return double(time.value) / double(time.timescale);
}

CMTime CMTimeMultiply(const CMTime& time, int32_t multiplier)
{
    if (!CMTIME_IS_VALID(time))
        return kCMTimeInvalid;
    int64_t value;
    if (__builtin_mul_overflow(time.value, int64_t(multiplier), &value))
        return kCMTimeInvalid;
    return CMTime{value, time.timescale, kCMTimeFlags_Valid, time.epoch};
}

CMTimeRange CMTimeRangeMake(const CMTime& start, const CMTime& duration)
{
    return CMTimeRange{start, duration};
}

namespace mediaasset_detail
{
std::atomic<int64_t> g_ReadWindow{1 << 20};
int64_t ReadWindow()
{
    return g_ReadWindow.load();
}

// Time and size follow the remote media policy (RemoteMediaPolicy.h), shared with the engine's
// video provider.

// Random access to an asset's bytes.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual int64_t Size() = 0;
    // Bytes copied; 0 at the end or on failure.
    virtual size_t ReadAt(int64_t position, uint8_t* out, size_t count) = 0;
    // Why the last request failed (empty when none did or the source cannot tell).
    virtual std::string FailureText() const { return std::string(); }
    // The URL error code of that failure (0: none, or the source cannot tell).
    virtual int32_t FailureCode() const { return 0; }
    // The most memory its bodies held at once (sources that keep none: 0).
    virtual size_t PeakHeldBytes() const { return 0; }
};

class FileSource final : public ByteSource
{
public:
    explicit FileSource(int fd) : m_Fd(fd) {}
    ~FileSource() override { close(m_Fd); }
    int64_t Size() override
    {
        const off_t end = lseek(m_Fd, 0, SEEK_END);
        return end < 0 ? -1 : int64_t(end);
    }
    size_t ReadAt(int64_t position, uint8_t* out, size_t count) override
    {
        const ssize_t got = pread(m_Fd, out, count, off_t(position));
        return got > 0 ? size_t(got) : 0;
    }

private:
    int m_Fd;
};

// Bytes through the asset's resource loader: each miss asks its delegate for a window of the
// content and waits for the answer.
class LoaderSource final : public ByteSource
{
public:
    LoaderSource(AVAssetResourceLoader& loader, NSURL url) : m_Loader(loader), m_URL(std::move(url)) {}
    int64_t Size() override
    {
        if (m_Length < 0)
        {
            auto request = std::make_shared<AVAssetResourceLoadingRequest>(m_URL, true, false, 0, 0);
            if (Run(request))
                m_Length = request->contentInformationRequest()->contentLength();
        }
        return m_Length;
    }
    size_t ReadAt(int64_t position, uint8_t* out, size_t count) override
    {
        const int64_t length = Size();
        if (length < 0 || position >= length || count == 0)
            return 0;
        count = size_t(std::min<int64_t>(int64_t(count), length - position));
        if (position < m_WindowStart || position + int64_t(count) > m_WindowStart + int64_t(m_Window.size()))
        {
            const int64_t want = std::min<int64_t>(std::max<int64_t>(int64_t(count), ReadWindow()), length - position);
            auto request = std::make_shared<AVAssetResourceLoadingRequest>(m_URL, false, true, position, want);
            Run(request);
            m_Window.clear();
            m_WindowStart = position;
            for (const std::shared_ptr<NSData>& part : request->dataRequest()->TakeResponses())
            {
                const uint8_t* b = static_cast<const uint8_t*>(part->bytes());
                m_Window.insert(m_Window.end(), b, b + part->length());
            }
        }
        const int64_t from = position - m_WindowStart;
        if (from < 0 || from >= int64_t(m_Window.size()))
            return 0;
        const size_t n = std::min(count, m_Window.size() - size_t(from));
        std::memcpy(out, m_Window.data() + from, n);
        return n;
    }

private:
    bool Run(const std::shared_ptr<AVAssetResourceLoadingRequest>& request)
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false, served = false;
        m_Loader.Load(request,
                      [&](bool answer)
                      {
                          std::lock_guard<std::mutex> lock(mutex);
                          served = answer;
                          finished = true;
                          done.notify_all();
                      });
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return finished; });
        return served;
    }

    AVAssetResourceLoader& m_Loader;
    NSURL m_URL;
    int64_t m_Length = -1;
    int64_t m_WindowStart = 0;
    std::vector<uint8_t> m_Window;
};

// One request's answer as its connection's delegate collects it: at most the bytes asked for
// (a 206, in memory), or a whole body no larger than the policy's limit (a 200 of a server
// without ranges), written to disk as it arrives.
struct HttpFetch
{
    explicit HttpFetch(uint64_t bodyLimit) : whole(std::make_shared<RemoteMediaBody>(bodyLimit)) {}
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int32_t errorCode = 0;
    std::string errorText;
    UrlResponse response;
    std::vector<uint8_t> body;
    std::shared_ptr<RemoteMediaBody> whole;
    int64_t requested = 0;
    // Received in all, for the rate rule.
    uint64_t received = 0;

    void Finish(int32_t code, const std::string& text)
    {
        if (done)
            return;
        done = true;
        errorCode = code;
        errorText = text;
        changed.notify_all();
    }
};

class HttpFetchDelegate final : public UrlConnectionDelegate
{
public:
    explicit HttpFetchDelegate(std::shared_ptr<HttpFetch> fetch) : m_Fetch(std::move(fetch)) {}
    void DidReceiveResponse(UrlConnection& connection, const UrlResponse& response) override
    {
        bool cancel = false;
        {
            std::lock_guard<std::mutex> lock(m_Fetch->mutex);
            m_Fetch->response = response;
            m_Fetch->body.clear();
            m_Fetch->whole->Clear();
            // Room for the range asked at once: it grows by no copies.
            if (response.statusCode == 206)
                m_Fetch->body.reserve(size_t(m_Fetch->requested));
            // An announced whole body past the limit is refused before any of it arrives.
            if (response.statusCode == 200 && response.expectedContentLength > 0 &&
                !m_Fetch->whole->Announce(uint64_t(response.expectedContentLength)))
            {
                m_Fetch->Finish(kUrlErrorDataLengthExceedsMaximum, UrlErrorDescription(kUrlErrorDataLengthExceedsMaximum));
                cancel = true;
            }
        }
        if (cancel)
            connection.Cancel();
    }
    void DidReceiveData(UrlConnection& connection, const uint8_t* bytes, size_t length) override
    {
        bool cancel = false;
        {
            std::lock_guard<std::mutex> lock(m_Fetch->mutex);
            if (m_Fetch->done)
                return;
            m_Fetch->received += length;
            const bool partial = m_Fetch->response.statusCode == 206;
            if (!partial)
            {
                if (!m_Fetch->whole->Append(bytes, length))
                {
                    const int32_t code = m_Fetch->whole->TooLarge() ? kUrlErrorDataLengthExceedsMaximum
                                                                    : kUrlErrorUnknown;
                    m_Fetch->Finish(code, UrlErrorDescription(code));
                    cancel = true;
                }
            }
            else
            {
                const uint64_t limit = uint64_t(m_Fetch->requested);
                const uint64_t room = limit - std::min<uint64_t>(limit, m_Fetch->body.size());
                const size_t kept = size_t(std::min<uint64_t>(length, room));
                m_Fetch->body.insert(m_Fetch->body.end(), bytes, bytes + kept);
                // A range answered past what was asked: what was asked is all that is kept.
                if (partial && m_Fetch->body.size() >= uint64_t(m_Fetch->requested))
                {
                    m_Fetch->Finish(0, std::string());
                    cancel = true;
                }
            }
            m_Fetch->changed.notify_all();
        }
        if (cancel)
            connection.Cancel();
    }
    void DidFailWithError(UrlConnection&, const UrlError& error) override
    {
        std::lock_guard<std::mutex> lock(m_Fetch->mutex);
        m_Fetch->Finish(error.code != 0 ? error.code : kUrlErrorUnknown, UrlErrorDescription(error.code));
    }
    void DidFinishLoading(UrlConnection&) override
    {
        std::lock_guard<std::mutex> lock(m_Fetch->mutex);
        m_Fetch->Finish(0, std::string());
    }

private:
    std::shared_ptr<HttpFetch> m_Fetch;
};

// Bytes of an http or https URL through the layer's URL connection (TLS verified), a window of
// 1 MiB per byte-range request. A server without ranges answers the whole body at once: it is
// written to disk as it arrives (RemoteMediaBody, one 64 KiB buffer in memory), up to the remote
// media policy's size limit, and every later read is served from it. Every request is bounded in
// time by that policy: it fails once it has taken longer than the time-out plus a second for each
// 64 KiB received (a server that never answers or drips bytes fails as the time-out says; a slow
// line still brings a large window).
class HttpSource final : public ByteSource
{
public:
    explicit HttpSource(std::string url) : m_URL(std::move(url)) {}
    int64_t Size() override
    {
        if (m_Length < 0 && !m_Failed)
            Fetch(0, 1);
        return m_Length;
    }
    size_t ReadAt(int64_t position, uint8_t* out, size_t count) override
    {
        const int64_t length = Size();
        if (length < 0 || position >= length || count == 0)
            return 0;
        count = size_t(std::min<int64_t>(int64_t(count), length - position));
        if (m_Whole != nullptr)
            return m_Whole->ReadAt(uint64_t(position), out, count);
        if (position < m_WindowStart || position + int64_t(count) > m_WindowStart + int64_t(m_Window.size()))
            Fetch(position, std::min<int64_t>(std::max<int64_t>(int64_t(count), ReadWindow()), length - position));
        const int64_t from = position - m_WindowStart;
        if (from < 0 || from >= int64_t(m_Window.size()))
            return 0;
        const size_t n = std::min(count, m_Window.size() - size_t(from));
        std::memcpy(out, m_Window.data() + from, n);
        return n;
    }

private:
    void Fetch(int64_t offset, int64_t length)
    {
        const RemoteMediaLimits limits = GetRemoteMediaLimits();
        const double timeout = limits.timeoutSeconds;
        UrlRequest request;
        request.url = m_URL;
        // The transport's own limit on silence; the deadline below covers the rest.
        request.timeoutInterval = timeout;
        request.SetValueForHTTPHeaderField("bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1),
                                           "Range");
        m_Window.clear();
        auto fetch = std::make_shared<HttpFetch>(limits.maxBodyBytes);
        fetch->requested = length;
        std::shared_ptr<UrlConnection> connection =
            UrlConnection::Create(request, std::make_shared<HttpFetchDelegate>(fetch));
        const auto started = std::chrono::steady_clock::now();
        connection->Start();
        {
            RemoteMediaDeadline rules(limits);
            const auto elapsed = [&]
            { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
            std::unique_lock<std::mutex> lock(fetch->mutex);
            while (!fetch->done)
            {
                bool stalled = false;
                if (!rules.Within(elapsed(), fetch->received, &stalled))
                {
                    if (stalled)
                        Log(LogLevel::kError, "Media download of %s stalled: under %.0f bytes a second for %.1f s",
                            m_URL.c_str(), kRemoteMediaStallFloorBytesPerSecond, limits.stallSeconds);
                    fetch->Finish(kUrlErrorTimedOut, UrlErrorDescription(kUrlErrorTimedOut));
                    break;
                }
                const double next = rules.NextCheck(elapsed(), fetch->received);
                fetch->changed.wait_until(lock, started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(next + 1e-3)));
            }
        }
        // Outside the lock: the cancel waits for a delegate call that may be waiting for it.
        connection->Cancel();
        std::lock_guard<std::mutex> lock(fetch->mutex);
        if (fetch->errorCode != 0)
        {
            m_Failed = true;
            m_FailureCode = fetch->errorCode;
            m_FailureText = fetch->errorText;
            return;
        }
        const UrlResponse& response = fetch->response;
        if (response.statusCode == 206)
        {
            // "bytes first-last/total"
            const std::string* range = FindHeader(response.headerFields, "Content-Range");
            const size_t slash = range != nullptr ? range->rfind('/') : std::string::npos;
            if (slash != std::string::npos && m_Length < 0)
                m_Length = std::strtoll(range->c_str() + slash + 1, nullptr, 10);
            m_WindowStart = offset;
        }
        else if (response.statusCode == 200)
        {
            m_Length = int64_t(fetch->whole->Size());
            m_WindowStart = 0;
            m_Whole = fetch->whole;
            m_PeakHeld = std::max(m_PeakHeld, fetch->whole->PeakHeldBytes());
            return;
        }
        else
        {
            m_Failed = true;
            return;
        }
        m_Window.swap(fetch->body);
        m_PeakHeld = std::max(m_PeakHeld, m_Window.capacity());
    }

public:
    std::string FailureText() const override { return m_FailureText; }
    int32_t FailureCode() const override { return m_FailureCode; }
    size_t PeakHeldBytes() const override { return m_PeakHeld; }

private:
    std::string m_URL;
    std::string m_FailureText;
    int32_t m_FailureCode = 0;
    int64_t m_Length = -1;
    bool m_Failed = false;
    int64_t m_WindowStart = 0;
    std::vector<uint8_t> m_Window;
    std::shared_ptr<RemoteMediaBody> m_Whole;
    size_t m_PeakHeld = 0;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size);
int64_t SeekPacket(void* opaque, int64_t offset, int whence);

// FFmpeg asks to open nested resources (references, playlists): refused.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}
} // namespace mediaasset_detail

struct MediaContainer::State
{
    std::unique_ptr<mediaasset_detail::ByteSource> source;
    int64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
};

namespace mediaasset_detail
{
int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    MediaContainer::State* state = static_cast<MediaContainer::State*>(opaque);
    const size_t got = state->source->ReadAt(state->position, buffer, size_t(size));
    if (got == 0)
    {
        // Nothing where the content goes on: a failed read (the player stalls), not the end.
        const int64_t length = state->source->Size();
        return length >= 0 && state->position < length ? AVERROR(EIO) : AVERROR_EOF;
    }
    state->position += int64_t(got);
    return int(got);
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence)
{
    MediaContainer::State* state = static_cast<MediaContainer::State*>(opaque);
    const int64_t size = state->source->Size();
    if (whence & AVSEEK_SIZE)
        return size >= 0 ? size : AVERROR(ENOSYS);
    int64_t target = offset;
    switch (whence & 3)
    {
    case SEEK_CUR:
        target = state->position + offset;
        break;
    case SEEK_END:
        if (size < 0)
            return AVERROR(ENOSYS);
        target = size + offset;
        break;
    default:
        break;
    }
    if (target < 0)
        return AVERROR(EINVAL);
    state->position = target;
    return target;
}

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}
} // namespace mediaasset_detail

MediaContainer::~MediaContainer()
{
    if (state == nullptr)
        return;
    if (state->format != nullptr)
        avformat_close_input(&state->format);
    if (state->io != nullptr)
    {
        av_freep(&state->io->buffer);
        avio_context_free(&state->io);
    }
    delete state;
}

void* MediaContainer::FormatContext() const
{
    return state != nullptr ? state->format : nullptr;
}

void MediaContainer::ClearReadError()
{
    if (state != nullptr && state->io != nullptr)
    {
        state->io->error = 0;
        state->io->eof_reached = 0;
    }
}

void SetMediaLoadTimeoutForTesting(double seconds)
{
    SetRemoteMediaLimitsForTesting(seconds, GetRemoteMediaLimits().maxBodyBytes);
}

void SetMediaBodyLimitForTesting(uint64_t bytes)
{
    SetRemoteMediaLimitsForTesting(GetRemoteMediaLimits().timeoutSeconds, bytes);
}

void SetMediaReadWindowForTesting(size_t bytes)
{
    mediaasset_detail::g_ReadWindow.store(bytes > 0 ? int64_t(bytes) : int64_t(1 << 20));
}

void MediaContainer::DescribeTracks(std::vector<std::shared_ptr<AVAssetTrack>>& tracks, CMTime& duration) const
{
    tracks.clear();
    AVFormatContext* format = state->format;
    duration = format->duration > 0 ? CMTimeMake(format->duration, AV_TIME_BASE) : kCMTimeZero;
    for (unsigned i = 0; i < format->nb_streams; ++i)
    {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO && p->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        std::shared_ptr<AVAssetTrack> track(new AVAssetTrack());
        const bool video = p->codec_type == AVMEDIA_TYPE_VIDEO;
        track->m_MediaType = video ? AVMediaTypeVideo : AVMediaTypeAudio;
        track->m_TrackID = stream->id > 0 ? stream->id : int32_t(i + 1);
        track->m_StreamIndex = int32_t(i);
        track->m_TimeScale = stream->time_base.den > 0 ? stream->time_base.den : 1;
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        int64_t length = stream->duration;
        if (length <= 0 && format->duration > 0)
            length = av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, stream->time_base);
        track->m_TimeRange = CMTimeRangeMake(CMTimeMake(start, track->m_TimeScale),
                                             CMTimeMake(length > 0 ? length : 0, track->m_TimeScale));
        const double seconds = length > 0 ? double(length) * av_q2d(stream->time_base) : 0.0;
        if (video)
        {
            track->m_NaturalSize = CGSize{double(p->width), double(p->height)};
            const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            track->m_FrameRate = rate.num > 0 && rate.den > 0 ? float(av_q2d(rate)) : 0.0f;
            const AVPixFmtDescriptor* pixel = av_pix_fmt_desc_get(AVPixelFormat(p->format));
            track->m_Depth = pixel != nullptr && (pixel->flags & AV_PIX_FMT_FLAG_ALPHA) ? 32 : 24;
            // The display matrix turns counter-clockwise; a quarter turn it is not is not honoured.
            size_t matrixSize = 0;
            const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
            if (matrix != nullptr && matrixSize >= 9 * sizeof(int32_t))
            {
                const double turn = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
                if (std::isfinite(turn))
                {
                    const int32_t quarter = int32_t(std::lround(turn / 90.0));
                    if (std::fabs(turn - quarter * 90.0) < 1.0)
                        track->m_Rotation = ((quarter % 4) + 4) % 4 * 90;
                }
            }
        }
        else
        {
            track->m_Channels = p->ch_layout.nb_channels;
            track->m_SampleRate = p->sample_rate;
        }
        track->m_SampleCount = stream->nb_frames > 0 ? stream->nb_frames : 0;
        track->m_SubType = p->codec_tag;
        if (const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0))
            track->m_Language = std::strcmp(language->value, "und") == 0 ? std::string() : std::string(language->value);
        (void)seconds;
        track->m_DataRate = p->bit_rate > 0 ? float(p->bit_rate) : 0.0f;
        tracks.push_back(track);
    }
}

std::shared_ptr<AVURLAsset> AVURLAsset::initWithURL_options(const NSURL& url, bool)
{
    if (url.scheme().empty())
        return nullptr;
    std::shared_ptr<AVURLAsset> asset(new AVURLAsset());
    asset->m_URL = url;
    return asset;
}

AVURLAsset::~AVURLAsset() = default;

std::unique_ptr<MediaContainer> AVURLAsset::OpenContainer(std::string* error, int32_t* errorCode) const
{
    if (errorCode != nullptr)
        *errorCode = 0;
    namespace d = mediaasset_detail;
    std::unique_ptr<d::ByteSource> source;
    const std::string scheme = m_URL.scheme();
    if (EqualsIgnoringCase(scheme, "file"))
    {
        std::string path;
        if (!PercentDecode(m_URL.absoluteString.substr(scheme.size() + 1), &path))
        {
            if (error != nullptr)
                *error = "The file couldn\u2019t be opened.";
            return nullptr;
        }
        if (path.compare(0, 2, "//") == 0)
            path = path.substr(2);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            if (error != nullptr)
                *error = "The file couldn\u2019t be opened.";
            return nullptr;
        }
        source.reset(new d::FileSource(fd));
    }
    else if (EqualsIgnoringCase(scheme, "http") || EqualsIgnoringCase(scheme, "https"))
        source.reset(new d::HttpSource(m_URL.absoluteString));
    else
        source.reset(new d::LoaderSource(const_cast<AVAssetResourceLoader&>(m_ResourceLoader), m_URL));
    if (source->Size() <= 0)
    {
        if (error != nullptr)
        {
            const std::string why = source->FailureText();
            *error = why.empty() ? std::string("The resource could not be loaded.") : why;
        }
        if (errorCode != nullptr)
            *errorCode = source->FailureCode();
        return nullptr;
    }
    std::unique_ptr<MediaContainer> container(new MediaContainer());
    container->state = new MediaContainer::State();
    MediaContainer::State* state = container->state;
    state->source = std::move(source);
    // The demuxer's reads: 64 KiB, or a smaller read window.
    const int bufferSize = int(std::min<int64_t>(65536, d::ReadWindow()));
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(size_t(bufferSize)));
    state->io = avio_alloc_context(buffer, bufferSize, 0, state, &d::ReadPacket, nullptr, &d::SeekPacket);
    state->format = avformat_alloc_context();
    if (state->io == nullptr || state->format == nullptr)
    {
        if (state->io == nullptr)
            av_free(buffer);
        if (error != nullptr)
            *error = "Cannot Open";
        return nullptr;
    }
    AVFormatContext* format = state->format;
    format->pb = state->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->format_whitelist = av_strdup(kMediaDemuxerWhitelist);
    format->protocol_whitelist = av_strdup("none");
    format->io_open = &d::RefuseOpen;
    // A list that could not be copied would leave every demuxer (or protocol) allowed.
    if (format->format_whitelist == nullptr || format->protocol_whitelist == nullptr)
    {
        if (error != nullptr)
            *error = "Cannot Open";
        return nullptr;
    }
    const int opened = avformat_open_input(&state->format, nullptr, nullptr, nullptr);
    if (opened < 0)
    {
        // The input closes the context on failure.
        state->format = nullptr;
        if (error != nullptr)
            *error = "Cannot Open: " + d::ErrorText(opened);
        return nullptr;
    }
    const int found = avformat_find_stream_info(state->format, nullptr);
    if (found < 0)
    {
        if (error != nullptr)
            *error = "Cannot Open: " + d::ErrorText(found);
        return nullptr;
    }
    return container;
}

void AVURLAsset::LoadNow()
{
    std::string error;
    int32_t code = 0;
    std::unique_ptr<MediaContainer> container = OpenContainer(&error, &code);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Loaded = true;
    if (container == nullptr)
    {
        m_Failed = true;
        m_Error = error;
        m_ErrorCode = code;
        return;
    }
    container->DescribeTracks(m_Tracks, m_Duration);
    m_Playable = false;
    AVFormatContext* format = static_cast<AVFormatContext*>(container->FormatContext());
    for (const std::shared_ptr<AVAssetTrack>& track : m_Tracks)
        if (avcodec_find_decoder(format->streams[track->StreamIndex()]->codecpar->codec_id) != nullptr)
            m_Playable = true;
}

void AVURLAsset::loadValuesAsynchronouslyForKeys_completionHandler(const std::vector<std::string>&,
                                                                   std::function<void()> handler)
{
    std::shared_ptr<AVURLAsset> self = shared_from_this();
    MediaLoadAsync(IsRemote(),
                   [self, handler]
                   {
                       {
                           std::lock_guard<std::mutex> once(self->m_LoadMutex);
                           bool loaded;
                           {
                               std::lock_guard<std::mutex> lock(self->m_Mutex);
                               loaded = self->m_Loaded;
                           }
                           if (!loaded)
                               self->LoadNow();
                       }
                       if (handler)
                           handler();
                   });
}

bool AVURLAsset::IsRemote() const
{
    return !EqualsIgnoringCase(m_URL.scheme(), "file");
}

AVKeyValueStatus AVURLAsset::statusOfValueForKey_error(const std::string& key, std::string* error) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (key != "tracks" && key != "playable" && key != "duration")
        return AVKeyValueStatusUnknown;
    if (!m_Loaded)
        return AVKeyValueStatusUnknown;
    if (m_Failed)
    {
        if (error != nullptr)
            *error = m_Error;
        return AVKeyValueStatusFailed;
    }
    return AVKeyValueStatusLoaded;
}

int32_t AVURLAsset::loadErrorCode() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ErrorCode;
}

bool AVURLAsset::isPlayable() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Playable;
}

CMTime AVURLAsset::duration() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Duration;
}

std::vector<std::shared_ptr<AVAssetTrack>> AVURLAsset::tracksWithMediaType(const char* mediaType) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<std::shared_ptr<AVAssetTrack>> out;
    for (const std::shared_ptr<AVAssetTrack>& track : m_Tracks)
        if (track->mediaType() == mediaType)
            out.push_back(track);
    return out;
}

std::vector<std::shared_ptr<AVAssetTrack>> AVURLAsset::tracks() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Tracks;
}
} // namespace pal
