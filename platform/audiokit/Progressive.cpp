// Streams read through file callbacks while the file is still arriving (a download in
// progress): the sound keeps its file open and the bytes read so far; voices decode from those
// bytes and pull more when they run out. A voice that finds nothing new waits in silence (its
// stream is starved, not ended) until the bytes arrive or the file turns out to end there.
// WAV and Ogg Vorbis play this way; other types wait for the whole file.
#include <vorbis/vorbisfile.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "platform/audiokit/AudioKitInternal.h"
#include "platform/audiokit/fmod_loopback.h"
#include "platform/pal/MediaAudioDownmix.h"

namespace FMOD
{
namespace kit
{
namespace progressive_detail
{
constexpr size_t kPullChunk = 16384;

uint32_t WavLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t WavLE16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

bool ShapeAllowed(int channels, long rate)
{
    return channels >= 1 && channels <= 8 && rate > 0 && rate <= 384000;
}

// The WAV header up to the data chunk: NOTREADY while it has not all arrived, FILE_BAD when it
// cannot be played. The data's length is bounded by the announced file size.
FMOD_RESULT ParseWavHeader(const uint8_t* bytes, size_t size, size_t expected, ProgressiveFile& file,
                           DecodedSound& shape)
{
    if (size < 12)
        return FMOD_ERR_NOTREADY;
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return FMOD_ERR_FILE_BAD;
    size_t position = 12;
    bool haveFormat = false;
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0, mask = 0;
    for (;;)
    {
        if (position + 8 > size)
            return position + 8 > expected ? FMOD_ERR_FILE_BAD : FMOD_ERR_NOTREADY;
        const uint8_t* chunk = bytes + position;
        const uint32_t chunkSize = WavLE32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!haveFormat || !ShapeAllowed(channels, long(rate)))
                return FMOD_ERR_FILE_BAD;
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
            if (format == FMOD_SOUND_FORMAT_NONE)
            {
                WarnUnreadWavFormat(tag, bits);
                return FMOD_ERR_FILE_BAD;
            }
            if (blockAlign != channels * (bits / 8))
                return FMOD_ERR_FILE_BAD;
            file.dataOffset = position + 8;
            const size_t inFile = expected > file.dataOffset ? expected - file.dataOffset : 0;
            file.dataBytes = std::min<size_t>(chunkSize, inFile) / blockAlign * blockAlign;
            file.blockAlign = blockAlign;
            shape.type = FMOD_SOUND_TYPE_WAV;
            shape.format = format;
            shape.channels = channels;
            shape.bits = bits;
            shape.frequency = int(rate);
            shape.frames = unsigned(file.dataBytes / blockAlign);
            shape.channelMask = StatedWavLayout(mask, channels);
            return FMOD_OK;
        }
        if (position + 8 + size_t(chunkSize) > expected)
            return FMOD_ERR_FILE_BAD;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            if (chunkSize < 16)
                return FMOD_ERR_FILE_BAD;
            if (position + 8 + size_t(chunkSize) > size)
                return FMOD_ERR_NOTREADY;
            const uint8_t* f = chunk + 8;
            tag = WavLE16(f);
            channels = WavLE16(f + 2);
            rate = WavLE32(f + 4);
            blockAlign = WavLE16(f + 12);
            bits = WavLE16(f + 14);
            if (tag == 0xFFFE)
            {
                if (chunkSize < 40)
                    return FMOD_ERR_FILE_BAD;
                mask = WavLE32(f + 20);
                tag = WavLE16(f + 24);
            }
            haveFormat = true;
        }
        position += 8 + size_t(chunkSize) + (chunkSize & 1u);
    }
}

// PCM frames of a WAV read from the sound's bytes as they arrive.
class GrowingWavStream : public StreamDecoder
{
public:
    explicit GrowingWavStream(SoundImpl* sound) : m_Sound(sound) {}
    unsigned int Read(float* out, unsigned int frames) override
    {
        m_Starved = false;
        const ProgressiveFile& file = *m_Sound->progressive;
        unsigned int available = Available();
        if (available == 0 && m_Position < file.dataBytes / file.blockAlign)
        {
            PullProgressive(m_Sound);
            available = Available();
            // Frames the file still owes that have not come yet (a file that ended early owes
            // none: its data was cut to what arrived).
            m_Starved = available == 0 && m_Position < file.dataBytes / file.blockAlign;
        }
        const unsigned int count = std::min(frames, available);
        const size_t samples = size_t(count) * size_t(m_Sound->channels);
        const uint8_t* data = m_Sound->encoded.data() + file.dataOffset + m_Position * size_t(file.blockAlign);
        for (size_t i = 0; i < samples; ++i)
            out[i] = DecodePcmSample(m_Sound->format, data, i);
        m_Position += count;
        return count;
    }
    bool Seek(unsigned int frame) override
    {
        if (frame > m_Sound->progressive->dataBytes / m_Sound->progressive->blockAlign)
            return false;
        m_Position = frame;
        return true;
    }
    bool Starved() const override { return m_Starved; }

private:
    unsigned int Available() const
    {
        const ProgressiveFile& file = *m_Sound->progressive;
        const size_t have = m_Sound->encoded.size() > file.dataOffset ? m_Sound->encoded.size() - file.dataOffset : 0;
        const size_t frames = std::min(have, file.dataBytes) / file.blockAlign;
        return frames > m_Position ? unsigned(std::min<size_t>(frames - m_Position, 0xFFFFFFFFu)) : 0u;
    }
    SoundImpl* m_Sound;
    size_t m_Position = 0;
    bool m_Starved = false;
};

// Ogg Vorbis over the bytes so far, opened as an unseekable stream so that the decoder never
// looks for the end of a file that has not arrived; a read that finds no new bytes stops the
// decoder where it is, and it goes on from there once they come.
class GrowingOggStream : public StreamDecoder
{
public:
    // A probe reads only the bytes already there; a voice's decoder pulls more.
    GrowingOggStream(SoundImpl* sound, bool pull) : m_Sound(sound), m_Pull(pull) {}
    ~GrowingOggStream() override { Close(); }
    bool Open()
    {
        Close();
        m_Position = 0;
        ov_callbacks callbacks = {&GrowingOggStream::ReadBytes, nullptr, nullptr, nullptr};
        if (ov_open_callbacks(this, &m_File, nullptr, 0, callbacks) != 0)
            return false;
        m_Open = true;
        vorbis_info* info = ov_info(&m_File, -1);
        if (info == nullptr || !ShapeAllowed(info->channels, info->rate))
            return false;
        m_Channels = info->channels;
        m_Rate = info->rate;
        m_Bitrate = info->bitrate_nominal;
        return true;
    }
    unsigned int Read(float* out, unsigned int frames) override
    {
        m_Starved = false;
        if (!m_Open)
            return 0;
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
            // A chained stream of another shape ends the sound, and says so once for the voice.
            vorbis_info* info = ov_info(&m_File, section);
            if (info == nullptr || info->channels != m_Channels || info->rate != m_Rate)
            {
                if (!m_ReportedShape)
                    WarnChainEnds(info != nullptr ? info->rate : 0L, info != nullptr ? info->channels : 0, m_Rate,
                                  m_Channels);
                m_ReportedShape = true;
                m_Starved = false;
                break;
            }
            // Vorbis's channel order to the speaker order the mix reads.
            const uint8_t* order = pal::MediaVorbisChannelOrder(uint32_t(m_Channels));
            for (long f = 0; f < got; ++f)
                for (int c = 0; c < m_Channels; ++c)
                    out[(size_t(done) + size_t(f)) * size_t(m_Channels) + size_t(c)] =
                        pcm[order != nullptr ? order[c] : c][f];
            done += unsigned(got);
            m_Starved = false;
        }
        return done;
    }
    bool Seek(unsigned int frame) override
    {
        if (!Open())
            return false;
        // No index into a file still arriving: decode up to the frame.
        std::vector<float> skip(size_t(4096) * size_t(m_Channels));
        unsigned int at = 0;
        while (at < frame)
        {
            unsigned int got = Read(skip.data(), std::min(frame - at, 4096u));
            if (got == 0)
                return false;
            at += got;
        }
        return true;
    }
    bool Starved() const override { return m_Starved; }
    int Channels() const { return m_Channels; }
    long Rate() const { return m_Rate; }
    long NominalBitrate() const { return m_Bitrate; }

private:
    static size_t ReadBytes(void* ptr, size_t size, size_t count, void* source)
    {
        GrowingOggStream* self = static_cast<GrowingOggStream*>(source);
        if (size == 0)
            return 0;
        std::vector<uint8_t>& bytes = self->m_Sound->encoded;
        if (self->m_Position >= bytes.size() && self->m_Pull)
            PullProgressive(self->m_Sound);
        const size_t available = bytes.size() > self->m_Position ? bytes.size() - self->m_Position : 0;
        const size_t take = std::min(count, available / size);
        if (take == 0)
        {
            self->m_Starved = !self->m_Sound->progressive->complete;
            return 0;
        }
        std::memcpy(ptr, bytes.data() + self->m_Position, take * size);
        self->m_Position += take * size;
        return take;
    }
    void Close()
    {
        if (m_Open)
            ov_clear(&m_File);
        m_Open = false;
    }
    SoundImpl* m_Sound;
    bool m_Pull;
    OggVorbis_File m_File;
    bool m_Open = false;
    bool m_Starved = false;
    bool m_ReportedShape = false;
    size_t m_Position = 0;
    int m_Channels = 1;
    long m_Rate = 0;
    long m_Bitrate = 0;
};
} // namespace progressive_detail

FMOD_RESULT ProbeProgressiveSound(SoundImpl* sound, FMOD_SOUND_TYPE hint, DecodedSound& shape)
{
    ProgressiveFile& file = *sound->progressive;
    const std::vector<uint8_t>& bytes = sound->encoded;
    const FMOD_SOUND_TYPE type = SniffSoundType(bytes.data(), bytes.size(), hint);
    shape = DecodedSound();
    sound->type = type;
    if (type == FMOD_SOUND_TYPE_WAV)
        return progressive_detail::ParseWavHeader(bytes.data(), bytes.size(), file.expected, file, shape);
    if (type != FMOD_SOUND_TYPE_OGGVORBIS)
        return FMOD_ERR_NOTREADY; // other types play once the whole file is there
    // Ogg of another codec is refused once its first packet has come, not waited for.
    if (bytes.size() >= 27 && bytes.size() >= 27 + size_t(bytes[26]) + 7 &&
        std::memcmp(bytes.data() + 27 + bytes[26], "\x01vorbis", 7) != 0)
    {
        WarnUnreadOgg(bytes.data(), bytes.size());
        return FMOD_ERR_FILE_BAD;
    }
    progressive_detail::GrowingOggStream probe(sound, false);
    // The headers may not all have arrived yet.
    if (!probe.Open())
        return FMOD_ERR_NOTREADY;
    shape.type = FMOD_SOUND_TYPE_OGGVORBIS;
    shape.format = FMOD_SOUND_FORMAT_PCMFLOAT;
    shape.channels = probe.Channels();
    shape.bits = 32;
    shape.frequency = int(probe.Rate());
    // The length is known once the file is complete; until then the nominal bit rate gives it.
    if (probe.NominalBitrate() > 0)
    {
        const uint64_t frames = uint64_t(file.expected) * 8u * uint64_t(probe.Rate()) / uint64_t(probe.NominalBitrate());
        shape.frames = unsigned(std::min<uint64_t>(frames, 0xFFFFFFFFu));
    }
    return FMOD_OK;
}

void PullProgressive(SoundImpl* sound)
{
    ProgressiveFile* file = sound->progressive;
    if (file == nullptr || file->complete)
        return;
    std::vector<uint8_t>& bytes = sound->encoded;
    uint8_t chunk[progressive_detail::kPullChunk];
    for (;;)
    {
        const size_t want = std::min(sizeof(chunk), file->expected > bytes.size() ? file->expected - bytes.size() : 0);
        if (want == 0)
        {
            file->complete = true;
            break;
        }
        unsigned int got = 0;
        const FMOD_RESULT result = file->read(file->handle, chunk, unsigned(want), &got, file->userData);
        if (got > want)
            got = 0; // a reader claiming more than it was asked for is not trusted
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (result == FMOD_OK && got > 0)
            continue; // readers may answer fewer bytes than asked
        // A short read: the rest has not arrived yet. The end of the file (a download that
        // ended short of its announced size) or any other failure ends the file here, at what
        // arrived.
        if (result != FMOD_OK && result != FMOD_ERR_NOTREADY && (result != FMOD_ERR_FILE_EOF || got == 0))
            file->complete = true;
        break;
    }
    if (bytes.size() >= file->expected)
        file->complete = true;
    if (!file->complete)
        return;
    CloseProgressive(sound);
    // The whole file is here: its real length.
    if (sound->type == FMOD_SOUND_TYPE_OGGVORBIS && !bytes.empty())
    {
        int channels = 0, rate = 0;
        unsigned int frames = 0;
        StreamDecoder* whole = OpenEncodedStream(bytes.data(), bytes.size(), sound->type, &channels, &rate, &frames);
        if (whole != nullptr)
            sound->frames = frames;
        Delete(whole);
    }
    else if (sound->type == FMOD_SOUND_TYPE_WAV)
    {
        const size_t have = bytes.size() > file->dataOffset ? bytes.size() - file->dataOffset : 0;
        file->dataBytes = std::min(file->dataBytes, have / file->blockAlign * file->blockAlign);
        sound->frames = unsigned(file->dataBytes / file->blockAlign);
    }
}

unsigned int ProgressiveFramesArrived(SoundImpl* sound)
{
    ProgressiveFile* file = sound->progressive;
    if (file == nullptr)
        return sound->frames;
    PullProgressive(sound);
    const std::vector<uint8_t>& bytes = sound->encoded;
    if (sound->type == FMOD_SOUND_TYPE_WAV)
    {
        const size_t have = bytes.size() > file->dataOffset ? bytes.size() - file->dataOffset : 0;
        return unsigned(std::min<size_t>(std::min(have, file->dataBytes) / file->blockAlign, 0xFFFFFFFFu));
    }
    // Ogg: the granule position of the last whole page that has arrived (frames decoded by its
    // end).
    int64_t frames = 0;
    size_t at = 0;
    while (at + 27 <= bytes.size() && std::memcmp(bytes.data() + at, "OggS", 4) == 0)
    {
        const size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size())
            break;
        size_t length = 27 + segments;
        for (size_t k = 0; k < segments; ++k)
            length += bytes[at + 27 + k];
        if (at + length > bytes.size())
            break;
        int64_t granule = 0;
        for (int k = 7; k >= 0; --k)
            granule = int64_t(uint64_t(granule) << 8 | bytes[at + 6 + size_t(k)]);
        if (granule > frames)
            frames = granule;
        at += length;
    }
    return unsigned(std::min<int64_t>(frames, 0xFFFFFFFF));
}

void CloseProgressive(SoundImpl* sound)
{
    ProgressiveFile* file = sound->progressive;
    if (file == nullptr || file->handle == nullptr)
        return;
    if (file->close != nullptr)
        file->close(file->handle, file->userData);
    file->handle = nullptr;
    file->userData = nullptr;
    file->complete = true;
}

StreamDecoder* CreateProgressiveDecoder(SoundImpl* sound)
{
    if (sound->type == FMOD_SOUND_TYPE_WAV)
        return New<progressive_detail::GrowingWavStream>(sound);
    progressive_detail::GrowingOggStream* stream = New<progressive_detail::GrowingOggStream>(sound, true);
    if (stream != nullptr && stream->Open())
        return stream;
    Delete(stream);
    return nullptr;
}
} // namespace kit
} // namespace FMOD
