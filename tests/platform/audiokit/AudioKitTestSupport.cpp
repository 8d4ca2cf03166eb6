#include "tests/platform/audiokit/AudioKitTestSupport.h"

#include <lame/lame.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "platform/audiokit/fmod_loopback.h"

namespace audiokittest
{
namespace
{
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
} // namespace

std::vector<float> Sine(int frames, int rate, float frequency, float amplitude)
{
    std::vector<float> samples(static_cast<size_t>(frames), 0.0f);
    for (int i = 0; i < frames; ++i)
        samples[size_t(i)] = amplitude * float(std::sin(2.0 * M_PI * frequency * i / rate));
    return samples;
}

std::vector<uint8_t> MakeWav(const std::vector<float>& samples, int channels, int rate, bool asFloat)
{
    int bits = asFloat ? 32 : 16;
    uint32_t dataBytes = uint32_t(samples.size() * size_t(bits / 8));
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    Put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, asFloat ? 3 : 1);
    Put16(out, uint16_t(channels));
    Put32(out, uint32_t(rate));
    Put32(out, uint32_t(rate * channels * bits / 8));
    Put16(out, uint16_t(channels * bits / 8));
    Put16(out, uint16_t(bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, dataBytes);
    for (float s : samples)
    {
        if (asFloat)
        {
            uint32_t v;
            std::memcpy(&v, &s, 4);
            Put32(out, v);
        }
        else
            Put16(out, uint16_t(int16_t(std::lround(std::max(-1.0f, std::min(1.0f, s)) * 32767.0f))));
    }
    return out;
}

std::vector<uint8_t> MakeExtensibleWav(const std::vector<float>& samples, int channels, int rate, uint32_t mask)
{
    const uint32_t dataBytes = uint32_t(samples.size() * 4);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    Put32(out, 4 + 8 + 40 + 8 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 40);
    Put16(out, 0xFFFE);
    Put16(out, uint16_t(channels));
    Put32(out, uint32_t(rate));
    Put32(out, uint32_t(rate * channels * 4));
    Put16(out, uint16_t(channels * 4));
    Put16(out, 32);
    Put16(out, 22);             // the extension's size
    Put16(out, 32);             // valid bits
    Put32(out, mask);
    // The float sub-format: its leading code 3, then the rest of the format's GUID.
    out.insert(out.end(), {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, dataBytes);
    for (float s : samples)
    {
        uint32_t v;
        std::memcpy(&v, &s, 4);
        Put32(out, v);
    }
    return out;
}

std::vector<uint8_t> EncodeOgg(const std::vector<float>& samples, int channels, int rate, int serial)
{
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.6f) != 0)
        return out;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    auto append = [&](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    while (ogg_stream_flush(&stream, &page) != 0)
        append(page);
    size_t frames = samples.size() / size_t(channels);
    size_t done = 0;
    bool finished = false;
    while (!finished)
    {
        size_t count = std::min<size_t>(1024, frames - done);
        if (count == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            for (size_t f = 0; f < count; ++f)
                for (int c = 0; c < channels; ++c)
                    buffer[c][f] = samples[(done + f) * size_t(channels) + size_t(c)];
            vorbis_analysis_wrote(&dsp, int(count));
            done += count;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    append(page);
                    if (ogg_page_eos(&page))
                        finished = true;
                }
            }
        }
        if (count == 0)
            finished = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        append(page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<uint8_t> EncodeMp3(const std::vector<float>& samples, int channels, int rate)
{
    std::vector<uint8_t> out;
    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_mode(lame, channels == 1 ? MONO : STEREO);
    lame_set_brate(lame, 128);
    if (lame_init_params(lame) < 0)
    {
        lame_close(lame);
        return out;
    }
    size_t frames = samples.size() / size_t(channels);
    std::vector<float> left(frames), right(frames);
    for (size_t f = 0; f < frames; ++f)
    {
        left[f] = samples[f * size_t(channels)];
        right[f] = samples[f * size_t(channels) + size_t(channels - 1)];
    }
    std::vector<uint8_t> buffer(frames * 2 + 7200 + 16384);
    int written = lame_encode_buffer_ieee_float(lame, left.data(), right.data(), int(frames), buffer.data(),
                                                int(buffer.size()));
    if (written > 0)
        out.insert(out.end(), buffer.begin(), buffer.begin() + written);
    written = lame_encode_flush(lame, buffer.data(), int(buffer.size()));
    if (written > 0)
        out.insert(out.end(), buffer.begin(), buffer.begin() + written);
    lame_close(lame);
    return out;
}

namespace
{
std::vector<std::string>& KeptDecodeWarnings()
{
    static std::vector<std::string> lines;
    return lines;
}
} // namespace

DecodeWarningLines::DecodeWarningLines()
{
    KeptDecodeWarnings().clear();
    FMOD::SetDecodeWarningHandler([](const char* message) { KeptDecodeWarnings().push_back(message); });
}

DecodeWarningLines::~DecodeWarningLines()
{
    FMOD::SetDecodeWarningHandler(nullptr);
}

const std::vector<std::string>& DecodeWarningLines::Lines() const
{
    return KeptDecodeWarnings();
}

FMOD::System* CreateManualSystem(int maxChannels)
{
    FMOD::System* system = nullptr;
    if (FMOD::System_Create(&system) != FMOD_OK)
        return nullptr;
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    system->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_PCM16, 2, 8, FMOD_DSP_RESAMPLER_LINEAR);
    if (system->init(maxChannels, 0, nullptr) != FMOD_OK)
    {
        system->release();
        return nullptr;
    }
    return system;
}

FMOD::Sound* SoundFromBytes(FMOD::System* system, const std::vector<uint8_t>& bytes, FMOD_MODE mode)
{
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = unsigned(bytes.size());
    FMOD::Sound* sound = nullptr;
    if (system->createSound(reinterpret_cast<const char*>(bytes.data()), mode | FMOD_OPENMEMORY, &info, &sound) !=
        FMOD_OK)
        return nullptr;
    return sound;
}

std::vector<float> Render(FMOD::System* system, unsigned int frames)
{
    std::vector<float> out(size_t(frames) * 2, 123.0f);
    system->mixOutput(out.data(), frames);
    return out;
}
// A long Ogg Vorbis clip of silence in few bytes, as a hostile file makes one: a short silence is
// encoded, then one of its middle audio packets is repeated `packets` times with the granule
// positions it advances by.
std::vector<uint8_t> RepeatedSilence(int channels, int rate, size_t packets, uint64_t* frames)
{
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.1f) != 0)
        return out;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 3);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Two seconds of silence; the audio packets are kept with their granule positions.
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<int64_t> granules;
    for (int second = 0; second <= 2; ++second)
    {
        if (second < 2)
        {
            float** buffer = vorbis_analysis_buffer(&dsp, rate);
            for (int c = 0; c < channels; ++c)
                std::fill(buffer[c], buffer[c] + rate, 0.0f);
            vorbis_analysis_wrote(&dsp, rate);
        }
        else
            vorbis_analysis_wrote(&dsp, 0);
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                bodies.emplace_back(packet.packet, packet.packet + packet.bytes);
                granules.push_back(packet.granulepos);
            }
        }
    }
    const size_t middle = bodies.size() / 2;
    const int64_t step = granules[middle + 1] - granules[middle];
    auto append = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
        append(page);
    // The first packet only primes the window; each after it gives `step` frames.
    for (size_t i = 0; i < packets; ++i)
    {
        ogg_packet packet = {};
        packet.packet = bodies[middle].data();
        packet.bytes = long(bodies[middle].size());
        packet.granulepos = int64_t(i) * step;
        packet.packetno = int64_t(3 + i);
        packet.e_o_s = i + 1 == packets ? 1 : 0;
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0)
            append(page);
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        append(page);
    *frames = uint64_t(packets - 1) * uint64_t(step);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<uint8_t> OggOfPackets(const std::vector<std::vector<uint8_t>>& packets)
{
    std::vector<uint8_t> out;
    ogg_stream_state stream;
    ogg_stream_init(&stream, 7);
    ogg_page page;
    for (size_t k = 0; k < packets.size(); ++k)
    {
        ogg_packet packet = {};
        packet.packet = const_cast<unsigned char*>(packets[k].data());
        packet.bytes = long(packets[k].size());
        packet.b_o_s = k == 0;
        packet.e_o_s = k + 1 == packets.size();
        packet.granulepos = k < 2 ? 0 : ogg_int64_t(960 * (k - 1));
        packet.packetno = ogg_int64_t(k);
        ogg_stream_packetin(&stream, &packet);
        while ((k < 2 ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) != 0)
        {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0)
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_stream_clear(&stream);
    return out;
}

} // namespace audiokittest
