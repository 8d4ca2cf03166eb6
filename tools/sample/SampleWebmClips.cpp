// The test clips: encoded frame by frame with libvpx and libvorbis and written as WebM.
#include "tools/sample/SampleWebmClips.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vorbis/vorbisenc.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

namespace webmtest
{
namespace clipwriter_detail
{
typedef std::vector<uint8_t> Bytes;

void PutId(Bytes& out, uint32_t id)
{
    int n = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    for (int i = n - 1; i >= 0; --i)
        out.push_back(uint8_t(id >> (8 * i)));
}

// Sizes always as 8-byte numbers: simple, and every element's length is known up front.
void PutSize(Bytes& out, uint64_t size)
{
    out.push_back(0x01);
    for (int i = 6; i >= 0; --i)
        out.push_back(uint8_t(size >> (8 * i)));
}

void Element(Bytes& out, uint32_t id, const Bytes& payload)
{
    PutId(out, id);
    PutSize(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
}

void Uint(Bytes& out, uint32_t id, uint64_t value)
{
    Bytes p;
    int n = 1;
    while (n < 8 && (value >> (8 * n)) != 0)
        ++n;
    for (int i = n - 1; i >= 0; --i)
        p.push_back(uint8_t(value >> (8 * i)));
    Element(out, id, p);
}

void Float(Bytes& out, uint32_t id, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Bytes p;
    for (int i = 7; i >= 0; --i)
        p.push_back(uint8_t(bits >> (8 * i)));
    Element(out, id, p);
}

void Text(Bytes& out, uint32_t id, const std::string& text)
{
    Element(out, id, Bytes(text.begin(), text.end()));
}

struct Packet
{
    int64_t timeMs;
    int track;     // 1-based track number
    bool video;
    bool key;
    std::vector<Bytes> frames; // more than one: laced
    Bytes alpha;               // the alpha frame (block addition)
};

// Limited-range BT.601.
void ToYuv(Rgb c, uint8_t& y, uint8_t& u, uint8_t& v)
{
    int r = c.r, g = c.g, b = c.b;
    y = uint8_t(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
    u = uint8_t(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
    v = uint8_t(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
}

class Vp8Encoder
{
public:
    Vp8Encoder(int width, int height)
    {
        vpx_codec_enc_cfg_t cfg;
        vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
        cfg.g_w = unsigned(width);
        cfg.g_h = unsigned(height);
        cfg.g_timebase.num = 1;
        cfg.g_timebase.den = 1000;
        cfg.g_threads = 1;
        cfg.g_lag_in_frames = 0;
        cfg.rc_target_bitrate = unsigned(std::max(200, width * height / 40));
        cfg.rc_end_usage = VPX_CBR;
        cfg.kf_mode = VPX_KF_DISABLED;
        m_Ok = vpx_codec_enc_init(&m_Codec, vpx_codec_vp8_cx(), &cfg, 0) == VPX_CODEC_OK;
        if (m_Ok)
            vpx_codec_control(&m_Codec, VP8E_SET_CPUUSED, 8);
        vpx_img_alloc(&m_Image, VPX_IMG_FMT_I420, unsigned(width), unsigned(height), 16);
    }
    ~Vp8Encoder()
    {
        if (m_Ok)
            vpx_codec_destroy(&m_Codec);
        vpx_img_free(&m_Image);
    }
    vpx_image_t& Image() { return m_Image; }
    Bytes Encode(int64_t pts, bool key)
    {
        Bytes out;
        if (!m_Ok)
            return out;
        vpx_codec_encode(&m_Codec, &m_Image, pts, 1, key ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_REALTIME);
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&m_Codec, &iter))
            if (pkt->kind == VPX_CODEC_CX_FRAME_PKT)
            {
                const uint8_t* p = static_cast<const uint8_t*>(pkt->data.frame.buf);
                out.insert(out.end(), p, p + pkt->data.frame.sz);
            }
        return out;
    }

private:
    vpx_codec_ctx_t m_Codec;
    vpx_image_t m_Image;
    bool m_Ok = false;
};

void FillRect(vpx_image_t& img, int x0, int w, uint8_t y, uint8_t u, uint8_t v)
{
    for (unsigned row = 0; row < img.d_h; ++row)
        std::memset(img.planes[0] + row * unsigned(img.stride[0]) + x0, y, size_t(w));
    unsigned ch = (img.d_h + 1) / 2;
    for (unsigned row = 0; row < ch; ++row)
    {
        std::memset(img.planes[1] + row * unsigned(img.stride[1]) + x0 / 2, u, size_t((w + 1) / 2));
        std::memset(img.planes[2] + row * unsigned(img.stride[2]) + x0 / 2, v, size_t((w + 1) / 2));
    }
}

struct VorbisStream
{
    Bytes privateData;
    std::vector<std::pair<int64_t, Bytes>> packets; // {time ms, packet}
};

VorbisStream EncodeVorbis(int rate, int channels, double seconds, double hz, bool longComment, bool distinct)
{
    VorbisStream s;
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.2f) != 0)
    {
        vorbis_info_clear(&vi);
        return s;
    }
    vorbis_comment_init(&vc);
    if (longComment)
        vorbis_comment_add_tag(&vc, "DESCRIPTION", std::string(400, 'x').c_str());
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_packet h[3];
    vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
    std::vector<Bytes> headers;
    for (ogg_packet& p : h)
        headers.emplace_back(p.packet, p.packet + p.bytes);
    s.privateData = XiphLace(headers);
    const long total = long(seconds * rate);
    long written = 0;
    int64_t lastGranule = 0;
    auto drain = [&]() {
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op))
            {
                s.packets.emplace_back(lastGranule * 1000 / rate, Bytes(op.packet, op.packet + op.bytes));
                if (op.granulepos > 0)
                    lastGranule = op.granulepos;
            }
        }
    };
    while (written < total)
    {
        long n = std::min(1024L, total - written);
        float** buf = vorbis_analysis_buffer(&vd, int(n));
        for (long i = 0; i < n; ++i)
        {
            const double wave = std::sin(2.0 * M_PI * hz * double(written + i) / rate);
            for (int c = 0; c < channels; ++c)
                buf[c][i] = float((distinct ? 0.08 * (c + 1) : 0.5) * wave);
        }
        vorbis_analysis_wrote(&vd, int(n));
        written += n;
        drain();
    }
    vorbis_analysis_wrote(&vd, 0);
    drain();
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return s;
}
// Chroma cell (cx, cy) of frame `index` takes colour index + (cx + cy) % 2; luma ramps with x + y.
void FillChecker(vpx_image_t& img, int w, uint64_t index)
{
    uint8_t y0, u0, v0, y1, u1, v1;
    ToYuv(FrameColour(index), y0, u0, v0);
    ToYuv(FrameColour(index + 3), y1, u1, v1);
    for (unsigned row = 0; row < img.d_h; ++row)
        for (int x = 0; x < w; ++x)
            img.planes[0][row * unsigned(img.stride[0]) + unsigned(x)] = uint8_t(40 + (x * 3 + int(row) * 2) % 170);
    const unsigned ch = (img.d_h + 1) / 2, cw = unsigned(w + 1) / 2;
    for (unsigned row = 0; row < ch; ++row)
        for (unsigned x = 0; x < cw; ++x)
        {
            const bool odd = ((x + row) & 1) != 0;
            img.planes[1][row * unsigned(img.stride[1]) + x] = odd ? u1 : u0;
            img.planes[2][row * unsigned(img.stride[2]) + x] = odd ? v1 : v0;
        }
}
} // namespace clipwriter_detail

Rgb FrameColour(uint64_t index)
{
    static const Rgb kTable[8] = {{220, 40, 40},  {40, 200, 60},   {50, 60, 220},  {230, 220, 50},
                                  {50, 210, 220}, {210, 60, 200}, {200, 200, 200}, {60, 60, 60}};
    return kTable[index % 8];
}

uint8_t FrameAlpha(uint64_t index)
{
    static const uint8_t kAlpha[4] = {235, 60, 150, 100};
    return kAlpha[index % 4];
}

std::vector<uint8_t> XiphLace(const std::vector<std::vector<uint8_t>>& packets)
{
    std::vector<uint8_t> out;
    out.push_back(uint8_t(packets.size() - 1));
    for (size_t i = 0; i + 1 < packets.size(); ++i)
    {
        size_t n = packets[i].size();
        while (n >= 255)
        {
            out.push_back(255);
            n -= 255;
        }
        out.push_back(uint8_t(n));
    }
    for (const std::vector<uint8_t>& p : packets)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> MakeClip(const ClipOptions& o, std::vector<std::vector<uint8_t>>* videoFrames)
{
    using namespace clipwriter_detail;
    const int codedWidth = o.split ? o.width * 2 : o.width;
    std::vector<Packet> packets;
    // Video.
    {
        Vp8Encoder colour(codedWidth, o.height);
        Vp8Encoder alpha(codedWidth, o.height);
        int64_t clusterStart = -1;
        for (int i = 0; i < o.frames; ++i)
        {
            int64_t t = i < int(o.videoTimesMs.size()) ? o.videoTimesMs[size_t(i)]
                                                       : int64_t(std::llround(i * 1000.0 / o.fps));
            bool key = clusterStart < 0 || t - clusterStart >= int64_t(o.clusterSeconds * 1000.0);
            if (key)
                clusterStart = t;
            uint8_t y, u, v;
            ToYuv(FrameColour(uint64_t(i)), y, u, v);
            if (o.checker)
                FillChecker(colour.Image(), o.width, uint64_t(i));
            else
                FillRect(colour.Image(), 0, o.width, y, u, v);
            if (o.split)
                FillRect(colour.Image(), o.width, o.width, FrameAlpha(uint64_t(i)), 128, 128);
            Packet p{t, 1, true, key, {colour.Encode(t, key)}, {}};
            if (videoFrames != nullptr)
                videoFrames->push_back(p.frames[0]);
            if (o.alpha)
            {
                FillRect(alpha.Image(), 0, codedWidth, FrameAlpha(uint64_t(i)), 128, 128);
                p.alpha = alpha.Encode(t, key);
            }
            if (o.framesPerBlock > 1 && !packets.empty() && !key && packets.back().video &&
                int(packets.back().frames.size()) < o.framesPerBlock)
                packets.back().frames.push_back(p.frames[0]);
            else
                packets.push_back(std::move(p));
        }
    }
    const int firstAudioTrack = o.secondVideoTrackFirst ? 3 : 2;
    std::vector<Bytes> audioPrivate;
    const double seconds = o.frames / o.fps;
    for (size_t a = 0; a < o.audio.size(); ++a)
    {
        int track = firstAudioTrack + int(a);
        if (o.audio[a] == AudioKind::kVorbis)
        {
            VorbisStream vs = EncodeVorbis(o.audioRate, o.audioChannels, seconds, o.toneHz, o.longComment, o.distinctChannels);
            audioPrivate.push_back(vs.privateData);
            for (auto& pk : vs.packets)
                packets.push_back(Packet{pk.first, track, false, true, {pk.second}, {}});
        }
        else
        {
            audioPrivate.push_back(Bytes{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0, 0, 0x80, 0xBB, 0, 0, 0, 0, 0});
            for (int64_t t = 0; t < int64_t(seconds * 1000); t += 20)
                packets.push_back(Packet{t, track, false, true, {Bytes{0xFC, 0xFF, 0xFE}}, {}});
        }
    }
    std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) {
        if (a.timeMs != b.timeMs)
            return a.timeMs < b.timeMs;
        return a.video && !b.video;
    });

    Bytes file;
    {
        Bytes h;
        Uint(h, 0x4286, 1);
        Uint(h, 0x42F7, 1);
        Uint(h, 0x42F2, 4);
        Uint(h, 0x42F3, 8);
        Text(h, 0x4282, "webm");
        Uint(h, 0x4287, 4);
        Uint(h, 0x4285, 2);
        Element(file, 0x1A45DFA3, h);
    }
    Bytes seg(o.segmentPrefix.begin(), o.segmentPrefix.end());
    {
        Bytes info;
        Uint(info, 0x2AD7B1, 1000000);
        if (o.writeDuration && !o.live)
            Float(info, 0x4489, (o.durationSeconds >= 0.0 ? o.durationSeconds : seconds) * 1000.0);
        Text(info, 0x4D80, "webmtest");
        Text(info, 0x5741, "webmtest");
        Element(seg, 0x1549A966, info);
    }
    {
        Bytes tracks;
        auto videoEntry = [&](int number, const std::string& codec) {
            Bytes t;
            Uint(t, 0xD7, uint64_t(number));
            Uint(t, 0x73C5, uint64_t(number));
            Uint(t, 0x83, 1);
            Text(t, 0x86, codec);
            if (o.defaultDuration && !o.live)
                Uint(t, 0x23E383, uint64_t(1e9 / o.fps));
            Bytes v;
            Uint(v, 0xB0, uint64_t(o.declaredWidth > 0 ? o.declaredWidth : codedWidth));
            Uint(v, 0xBA, uint64_t(o.declaredHeight > 0 ? o.declaredHeight : o.height));
            Uint(v, 0x54B0, uint64_t(o.declaredDisplayWidth > 0 ? o.declaredDisplayWidth : o.width));
            Uint(v, 0x54BA, uint64_t(o.height));
            if (o.alpha)
                Uint(v, 0x53C0, 1);
            if (o.frameRateElement > 0.0)
                Float(v, 0x2383E3, o.frameRateElement);
            Element(t, 0xE0, v);
            Element(tracks, 0xAE, t);
        };
        if (o.secondVideoTrackFirst)
        {
            videoEntry(2, "V_VP9");
            videoEntry(1, o.videoCodecId);
        }
        else
            videoEntry(1, o.videoCodecId);
        for (size_t a = 0; a < o.audio.size(); ++a)
        {
            Bytes t;
            Uint(t, 0xD7, uint64_t(firstAudioTrack + int(a)));
            Uint(t, 0x73C5, uint64_t(firstAudioTrack + int(a)));
            Uint(t, 0x83, 2);
            Text(t, 0x86, o.audio[a] == AudioKind::kVorbis ? "A_VORBIS" : "A_OPUS");
            if (!o.language.empty())
                Text(t, 0x22B59C, o.language);
            Element(t, 0x63A2, audioPrivate[a]);
            Bytes au;
            Float(au, 0xB5, double(o.audioRate));
            Uint(au, 0x9F, uint64_t(o.audioChannels));
            Element(t, 0xE1, au);
            Element(tracks, 0xAE, t);
        }
        Element(seg, 0x1654AE6B, tracks);
    }
    struct Cue
    {
        int64_t timeMs;
        uint64_t clusterPos;
        uint64_t block;
    };
    std::vector<Cue> cues;
    size_t i = 0;
    while (i < packets.size())
    {
        // A cluster starts at a video key frame (or at the first packet).
        int64_t clusterTime = packets[i].timeMs;
        Bytes cluster;
        Uint(cluster, 0xE7, uint64_t(clusterTime));
        uint64_t blockNumber = 0;
        const uint64_t clusterPos = seg.size();
        bool first = true;
        for (; i < packets.size(); ++i)
        {
            const Packet& p = packets[i];
            if (!first && p.video && p.key)
                break;
            first = false;
            Bytes block;
            block.push_back(uint8_t(0x80 | p.track));
            int16_t rel = int16_t(p.timeMs - clusterTime);
            block.push_back(uint8_t(uint16_t(rel) >> 8));
            block.push_back(uint8_t(rel));
            uint8_t flags = p.frames.size() > 1 ? 0x02 : 0x00; // Xiph lacing
            if (p.video && p.alpha.empty())
                flags |= p.key ? 0x80 : 0x00;
            else if (!p.video)
                flags |= 0x80;
            block.push_back(p.alpha.empty() ? flags : uint8_t(flags & 0x7F));
            if (p.frames.size() > 1)
            {
                std::vector<Bytes> sizesOnly(p.frames.begin(), p.frames.end());
                Bytes lace = XiphLace(sizesOnly);
                size_t header = lace.size();
                for (const Bytes& f : p.frames)
                    header -= f.size();
                // Appended a byte at a time (a few lacing bytes): g++ 12 misreads both a range
                // insert and a resize of this short block as an overflow.
                for (size_t i = 0; i < header; ++i)
                    block.push_back(lace[i]);
            }
            for (const Bytes& f : p.frames)
            {
                // Appended by resize and copy: g++ 12 misreads the range insert into a block
                // that may still be empty as an overflow.
                const size_t at = block.size();
                block.resize(at + f.size());
                if (!f.empty())
                    std::memcpy(block.data() + at, f.data(), f.size());
            }
            ++blockNumber;
            if (p.video && p.key)
                cues.push_back(Cue{p.timeMs, clusterPos, blockNumber});
            if (p.alpha.empty())
                Element(cluster, 0xA3, block);
            else
            {
                Bytes group;
                Element(group, 0xA1, block);
                if (!p.key)
                {
                    Bytes ref{0xFF};
                    Element(group, 0xFB, ref);
                }
                Bytes more;
                Uint(more, 0xEE, 1);
                Element(more, 0xA5, p.alpha);
                Bytes additions;
                Element(additions, 0xA6, more);
                Element(group, 0x75A1, additions);
                Element(cluster, 0xA0, group);
            }
        }
        Element(seg, 0x1F43B675, cluster);
    }
    if (o.cues && !o.live)
    {
        Bytes cueBytes;
        for (const Cue& c : cues)
        {
            Bytes tp;
            Uint(tp, 0xF7, 1);
            Uint(tp, 0xF1, c.clusterPos);
            Uint(tp, 0x5378, c.block);
            Bytes point;
            Uint(point, 0xB3, uint64_t(c.timeMs));
            Element(point, 0xB7, tp);
            Element(cueBytes, 0xBB, point);
        }
        Element(seg, 0x1C53BB6B, cueBytes);
    }
    Element(file, 0x18538067, seg);
    return file;
}

std::vector<uint8_t> MakeNamedClip(const std::string& name)
{
    ClipOptions o;
    if (name == "bars")
        o.audio = {AudioKind::kVorbis};
    else if (name == "alpha")
        o.alpha = true;
    else if (name == "split")
        o.split = true;
    else if (name == "live")
        o.live = true;
    else if (name == "twotracks")
        o.audio = {AudioKind::kVorbis, AudioKind::kOpus};
    else
        return {};
    return MakeClip(o);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    // An empty file is written too (a broken clip's case): its vector's data may be null, which
    // fwrite must not be given.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool ReferenceRGBA(const std::vector<uint8_t>& frame, int& width, int& height, std::vector<uint8_t>& rgba)
{
    vpx_codec_ctx_t codec;
    if (frame.empty() || vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK)
        return false;
    bool ok = false;
    if (vpx_codec_decode(&codec, frame.data(), unsigned(frame.size()), nullptr, 0) == VPX_CODEC_OK)
    {
        vpx_codec_iter_t iter = nullptr;
        if (const vpx_image_t* img = vpx_codec_get_frame(&codec, &iter))
        {
            width = int(img->d_w);
            height = int(img->d_h);
            rgba.assign(size_t(width) * size_t(height) * 4, 0);
            auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const int l = 74 * img->planes[0][y * img->stride[0] + x];
                    const int u = img->planes[1][(y / 2) * img->stride[1] + x / 2];
                    const int v = img->planes[2][(y / 2) * img->stride[2] + x / 2];
                    uint8_t* out = &rgba[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4];
                    out[0] = clamp((l + 102 * v - 14240) >> 6);
                    out[1] = clamp((l - 25 * u - 52 * v + 8672) >> 6);
                    out[2] = clamp((l + 127 * u - 17440) >> 6);
                    out[3] = 255;
                }
            ok = true;
        }
    }
    vpx_codec_destroy(&codec);
    return ok;
}
} // namespace webmtest
