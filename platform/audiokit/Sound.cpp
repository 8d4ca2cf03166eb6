// Sound creation from files, memory, raw PCM and user callbacks; sample access; the OpenAL
// buffers each mix device plays a sound from.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>
#include "platform/audiokit/AudioKitInternal.h"
#include "platform/audiokit/fmod_loopback.h"
#include "platform/pal/MediaAudioDownmix.h"

namespace FMOD
{
namespace kit
{
float DecodePcmSample(FMOD_SOUND_FORMAT format, const void* data, size_t index)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    switch (format)
    {
    case FMOD_SOUND_FORMAT_PCM8: return (float(p[index]) - 128.0f) / 128.0f;
    case FMOD_SOUND_FORMAT_PCM16:
    {
        int16_t v;
        std::memcpy(&v, p + index * 2, 2);
        return float(v) / 32768.0f;
    }
    case FMOD_SOUND_FORMAT_PCM24:
    {
        const uint8_t* s = p + index * 3;
        int32_t v = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8;
        return float(v) / 8388608.0f;
    }
    case FMOD_SOUND_FORMAT_PCM32:
    {
        int32_t v;
        std::memcpy(&v, p + index * 4, 4);
        return float(double(v) / 2147483648.0);
    }
    case FMOD_SOUND_FORMAT_PCMFLOAT:
    {
        float v;
        std::memcpy(&v, p + index * 4, 4);
        return v;
    }
    default: return 0.0f;
    }
}

namespace
{
int BitsOf(FMOD_SOUND_FORMAT format)
{
    switch (format)
    {
    case FMOD_SOUND_FORMAT_PCM8: return 8;
    case FMOD_SOUND_FORMAT_PCM16: return 16;
    case FMOD_SOUND_FORMAT_PCM24: return 24;
    case FMOD_SOUND_FORMAT_PCM32:
    case FMOD_SOUND_FORMAT_PCMFLOAT: return 32;
    default: return 0;
    }
}

float SampleAt(const SoundImpl* sound, size_t index)
{
    return DecodePcmSample(sound->format, sound->data, index);
}

// A stream over PCM the sound holds (WAV and raw data).
class PcmStream : public StreamDecoder
{
public:
    explicit PcmStream(const SoundImpl* sound) : m_Sound(sound) {}
    unsigned int Read(float* out, unsigned int frames) override
    {
        const unsigned int count = std::min(frames, m_Sound->frames - std::min(m_Position, m_Sound->frames));
        const size_t channels = size_t(m_Sound->channels);
        for (size_t i = 0; i < size_t(count) * channels; ++i)
            out[i] = SampleAt(m_Sound, size_t(m_Position) * channels + i);
        m_Position += count;
        return count;
    }
    bool Seek(unsigned int frame) override
    {
        if (frame > m_Sound->frames)
            return false;
        m_Position = frame;
        return true;
    }

private:
    const SoundImpl* m_Sound;
    unsigned int m_Position = 0;
};

// A stream of a user sound: its read callback fills each block as it plays; seeks are passed
// to its set-position callback.
class UserStream : public StreamDecoder
{
public:
    explicit UserStream(SoundImpl* sound) : m_Sound(sound) {}
    unsigned int Read(float* out, unsigned int frames) override
    {
        const unsigned int count = std::min(frames, m_Sound->frames - std::min(m_Position, m_Sound->frames));
        if (count == 0)
            return 0;
        const size_t samples = size_t(count) * size_t(m_Sound->channels);
        const size_t bytes = samples * size_t(m_Sound->bits / 8);
        m_Bytes.assign(bytes, 0);
        if (m_Sound->userRead != nullptr)
            m_Sound->userRead(reinterpret_cast<FMOD_SOUND*>(static_cast<Sound*>(m_Sound)), m_Bytes.data(),
                              unsigned(bytes));
        for (size_t i = 0; i < samples; ++i)
            out[i] = DecodePcmSample(m_Sound->format, m_Bytes.data(), i);
        m_Position += count;
        return count;
    }
    bool Seek(unsigned int frame) override
    {
        if (frame > m_Sound->frames)
            return false;
        m_Position = frame;
        if (m_Sound->userSetPosition != nullptr)
            m_Sound->userSetPosition(reinterpret_cast<FMOD_SOUND*>(static_cast<Sound*>(m_Sound)), 0, frame,
                                     FMOD_TIMEUNIT_PCM);
        return true;
    }

private:
    SoundImpl* m_Sound;
    unsigned int m_Position = 0;
    std::vector<uint8_t> m_Bytes;
};

// Reads a whole file through the system's file callbacks (or stdio without them). With
// `pending`, a file whose reads stop short of its announced size stays open there (its handle
// set), to be read on as it arrives.
// With `ranged` and a seek callback, only the range of the creation info (file offset, length)
// is read, after it has been checked against the file's size; `*ranged` tells whether it was.
FMOD_RESULT ReadWholeFile(SystemImpl* system, const char* name, const FMOD_CREATESOUNDEXINFO* exinfo,
                          std::vector<uint8_t>& bytes, ProgressiveFile* pending = nullptr, bool* ranged = nullptr)
{
    if (ranged != nullptr)
        *ranged = false;
    // A sound's own file callbacks come before the system's.
    FMOD_FILE_OPENCALLBACK fileOpen = system->fileOpen;
    FMOD_FILE_CLOSECALLBACK fileClose = system->fileClose;
    FMOD_FILE_READCALLBACK fileRead = system->fileRead;
    FMOD_FILE_SEEKCALLBACK fileSeek = system->fileSeek;
    if (exinfo != nullptr && exinfo->useropen != nullptr && exinfo->userread != nullptr)
    {
        fileOpen = exinfo->useropen;
        fileClose = exinfo->userclose;
        fileRead = exinfo->userread;
        fileSeek = exinfo->userseek;
    }
    if (fileOpen != nullptr && fileRead != nullptr)
    {
        unsigned int fileSize = 0;
        void* handle = nullptr;
        void* userdata = nullptr;
        FMOD_RESULT result = fileOpen(name, 0, &fileSize, &handle, &userdata);
        if (result != FMOD_OK)
            return result;
        // A range of a larger file (a resource file holding many sounds) is read alone.
        size_t end = fileSize;
        const size_t offset = exinfo != nullptr ? exinfo->fileoffset : 0;
        const size_t length = exinfo != nullptr ? exinfo->length : 0;
        if (ranged != nullptr && pending == nullptr && fileSeek != nullptr && (offset != 0 || length != 0))
        {
            if (offset > fileSize || length > fileSize - offset ||
                (offset != 0 && fileSeek(handle, unsigned(offset), userdata) != FMOD_OK))
            {
                if (fileClose != nullptr)
                    fileClose(handle, userdata);
                return FMOD_ERR_FILE_BAD;
            }
            end = length != 0 ? length : fileSize - offset;
            *ranged = true;
        }
        // The announced size is not trusted for an allocation: the bytes grow as they are read.
        // Read straight into the growing bytes: a 64 KiB block on the stack overflowed the
        // loading thread's small stack under deep scene loads.
        bytes.clear();
        const size_t kChunk = 65536;
        bool stillArriving = false;
        while (bytes.size() < end)
        {
            const unsigned int want = unsigned(std::min<size_t>(kChunk, end - bytes.size()));
            const size_t before = bytes.size();
            bytes.resize(before + want);
            unsigned int got = 0;
            result = fileRead(handle, bytes.data() + before, want, &got, userdata);
            if (got > want)
                got = 0; // a reader claiming more than it was asked for is not trusted
            bytes.resize(before + got);
            if (result == FMOD_OK && got > 0)
                continue; // readers may answer fewer bytes than asked
            // Nothing more for now from a file still being received: the rest comes later.
            stillArriving = result == FMOD_OK || result == FMOD_ERR_FILE_EOF || result == FMOD_ERR_NOTREADY;
            if (result != FMOD_OK && result != FMOD_ERR_FILE_EOF && (result != FMOD_ERR_NOTREADY || pending == nullptr))
            {
                if (fileClose != nullptr)
                    fileClose(handle, userdata);
                return result;
            }
            break;
        }
        if (pending != nullptr && stillArriving && bytes.size() < end)
        {
            pending->read = fileRead;
            pending->close = fileClose;
            pending->handle = handle;
            pending->userData = userdata;
            pending->expected = fileSize;
            return FMOD_OK;
        }
        if (fileClose != nullptr)
            fileClose(handle, userdata);
        return FMOD_OK;
    }
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return FMOD_ERR_FILE_NOTFOUND;
    const size_t kChunk = 65536;
    for (;;)
    {
        const size_t before = bytes.size();
        bytes.resize(before + kChunk);
        const size_t got = std::fread(bytes.data() + before, 1, kChunk, file);
        bytes.resize(before + got);
        if (got == 0)
            break;
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? FMOD_ERR_FILE_BAD : FMOD_OK;
}
} // namespace

// A stream over a file still arriving: the bytes so far are kept and the file stays open for
// the voices to read on. Until the header has arrived the open answers NOTREADY (the file is
// closed; the caller opens again later).
FMOD_RESULT CreateGrowingStream(SystemImpl* system, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                const ProgressiveFile& pending, std::vector<uint8_t>& bytes, Sound** out)
{
    SoundImpl* sound = New<SoundImpl>();
    ProgressiveFile* file = New<ProgressiveFile>(pending);
    if (sound == nullptr || file == nullptr)
    {
        if (pending.close != nullptr)
            pending.close(pending.handle, pending.userData);
        Delete(sound);
        Delete(file);
        return FMOD_ERR_MEMORY;
    }
    sound->system = system;
    sound->progressive = file;
    sound->encoded.swap(bytes);
    DecodedSound shape;
    FMOD_RESULT result = ProbeProgressiveSound(sound, exinfo->suggestedsoundtype, shape);
    if (result != FMOD_OK)
    {
        CloseProgressive(sound);
        Delete(file);
        Delete(sound);
        return result;
    }
    sound->mode = mode;
    if ((mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) == 0)
        sound->mode |= FMOD_LOOP_OFF;
    if ((mode & (FMOD_2D | FMOD_3D)) == 0)
        sound->mode |= FMOD_2D;
    sound->type = shape.type;
    sound->format = shape.format;
    sound->channels = shape.channels;
    sound->bits = shape.bits;
    sound->frequency = shape.frequency;
    sound->layout = shape.channelMask;
    sound->frames = shape.frames;
    sound->bytes = 0;
    sound->defaultFrequency = float(shape.frequency);
    sound->userData = exinfo->userdata;
    sound->streamed = true;
    CallLock guard(system);
    if (!system->initialized)
    {
        CloseProgressive(sound);
        Delete(file);
        Delete(sound);
        return FMOD_ERR_UNINITIALIZED;
    }
    system->sounds.push_back(sound);
    *out = sound;
    return FMOD_OK;
}

StreamDecoder* CreateStreamDecoder(SoundImpl* sound)
{
    if (sound->progressive != nullptr)
        return CreateProgressiveDecoder(sound);
    if (!sound->encoded.empty())
    {
        int channels = 0, rate = 0;
        unsigned int frames = 0;
        return OpenEncodedStream(sound->encoded.data(), sound->encoded.size(), sound->type, &channels, &rate, &frames);
    }
    if (sound->type == FMOD_SOUND_TYPE_USER && sound->data == nullptr)
        return New<UserStream>(sound);
    return New<PcmStream>(sound);
}

void BalanceGains(float pan, float* left, float* right)
{
    const float p = std::min(std::max(pan, -1.0f), 1.0f);
    *left = p > 0.0f ? 1.0f - p : 1.0f;
    *right = p < 0.0f ? 1.0f + p : 1.0f;
}

namespace
{
// Interleaved frames of `width` samples put in reverse order in place.
void ReverseFrames(std::vector<float>& samples, size_t width)
{
    const size_t frames = width > 0 ? samples.size() / width : 0;
    for (size_t a = 0, b = frames > 0 ? frames - 1 : 0; a < b; ++a, --b)
        std::swap_ranges(samples.begin() + std::ptrdiff_t(a * width), samples.begin() + std::ptrdiff_t((a + 1) * width),
                         samples.begin() + std::ptrdiff_t(b * width));
}
} // namespace

unsigned int MakeBalancedBuffer(SoundImpl* sound, float pan, bool reversed)
{
    if (sound->data == nullptr || sound->frames == 0 || sound->channels != 2)
        return 0;
    std::vector<float> frames(size_t(sound->frames) * 2);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = SampleAt(sound, i);
    std::vector<float> converted;
    int format = 0;
    ConvertForVoice(frames.data(), 2, 0, sound->frames, false, converted, &format, pan, sound->system->outputChannels);
    if (reversed)
        ReverseFrames(converted, converted.size() / size_t(sound->frames));
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, ALenum(format), converted.data(), ALsizei(converted.size() * sizeof(float)), sound->frequency);
    if (alGetError() != AL_NO_ERROR)
    {
        alDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

namespace
{
// The output's channels when a voice of `channels` is folded into the output's layout (more
// than two channels other than the output's, or a stated layout other than the count's, and an
// output OpenAL has a format for), else 0.
int FoldedVoiceChannels(bool mono, int channels, uint64_t layout, int outputChannels)
{
    const bool outputHasFormat = outputChannels == 2 || outputChannels == 4 || outputChannels == 6 || outputChannels == 8;
    const bool ownLayout = layout != 0 && layout != pal::MediaDefaultSpeakerLayout(uint32_t(channels));
    return !mono && channels > 1 && ((channels > 2 && channels != outputChannels) || ownLayout) && outputHasFormat
               ? outputChannels
               : 0;
}

ALenum VoiceFloatFormat(int channels)
{
    return channels == 1   ? AL_FORMAT_MONO_FLOAT32
           : channels == 2 ? AL_FORMAT_STEREO_FLOAT32
           : channels == 4 ? AL_FORMAT_QUAD32
           : channels == 6 ? AL_FORMAT_51CHN32
                           : AL_FORMAT_71CHN32;
}
} // namespace

void ConvertForVoice(const float* in, int channels, uint64_t layout, size_t frames, bool mono, std::vector<float>& out,
                     int* format, float pan, int outputChannels)
{
    if (const int folded = FoldedVoiceChannels(mono, channels, layout, outputChannels))
    {
        // Direct channels would drop every speaker the output lacks (a 5.1 sound's centre and
        // surrounds on a stereo output): the layout is folded into the output's by the
        // platform's one channel mix instead.
        out.assign(frames * size_t(folded), 0.0f);
        pal::MediaMixFrames(in, uint32_t(channels), layout, out.data(), uint32_t(folded), 0, uint32_t(frames));
        *format = VoiceFloatFormat(folded);
        return;
    }
    float left = 1.0f, right = 1.0f;
    if (!mono && channels == 2)
        BalanceGains(pan, &left, &right);
    // 2D voices play through direct channels: mono becomes two equal channels, and layouts
    // without an OpenAL format take the next wider one with silent extra channels.
    const int outChannels =
        mono ? 1 : channels == 1 ? 2 : channels == 3 ? 4 : channels == 5 ? 6 : channels == 7 ? 8 : channels;
    out.assign(frames * size_t(outChannels), 0.0f);
    for (size_t f = 0; f < frames; ++f)
    {
        const float* frame = in + f * size_t(channels);
        if (mono)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += frame[c];
            out[f] = sum / float(channels);
        }
        else if (channels == 1)
            out[f * 2] = out[f * 2 + 1] = frame[0];
        else if (channels == 2)
        {
            out[f * 2] = frame[0] * left;
            out[f * 2 + 1] = frame[1] * right;
        }
        else
            for (int c = 0; c < channels; ++c)
                out[f * size_t(outChannels) + size_t(c)] = frame[c];
    }
    *format = outChannels == 1 ? AL_FORMAT_MONO_FLOAT32
            : outChannels == 2 ? AL_FORMAT_STEREO_FLOAT32
            : outChannels == 4 ? AL_FORMAT_QUAD32
            : outChannels == 6 ? AL_FORMAT_51CHN32
                               : AL_FORMAT_71CHN32;
}

unsigned int GetBufferFor(SoundImpl* sound, MixDevice* device, bool mono, bool reversed)
{
    DeviceBuffers* entry = nullptr;
    for (DeviceBuffers& b : sound->buffers)
        if (b.device == device)
            entry = &b;
    if (entry != nullptr && entry->version != sound->version)
    {
        if (entry->direct != 0)
            sound->staleBuffers.emplace_back(device, entry->direct);
        if (entry->mono != 0)
            sound->staleBuffers.emplace_back(device, entry->mono);
        if (entry->reversedDirect != 0)
            sound->staleBuffers.emplace_back(device, entry->reversedDirect);
        if (entry->reversedMono != 0)
            sound->staleBuffers.emplace_back(device, entry->reversedMono);
        entry->direct = entry->mono = entry->reversedDirect = entry->reversedMono = 0;
        entry->version = sound->version;
    }
    if (entry == nullptr)
    {
        sound->buffers.push_back(DeviceBuffers());
        entry = &sound->buffers.back();
        entry->device = device;
        entry->version = sound->version;
    }
    unsigned int& id = reversed ? (mono ? entry->reversedMono : entry->reversedDirect) : mono ? entry->mono : entry->direct;
    if (id != 0)
        return id;
    if (sound->frames == 0 || sound->channels <= 0)
        return 0;
    int channels = sound->channels;
    // 2D voices play through direct channels: mono becomes two equal channels, and layouts
    // without an OpenAL format take the next wider one with silent extra channels; a layout of
    // other channels than the output's is folded into it (direct channels drop the speakers
    // the output lacks).
    const int folded = FoldedVoiceChannels(mono, channels, sound->layout, sound->system->outputChannels);
    int outChannels = folded != 0 ? folded
                      : mono      ? 1
                      : channels == 1 ? 2
                      : channels == 3 ? 4
                      : channels == 5 ? 6
                      : channels == 7 ? 8
                                      : channels;
    std::vector<float> samples(size_t(sound->frames) * size_t(outChannels), 0.0f);
    if (folded != 0)
    {
        std::vector<float> whole(size_t(sound->frames) * size_t(channels));
        for (size_t i = 0; i < whole.size(); ++i)
            whole[i] = SampleAt(sound, i);
        pal::MediaMixFrames(whole.data(), uint32_t(channels), sound->layout, samples.data(), uint32_t(folded), 0,
                            uint32_t(sound->frames));
    }
    for (size_t f = 0; f < sound->frames && folded == 0; ++f)
    {
        if (mono)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += SampleAt(sound, f * size_t(channels) + size_t(c));
            samples[f] = sum / float(channels);
        }
        else if (channels == 1)
        {
            float v = SampleAt(sound, f);
            samples[f * 2] = v;
            samples[f * 2 + 1] = v;
        }
        else
            for (int c = 0; c < channels; ++c)
                samples[f * size_t(outChannels) + size_t(c)] = SampleAt(sound, f * size_t(channels) + size_t(c));
    }
    if (reversed)
        ReverseFrames(samples, size_t(outChannels));
    ALenum format = VoiceFloatFormat(outChannels);
    sound->system->MakeCurrent(device);
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, format, samples.data(), ALsizei(samples.size() * sizeof(float)), sound->frequency);
    if (alGetError() != AL_NO_ERROR)
    {
        alDeleteBuffers(1, &buffer);
        return 0;
    }
    id = buffer;
    return id;
}

void ReleaseSoundBuffersOf(SoundImpl* sound, MixDevice* device)
{
    sound->system->MakeCurrent(device);
    for (size_t i = 0; i < sound->buffers.size();)
    {
        DeviceBuffers& b = sound->buffers[i];
        if (b.device != device)
        {
            ++i;
            continue;
        }
        if (b.direct != 0)
            alDeleteBuffers(1, &b.direct);
        if (b.mono != 0)
            alDeleteBuffers(1, &b.mono);
        if (b.reversedDirect != 0)
            alDeleteBuffers(1, &b.reversedDirect);
        if (b.reversedMono != 0)
            alDeleteBuffers(1, &b.reversedMono);
        sound->buffers.erase(sound->buffers.begin() + long(i));
    }
    for (size_t i = 0; i < sound->staleBuffers.size();)
    {
        if (sound->staleBuffers[i].first == device)
        {
            alDeleteBuffers(1, &sound->staleBuffers[i].second);
            sound->staleBuffers.erase(sound->staleBuffers.begin() + long(i));
        }
        else
            ++i;
    }
}

void ReleaseSoundBuffers(SoundImpl* sound)
{
    while (!sound->buffers.empty())
        ReleaseSoundBuffersOf(sound, sound->buffers.front().device);
    while (!sound->staleBuffers.empty())
        ReleaseSoundBuffersOf(sound, sound->staleBuffers.front().first);
}

void DestroySound(SoundImpl* sound)
{
    SystemImpl* system = sound->system;
    for (size_t i = 0; i < system->usedChannelEnd; ++i)
        if (system->channels[i].used && system->channels[i].sound == sound)
            system->ReleaseChannel(int(i));
    ReleaseSoundBuffers(sound);
    CloseProgressive(sound);
    Delete(sound->progressive);
    Free(sound->data, FMOD_MEMORY_SAMPLEDATA);
    auto& all = system->sounds;
    all.erase(std::remove(all.begin(), all.end(), sound), all.end());
    Delete(sound);
}

// An open on the caller's thread, counted while under way (a close waits for it).
class ForegroundOpen
{
public:
    explicit ForegroundOpen(SystemImpl* system) : m_System(system)
    {
        std::lock_guard guard(m_System->opensLock);
        ++m_System->opensUnderWay;
    }
    ~ForegroundOpen()
    {
        std::lock_guard guard(m_System->opensLock);
        if (--m_System->opensUnderWay == 0)
            m_System->opensDone.notify_all();
    }
    ForegroundOpen(const ForegroundOpen&) = delete;
    ForegroundOpen& operator=(const ForegroundOpen&) = delete;

private:
    SystemImpl* m_System;
};

FMOD_RESULT CreateSoundImpl(SystemImpl* system, const char* nameOrData, FMOD_MODE mode,
                            FMOD_CREATESOUNDEXINFO* exinfo, Sound** out, SoundImpl* into)
{
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *out = nullptr;
    // An open on the caller's thread reads and decodes without the system's lock, so the mix
    // goes on meanwhile (a long clip takes most of a second); it is counted while under way.
    std::optional<ForegroundOpen> foreground;
    if (into == nullptr)
    {
        CallLock guard(system);
        if (!system->initialized)
            return FMOD_ERR_UNINITIALIZED;
        if ((mode & FMOD_NONBLOCKING) != 0)
            return QueueSoundLoad(system, nameOrData, mode, exinfo, out);
        foreground.emplace(system);
    }
    else if (!system->initialized)
        return FMOD_ERR_UNINITIALIZED;
    DecodedSound decoded;
    FMOD_RESULT result = FMOD_OK;
    std::vector<uint8_t> encoded;
    FMOD_SOUND_PCMREADCALLBACK userRead = nullptr;
    FMOD_SOUND_PCMSETPOSCALLBACK userSetPosition = nullptr;
    bool fromMemory = (mode & (FMOD_OPENMEMORY | FMOD_OPENMEMORY_POINT)) != 0;
    if ((mode & FMOD_OPENUSER) != 0)
    {
        if (exinfo == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        int bits = BitsOf(exinfo->format);
        if (exinfo->numchannels < 1 || exinfo->numchannels > 8 || exinfo->defaultfrequency <= 0 || bits == 0)
            return FMOD_ERR_INVALID_PARAM;
        size_t frameBytes = size_t(exinfo->numchannels) * size_t(bits / 8);
        decoded.type = FMOD_SOUND_TYPE_USER;
        decoded.format = exinfo->format;
        decoded.channels = exinfo->numchannels;
        decoded.bits = bits;
        decoded.frequency = exinfo->defaultfrequency;
        decoded.frames = unsigned(exinfo->length / frameBytes);
        decoded.bytes = size_t(decoded.frames) * frameBytes;
        userRead = exinfo->pcmreadcallback;
        userSetPosition = exinfo->pcmsetposcallback;
        // A user stream holds no samples: its callback fills each block as it plays.
        if ((mode & FMOD_CREATESTREAM) != 0 && userRead != nullptr)
            decoded.bytes = 0;
        else
        {
        // A user sample is held whole: the same budget as a decoded one.
        if (!FitsDecodeBudget("User sound", decoded.bytes, exinfo))
            return FMOD_ERR_MEMORY;
        decoded.data = Allocate(decoded.bytes == 0 ? 1 : decoded.bytes, FMOD_MEMORY_SAMPLEDATA);
        if (decoded.data == nullptr)
            return FMOD_ERR_MEMORY;
        std::memset(decoded.data, 0, decoded.bytes);
        }
        if (decoded.data != nullptr && exinfo->pcmreadcallback != nullptr)
        {
            // The callback fills the sample in blocks; it sees the sound being created.
            SoundImpl probe;
            probe.system = system;
            probe.userData = exinfo->userdata;
            size_t block = exinfo->decodebuffersize != 0 ? size_t(exinfo->decodebuffersize) * frameBytes : 16384;
            for (size_t offset = 0; offset < decoded.bytes; offset += block)
            {
                size_t length = std::min(block, decoded.bytes - offset);
                FMOD_RESULT readResult = exinfo->pcmreadcallback(
                    reinterpret_cast<FMOD_SOUND*>(static_cast<Sound*>(&probe)),
                    static_cast<uint8_t*>(decoded.data) + offset, unsigned(length));
                if (readResult != FMOD_OK)
                    break;
            }
        }
    }
    else
    {
        std::vector<uint8_t> fileBytes;
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        if (fromMemory)
        {
            if (nameOrData == nullptr || exinfo == nullptr)
                return FMOD_ERR_INVALID_PARAM;
            bytes = reinterpret_cast<const uint8_t*>(nameOrData) + exinfo->fileoffset;
            if (exinfo->fileoffset > exinfo->length)
                return FMOD_ERR_INVALID_PARAM;
            size = exinfo->length - exinfo->fileoffset;
        }
        else
        {
            if (nameOrData == nullptr)
                return FMOD_ERR_INVALID_PARAM;
            // A stream with file callbacks of its own may start while its file still arrives.
            const bool mayGrow = into == nullptr && (mode & FMOD_CREATESTREAM) != 0 && exinfo != nullptr &&
                                 exinfo->useropen != nullptr &&
                                 exinfo->userread != nullptr && exinfo->fileoffset == 0 && exinfo->length == 0;
            ProgressiveFile pending;
            bool ranged = false;
            result = ReadWholeFile(system, nameOrData, exinfo, fileBytes, mayGrow ? &pending : nullptr, &ranged);
            if (result != FMOD_OK)
                return result;
            if (pending.handle != nullptr)
                return CreateGrowingStream(system, mode, exinfo, pending, fileBytes, out);
            size_t offset = exinfo != nullptr && !ranged ? exinfo->fileoffset : 0;
            if (offset > fileBytes.size())
                return FMOD_ERR_FILE_BAD;
            bytes = fileBytes.data() + offset;
            size = fileBytes.size() - offset;
            // A given length bounds the range: the decoder never reads past it, and a range
            // that runs past the file fails the open.
            if (exinfo != nullptr && exinfo->length != 0)
            {
                if (exinfo->length > size)
                    return FMOD_ERR_FILE_BAD;
                size = exinfo->length;
            }
        }
        if ((mode & FMOD_OPENRAW) != 0)
        {
            if (exinfo == nullptr)
                return FMOD_ERR_INVALID_PARAM;
            int bits = BitsOf(exinfo->format);
            if (exinfo->numchannels < 1 || exinfo->numchannels > 8 || exinfo->defaultfrequency <= 0 || bits == 0)
                return FMOD_ERR_INVALID_PARAM;
            size_t frameBytes = size_t(exinfo->numchannels) * size_t(bits / 8);
            decoded.type = FMOD_SOUND_TYPE_RAW;
            decoded.format = exinfo->format;
            decoded.channels = exinfo->numchannels;
            decoded.bits = bits;
            decoded.frequency = exinfo->defaultfrequency;
            decoded.frames = unsigned(size / frameBytes);
            decoded.bytes = size_t(decoded.frames) * frameBytes;
            if (!FitsDecodeBudget("Raw PCM", decoded.bytes, exinfo))
                return FMOD_ERR_MEMORY;
            decoded.data = Allocate(decoded.bytes == 0 ? 1 : decoded.bytes, FMOD_MEMORY_SAMPLEDATA);
            if (decoded.data == nullptr)
                return FMOD_ERR_MEMORY;
            if (decoded.bytes != 0)
                std::memcpy(decoded.data, bytes, decoded.bytes);
        }
        else
        {
            FMOD_SOUND_TYPE hint = exinfo != nullptr ? exinfo->suggestedsoundtype : FMOD_SOUND_TYPE_UNKNOWN;
            const FMOD_SOUND_TYPE type = SniffSoundType(bytes, size, hint);
            // Compressed streams keep their encoded bytes and decode as they play.
            if ((mode & FMOD_CREATESTREAM) != 0 &&
                (type == FMOD_SOUND_TYPE_OGGVORBIS || type == FMOD_SOUND_TYPE_MPEG))
            {
                int channels = 0, rate = 0;
                unsigned int frames = 0;
                StreamDecoder* probe = OpenEncodedStream(bytes, size, type, &channels, &rate, &frames, true);
                if (probe == nullptr)
                    return FMOD_ERR_FILE_BAD;
                Delete(probe);
                encoded.assign(bytes, bytes + size);
                decoded.type = type;
                decoded.format = FMOD_SOUND_FORMAT_PCMFLOAT;
                decoded.channels = channels;
                decoded.bits = 32;
                decoded.frequency = rate;
                decoded.frames = frames;
                decoded.bytes = 0;
            }
            else
            {
                result = DecodeSoundData(bytes, size, hint, decoded, DecodeBudgetOf(exinfo),
                                         exinfo != nullptr ? exinfo->refuseddecodedbytes : nullptr);
                if (result != FMOD_OK)
                    return result;
            }
        }
    }
    // The sound is filled under the lock (a non-blocking open's placeholder too), unless the
    // system closed meanwhile.
    CallLock adopt(system);
    if (into == nullptr && !system->initialized)
    {
        FreeDecodedSound(decoded);
        return FMOD_ERR_UNINITIALIZED;
    }
    SoundImpl* sound = into != nullptr ? into : New<SoundImpl>();
    if (sound == nullptr)
    {
        FreeDecodedSound(decoded);
        return FMOD_ERR_MEMORY;
    }
    sound->system = system;
    sound->mode = mode;
    if ((mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) == 0)
        sound->mode |= FMOD_LOOP_OFF;
    if ((mode & (FMOD_2D | FMOD_3D)) == 0)
        sound->mode |= FMOD_2D;
    sound->type = decoded.type;
    sound->format = decoded.format;
    sound->channels = decoded.channels;
    sound->bits = decoded.bits;
    sound->frequency = decoded.frequency;
    sound->layout = decoded.channelMask;
    sound->frames = decoded.frames;
    sound->data = decoded.data;
    sound->bytes = decoded.bytes;
    sound->defaultFrequency = float(decoded.frequency);
    sound->userData = exinfo != nullptr ? exinfo->userdata : nullptr;
    sound->streamed = (mode & FMOD_CREATESTREAM) != 0;
    sound->encoded.swap(encoded);
    sound->userRead = userRead;
    sound->userSetPosition = userSetPosition;
    if (into == nullptr)
        system->sounds.push_back(sound);
    else
        sound->openState.store(FMOD_OPENSTATE_READY);
    *out = sound;
    return FMOD_OK;
}
} // namespace kit

using kit::SoundImpl;

#define KIT_SOUND                                                                                                      \
    SoundImpl* self = static_cast<SoundImpl*>(this);                                                                   \
    kit::CallLock guard(self->system)

FMOD_RESULT Sound::release()
{
    SoundImpl* self = static_cast<SoundImpl*>(this);
    kit::SystemImpl* system = self->system;
    // The loader fills a sound it is opening: it is released once that is done.
    if (!kit::WaitForOpen(self))
        return FMOD_ERR_NOTREADY;
    std::lock_guard guard(system->lock);
    kit::DestroySound(self);
    return FMOD_OK;
}

FMOD_RESULT Sound::getSystemObject(System** system)
{
    KIT_SOUND;
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = self->system;
    return FMOD_OK;
}

FMOD_RESULT Sound::lock(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                        unsigned int* len2)
{
    KIT_SOUND;
    if (ptr1 == nullptr || len1 == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (self->locked)
        return 1; // already locked
    if (offset >= self->bytes || length == 0)
        return FMOD_ERR_INVALID_PARAM;
    *ptr1 = static_cast<uint8_t*>(self->data) + offset;
    *len1 = unsigned(std::min<size_t>(length, self->bytes - offset));
    // A range running past the end continues at the start of the sound, up to the offset.
    const size_t rest = std::min<size_t>(length - *len1, offset);
    if (ptr2 != nullptr)
        *ptr2 = rest > 0 ? self->data : nullptr;
    if (len2 != nullptr)
        *len2 = ptr2 != nullptr ? unsigned(rest) : 0u;
    self->locked = true;
    return FMOD_OK;
}

FMOD_RESULT Sound::unlock(void* ptr1, void*, unsigned int, unsigned int)
{
    KIT_SOUND;
    if (!self->locked || ptr1 == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    self->locked = false;
    ++self->version; // voices started from now on play the new data
    return FMOD_OK;
}

FMOD_RESULT Sound::setDefaults(float frequency, float volume, float pan, int priority)
{
    KIT_SOUND;
    if (frequency < 0.0f || priority < -1 || priority > 256)
        return FMOD_ERR_INVALID_PARAM;
    if (frequency > 0.0f)
        self->defaultFrequency = frequency;
    if (volume >= 0.0f)
        self->defaultVolume = std::min(volume, 1.0f);
    self->defaultPan = std::min(std::max(pan, -1.0f), 1.0f);
    if (priority >= 0)
        self->defaultPriority = priority;
    return FMOD_OK;
}

FMOD_RESULT Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    KIT_SOUND;
    if (frequency != nullptr)
        *frequency = self->defaultFrequency;
    if (volume != nullptr)
        *volume = self->defaultVolume;
    if (pan != nullptr)
        *pan = self->defaultPan;
    if (priority != nullptr)
        *priority = self->defaultPriority;
    return FMOD_OK;
}

FMOD_RESULT Sound::getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype)
{
    KIT_SOUND;
    if (length == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    switch (lengthtype)
    {
    case FMOD_TIMEUNIT_PCM: *length = self->frames; return FMOD_OK;
    case FMOD_TIMEUNIT_MS:
        *length = unsigned(uint64_t(self->frames) * 1000u / uint64_t(self->frequency > 0 ? self->frequency : 1));
        return FMOD_OK;
    case FMOD_TIMEUNIT_PCMBYTES: *length = unsigned(self->bytes); return FMOD_OK;
    default: return FMOD_ERR_INVALID_PARAM;
    }
}

FMOD_RESULT Sound::getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits)
{
    KIT_SOUND;
    if (type != nullptr)
        *type = self->type;
    if (format != nullptr)
        *format = self->format;
    if (channels != nullptr)
        *channels = self->channels;
    if (bits != nullptr)
        *bits = self->bits;
    return FMOD_OK;
}

FMOD_RESULT Sound::getNumSubSounds(int* numsubsounds)
{
    if (numsubsounds == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *numsubsounds = 0; // every format this layer reads holds one sound
    return FMOD_OK;
}

FMOD_RESULT Sound::getSubSound(int, Sound** subsound)
{
    if (subsound != nullptr)
        *subsound = nullptr;
    return FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT Sound::setMode(FMOD_MODE mode)
{
    KIT_SOUND;
    unsigned int kept = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI | FMOD_2D | FMOD_3D;
    if ((mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0)
        self->mode = (self->mode & ~(FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) |
                     (mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI));
    if ((mode & (FMOD_2D | FMOD_3D)) != 0)
        self->mode = (self->mode & ~(FMOD_2D | FMOD_3D)) | (mode & (FMOD_2D | FMOD_3D));
    (void)kept;
    return FMOD_OK;
}

FMOD_RESULT Sound::getMode(FMOD_MODE* mode)
{
    KIT_SOUND;
    if (mode == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mode = self->mode;
    return FMOD_OK;
}

FMOD_RESULT Sound::setLoopCount(int loopcount)
{
    KIT_SOUND;
    if (loopcount < -1)
        return FMOD_ERR_INVALID_PARAM;
    self->loopCount = loopcount;
    return FMOD_OK;
}

FMOD_RESULT Sound::setUserData(void* userdata)
{
    KIT_SOUND;
    self->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT Sound::getUserData(void** userdata)
{
    KIT_SOUND;
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = self->userData;
    return FMOD_OK;
}
#undef KIT_SOUND

// The C entry points the engine's start-up calls.
} // namespace FMOD

FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                                   FMOD_MEMORY_TYPE memtypeflags)
{
    return FMOD::Memory_Initialize(poolmem, poollen, useralloc, userrealloc, userfree, memtypeflags);
}

FMOD_RESULT FMOD_Debug_SetLevel(unsigned int level)
{
    return FMOD::Debug_SetLevel(level);
}

FMOD_RESULT FMOD_Debug_GetLevel(unsigned int* level)
{
    return FMOD::Debug_GetLevel(level);
}
