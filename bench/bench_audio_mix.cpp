// One second of looping voices (half mono, half stereo; half 3D, half 2D) in two channel groups,
// rendered through the audio kit, against the same voices played with raw OpenAL loopback calls,
// each side alone and both alternating in one benchmark (the figure to compare by). And many
// voices started in one frame (64, 256 and 1,024 past 32 real ones), updated, a block rendered
// and stopped, against the same sources started by hand and ranked once.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "BenchPair.h"
#include "platform/audiokit/fmod.h"

namespace
{
constexpr int kRate = 48000;
constexpr unsigned int kBlock = 1024;

std::vector<float> Tone(int channels, float frequency)
{
    std::vector<float> samples(size_t(kRate / 2) * size_t(channels));
    for (size_t f = 0; f < samples.size() / size_t(channels); ++f)
        for (int c = 0; c < channels; ++c)
            samples[f * size_t(channels) + size_t(c)] = 0.1f * float(std::sin(2.0 * M_PI * frequency * double(f) / kRate));
    return samples;
}

FMOD::Sound* KitSound(FMOD::System* system, const std::vector<float>& samples, int channels, bool is3D)
{
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = unsigned(samples.size() * sizeof(float));
    info.numchannels = channels;
    info.defaultfrequency = kRate;
    info.format = FMOD_SOUND_FORMAT_PCMFLOAT;
    FMOD::Sound* sound = nullptr;
    system->createSound(reinterpret_cast<const char*>(samples.data()),
                        FMOD_OPENMEMORY | FMOD_OPENRAW | FMOD_LOOP_NORMAL | (is3D ? FMOD_3D : FMOD_2D), &info, &sound);
    return sound;
}

// The kit's side: a system on the non-real-time output with `voices` voices playing.
struct KitMixer
{
    FMOD::System* system = nullptr;
    FMOD::ChannelGroup* groups[2] = {};
    std::vector<float> mono = Tone(1, 440.0f), stereo = Tone(2, 660.0f);
    int virtualVoices = 0;

    explicit KitMixer(int voices)
    {
        FMOD::System_Create(&system);
        system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
        system->setSoftwareFormat(kRate, FMOD_SOUND_FORMAT_PCMFLOAT, 2, 8, FMOD_DSP_RESAMPLER_LINEAR);
        system->setSoftwareChannels(255);
        system->init(512, 0, nullptr);
        system->createChannelGroup("A", &groups[0]);
        system->createChannelGroup("B", &groups[1]);
        groups[1]->setVolume(0.5f);
        FMOD::Sound* sounds[4] = {KitSound(system, mono, 1, false), KitSound(system, stereo, 2, false),
                                  KitSound(system, mono, 1, true), KitSound(system, stereo, 2, true)};
        for (int i = 0; i < voices; ++i)
        {
            FMOD::Channel* channel = nullptr;
            system->playSound(FMOD_CHANNEL_FREE, sounds[i % 4], true, &channel);
            channel->setChannelGroup(groups[i % 2]);
            if (i % 4 >= 2)
            {
                FMOD_VECTOR position = {float(i % 7) - 3.0f, 0.0f, 2.0f};
                channel->set3DAttributes(&position, nullptr);
            }
            channel->setPaused(false);
            bool isVirtual = false;
            channel->isVirtual(&isVirtual);
            virtualVoices += isVirtual ? 1 : 0;
        }
    }
    ~KitMixer() { system->release(); }
    KitMixer(const KitMixer&) = delete;
    KitMixer& operator=(const KitMixer&) = delete;
    void Render(float* out, int frames)
    {
        for (int done = 0; done < frames; done += int(kBlock))
            system->mixOutput(out + size_t(done) * 2, kBlock);
    }
};

// The baseline: the same voices as OpenAL sources on a loopback device of its own.
struct RawMixer
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint buffers[4] = {};
    std::vector<ALuint> sources;

    explicit RawMixer(int voices) : sources(static_cast<size_t>(voices), 0u)
    {
        device = alcLoopbackOpenDeviceSOFT(nullptr);
        ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, kRate, ALC_HRTF_SOFT, ALC_FALSE, ALC_MONO_SOURCES, 255,
                               ALC_STEREO_SOURCES, 271, 0};
        context = alcCreateContext(device, attributes);
        MakeCurrent();
        alDistanceModel(AL_NONE);
        std::vector<float> mono = Tone(1, 440.0f), stereo = Tone(2, 660.0f);
        std::vector<float> doubled(mono.size() * 2);
        for (size_t i = 0; i < mono.size(); ++i)
            doubled[2 * i] = doubled[2 * i + 1] = mono[i];
        std::vector<float> downmix(stereo.size() / 2);
        for (size_t i = 0; i < downmix.size(); ++i)
            downmix[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        // The same buffers the kit plays: 2D voices direct (mono doubled), 3D voices mono.
        alGenBuffers(4, buffers);
        alBufferData(buffers[0], AL_FORMAT_STEREO_FLOAT32, doubled.data(), ALsizei(doubled.size() * 4), kRate);
        alBufferData(buffers[1], AL_FORMAT_STEREO_FLOAT32, stereo.data(), ALsizei(stereo.size() * 4), kRate);
        alBufferData(buffers[2], AL_FORMAT_MONO_FLOAT32, mono.data(), ALsizei(mono.size() * 4), kRate);
        alBufferData(buffers[3], AL_FORMAT_MONO_FLOAT32, downmix.data(), ALsizei(downmix.size() * 4), kRate);
        alGenSources(voices, sources.data());
        for (int i = 0; i < voices; ++i)
        {
            ALuint s = sources[size_t(i)];
            alSourcei(s, AL_BUFFER, ALint(buffers[i % 4]));
            alSourcei(s, AL_LOOPING, AL_TRUE);
            alSourcef(s, AL_GAIN, i % 2 == 1 ? 0.5f : 1.0f);
            if (i % 4 >= 2)
                alSource3f(s, AL_POSITION, float(i % 7) - 3.0f, 0.0f, -2.0f);
            else
            {
                alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
                alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
            }
            alSourcePlay(s);
        }
    }
    ~RawMixer()
    {
        MakeCurrent();
        alDeleteSources(ALsizei(sources.size()), sources.data());
        alDeleteBuffers(4, buffers);
        alcSetThreadContext(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
    RawMixer(const RawMixer&) = delete;
    RawMixer& operator=(const RawMixer&) = delete;
    // The kit sets its own device's context current on this thread: the baseline sets its own
    // back before each render.
    void MakeCurrent() { alcSetThreadContext(context); }
    void Render(float* out, int frames)
    {
        MakeCurrent();
        for (int done = 0; done < frames; done += int(kBlock))
            alcRenderSamplesSOFT(device, out + size_t(done) * 2, ALCsizei(kBlock));
    }
};

// One second of output, in blocks as the engine's output asks for them.
constexpr int kSecond = ((kRate + int(kBlock) - 1) / int(kBlock)) * int(kBlock);

void BM_KitMix(benchmark::State& state)
{
    KitMixer kit(int(state.range(0)));
    state.counters["virtual"] = double(kit.virtualVoices);
    std::vector<float> out(size_t(kSecond) * 2);
    for (auto _ : state)
    {
        kit.Render(out.data(), kSecond);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_RawOpenALMix(benchmark::State& state)
{
    RawMixer raw(int(state.range(0)));
    std::vector<float> out(size_t(kSecond) * 2);
    for (auto _ : state)
    {
        raw.Render(out.data(), kSecond);
        benchmark::DoNotOptimize(out.data());
    }
}

// Whether the kit's samples are the baseline's (largest difference within 1 % of the loudest
// baseline sample), with both figures reported.
bool SoundsTheSame(benchmark::State& state, const std::vector<float>& kitOut, const std::vector<float>& rawOut)
{
    float peak = 0.0f, difference = 0.0f;
    for (size_t i = 0; i < kitOut.size(); ++i)
    {
        peak = std::max(peak, std::fabs(rawOut[i]));
        difference = std::max(difference, std::fabs(kitOut[i] - rawOut[i]));
    }
    state.counters["peak"] = double(peak);
    state.counters["difference"] = double(difference);
    return peak > 0.0f && difference <= 0.01f * peak;
}

// Both mixes alternating in one run, each a second of its own voices; "ratio" is the kit's time
// over the raw mix's. Checked first: the two seconds they render from the start are the same
// sound (largest sample difference within 1 % of the loudest sample).
void BM_KitMixOverRawOpenAL(benchmark::State& state)
{
    const int voices = int(state.range(0));
    KitMixer kit(voices);
    RawMixer raw(voices);
    std::vector<float> kitOut(size_t(kSecond) * 2), rawOut(size_t(kSecond) * 2);
    kit.Render(kitOut.data(), kSecond);
    raw.Render(rawOut.data(), kSecond);
    if (!SoundsTheSame(state, kitOut, rawOut))
    {
        state.SkipWithError("the kit's mix sounds otherwise than the raw mix");
        return;
    }
    state.counters["virtual"] = double(kit.virtualVoices);
    BenchPair(
        state, 1.2, [] {},
        [&] {
            kit.Render(kitOut.data(), kSecond);
            benchmark::DoNotOptimize(kitOut.data());
        },
        [&] {
            raw.Render(rawOut.data(), kSecond);
            benchmark::DoNotOptimize(rawOut.data());
        });
    BenchWorkSize(state, double(state.range(0)));
}
// Many voices started in one frame over 32 real ones: the kit's plays, its update (the ranking of
// real and virtual voices) and a block's render, then the stops; against the same OpenAL sources
// made and started by hand, the quietest past 32 silenced after one sort, a block rendered, the
// sources deleted. Every voice plays the same 2D mono tone at a volume of its own.
constexpr int kRealVoices = 32;
float PlayVolume(int i)
{
    return 0.02f + 0.01f * float((i * 37) % 61);
}

struct KitPlays
{
    FMOD::System* system = nullptr;
    FMOD::Sound* sound = nullptr;
    std::vector<float> mono = Tone(1, 440.0f);
    std::vector<FMOD::Channel*> channels;
    int virtualVoices = 0;
    explicit KitPlays(int voices) : channels(size_t(voices), nullptr)
    {
        FMOD::System_Create(&system);
        system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
        system->setSoftwareFormat(kRate, FMOD_SOUND_FORMAT_PCMFLOAT, 2, 8, FMOD_DSP_RESAMPLER_LINEAR);
        system->setSoftwareChannels(kRealVoices);
        system->init(voices + 16, 0, nullptr);
        sound = KitSound(system, mono, 1, false);
    }
    ~KitPlays() { system->release(); }
    KitPlays(const KitPlays&) = delete;
    KitPlays& operator=(const KitPlays&) = delete;
    void Frame(float* out, bool count = false)
    {
        for (size_t i = 0; i < channels.size(); ++i)
        {
            system->playSound(FMOD_CHANNEL_FREE, sound, false, &channels[i]);
            channels[i]->setVolume(PlayVolume(int(i)));
        }
        system->update();
        system->mixOutput(out, kBlock);
        if (count)
        {
            virtualVoices = 0;
            for (FMOD::Channel* c : channels)
            {
                bool isVirtual = false;
                c->isVirtual(&isVirtual);
                virtualVoices += isVirtual ? 1 : 0;
            }
        }
        for (FMOD::Channel* c : channels)
            c->stop();
        system->update();
    }
};

struct RawPlays
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint buffer = 0;
    std::vector<ALuint> sources;
    explicit RawPlays(int voices) : sources(size_t(voices), 0u)
    {
        device = alcLoopbackOpenDeviceSOFT(nullptr);
        ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, kRate, ALC_HRTF_SOFT, ALC_FALSE, ALC_MONO_SOURCES, voices + 16,
                               ALC_STEREO_SOURCES, voices + 32, 0};
        context = alcCreateContext(device, attributes);
        alcSetThreadContext(context);
        alDistanceModel(AL_NONE);
        // The kit's buffer of a 2D mono voice: the tone on both sides.
        std::vector<float> mono = Tone(1, 440.0f), doubled(mono.size() * 2);
        for (size_t i = 0; i < mono.size(); ++i)
            doubled[2 * i] = doubled[2 * i + 1] = mono[i];
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, doubled.data(), ALsizei(doubled.size() * 4), kRate);
    }
    ~RawPlays()
    {
        alcSetThreadContext(context);
        alDeleteBuffers(1, &buffer);
        alcSetThreadContext(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
    RawPlays(const RawPlays&) = delete;
    RawPlays& operator=(const RawPlays&) = delete;
    void Frame(float* out)
    {
        alcSetThreadContext(context);
        for (size_t i = 0; i < sources.size(); ++i)
        {
            ALuint& s = sources[i];
            alGenSources(1, &s);
            alSourcei(s, AL_BUFFER, ALint(buffer));
            alSourcei(s, AL_LOOPING, AL_TRUE);
            alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
            alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
            alSourcef(s, AL_GAIN, PlayVolume(int(i)));
            alSourcePlay(s);
        }
        // The loudest 32 stay real, the earlier played first among equals; the rest are silenced.
        std::vector<int> order(sources.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::stable_sort(order.begin(), order.end(), [](int a, int b) { return PlayVolume(a) > PlayVolume(b); });
        for (size_t r = size_t(kRealVoices); r < order.size(); ++r)
            alSourcef(sources[size_t(order[r])], AL_GAIN, 0.0f);
        alcRenderSamplesSOFT(device, out, ALCsizei(kBlock));
        for (ALuint s : sources)
        {
            alSourceStop(s);
            alSourcei(s, AL_BUFFER, 0);
        }
        alDeleteSources(ALsizei(sources.size()), sources.data());
    }
};

// "ratio": the kit's frame over the hand-made one, at 64, 256 and 1,024 voices (1x, 4x, 16x).
// Checked first: both render the same block, and the kit leaves all but 32 voices virtual.
void BM_KitPlaysOverRawOpenAL(benchmark::State& state)
{
    const int voices = int(state.range(0));
    KitPlays kit(voices);
    RawPlays raw(voices);
    std::vector<float> kitOut(size_t(kBlock) * 2), rawOut(size_t(kBlock) * 2);
    kit.Frame(kitOut.data(), true);
    raw.Frame(rawOut.data());
    state.counters["virtual"] = double(kit.virtualVoices);
    if (!SoundsTheSame(state, kitOut, rawOut))
    {
        state.SkipWithError("the kit's block sounds otherwise than the hand-made one");
        return;
    }
    if (kit.virtualVoices != voices - kRealVoices)
    {
        state.SkipWithError("the kit made other than all but 32 voices virtual");
        return;
    }
    BenchPair(
        state, [] {},
        [&] {
            kit.Frame(kitOut.data());
            benchmark::DoNotOptimize(kitOut.data());
        },
        [&] {
            raw.Frame(rawOut.data());
            benchmark::DoNotOptimize(rawOut.data());
        });
    BenchWorkSize(state, double(voices));
}
} // namespace

BENCHMARK(BM_KitMix)->Arg(32)->Arg(128)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawOpenALMix)->Arg(32)->Arg(128)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitMixOverRawOpenAL)->Arg(32)->Arg(128)->Arg(255)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_KitPlaysOverRawOpenAL)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK_MAIN();
