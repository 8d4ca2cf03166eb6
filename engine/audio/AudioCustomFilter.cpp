#include "engine/audio/AudioCustomFilter.h"

#include <cstring>
#include <mutex>
#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/audiokit/fmod.h"

namespace audiocustomfilter_detail
{
const char* const kFilterFile = "Runtime/Audio/AudioCustomFilter";
// Marks the user data of script filter DSPs (other DSPs carry other records or nothing).
const uint32_t kFilterTag = 0x41434654u;

void Check(int result, int line, const char* call)
{
    if (result != FMOD_OK)
        ReportFMODError(result, kFilterFile, line, call);
}

FMOD_RESULT ReadCallback(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels,
                         int outChannels)
{
    // Until the script writes, the output is the input (every early return passes it on).
    if (out != in && in != nullptr && out != nullptr && inChannels == outChannels)
        std::memcpy(out, in, size_t(length) * size_t(outChannels) * sizeof(float));
    FMOD::DSP* dsp = reinterpret_cast<FMOD::DSP*>(state->instance);
    void* userData = nullptr;
    if (dsp == nullptr || dsp->getUserData(&userData) != FMOD_OK)
        return FMOD_OK;
    AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData);
    if (filter == nullptr || filter->m_Behaviour == nullptr || !filter->m_Behaviour->GetEnabled())
        return FMOD_OK;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return FMOD_OK;
    __atomic_store_n(&filter->m_InCallback, 1, __ATOMIC_RELEASE);
    if (filter->m_Domain != nullptr)
        ScriptingThreadAttach(filter->m_Domain);
    ScriptBufferCache& cache = manager->GetScriptBufferCache();
    {
        std::lock_guard<std::mutex> lock(cache.FilterMutex());
        uint32_t n = length * uint32_t(inChannels > 0 ? inChannels : 0);
        ScriptingArrayPtr array = static_cast<ScriptingArrayPtr>(cache.GetFilterBuffer(n));
        ScriptingObjectPtr instance = filter->m_Behaviour->GetInstance();
        ScriptingMethodPtr method = filter->m_Behaviour->GetMethod(kScriptMethodAudioFilterRead);
        if (array != nullptr && n > 0)
        {
            float* data = static_cast<float*>(ScriptingArrayElementAddress(array, 0, sizeof(float)));
            std::memcpy(data, in, sizeof(float) * n);
            if (instance != nullptr && method != nullptr)
            {
                ScriptingInvocation invocation(instance, method);
                invocation.AddArray(array);
                invocation.AddInt(inChannels);
                invocation.objectInstanceIDContextForException = filter->m_Behaviour->GetInstanceID();
                invocation.logException = true;
                ScriptingExceptionPtr exception = nullptr;
                invocation.Invoke(&exception, false);
                // An exception leaves the block as the kit gave it.
                if (exception == nullptr)
                {
                    std::memcpy(out, data, sizeof(float) * n);
                    SilenceNonFiniteSamples(out, n);
                }
            }
        }
    }
    __atomic_store_n(&filter->m_InCallback, 0, __ATOMIC_RELEASE);
    return FMOD_OK;
}

AudioCustomFilter* g_AllFilters = nullptr;

void* CreateFilterHook(ManagedBehaviour& behaviour)
{
    return QUARN_NEW(AudioCustomFilter, kMemAudio)(&behaviour);
}

void SetBypassHook(void* filter, bool bypass)
{
    AudioCustomFilter* f = static_cast<AudioCustomFilter*>(filter);
    if (f != nullptr && f->GetDSP() != nullptr)
        Check(f->GetDSP()->setBypass(bypass), __LINE__, "m_DSP->setBypass(bypass)");
}

void DestroyFilterHook(void* filter)
{
    AudioCustomFilter* f = static_cast<AudioCustomFilter*>(filter);
    QUARN_DELETE(f, kMemAudio);
}
} // namespace audiocustomfilter_detail

AudioCustomFilter::AudioCustomFilter(ManagedBehaviour* behaviour)
    : m_Tag(audiocustomfilter_detail::kFilterTag), m_Domain(nullptr), m_DSP(nullptr), m_Behaviour(behaviour),
      m_InCallback(0), m_SavedBypassState(0), m_PlayingSource(nullptr), m_Listener(nullptr), m_AllPrev(nullptr),
      m_AllNext(audiocustomfilter_detail::g_AllFilters)
{
    if (m_AllNext != nullptr)
        m_AllNext->m_AllPrev = this;
    audiocustomfilter_detail::g_AllFilters = this;
    CreateDSP();
}

AudioCustomFilter::~AudioCustomFilter()
{
    ReleaseDSP();
    m_Tag = 0;
    if (m_AllPrev != nullptr)
        m_AllPrev->m_AllNext = m_AllNext;
    else if (audiocustomfilter_detail::g_AllFilters == this)
        audiocustomfilter_detail::g_AllFilters = m_AllNext;
    if (m_AllNext != nullptr)
        m_AllNext->m_AllPrev = m_AllPrev;
}

void AudioCustomFilter::ForgetListener(const AudioListener& listener)
{
    for (AudioCustomFilter* f = audiocustomfilter_detail::g_AllFilters; f != nullptr; f = f->m_AllNext)
        if (f->m_Listener == &listener)
            f->m_Listener = nullptr;
}

void AudioCustomFilter::SaveAllBypassStates()
{
    for (AudioCustomFilter* f = audiocustomfilter_detail::g_AllFilters; f != nullptr; f = f->m_AllNext)
    {
        bool bypass = true;
        if (f->m_DSP != nullptr)
            f->m_DSP->getBypass(&bypass);
        f->m_SavedBypassState = bypass ? 1 : 0;
    }
}

void AudioCustomFilter::RestoreAllBypassStates()
{
    for (AudioCustomFilter* f = audiocustomfilter_detail::g_AllFilters; f != nullptr; f = f->m_AllNext)
        if (FMOD::DSP* dsp = f->GetOrCreateDSP())
            dsp->setBypass(f->m_SavedBypassState != 0);
}

AudioCustomFilter* AudioCustomFilter::FromUserData(void* userData)
{
    AudioCustomFilter* filter = static_cast<AudioCustomFilter*>(userData);
    if (filter == nullptr || filter->m_Tag != audiocustomfilter_detail::kFilterTag)
        return nullptr;
    return filter;
}

void AudioCustomFilter::CreateDSP()
{
    if (AudioManager::IsAudioDisabled())
        return;
    AudioManager& manager = GetAudioManager();
    if (m_DSP == nullptr && manager.GetFMODSystem() != nullptr)
    {
        FMOD_DSP_DESCRIPTION description;
        std::memset(&description, 0, sizeof(description));
        description.read = audiocustomfilter_detail::ReadCallback;
        description.userdata = this;
        audiocustomfilter_detail::Check(manager.GetFMODSystem()->createDSP(&description, &m_DSP), __LINE__,
                                        "createDSP(&dspdesc, &m_DSP)");
        if (m_DSP != nullptr)
        {
            m_DSP->setUserData(this);
            m_DSP->setBypass(true);
        }
    }
    m_Domain = ScriptingDomainGet();
}

FMOD::DSP* AudioCustomFilter::GetOrCreateDSP()
{
    if (m_DSP == nullptr)
        CreateDSP();
    return m_DSP;
}

void AudioCustomFilter::ReleaseDSP()
{
    if (m_DSP == nullptr)
        return;
    if (m_PlayingSource != nullptr)
    {
        AudioSource* source = m_PlayingSource;
        m_PlayingSource = nullptr;
        source->Stop(true);
    }
    audiocustomfilter_detail::Check(m_DSP->release(), __LINE__, "m_DSP->release()");
    m_DSP = nullptr;
}

FMOD::DSP* AudioCustomFilter::GetBehaviourDSP(ManagedBehaviour& behaviour, bool create)
{
    void* filter = create ? behaviour.GetOrCreateAudioFilter() : behaviour.GetAudioFilter();
    AudioCustomFilter* f = static_cast<AudioCustomFilter*>(filter);
    if (f == nullptr)
        return nullptr;
    FMOD::DSP* dsp = create ? f->GetOrCreateDSP() : f->GetDSP();
    // A chain that takes the filter in sets its bypass from the behaviour's state.
    if (dsp != nullptr && create)
        dsp->setBypass(!behaviour.GetEnabled());
    return dsp;
}

void AudioCustomFilter::ReleaseBehaviourDSP(ManagedBehaviour& behaviour)
{
    if (AudioCustomFilter* f = static_cast<AudioCustomFilter*>(behaviour.GetAudioFilter()))
        f->ReleaseDSP();
}

void AudioCustomFilter::InstallBehaviourHooks()
{
    ManagedBehaviourModuleHooks hooks = GetManagedBehaviourModuleHooks();
    hooks.createAudioFilter = audiocustomfilter_detail::CreateFilterHook;
    hooks.setAudioFilterBypass = audiocustomfilter_detail::SetBypassHook;
    hooks.destroyAudioFilter = audiocustomfilter_detail::DestroyFilterHook;
    SetManagedBehaviourModuleHooks(hooks);
}
