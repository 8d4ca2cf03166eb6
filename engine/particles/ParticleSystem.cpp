#include "engine/particles/ParticleSystem.h"
#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/modules/ParticleCollisionServices.h"
#include "engine/particles/modules/SheetCustomSubTrailServices.h"
#include "engine/particles/modules/ShapeSizeRotationServices.h"
#include "engine/particles/modules/VelocityForceNoiseServices.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"

namespace particlesystem_detail
{
ParticleSystemManager* g_Manager = nullptr;

size_t RoundUp32(size_t v)
{
    return (v + 31) / 32 * 32;
}
} // namespace particlesystem_detail

ParticleSystemHooks& GetParticleSystemHooks()
{
    static ParticleSystemHooks hooks;
    return hooks;
}

// ---- settings and playback ----

void ParticleSystemSettings::Reset()
{
    startDelay.Set(kMinMaxCurveConstant, 0.0f);
    lengthInSec = 5.0f;
    simulationSpeed = 1.0f;
    randomSeed = 0;
    autoRandomSeed = true;
    looping = true;
    prewarm = false;
    playOnAwake = true;
    useUnscaledTime = false;
    useRigidbodyForVelocity = true;
    moveWithTransform = 0;
    scalingMode = 1;
    moveWithCustomTransform.instanceID = 0;
}

void ParticleSystemSettings::Validate()
{
    // NaN settings take the lower bound: every comparison below is written to send NaN there.
    lengthInSec = !(lengthInSec >= 0.1f) ? 0.1f : std::min(lengthInSec, 100000.0f);
    if (!(startDelay.scalar >= 0.0f))
        startDelay.scalar = 0.0f;
    if (!(startDelay.minScalar >= 0.0f) && startDelay.GetMode() == kMinMaxCurveTwoConstants)
        startDelay.minScalar = 0.0f;
    // The curve forms carry the scalar: rebuild them for the (possibly raised) value.
    startDelay.RefreshOptimized();
    simulationSpeed = !(simulationSpeed >= 0.0f) ? 0.0f : std::min(simulationSpeed, 100.0f);
    if (!looping)
        prewarm = false;
    else if (prewarm)
        startDelay.Set(kMinMaxCurveConstant, 0.0f);
}

ParticleSystemPlayback::ParticleSystemPlayback()
{
    localToWorld.SetIdentity();
    emitterMatrix.SetIdentity();
    worldToLocal.SetIdentity();
}

// ---- manager ----

void ParticleSystemManager::Add(ParticleSystem& system)
{
    if (system.GetManagerIndex() >= 0)
        return;
    system.SetManagerIndex(int32_t(m_Systems.size()));
    m_Systems.push_back(&system);
}

void ParticleSystemManager::Remove(ParticleSystem& system)
{
    const int32_t index = system.GetManagerIndex();
    if (index < 0 || size_t(index) >= m_Systems.size())
        return;
    ParticleSystem* last = m_Systems.back();
    m_Systems[size_t(index)] = last;
    last->SetManagerIndex(index);
    m_Systems.pop_back();
    system.SetManagerIndex(-1);
}

ParticleSystemManager* GetParticleSystemManager()
{
    return particlesystem_detail::g_Manager;
}

void CreateParticleSystemManager()
{
    if (particlesystem_detail::g_Manager == nullptr)
        particlesystem_detail::g_Manager = QUARN_NEW(ParticleSystemManager, kMemParticles)();
}

void DestroyParticleSystemManager()
{
    if (particlesystem_detail::g_Manager != nullptr)
    {
        // Systems still listed forget their place, so that a later manager can list them again.
        for (ParticleSystem* s : particlesystem_detail::g_Manager->GetSystems())
            s->SetManagerIndex(-1);
        QUARN_DELETE(particlesystem_detail::g_Manager, kMemParticles);
    }
    particlesystem_detail::g_Manager = nullptr;
}

// ---- the component ----

ParticleSystem::ParticleSystem(MemLabelId label) : Component(label)
{
    // The buffer and the module block may outlive the component in a render job, which frees
    // them under the particle label.
    m_Particles = QUARN_NEW_ALIGNED(ParticleBuffer, kMemParticles, 16)();
    m_Settings = QUARN_NEW_ALIGNED(ParticleSystemSettings, label, 16)();
    m_Playback = QUARN_NEW_ALIGNED(ParticleSystemPlayback, label, 16)();
    m_Modules = QUARN_NEW_ALIGNED(ParticleSystemModules, kMemParticles, 16)();
}

ParticleSystem::~ParticleSystem()
{
    // Destruction comes after the system's job is completed (deactivation completes it), as
    // the job reads the system itself.
    if (m_JobContextStorage != nullptr)
        QUARN_FREE(kMemParticles, m_JobContextStorage);
    if (ParticleSystemManager* manager = GetParticleSystemManager())
        manager->Remove(*this);
    const MemLabelId label = GetMemoryLabel();
    QUARN_DELETE(m_Playback, label);
    QUARN_DELETE(m_Settings, label);
    // Render jobs may still hold the buffer: the last holder frees it with the modules.
    ReleaseParticleData(m_Particles, m_Modules);
}

void ParticleSystem::ReleaseParticleData(ParticleBuffer* buffer, ParticleSystemModules* modules)
{
    if (buffer->Release() == 0)
    {
        QUARN_DELETE(modules, kMemParticles);
        QUARN_DELETE(buffer, kMemParticles);
    }
}

const Type* ParticleSystem::GetTypeRecord() const
{
    return &TypeStorage::ParticleSystem;
}

const Type* ParticleSystem::GetTypeStatic()
{
    return &TypeStorage::ParticleSystem;
}

double ParticleSystem::CurrentTime() const
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

void ParticleSystem::CleanupBeforeDestroy()
{
    Component::CleanupBeforeDestroy();
    if (GetParticleSystemHooks().modulesCleanup != nullptr)
        GetParticleSystemHooks().modulesCleanup(*this);
}

void ParticleSystem::AddToUpdateList()
{
    if (ParticleSystemManager* manager = GetParticleSystemManager())
        manager->Add(*this);
}

void ParticleSystem::RemoveFromUpdateList()
{
    if (ParticleSystemManager* manager = GetParticleSystemManager())
        manager->Remove(*this);
}

void ParticleSystem::ResetToDefaults()
{
    if (GameObject* go = GetGameObjectPtr())
    {
        if (go->QueryComponentByType(&TypeStorage::ParticleSystemRenderer) == nullptr)
        {
            const GameObjectServiceHooks& hooks = GetGameObjectServiceHooks();
            const char* error = nullptr;
            if (hooks.addComponentByName != nullptr)
            {
                if (!hooks.addComponentByName(go, "ParticleSystemRenderer", &error) && error != nullptr)
                    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeLog, 0, "%s", error);
            }
            else
                AddComponentOfType(*go, &TypeStorage::ParticleSystemRenderer);
        }
    }
    m_Settings->Reset();
    if (ParticleSystemManager* manager = GetParticleSystemManager())
        m_Settings->randomSeed = manager->NextSeed();
    m_Modules->ResetAll();
}

void ParticleSystem::CompletePendingUpdate(bool waitForRenderJobs)
{
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    if (m_JobPending)
    {
        // The job may still run: it owns the particles until its fence is done.
        SyncFence(m_UpdateFence);
        m_JobPending = false;
        TimeManager* time = GetTimeManagerPtr();
        const float delta = time == nullptr ? 0.0f
                            : m_Settings->useUnscaledTime ? time->GetUnscaledDeltaTime()
                                                          : time->GetDeltaTime();
        if (delta != 0.0f && hooks.completeUpdate != nullptr)
            hooks.completeUpdate(*this);
    }
    if (waitForRenderJobs && hooks.waitForRenderJobs != nullptr)
        hooks.waitForRenderJobs();
}

void ParticleSystem::SetStartDelayScalar(float v)
{
    m_Settings->startDelay.scalar = v;
    m_Settings->startDelay.RefreshOptimized();
}

void ParticleSystem::SetTime(float t)
{
    const float duration = m_Settings->lengthInSec;
    if (!(t > 0.0f))
        t = 0.0f;
    else if (t >= duration)
        t = m_Settings->looping && duration > 0.0f && std::isfinite(t) ? std::fmod(t, duration) : duration;
    m_Playback->time = t;
}

void ParticleSystem::SetRandomSeed(uint32_t seed)
{
    m_Settings->autoRandomSeed = false;
    m_Settings->randomSeed = seed;
}

void ParticleSystem::RestartRun(bool allowPrewarm)
{
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    ParticleSystemPlayback& p = *m_Playback;
    if (m_Settings->autoRandomSeed)
        if (ParticleSystemManager* manager = GetParticleSystemManager())
            m_Settings->randomSeed = manager->NextSeed();
    p.playState = 1;
    // A restart supersedes a deferred prewarm (the prewarm below may defer itself again).
    p.prewarmDeferred = false;
    if (m_Settings->prewarm)
    {
        if (allowPrewarm && hooks.prewarm != nullptr)
            hooks.prewarm(*this);
    }
    else
    {
        XorShift128 random(m_Settings->randomSeed);
        p.delayRemaining = m_Settings->startDelay.Evaluate(0.0f, random.GetFloat());
    }
    p.time = 0.0f;
    p.loopCount = 0;
    p.proceduralInvalidated = false;
    p.rotation3DForced = false;
    p.size3DForced = false;
    p.supportsProcedural = hooks.supportsProcedural != nullptr && hooks.supportsProcedural(*this);
    p.accumulatedTime = 0.0f;
    p.emission.Clear();
    p.emission.random.SetSeed(m_Settings->randomSeed);
    if (hooks.resetModulesForRun != nullptr)
    {
        hooks.resetModulesForRun(*this);
        dynamic_array<ParticleSystem*> subs(kMemTempAlloc);
        GetSubEmitters(subs);
        for (ParticleSystem* s : subs)
            hooks.resetModulesForRun(*s);
    }
}

void ParticleSystem::Play(bool allowPrewarm)
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActive())
        return;
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    ParticleSystemPlayback& p = *m_Playback;
    size_t estimate = size_t(std::max(m_Modules->initial.maxNumParticles, int32_t(0)));
    if (hooks.estimatePopulation != nullptr)
        estimate = std::min(estimate, hooks.estimatePopulation(*this));
    estimate = std::min(estimate, size_t(ParticleBuffer::kMaxReservation));
    m_Particles->Reserve(particlesystem_detail::RoundUp32(estimate));

    if (p.isSubEmitter)
    {
        if (p.playState == 1)
            return;
        p.playState = 1;
        p.needRestart = true;
        AddToUpdateList();
        if (m_Settings->autoRandomSeed)
            if (ParticleSystemManager* manager = GetParticleSystemManager())
                m_Settings->randomSeed = manager->NextSeed();
        return;
    }
    if (p.needRestart)
    {
        RestartRun(allowPrewarm);
        p.needRestart = false;
    }
    p.playState = 1;
    p.stopEmitting = false;
    p.firstUpdate = true;
    if (p.culled && p.supportsProcedural && !p.proceduralInvalidated)
    {
        if (hooks.updateBounds != nullptr)
            hooks.updateBounds(*this);
        if (hooks.cullFromNow != nullptr)
            hooks.cullFromNow(*this);
        return;
    }
    AddToUpdateList();
}

void ParticleSystem::RunDeferredPrewarm()
{
    ParticleSystemPlayback& p = *m_Playback;
    if (!p.prewarmDeferred)
        return;
    p.prewarmDeferred = false;
    // A stop, a pause or a Simulate since the Play cleared the mark. One deferred again
    // by a frame of many prewarms has stepped cold since: its prewarm replaces that start.
    if (p.playState == 1 && !p.stopEmitting && m_Settings->prewarm && m_Settings->looping)
        RestartRun(true);
}

void ParticleSystem::Pause()
{
    m_Playback->playState = 2;
    m_Playback->needRestart = false;
    m_Playback->prewarmDeferred = false;
    RemoveFromUpdateList();
}

void ParticleSystem::Stop(int stopBehavior)
{
    ParticleSystemPlayback& p = *m_Playback;
    p.needRestart = true;
    p.stopEmitting = true;
    p.prewarmDeferred = false;
    p.stopTime = CurrentTime();
    if (stopBehavior == kParticleSystemStopAndClear ||
        (m_Particles->GetCount() == 0 && p.proceduralEmissions.empty()))
        Clear();
}

void ParticleSystem::Clear()
{
    ParticleSystemPlayback& p = *m_Playback;
    m_Particles->Clear();
    p.proceduralEmissions.clear();
    p.cullTime = 0.0;
    p.stopTime = 0.0;
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    if (p.stopEmitting)
    {
        p.playState = 0;
        if (hooks.dropLights != nullptr)
            hooks.dropLights(*this);
    }
    if (hooks.updateBounds != nullptr)
        hooks.updateBounds(*this);
}

void ParticleSystem::EnsurePlaying()
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActive())
        return;
    if (m_Playback->playState != 1)
    {
        m_Playback->playState = 1;
        m_Playback->stopEmitting = true;
    }
    AddToUpdateList();
}

void ParticleSystem::RemoveFromManagers()
{
    CompletePendingUpdate(true);
    m_Playback->needRestart = true;
    m_Playback->stopEmitting = true;
    m_Playback->stopTime = CurrentTime();
    Clear();
    RemoveFromUpdateList();
}

void ParticleSystem::Deactivate(int mode)
{
    Component::Deactivate(mode);
    RemoveFromManagers();
}

bool ParticleSystem::IsPlaying() const
{
    const ParticleSystemPlayback& p = *m_Playback;
    if (p.culled && GetParticleSystemHooks().isAliveAtTime != nullptr)
        return GetParticleSystemHooks().isAliveAtTime(const_cast<ParticleSystem&>(*this), CurrentTime()) &&
               p.playState == 1;
    return p.playState == 1;
}

bool ParticleSystem::IsStopped() const
{
    const ParticleSystemPlayback& p = *m_Playback;
    if (p.culled && GetParticleSystemHooks().isAliveAtTime != nullptr)
        return !GetParticleSystemHooks().isAliveAtTime(const_cast<ParticleSystem&>(*this), CurrentTime()) ||
               p.playState == 0;
    return p.playState == 0;
}

bool ParticleSystem::IsPaused() const
{
    return m_Playback->playState == 2;
}

bool ParticleSystem::IsEmitting() const
{
    return !m_Playback->stopEmitting && IsPlaying();
}

bool ParticleSystem::IsAliveSelf() const
{
    const ParticleSystemPlayback& p = *m_Playback;
    if (p.culled && GetParticleSystemHooks().isAliveAtTime != nullptr &&
        !GetParticleSystemHooks().isAliveAtTime(const_cast<ParticleSystem&>(*this), CurrentTime()))
        return false;
    return p.playState != 0 || m_Particles->GetCount() != 0;
}

size_t ParticleSystem::ParticleCount() const
{
    return m_Particles->GetCount();
}

void ParticleSystem::Simulate(float t, uint32_t flags)
{
    // What the script simulates stays: a deferred prewarm does not run over it.
    m_Playback->prewarmDeferred = false;
    if (GetParticleSystemHooks().simulate != nullptr)
        GetParticleSystemHooks().simulate(*this, t, flags);
}

void ParticleSystem::Emit(int count)
{
    if (count <= 0)
        return;
    EnsurePlaying();
    if (GetParticleSystemHooks().emit != nullptr)
        GetParticleSystemHooks().emit(*this, count);
}

void ParticleSystem::GetSubEmitters(dynamic_array<ParticleSystem*>& out) const
{
    if (!m_Modules->sub.enabled)
        return;
    for (const SubEmitterData& data : m_Modules->sub.subEmitters)
    {
        Object* o = FindObjectInInstanceIDMap(data.emitter.instanceID);
        if (o != nullptr && o->Is<ParticleSystem>())
            out.push_back(static_cast<ParticleSystem*>(o));
    }
}

void ParticleSystem::PostLoad(int mode)
{
    Component::PostLoad(mode);
    if (mode == 0 || mode == 16)
        return;
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActive())
        return;
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    if (hooks.modulesPostLoad != nullptr)
        hooks.modulesPostLoad(*this);
    if (hooks.updateEmitterFrame != nullptr)
        hooks.updateEmitterFrame(*this);
    ParticleSystemPlayback& p = *m_Playback;
    p.maxScriptSize = 0.0f;
    p.proceduralInvalidated = false;
    p.rotation3DForced = false;
    p.size3DForced = false;
    if (IsPlayMode() && m_Settings->playOnAwake)
        Play(true);
    if (m_Particles->GetCount() != 0 || p.playState == 1)
        AddToUpdateList();
}

void ParticleSystem::EnsureAttributes(bool rendererWantsNoiseStreams)
{
    ParticleBuffer& b = *m_Particles;
    const ParticleSystemModules& m = *m_Modules;
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    bool want3DSize = false, want3DRotation = false;
    if (hooks.getRenderMode != nullptr && hooks.getRenderMode(*this) == 4)
        b.EnableAxisOfRotation();
    want3DRotation |= m.initial.rotation3D;
    want3DSize |= m.initial.size3D;
    if (m.shape.enabled && m.shape.alignToDirection)
        want3DRotation = true;
    if ((m.rotation.enabled && m.rotation.separateAxes) || (m.rotationBySpeed.enabled && m.rotationBySpeed.separateAxes))
        want3DRotation = true;
    if (want3DRotation)
        b.Enable3DRotation();
    if (m.rotation.enabled || m.rotationBySpeed.enabled)
        b.EnableRotationalSpeed();
    auto sizeRule = [&](bool enabled, bool separate, const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z) {
        if (!enabled)
            return;
        if (separate)
        {
            want3DSize = true;
            b.Enable3DSize();
        }
        const bool threeD = separate || b.uses3DSize;
        if (x.GetMode() != kMinMaxCurveConstant ||
            (threeD && (y.GetMode() != kMinMaxCurveConstant || z.GetMode() != kMinMaxCurveConstant)))
            b.EnableCurrentSize();
    };
    if (want3DSize)
        b.Enable3DSize();
    sizeRule(m.size.enabled, m.size.separateAxes, m.size.curve, m.size.y, m.size.z);
    sizeRule(m.sizeBySpeed.enabled, m.sizeBySpeed.separateAxes, m.sizeBySpeed.curve, m.sizeBySpeed.y, m.sizeBySpeed.z);
    if (m.inheritVelocity.enabled && m.inheritVelocity.m_Mode == 0 &&
        (m.inheritVelocity.m_Curve.GetMode() == kMinMaxCurveCurve ||
         m.inheritVelocity.m_Curve.GetMode() == kMinMaxCurveTwoCurves))
        b.EnableInitialVelocity();
    if (m.noise.enabled)
    {
        if (rendererWantsNoiseStreams)
        {
            b.EnableNoiseSum();
            b.EnableNoiseImpulse();
        }
        if (m.noise.sizeAmount.scalar > 0.0f)
        {
            b.EnableNoiseImpulse();
            b.EnableCurrentSize();
        }
    }
    if (m.trail.enabled)
        b.EnableTrails();
    else
        b.ClearTrailsFlag();
    if (m.lights.enabled)
        b.EnableLightBits();
    if (m.customData.enabled)
        for (int k = 0; k < 2; ++k)
            if (m.customData.mode[k] != 0)
                b.EnableCustomData(k);
    if (!want3DSize && !m_Playback->size3DForced)
        b.Clear3DSizeFlag();
    if (!want3DRotation && !m_Playback->rotation3DForced)
        b.Clear3DRotationFlag();
}

namespace particlesystem_detail
{
ParticleSystem* SystemOfTransform(Transform* t)
{
    GameObject* go = t != nullptr ? t->GetGameObjectPtr() : nullptr;
    return go != nullptr ? go->QueryComponent<ParticleSystem>() : nullptr;
}

// Down through children that carry a system only.
void CopyPlayOnAwake(Transform& t, bool playOnAwake)
{
    for (Transform* child : t.GetChildren())
        if (ParticleSystem* s = SystemOfTransform(child))
        {
            s->SetPlayOnAwake(playOnAwake);
            CopyPlayOnAwake(*child, playOnAwake);
        }
}
} // namespace particlesystem_detail

void ParticleSystem::OnTransformChanged(int changeFlags)
{
    namespace d = particlesystem_detail;
    CompletePendingUpdate(false);
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr)
        return;
    Transform* transform = go->QueryTransform();
    if ((changeFlags & 0x80) != 0 && (changeFlags & 0x10) == 0 && transform != nullptr)
    {
        ParticleSystem* topSystem = this;
        for (Transform* p = transform->GetParent(); p != nullptr; p = p->GetParent())
        {
            ParticleSystem* s = d::SystemOfTransform(p);
            if (s == nullptr)
                break;
            topSystem = s;
        }
        const bool playOnAwake = topSystem->GetPlayOnAwake();
        SetPlayOnAwake(playOnAwake);
        d::CopyPlayOnAwake(*transform, playOnAwake);
    }
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    if (go->IsActive() && hooks.hasRenderer != nullptr && hooks.hasRenderer(*this) &&
        hooks.moveBoundsWithTransform != nullptr)
        hooks.moveBoundsWithTransform(*this);
}

// ---- registration ----

namespace particlesystem_detail
{
Object* ProduceParticleSystem(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ParticleSystem(label);
}

void OnTransformChangedMessage(void* receiver, int, MessageData& data)
{
    static_cast<ParticleSystem*>(receiver)->OnTransformChanged(int(data.intValue));
}

void OnMeshDeletedMessage(void* receiver, int, MessageData& data)
{
    if (GetParticleSystemHooks().meshDeleted != nullptr)
        GetParticleSystemHooks().meshDeleted(*static_cast<ParticleSystem*>(receiver), data.intValue);
}

void OnMeshModifiedMessage(void* receiver, int, MessageData& data)
{
    if (GetParticleSystemHooks().meshModified != nullptr)
        GetParticleSystemHooks().meshModified(*static_cast<ParticleSystem*>(receiver), data.intValue);
}

void InitializeParticleSystemClass()
{
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(TypeOf<ParticleSystem>(), Messages::kOnTransformChanged,
                                    &OnTransformChangedMessage, Messages::kOnTransformChanged.parameterType);
    handler.RegisterMessageCallback(TypeOf<ParticleSystem>(), Messages::kOnDidModifyMeshDelete, &OnMeshDeletedMessage,
                                    Messages::kOnDidModifyMeshDelete.parameterType);
    handler.RegisterMessageCallback(TypeOf<ParticleSystem>(), Messages::kOnDidModifyMesh, &OnMeshModifiedMessage,
                                    Messages::kOnDidModifyMesh.parameterType);
}
} // namespace particlesystem_detail

void RegisterParticleSystemClasses()
{
    ClassImplementation implementation;
    implementation.factory = particlesystem_detail::ProduceParticleSystem;
    implementation.size = int32_t(sizeof(ParticleSystem));
    implementation.initializeClass = &particlesystem_detail::InitializeParticleSystemClass;
    SetClassImplementation(TypeStorage::ParticleSystem, implementation);
    CreateParticleSystemManager();
    InstallParticleSimulationHooks();
    InstallShapeSizeRotationServices();
    InstallVelocityForceNoiseServices();
    InstallSheetCustomSubTrailServices();
    InstallParticleCollisionServices();
}

void UnregisterParticleSystemClasses()
{
    DestroyParticleSystemManager();
}
