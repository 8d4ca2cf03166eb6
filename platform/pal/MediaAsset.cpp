#include "platform/pal/MediaAsset.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/pal/MediaDispatch.h"
#include "platform/pal/UrlConnection.h"
#include "platform/pal/UrlConnectionParsing.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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

constexpr double kDefaultLoadTimeout = 60.0;
std::atomic<double> g_LoadTimeout{kDefaultLoadTimeout};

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

// Bytes of an http or https URL through the layer's URL connection (TLS verified), a window of
// 1 MiB per byte-range request. A server without ranges answers the whole body at once.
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
        UrlRequest request;
        request.url = m_URL;
        // A server that accepts and never answers fails the load instead of holding it.
        request.timeoutInterval = g_LoadTimeout.load();
        request.SetValueForHTTPHeaderField("bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1),
                                           "Range");
        UrlResponse response;
        std::string body;
        UrlError error;
        m_Window.clear();
        if (!UrlConnection::SendSynchronousRequest(request, &response, &body, &error))
        {
            m_Failed = true;
            m_FailureText = UrlErrorDescription(error.code);
            return;
        }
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
            m_Length = int64_t(body.size());
            m_WindowStart = 0;
        }
        else
        {
            m_Failed = true;
            return;
        }
        m_Window.assign(body.begin(), body.end());
    }

public:
    std::string FailureText() const override { return m_FailureText; }

private:
    std::string m_URL;
    std::string m_FailureText;
    int64_t m_Length = -1;
    bool m_Failed = false;
    int64_t m_WindowStart = 0;
    std::vector<uint8_t> m_Window;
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
    mediaasset_detail::g_LoadTimeout.store(seconds > 0.0 ? seconds : mediaasset_detail::kDefaultLoadTimeout);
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
        }
        else
        {
            track->m_Channels = p->ch_layout.nb_channels;
            track->m_SampleRate = p->sample_rate;
        }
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

std::unique_ptr<MediaContainer> AVURLAsset::OpenContainer(std::string* error) const
{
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
    std::unique_ptr<MediaContainer> container = OpenContainer(&error);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Loaded = true;
    if (container == nullptr)
    {
        m_Failed = true;
        m_Error = error;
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
    dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT)
        .Async(
            [self, handler]
            {
                bool loaded;
                {
                    std::lock_guard<std::mutex> lock(self->m_Mutex);
                    loaded = self->m_Loaded;
                }
                if (!loaded)
                    self->LoadNow();
                if (handler)
                    handler();
            });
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
