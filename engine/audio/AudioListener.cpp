#include "engine/audio/AudioListener.h"

#include <cmath>
#include "engine/audio/AudioCustomFilter.h"
#include "engine/audio/AudioFilter.h"
#include "engine/audio/AudioSource.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/TimeManager.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/audiokit/fmod.h"

namespace audiolistener_detail
{
const char* const kListenerFile = "Runtime/Audio/AudioListener";

void Check(int result, int line, const char* call)
{
    if (result != FMOD_OK)
        ReportFMODError(result, kListenerFile, line, call);
}

AudioListener* g_AllListeners = nullptr;

Object* ProduceAudioListener(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AudioListener(label);
}

void OnDidAddComponentMessage(void* receiver, int, MessageData&)
{
    static_cast<AudioListener*>(receiver)->ApplyFilters();
}

// Normalised; a vector of length 1e-5 or less becomes zero.
Vector3f NormalizeOrZero(const Vector3f& v)
{
    float length = Magnitude(v);
    return length > 0.00001f ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
}
} // namespace audiolistener_detail

AudioListener::AudioListener(MemLabelId label)
    : AudioBehaviour(label), m_LastPosition(0.0f, 0.0f, 0.0f), m_Velocity(0.0f, 0.0f, 0.0f), m_VelocityUpdateMode(0),
      m_AllPrev(nullptr), m_AllNext(audiolistener_detail::g_AllListeners)
{
    if (m_AllNext != nullptr)
        m_AllNext->m_AllPrev = this;
    audiolistener_detail::g_AllListeners = this;
    m_Listed = true;
    static const AudioComponentOps kOps = [] {
        AudioComponentOps ops;
        ops.update = &AudioListener::EntryUpdate;
        ops.fixedUpdate = &AudioListener::EntryFixedUpdate;
        return ops;
    }();
    m_Matrix.SetIdentity();
    m_Entry.owner = this;
    m_Entry.ops = &kOps;
}

AudioListener::~AudioListener()
{
    // Only a listener deleted without its clean-up (on the main thread) is still listed.
    Unlist();
}

void AudioListener::CleanupBeforeDestroy()
{
    Unlist();
    AudioBehaviour::CleanupBeforeDestroy();
}

void AudioListener::Unlist()
{
    if (!m_Listed)
        return;
    m_Listed = false;
    AudioCustomFilter::ForgetListener(*this);
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveAudioListener(m_Entry);
    if (m_AllPrev != nullptr)
        m_AllPrev->m_AllNext = m_AllNext;
    else if (audiolistener_detail::g_AllListeners == this)
        audiolistener_detail::g_AllListeners = m_AllNext;
    if (m_AllNext != nullptr)
        m_AllNext->m_AllPrev = m_AllPrev;
    m_AllPrev = m_AllNext = nullptr;
}

void AudioListener::ForEachListener(void (*visit)(AudioListener& listener))
{
    for (AudioListener* l = audiolistener_detail::g_AllListeners; l != nullptr;)
    {
        AudioListener* next = l->m_AllNext;
        visit(*l);
        l = next;
    }
}

const Type* AudioListener::GetTypeRecord() const
{
    return &TypeStorage::AudioListener;
}

const Type* AudioListener::GetTypeStatic()
{
    return &TypeStorage::AudioListener;
}

void AudioListener::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = audiolistener_detail::ProduceAudioListener;
    implementation.size = int32_t(sizeof(AudioListener));
    implementation.initializeClass = [] {
        GetMessageHandler().RegisterMessageCallback(&TypeStorage::AudioListener, Messages::kOnDidAddComponent,
                                                    audiolistener_detail::OnDidAddComponentMessage,
                                                    Messages::kOnDidAddComponent.parameterType);
    };
    SetClassImplementation(TypeStorage::AudioListener, implementation);
}

AudioListener* AudioListener::GetActiveListener()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return nullptr;
    AudioComponentEntry* entry = manager->GetLastRegisteredListener();
    return entry != nullptr ? static_cast<AudioListener*>(entry->owner) : nullptr;
}

void AudioListener::EntryUpdate(void* owner)
{
    static_cast<AudioListener*>(owner)->Update();
}

void AudioListener::EntryFixedUpdate(void* owner)
{
    static_cast<AudioListener*>(owner)->FixedUpdate();
}

void AudioListener::ResolveVelocityUpdateMode()
{
    if (m_VelocityUpdateMode != 0)
        return;
    m_VelocityUpdateMode = GetGameObjectPtr() != nullptr && AudioHasRigidbodyInHierarchy(GetGameObject()) ? 1 : 2;
}

void AudioListener::Update()
{
    ResolveVelocityUpdateMode();
    if (m_VelocityUpdateMode == 2)
        Update3DAttributes();
}

void AudioListener::FixedUpdate()
{
    ResolveVelocityUpdateMode();
    if (m_VelocityUpdateMode == 1)
        Update3DAttributes();
}

void AudioListener::AddToManager()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return;
    if (GetGameObjectPtr() != nullptr && GetGameObject().QueryTransform() != nullptr)
        m_LastPosition = GetGameObject().QueryTransform()->GetPosition();
    manager->AddAudioListener(m_Entry);
    ApplyFilters();
    Update3DAttributes();
}

void AudioListener::RemoveFromManager()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveAudioListener(m_Entry);
}

void AudioListener::ApplyFilters()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || GetGameObjectPtr() == nullptr)
        return;
    FMOD::ChannelGroup* group = manager->GetChannelGroup_FX_IgnoreVolume();
    if (group == nullptr)
        return;
    GameObject& go = GetGameObject();
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component* component = go.GetComponentPtrAtIndex(i);
        if (component == nullptr)
            continue;
        FMOD::DSP* dsp = nullptr;
        if (component->IsDerivedFrom(&TypeStorage::AudioFilter))
            dsp = static_cast<AudioFilter*>(component)->GetOrCreateDSP();
        if (dsp == nullptr && component->IsDerivedFrom(&TypeStorage::ManagedBehaviour))
            dsp = AudioCustomFilter::GetBehaviourDSP(*static_cast<ManagedBehaviour*>(component), true);
        if (dsp == nullptr)
            continue;
        void* userData = nullptr;
        dsp->getUserData(&userData);
        if (AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData))
        {
            if (filter->m_PlayingSource != nullptr)
                continue;
            filter->m_Listener = this;
        }
        audiolistener_detail::Check(dsp->remove(), __LINE__, "dsp->remove()");
        audiolistener_detail::Check(group->addDSP(dsp, nullptr), __LINE__, "FX_IgnoreVol->addDSP(dsp, 0)");
    }
}

void AudioListener::ReleaseFilters()
{
    if (GetGameObjectPtr() == nullptr)
        return;
    GameObject& go = GetGameObject();
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component* component = go.GetComponentPtrAtIndex(i);
        if (component == nullptr)
            continue;
        if (component->IsDerivedFrom(&TypeStorage::AudioFilter))
            static_cast<AudioFilter*>(component)->ReleaseDSP();
        else if (component->IsDerivedFrom(&TypeStorage::ManagedBehaviour))
            AudioCustomFilter::ReleaseBehaviourDSP(*static_cast<ManagedBehaviour*>(component));
    }
}

void AudioListener::Update3DAttributes()
{
    if (GetGameObjectPtr() == nullptr)
        return;
    Transform* transform = GetGameObject().QueryTransform();
    if (transform == nullptr)
        return;
    Vector3f p = transform->GetPosition();
    m_Matrix = transform->GetLocalToWorldMatrix();
    float dt = GetTimeManagerPtr() != nullptr ? GetTimeManager().GetDeltaTime() : 0.0f;
    float inv = dt > 0.00001f ? 1.0f / dt : 1.0f;
    m_Velocity = (p - m_LastPosition) * inv;
    Vector3f up = audiolistener_detail::NormalizeOrZero(transform->TransformDirection(Vector3f(0.0f, 1.0f, 0.0f)));
    Vector3f forward = audiolistener_detail::NormalizeOrZero(transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)));
    AudioManager* manager = GetAudioManagerPtr();
    if (manager != nullptr && manager->GetFMODSystem() != nullptr)
    {
        FMOD_VECTOR position = {p.x, p.y, p.z}, velocity = {m_Velocity.x, m_Velocity.y, m_Velocity.z};
        FMOD_VECTOR f = {forward.x, forward.y, forward.z}, u = {up.x, up.y, up.z};
        audiolistener_detail::Check(manager->GetFMODSystem()->set3DListenerAttributes(0, &position, &velocity, &f, &u),
                                    __LINE__, "system->set3DListenerAttributes(0, &pos, &vel, &forward, &up)");
    }
    m_LastPosition = p;
    // The listener's low-pass filter takes its cutoff from the first key of its level curve.
    const AudioSourceMixerHooks& hooks = GetAudioSourceMixerHooks();
    if (hooks.lowPassCurve != nullptr)
    {
        FMOD::DSP* dsp = nullptr;
        const AnimationCurve* curve = hooks.lowPassCurve(GetGameObject(), &dsp);
        if (curve != nullptr && dsp != nullptr && curve->GetKeyCount() > 0)
        {
            float v = curve->GetKey(0).value;
            dsp->setParameter(0, v < 0.0f ? 10.0f : std::min(v, 1.0f) * 21990.0f + 10.0f);
        }
    }
}
