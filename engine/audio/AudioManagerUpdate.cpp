// The audio manager's running services: updates, pause accounting, scheduled starts, device
// changes, the configuration-changed notification, the kit's memory and file callbacks, the
// script buffer cache and the fast power approximations.
#include <cmath>
#include <cstring>
#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/object/ScriptingGCHandle.h"
#include "engine/player/input/TimeManager.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/audiokit/fmod.h"

namespace
{
MemLabelId LabelForMemoryType(FMOD_MEMORY_TYPE type)
{
    switch (type & 0xFFFFu)
    {
    case 1:
    case 2: return kMemFMODStream;
    case 4: return kMemFMODSample;
    case 8: return kMemFMODExtraDSP;
    default: return kMemFMOD;
    }
}

void* AudioKitAlloc(unsigned int size, FMOD_MEMORY_TYPE type, const char*)
{
    return QUARN_MALLOC_ALIGNED(LabelForMemoryType(type), size, 16);
}

void* AudioKitRealloc(void* ptr, unsigned int size, FMOD_MEMORY_TYPE type, const char*)
{
    return QUARN_REALLOC_ALIGNED(LabelForMemoryType(type), ptr, size, 16);
}

void AudioKitFree(void* ptr, FMOD_MEMORY_TYPE type, const char*)
{
    QUARN_FREE(LabelForMemoryType(type), ptr);
}

FMOD_RESULT AudioKitFileOpen(const char* name, int, unsigned int* size, void** handle, void**)
{
    FileAccessor* accessor = QUARN_NEW(FileAccessor, kMemAudio)();
    if (accessor == nullptr)
        return FMOD_ERR_MEMORY;
    if (name == nullptr || !accessor->Open(ResolvePath(core::string(name)).c_str(), kFileOpenRead))
    {
        QUARN_DELETE(accessor, kMemAudio);
        return FMOD_ERR_FILE_NOTFOUND;
    }
    uint64_t length = accessor->Size();
    *size = length > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(length);
    *handle = accessor;
    return FMOD_OK;
}

FMOD_RESULT AudioKitFileClose(void* handle, void*)
{
    if (handle == nullptr)
        return FMOD_ERR_FILE_BAD;
    FileAccessor* accessor = static_cast<FileAccessor*>(handle);
    bool closed = accessor->Close();
    QUARN_DELETE(accessor, kMemAudio);
    return closed ? FMOD_OK : FMOD_ERR_FILE_BAD;
}

FMOD_RESULT AudioKitFileRead(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead, void*)
{
    if (handle == nullptr)
        return FMOD_ERR_INTERNAL;
    uint64_t read = 0;
    if (!static_cast<FileAccessor*>(handle)->Read(size, buffer, &read))
        return FMOD_ERR_FILE_BAD;
    *bytesRead = unsigned(read);
    return read < size ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

FMOD_RESULT AudioKitFileSeek(void* handle, unsigned int position, void*)
{
    if (handle == nullptr)
        return FMOD_ERR_INTERNAL;
    return static_cast<FileAccessor*>(handle)->Seek(int64_t(position), kFileSeekBegin) ? FMOD_OK : FMOD_ERR_FILE_BAD;
}

// A managed float array of `length` elements (held by `handle` when given), or null while
// scripting is not running.
void* NewManagedFloatArray(uint64_t length, ScriptingGCHandle* handle)
{
    ManagedRuntimeManager* runtime = GetManagedRuntimeManagerPtr();
    if (runtime == nullptr || runtime->GetCommonClasses().singleClass == nullptr)
        return nullptr;
    ScriptingArrayPtr array = ScriptingArrayNew(runtime->GetCommonClasses().singleClass, int(sizeof(float)), length);
    if (handle != nullptr)
        handle->AcquireStrong(reinterpret_cast<ScriptingObjectPtr>(array));
    return array;
}

void* ResizedCopy(void* kept, uint32_t keptLength, uint32_t length)
{
    void* array = NewManagedFloatArray(length, nullptr);
    if (array == nullptr || kept == nullptr)
        return array;
    uint32_t count = keptLength < length ? keptLength : length;
    std::memcpy(ScriptingArrayElementAddress(static_cast<ScriptingArrayPtr>(array), 0, sizeof(float)),
                ScriptingArrayElementAddress(static_cast<ScriptingArrayPtr>(kept), 0, sizeof(float)),
                sizeof(float) * count);
    return array;
}
} // namespace

FMOD_MEMORY_ALLOCCALLBACK GetAudioMemoryAllocCallback() { return AudioKitAlloc; }
FMOD_MEMORY_REALLOCCALLBACK GetAudioMemoryReallocCallback() { return AudioKitRealloc; }
FMOD_MEMORY_FREECALLBACK GetAudioMemoryFreeCallback() { return AudioKitFree; }
FMOD_FILE_OPENCALLBACK GetAudioFileOpenCallback() { return AudioKitFileOpen; }
FMOD_FILE_CLOSECALLBACK GetAudioFileCloseCallback() { return AudioKitFileClose; }
FMOD_FILE_READCALLBACK GetAudioFileReadCallback() { return AudioKitFileRead; }
FMOD_FILE_SEEKCALLBACK GetAudioFileSeekCallback() { return AudioKitFileSeek; }

void SilenceNonFiniteSamples(float* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i]))
            samples[i] = 0.0f;
}

// ---- fast power approximations ------------------------------------------------------------

float FastExp2(float x)
{
    // NaN and values past the float exponent's range are clamped: the exponent is built as an int.
    if (!(x >= -127.0f))
        x = -127.0f;
    if (x > 127.0f)
        x = 127.0f;
    float floorValue = std::floor(x);
    float f = x - floorValue;
    int32_t i = int32_t(floorValue);
    uint32_t bits = uint32_t(i + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, 4);
    return (1.0f + 0.6822701f * f + 0.31772992f * f * f) * scale;
}

float FastLog2(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127;
    uint32_t mantissaBits = (bits & 0x7FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &mantissaBits, 4);
    m -= 1.0f;
    return float(exponent) + 1.4379071f * m + m * m * (0.19438113f * m - 0.6322882f);
}

float AudioSmoothingCoefficient(float a, float n)
{
    if (n <= 0.0f)
        return 1.0f;
    return 1.0f - FastExp2(FastLog2(1.0f - a) / n);
}

// ---- script buffer cache -------------------------------------------------------------------

ScriptBufferCache::ScriptBufferCache()
    : m_ClipArray(nullptr), m_FilterArray(nullptr), m_ClipLength(0), m_FilterLength(0)
{
}

ScriptBufferCache::~ScriptBufferCache()
{
    m_ClipHandle.Release();
    m_FilterHandle.Release();
}

void ScriptBufferCache::Refresh()
{
    if (AudioManager::IsAudioDisabled())
        return;
    std::lock_guard<std::mutex> filterLock(m_FilterMutex);
    std::lock_guard<std::mutex> clipLock(m_ClipMutex);
    AudioManager& manager = GetAudioManager();
    unsigned int blockLength = 0;
    int outputChannels = 0, inputChannels = 0;
    if (FMOD::System* system = manager.GetFMODSystem())
    {
        system->getDSPBufferSize(&blockLength, nullptr);
        system->getSoftwareFormat(nullptr, nullptr, &outputChannels, &inputChannels, nullptr, nullptr);
    }
    m_ClipHandle.Release();
    m_FilterHandle.Release();
    m_ClipLength = 4096;
    m_FilterLength = blockLength * unsigned(outputChannels > inputChannels ? outputChannels : inputChannels);
    m_ClipArray = NewManagedFloatArray(m_ClipLength, &m_ClipHandle);
    m_FilterArray = NewManagedFloatArray(m_FilterLength, &m_FilterHandle);
}

void* ScriptBufferCache::GetClipReadBuffer(uint32_t length)
{
    return length == m_ClipLength && m_ClipArray != nullptr ? m_ClipArray : ResizedCopy(m_ClipArray, m_ClipLength, length);
}

void* ScriptBufferCache::GetFilterBuffer(uint32_t length)
{
    return length == m_FilterLength && m_FilterArray != nullptr ? m_FilterArray
                                                                : ResizedCopy(m_FilterArray, m_FilterLength, length);
}

ScriptBufferCache& AudioManager::GetScriptBufferCache()
{
    if (m_ScriptBufferCache == nullptr)
        m_ScriptBufferCache = QUARN_NEW(ScriptBufferCache, kMemAudio)();
    return *m_ScriptBufferCache;
}

// ---- per-frame and fixed-step updates -----------------------------------------------------

void AudioManager::Update()
{
    if (m_FMODSystem == nullptr)
        return;
    TimeManager* time = GetTimeManagerPtr();
    for (AudioListNode* n = m_Mixers.First(); n != nullptr;)
    {
        AudioListNode* next = n->next;
        const AudioComponentOps* ops = n->entry->ops;
        if (!IsAudioDisabled() && ops != nullptr && ops->mixerUpdate != nullptr)
        {
            void* owner = n->entry->owner;
            int mode = ops->mixerUpdateMode != nullptr ? ops->mixerUpdateMode(owner) : 0;
            float delta = time == nullptr ? 0.0f : mode == 0 ? time->GetDeltaTime() : time->GetUnscaledDeltaTime();
            float suspend = 0.0f;
            if (ops->mixerEnableSuspend != nullptr && ops->mixerEnableSuspend(owner))
            {
                float threshold = ops->mixerSuspendThreshold != nullptr ? ops->mixerSuspendThreshold(owner) : 0.0f;
                suspend = FastExp2(3.322996f * (0.1f * threshold));
            }
            if (!ops->mixerUpdate(owner, delta, suspend))
                ErrorString("Mixer is not initialized");
        }
        n = next;
    }
    ProcessScheduledSources();
    AudioList* lists[] = {&m_Listeners, &m_Sources, &m_ReverbZones};
    for (AudioList* list : lists)
        for (AudioListNode* n = list->First(); n != nullptr;)
        {
            AudioListNode* next = n->next;
            if (n->entry->ops != nullptr && n->entry->ops->update != nullptr)
                n->entry->ops->update(n->entry->owner);
            n = next;
        }
    AudioHostClock& clock = GetAudioHostClock();
    int rate = 0;
    m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    __atomic_store_n(&clock.sampleRate, uint32_t(rate), __ATOMIC_RELAXED);
    uint32_t flags = __atomic_load_n(&clock.flags, __ATOMIC_RELAXED);
    __atomic_store_n(&clock.flags, (flags & ~3u) | 1u | (m_IsPlayerPaused ? 2u : 0u), __ATOMIC_RELAXED);
    QUARN_FMOD_CHECK(m_FMODSystem->update());
    if (m_RestartRequested)
    {
        m_RestartRequested = false;
        RestartFMOD();
    }
    FireConfigurationChanged();
}

void AudioManager::FixedUpdate()
{
    if (m_FMODSystem == nullptr)
        return;
    AudioList* lists[] = {&m_Listeners, &m_Sources};
    for (AudioList* list : lists)
        for (AudioListNode* n = list->First(); n != nullptr;)
        {
            AudioListNode* next = n->next;
            if (n->entry->ops != nullptr && n->entry->ops->fixedUpdate != nullptr)
                n->entry->ops->fixedUpdate(n->entry->owner);
            n = next;
        }
}

void AudioManager::UpdatePauseState()
{
    if (m_FMODSystem == nullptr)
        return;
    uint64_t clock = GetDSPClock();
    if ((m_IsPaused || m_IsPlayerPaused) && !m_PauseStarted)
    {
        m_PauseStartTick = clock;
        m_PauseStarted = true;
    }
    else if (!m_IsPaused && !m_IsPlayerPaused && m_PauseStarted)
    {
        m_AccumulatedPausedTicks += clock - m_PauseStartTick;
        m_PauseStartTick = 0;
        m_PauseStarted = false;
    }
    for (AudioListNode* n = m_Sources.First(); n != nullptr; n = n->next)
        if (n->entry->ops != nullptr && n->entry->ops->updatePauseState != nullptr)
            n->entry->ops->updatePauseState(n->entry->owner);
}

void AudioManager::ProcessScheduledSources()
{
    if (m_FMODSystem == nullptr)
        return;
    uint64_t clock = GetDSPClock();
    while (AudioListNode* n = m_ScheduledSources.First())
    {
        AudioComponentEntry* source = n->entry;
        m_ScheduledSources.Remove(*n);
        double t = source->scheduledTime;
        if (t != 0.0)
        {
            int rate = 0;
            m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
            // A huge, negative or NaN time saturates instead of converting out of range.
            uint64_t base = t > 0.0 ? m_AccumulatedPausedTicks : clock;
            uint64_t add = AudioSecondsToTicks(t > 0.0 ? t : -t, double(rate));
            uint64_t tick = add > UINT64_MAX - base ? UINT64_MAX : base + add;
            if (source->ops != nullptr && source->ops->setScheduledStartDelay != nullptr)
                source->ops->setScheduledStartDelay(source->owner, tick);
            source->hasScheduledStartDelay = true;
        }
        m_Sources.Remove(source->node);
        m_Sources.PushBack(source->node);
        if (source->ops != nullptr && source->ops->updatePauseState != nullptr)
            source->ops->updatePauseState(source->owner);
    }
}

// ---- configuration changes and devices ----------------------------------------------------

void AudioManager::RequestConfigurationChanged(bool deviceWasChanged)
{
    m_ConfigurationChangedPending = true;
    m_DeviceWasChanged = deviceWasChanged;
}

void AudioManager::FireConfigurationChanged()
{
    if (!m_ConfigurationChangedPending)
        return;
    bool deviceWasChanged = m_DeviceWasChanged;
    m_ConfigurationChangedPending = false;
    m_DeviceWasChanged = false;
    int32_t depth = m_ConfigurationChangedDepth++;
    if (depth < 2)
    {
        EngineCallbacks::Get().At(kAudioConfigurationChangedCallbacks).Invoke<bool>(deviceWasChanged);
        if (GetAudioManagerClassHooks().invokeConfigurationChanged != nullptr)
            GetAudioManagerClassHooks().invokeConfigurationChanged(deviceWasChanged);
    }
    else
        ErrorString("It appears that OnAudioConfigurationChanged is being called recursively and therefore the calls have been aborted after two recursions. Use the deviceWasChanged argument to only call AudioSettings.SetConfiguration in response to device changes.");
    --m_ConfigurationChangedDepth;
}

int AudioManager::HandleSystemCallback(int type, void* commandData2)
{
    if (type == FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED)
    {
        int count = 0;
        if (m_FMODSystem == nullptr || m_FMODSystem->getNumDrivers(&count) != FMOD_OK || count == 0)
            return FMOD_OK;
        if (SelectOutputDevice(m_CurrentOutputDevice))
        {
            m_ConfigurationChangedPending = true;
            m_DeviceWasChanged = true;
        }
        else
        {
            WarningStringMsg("Default audio device was changed, but the audio system failed to initialize it (%s). Attempting to reset sound system.",
                             "No errors.");
            m_RestartRequested = true;
        }
        return FMOD_OK;
    }
    if (type == 7)
        return commandData2 != nullptr ? FMOD_ERR_INVALID_PARAM : FMOD_OK;
    return FMOD_OK;
}

namespace
{
bool SameIdentifier(const uint8_t* a, const void* b)
{
    uint32_t x[4], y[4];
    std::memcpy(x, a, 16);
    std::memcpy(y, b, 16);
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
}
} // namespace

bool AudioManager::SelectOutputDevice(const uint8_t* identifier)
{
    if (m_FMODSystem == nullptr)
        return false;
    static const uint8_t kZero[16] = {};
    if (identifier == nullptr || SameIdentifier(identifier, kZero))
    {
        std::memset(m_CurrentOutputDevice, 0, 16);
        return m_FMODSystem->setDriver(0) == FMOD_OK;
    }
    int count = 0, current = 0;
    if (m_FMODSystem->getNumDrivers(&count) != FMOD_OK || m_FMODSystem->getDriver(&current) != FMOD_OK)
        return false;
    char name[64];
    FMOD_GUID guid;
    if (m_FMODSystem->getDriverInfo(current, name, sizeof(name), &guid) == FMOD_OK && SameIdentifier(identifier, &guid))
        return true;
    uint8_t requested[16];
    std::memcpy(requested, identifier, 16);
    for (int i = 0; i < count; ++i)
    {
        if (m_FMODSystem->getDriverInfo(i, name, sizeof(name), &guid) != FMOD_OK || !SameIdentifier(requested, &guid))
            continue;
        int result = m_FMODSystem->setDriver(i);
        if (result == FMOD_OK)
        {
            m_ConfigurationChangedPending = true;
            m_DeviceWasChanged = true;
            std::memcpy(m_CurrentOutputDevice, requested, 16);
            return true;
        }
        if (result == FMOD_ERR_OUTPUT_INIT)
        {
            m_FMODSystem->setDriver(current);
            return false;
        }
    }
    return false;
}

void AudioManager::SetPreferredOutputDevice(const uint8_t* identifier)
{
    if (identifier == nullptr)
        std::memset(m_PreferredOutputDevice, 0, 16);
    else
        std::memcpy(m_PreferredOutputDevice, identifier, 16);
}
