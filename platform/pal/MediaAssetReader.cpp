#include "platform/pal/MediaAssetReader.h"
#include "platform/pal/MediaPictureCodec.h"

#include <cmath>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace pal
{
CVPixelBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& sample)
{
    return sample != nullptr ? sample->imageBuffer : nullptr;
}

CMTime CMSampleBufferGetPresentationTimeStamp(const CMSampleBufferRef& sample)
{
    return sample != nullptr ? sample->presentationTime : kCMTimeInvalid;
}

int32_t CMTimeCompare(const CMTime& a, const CMTime& b)
{
    const bool va = CMTIME_IS_VALID(a), vb = CMTIME_IS_VALID(b);
    if (!va || !vb)
        return va == vb ? 0 : (va ? 1 : -1);
    // Exact for equal timescales; across timescales by cross-multiplication in 128 bits.
    const __int128 lhs = __int128(a.value) * b.timescale;
    const __int128 rhs = __int128(b.value) * a.timescale;
    return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
}

struct AVAssetReaderTrackOutput::Decoder
{
    std::unique_ptr<MediaContainer> container;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    double timeBase = 0;
    int64_t startPts = 0;
    int32_t timescale = 600;
    bool flushing = false;

    ~Decoder()
    {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }

    bool Open(const AVURLAsset& asset, int streamIndex, int32_t trackTimescale, std::string* error)
    {
        container = asset.OpenContainer(error);
        if (container == nullptr)
            return false;
        format = static_cast<AVFormatContext*>(container->FormatContext());
        if (streamIndex < 0 || unsigned(streamIndex) >= format->nb_streams)
        {
            *error = "Cannot Decode";
            return false;
        }
        stream = streamIndex;
        const AVStream* st = format->streams[stream];
        const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
        codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (codec == nullptr || avcodec_parameters_to_context(codec, st->codecpar) < 0 || packet == nullptr ||
            frame == nullptr)
        {
            *error = "Cannot Decode";
            return false;
        }
        if (!BoundMediaPictureCodec(*st->codecpar, *codec, error))
            return false;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
        {
            *error = "Cannot Decode";
            return false;
        }
        timeBase = av_q2d(st->time_base);
        startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        if (trackTimescale > 0)
            timescale = trackTimescale;
        return true;
    }

    void SeekTo(double seconds)
    {
        if (seconds <= 0.0 || timeBase <= 0.0)
            return;
        av_seek_frame(format, stream, startPts + int64_t(std::floor(seconds / timeBase)), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
    }

    // The next picture as a sample; null at the end (atEnd) or on an error.
    CMSampleBufferRef Next(bool& atEnd)
    {
        for (;;)
        {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0)
            {
                CMSampleBufferRef sample = Convert();
                av_frame_unref(frame);
                return sample;
            }
            if (got == AVERROR_EOF || (got == AVERROR(EAGAIN) && flushing))
            {
                atEnd = true;
                return nullptr;
            }
            if (got != AVERROR(EAGAIN))
                return nullptr;
            if (av_read_frame(format, packet) < 0)
            {
                flushing = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
            {
                const int sent = avcodec_send_packet(codec, packet);
                if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
                {
                    av_packet_unref(packet);
                    return nullptr;
                }
            }
            av_packet_unref(packet);
        }
    }

    CMSampleBufferRef Convert()
    {
        if (!IsMediaFrameSizeTaken(*frame))
            return nullptr;
        CVPixelBufferRef picture = std::make_shared<CVPixelBuffer>();
        picture->width = frame->width;
        picture->height = frame->height;
        picture->bytesPerRow = (frame->width * 4 + 63) & ~63;
        // A tail of slack: the converter's vector paths may store past a row's last pixel.
        picture->m_Storage =
            std::shared_ptr<uint8_t>(new uint8_t[picture->dataSize() + 64], [](uint8_t* p) { delete[] p; });
        sws = MediaBgraConverter(sws, *frame);
        if (sws == nullptr)
            return nullptr;
        uint8_t* planes[1] = {picture->baseAddress()};
        const int strides[1] = {picture->bytesPerRow};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        picture->presentationSeconds = pts != AV_NOPTS_VALUE ? double(pts - startPts) * timeBase : 0.0;
        CMSampleBufferRef sample = std::make_shared<CMSampleBuffer>();
        sample->imageBuffer = picture;
        sample->presentationTime = CMTimeMakeWithSeconds(picture->presentationSeconds, timescale);
        return sample;
    }
};

std::shared_ptr<AVAssetReaderTrackOutput>
AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack_outputSettings(std::shared_ptr<AVAssetTrack> track,
                                                                         uint32_t pixelFormat)
{
    if (track == nullptr || track->mediaType() != AVMediaTypeVideo || pixelFormat != kCVPixelFormatType_32BGRA)
        return nullptr;
    std::shared_ptr<AVAssetReaderTrackOutput> output(new AVAssetReaderTrackOutput());
    output->m_Track = std::move(track);
    return output;
}

AVAssetReaderTrackOutput::~AVAssetReaderTrackOutput() = default;

CMSampleBufferRef AVAssetReaderTrackOutput::copyNextSampleBuffer()
{
    AVAssetReader* reader = m_Reader;
    if (reader == nullptr || reader->status() != AVAssetReaderStatusReading || m_Decoder == nullptr)
        return nullptr;
    const CMTimeRange range = reader->timeRange();
    const double start = CMTIME_IS_VALID(range.start) ? CMTimeGetSeconds(range.start) : 0.0;
    const double end = CMTIME_IS_VALID(range.duration) ? start + CMTimeGetSeconds(range.duration) : INFINITY;
    for (;;)
    {
        bool atEnd = false;
        CMSampleBufferRef sample = m_Decoder->Next(atEnd);
        if (sample == nullptr)
        {
            if (atEnd)
                reader->Finish(AVAssetReaderStatusCompleted, std::string());
            else
                reader->Finish(AVAssetReaderStatusFailed, "Cannot Decode");
            return nullptr;
        }
        const double at = sample->imageBuffer->presentationSeconds;
        // Times computed in floating point: a frame exactly at the range's edge is inside.
        if (at + 1e-6 < start)
            continue;
        if (at >= end - 1e-6)
        {
            reader->Finish(AVAssetReaderStatusCompleted, std::string());
            return nullptr;
        }
        ++m_Copied;
        return sample;
    }
}

std::shared_ptr<AVAssetReader> AVAssetReader::assetReaderWithAsset_error(std::shared_ptr<AVURLAsset> asset,
                                                                         std::string* error)
{
    if (asset == nullptr)
    {
        if (error != nullptr)
            *error = "Cannot Open";
        return nullptr;
    }
    std::shared_ptr<AVAssetReader> reader(new AVAssetReader());
    reader->m_Asset = std::move(asset);
    return reader;
}

AVAssetReader::~AVAssetReader()
{
    if (m_Output != nullptr)
    {
        m_Output->m_Reader = nullptr;
        m_Output->m_Decoder.reset();
    }
}

bool AVAssetReader::canAddOutput(const std::shared_ptr<AVAssetReaderTrackOutput>& output) const
{
    if (output == nullptr || m_Output != nullptr || output->m_Reader != nullptr ||
        status() != AVAssetReaderStatusUnknown)
        return false;
    for (const std::shared_ptr<AVAssetTrack>& track : m_Asset->tracks())
        if (track == output->track())
            return true;
    return false;
}

void AVAssetReader::addOutput(std::shared_ptr<AVAssetReaderTrackOutput> output)
{
    if (!canAddOutput(output))
        return;
    output->m_Reader = this;
    m_Output = std::move(output);
}

bool AVAssetReader::startReading()
{
    if (status() != AVAssetReaderStatusUnknown)
        return false;
    if (m_Output == nullptr)
    {
        Finish(AVAssetReaderStatusFailed, "Operation Stopped");
        return false;
    }
    std::unique_ptr<AVAssetReaderTrackOutput::Decoder> decoder(new AVAssetReaderTrackOutput::Decoder());
    std::string error;
    const std::shared_ptr<AVAssetTrack>& track = m_Output->track();
    if (!decoder->Open(*m_Asset, track->StreamIndex(), track->naturalTimeScale(), &error))
    {
        Finish(AVAssetReaderStatusFailed, error.empty() ? "Cannot Decode" : error);
        return false;
    }
    if (CMTIME_IS_VALID(m_Range.start))
        decoder->SeekTo(CMTimeGetSeconds(m_Range.start));
    m_Output->m_Decoder = std::move(decoder);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Status = AVAssetReaderStatusReading;
    return true;
}

void AVAssetReader::cancelReading()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Status == AVAssetReaderStatusCompleted || m_Status == AVAssetReaderStatusFailed)
            return;
        m_Status = AVAssetReaderStatusCancelled;
    }
    if (m_Output != nullptr)
        m_Output->m_Decoder.reset();
}

void AVAssetReader::Finish(AVAssetReaderStatus status, const std::string& error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Status = status;
    m_Error = error;
}

AVAssetReaderStatus AVAssetReader::status() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Status;
}

std::string AVAssetReader::error() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Error;
}
} // namespace pal
