// The system object: configuration, output, the render with its DSP clock, and the
// channel-group tree's mapping onto OpenAL loopback devices.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <SDL2/SDL.h>
#include <time.h>
#include <algorithm>
#include <cctype>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include "platform/audiokit/AudioKitInternal.h"
#include "platform/audiokit/fmod_loopback.h"
#include "platform/pal/AudioOutputNotice.h"
#include "platform/pal/MediaAudioDownmix.h"

namespace FMOD
{
namespace kit
{
namespace
{
struct MemoryHooks
{
    FMOD_MEMORY_ALLOCCALLBACK alloc = nullptr;
    FMOD_MEMORY_REALLOCCALLBACK realloc = nullptr;
    FMOD_MEMORY_FREECALLBACK free = nullptr;
    FMOD_MEMORY_TYPE mask = FMOD_MEMORY_ALL;
};
MemoryHooks s_Memory;
std::atomic<unsigned int> s_DebugLevel{0};

constexpr int kMaxSystems = 64;
// Creation and release take the lock; every call through a channel handle reads the table, so
// reads are plain atomic loads.
std::mutex s_SystemsLock;
std::atomic<SystemImpl*> s_Systems[kMaxSystems] = {};

std::mutex s_DriversLock;
bool s_UseTestDrivers = false;
std::vector<TestDriver> s_TestDrivers;
FMOD_RESULT s_SetDriverFailure = FMOD_OK;
int s_RefusedRate = 0;
std::atomic<int> s_ForcedOutput{-1};
std::atomic<bool> s_DeviceListSignal{false};
bool s_SDLAudioReady = false;
std::atomic<OutputDeviceCallObserver> s_DeviceCallObserver{nullptr};
std::atomic<OutputDeviceBlockObserver> s_DeviceBlockObserver{nullptr};

void NoteDeviceCall(const SystemImpl* system, const char* call)
{
    if (OutputDeviceCallObserver observer = s_DeviceCallObserver.load())
        observer(call, system->lock.HoldsHere());
}

double MonotonicSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

bool EnsureSDLAudio()
{
    if (!s_SDLAudioReady)
    {
        pal::QuietenAudioLibraryErrors();
        s_SDLAudioReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return s_SDLAudioReady;
}

// A stable identifier from a device name (two FNV-1a runs with different offsets).
FMOD_GUID GuidFromName(const char* name)
{
    uint64_t a = 1469598103934665603ull, b = 7809847782465536322ull;
    for (const char* p = name; *p != '\0'; ++p)
    {
        a = (a ^ uint8_t(*p)) * 1099511628211ull;
        b = (b ^ uint8_t(*p)) * 1099511628211ull;
    }
    FMOD_GUID guid;
    std::memcpy(&guid, &a, 8);
    std::memcpy(reinterpret_cast<char*>(&guid) + 8, &b, 8);
    return guid;
}

int AlChannelsFor(int outputChannels)
{
    switch (outputChannels)
    {
    case 1: return ALC_MONO_SOFT;
    case 4: return ALC_QUAD_SOFT;
    case 6: return ALC_5POINT1_SOFT;
    case 8: return ALC_7POINT1_SOFT;
    default: return ALC_STEREO_SOFT;
    }
}

ALenum AlFloatFormatFor(int channels)
{
    switch (channels)
    {
    case 1: return AL_FORMAT_MONO_FLOAT32;
    case 4: return AL_FORMAT_QUAD32;
    case 6: return AL_FORMAT_51CHN32;
    case 8: return AL_FORMAT_71CHN32;
    default: return AL_FORMAT_STEREO_FLOAT32;
    }
}

int ChannelsForSpeakerMode(FMOD_SPEAKERMODE mode)
{
    switch (mode)
    {
    case FMOD_SPEAKERMODE_MONO: return 1;
    case FMOD_SPEAKERMODE_QUAD: return 4;
    case FMOD_SPEAKERMODE_SURROUND:
    case FMOD_SPEAKERMODE_5POINT1:
    case FMOD_SPEAKERMODE_SRS5_1_MATRIX: return 6;
    case FMOD_SPEAKERMODE_7POINT1: return 8;
    default: return 2;
    }
}

void SDLOutputCallback(void* userdata, Uint8* stream, int len)
{
    SystemImpl* system = static_cast<SystemImpl*>(userdata);
    unsigned int frames = unsigned(len) / unsigned(sizeof(float) * system->outputChannels);
    std::lock_guard guard(system->lock);
    system->RenderFrames(reinterpret_cast<float*>(stream), frames);
    if (OutputDeviceBlockObserver observer = s_DeviceBlockObserver.load())
        observer(system, reinterpret_cast<const float*>(stream), frames, system->outputChannels);
    // SDL ends this thread when the device closes: nothing stays current on it.
    SystemImpl::ReleaseCurrent();
}
} // namespace

void* Allocate(size_t size, FMOD_MEMORY_TYPE type)
{
    if (s_Memory.alloc != nullptr && (s_Memory.mask & (type == 0 ? 0xFFFFFFFFu : type)) != 0)
        return s_Memory.alloc(unsigned(size), type, "audiokit");
    return std::malloc(size == 0 ? 1 : size);
}

void Free(void* ptr, FMOD_MEMORY_TYPE type)
{
    if (ptr == nullptr)
        return;
    if (s_Memory.free != nullptr && (s_Memory.mask & (type == 0 ? 0xFFFFFFFFu : type)) != 0)
        s_Memory.free(ptr, type, "audiokit");
    else
        std::free(ptr);
}

SystemImpl* SystemFromIndex(int index)
{
    if (index < 0 || index >= kMaxSystems)
        return nullptr;
    return s_Systems[index].load(std::memory_order_acquire);
}

SystemImpl* ChannelHandleSystem(const Channel* handle)
{
    return SystemFromIndex(int((reinterpret_cast<uintptr_t>(handle) >> 40) & 0xFFFF) - 1);
}

Channel* MakeChannelHandle(SystemImpl* system, int slot)
{
    uintptr_t value = (uintptr_t(system->index + 1) << 40) | (uintptr_t(system->channels[slot].generation) << 16) |
                      uintptr_t(slot);
    return reinterpret_cast<Channel*>(value);
}

ChannelSlot* ResolveChannel(const Channel* handle, SystemImpl** system, int* slot)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    int systemIndex = int((value >> 40) & 0xFFFF) - 1;
    uint16_t generation = uint16_t((value >> 16) & 0xFFFF);
    int index = int(value & 0xFFFF);
    SystemImpl* owner = SystemFromIndex(systemIndex);
    if (owner == nullptr || index >= int(owner->channels.size()))
        return nullptr;
    ChannelSlot& entry = owner->channels[size_t(index)];
    if (!entry.used || entry.generation != generation)
        return nullptr;
    *system = owner;
    *slot = index;
    return &entry;
}

int DriverCount()
{
    std::lock_guard<std::mutex> guard(s_DriversLock);
    if (s_UseTestDrivers)
        return int(s_TestDrivers.size());
    if (!EnsureSDLAudio())
        return 0;
    int count = SDL_GetNumAudioDevices(0);
    return count < 0 ? 0 : count;
}

bool DriverInfo(int index, char* name, int namelen, FMOD_GUID* guid, FMOD_SPEAKERMODE* mode)
{
    std::lock_guard<std::mutex> guard(s_DriversLock);
    const char* driverName = nullptr;
    FMOD_GUID id = {};
    FMOD_SPEAKERMODE speakers = FMOD_SPEAKERMODE_STEREO;
    if (s_UseTestDrivers)
    {
        if (index < 0 || index >= int(s_TestDrivers.size()))
            return false;
        driverName = s_TestDrivers[size_t(index)].name;
        id = s_TestDrivers[size_t(index)].guid;
        speakers = s_TestDrivers[size_t(index)].speakerMode;
    }
    else
    {
        if (!EnsureSDLAudio() || index < 0 || index >= SDL_GetNumAudioDevices(0))
            return false;
        driverName = SDL_GetAudioDeviceName(index, 0);
        if (driverName == nullptr)
            return false;
        id = GuidFromName(driverName);
    }
    if (name != nullptr && namelen > 0)
    {
        std::strncpy(name, driverName, size_t(namelen - 1));
        name[namelen - 1] = '\0';
    }
    if (guid != nullptr)
        *guid = id;
    if (mode != nullptr)
        *mode = speakers;
    return true;
}

FMOD_RESULT DriverSetFailure()
{
    std::lock_guard<std::mutex> guard(s_DriversLock);
    return s_SetDriverFailure;
}

int RefusedRate()
{
    std::lock_guard<std::mutex> guard(s_DriversLock);
    return s_RefusedRate;
}

int ForcedOutputType()
{
    return s_ForcedOutput.load();
}

bool TakeDeviceListSignal()
{
    return s_DeviceListSignal.exchange(false);
}

// A digest of SDL's playback device names (0 without SDL audio or with the test list).
uint64_t DeviceListStamp()
{
    std::lock_guard<std::mutex> guard(s_DriversLock);
    if (s_UseTestDrivers || !s_SDLAudioReady)
        return 0;
    uint64_t stamp = 1469598103934665603ull;
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i)
        for (const char* p = SDL_GetAudioDeviceName(i, 0); p != nullptr && *p != '\0'; ++p)
            stamp = (stamp ^ uint8_t(*p)) * 1099511628211ull;
    return stamp ^ uint64_t(count);
}

// -------------------------------------------------------------------------------------------
// Mix devices and the group tree.

void SystemImpl::MakeCurrent(MixDevice* device) const
{
    // Setting the thread's context checks it against every device under OpenAL's list lock: only
    // a change of context pays for that.
    ALCcontext* context = static_cast<ALCcontext*>(device->context);
    if (alcGetThreadContext() != context)
        alcSetThreadContext(context);
}

void SystemImpl::ReleaseCurrent()
{
    alcSetThreadContext(nullptr);
}

void SystemImpl::ApplyListener(MixDevice* device) const
{
    MakeCurrent(device);
    // The kit's coordinates are left-handed (+z forward); OpenAL's are right-handed.
    alListener3f(AL_POSITION, listenerPosition.x, listenerPosition.y, -listenerPosition.z);
    alListener3f(AL_VELOCITY, listenerVelocity.x, listenerVelocity.y, -listenerVelocity.z);
    float orientation[6] = {listenerForward.x, listenerForward.y, -listenerForward.z,
                            listenerUp.x,      listenerUp.y,      -listenerUp.z};
    alListenerfv(AL_ORIENTATION, orientation);
    alDopplerFactor(dopplerScale);
    alDistanceModel(AL_NONE);
}

MixDevice* SystemImpl::CreateMixDevice(GroupImpl* owner)
{
    // Only loopback devices are opened: OpenAL's own playback back ends need not be probed
    // (which would start their threads) unless the environment names some.
    static std::once_flag backendChoice;
    std::call_once(backendChoice, []() { setenv("ALSOFT_DRIVERS", "null", 0); });
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (device == nullptr)
        return nullptr;
    ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                           AlChannelsFor(outputChannels),
                           ALC_FORMAT_TYPE_SOFT,
                           ALC_FLOAT_SOFT,
                           ALC_FREQUENCY,
                           sampleRate,
                           ALC_HRTF_SOFT,
                           ALC_FALSE,
                           ALC_MONO_SOURCES,
                           std::max({softwareChannels, int(channels.size()), 4}),
                           ALC_STEREO_SOURCES,
                           std::max({softwareChannels, int(channels.size()), 4}) + 16,
                           ALC_MAX_AUXILIARY_SENDS,
                           1,
                           0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr)
    {
        alcCloseDevice(device);
        return nullptr;
    }
    MixDevice* mix = New<MixDevice>();
    mix->device = device;
    mix->context = context;
    mix->owner = owner;
    ++deviceCount;
    ApplyListener(mix);
    CreateDeviceReverb(mix);
    return mix;
}

void SystemImpl::DestroyMixDevice(MixDevice* device)
{
    if (device == nullptr)
        return;
    MakeCurrent(device);
    for (Feed* feed : device->feeds)
    {
        alSourceStop(feed->source);
        alSourcei(feed->source, AL_BUFFER, 0);
        alDeleteSources(1, &feed->source);
        if (!feed->freeBuffers.empty())
            alDeleteBuffers(ALsizei(feed->freeBuffers.size()), feed->freeBuffers.data());
        if (feed->group != nullptr)
            feed->group->feed = nullptr;
        for (ChannelSlot& slot : channels)
            if (slot.dspFeed == feed)
                slot.dspFeed = nullptr;
        Delete(feed);
    }
    device->feeds.clear();
    for (SoundImpl* sound : sounds)
        ReleaseSoundBuffersOf(sound, device);
    MakeCurrent(device);
    DestroyDeviceReverb(device);
    alcSetThreadContext(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(device->context));
    alcCloseDevice(static_cast<ALCdevice*>(device->device));
    --deviceCount;
    Delete(device);
}

MixDevice* SystemImpl::DeviceFor(GroupImpl* group) const
{
    for (GroupImpl* g = group; g != nullptr; g = g->parent)
        if (g->device != nullptr)
            return g->device;
    return root;
}

namespace
{
Feed* CreateFeed(SystemImpl* system, MixDevice* parent)
{
    system->MakeCurrent(parent);
    ALuint source = 0;
    alGetError();
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcef(source, AL_MAX_GAIN, 16.0f);
    Feed* feed = New<Feed>();
    feed->parent = parent;
    feed->source = source;
    parent->feeds.push_back(feed);
    return feed;
}

void DestroyFeed(SystemImpl* system, Feed* feed)
{
    if (feed == nullptr)
        return;
    MixDevice* parent = feed->parent;
    system->MakeCurrent(parent);
    alSourceStop(feed->source);
    alSourcei(feed->source, AL_BUFFER, 0);
    alDeleteSources(1, &feed->source);
    if (!feed->freeBuffers.empty())
        alDeleteBuffers(ALsizei(feed->freeBuffers.size()), feed->freeBuffers.data());
    parent->feeds.erase(std::remove(parent->feeds.begin(), parent->feeds.end(), feed), parent->feeds.end());
    Delete(feed);
}

// Unqueues what the parent has played and queues one block; restarts a source that ran dry.
void QueueFeed(SystemImpl* system, Feed* feed, const float* block, unsigned int frames)
{
    system->MakeCurrent(feed->parent);
    ALint processed = 0;
    alGetSourcei(feed->source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(feed->source, 1, &buffer);
        feed->freeBuffers.push_back(buffer);
    }
    ALuint buffer = 0;
    if (!feed->freeBuffers.empty())
    {
        buffer = feed->freeBuffers.back();
        feed->freeBuffers.pop_back();
    }
    else
        alGenBuffers(1, &buffer);
    alBufferData(buffer, AlFloatFormatFor(system->outputChannels), block,
                 ALsizei(frames * unsigned(system->outputChannels) * sizeof(float)), system->sampleRate);
    alSourceQueueBuffers(feed->source, 1, &buffer);
    ALint state = 0;
    alGetSourcei(feed->source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
        alSourcePlay(feed->source);
}

// OpenAL's resampler for the one the system's software format names (nearest, linear, cubic; a
// spline takes OpenAL's best, its last), on the current context; -1 when it offers no choice.
ALint AlResamplerFor(FMOD_DSP_RESAMPLER method)
{
    if (!alIsExtensionPresent("AL_SOFT_source_resampler"))
        return -1;
    const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    if (count <= 0)
        return -1;
    if (method == FMOD_DSP_RESAMPLER_SPLINE)
        return count - 1;
    const char* wanted = method == FMOD_DSP_RESAMPLER_NOINTERP ? "point"
                         : method == FMOD_DSP_RESAMPLER_CUBIC  ? "cubic"
                                                               : "linear";
    for (ALint i = 0; i < count; ++i)
    {
        const ALchar* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
        std::string lower = name != nullptr ? name : "";
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find(wanted) != std::string::npos || (method == FMOD_DSP_RESAMPLER_NOINTERP &&
                                                        lower.find("nearest") != std::string::npos))
            return i;
    }
    return -1;
}

// Interleaved frames of one layout into another: the tree's one channel mix (the layouts the
// counts state: mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1), the fold-down a reference decoder
// makes (centre and surrounds at -3 dB into a stereo pair, the low-frequency channel left out).
void MixToLayout(const float* in, int inChannels, float* out, int outChannels, unsigned int frames)
{
    if (inChannels <= 0 || outChannels <= 0)
        return;
    pal::MediaMixFrames(in, uint32_t(inChannels), 0, out, uint32_t(outChannels), 0, frames);
}
} // namespace

// Devices follow the groups that carry units; voices and feeds follow their devices.
void SystemImpl::RebuildTopology()
{
    topologyDirty = false;
    if (root == nullptr)
        return;
    for (GroupImpl* group : groups)
    {
        bool wants = group != master && group->head != group->unit;
        if (wants && group->device == nullptr)
            group->device = CreateMixDevice(group);
        else if (!wants && group->device != nullptr)
        {
            MixDevice* old = group->device;
            group->device = nullptr;
            if (group->feed != nullptr)
            {
                DestroyFeed(this, group->feed);
                group->feed = nullptr;
            }
            for (size_t i = 0; i < usedChannelEnd; ++i)
                if (channels[i].used && channels[i].device == old)
                    BindSource(int(i));
            DestroyMixDevice(old);
        }
    }
    for (GroupImpl* group : groups)
    {
        if (group->device == nullptr || group == master)
            continue;
        MixDevice* parent = DeviceFor(group->parent);
        if (group->feed != nullptr && group->feed->parent != parent)
        {
            DestroyFeed(this, group->feed);
            group->feed = nullptr;
        }
        if (group->feed == nullptr)
        {
            group->feed = CreateFeed(this, parent);
            if (group->feed != nullptr)
                group->feed->group = group;
        }
    }
    for (size_t i = 0; i < usedChannelEnd; ++i)
    {
        ChannelSlot& slot = channels[i];
        if (!slot.used)
            continue;
        if (slot.dspSource != nullptr)
        {
            MixDevice* parent = DeviceFor(slot.group);
            if (slot.dspFeed != nullptr && slot.dspFeed->parent != parent)
            {
                DestroyFeed(this, slot.dspFeed);
                slot.dspFeed = nullptr;
            }
            if (slot.dspFeed == nullptr)
            {
                slot.dspFeed = CreateFeed(this, parent);
                if (slot.dspFeed != nullptr)
                {
                    slot.dspFeed->dsp = slot.dspSource;
                    slot.dspFeed->channelSlot = int(i);
                }
            }
        }
        else if (DeviceFor(slot.group) != slot.device)
            BindSource(int(i));
    }
    ApplyGroupTree();
}

bool SystemImpl::UnitlessGroups(const GroupImpl* top) const
{
    if (topologyDirty || root == nullptr)
        return false;
    const auto unitless = [this](const GroupImpl* g) {
        return g != master && g->head == g->unit && g->device == nullptr && g->feed == nullptr;
    };
    // A source's own groups have no children: answered without a walk list.
    if (top->children.empty())
        return unitless(top);
    std::vector<const GroupImpl*> pending{top};
    while (!pending.empty())
    {
        const GroupImpl* g = pending.back();
        pending.pop_back();
        if (!unitless(g))
            return false;
        pending.insert(pending.end(), g->children.begin(), g->children.end());
    }
    return true;
}

bool SystemImpl::ChannelsUnder(const GroupImpl* top, std::vector<int>* out) const
{
    // Without child groups only the group's own voices are under it: no walk up each voice's
    // groups.
    const bool leaf = top->children.empty();
    for (size_t i = 0; i < usedChannelEnd; ++i)
    {
        const ChannelSlot& slot = channels[i];
        if (!slot.used)
            continue;
        if (leaf)
        {
            if (slot.group != top)
                continue;
            if (slot.dspSource != nullptr)
                return false;
            if (out != nullptr)
                out->push_back(int(i));
            continue;
        }
        for (const GroupImpl* g = slot.group; g != nullptr; g = g->parent)
            if (g == top)
            {
                if (slot.dspSource != nullptr)
                    return false;
                if (out != nullptr)
                    out->push_back(int(i));
                break;
            }
    }
    return true;
}

bool SystemImpl::IsUnitlessSubtree(const GroupImpl* top) const
{
    return UnitlessGroups(top) && ChannelsUnder(top, nullptr);
}

void SystemImpl::RefreshChannels(const std::vector<int>& slots)
{
    for (int i : slots)
    {
        ChannelSlot& slot = channels[size_t(i)];
        if (!slot.used)
            continue;
        if (DeviceFor(slot.group) != slot.device)
            BindSource(i);
        ApplyChannel(i);
        ApplyChannelState(i);
    }
}

bool SystemImpl::RefreshUnitlessSubtree(GroupImpl* top)
{
    // One walk over the voices: those under the subtree are collected, and one playing a unit
    // sends the caller to the full rebuild.
    std::vector<int> under;
    if (!UnitlessGroups(top) || !ChannelsUnder(top, &under))
        return false;
    RefreshChannels(under);
    return true;
}

// Moves (or first creates) a channel's source into the device of its group, keeping its place.
bool SystemImpl::BindSource(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    MixDevice* target = DeviceFor(slot.group);
    ALint offset = 0;
    ALint state = AL_INITIAL;
    unsigned int streamFrame = 0;
    if (slot.source != 0 && slot.device != nullptr)
    {
        MakeCurrent(slot.device);
        if (slot.decoder != nullptr)
            streamFrame = StreamPosition(slot);
        alGetSourcei(slot.source, AL_SAMPLE_OFFSET, &offset);
        alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
        if (state == AL_INITIAL && slot.decoder == nullptr)
            offset = ALint(slot.startOffset);
        alSourceStop(slot.source);
        alSourcei(slot.source, AL_BUFFER, 0);
        alDeleteSources(1, &slot.source);
        slot.source = 0;
    }
    // A stream's buffers belong to the device it leaves; it decodes anew from where it was.
    ReleaseStream(slot);
    if (slot.balancedBuffer != 0 && slot.device != nullptr)
    {
        MakeCurrent(slot.device);
        alDeleteBuffers(1, &slot.balancedBuffer);
    }
    slot.balancedBuffer = 0;
    slot.device = target;
    if (slot.sound == nullptr || target == nullptr)
        return false;
    MakeCurrent(target);
    slot.monoBound = PlaysMono(slot);
    const bool streamed = slot.sound->streamed;
    ALuint buffer = streamed ? 0 : GetBufferFor(slot.sound, target, slot.monoBound);
    // A 2D stereo voice off centre plays a copy with its sides weighted.
    if (!streamed && !slot.monoBound && slot.pan != 0.0f && slot.sound->channels == 2)
    {
        MakeCurrent(target);
        slot.balancedBuffer = MakeBalancedBuffer(slot.sound, slot.pan);
        if (slot.balancedBuffer != 0)
            buffer = slot.balancedBuffer;
    }
    MakeCurrent(target);
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (source != 0 && resampler != FMOD_DSP_RESAMPLER_LINEAR)
    {
        const ALint chosen = AlResamplerFor(resampler);
        if (chosen >= 0)
            alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, chosen);
        alGetError();
    }
    if (streamed && alGetError() == AL_NO_ERROR)
    {
        slot.decoder = CreateStreamDecoder(slot.sound);
        if (slot.decoder != nullptr)
        {
            ALuint buffers[kStreamBufferCount] = {};
            alGenBuffers(kStreamBufferCount, buffers);
            if (alGetError() == AL_NO_ERROR)
                slot.streamFree.assign(buffers, buffers + kStreamBufferCount);
            else
                ReleaseStream(slot);
        }
    }
    if (alGetError() != AL_NO_ERROR || (streamed ? slot.decoder == nullptr : buffer == 0))
    {
        if (source != 0)
            alDeleteSources(1, &source);
        slot.isVirtual = true;
        return false;
    }
    slot.isVirtual = false;
    slot.source = source;
    slot.applied = AppliedSourceState();
    slot.stepLock = VoiceStepLock();
    slot.boundBuffer = buffer;
    // A loop with a count plays through a queue holding the buffer once per pass.
    slot.countedLoops = !streamed && slot.loopCount >= 0 && (slot.mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0 &&
                        slot.sound->frames > 0;
    if (streamed)
    {
        // The same pass counting as a buffer's: -1 loops for ever.
        const bool looping = (slot.mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0;
        slot.streamPasses = !looping ? 0 : slot.loopCount < 0 ? -1 : slot.loopCount;
        slot.decodePosition = streamFrame < slot.sound->frames ? streamFrame : 0;
        slot.decoder->Seek(slot.decodePosition);
        slot.streamEnded = false;
        offset = 0;
        FillStream(index);
    }
    else if (slot.countedLoops)
    {
        if (offset > 0)
            offset = ALint(unsigned(offset) % slot.sound->frames);
        slot.passesToQueue = slot.loopCount + 1;
        RefillCountedLoops(index);
    }
    else
        alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcef(source, AL_MAX_GAIN, 16.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    if (slot.monoBound)
    {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
    }
    else
    {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    ApplyChannel(index);
    ApplyVoiceReverbSend(this, slot);
    MakeCurrent(target);
    if (offset > 0)
        alSourcei(source, AL_SAMPLE_OFFSET, offset);
    if (state == AL_PLAYING || state == AL_PAUSED)
    {
        alSourcePlay(source);
        if (state == AL_PAUSED)
            alSourcePause(source);
    }
    ApplyChannelState(index);
    return true;
}

float SystemImpl::ConeGain(const ChannelSlot& slot) const
{
    if (slot.coneOutside >= 360.0f && slot.coneInside >= 360.0f)
        return 1.0f;
    const FMOD_VECTOR o = slot.coneOrientation;
    const FMOD_VECTOR t = {listenerPosition.x - slot.position.x, listenerPosition.y - slot.position.y,
                           listenerPosition.z - slot.position.z};
    const float ol = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z), tl = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    if (ol < 1e-6f || tl < 1e-6f)
        return 1.0f;
    const float cosine = std::min(std::max((o.x * t.x + o.y * t.y + o.z * t.z) / (ol * tl), -1.0f), 1.0f);
    // The angle off the orientation, doubled to compare with the full cone angles.
    const float angle = 2.0f * std::acos(cosine) * 57.29578f;
    if (angle <= slot.coneInside)
        return 1.0f;
    if (angle >= slot.coneOutside)
        return slot.coneOutsideVolume;
    const float t01 = (angle - slot.coneInside) / (slot.coneOutside - slot.coneInside);
    return 1.0f + (slot.coneOutsideVolume - 1.0f) * t01;
}

bool SystemImpl::PlaysMono(const ChannelSlot& slot)
{
    // Centred 2D voices play straight into the output channels at full level; so do 3D voices
    // of multichannel sounds at 3D level 0, which keep their own channel layout. Mono 3D
    // voices stay placed around the listener at every level, so blending is continuous.
    const bool mono = slot.sound != nullptr && slot.sound->channels == 1;
    if (slot.is3D)
        return slot.panLevel > 0.0f || mono;
    return slot.pan != 0.0f && mono;
}

float SystemImpl::DopplerFactor(const ChannelSlot& slot, float level) const
{
    const float scale = dopplerScale * slot.dopplerLevel * level;
    if (scale <= 0.0f)
        return 1.0f;
    const FMOD_VECTOR d = {slot.position.x - listenerPosition.x, slot.position.y - listenerPosition.y,
                           slot.position.z - listenerPosition.z};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (distance < 1e-6f)
        return 1.0f;
    const float speed = 340.0f * distanceFactor;
    const float limit = speed * 0.99f;
    // Positive: the listener moves towards the voice, or the voice away from the listener.
    float towards = (listenerVelocity.x * d.x + listenerVelocity.y * d.y + listenerVelocity.z * d.z) / distance;
    float away = (slot.velocity.x * d.x + slot.velocity.y * d.y + slot.velocity.z * d.z) / distance;
    towards = std::min(std::max(towards * scale, -limit), limit);
    away = std::min(std::max(away * scale, -limit), limit);
    return (speed + towards) / (speed + away);
}

void SystemImpl::RefillCountedLoops(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    if (!slot.countedLoops || slot.source == 0 || slot.passesToQueue <= 0)
        return;
    // Enough passes ahead that a long render never drains the queue between updates.
    const int kQueuedPasses = 256;
    MakeCurrent(slot.device);
    ALint processed = 0, queued = 0;
    alGetSourcei(slot.source, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(slot.source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < processed && queued > 1; ++i, --queued)
    {
        ALuint done = 0;
        alSourceUnqueueBuffers(slot.source, 1, &done);
    }
    ALuint buffer = slot.boundBuffer;
    while (slot.passesToQueue > 0 && queued < kQueuedPasses)
    {
        alSourceQueueBuffers(slot.source, 1, &buffer);
        --slot.passesToQueue;
        ++queued;
    }
}

void SystemImpl::FillStream(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    if (slot.decoder == nullptr || slot.source == 0 || slot.sound == nullptr)
        return;
    MakeCurrent(slot.device);
    ALint processed = 0;
    alGetSourcei(slot.source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed && !slot.streamQueued.empty(); ++i)
    {
        ALuint done = 0;
        alSourceUnqueueBuffers(slot.source, 1, &done);
        slot.streamFree.push_back(done);
        slot.streamQueued.erase(slot.streamQueued.begin());
    }
    const int channelsIn = slot.sound->channels;
    std::vector<float>& block = scratch;
    std::vector<float> converted;
    bool starved = false;
    while (!slot.streamFree.empty() && !slot.streamEnded && !starved)
    {
        block.assign(size_t(kStreamBlockFrames) * size_t(channelsIn), 0.0f);
        const unsigned int start = slot.decodePosition;
        unsigned int got = 0;
        int emptyWraps = 0;
        bool wrapped = false;
        while (got < kStreamBlockFrames)
        {
            unsigned int n = slot.decoder->Read(block.data() + size_t(got) * size_t(channelsIn), kStreamBlockFrames - got);
            got += n;
            slot.decodePosition += n;
            if (n > 0)
            {
                emptyWraps = 0;
                continue;
            }
            // Data still arriving: queue what there is and wait for the rest (the voice plays
            // silence meanwhile, and goes on once blocks are queued again).
            if (slot.decoder->Starved())
            {
                starved = true;
                break;
            }
            // The end of the data: another pass, or the end of the voice.
            if (slot.streamPasses == 0 || ++emptyWraps > 1)
            {
                slot.streamEnded = true;
                break;
            }
            if (slot.streamPasses > 0)
                --slot.streamPasses;
            slot.decoder->Seek(0);
            slot.decodePosition = 0;
            wrapped = true;
        }
        if (got == 0)
            break;
        int format = 0;
        ConvertForVoice(block.data(), channelsIn, slot.sound->layout, got, slot.monoBound, converted, &format,
                        slot.monoBound ? 0.0f : slot.pan, outputChannels);
        ALuint buffer = slot.streamFree.back();
        slot.streamFree.pop_back();
        alBufferData(buffer, ALenum(format), converted.data(), ALsizei(converted.size() * sizeof(float)),
                     slot.sound->frequency);
        alSourceQueueBuffers(slot.source, 1, &buffer);
        slot.streamQueued.push_back(ChannelSlot::StreamBlock{buffer, start, wrapped});
    }
    // A voice the render drained before its next block was ready plays on.
    bool paused = slot.paused;
    for (GroupImpl* g = slot.group; g != nullptr; g = g->parent)
        paused = paused || g->paused;
    ALint state = AL_INITIAL;
    alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED && slot.alPlayed && !slot.streamQueued.empty() && slot.started && !slot.ended && !paused)
        alSourcePlay(slot.source);
}

void SystemImpl::ReleaseStream(ChannelSlot& slot)
{
    std::vector<unsigned int> buffers = slot.streamFree;
    for (const auto& queued : slot.streamQueued)
        buffers.push_back(queued.first);
    if (!buffers.empty() && slot.device != nullptr)
    {
        MakeCurrent(slot.device);
        if (slot.source != 0)
        {
            alSourceStop(slot.source);
            alSourcei(slot.source, AL_BUFFER, 0);
        }
        alDeleteBuffers(ALsizei(buffers.size()), buffers.data());
    }
    slot.streamFree.clear();
    slot.streamQueued.clear();
    Delete(slot.decoder);
    slot.decoder = nullptr;
}

unsigned int SystemImpl::StreamPosition(const ChannelSlot& slot) const
{
    if (slot.decoder == nullptr || slot.source == 0 || slot.sound == nullptr || slot.sound->frames == 0)
        return 0;
    if (slot.streamQueued.empty())
        return slot.decodePosition % slot.sound->frames;
    MakeCurrent(slot.device);
    ALint offset = 0;
    alGetSourcei(slot.source, AL_SAMPLE_OFFSET, &offset);
    return unsigned((uint64_t(slot.streamQueued.front().second) + uint64_t(offset)) % slot.sound->frames);
}

void SystemImpl::SeekStream(int index, unsigned int frame)
{
    ChannelSlot& slot = channels[size_t(index)];
    if (slot.decoder == nullptr || slot.source == 0)
        return;
    MakeCurrent(slot.device);
    ALint state = AL_INITIAL;
    alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
    alSourceStop(slot.source);
    alSourcei(slot.source, AL_BUFFER, 0);
    for (const auto& queued : slot.streamQueued)
        slot.streamFree.push_back(queued.first);
    slot.streamQueued.clear();
    slot.decoder->Seek(frame);
    slot.decodePosition = frame;
    slot.stepLock.valid = false;
    slot.streamEnded = false;
    FillStream(index);
    if (state == AL_PLAYING || state == AL_PAUSED)
    {
        alSourcePlay(slot.source);
        if (state == AL_PAUSED)
            alSourcePause(slot.source);
    }
}

void SystemImpl::SetStreamLooping(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    if (slot.decoder == nullptr || slot.source == 0 || slot.sound == nullptr)
        return;
    const bool looping = (slot.mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0;
    slot.streamPasses = !looping ? 0 : slot.loopCount < 0 ? -1 : slot.loopCount;
    MakeCurrent(slot.device);
    ALint state = AL_INITIAL;
    alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
    // A voice the render already drained has ended; it is not woken.
    if (state == AL_STOPPED && slot.alPlayed)
        return;
    if (!looping)
    {
        // Blocks of the next pass already queued are taken back: the voice ends with this pass.
        bool queuedWrap = false;
        for (const auto& queued : slot.streamQueued)
            queuedWrap = queuedWrap || queued.wraps;
        if (queuedWrap)
            SeekStream(index, StreamPosition(slot));
        return;
    }
    // The decoder stopped at the end: it goes on into the next pass behind what is queued.
    if (slot.streamEnded)
    {
        slot.streamEnded = false;
        FillStream(index);
    }
}

void SystemImpl::UpdateVirtualVoices()
{
    voicesUnranked = false;
    voiceSlotVisits += usedChannelEnd;
    std::vector<int> voices;
    for (size_t i = 0; i < usedChannelEnd; ++i)
        if (channels[i].used && channels[i].sound != nullptr && !channels[i].ended)
            voices.push_back(int(i));
    const size_t real = size_t(std::max(softwareChannels, 0));
    if (voices.size() > real)
    {
        // Each voice's audibility is worked out once, not on every comparison: the walk up its
        // groups was most of a sort that runs on every played sound.
        struct RankedVoice
        {
            int priority;
            float audibility;
            int index;
        };
        std::vector<RankedVoice> ranked;
        ranked.reserve(voices.size());
        for (int i : voices)
        {
            const ChannelSlot& s = channels[size_t(i)];
            float value = s.mute ? 0.0f : s.volume * (s.is3D ? s.rolloffGain : 1.0f);
            for (GroupImpl* g = s.group; g != nullptr; g = g->parent)
                value *= g->Gain() * g->audibilityFactor;
            ranked.push_back(RankedVoice{s.priority, value, i});
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const RankedVoice& x, const RankedVoice& y) {
            if (x.priority != y.priority)
                return x.priority < y.priority;
            return x.audibility > y.audibility;
        });
        for (size_t r = 0; r < ranked.size(); ++r)
            voices[r] = ranked[r].index;
    }
    for (size_t rank = 0; rank < voices.size(); ++rank)
    {
        ChannelSlot& slot = channels[size_t(voices[rank])];
        const bool silent = rank >= real;
        if (slot.virtualized != silent)
        {
            slot.virtualized = silent;
            ApplyChannel(voices[rank]);
        }
    }
}

int SystemImpl::AllocateChannel(int priority)
{
    // The lowest free slot, as before; the slots below the first free one are all in use.
    for (size_t i = freeChannelFrom; i < channels.size(); ++i)
    {
        ++voiceSlotVisits;
        if (!channels[i].used)
        {
            freeChannelFrom = i;
            return int(i);
        }
    }
    freeChannelFrom = channels.size();
    // Every slot in use: the voice that matters least is stolen.
    int victim = -1;
    for (size_t i = 0; i < channels.size(); ++i)
    {
        ++voiceSlotVisits;
        const ChannelSlot& slot = channels[i];
        // Larger numbers matter less; among equals the quietest goes first.
        if (slot.priority < priority)
            continue;
        if (victim < 0)
        {
            victim = int(i);
            continue;
        }
        const ChannelSlot& best = channels[size_t(victim)];
        const float level = slot.mute ? 0.0f : slot.volume * slot.rolloffGain;
        const float bestLevel = best.mute ? 0.0f : best.volume * best.rolloffGain;
        if (slot.priority > best.priority || (slot.priority == best.priority && level < bestLevel))
            victim = int(i);
    }
    if (victim < 0)
        return -1;
    // The stolen voice ends: its owner hears of it as of any ending, then the slot is reused.
    ChannelSlot& stolen = channels[size_t(victim)];
    FMOD_CHANNEL_CALLBACK callback = stolen.callback;
    Channel* handle = MakeChannelHandle(this, victim);
    if (callback != nullptr)
        callback(reinterpret_cast<FMOD_CHANNEL*>(handle), FMOD_CHANNEL_CALLBACKTYPE_END, nullptr, nullptr);
    if (channels[size_t(victim)].used)
        ReleaseChannel(victim);
    return victim;
}

// Gain, pitch, looping and 3D values of one voice from its own settings and its groups.
void SystemImpl::ApplyChannel(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    float gain = slot.mute ? 0.0f : slot.volume;
    float pitch = 1.0f;
    bool withinDevice = true;
    for (GroupImpl* g = slot.group; g != nullptr; g = g->parent)
    {
        if (g->device != nullptr || g == master)
            withinDevice = false;
        if (withinDevice)
            gain *= g->Gain();
        pitch *= g->pitch;
    }
    if (slot.dspFeed != nullptr)
    {
        MakeCurrent(slot.dspFeed->parent);
        alSourcef(slot.dspFeed->source, AL_GAIN, gain);
        return;
    }
    if (slot.source == 0 || slot.sound == nullptr)
        return;
    // The 3D level blends the distance attenuation in: level 0 is a plain 2D voice.
    const float level = std::min(std::max(slot.panLevel, 0.0f), 1.0f);
    if (slot.is3D)
        gain *= 1.0f + (slot.rolloffGain * ConeGain(slot) - 1.0f) * level;
    if (slot.virtualized)
        gain = 0.0f;
    float rate = float(slot.sound->frequency > 0 ? slot.sound->frequency : sampleRate);
    if (slot.is3D)
        pitch *= DopplerFactor(slot, level);
    // Only what changed since the source last heard from us is sent.
    AppliedSourceState& applied = slot.applied;
    bool current = false;
    auto use = [&]() {
        if (!current)
            MakeCurrent(slot.device);
        current = true;
    };
    auto position = [&](float x, float y, float z) {
        if (applied.valid && applied.positioned && applied.position[0] == x && applied.position[1] == y &&
            applied.position[2] == z)
            return;
        use();
        alSource3f(slot.source, AL_POSITION, x, y, z);
        applied.positioned = true;
        applied.position[0] = x;
        applied.position[1] = y;
        applied.position[2] = z;
    };
    if (!applied.valid || applied.gain != gain)
    {
        use();
        alSourcef(slot.source, AL_GAIN, gain);
        applied.gain = gain;
    }
    // The game's pitch is sent at once; the step lock's nudge of the last piece rides on it.
    slot.stepLock.nominal = std::max(0.0001f, slot.frequency / rate * pitch);
    const float sourcePitch = slot.stepLock.nominal * slot.stepLock.nudge;
    if (!applied.valid || applied.pitch != sourcePitch)
    {
        use();
        alSourcef(slot.source, AL_PITCH, sourcePitch);
        applied.pitch = sourcePitch;
    }
    const int looping =
        (slot.mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0 && !slot.countedLoops && slot.decoder == nullptr ? AL_TRUE
                                                                                                                   : AL_FALSE;
    if (!applied.valid || applied.looping != looping)
    {
        use();
        alSourcei(slot.source, AL_LOOPING, looping);
        applied.looping = looping;
    }
    const bool spatial = slot.is3D && slot.monoBound;
    if (!spatial && slot.monoBound)
    {
        // A panned 2D mono voice sits on the listener's front half circle.
        const float pan = std::min(std::max(slot.pan, -1.0f), 1.0f);
        position(pan, 0.0f, -std::sqrt(1.0f - pan * pan));
    }
    if (!spatial)
    {
        applied.valid = true;
        return;
    }
    {
        // Panning by direction only (the distance is in the gain): the voice sits on the unit
        // sphere around the listener, between its 3D direction and the stereo pan's direction
        // in front by the 3D level.
        FMOD_VECTOR f = listenerForward, u = listenerUp;
        const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z), ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        f = fl > 1e-6f ? FMOD_VECTOR{f.x / fl, f.y / fl, f.z / fl} : FMOD_VECTOR{0.0f, 0.0f, 1.0f};
        u = ul > 1e-6f ? FMOD_VECTOR{u.x / ul, u.y / ul, u.z / ul} : FMOD_VECTOR{0.0f, 1.0f, 0.0f};
        // Left-handed: right = up x forward.
        const FMOD_VECTOR r = {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
        const FMOD_VECTOR d = {slot.position.x - listenerPosition.x, slot.position.y - listenerPosition.y,
                               slot.position.z - listenerPosition.z};
        float lx = d.x * r.x + d.y * r.y + d.z * r.z, ly = d.x * u.x + d.y * u.y + d.z * u.z,
              lz = d.x * f.x + d.y * f.y + d.z * f.z;
        const float ll = std::sqrt(lx * lx + ly * ly + lz * lz);
        if (ll > 1e-6f)
        {
            lx /= ll;
            ly /= ll;
            lz /= ll;
        }
        else
        {
            lx = 0.0f;
            ly = 0.0f;
            lz = 1.0f;
        }
        // Spread widens the voice around its direction: at 180 degrees it sits in the middle,
        // at 360 its sides are swapped.
        if (slot.spread > 0.0f)
        {
            const float side = lx * std::cos(slot.spread * 0.5f * 0.017453292f);
            const float rest = std::sqrt(std::max(0.0f, 1.0f - side * side));
            const float other = std::sqrt(ly * ly + lz * lz);
            ly = other > 1e-6f ? ly / other * rest : 0.0f;
            lz = other > 1e-6f ? lz / other * rest : rest;
            lx = side;
        }
        const float pan = std::min(std::max(slot.pan, -1.0f), 1.0f);
        float bx = lx * level + pan * (1.0f - level), by = ly * level,
              bz = lz * level + std::sqrt(1.0f - pan * pan) * (1.0f - level);
        const float bl = std::sqrt(bx * bx + by * by + bz * bz);
        if (bl > 1e-6f)
        {
            bx /= bl;
            by /= bl;
            bz /= bl;
        }
        else
        {
            bx = pan;
            by = 0.0f;
            bz = std::sqrt(1.0f - pan * pan);
        }
        if (!applied.valid || !applied.relative)
        {
            use();
            alSourcei(slot.source, AL_SOURCE_RELATIVE, AL_TRUE);
            applied.relative = true;
        }
        position(bx, by, -bz);
        if (!applied.valid || !applied.still)
        {
            use();
            alSource3f(slot.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            applied.still = true;
        }
    }
    applied.valid = true;
}

void SystemImpl::ApplyChannelState(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    bool paused = slot.paused;
    for (GroupImpl* g = slot.group; g != nullptr; g = g->parent)
        paused = paused || g->paused;
    bool wantPlaying = slot.started && !slot.ended && !paused;
    if (slot.dspFeed != nullptr)
        return;
    if (slot.source == 0)
        return;
    MakeCurrent(slot.device);
    ALint state = AL_INITIAL;
    alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
    if (wantPlaying)
    {
        if (state == AL_STOPPED && slot.alPlayed && (slot.decoder == nullptr || slot.streamEnded))
        {
            slot.ended = true;
            return;
        }
        if (state != AL_PLAYING)
        {
            alSourcePlay(slot.source);
            slot.alPlayed = true;
        }
    }
    else if (state == AL_PLAYING)
        alSourcePause(slot.source);
}

void SystemImpl::ApplyGroupTree()
{
    for (size_t i = 0; i < usedChannelEnd; ++i)
        if (channels[i].used)
        {
            ApplyChannel(int(i));
            ApplyChannelState(int(i));
        }
    for (GroupImpl* group : groups)
    {
        if (group->feed == nullptr)
            continue;
        float gain = group->Gain();
        for (GroupImpl* g = group->parent; g != nullptr && g->device == nullptr && g != master; g = g->parent)
            gain *= g->Gain();
        MakeCurrent(group->feed->parent);
        alSourcef(group->feed->source, AL_GAIN, gain);
    }
}

void SystemImpl::ReleaseChannel(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    if (slot.source != 0 && slot.device != nullptr)
    {
        MakeCurrent(slot.device);
        alSourceStop(slot.source);
        alSourcei(slot.source, AL_BUFFER, 0);
        alDeleteSources(1, &slot.source);
        if (slot.sendFilter != 0)
            alDeleteFilters(1, &slot.sendFilter);
    }
    ReleaseStream(slot);
    if (slot.balancedBuffer != 0 && slot.device != nullptr)
    {
        MakeCurrent(slot.device);
        alDeleteBuffers(1, &slot.balancedBuffer);
    }
    if (slot.dspFeed != nullptr)
        DestroyFeed(this, slot.dspFeed);
    uint16_t generation = uint16_t(slot.generation + 1);
    slot = ChannelSlot();
    slot.generation = generation == 0 ? 1 : generation;
    freeChannelFrom = std::min(freeChannelFrom, size_t(index));
}

// -------------------------------------------------------------------------------------------
// Rendering.

void SystemImpl::ApplyDueEvents(uint64_t clock)
{
    for (size_t i = 0; i < usedChannelEnd; ++i)
    {
        ChannelSlot& slot = channels[i];
        if (!slot.used)
            continue;
        bool changed = false;
        if (!slot.started && slot.startTick <= clock)
        {
            slot.started = true;
            changed = true;
        }
        if (slot.pauseTick != 0 && slot.pauseTick <= clock)
        {
            slot.pauseTick = 0;
            slot.paused = true;
            changed = true;
        }
        if (slot.endTick != 0 && slot.endTick <= clock && !slot.ended)
        {
            slot.endTick = 0;
            slot.ended = true;
            if (slot.source != 0)
            {
                MakeCurrent(slot.device);
                alSourceStop(slot.source);
            }
        }
        if (changed)
            ApplyChannelState(int(i));
    }
}

uint64_t SystemImpl::NextEventTick(uint64_t clock) const
{
    uint64_t next = UINT64_MAX;
    for (const ChannelSlot& slot : channels)
    {
        if (!slot.used)
            continue;
        if (!slot.started && slot.startTick > clock)
            next = std::min(next, slot.startTick);
        if (slot.pauseTick > clock)
            next = std::min(next, slot.pauseTick);
        if (slot.endTick > clock)
            next = std::min(next, slot.endTick);
    }
    return next;
}

void SystemImpl::RenderDevice(MixDevice* device, unsigned int frames, float* out)
{
    size_t samples = size_t(frames) * size_t(outputChannels);
    if (!device->feeds.empty())
    {
        std::vector<float> block(samples);
        // Copy: pulling a feed may add or drop feeds of deeper devices, never of this one.
        std::vector<Feed*> feeds = device->feeds;
        for (Feed* feed : feeds)
        {
            if (feed->group != nullptr)
                PullUnit(feed->group->head, frames, block.data());
            else if (feed->dsp != nullptr)
            {
                const ChannelSlot& slot = channels[size_t(feed->channelSlot)];
                bool paused = slot.paused || !slot.started || slot.ended;
                for (GroupImpl* g = slot.group; g != nullptr; g = g->parent)
                    paused = paused || g->paused;
                // Frames at the channel's frequency, read at the output's rate.
                const double step = double(slot.frequency) / double(sampleRate);
                if (paused || !(step > 0.0))
                    std::fill(block.begin(), block.end(), 0.0f);
                else if (step == 1.0 && !feed->resampling)
                    PullUnit(feed->dsp, frames, block.data());
                else
                {
                    struct Pull
                    {
                        SystemImpl* system;
                        DSPImpl* unit;
                    } pull = {this, feed->dsp};
                    // Pieces of one render pull the unit several times in one tick: each is
                    // its own (PullUnit would hand a unit of two outputs its last piece again).
                    FeedResample(
                        *feed, std::min(step, kMaxFeedStep), outputChannels, block.data(), frames,
                        [](void* context, unsigned int count, float* to) {
                            Pull* p = static_cast<Pull*>(context);
                            p->system->PullUnitOnce(p->unit, count, to);
                        },
                        &pull, std::max(dspBufferLength, 1u));
                }
            }
            QueueFeed(this, feed, block.data(), frames);
        }
    }
    MakeCurrent(device);
    alcRenderSamplesSOFT(static_cast<ALCdevice*>(device->device), out, ALCsizei(frames));
}

// Units connected as extra inputs of a unit are pulled and mixed in; the units of child groups
// that mix in the same device (their voices are OpenAL's) pass on their own extra inputs.
void SystemImpl::AddExtraInputs(DSPImpl* unit, unsigned int frames, float* in, std::vector<float>& part)
{
    size_t samples = size_t(frames) * size_t(outputChannels);
    for (ConnImpl* connection : unit->inputs)
    {
        if (connection->groupLink)
        {
            DSPImpl* child = connection->input;
            if (child->groupOwner != nullptr && child->groupOwner->device == nullptr && !child->visiting)
            {
                child->visiting = true;
                AddExtraInputs(child, frames, in, part);
                child->visiting = false;
            }
            continue;
        }
        part.resize(samples);
        PullUnit(connection->input, frames, part.data());
        for (size_t i = 0; i < samples; ++i)
            in[i] += part[i] * connection->mix;
    }
}

void SystemImpl::PullUnit(DSPImpl* unit, unsigned int frames, float* out)
{
    if (unit == nullptr || unit->visiting || unit->outputs.size() < 2)
    {
        PullUnitOnce(unit, frames, out);
        return;
    }
    const size_t samples = size_t(frames) * size_t(outputChannels);
    const uint64_t tick = dspClock.load(std::memory_order_relaxed);
    if (unit->pieceTick == tick && unit->pieceFrames == frames && unit->pieceBlock.size() == samples)
    {
        std::copy(unit->pieceBlock.begin(), unit->pieceBlock.end(), out);
        return;
    }
    PullUnitOnce(unit, frames, out);
    unit->pieceBlock.assign(out, out + samples);
    unit->pieceTick = tick;
    unit->pieceFrames = frames;
}

void SystemImpl::PullUnitOnce(DSPImpl* unit, unsigned int frames, float* out)
{
    size_t samples = size_t(frames) * size_t(outputChannels);
    if (unit == nullptr || unit->visiting)
    {
        std::fill(out, out + samples, 0.0f);
        return;
    }
    if (unit->silentWhenInactive && !unit->active)
    {
        std::fill(out, out + samples, 0.0f);
        return;
    }
    unit->visiting = true;
    GroupImpl* group = unit->groupOwner;
    // A plain unit with one input at full mix that runs nothing passes its input straight on.
    if (group == nullptr && unit->inputs.size() == 1 && !unit->inputs[0]->groupLink && unit->inputs[0]->mix == 1.0f &&
        (unit->isOutputUnit || !unit->active || unit->bypass ||
         (unit->description.read == nullptr && unit->type == FMOD_DSP_TYPE_UNKNOWN)))
    {
        PullUnit(unit->inputs[0]->input, frames, out);
        unit->visiting = false;
        return;
    }
    std::vector<float> input;
    float* in = out;
    if (group != nullptr)
    {
        MixDevice* device = group == master ? root : group->device;
        if (device != nullptr)
        {
            RenderDevice(device, frames, out);
            if (group == master)
            {
                float gain = master->mute ? 0.0f : master->volume;
                if (gain != 1.0f)
                    for (size_t i = 0; i < samples; ++i)
                        out[i] *= gain;
            }
        }
        else
            std::fill(out, out + samples, 0.0f);
    }
    else
    {
        input.assign(samples, 0.0f);
        in = input.data();
    }
    std::vector<float> part;
    AddExtraInputs(unit, frames, in, part);
    if (group == nullptr)
    {
        bool run = unit->active && !unit->bypass && !unit->isOutputUnit;
        if (run && unit->description.read != nullptr)
        {
            const int own = unit->description.channels;
            if (own > 0 && own != outputChannels)
            {
                // A unit of fixed channels generates its own layout (its input is not its
                // concern): it is read with that count and mixed down as direct voices are.
                std::vector<float> ownIn(size_t(frames) * size_t(own), 0.0f), ownOut(ownIn.size(), 0.0f);
                FMOD_RESULT result = unit->description.read(&unit->state, ownIn.data(), ownOut.data(), frames, own, own);
                (void)result;
                MixToLayout(ownOut.data(), own, out, outputChannels, frames);
            }
            else
            {
                FMOD_RESULT result = unit->description.read(&unit->state, in, out, frames, outputChannels, outputChannels);
                (void)result;
            }
        }
        else if (run && unit->type != FMOD_DSP_TYPE_UNKNOWN)
            ProcessBuiltin(unit, in, out, frames, outputChannels, sampleRate);
        else
            std::copy(in, in + samples, out);
    }
    else if (!group->history.empty())
    {
        // The newest samples into the ring, in at most two copies.
        size_t size = group->history.size();
        const float* source = out;
        size_t count = samples;
        if (count > size)
        {
            source += count - size;
            count = size;
        }
        size_t first = std::min(count, size - group->historyPosition);
        std::memcpy(group->history.data() + group->historyPosition, source, first * sizeof(float));
        std::memcpy(group->history.data(), source + first, (count - first) * sizeof(float));
        group->historyPosition = (group->historyPosition + count) % size;
    }
    unit->visiting = false;
}

FMOD_RESULT SystemImpl::RenderFrames(float* out, unsigned int frames)
{
    if (!initialized || root == nullptr)
    {
        std::fill(out, out + size_t(frames) * size_t(outputChannels), 0.0f);
        return FMOD_ERR_UNINITIALIZED;
    }
    if (topologyDirty)
        RebuildTopology();
    if (voicesUnranked)
        UpdateVirtualVoices();
    unsigned int done = 0;
    while (done < frames)
    {
        uint64_t clock = dspClock.load(std::memory_order_relaxed);
        ApplyDueEvents(clock);
        unsigned int count = frames - done;
        // Streams are topped up between short renders, so their queues never run dry.
        // A user stream's read callback runs only from update (the caller's thread, never the
        // output thread, so scripts behind it are not entered from the mixer); its queue
        // holds enough for the frames between updates.
        bool streaming = false;
        for (size_t i = 0; i < usedChannelEnd; ++i)
            if (channels[i].used && channels[i].decoder != nullptr)
            {
                if (channels[i].sound->userRead == nullptr || channels[i].sound->data != nullptr)
                    FillStream(int(i));
                streaming = true;
            }
        if (streaming)
            count = std::min(count, kStreamRenderFrames);
        // Units see at most one DSP block at a time: their side-chain buffers hold one block.
        count = std::min(count, std::max(dspBufferLength, 1u));
        uint64_t next = NextEventTick(clock);
        if (next != UINT64_MAX && next - clock < count)
            count = unsigned(next - clock);
        LockVoiceSteps(count);
        PullUnit(outputUnit, count, out + size_t(done) * size_t(outputChannels));
        dspClock.store(clock + count, std::memory_order_release);
        done += count;
    }
    return FMOD_OK;
}

void SystemImpl::SendVoicePitch(ChannelSlot& slot, float nudge)
{
    slot.stepLock.nudge = nudge;
    const float pitch = slot.stepLock.nominal * nudge;
    if (!slot.applied.valid || slot.stepLock.nominal <= 0.0f || slot.applied.pitch == pitch)
        return;
    alSourcef(slot.source, AL_PITCH, pitch);
    slot.applied.pitch = pitch;
}

// OpenAL steps through a voice by the rates' ratio rounded to its fixed point (1/4096 of a
// frame), a pitch off by up to 0.05 %: ten minutes at 8 kHz end 293 ms early. Before each piece
// the voice's position is compared with where the exact ratio puts it, and the pitch sent is
// nudged (at most 0.3 %, settling near 1/4096 of a step) to win back what it owes over about a
// tenth of a second, so the rounded step alternates with its neighbour and averages exact. A
// voice not playing, sought or moved starts its lock anew.
void SystemImpl::LockVoiceSteps(unsigned int frames)
{
    constexpr double kMaxNudge = 0.003;
    const double horizon = std::max(double(frames), double(sampleRate) * 0.1);
    for (size_t i = 0; i < usedChannelEnd; ++i)
    {
        ChannelSlot& slot = channels[i];
        VoiceStepLock& lock = slot.stepLock;
        if (!slot.used || slot.source == 0 || slot.dspFeed != nullptr || slot.sound == nullptr ||
            slot.sound->frames == 0 || slot.device == nullptr || !slot.applied.valid)
            continue;
        bool paused = slot.paused || !slot.started || slot.ended;
        for (GroupImpl* g = slot.group; g != nullptr; g = g->parent)
            paused = paused || g->paused;
        MakeCurrent(slot.device);
        ALint state = AL_INITIAL;
        alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
        if (paused || state != AL_PLAYING)
        {
            lock.valid = false;
            lock.owed = 0.0;
            SendVoicePitch(slot, 1.0f);
            continue;
        }
        unsigned int position = 0;
        if (slot.decoder != nullptr)
            position = StreamPosition(slot);
        else
        {
            ALint offset = 0;
            alGetSourcei(slot.source, AL_SAMPLE_OFFSET, &offset);
            position = unsigned(std::max(offset, 0)) % slot.sound->frames;
        }
        const double rate = double(slot.sound->frequency > 0 ? slot.sound->frequency : sampleRate);
        const double step = double(lock.nominal) * rate / double(sampleRate);
        if (lock.valid)
        {
            // Positions are within the sound: a loop may have come round, more than once
            // for a short loop played fast, so the frames moved are the ones nearest what was due.
            const double frames = double(slot.sound->frames);
            double moved = double(position) - double(lock.position);
            if (moved < 0.0)
                moved += frames;
            moved += frames * std::max(0.0, std::round((lock.due - moved) / frames));
            lock.owed += lock.due - moved;
            // Beyond any nudge's reach (a jump the kit did not make, a device not rendered):
            // the voice is where it is.
            if (std::fabs(lock.owed) > 32.0 + 0.01 * lock.due)
                lock.owed = 0.0;
        }
        else
            lock.owed = 0.0;
        lock.valid = true;
        lock.position = position;
        lock.due = step * double(frames);
        const double nudge = step > 0.0 ? std::clamp(lock.owed / (horizon * step), -kMaxNudge, kMaxNudge) : 0.0;
        SendVoicePitch(slot, float(1.0 + nudge));
    }
}

// -------------------------------------------------------------------------------------------
// Output.

FMOD_RESULT SystemImpl::StartOutput()
{
    if (activeOutput == FMOD_OUTPUTTYPE_NOSOUND_NRT)
        return FMOD_OK;
    if (activeOutput != FMOD_OUTPUTTYPE_NOSOUND)
    {
        bool ready;
        {
            std::lock_guard<std::mutex> guard(s_DriversLock);
            ready = EnsureSDLAudio();
        }
        if (!ready)
        {
            pal::NoteAudioOutput("sound", false);
            return FMOD_ERR_OUTPUT_INIT;
        }
        char name[256] = {};
        bool named = DriverInfo(driver, name, sizeof(name), nullptr, nullptr);
        SDL_AudioSpec want = {};
        want.freq = sampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = Uint8(outputChannels);
        want.samples = Uint16(std::min(dspBufferLength, 8192u));
        want.callback = SDLOutputCallback;
        want.userdata = this;
        SDL_AudioSpec have = {};
        // SDL opens the device paused: its callback does not run, and SDL takes no lock of the
        // device's that the callback runs under, until ResumeOutput.
        NoteDeviceCall(this, "open");
        sdlDevice = SDL_OpenAudioDevice(named && !s_UseTestDrivers ? name : nullptr, 0, &want, &have, 0);
        pal::NoteAudioOutput("sound", sdlDevice != 0);
        if (sdlDevice == 0)
            return FMOD_ERR_OUTPUT_INIT;
        return FMOD_OK;
    }
    outputRunning.store(true);
    outputThread = std::thread([this]() {
        std::vector<float> block(size_t(dspBufferLength) * size_t(outputChannels));
        double period = double(dspBufferLength) / double(sampleRate);
        double deadline = MonotonicSeconds();
        while (outputRunning.load())
        {
            {
                std::lock_guard guard(lock);
                RenderFrames(block.data(), dspBufferLength);
            }
            deadline += period;
            double now = MonotonicSeconds();
            if (deadline < now - 0.5)
                deadline = now; // after a stall, do not race to catch up
            if (deadline > now)
            {
                timespec wait;
                double target = deadline;
                wait.tv_sec = time_t(target);
                wait.tv_nsec = long((target - double(wait.tv_sec)) * 1e9);
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wait, nullptr);
            }
        }
        ReleaseCurrent();
    });
    return FMOD_OK;
}

void SystemImpl::ResumeOutput()
{
    if (sdlDevice == 0)
        return;
    NoteDeviceCall(this, "unpause");
    SDL_PauseAudioDevice(sdlDevice, 0);
}

void SystemImpl::StopOutput()
{
    unsigned int device = 0;
    std::thread thread;
    {
        std::lock_guard guard(lock);
        device = std::exchange(sdlDevice, 0u);
        thread = std::move(outputThread);
    }
    // SDL's close waits for a callback under way, which waits for the lock.
    if (device != 0)
    {
        NoteDeviceCall(this, "close");
        SDL_CloseAudioDevice(device);
    }
    if (thread.joinable())
    {
        outputRunning.store(false);
        thread.join();
    }
}

bool SystemImpl::IsDeviceOutput(FMOD_OUTPUTTYPE output)
{
    return output != FMOD_OUTPUTTYPE_NOSOUND && output != FMOD_OUTPUTTYPE_NOSOUND_NRT;
}

void SystemImpl::CloseAll()
{
    while (!sounds.empty())
        DestroySound(sounds.back());
    for (size_t i = 0; i < usedChannelEnd; ++i)
        if (channels[i].used)
            ReleaseChannel(int(i));
    // A handle from this start must not name a voice of the next one: each slot's generation
    // goes on from where it was.
    if (retiredGenerations.size() < channels.size())
        retiredGenerations.resize(channels.size(), 1);
    for (size_t i = 0; i < channels.size(); ++i)
        retiredGenerations[i] = channels[i].generation;
    channels.clear();
    usedChannelEnd = 0;
    freeChannelFrom = 0;
    voicesUnranked = false;
    while (!dsps.empty())
        DestroyDSP(dsps.back());
    // Devices first (their feeds refer to groups), then the groups.
    for (GroupImpl* group : groups)
        if (group->device != nullptr)
        {
            DestroyMixDevice(group->device);
            group->device = nullptr;
        }
    DestroyMixDevice(root);
    root = nullptr;
    for (GroupImpl* group : groups)
        Delete(group);
    groups.clear();
    for (ReverbImpl* reverb : reverbs)
        Delete(reverb);
    reverbs.clear();
    master = nullptr;
    outputUnit = nullptr;
    alcSetThreadContext(nullptr);
}
} // namespace kit

// ---------------------------------------------------------------------------------------------
// Global calls.

using kit::SystemImpl;

FMOD_RESULT Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                              FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                              FMOD_MEMORY_TYPE memtypeflags)
{
    if (poolmem != nullptr || poollen != 0)
        return FMOD_ERR_UNSUPPORTED;
    if ((useralloc == nullptr) != (userfree == nullptr))
        return FMOD_ERR_INVALID_PARAM;
    kit::s_Memory.alloc = useralloc;
    kit::s_Memory.realloc = userrealloc;
    kit::s_Memory.free = userfree;
    kit::s_Memory.mask = memtypeflags;
    return FMOD_OK;
}

FMOD_RESULT System_Create(System** system)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    std::lock_guard<std::mutex> guard(kit::s_SystemsLock);
    for (int i = 0; i < kit::kMaxSystems; ++i)
    {
        if (kit::s_Systems[i].load(std::memory_order_relaxed) != nullptr)
            continue;
        SystemImpl* created = kit::New<SystemImpl>();
        if (created == nullptr)
            return FMOD_ERR_MEMORY;
        created->index = i;
        kit::s_Systems[i].store(created, std::memory_order_release);
        *system = created;
        return FMOD_OK;
    }
    return FMOD_ERR_MEMORY;
}

FMOD_RESULT Debug_SetLevel(unsigned int level)
{
    kit::s_DebugLevel.store(level);
    return FMOD_OK;
}

FMOD_RESULT Debug_GetLevel(unsigned int* level)
{
    if (level == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *level = kit::s_DebugLevel.load();
    return FMOD_OK;
}

void SetTestDrivers(const TestDriver* drivers, int count)
{
    std::lock_guard<std::mutex> guard(kit::s_DriversLock);
    kit::s_UseTestDrivers = true;
    kit::s_TestDrivers.assign(drivers, drivers + (count > 0 ? count : 0));
}

void SetTestDriverFailures(FMOD_RESULT failSetDriver, int refusedRate)
{
    std::lock_guard<std::mutex> guard(kit::s_DriversLock);
    kit::s_SetDriverFailure = failSetDriver;
    kit::s_RefusedRate = refusedRate;
}

void ClearTestDrivers()
{
    std::lock_guard<std::mutex> guard(kit::s_DriversLock);
    kit::s_UseTestDrivers = false;
    kit::s_TestDrivers.clear();
    kit::s_SetDriverFailure = FMOD_OK;
    kit::s_RefusedRate = 0;
}

void SetForcedOutputType(int outputType)
{
    kit::s_ForcedOutput.store(outputType);
}

void SetOutputDeviceCallObserver(OutputDeviceCallObserver observer)
{
    kit::s_DeviceCallObserver.store(observer);
}

void SetOutputDeviceBlockObserver(OutputDeviceBlockObserver observer)
{
    kit::s_DeviceBlockObserver.store(observer);
}

void SignalDeviceListChanged()
{
    kit::s_DeviceListSignal.store(true);
}

// ---------------------------------------------------------------------------------------------
// System.

#define KIT_SYSTEM                                                                                                     \
    SystemImpl* self = static_cast<SystemImpl*>(this);                                                                 \
    kit::CallLock guard(self)

FMOD_RESULT System::release()
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (kit::ReportWaitUnderLock(self, 0, "System::release"))
        return FMOD_ERR_NOTREADY;
    close();
    {
        std::lock_guard<std::mutex> guard(kit::s_SystemsLock);
        kit::s_Systems[self->index].store(nullptr, std::memory_order_release);
    }
    kit::Delete(self);
    return FMOD_OK;
}

FMOD_RESULT System::setOutput(FMOD_OUTPUTTYPE output)
{
    KIT_SYSTEM;
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    self->output = output;
    return FMOD_OK;
}

FMOD_RESULT System::getOutput(FMOD_OUTPUTTYPE* output)
{
    KIT_SYSTEM;
    if (output == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *output = self->initialized ? self->activeOutput : self->output;
    return FMOD_OK;
}

// The driver list is read without the system's lock (the drivers' own lock guards it): SDL reads
// its device list under a lock it holds while it stops a device that went away, whose own lock
// SDL holds around the callback, which takes the system's lock. Inside a call scope the scope's
// hold stays.
FMOD_RESULT System::getNumDrivers(int* numdrivers)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (numdrivers == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    FMOD_OUTPUTTYPE output;
    {
        kit::CallLock guard(self);
        output = self->output;
    }
    if (output == FMOD_OUTPUTTYPE_NOSOUND || output == FMOD_OUTPUTTYPE_NOSOUND_NRT)
    {
        *numdrivers = 0;
        return FMOD_OK;
    }
    kit::NoteDeviceCall(self, "list");
    *numdrivers = kit::DriverCount();
    return FMOD_OK;
}

FMOD_RESULT System::getDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    kit::NoteDeviceCall(self, "list");
    return kit::DriverInfo(id, name, namelen, guid, nullptr) ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT System::getDriverCaps(int id, FMOD_CAPS* caps, int* controlpaneloutputrate,
                                  FMOD_SPEAKERMODE* controlpanelspeakermode)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    kit::NoteDeviceCall(self, "list");
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_STEREO;
    int count = kit::DriverCount();
    if (count > 0 && !kit::DriverInfo(id, nullptr, 0, nullptr, &mode))
        return FMOD_ERR_INVALID_PARAM;
    if (caps != nullptr)
        *caps = 0;
    if (controlpaneloutputrate != nullptr)
        *controlpaneloutputrate = 48000;
    if (controlpanelspeakermode != nullptr)
        *controlpanelspeakermode = mode;
    return FMOD_OK;
}

FMOD_RESULT System::setDriver(int driverIndex)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    // A switch is refused inside a call scope (below); outside one the output's lock comes first.
    std::unique_lock output(self->outputLock, std::defer_lock);
    if (self->lock.HoldsHere() == 0)
        output.lock();
    // The list before the lock (see getNumDrivers). Once the switch has closed the device,
    // StartOutput reads the driver's name and opens it under the lock: no callback of this
    // system runs then.
    kit::NoteDeviceCall(self, "list");
    const int count = kit::DriverCount();
    const FMOD_RESULT failure = kit::DriverSetFailure();
    std::unique_lock guard(self->lock);
    if (driverIndex < 0 || (count > 0 && driverIndex >= count) || (count == 0 && driverIndex != 0))
        return FMOD_ERR_INVALID_PARAM;
    // A device output left without its device (a switch whose open and way back both failed) is
    // started again by the next driver call, which reports when it cannot.
    const bool lost = self->initialized && SystemImpl::IsDeviceOutput(self->activeOutput) && self->sdlDevice == 0;
    // Switching stops the output, which waits for the device's thread: only this call's own hold
    // is let go meanwhile.
    if (self->initialized && (driverIndex != self->driver || lost) &&
        kit::ReportWaitUnderLock(self, 1, "System::setDriver switching the driver"))
        return FMOD_ERR_NOTREADY;
    if (failure != FMOD_OK)
        return failure;
    if (self->initialized && ((self->sdlDevice != 0 && driverIndex != self->driver) || lost))
    {
        // Switch the device in place; the mix itself goes on. The device's callback takes the
        // lock, so the device is closed and unpaused without it.
        int previous = self->driver;
        guard.unlock();
        self->StopOutput();
        guard.lock();
        self->driver = driverIndex;
        FMOD_RESULT result = FMOD_OK;
        if (self->StartOutput() != FMOD_OK)
        {
            self->driver = previous;
            self->StartOutput();
            result = FMOD_ERR_OUTPUT_INIT;
        }
        guard.unlock();
        self->ResumeOutput();
        return result;
    }
    self->driver = driverIndex;
    return FMOD_OK;
}

FMOD_RESULT System::getDriver(int* driverIndex)
{
    KIT_SYSTEM;
    if (driverIndex == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *driverIndex = self->driver;
    return FMOD_OK;
}

FMOD_RESULT System::setSoftwareChannels(int numsoftwarechannels)
{
    KIT_SYSTEM;
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    if (numsoftwarechannels < 0 || numsoftwarechannels > 4095)
        return FMOD_ERR_INVALID_PARAM;
    self->softwareChannels = numsoftwarechannels;
    return FMOD_OK;
}

FMOD_RESULT System::setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format, int numoutputchannels,
                                      int maxinputchannels, FMOD_DSP_RESAMPLER resamplemethod)
{
    KIT_SYSTEM;
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    if (samplerate < 8000 || samplerate > 192000 || (kit::RefusedRate() != 0 && samplerate == kit::RefusedRate()))
        return FMOD_ERR_INVALID_PARAM;
    if (numoutputchannels < 0 || numoutputchannels > 8 || maxinputchannels < 0 || maxinputchannels > 16)
        return FMOD_ERR_INVALID_PARAM;
    self->sampleRate = samplerate;
    self->softwareFormat = format;
    if (numoutputchannels != 0)
        self->outputChannels = numoutputchannels;
    self->maxInputChannels = maxinputchannels;
    self->resampler = resamplemethod;
    return FMOD_OK;
}

FMOD_RESULT System::getSoftwareFormat(int* samplerate, FMOD_SOUND_FORMAT* format, int* numoutputchannels,
                                      int* maxinputchannels, FMOD_DSP_RESAMPLER* resamplemethod, int* bits)
{
    KIT_SYSTEM;
    if (samplerate != nullptr)
        *samplerate = self->sampleRate;
    if (format != nullptr)
        *format = self->softwareFormat;
    if (numoutputchannels != nullptr)
        *numoutputchannels = self->outputChannels;
    if (maxinputchannels != nullptr)
        *maxinputchannels = self->maxInputChannels;
    if (resamplemethod != nullptr)
        *resamplemethod = self->resampler;
    if (bits != nullptr)
        *bits = 16;
    return FMOD_OK;
}

FMOD_RESULT System::setDSPBufferSize(unsigned int bufferlength, int numbuffers)
{
    KIT_SYSTEM;
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    if (bufferlength < 16 || bufferlength > 16384 || numbuffers < 2 || numbuffers > 64)
        return FMOD_ERR_INVALID_PARAM;
    self->dspBufferLength = bufferlength;
    self->dspBufferCount = numbuffers;
    return FMOD_OK;
}

FMOD_RESULT System::getDSPBufferSize(unsigned int* bufferlength, int* numbuffers)
{
    KIT_SYSTEM;
    if (bufferlength != nullptr)
        *bufferlength = self->dspBufferLength;
    if (numbuffers != nullptr)
        *numbuffers = self->dspBufferCount;
    return FMOD_OK;
}

FMOD_RESULT System::setFileSystem(FMOD_FILE_OPENCALLBACK useropen, FMOD_FILE_CLOSECALLBACK userclose,
                                  FMOD_FILE_READCALLBACK userread, FMOD_FILE_SEEKCALLBACK userseek,
                                  FMOD_FILE_ASYNCREADCALLBACK, FMOD_FILE_ASYNCCANCELCALLBACK, int)
{
    KIT_SYSTEM;
    self->fileOpen = useropen;
    self->fileClose = userclose;
    self->fileRead = userread;
    self->fileSeek = userseek;
    return FMOD_OK;
}

FMOD_RESULT System::setSpeakerMode(FMOD_SPEAKERMODE speakermode)
{
    KIT_SYSTEM;
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    if (speakermode < FMOD_SPEAKERMODE_RAW || speakermode >= FMOD_SPEAKERMODE_MAX)
        return FMOD_ERR_INVALID_PARAM;
    self->speakerMode = speakermode;
    self->outputChannels = kit::ChannelsForSpeakerMode(speakermode);
    return FMOD_OK;
}

FMOD_RESULT System::getSpeakerMode(FMOD_SPEAKERMODE* speakermode)
{
    KIT_SYSTEM;
    if (speakermode == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *speakermode = self->speakerMode;
    return FMOD_OK;
}

FMOD_RESULT System::setCallback(FMOD_SYSTEM_CALLBACK callback)
{
    KIT_SYSTEM;
    self->callback = callback;
    return FMOD_OK;
}

FMOD_RESULT System::setStreamBufferSize(unsigned int filebuffersize, FMOD_TIMEUNIT filebuffersizetype)
{
    KIT_SYSTEM;
    if (filebuffersize == 0 || filebuffersizetype == FMOD_TIMEUNIT_MS + 0x100)
        return FMOD_ERR_INVALID_PARAM;
    self->streamBufferSize = filebuffersize;
    return FMOD_OK;
}

FMOD_RESULT System::set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback)
{
    KIT_SYSTEM;
    self->rolloffCallback = callback;
    return FMOD_OK;
}

FMOD_RESULT System::init(int maxchannels, FMOD_INITFLAGS, void*)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    // The device is unpaused once this call's lock is let go; a hold from a call scope would stay.
    const bool held = self->lock.HoldsHere() > 0;
    std::unique_lock output(self->outputLock, std::defer_lock);
    if (!held)
        output.lock();
    {
        kit::CallLock guard(self);
        FMOD_RESULT result = self->StartSystem(maxchannels, held);
        if (result != FMOD_OK)
            return result;
    }
    if (output.owns_lock())
        self->ResumeOutput();
    return FMOD_OK;
}

FMOD_RESULT kit::SystemImpl::StartSystem(int maxchannels, bool held)
{
    SystemImpl* self = this;
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    if (maxchannels < 1 || maxchannels > 4095)
        return FMOD_ERR_INVALID_PARAM;
    FMOD_OUTPUTTYPE active = self->output;
    int forced = kit::ForcedOutputType();
    if (forced >= 0)
        active = FMOD_OUTPUTTYPE(forced);
    else if (active == FMOD_OUTPUTTYPE_AUTODETECT && kit::DriverCount() == 0)
        active = FMOD_OUTPUTTYPE_NOSOUND;
    if (held && IsDeviceOutput(active) && kit::ReportWaitUnderLock(self, 0, "System::init starting the output device"))
        return FMOD_ERR_NOTREADY;
    self->activeOutput = active;
    // The voices first: every mix device has a source for each of them.
    self->channels.assign(size_t(maxchannels), kit::ChannelSlot());
    for (size_t i = 0; i < self->channels.size() && i < self->retiredGenerations.size(); ++i)
        self->channels[i].generation = self->retiredGenerations[i];
    self->usedChannelEnd = 0;
    self->freeChannelFrom = 0;
    self->root = self->CreateMixDevice(nullptr);
    if (self->root == nullptr)
        return FMOD_ERR_OUTPUT_INIT;
    self->dspClock.store(0);

    kit::DSPImpl* output = kit::New<kit::DSPImpl>();
    output->system = self;
    std::strcpy(output->description.name, "Output");
    output->isOutputUnit = true;
    output->active = true;
    output->state.instance = reinterpret_cast<FMOD_DSP*>(static_cast<DSP*>(output));
    self->outputUnit = output;
    self->dsps.push_back(output);

    ChannelGroup* master = nullptr;
    self->initialized = true;
    self->createChannelGroup("ChannelGroup", &master);
    self->master = static_cast<kit::GroupImpl*>(master);
    self->master->history.assign(size_t(16384) * size_t(self->outputChannels), 0.0f);
    kit::Connect(output, self->master->unit, false);

    FMOD_RESULT result = self->StartOutput();
    if (result != FMOD_OK)
    {
        self->CloseAll();
        self->initialized = false;
        return result;
    }
    return FMOD_OK;
}

FMOD_RESULT System::close()
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    // The output and loader threads are waited for, and they take the lock.
    if (kit::ReportWaitUnderLock(self, 0, "System::close"))
        return FMOD_ERR_NOTREADY;
    std::lock_guard output(self->outputLock);
    self->StopOutput();
    // The loader finishes the open under way (it needs the lock) before the sounds go.
    kit::StopLoader(self);
    {
        std::lock_guard guard(self->lock);
        if (!self->initialized)
            return FMOD_OK;
        self->CloseAll();
        self->initialized = false;
    }
    // Opens under way on other threads find the system closed; it may go once they have.
    std::unique_lock opens(self->opensLock);
    self->opensDone.wait(opens, [self] { return self->opensUnderWay == 0; });
    return FMOD_OK;
}

FMOD_RESULT System::update()
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    FMOD_SYSTEM_CALLBACK systemCallback = nullptr;
    bool deviceListChanged = false;
    bool scanDevices = false;
    std::vector<std::pair<Channel*, FMOD_CHANNEL_CALLBACK>> ended;
    {
        std::lock_guard guard(self->lock);
        if (!self->initialized)
            return FMOD_ERR_UNINITIALIZED;
        if (self->topologyDirty)
            self->RebuildTopology();
        float listenerX = self->listenerPosition.x, listenerY = self->listenerPosition.y,
              listenerZ = self->listenerPosition.z;
        for (size_t i = 0; i < self->usedChannelEnd; ++i)
        {
            kit::ChannelSlot& slot = self->channels[i];
            if (!slot.used)
                continue;
            self->RefillCountedLoops(int(i));
            self->FillStream(int(i));
            if (!slot.ended && slot.source != 0 && slot.alPlayed)
            {
                self->MakeCurrent(slot.device);
                ALint state = AL_INITIAL;
                alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
                if (state == AL_STOPPED && (slot.decoder == nullptr || slot.streamEnded))
                    slot.ended = true;
            }
            if (slot.ended)
            {
                ended.emplace_back(kit::MakeChannelHandle(self, int(i)), slot.callback);
                continue;
            }
            if (slot.is3D)
            {
                float dx = slot.position.x - listenerX, dy = slot.position.y - listenerY,
                      dz = slot.position.z - listenerZ;
                float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                float gain;
                if (self->rolloffCallback != nullptr)
                    gain = self->rolloffCallback(reinterpret_cast<FMOD_CHANNEL*>(kit::MakeChannelHandle(self, int(i))),
                                                 distance);
                else
                {
                    float d = std::min(std::max(distance, slot.minDistance), slot.maxDistance);
                    gain = slot.minDistance / (slot.minDistance + self->rolloffScale * (d - slot.minDistance));
                }
                if (gain != slot.rolloffGain)
                {
                    slot.rolloffGain = gain;
                    self->ApplyChannel(int(i));
                }
            }
        }
        self->UpdateVirtualVoices();
        self->UpdateReverb();
        systemCallback = self->callback;
        deviceListChanged = kit::TakeDeviceListSignal();
        // SDL's device list is looked at about once a second, by an update outside a call scope
        // (below); a change reaches the callback.
        double now = kit::MonotonicSeconds();
        if (now - self->lastDeviceScan >= 1.0 && self->lock.HoldsHere() == 1)
        {
            self->lastDeviceScan = now;
            scanDevices = true;
        }
    }
    if (scanDevices)
    {
        // Without the lock: SDL reads its list under a lock it holds while it stops a device that
        // went away, whose own lock SDL holds around the callback, which takes the system's lock.
        kit::NoteDeviceCall(self, "list");
        uint64_t stamp = kit::DeviceListStamp();
        std::lock_guard guard(self->lock);
        if (self->knownDeviceListStamp != 0 && stamp != 0 && stamp != self->knownDeviceListStamp)
            deviceListChanged = true;
        if (stamp != 0)
            self->knownDeviceListStamp = stamp;
    }
    // Callbacks run without the lock, on the calling thread.
    for (auto& entry : ended)
    {
        if (entry.second != nullptr)
            entry.second(reinterpret_cast<FMOD_CHANNEL*>(entry.first), FMOD_CHANNEL_CALLBACKTYPE_END, nullptr,
                         nullptr);
        kit::SystemImpl* owner = nullptr;
        int slot = -1;
        std::lock_guard guard(self->lock);
        if (kit::ResolveChannel(entry.first, &owner, &slot) != nullptr)
            self->ReleaseChannel(slot);
    }
    if (deviceListChanged && systemCallback != nullptr)
        systemCallback(reinterpret_cast<FMOD_SYSTEM*>(static_cast<System*>(self)),
                       FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED, nullptr, nullptr);
    return FMOD_OK;
}

FMOD_RESULT System::set3DSettings(float dopplerscale, float distancefactor, float rolloffscale)
{
    KIT_SYSTEM;
    if (dopplerscale < 0.0f || distancefactor <= 0.0f || rolloffscale < 0.0f)
        return FMOD_ERR_INVALID_PARAM;
    self->dopplerScale = dopplerscale;
    self->distanceFactor = distancefactor;
    self->rolloffScale = rolloffscale;
    if (self->root != nullptr)
    {
        self->ApplyListener(self->root);
        for (kit::GroupImpl* group : self->groups)
            if (group->device != nullptr)
                self->ApplyListener(group->device);
    }
    return FMOD_OK;
}

FMOD_RESULT System::get3DSettings(float* dopplerscale, float* distancefactor, float* rolloffscale)
{
    KIT_SYSTEM;
    if (dopplerscale != nullptr)
        *dopplerscale = self->dopplerScale;
    if (distancefactor != nullptr)
        *distancefactor = self->distanceFactor;
    if (rolloffscale != nullptr)
        *rolloffscale = self->rolloffScale;
    return FMOD_OK;
}

FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                            const FMOD_VECTOR* forward, const FMOD_VECTOR* up)
{
    KIT_SYSTEM;
    if (listener != 0)
        return FMOD_ERR_INVALID_PARAM;
    if (pos != nullptr)
        self->listenerPosition = *pos;
    if (vel != nullptr)
        self->listenerVelocity = *vel;
    if (forward != nullptr)
        self->listenerForward = *forward;
    if (up != nullptr)
        self->listenerUp = *up;
    if (self->root != nullptr)
    {
        self->ApplyListener(self->root);
        for (kit::GroupImpl* group : self->groups)
            if (group->device != nullptr)
                self->ApplyListener(group->device);
    }
    // Voices are placed relative to the listener: they follow it.
    for (size_t i = 0; i < self->usedChannelEnd; ++i)
        if (self->channels[i].used && self->channels[i].is3D)
            self->ApplyChannel(int(i));
    return FMOD_OK;
}

FMOD_RESULT System::getVersion(unsigned int* version)
{
    if (version == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *version = 0x00010000; // the layer's own interface version
    return FMOD_OK;
}

FMOD_RESULT System::getDSPClock(unsigned int* hi, unsigned int* lo)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    uint64_t clock = self->dspClock.load(std::memory_order_acquire);
    if (hi != nullptr)
        *hi = unsigned(clock >> 32);
    if (lo != nullptr)
        *lo = unsigned(clock & 0xFFFFFFFFu);
    return FMOD_OK;
}

FMOD_RESULT System::getChannelsPlaying(int* count)
{
    KIT_SYSTEM;
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    int playing = 0;
    for (const kit::ChannelSlot& slot : self->channels)
        if (slot.used && !slot.ended)
            ++playing;
    *count = playing;
    return FMOD_OK;
}

// The open takes the lock only around what it reads and changes of the system: its file is
// read and decoded without it.
FMOD_RESULT System::createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                Sound** sound)
{
    return kit::CreateSoundImpl(static_cast<SystemImpl*>(this), name_or_data, mode, exinfo, sound);
}

FMOD_RESULT System::createStream(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                 Sound** sound)
{
    return kit::CreateSoundImpl(static_cast<SystemImpl*>(this), name_or_data, mode | FMOD_CREATESTREAM, exinfo,
                                sound);
}

FMOD_RESULT System::createChannelGroup(const char* name, ChannelGroup** channelgroup)
{
    KIT_SYSTEM;
    if (channelgroup == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *channelgroup = nullptr;
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    kit::GroupImpl* group = kit::New<kit::GroupImpl>();
    kit::DSPImpl* unit = kit::New<kit::DSPImpl>();
    if (group == nullptr || unit == nullptr)
    {
        kit::Delete(group);
        kit::Delete(unit);
        return FMOD_ERR_MEMORY;
    }
    group->system = self;
    if (name != nullptr)
        std::strncpy(group->name, name, sizeof(group->name) - 1);
    unit->system = self;
    unit->groupOwner = group;
    unit->active = true;
    std::memcpy(unit->description.name, group->name, sizeof(unit->description.name) - 1);
    unit->state.instance = reinterpret_cast<FMOD_DSP*>(static_cast<DSP*>(unit));
    group->unit = unit;
    group->head = unit;
    self->dsps.push_back(unit);
    self->groups.push_back(group);
    // A new group plays into the master group until it is added elsewhere.
    if (self->master != nullptr)
    {
        group->parent = self->master;
        self->master->children.push_back(group);
        kit::Connect(self->master->unit, group->head, true);
    }
    *channelgroup = group;
    return FMOD_OK;
}

FMOD_RESULT System::createReverb(Reverb** reverb)
{
    KIT_SYSTEM;
    if (reverb == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    kit::ReverbImpl* created = kit::New<kit::ReverbImpl>();
    if (created == nullptr)
        return FMOD_ERR_MEMORY;
    created->system = self;
    self->reverbs.push_back(created);
    *reverb = created;
    // The reverb's place in the graph: a unit that feeds the output (OpenAL mixes the reverb
    // itself into each device's render, so the unit adds no samples of its own).
    if (self->reverbUnit == nullptr && self->outputUnit != nullptr)
    {
        kit::DSPImpl* unit = kit::New<kit::DSPImpl>();
        unit->system = self;
        std::strcpy(unit->description.name, "SFX Reverb");
        unit->type = FMOD_DSP_TYPE_SFXREVERB;
        unit->active = true;
        unit->state.instance = reinterpret_cast<FMOD_DSP*>(static_cast<DSP*>(unit));
        self->dsps.push_back(unit);
        self->reverbUnit = unit;
        kit::Connect(self->outputUnit, unit, false);
    }
    return FMOD_OK;
}

FMOD_RESULT System::playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel)
{
    KIT_SYSTEM;
    if (channel != nullptr && channelid != FMOD_CHANNEL_REUSE)
        *channel = nullptr;
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    if (sound == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    kit::SoundImpl* source = static_cast<kit::SoundImpl*>(sound);
    if (source->system != self)
        return FMOD_ERR_INVALID_HANDLE;
    if (source->openState.load() == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    if (source->openState.load() == FMOD_OPENSTATE_ERROR)
        return source->openResult;
    if (channelid == FMOD_CHANNEL_REUSE && channel != nullptr && *channel != nullptr)
        (*channel)->stop();
    int index = self->AllocateChannel(source->defaultPriority);
    if (index < 0)
        return FMOD_ERR_CHANNEL_ALLOC;
    if (self->topologyDirty)
        self->RebuildTopology();
    self->MarkChannelUsed(index);
    kit::ChannelSlot& slot = self->channels[size_t(index)];
    slot.sound = source;
    slot.group = self->master;
    slot.is3D = (source->mode & FMOD_3D) != 0;
    slot.mode = source->mode;
    slot.volume = source->defaultVolume;
    slot.frequency = source->defaultFrequency;
    slot.pan = source->defaultPan;
    slot.priority = source->defaultPriority;
    slot.loopCount = source->loopCount;
    slot.paused = paused;
    slot.started = true;
    self->BindSource(index);
    self->voicesUnranked = true;
    if (channel != nullptr)
        *channel = kit::MakeChannelHandle(self, index);
    return FMOD_OK;
}

FMOD_RESULT System::playDSP(FMOD_CHANNELINDEX channelid, DSP* dsp, bool paused, Channel** channel)
{
    KIT_SYSTEM;
    if (channel != nullptr)
        *channel = nullptr;
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    if (dsp == nullptr || channelid == FMOD_CHANNEL_REUSE)
        return FMOD_ERR_INVALID_PARAM;
    int index = self->AllocateChannel(128);
    if (index < 0)
        return FMOD_ERR_CHANNEL_ALLOC;
    self->MarkChannelUsed(index);
    kit::ChannelSlot& slot = self->channels[size_t(index)];
    slot.dspSource = static_cast<kit::DSPImpl*>(dsp);
    slot.dspSource->active = true;
    slot.group = self->master;
    slot.paused = paused;
    slot.frequency = float(self->sampleRate);
    self->RebuildTopology();
    if (channel != nullptr)
        *channel = kit::MakeChannelHandle(self, index);
    return FMOD_OK;
}

FMOD_RESULT System::getMasterChannelGroup(ChannelGroup** channelgroup)
{
    KIT_SYSTEM;
    if (channelgroup == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *channelgroup = self->master;
    return self->master != nullptr ? FMOD_OK : FMOD_ERR_UNINITIALIZED;
}

FMOD_RESULT System::setUserData(void* userdata)
{
    KIT_SYSTEM;
    self->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT System::getUserData(void** userdata)
{
    KIT_SYSTEM;
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = self->userData;
    return FMOD_OK;
}

constinit thread_local kit::SystemImpl* kit::t_ScopedSystem = nullptr;

namespace kit
{
std::atomic<CallScopeReport> g_CallScopeReport{nullptr};

bool ReportWaitUnderLock(SystemImpl* system, int letGo, const char* call)
{
    if (system == nullptr || system->lock.HoldsHere() <= letGo)
        return false;
    if (CallScopeReport report = g_CallScopeReport.load())
    {
        report(call);
        return true;
    }
    std::fprintf(stderr, "audio kit: %s waits for another kit thread while this thread holds the system's lock "
                         "(a SystemCallScope or an enclosing kit call); refused\n", call);
#ifndef NDEBUG
    std::abort();
#endif
    return true;
}
} // namespace kit

uint64_t VoiceSlotVisits(System* system)
{
    SystemImpl* self = static_cast<SystemImpl*>(system);
    kit::CallLock guard(self);
    return self->voiceSlotVisits;
}

void SetCallScopeReport(CallScopeReport report)
{
    kit::g_CallScopeReport.store(report);
}

SystemCallScope::SystemCallScope(System* system) : m_Held(nullptr), m_Previous(kit::t_ScopedSystem)
{
    kit::SystemImpl* impl = static_cast<kit::SystemImpl*>(system);
    if (impl == nullptr || impl == kit::t_ScopedSystem)
        return;
    impl->lock.lock();
    kit::t_ScopedSystem = impl;
    m_Held = impl;
}

SystemCallScope::~SystemCallScope()
{
    if (m_Held == nullptr)
        return;
    kit::t_ScopedSystem = static_cast<kit::SystemImpl*>(m_Previous);
    static_cast<kit::SystemImpl*>(m_Held)->lock.unlock();
}

FMOD_RESULT System::mixOutput(float* out, unsigned int frames)
{
    KIT_SYSTEM;
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    if (self->activeOutput != FMOD_OUTPUTTYPE_NOSOUND_NRT)
        return FMOD_ERR_UNSUPPORTED;
    return self->RenderFrames(out, frames);
}

#undef KIT_SYSTEM
} // namespace FMOD
