#include "framework/animation/EffectControl.h"

#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace effectcontrol_detail
{
typedef managed::Object M;

managed::Class* EngineClass(const char* name)
{
    return managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", name);
}

void Collect(QuarnEngine::Object* self, int32_t kind, std::vector<managed::Ref<QuarnEngine::Object>>& out)
{
    static const char* const names[] = {"ParticleSystem", "Animator", "Animation"};
    if (self == nullptr)
        return;
    managed::Ref<QuarnEngine::GameObject> go =
        QuarnEngine::ComponentAccess::GetGameObject(static_cast<QuarnEngine::Component*>(self));
    CollectComponentsInChildren(go.Get(), names[kind], true, out);
}

void ParticlePlay(QuarnEngine::Object* s)
{
    static managed::InternalCall<void (*)(M*, bool)> call("QuarnEngine.ParticleSystem::Play");
    call(s, false);
}
void ParticlePause(QuarnEngine::Object* s)
{
    static managed::InternalCall<void (*)(M*, bool)> call("QuarnEngine.ParticleSystem::Pause");
    call(s, false);
}
void ParticleStopEmitting(QuarnEngine::Object* s)
{
    // Stop behaviour 1: emission stops, living particles fade out on their own.
    static managed::InternalCall<void (*)(M*, bool, int32_t)> call("QuarnEngine.ParticleSystem::Stop");
    call(s, false, 1);
}
void ParticleSetSpeed(QuarnEngine::Object* s, float speed)
{
    static managed::InternalCall<void (*)(M*, float)> call("QuarnEngine.ParticleSystem/MainModule::SetSimulationSpeed");
    call(s, speed);
}
void SetEnabled(QuarnEngine::Object* b, bool on)
{
    static managed::InternalCall<void (*)(M*, bool)> call("QuarnEngine.Behaviour::set_enabled");
    call(b, on);
}
void AnimatorSetSpeed(QuarnEngine::Object* a, float speed)
{
    static managed::InternalCall<void (*)(M*, float)> call("QuarnEngine.Animator::set_speed");
    call(a, speed);
}
bool AnimationPlaysAutomatically(QuarnEngine::Object* a)
{
    static managed::InternalCall<bool (*)(M*)> call("QuarnEngine.Animation::get_playAutomatically");
    return call(a);
}
M* AnimationClip(QuarnEngine::Object* a)
{
    static managed::InternalCall<M* (*)(M*)> call("QuarnEngine.Animation::get_clip");
    return call(a);
}
bool AnimationHasClip(QuarnEngine::Object* a) { return AnimationClip(a) != nullptr; }
void AnimationSetClipSpeed(QuarnEngine::Object* a, float speed)
{
    static managed::InternalCall<managed::String* (*)(M*)> name("QuarnEngine.Object::get_name");
    static managed::InternalCall<M* (*)(M*, managed::String*)> state("QuarnEngine.Animation::GetState");
    static managed::InternalCall<void (*)(M*, float)> set("QuarnEngine.AnimationState::set_speed");
    M* clip = AnimationClip(a);
    if (clip == nullptr)
        return;
    managed::Ref<managed::String> clipName(name(clip));
    if (M* s = state(a, clipName.Get()))
        set(s, speed);
}
void AnimationStop(QuarnEngine::Object* a)
{
    static managed::InternalCall<void (*)(M*)> call("QuarnEngine.Animation::INTERNAL_CALL_Stop");
    call(a);
}
void AnimationPlayDefault(QuarnEngine::Object* a)
{
    // Play mode 0: stops the other clips of the same layer.
    static managed::InternalCall<bool (*)(M*, int32_t)> call("QuarnEngine.Animation::PlayDefaultAnimation");
    call(a, 0);
}

const EffectControlCalls kEngineCalls = {
    &Collect,          nullptr,              &ParticlePlay,      &ParticlePause,
    &ParticleStopEmitting, &ParticleSetSpeed, &SetEnabled,       &AnimatorSetSpeed,
    &AnimationPlaysAutomatically, &AnimationHasClip, &AnimationSetClipSpeed, &AnimationStop,
    &AnimationPlayDefault,
};
const EffectControlCalls* g_Calls = &kEngineCalls;
} // namespace effectcontrol_detail

void SetEffectControlCalls(const EffectControlCalls* calls)
{
    effectcontrol_detail::g_Calls = calls != nullptr ? calls : &effectcontrol_detail::kEngineCalls;
}

void CollectComponentsInChildren(QuarnEngine::Object* gameObject, const char* engineClass, bool includeInactive,
                                 std::vector<managed::Ref<QuarnEngine::Object>>& out)
{
    managed::Class* klass = effectcontrol_detail::EngineClass(engineClass);
    if (klass == nullptr || gameObject == nullptr)
        return;
    managed::Ref<managed::Array> found(QuarnEngine::GenericLookupCalls::GetComponentsInternal(
        static_cast<QuarnEngine::GameObject*>(gameObject), klass, true, true, includeInactive, false, nullptr));
    if (!found)
        return;
    for (int64_t i = 0; i < int64_t(found->GetLength()); ++i)
        if (managed::Object* o = found->GetRef(i))
            out.push_back(managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(o)));
}

const char* const EffectControl::kMenuPath = "Velmora/Effect/Effect Control";

// The parts a play's changes and the handlers use, out of the per-frame object.
struct EffectControl::Parts
{
    Components particles;
    Components animators;
    Components animations;
    bool particlesCollected = false;
    bool animatorsCollected = false;
    bool animationsCollected = false;
    std::vector<Listener> stop;
    std::vector<Listener> finish;
    HandlerId nextId = 1;
};

// The frame's fields share their cache line with few other bytes: past a line of object the
// update of thousands of effects leaves the second-level cache again.
static_assert(sizeof(EffectControl) <= 64, "an effect's object stays within one cache line's size");

EffectControl::EffectControl() : m_Parts(new Parts()) {}
EffectControl::~EffectControl() = default;

int32_t EffectControl::StopHandlerCount() const { return int32_t(m_Parts->stop.size()); }
int32_t EffectControl::FinishHandlerCount() const { return int32_t(m_Parts->finish.size()); }

EffectControl::Components& EffectControl::Particles()
{
    if (!m_Parts->particlesCollected)
    {
        // Collected late only when awake did not run: the current speed goes on at once.
        m_Parts->particlesCollected = true;
        GetEffectControlCalls().collect(this, EffectControlCalls::kParticleSystem, m_Parts->particles);
        for (auto& p : m_Parts->particles)
            GetEffectControlCalls().particleSetSpeed(p.Get(), m_Speed);
    }
    return m_Parts->particles;
}

EffectControl::Components& EffectControl::Animators()
{
    if (!m_Parts->animatorsCollected)
    {
        m_Parts->animatorsCollected = true;
        GetEffectControlCalls().collect(this, EffectControlCalls::kAnimator, m_Parts->animators);
        for (auto& a : m_Parts->animators)
            GetEffectControlCalls().animatorSetSpeed(a.Get(), m_Speed);
    }
    return m_Parts->animators;
}

EffectControl::Components& EffectControl::Animations()
{
    if (!m_Parts->animationsCollected)
    {
        m_Parts->animationsCollected = true;
        const EffectControlCalls& c = GetEffectControlCalls();
        c.collect(this, EffectControlCalls::kAnimation, m_Parts->animations);
        for (auto& a : m_Parts->animations)
            if (c.animationHasClip(a.Get()))
                c.animationSetClipSpeed(a.Get(), m_Speed);
    }
    return m_Parts->animations;
}

void EffectControl::Awake()
{
    m_Parts->particles.clear();
    GetEffectControlCalls().collect(this, EffectControlCalls::kParticleSystem, m_Parts->particles);
    m_Parts->particlesCollected = true;
    m_State = EffectState::Idle;
    m_Elapsed = 0.0f;
}

void EffectControl::StartComponents()
{
    const EffectControlCalls& c = GetEffectControlCalls();
    for (auto& p : Particles())
        c.particlePlay(p.Get());
    // Disabling and enabling an animator restarts its controller.
    for (auto& a : Animators())
    {
        c.setEnabled(a.Get(), false);
        c.setEnabled(a.Get(), true);
    }
    for (auto& a : Animations())
    {
        if (c.animationPlaysAutomatically(a.Get()))
        {
            c.setEnabled(a.Get(), false);
            c.setEnabled(a.Get(), true);
        }
        else
        {
            c.animationStop(a.Get());
            c.animationPlayDefault(a.Get());
        }
    }
}

void EffectControl::ChangeStates()
{
    // A stop or finish handler may let go of the last reference to this effect (its pooled
    // game object goes): it lives to the end of the call.
    const managed::Ref<EffectControl> self(this);
    if (m_State == EffectState::Delaying && m_Elapsed >= delay)
    {
        StartComponents();
        m_State = EffectState::Playing;
    }
    if (!looping && m_State == EffectState::Playing && m_Elapsed >= duration)
        Stop();
    if (m_State == EffectState::FadingOut && m_Elapsed >= duration + fadeOut)
    {
        m_State = EffectState::Idle;
        Run(m_Parts->finish);
    }
}

void EffectControl::Play()
{
    if (m_State == EffectState::Playing)
    {
        // The stop handlers may let go of the last reference, as in ChangeStates.
        const managed::Ref<EffectControl> self(this);
        Stop();
        m_State = EffectState::Delaying;
        return;
    }
    m_State = EffectState::Delaying;
}

void EffectControl::Stop()
{
    if (m_State == EffectState::Idle)
        return;
    m_State = EffectState::FadingOut;
    const EffectControlCalls& c = GetEffectControlCalls();
    for (auto& p : Particles())
        c.particleStopEmitting(p.Get());
    for (auto& a : Animators())
        c.setEnabled(a.Get(), false);
    for (auto& a : Animations())
    {
        if (c.animationPlaysAutomatically(a.Get()))
            c.setEnabled(a.Get(), false);
        else
            c.animationStop(a.Get());
    }
    Run(m_Parts->stop);
}

void EffectControl::Pause()
{
    if (m_State != EffectState::Playing)
        return;
    const EffectControlCalls& c = GetEffectControlCalls();
    for (auto& p : Particles())
        c.particlePause(p.Get());
    for (auto& a : Animators())
        c.animatorSetSpeed(a.Get(), 0.0f);
    for (auto& a : Animations())
        if (c.animationHasClip(a.Get()))
            c.animationSetClipSpeed(a.Get(), 0.0f);
    m_State = EffectState::Paused;
}

void EffectControl::Resume()
{
    if (m_State != EffectState::Paused)
        return;
    const EffectControlCalls& c = GetEffectControlCalls();
    for (auto& p : Particles())
        c.particlePlay(p.Get());
    for (auto& a : Animators())
        c.animatorSetSpeed(a.Get(), m_Speed);
    for (auto& a : Animations())
        if (c.animationHasClip(a.Get()))
            c.animationSetClipSpeed(a.Get(), m_Speed);
    m_State = EffectState::Playing;
}

void EffectControl::Reset()
{
    m_State = EffectState::Idle;
    m_Elapsed = 0.0f;
}

void EffectControl::SetSpeed(float value)
{
    m_Speed = value;
    const EffectControlCalls& c = GetEffectControlCalls();
    for (auto& p : Particles())
        c.particleSetSpeed(p.Get(), value);
    for (auto& a : Animators())
        c.animatorSetSpeed(a.Get(), value);
    for (auto& a : Animations())
        if (c.animationHasClip(a.Get()))
            c.animationSetClipSpeed(a.Get(), value);
}

void EffectControl::Run(std::vector<Listener>& list)
{
    // The list is taken before the run: a listener registered while it runs waits for the
    // next stop or finish, and a replayed instance carries none of this play's callbacks.
    std::vector<Listener> running;
    running.swap(list);
    for (Listener& l : running)
        l.callback();
}

EffectControl::HandlerId EffectControl::Add(std::vector<Listener>& list, Action callback, managed::Delegate* script)
{
    if (!callback)
        return 0;
    Listener l;
    l.id = m_Parts->nextId++;
    l.callback = std::move(callback);
    l.script = managed::Ref<managed::Object>(script);
    list.push_back(std::move(l));
    return list.back().id;
}

namespace effectcontrol_detail
{
void RemoveId(std::vector<EffectControl::Listener>& list, EffectControl::HandlerId id)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
        {
            list.erase(list.begin() + std::ptrdiff_t(i));
            return;
        }
}
void RemoveScript(std::vector<EffectControl::Listener>& list, managed::Delegate* script)
{
    if (script == nullptr)
        return;
    // The last registration of an equal delegate goes, as a multicast removal does.
    for (size_t i = list.size(); i-- > 0;)
        if (list[i].script && list[i].script->Equals(script))
        {
            list.erase(list.begin() + std::ptrdiff_t(i));
            return;
        }
}
} // namespace effectcontrol_detail

EffectControl::HandlerId EffectControl::AddStopHandler(Action callback) { return Add(m_Parts->stop, std::move(callback), nullptr); }
void EffectControl::RemoveStopHandler(HandlerId id) { effectcontrol_detail::RemoveId(m_Parts->stop, id); }
EffectControl::HandlerId EffectControl::AddFinishHandler(Action callback) { return Add(m_Parts->finish, std::move(callback), nullptr); }
void EffectControl::RemoveFinishHandler(HandlerId id) { effectcontrol_detail::RemoveId(m_Parts->finish, id); }

void EffectControl::AddStopDelegate(managed::Delegate* callback)
{
    if (callback != nullptr)
        Add(m_Parts->stop, Action::FromDelegate(managed::Ref<managed::Delegate>(callback)), callback);
}
void EffectControl::RemoveStopDelegate(managed::Delegate* callback) { effectcontrol_detail::RemoveScript(m_Parts->stop, callback); }
void EffectControl::AddFinishDelegate(managed::Delegate* callback)
{
    if (callback != nullptr)
        Add(m_Parts->finish, Action::FromDelegate(managed::Ref<managed::Delegate>(callback)), callback);
}
void EffectControl::RemoveFinishDelegate(managed::Delegate* callback)
{
    effectcontrol_detail::RemoveScript(m_Parts->finish, callback);
}

managed::Class* RegisterEffectControlClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<EffectControl>(*image, "VelmoraRuntime", "EffectControl")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("looping", &EffectControl::looping)
            .Field("canScale", &EffectControl::canScale)
            .Field("delay", &EffectControl::delay)
            .Field("duration", &EffectControl::duration)
            .Field("fadeOut", &EffectControl::fadeOut)
            .Method("Awake", &EffectControl::Awake)
            .Method("Update", &EffectControl::Update)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
