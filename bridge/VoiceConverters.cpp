#include "bridge/VoiceConverters.h"

#include <cstring>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

namespace velmoraios
{
namespace voiceconverters_detail
{
const char kAmrMagic[] = "#!AMR\n";
const size_t kAmrMagicSize = 6;
const int kSamplesPerFrame = 160;
const int kSizeMode[16] = {12, 13, 15, 17, 19, 20, 26, 31, 0, 0, 0, 0, 0, 0, 0, 0};

void AppendLE16(std::string* out, uint16_t v)
{
    out->push_back(char(v & 0xff));
    out->push_back(char(v >> 8));
}

void AppendLE32(std::string* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(char((v >> (8 * i)) & 0xff));
}
} // namespace voiceconverters_detail

uint16_t readUInt16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

uint32_t readUint32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

int64_t readSint64(const uint8_t* p)
{
    uint64_t v = (uint64_t(readUint32(p)) << 32) | readUint32(p + 4);
    return int64_t(v);
}

size_t CalcCaffHeadSize(const uint8_t* data, size_t length)
{
    if (data == nullptr || length < 8 || std::memcmp(data, "caff", 4) != 0)
        return 0;
    static const char* const kTypes[3] = {"desc", "free", "data"};
    size_t offset = 8;
    for (int i = 0; i < 3; ++i)
    {
        // offset <= length always holds here, so the subtraction cannot wrap.
        if (length - offset < 12)
            return 0;
        if (std::memcmp(data + offset, kTypes[i], 4) != 0)
            return 0;
        int64_t size = readSint64(data + offset + 4);
        if (size <= 0)
            return 0;
        offset += 12;
        if (i == 2)
            return offset;
        if (uint64_t(size) > length - offset)
            return 0; // the next chunk header would lie beyond the end
        offset += size_t(size);
    }
    return 0;
}

int ReadPCMFrameData(short* destination, const uint8_t* source, int channels, int bits)
{
    const int n = voiceconverters_detail::kSamplesPerFrame;
    if (bits == 8 && (channels == 1 || channels == 2))
    {
        for (int i = 0; i < n; ++i)
            destination[i] = short(int(int8_t(source[i * channels])) * 128);
    }
    else if (bits == 16 && (channels == 1 || channels == 2))
    {
        for (int i = 0; i < n; ++i)
        {
            const uint8_t* s = source + size_t(i) * channels * 2;
            destination[i] = short(uint16_t(s[0] | (s[1] << 8)));
        }
    }
    else
        return 0;
    return bits / 8 * n * channels;
}

std::string EncodePCMToAMR(const uint8_t* data, size_t length, int channels, int bits)
{
    std::string out(voiceconverters_detail::kAmrMagic, voiceconverters_detail::kAmrMagicSize);
    void* encoder = Encoder_Interface_init(0);
    if (encoder == nullptr)
        return out;
    const size_t frameBytes = size_t(voiceconverters_detail::kSamplesPerFrame) * size_t(channels > 0 ? channels : 0) *
                              size_t(bits > 0 ? bits / 8 : 0);
    size_t offset = 0;
    short samples[160];
    while (length - offset >= 320 && frameBytes > 0 && length - offset >= frameBytes)
    {
        int taken = ReadPCMFrameData(samples, data + offset, channels, bits);
        if (taken <= 0)
            break;
        offset += size_t(taken);
        unsigned char frame[32];
        std::memset(frame, 0, sizeof frame);
        int written = Encoder_Interface_Encode(encoder, MR122, samples, frame, 0);
        if (written > 0 && written <= int(sizeof frame))
            out.append(reinterpret_cast<const char*>(frame), size_t(written));
    }
    Encoder_Interface_exit(encoder);
    return out;
}

int caclAMRFrameSize(uint8_t header)
{
    return voiceconverters_detail::kSizeMode[(header >> 3) & 0x0f];
}

void WriteWAVEHeader(std::string* out, uint32_t frames)
{
    using voiceconverters_detail::AppendLE16;
    using voiceconverters_detail::AppendLE32;
    const uint32_t dataBytes = frames * 320u;
    out->append("RIFF", 4);
    AppendLE32(out, dataBytes + 40);
    out->append("WAVE", 4);
    out->append("fmt ", 4);
    AppendLE32(out, 20);
    AppendLE16(out, 1);
    AppendLE16(out, 1);
    AppendLE32(out, 8000);
    AppendLE32(out, 16000);
    AppendLE16(out, 2);
    AppendLE16(out, 16);
    AppendLE16(out, 0);
    AppendLE16(out, 0);
    out->append("data", 4);
    AppendLE32(out, dataBytes);
}

bool CafToAmr(const uint8_t* data, size_t length, std::string* out)
{
    if (data == nullptr || length == 0)
        return false;
    size_t head = CalcCaffHeadSize(data, length);
    if (head >= length)
        return false;
    *out = EncodePCMToAMR(data + head, length - head, 1, 16);
    return true;
}

bool AmrToWave(const uint8_t* data, size_t length, std::string* out)
{
    const size_t magic = voiceconverters_detail::kAmrMagicSize;
    if (data == nullptr || length < magic || std::memcmp(data, voiceconverters_detail::kAmrMagic, magic) != 0)
        return false;
    size_t offset = magic;
    if (offset >= length)
        return false;
    const uint8_t header = data[offset];
    const size_t payload = size_t(caclAMRFrameSize(header));
    if (payload == 0 || length - offset < 1 + payload)
        return false;
    void* decoder = Decoder_Interface_init();
    if (decoder == nullptr)
        return false;
    // The header is written last, once the frame count is known; samples go straight after it.
    std::string result(48, '\0');
    result.reserve(48 + ((length - offset) / (1 + payload) + 1) * 320);
    uint32_t frames = 0;
    unsigned char frame[32];
    short pcm[160];
    for (;;)
    {
        std::memset(frame, 0, sizeof frame);
        std::memcpy(frame, data + offset, 1 + payload);
        Decoder_Interface_Decode(decoder, frame, pcm, 0);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        result.append(reinterpret_cast<const char*>(pcm), sizeof pcm);
#else
        for (int i = 0; i < 160; ++i)
        {
            result.push_back(char(uint16_t(pcm[i]) & 0xff));
            result.push_back(char(uint16_t(pcm[i]) >> 8));
        }
#endif
        ++frames;
        offset += 1 + payload;
        while (offset < length && data[offset] != header)
            ++offset;
        if (offset >= length || length - offset < 1 + payload)
            break;
    }
    Decoder_Interface_exit(decoder);
    std::string head;
    WriteWAVEHeader(&head, frames);
    result.replace(0, 48, head);
    *out = std::move(result);
    return true;
}
} // namespace velmoraios
