// The system's life: the memory hooks, the table of systems and the channel handles that name
// their slots, creation and release, init and close, the configuration set before init, and the
// call scope that holds the system's lock across many calls. The rest of the system's calls are
// by what they do: the output and its drivers (SystemOutput.cpp), the mix devices and the group
// tree (SystemGroups.cpp), the voices (SystemVoices.cpp, their buffer queues in
// SystemStreams.cpp), the render and the update (SystemRender.cpp), the listener and 3D
// (System3D.cpp).
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/audiokit/AudioKitInternal.h"
#include "platform/audiokit/fmod_loopback.h"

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
    kit::LetGoSDLAudioUnlessHeld();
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

FMOD_RESULT System::getVersion(unsigned int* version)
{
    if (version == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *version = 0x00010000; // the layer's own interface version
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

#undef KIT_SYSTEM
} // namespace FMOD
