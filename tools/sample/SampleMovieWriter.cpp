#include "tools/sample/SampleMovieWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace samplemoviewriter_detail
{
// The muxer's output: a growing buffer with a write position (the MP4 muxer seeks back to fill
// in sizes).
struct Sink
{
    std::vector<uint8_t> bytes;
    int64_t position = 0;
};

int WritePacket(void* opaque, uint8_t* data, int size)
{
    Sink* sink = static_cast<Sink*>(opaque);
    const size_t end = size_t(sink->position) + size_t(size);
    if (end > sink->bytes.size())
        sink->bytes.resize(end);
    std::memcpy(sink->bytes.data() + sink->position, data, size_t(size));
    sink->position = int64_t(end);
    return size;
}

int64_t Seek(void* opaque, int64_t offset, int whence)
{
    Sink* sink = static_cast<Sink*>(opaque);
    if (whence == AVSEEK_SIZE)
        return int64_t(sink->bytes.size());
    int64_t target = offset;
    if ((whence & 3) == SEEK_CUR)
        target = sink->position + offset;
    else if ((whence & 3) == SEEK_END)
        target = int64_t(sink->bytes.size()) + offset;
    if (target < 0)
        return -1;
    sink->position = target;
    return target;
}

struct Encoder
{
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    ~Encoder() { avcodec_free_context(&context); }
};

// Sends `frame` (null: flush) and writes every packet that comes out.
bool Drain(AVFormatContext* format, Encoder& encoder, AVFrame* frame)
{
    if (avcodec_send_frame(encoder.context, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    for (;;)
    {
        const int got = avcodec_receive_packet(encoder.context, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            break;
        if (got < 0)
        {
            ok = false;
            break;
        }
        av_packet_rescale_ts(packet, encoder.context->time_base, encoder.stream->time_base);
        packet->stream_index = encoder.stream->index;
        if (av_interleaved_write_frame(format, packet) < 0)
        {
            ok = false;
            break;
        }
    }
    av_packet_free(&packet);
    return ok;
}
} // namespace samplemoviewriter_detail

namespace samplemovie
{
Rgb MovieFrameColour(uint64_t index, int framesPerColour)
{
    static const Rgb kTable[8] = {{220, 40, 40},  {40, 200, 60},  {50, 60, 220},  {230, 220, 50},
                                  {50, 210, 220}, {210, 60, 200}, {200, 200, 200}, {60, 60, 60}};
    return kTable[(index / uint64_t(framesPerColour > 0 ? framesPerColour : 1)) % 8];
}

std::vector<uint8_t> MakeMovie(const MovieOptions& o)
{
    namespace d = samplemoviewriter_detail;
    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    const AVCodec* audioCodec = o.audio ? avcodec_find_encoder(AV_CODEC_ID_AAC) : nullptr;
    if (videoCodec == nullptr || (o.audio && audioCodec == nullptr))
        return {};
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr) < 0 || format == nullptr)
        return {};
    d::Sink sink;
    const int bufferSize = 65536;
    uint8_t* ioBuffer = static_cast<uint8_t*>(av_malloc(bufferSize));
    AVIOContext* io = avio_alloc_context(ioBuffer, bufferSize, 1, &sink, nullptr, &d::WritePacket, &d::Seek);
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    bool ok = io != nullptr;

    d::Encoder video;
    d::Encoder audio;
    if (ok)
    {
        video.context = avcodec_alloc_context3(videoCodec);
        AVCodecContext* c = video.context;
        c->width = o.width;
        c->height = o.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, o.fps};
        c->framerate = AVRational{o.fps, 1};
        c->bit_rate = o.bitRate;
        c->gop_size = o.fps;
        c->max_b_frames = 0;
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        video.stream = avformat_new_stream(format, nullptr);
        ok = video.stream != nullptr && avcodec_open2(c, videoCodec, nullptr) >= 0 &&
             avcodec_parameters_from_context(video.stream->codecpar, c) >= 0;
        if (ok)
        {
            video.stream->time_base = c->time_base;
            video.stream->avg_frame_rate = c->framerate;
        }
    }
    if (ok && o.audio)
    {
        audio.context = avcodec_alloc_context3(audioCodec);
        AVCodecContext* c = audio.context;
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = o.audioRate;
        av_channel_layout_default(&c->ch_layout, 2);
        c->bit_rate = 128000;
        c->time_base = AVRational{1, o.audioRate};
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        audio.stream = avformat_new_stream(format, nullptr);
        ok = audio.stream != nullptr && avcodec_open2(c, audioCodec, nullptr) >= 0 &&
             avcodec_parameters_from_context(audio.stream->codecpar, c) >= 0;
        if (ok)
        {
            audio.stream->time_base = c->time_base;
            av_dict_set(&audio.stream->metadata, "language", "eng", 0);
        }
    }
    ok = ok && avformat_write_header(format, nullptr) >= 0;

    // Video frames: a solid colour each, converted to YUV 4:2:0.
    if (ok)
    {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = o.width;
        frame->height = o.height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        SwsContext* sws = sws_getContext(o.width, o.height, AV_PIX_FMT_RGB24, o.width, o.height, AV_PIX_FMT_YUV420P,
                                         SWS_POINT, nullptr, nullptr, nullptr);
        std::vector<uint8_t> rgb(size_t(o.width) * size_t(o.height) * 3);
        for (int i = 0; ok && i < o.frames; ++i)
        {
            const Rgb colour = MovieFrameColour(uint64_t(i), o.framesPerColour);
            for (size_t p = 0; p < rgb.size(); p += 3)
            {
                rgb[p] = colour.r;
                rgb[p + 1] = colour.g;
                rgb[p + 2] = colour.b;
            }
            ok = av_frame_make_writable(frame) >= 0;
            const uint8_t* planes[1] = {rgb.data()};
            const int strides[1] = {o.width * 3};
            sws_scale(sws, planes, strides, 0, o.height, frame->data, frame->linesize);
            frame->pts = i;
            // Every frame a key frame: a seek lands on its own colour.
            frame->pict_type = AV_PICTURE_TYPE_I;
            ok = ok && d::Drain(format, video, frame);
        }
        ok = ok && d::Drain(format, video, nullptr);
        sws_freeContext(sws);
        av_frame_free(&frame);
    }
    // The tone, as long as the video.
    if (ok && o.audio)
    {
        AVCodecContext* c = audio.context;
        AVFrame* frame = av_frame_alloc();
        frame->format = c->sample_fmt;
        frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
        frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        const int64_t total = int64_t(o.frames) * o.audioRate / o.fps;
        for (int64_t at = 0; ok && at < total; at += frame->nb_samples)
        {
            ok = av_frame_make_writable(frame) >= 0;
            for (int ch = 0; ok && ch < 2; ++ch)
            {
                float* out = reinterpret_cast<float*>(frame->data[ch]);
                for (int s = 0; s < frame->nb_samples; ++s)
                    out[s] = 0.5f * float(std::sin(2.0 * M_PI * o.toneHz * double(at + s) / o.audioRate));
            }
            frame->pts = at;
            ok = ok && d::Drain(format, audio, frame);
        }
        ok = ok && d::Drain(format, audio, nullptr);
        av_frame_free(&frame);
    }
    ok = ok && av_write_trailer(format) >= 0;
    if (io != nullptr)
    {
        avio_flush(io);
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    format->pb = nullptr;
    avformat_free_context(format);
    if (!ok)
        return {};
    return sink.bytes;
}

bool WriteMovieFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
} // namespace samplemovie
