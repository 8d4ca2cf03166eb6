#pragma once
// MP4 clips the media tests make in memory with libavcodec's encoders (H.264 through libx264 or
// MPEG-4 Part 2; AAC of any channel count), with the frame times a test chooses: variable frame
// lengths, or presentation times set by hand after encoding (times that go backwards), and the
// damage a test does to a clip's bytes. Header-only: the pal tests and the video platform tests
// both use it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace mediatestclips
{
struct ClipSpec
{
    AVCodecID codec = AV_CODEC_ID_H264;
    int width = 320;
    int height = 240;
    int frames = 90;
    int maxBFrames = 0;
    // Each frame's length in 1/600 s (the last one repeats); empty: 20 (30 frames a second).
    std::vector<int64_t> lengths;
    // Each packet's presentation time in 1/600 s set after encoding (no B-frames; at or after the
    // packet's decode time, which rises by 1/600 a packet so that the muxer takes any order).
    std::vector<int64_t> presentationTimes;
    // The first frame's time in 1/600 s (the container then starts the track with an empty edit).
    int64_t firstTime = 0;
    // Video packets written without their lengths (the muxer then guesses the last sample's).
    bool noPacketLengths = false;
    // AAC channels of a tone track (0: none); channel c at 220 * (c + 1) Hz, amplitude 0.25.
    int audioChannels = 0;
    int audioRate = 48000;
};

struct ClipSink
{
    std::vector<uint8_t> bytes;
    int64_t at = 0;
    static int Write(void* opaque, uint8_t* data, int size)
    {
        ClipSink* s = static_cast<ClipSink*>(opaque);
        if (size_t(s->at) + size_t(size) > s->bytes.size())
            s->bytes.resize(size_t(s->at) + size_t(size));
        std::memcpy(s->bytes.data() + s->at, data, size_t(size));
        s->at += size;
        return size;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        ClipSink* s = static_cast<ClipSink*>(opaque);
        if (whence == AVSEEK_SIZE)
            return int64_t(s->bytes.size());
        s->at = (whence & 3) == SEEK_CUR ? s->at + offset : (whence & 3) == SEEK_END ? int64_t(s->bytes.size()) + offset : offset;
        return s->at;
    }
};

inline int64_t ClipFrameLength(const ClipSpec& spec, int i)
{
    if (spec.lengths.empty())
        return 20;
    return spec.lengths[size_t(std::min<int>(i, int(spec.lengths.size()) - 1))];
}

// The clip's bytes; empty when an encoder is missing or a step fails.
inline std::vector<uint8_t> MakeClip(const ClipSpec& spec)
{
    const AVCodec* videoCodec = avcodec_find_encoder(spec.codec);
    const AVCodec* audioCodec = spec.audioChannels > 0 ? avcodec_find_encoder(AV_CODEC_ID_AAC) : nullptr;
    AVFormatContext* format = nullptr;
    if (videoCodec == nullptr || (spec.audioChannels > 0 && audioCodec == nullptr) ||
        avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr) < 0)
        return {};
    ClipSink sink;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(65536));
    format->pb = avio_alloc_context(buffer, 65536, 1, &sink, nullptr, &ClipSink::Write, &ClipSink::Seek);
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVCodecContext* v = avcodec_alloc_context3(videoCodec);
    v->width = spec.width;
    v->height = spec.height;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = AVRational{1, 600};
    v->framerate = AVRational{30, 1};
    v->bit_rate = 300000;
    v->gop_size = 30;
    v->max_b_frames = spec.presentationTimes.empty() ? spec.maxBFrames : 0;
    v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVStream* vs = avformat_new_stream(format, nullptr);
    bool ok = avcodec_open2(v, videoCodec, nullptr) >= 0 && avcodec_parameters_from_context(vs->codecpar, v) >= 0;
    vs->time_base = v->time_base;
    AVCodecContext* a = nullptr;
    AVStream* as = nullptr;
    if (ok && audioCodec != nullptr)
    {
        a = avcodec_alloc_context3(audioCodec);
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = spec.audioRate;
        av_channel_layout_default(&a->ch_layout, spec.audioChannels);
        a->bit_rate = 64000 * spec.audioChannels;
        a->time_base = AVRational{1, spec.audioRate};
        a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        as = avformat_new_stream(format, nullptr);
        ok = avcodec_open2(a, audioCodec, nullptr) >= 0 && avcodec_parameters_from_context(as->codecpar, a) >= 0;
        as->time_base = a->time_base;
    }
    ok = ok && avformat_write_header(format, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    int64_t packets = 0;
    const auto drain = [&](AVCodecContext* c, AVStream* st, AVFrame* in, bool video)
    {
        if (avcodec_send_frame(c, in) < 0)
            return false;
        while (avcodec_receive_packet(c, packet) == 0)
        {
            if (video && !spec.presentationTimes.empty())
            {
                const size_t i = size_t(packets);
                packet->dts = int64_t(i);
                packet->pts = i < spec.presentationTimes.size() ? std::max<int64_t>(spec.presentationTimes[i], int64_t(i))
                                                                : int64_t(i);
                packet->duration = 1;
            }
            if (video && spec.noPacketLengths)
                packet->duration = 0;
            if (video)
                ++packets;
            av_packet_rescale_ts(packet, c->time_base, st->time_base);
            packet->stream_index = st->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
        return true;
    };
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = spec.width;
    frame->height = spec.height;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    int64_t pts = spec.firstTime;
    for (int i = 0; ok && i < spec.frames; ++i)
    {
        ok = av_frame_make_writable(frame) >= 0;
        for (int y = 0; ok && y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = uint8_t((x + y * 2 + i * 7) & 0xFF);
        for (int plane = 1; ok && plane < 3; ++plane)
            for (int y = 0; y < spec.height / 2; ++y)
                std::memset(frame->data[plane] + y * frame->linesize[plane], (i * 13 + plane * 64 + y) & 0xFF,
                            size_t(spec.width / 2));
        frame->pts = pts;
        pts += ClipFrameLength(spec, i);
        ok = ok && drain(v, vs, frame, true);
    }
    ok = ok && drain(v, vs, nullptr, true);
    av_frame_free(&frame);
    if (ok && a != nullptr)
    {
        AVFrame* tone = av_frame_alloc();
        tone->format = a->sample_fmt;
        tone->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
        tone->sample_rate = a->sample_rate;
        av_channel_layout_copy(&tone->ch_layout, &a->ch_layout);
        ok = av_frame_get_buffer(tone, 0) >= 0;
        const int64_t total = (pts - spec.firstTime) * spec.audioRate / 600;
        for (int64_t at = 0; ok && at < total; at += tone->nb_samples)
        {
            ok = av_frame_make_writable(tone) >= 0;
            for (int ch = 0; ok && ch < spec.audioChannels; ++ch)
            {
                float* out = reinterpret_cast<float*>(tone->data[ch]);
                for (int s = 0; s < tone->nb_samples; ++s)
                    out[s] = 0.25f * float(std::sin(2.0 * M_PI * 220.0 * (ch + 1) * double(at + s) / spec.audioRate));
            }
            tone->pts = at;
            ok = ok && drain(a, as, tone, false);
        }
        ok = ok && drain(a, as, nullptr, false);
        av_frame_free(&tone);
    }
    ok = ok && av_write_trailer(format) >= 0;
    av_packet_free(&packet);
    avcodec_free_context(&v);
    avcodec_free_context(&a);
    av_freep(&format->pb->buffer);
    avio_context_free(&format->pb);
    avformat_free_context(format);
    return ok ? sink.bytes : std::vector<uint8_t>();
}

// `count` bytes after `from` overwritten with random ones, from a seeded generator (the same
// damage for the same seed).
inline std::vector<uint8_t> Damage(std::vector<uint8_t> bytes, uint32_t seed, size_t from = 200, size_t count = 200)
{
    std::mt19937 random(seed);
    if (bytes.size() <= from)
        return bytes;
    for (size_t i = 0; i < count; ++i)
        bytes[from + size_t(random() % uint32_t(bytes.size() - from))] = uint8_t(random() & 0xFF);
    return bytes;
}

// The video packets the clip's first video stream holds, as the demuxer reads them.
inline int64_t CountVideoPackets(const std::vector<uint8_t>& bytes)
{
    ClipSink source;
    source.bytes = bytes;
    struct Reader
    {
        static int Read(void* opaque, uint8_t* out, int size)
        {
            ClipSink* s = static_cast<ClipSink*>(opaque);
            const int64_t left = int64_t(s->bytes.size()) - s->at;
            if (left <= 0)
                return AVERROR_EOF;
            const int n = int(std::min<int64_t>(left, size));
            std::memcpy(out, s->bytes.data() + s->at, size_t(n));
            s->at += n;
            return n;
        }
    };
    AVFormatContext* format = avformat_alloc_context();
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(65536));
    format->pb = avio_alloc_context(buffer, 65536, 0, &source, &Reader::Read, nullptr, &ClipSink::Seek);
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVIOContext* io = format->pb;
    int64_t count = -1;
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) >= 0)
    {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        count = 0;
        while (stream >= 0 && av_read_frame(format, packet) >= 0)
        {
            count += packet->stream_index == stream ? 1 : 0;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
    }
    else
        format = nullptr;
    av_freep(&io->buffer);
    avio_context_free(&io);
    return count;
}
} // namespace mediatestclips
