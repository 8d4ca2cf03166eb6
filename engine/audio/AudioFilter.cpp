#include "engine/audio/AudioFilter.h"

#include "engine/audio/AudioManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "platform/audiokit/fmod.h"

namespace audiofilter_detail
{
Object* ProduceNoFilter(MemLabelId, int)
{
    return nullptr;
}
} // namespace audiofilter_detail

AudioFilter::~AudioFilter() = default;

const Type* AudioFilter::GetTypeRecord() const
{
    return &TypeStorage::AudioFilter;
}

const Type* AudioFilter::GetTypeStatic()
{
    return &TypeStorage::AudioFilter;
}

void AudioFilter::RegisterType()
{
    ClassImplementation implementation;
    implementation.factory = audiofilter_detail::ProduceNoFilter;
    implementation.size = int32_t(sizeof(AudioFilter));
    SetClassImplementation(TypeStorage::AudioFilter, implementation);
}

void AudioFilter::CreateDSP()
{
    if (AudioManager::IsAudioDisabled() || m_DSP != nullptr || m_Type == kNoDSP)
        return;
    FMOD::System* system = GetAudioManager().GetFMODSystem();
    if (system == nullptr)
        return;
    system->createDSPByType(FMOD_DSP_TYPE(m_Type), &m_DSP);
    if (m_DSP != nullptr)
        m_DSP->setBypass(!GetEnabled());
}

FMOD::DSP* AudioFilter::GetOrCreateDSP()
{
    if (m_DSP == nullptr)
        CreateDSP();
    return m_DSP;
}

void AudioFilter::ReleaseDSP()
{
    if (m_DSP == nullptr)
        return;
    m_DSP->release();
    m_DSP = nullptr;
}

void AudioFilter::CleanupBeforeDestroy()
{
    ReleaseDSP();
    Behaviour::CleanupBeforeDestroy();
}

void AudioFilter::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    Update();
}

void AudioFilter::AddToManager()
{
    if (AudioManager::IsAudioDisabled())
        return;
    CreateDSP();
    Update();
    if (m_DSP != nullptr)
        m_DSP->setBypass(false);
}

void AudioFilter::RemoveFromManager()
{
    if (m_DSP != nullptr)
        m_DSP->setBypass(true);
}
