// Sound data decoding: WAV (ours), Ogg Vorbis (libvorbisfile) and MP3 (libmpg123), all from
// memory. Every size read from the data is checked against what remains before it is used.
#include <mpg123.h>
#include <vorbis/vorbisfile.h>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#include "platform/audiokit/AudioKitInternal.h"
#include "platform/audiokit/fmod_loopback.h"
#include "platform/pal/MediaAudioDownmix.h"

namespace FMOD
{
namespace
{
// Decoded output beyond this many samples is refused: 64 Mi float samples, 256 MB, some twelve
// minutes of 48 kHz stereo or three of 8 channels. A compressed clip states its length by the
// packets it holds, and silence packs a minute into a few kilobytes.
constexpr size_t kMaxDecodedSamples = size_t(1) << 26;

uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t ReadLE16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

std::atomic<DecodeWarningHandler> s_DecodeWarning{nullptr};

void DecodeWarning(const char* message)
{
    if (DecodeWarningHandler handler = s_DecodeWarning.load())
        handler(message);
}

// The caller's budget and where a refusal tells it the bytes refused.
struct DecodeLimit
{
    size_t bytes;
    size_t* refused;
};

void NoteRefused(const DecodeLimit& limit, uint64_t bytes)
{
    if (limit.refused != nullptr)
        *limit.refused = bytes > SIZE_MAX ? SIZE_MAX : size_t(bytes);
}

void WarnDecodedSampleCap(const char* what, uint64_t bytes, const DecodeLimit& limit)
{
    NoteRefused(limit, bytes);
    char message[160];
    std::snprintf(message, sizeof(message), "%s data: more than %zu decoded samples; the sound is refused", what,
                  kMaxDecodedSamples);
    DecodeWarning(message);
}

FMOD_RESULT CopyOut(DecodedSound& out, const void* data, size_t bytes)
{
    out.data = kit::Allocate(bytes == 0 ? 1 : bytes, FMOD_MEMORY_SAMPLEDATA);
    if (out.data == nullptr)
        return FMOD_ERR_MEMORY;
    if (bytes != 0)
        std::memcpy(out.data, data, bytes);
    out.bytes = bytes;
    return FMOD_OK;
}

// Refuses a decoded size past the caller's budget, with its message.
bool WithinBudget(const char* what, uint64_t bytes, const DecodeLimit& limit)
{
    if (bytes <= limit.bytes)
        return true;
    NoteRefused(limit, bytes);
    char message[200];
    std::snprintf(message, sizeof(message),
                  "%s data: decodes to %llu bytes, more than the %zu allowed; the sound is refused", what,
                  static_cast<unsigned long long>(bytes), limit.bytes);
    DecodeWarning(message);
    return false;
}

// Decoded float samples written straight into the kit's sample memory, handed out as they are:
// sized once to the length the stream states, never past `limit` samples. The whole clip is held
// once: a stream that states no length (MP3) or understates it is counted instead of grown (a
// grown buffer held the old one and the new at once, up to 2.5 times what they held, past the
// budget), and one that overstates it by half is counted too; the decoder then decodes again into
// a buffer of the counted size (DecodeAgain). A second pass (`mayCount` false) grows as before.
class DecodedSamples
{
public:
    explicit DecodedSamples(size_t limit, bool mayCount = true) : m_Limit(limit), m_MayCount(mayCount) {}
    ~DecodedSamples()
    {
        kit::Free(m_Data, FMOD_MEMORY_SAMPLEDATA);
        std::free(m_Scratch);
    }
    // The samples were counted (Size) rather than kept: decode again into Reserve(Size()).
    // Nothing decoded is nothing to decode again (an overstated stream of no samples).
    bool DecodeAgain() const { return m_MayCount && m_Size > 0 && (m_Counting || m_Size < m_Capacity / 2); }
    // What was counted, everything held given back first: the second pass's block is not held
    // beside the block an overstated length took.
    size_t GiveBackForSecondPass()
    {
        const size_t counted = m_Size;
        kit::Free(m_Data, FMOD_MEMORY_SAMPLEDATA);
        std::free(m_Scratch);
        m_Data = nullptr;
        m_Scratch = nullptr;
        m_Size = m_Capacity = m_ScratchSize = 0;
        return counted;
    }
    DecodedSamples(const DecodedSamples&) = delete;
    DecodedSamples& operator=(const DecodedSamples&) = delete;

    size_t Size() const { return m_Size; }
    // Room for `count` samples in all; false when the memory is not there.
    bool Reserve(size_t count)
    {
        count = std::min(count, m_Limit);
        if (count <= m_Capacity)
            return true;
        float* grown = static_cast<float*>(kit::Allocate(count * sizeof(float), FMOD_MEMORY_SAMPLEDATA));
        if (grown == nullptr)
            return false;
        if (m_Size != 0)
            std::memcpy(grown, m_Data, m_Size * sizeof(float));
        kit::Free(m_Data, FMOD_MEMORY_SAMPLEDATA);
        m_Data = grown;
        m_Capacity = count;
        return true;
    }
    // Where `count` more samples go, or null: past the limit (*past set) or out of memory.
    float* Append(size_t count, bool* past)
    {
        *past = count > m_Limit - m_Size;
        if (*past)
            return nullptr;
        if (m_Size + count > m_Capacity && m_MayCount)
        {
            // Counted into a scratch block (the decoder's working memory, like its own buffers, not
            // the kit's sample memory), not kept: what was kept is given back at once.
            kit::Free(m_Data, FMOD_MEMORY_SAMPLEDATA);
            m_Data = nullptr;
            m_Capacity = 0;
            m_Counting = true;
            if (count > m_ScratchSize)
            {
                std::free(m_Scratch);
                m_Scratch = static_cast<float*>(std::malloc(count * sizeof(float)));
                m_ScratchSize = m_Scratch != nullptr ? count : 0;
                if (m_Scratch == nullptr)
                    return nullptr;
            }
            m_Size += count;
            return m_Scratch;
        }
        if (m_Size + count > m_Capacity && !Reserve(std::max(m_Size + count, m_Capacity + m_Capacity / 2)))
            return nullptr;
        float* at = m_Data + m_Size;
        m_Size += count;
        return at;
    }
    // Gives the samples to `out` (the kit's sample memory, freed by FreeDecodedSound).
    FMOD_RESULT HandTo(DecodedSound& out)
    {
        if (m_Data == nullptr && !Reserve(1))
            return FMOD_ERR_MEMORY;
        // A stream that overstated its length gives back what it did not fill.
        if (m_Size < m_Capacity / 2)
        {
            float* kept = static_cast<float*>(kit::Allocate(std::max<size_t>(m_Size, 1) * sizeof(float), FMOD_MEMORY_SAMPLEDATA));
            if (kept != nullptr)
            {
                std::memcpy(kept, m_Data, m_Size * sizeof(float));
                kit::Free(m_Data, FMOD_MEMORY_SAMPLEDATA);
                m_Data = kept;
                m_Capacity = m_Size;
            }
        }
        out.data = m_Data;
        out.bytes = m_Size * sizeof(float);
        m_Data = nullptr;
        m_Size = m_Capacity = 0;
        return FMOD_OK;
    }

private:
    float* m_Data = nullptr;
    size_t m_Size = 0;
    size_t m_Capacity = 0;
    size_t m_Limit;
    bool m_MayCount;
    bool m_Counting = false;
    float* m_Scratch = nullptr;
    size_t m_ScratchSize = 0;
};

// The samples a decode may hold: the cap and the caller's budget.
size_t SampleLimit(size_t budgetBytes)
{
    return std::min(kMaxDecodedSamples, budgetBytes / sizeof(float));
}

FMOD_RESULT CheckShape(int channels, long rate)
{
    if (channels < 1 || channels > 8 || rate <= 0 || rate > 384000)
        return FMOD_ERR_INVALID_PARAM;
    return FMOD_OK;
}

FMOD_RESULT DecodeWav(const uint8_t* bytes, size_t size, DecodedSound& out, const DecodeLimit& budget)
{
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return FMOD_ERR_FILE_BAD;
    size_t position = 12;
    bool haveFormat = false;
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0, mask = 0;
    while (position + 8 <= size)
    {
        const uint8_t* chunk = bytes + position;
        uint32_t chunkSize = ReadLE32(chunk + 4);
        size_t remaining = size - position - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            if (chunkSize < 16 || chunkSize > remaining)
                return FMOD_ERR_FILE_BAD;
            const uint8_t* f = chunk + 8;
            tag = ReadLE16(f);
            channels = ReadLE16(f + 2);
            rate = ReadLE32(f + 4);
            blockAlign = ReadLE16(f + 12);
            bits = ReadLE16(f + 14);
            if (tag == 0xFFFE)
            {
                if (chunkSize < 40)
                    return FMOD_ERR_FILE_BAD;
                mask = ReadLE32(f + 20);
                tag = ReadLE16(f + 24); // the sub-format's leading code
            }
            haveFormat = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!haveFormat)
                return FMOD_ERR_FILE_BAD;
            FMOD_RESULT shape = CheckShape(channels, long(rate));
            if (shape != FMOD_OK)
                return shape;
            FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
            if (tag == 1 && bits == 8)
                format = FMOD_SOUND_FORMAT_PCM8;
            else if (tag == 1 && bits == 16)
                format = FMOD_SOUND_FORMAT_PCM16;
            else if (tag == 1 && bits == 24)
                format = FMOD_SOUND_FORMAT_PCM24;
            else if (tag == 1 && bits == 32)
                format = FMOD_SOUND_FORMAT_PCM32;
            else if (tag == 3 && bits == 32)
                format = FMOD_SOUND_FORMAT_PCMFLOAT;
            else
            {
                kit::WarnUnreadWavFormat(tag, bits);
                return FMOD_ERR_FILE_BAD;
            }
            if (blockAlign != channels * (bits / 8))
                return FMOD_ERR_FILE_BAD;
            // A data size past the end of the file (a piped writer's placeholder size, a cut
            // download) plays the whole frames the file holds; nothing whole is unreadable.
            size_t held = chunkSize;
            if (chunkSize > remaining)
            {
                held = remaining / blockAlign * blockAlign;
                if (held == 0)
                    return FMOD_ERR_FILE_BAD;
                char message[160];
                std::snprintf(message, sizeof(message),
                              "WAV data chunk announces %u bytes but the file holds %zu: playing %zu frames", chunkSize,
                              remaining, held / blockAlign);
                DecodeWarning(message);
            }
            if (!WithinBudget("WAV", held / blockAlign * blockAlign, budget))
                return FMOD_ERR_MEMORY;
            out.type = FMOD_SOUND_TYPE_WAV;
            out.format = format;
            out.channels = channels;
            out.bits = bits;
            out.frequency = int(rate);
            out.frames = unsigned(held / blockAlign);
            out.channelMask = kit::StatedWavLayout(mask, channels);
            return CopyOut(out, chunk + 8, size_t(out.frames) * blockAlign);
        }
        else if (chunkSize > remaining)
            return FMOD_ERR_FILE_BAD;
        position += 8 + size_t(chunkSize) + (chunkSize & 1u);
    }
    return FMOD_ERR_FILE_BAD;
}

struct MemoryReader
{
    const uint8_t* data;
    size_t size;
    size_t position;
};

size_t OggRead(void* ptr, size_t size, size_t count, void* source)
{
    MemoryReader* reader = static_cast<MemoryReader*>(source);
    if (size == 0)
        return 0;
    size_t available = (reader->size - reader->position) / size;
    size_t take = std::min(count, available);
    std::memcpy(ptr, reader->data + reader->position, take * size);
    reader->position += take * size;
    return take;
}

int OggSeek(void* source, ogg_int64_t offset, int whence)
{
    MemoryReader* reader = static_cast<MemoryReader*>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(reader->position) : ogg_int64_t(reader->size);
    ogg_int64_t target = base + offset;
    if (target < 0 || target > ogg_int64_t(reader->size))
        return -1;
    reader->position = size_t(target);
    return 0;
}

long OggTell(void* source)
{
    return long(static_cast<MemoryReader*>(source)->position);
}

// Whether every link of a chained Ogg Vorbis file has the first one's rate and channels; the
// first that does not is reported with both shapes when `report`.
bool OggLinksAgree(OggVorbis_File& file, bool report)
{
    vorbis_info* first = ov_info(&file, 0);
    if (first == nullptr)
        return false;
    const long links = ov_streams(&file);
    for (long link = 1; link < links; ++link)
    {
        vorbis_info* other = ov_info(&file, int(link));
        if (other != nullptr && other->channels == first->channels && other->rate == first->rate)
            continue;
        if (!report)
            return false;
        char message[240];
        std::snprintf(message, sizeof(message),
                      "chained Ogg Vorbis file: link %ld of %ld is %ld Hz, %d channels after %ld Hz, %d channels; "
                      "the kit reads chains whose links share one rate and channel count",
                      link + 1, links, other != nullptr ? other->rate : 0L, other != nullptr ? other->channels : 0,
                      first->rate, first->channels);
        DecodeWarning(message);
        return false;
    }
    return true;
}

FMOD_RESULT DecodeOgg(const uint8_t* bytes, size_t size, DecodedSound& out, const DecodeLimit& budget,
                      size_t knownSamples = 0)
{
    MemoryReader reader = {bytes, size, 0};
    ov_callbacks callbacks = {OggRead, OggSeek, nullptr, OggTell};
    OggVorbis_File file;
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
    {
        kit::WarnUnreadOgg(bytes, size);
        return FMOD_ERR_FILE_BAD;
    }
    // The open leaves a chained file at its last link: back to the first, so every link is read.
    if (!OggLinksAgree(file, true) || (ov_streams(&file) > 1 && ov_pcm_seek(&file, 0) != 0))
    {
        ov_clear(&file);
        return FMOD_ERR_FILE_BAD;
    }
    vorbis_info* info = ov_info(&file, 0);
    FMOD_RESULT result = info == nullptr ? FMOD_ERR_FILE_BAD : CheckShape(info->channels, info->rate);
    if (result != FMOD_OK)
    {
        ov_clear(&file);
        return result;
    }
    int channels = info->channels;
    long rate = info->rate;
    // The length the stream states (its last granule position) refuses a clip past the cap before
    // any decoding; the running count below holds for a stream that understates it.
    const ogg_int64_t stated = ov_pcm_total(&file, -1);
    if (stated > 0 && uint64_t(stated) > kMaxDecodedSamples / size_t(channels))
    {
        ov_clear(&file);
        const uint64_t statedBytes = uint64_t(stated) > UINT64_MAX / 32 ? UINT64_MAX
                                                                        : uint64_t(stated) * uint64_t(channels) * 4u;
        WarnDecodedSampleCap("Ogg Vorbis", statedBytes, budget);
        return FMOD_ERR_MEMORY;
    }
    if (stated > 0 && !WithinBudget("Ogg Vorbis", uint64_t(stated) * uint64_t(channels) * sizeof(float), budget))
    {
        ov_clear(&file);
        return FMOD_ERR_MEMORY;
    }
    // Decoded into its final size at once when the stream states it (or a first pass counted it).
    DecodedSamples samples(SampleLimit(budget.bytes), knownSamples == 0);
    const size_t reserve = knownSamples != 0 ? knownSamples : stated > 0 ? size_t(stated) * size_t(channels) : 0;
    if (reserve > 0 && !samples.Reserve(reserve))
    {
        ov_clear(&file);
        return FMOD_ERR_MEMORY;
    }
    int section = 0;
    for (;;)
    {
        float** pcm = nullptr;
        long frames = ov_read_float(&file, &pcm, 4096, &section);
        if (frames == OV_HOLE)
            continue;
        if (frames < 0)
        {
            result = FMOD_ERR_FILE_BAD;
            break;
        }
        if (frames == 0)
            break;
        vorbis_info* current = ov_info(&file, section);
        if (current == nullptr || current->channels != channels || current->rate != rate)
        {
            result = FMOD_ERR_FILE_BAD; // chained streams of another shape are refused
            break;
        }
        bool past = false;
        float* out = samples.Append(size_t(frames) * size_t(channels), &past);
        if (out == nullptr)
        {
            if (past && samples.Size() + size_t(frames) * size_t(channels) > kMaxDecodedSamples)
                WarnDecodedSampleCap("Ogg Vorbis",
                                     (uint64_t(samples.Size()) + uint64_t(frames) * channels) * sizeof(float), budget);
            else if (past)
                WithinBudget("Ogg Vorbis", (uint64_t(samples.Size()) + uint64_t(frames) * channels) * sizeof(float),
                             budget);
            result = FMOD_ERR_MEMORY;
            break;
        }
        // Vorbis's channel order to the speaker order the mix reads.
        const uint8_t* order = pal::MediaVorbisChannelOrder(uint32_t(channels));
        for (long f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                *out++ = pcm[order != nullptr ? order[c] : c][f];
    }
    ov_clear(&file);
    if (result != FMOD_OK)
        return result;
    if (samples.DecodeAgain())
        return DecodeOgg(bytes, size, out, budget, samples.GiveBackForSecondPass());
    out.type = FMOD_SOUND_TYPE_OGGVORBIS;
    out.format = FMOD_SOUND_FORMAT_PCMFLOAT;
    out.channels = channels;
    out.bits = 32;
    out.frequency = int(rate);
    out.frames = unsigned(samples.Size() / size_t(channels));
    return samples.HandTo(out);
}

// The length in bytes of the MPEG audio frame whose header is at `p` (4 bytes), with its
// version and sample-rate bits in `shape`; 0 when the header is not a valid one of known length
// (reserved fields, free-format bit rate).
size_t Mp3FrameLength(const uint8_t* p, uint32_t* shape)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return 0;
    const int version = (p[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static const uint16_t kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // 1, I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // 1, II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // 1, III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // 2 and 2.5, I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // 2 and 2.5, II and III
    };
    static const uint32_t kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const uint32_t bitrate = uint32_t(kBitrates[table][bitrateIndex]) * 1000u;
    const uint32_t rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    *shape = uint32_t(p[1] & 0xFE) << 8 | uint32_t(p[2] & 0x0C);
    if (layer == 3)
        return size_t((12u * bitrate / rate + uint32_t(padding)) * 4u);
    const uint32_t factor = layer == 1 && !mpeg1 ? 72u : 144u;
    return size_t(factor * bitrate / rate + uint32_t(padding));
}

// Where the audio of an MPEG file starts: past an ID3v2 tag, at the first frame header that a
// second one of the same shape follows (or that ends the data). SIZE_MAX when there is none.
size_t FindMp3Audio(const uint8_t* bytes, size_t size, size_t* tagEnd)
{
    size_t from = 0;
    if (size >= 10 && std::memcmp(bytes, "ID3", 3) == 0 && (bytes[6] | bytes[7] | bytes[8] | bytes[9]) < 0x80)
    {
        const size_t tag = size_t(bytes[6]) << 21 | size_t(bytes[7]) << 14 | size_t(bytes[8]) << 7 | size_t(bytes[9]);
        from = std::min(size, 10 + tag + ((bytes[5] & 0x10) != 0 ? 10 : 0));
    }
    *tagEnd = from;
    for (size_t at = from; at + 4 <= size; ++at)
    {
        if (bytes[at] != 0xFF)
            continue;
        uint32_t shape = 0, nextShape = 0;
        const size_t length = Mp3FrameLength(bytes + at, &shape);
        if (length == 0 || length > size - at)
            continue;
        const size_t next = at + length;
        if (size - next < 4 || (Mp3FrameLength(bytes + next, &nextShape) != 0 && nextShape == shape))
            return at;
    }
    return SIZE_MAX;
}

bool LooksLikeMp3(const uint8_t* bytes, size_t size)
{
    if (size >= 3 && std::memcmp(bytes, "ID3", 3) == 0)
        return true;
    // A frame sync with a layer (layer bits 00 are reserved in MPEG audio: ADTS AAC has them).
    if (size >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 0x06) != 0)
        return true;
    size_t tagEnd = 0;
    return FindMp3Audio(bytes, size, &tagEnd) != SIZE_MAX;
}

// The offset the MPEG decoder starts at: 0 for a file that starts with its tag or first frame
// (the decoder reads both), else the first frame found past leading junk, with a warning.
size_t Mp3DecodeStart(const uint8_t* bytes, size_t size, bool warn)
{
    size_t tagEnd = 0;
    const size_t audio = FindMp3Audio(bytes, size, &tagEnd);
    if (audio == SIZE_MAX || audio == tagEnd)
        return 0;
    if (tagEnd == 0 && size >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0)
        return 0; // a first frame of a shape the search does not confirm (free format)
    if (warn)
    {
        char message[128];
        std::snprintf(message, sizeof(message), "MPEG data: skipped %zu bytes before the first frame", audio - tagEnd);
        DecodeWarning(message);
    }
    return audio;
}

FMOD_RESULT DecodeMp3(const uint8_t* bytes, size_t size, DecodedSound& out, const DecodeLimit& budget,
                      size_t knownSamples = 0)
{
    const uint8_t* const whole = bytes;
    const size_t wholeSize = size;
    const size_t start = Mp3DecodeStart(bytes, size, knownSamples == 0);
    bytes += start;
    size -= start;
    static std::once_flag initialised;
    std::call_once(initialised, []() { mpg123_init(); });
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr)
        return FMOD_ERR_MEMORY;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_param(handle, MPG123_RESYNC_LIMIT, 2048, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    FMOD_RESULT result = FMOD_OK;
    if (mpg123_open_feed(handle) != MPG123_OK || mpg123_feed(handle, bytes, size) != MPG123_OK)
        result = FMOD_ERR_FILE_BAD;
    // The frames' count is not stated ahead: a first pass counts them, a second keeps them.
    DecodedSamples samples(SampleLimit(budget.bytes), knownSamples == 0);
    if (knownSamples != 0 && !samples.Reserve(knownSamples))
        result = FMOD_ERR_MEMORY;
    long rate = 0;
    int channels = 0;
    unsigned char block[16384];
    while (result == FMOD_OK)
    {
        size_t done = 0;
        int status = mpg123_read(handle, block, sizeof(block), &done);
        if (status == MPG123_NEW_FORMAT)
        {
            int encoding = 0;
            long newRate = 0;
            int newChannels = 0;
            mpg123_getformat(handle, &newRate, &newChannels, &encoding);
            if ((channels != 0 && (newChannels != channels || newRate != rate)) || encoding != MPG123_ENC_FLOAT_32)
                result = FMOD_ERR_FILE_BAD;
            rate = newRate;
            channels = newChannels;
        }
        if (done > 0)
        {
            if (channels == 0)
            {
                result = FMOD_ERR_FILE_BAD;
                break;
            }
            size_t count = done / sizeof(float);
            bool past = false;
            float* to = samples.Append(count, &past);
            if (to == nullptr)
            {
                if (past && samples.Size() + count > kMaxDecodedSamples)
                    WarnDecodedSampleCap("MPEG", (uint64_t(samples.Size()) + count) * sizeof(float), budget);
                else if (past)
                    WithinBudget("MPEG", (uint64_t(samples.Size()) + count) * sizeof(float), budget);
                result = FMOD_ERR_MEMORY;
                break;
            }
            std::memcpy(to, block, count * sizeof(float));
        }
        if (status == MPG123_NEED_MORE || status == MPG123_DONE)
            break;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
            result = FMOD_ERR_FILE_BAD;
    }
    mpg123_delete(handle);
    if (result != FMOD_OK)
        return result;
    if (channels == 0 || samples.Size() == 0)
        return FMOD_ERR_FILE_BAD;
    result = CheckShape(channels, rate);
    if (result != FMOD_OK)
        return result;
    if (samples.DecodeAgain())
        return DecodeMp3(whole, wholeSize, out, budget, samples.GiveBackForSecondPass());
    out.type = FMOD_SOUND_TYPE_MPEG;
    out.format = FMOD_SOUND_FORMAT_PCMFLOAT;
    out.channels = channels;
    out.bits = 32;
    out.frequency = int(rate);
    out.frames = unsigned(samples.Size() / size_t(channels));
    return samples.HandTo(out);
}

class OggStream : public kit::StreamDecoder
{
public:
    OggStream(const uint8_t* bytes, size_t size) : m_Reader{bytes, size, 0} {}
    ~OggStream() override
    {
        if (m_Open)
            ov_clear(&m_File);
    }
    bool Open(int* channels, int* rate, unsigned int* frames, bool report)
    {
        ov_callbacks callbacks = {OggRead, OggSeek, nullptr, OggTell};
        if (ov_open_callbacks(&m_Reader, &m_File, nullptr, 0, callbacks) != 0)
        {
            if (report)
                kit::WarnUnreadOgg(m_Reader.data, m_Reader.size);
            return false;
        }
        m_Open = true;
        vorbis_info* info = ov_info(&m_File, -1);
        const ogg_int64_t total = ov_pcm_total(&m_File, -1);
        if (info == nullptr || CheckShape(info->channels, info->rate) != FMOD_OK || total < 0 ||
            total > ogg_int64_t(0xFFFFFFFFu))
            return false;
        // Chained streams of another shape are refused, as when decoding whole.
        if (!OggLinksAgree(m_File, report))
            return false;
        m_Channels = info->channels;
        *channels = info->channels;
        *rate = int(info->rate);
        *frames = unsigned(total);
        return true;
    }
    unsigned int Read(float* out, unsigned int frames) override
    {
        unsigned int done = 0;
        int section = 0;
        while (done < frames)
        {
            float** pcm = nullptr;
            long got = ov_read_float(&m_File, &pcm, int(std::min(frames - done, 4096u)), &section);
            if (got == OV_HOLE)
                continue;
            if (got <= 0)
                break;
            const uint8_t* order = pal::MediaVorbisChannelOrder(uint32_t(m_Channels));
            for (long f = 0; f < got; ++f)
                for (int c = 0; c < m_Channels; ++c)
                    out[(size_t(done) + size_t(f)) * size_t(m_Channels) + size_t(c)] =
                        pcm[order != nullptr ? order[c] : c][f];
            done += unsigned(got);
        }
        return done;
    }
    bool Seek(unsigned int frame) override { return ov_pcm_seek(&m_File, ogg_int64_t(frame)) == 0; }

private:
    MemoryReader m_Reader;
    OggVorbis_File m_File;
    bool m_Open = false;
    int m_Channels = 1;
};

mpg123_ssize_t Mp3Read(void* source, void* buffer, size_t count)
{
    MemoryReader* reader = static_cast<MemoryReader*>(source);
    size_t take = std::min(count, reader->size - reader->position);
    std::memcpy(buffer, reader->data + reader->position, take);
    reader->position += take;
    return mpg123_ssize_t(take);
}

off_t Mp3Seek(void* source, off_t offset, int whence)
{
    MemoryReader* reader = static_cast<MemoryReader*>(source);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(reader->position) : off_t(reader->size);
    off_t target = base + offset;
    if (target < 0 || target > off_t(reader->size))
        return -1;
    reader->position = size_t(target);
    return target;
}

class Mp3Stream : public kit::StreamDecoder
{
public:
    Mp3Stream(const uint8_t* bytes, size_t size) : m_Reader{bytes, size, 0} {}
    ~Mp3Stream() override
    {
        if (m_Handle != nullptr)
            mpg123_delete(m_Handle);
    }
    bool Open(int* channels, int* rate, unsigned int* frames)
    {
        static std::once_flag initialised;
        std::call_once(initialised, []() { mpg123_init(); });
        int error = MPG123_OK;
        m_Handle = mpg123_new(nullptr, &error);
        if (m_Handle == nullptr)
            return false;
        mpg123_param(m_Handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        mpg123_param(m_Handle, MPG123_RESYNC_LIMIT, 2048, 0.0);
        mpg123_format_none(m_Handle);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format(m_Handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_replace_reader_handle(m_Handle, Mp3Read, Mp3Seek, nullptr) != MPG123_OK ||
            mpg123_open_handle(m_Handle, &m_Reader) != MPG123_OK)
            return false;
        long foundRate = 0;
        int foundChannels = 0, encoding = 0;
        if (mpg123_getformat(m_Handle, &foundRate, &foundChannels, &encoding) != MPG123_OK ||
            encoding != MPG123_ENC_FLOAT_32 || CheckShape(foundChannels, foundRate) != FMOD_OK)
            return false;
        if (mpg123_scan(m_Handle) != MPG123_OK)
            return false;
        const off_t total = mpg123_length(m_Handle);
        if (total <= 0 || uint64_t(total) > 0xFFFFFFFFu)
            return false;
        m_Channels = foundChannels;
        *channels = foundChannels;
        *rate = int(foundRate);
        *frames = unsigned(total);
        return true;
    }
    unsigned int Read(float* out, unsigned int frames) override
    {
        size_t done = 0;
        const size_t wanted = size_t(frames) * size_t(m_Channels) * sizeof(float);
        unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
        while (done < wanted)
        {
            size_t got = 0;
            int status = mpg123_read(m_Handle, bytes + done, wanted - done, &got);
            done += got;
            // A change of shape mid-stream ends it.
            if (status != MPG123_OK || got == 0)
                break;
        }
        return unsigned(done / (size_t(m_Channels) * sizeof(float)));
    }
    bool Seek(unsigned int frame) override { return mpg123_seek(m_Handle, off_t(frame), SEEK_SET) >= 0; }

private:
    MemoryReader m_Reader;
    mpg123_handle* m_Handle = nullptr;
    int m_Channels = 1;
};
} // namespace

namespace kit
{
// The formats the kit reads, as the refusals name them.
constexpr const char* kFormatsRead = "WAV (PCM of 8, 16, 24 or 32 bits, or 32-bit float), Ogg Vorbis and MP3";

uint64_t StatedWavLayout(uint32_t mask, uint16_t channels)
{
    const uint32_t speakers = mask & 0x3FFFFu; // the positions WAV defines
    return channels > 1 && std::popcount(speakers) == int(channels) ? uint64_t(speakers) : 0;
}

void WarnUnreadWavFormat(uint16_t tag, uint16_t bits)
{
    const char* name = tag == 1   ? "PCM"
                       : tag == 2 ? "Microsoft ADPCM"
                       : tag == 3 ? "float"
                       : tag == 6 ? "A-law"
                       : tag == 7 ? "u-law"
                       : tag == 0x11 ? "IMA ADPCM"
                       : tag == 0x50 || tag == 0x55 ? "MPEG"
                       : tag == 0xF1AC ? "FLAC"
                                       : "unknown";
    char message[240];
    std::snprintf(message, sizeof(message), "WAV sample format %s (tag 0x%04x) of %u bits is not read; the kit reads %s",
                  name, unsigned(tag), unsigned(bits), kFormatsRead);
    DecodeWarning(message);
}

void WarnUnreadSoundData(const uint8_t* bytes, size_t size)
{
    // ADTS: a 12-bit sync word, then layer bits 00 (an MPEG audio frame has other layer bits).
    const bool adts = size >= 7 && bytes[0] == 0xFF && (bytes[1] & 0xF6) == 0xF0;
    const char* what = size >= 4 && std::memcmp(bytes, "fLaC", 4) == 0 ? "FLAC data"
                       : size >= 4 && std::memcmp(bytes, "FORM", 4) == 0 ? "AIFF data"
                       : size >= 4 && std::memcmp(bytes, "caff", 4) == 0 ? "Core Audio data"
                       : adts                                            ? "AAC data (ADTS)"
                                                                         : "Sound data of an unknown format";
    char message[200];
    std::snprintf(message, sizeof(message), "%s is not read; the kit reads %s", what, kFormatsRead);
    DecodeWarning(message);
}

void WarnChainEnds(long rate, int channels, long firstRate, int firstChannels)
{
    char message[240];
    std::snprintf(message, sizeof(message),
                  "chained Ogg Vorbis file: a link of %ld Hz, %d channels after %ld Hz, %d channels ends the sound; "
                  "the kit reads chains whose links share one rate and channel count",
                  rate, channels, firstRate, firstChannels);
    DecodeWarning(message);
}

void WarnUnreadOgg(const uint8_t* bytes, size_t size)
{
    // The codec is named by the first packet of the first page (its identification header).
    const char* what = "Ogg data of an unknown codec";
    if (size >= 27 && std::memcmp(bytes, "OggS", 4) == 0)
    {
        const size_t segments = bytes[26];
        const size_t at = 27 + segments;
        auto starts = [&](const char* magic, size_t length) {
            return at + length <= size && std::memcmp(bytes + at, magic, length) == 0;
        };
        what = starts("OpusHead", 8)       ? "Ogg Opus"
               : starts("\x7f" "FLAC", 5)  ? "FLAC in Ogg"
               : starts("Speex   ", 8)     ? "Ogg Speex"
               : starts("\x80" "theora", 7) ? "Ogg Theora (video)"
               : starts("\x01" "vorbis", 7) ? "Ogg Vorbis whose headers cannot be read"
                                           : what;
    }
    char message[240];
    std::snprintf(message, sizeof(message), "%s is not read; the kit reads %s", what, kFormatsRead);
    DecodeWarning(message);
}

size_t DecodeBudgetOf(const FMOD_CREATESOUNDEXINFO* exinfo)
{
    return exinfo != nullptr && exinfo->maxdecodedbytes != 0 ? exinfo->maxdecodedbytes : kDefaultDecodeBudget;
}

bool FitsDecodeBudget(const char* what, uint64_t bytes, const FMOD_CREATESOUNDEXINFO* exinfo)
{
    if (exinfo != nullptr && exinfo->refuseddecodedbytes != nullptr)
        *exinfo->refuseddecodedbytes = 0;
    return WithinBudget(what, bytes, DecodeLimit{DecodeBudgetOf(exinfo), exinfo != nullptr ? exinfo->refuseddecodedbytes : nullptr});
}

StreamDecoder* OpenEncodedStream(const uint8_t* bytes, size_t size, FMOD_SOUND_TYPE type, int* channels, int* rate,
                                 unsigned int* frames, bool warn)
{
    if (bytes == nullptr || size == 0)
        return nullptr;
    if (type == FMOD_SOUND_TYPE_OGGVORBIS)
    {
        OggStream* stream = New<OggStream>(bytes, size);
        if (stream != nullptr && stream->Open(channels, rate, frames, warn))
            return stream;
        Delete(stream);
        return nullptr;
    }
    if (type == FMOD_SOUND_TYPE_MPEG)
    {
        const size_t start = Mp3DecodeStart(bytes, size, warn);
        Mp3Stream* stream = New<Mp3Stream>(bytes + start, size - start);
        if (stream != nullptr && stream->Open(channels, rate, frames))
            return stream;
        Delete(stream);
        return nullptr;
    }
    return nullptr;
}
} // namespace kit

FMOD_SOUND_TYPE SniffSoundType(const void* data, size_t size, FMOD_SOUND_TYPE hint)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size == 0)
        return hint;
    if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0)
        return FMOD_SOUND_TYPE_WAV;
    if (size >= 4 && std::memcmp(bytes, "OggS", 4) == 0)
        return FMOD_SOUND_TYPE_OGGVORBIS;
    if (hint == FMOD_SOUND_TYPE_UNKNOWN && LooksLikeMp3(bytes, size))
        return FMOD_SOUND_TYPE_MPEG;
    return hint;
}

FMOD_RESULT DecodeSoundData(const void* data, size_t size, FMOD_SOUND_TYPE hint, DecodedSound& out)
{
    return DecodeSoundData(data, size, hint, out, kDefaultDecodeBudget);
}

FMOD_RESULT DecodeSoundData(const void* data, size_t size, FMOD_SOUND_TYPE hint, DecodedSound& out,
                            size_t budgetBytes, size_t* refusedBytes)
{
    if (refusedBytes != nullptr)
        *refusedBytes = 0;
    const DecodeLimit budget{budgetBytes, refusedBytes};
    out = DecodedSound();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size == 0)
        return FMOD_ERR_FILE_BAD;
    FMOD_SOUND_TYPE type = hint;
    if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0)
        type = FMOD_SOUND_TYPE_WAV;
    else if (size >= 4 && std::memcmp(bytes, "OggS", 4) == 0)
        type = FMOD_SOUND_TYPE_OGGVORBIS;
    else if (type == FMOD_SOUND_TYPE_UNKNOWN && LooksLikeMp3(bytes, size))
        type = FMOD_SOUND_TYPE_MPEG;
    FMOD_RESULT result;
    switch (type)
    {
    case FMOD_SOUND_TYPE_WAV: result = DecodeWav(bytes, size, out, budget); break;
    case FMOD_SOUND_TYPE_OGGVORBIS: result = DecodeOgg(bytes, size, out, budget); break;
    case FMOD_SOUND_TYPE_MPEG: result = DecodeMp3(bytes, size, out, budget); break;
    // Unrecognised bytes are a bad file; a suggested type this kit has no codec for is a format
    // error, which callers answer by opening again without the suggestion.
    case FMOD_SOUND_TYPE_UNKNOWN:
        kit::WarnUnreadSoundData(bytes, size);
        result = FMOD_ERR_FILE_BAD;
        break;
    default: result = FMOD_ERR_FORMAT; break;
    }
    if (result != FMOD_OK)
        FreeDecodedSound(out);
    return result;
}

void SetDecodeWarningHandler(DecodeWarningHandler handler)
{
    s_DecodeWarning.store(handler);
}

void FreeDecodedSound(DecodedSound& sound)
{
    kit::Free(sound.data, FMOD_MEMORY_SAMPLEDATA);
    sound = DecodedSound();
}
} // namespace FMOD
