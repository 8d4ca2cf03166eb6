// The internal calls of QuarnEngine.ParticleSystem and its main module. Every call finds the
// native system (raising NullReferenceException when there is none) and completes its pending
// update and the render jobs before it reads or changes anything. The hierarchy calls walk the
// system's transform with one handled list per call.
#include "engine/particles/bindings/ParticleSystemBindings.h"

#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include <algorithm>
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/bindings/ParticleScriptingRecords.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/ScriptingValueEquality.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/List.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace particlesystembindings_detail
{
typedef managed::Object MObj;

::ParticleSystem& Self(MObj* self)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(self));
    if (native == nullptr || !native->Is<::ParticleSystem>())
        ScriptingRaiseNullReferenceForMissingObject();
    ::ParticleSystem& system = *static_cast<::ParticleSystem*>(native);
    system.SyncJobs(true);
    return system;
}

// The transform the hierarchy calls start from (every attached game object has one).
Transform* TransformOf(::ParticleSystem& system)
{
    GameObject* go = system.GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}

bool IsPlaying(MObj* self) { return Self(self).IsPlaying(); }
bool IsEmitting(MObj* self) { return Self(self).IsEmitting(); }
bool IsStopped(MObj* self) { return Self(self).IsStopped(); }
bool IsPaused(MObj* self) { return Self(self).IsPaused(); }
float GetTime(MObj* self) { return Self(self).GetTime(); }
void SetTime(MObj* self, float t) { Self(self).SetTime(t); }
int32_t GetParticleCount(MObj* self) { return int32_t(Self(self).ParticleCount()); }
uint32_t GetRandomSeed(MObj* self) { return Self(self).GetRandomSeed(); }
void SetRandomSeed(MObj* self, uint32_t seed) { Self(self).SetRandomSeed(seed); }
bool GetUseAutoRandomSeed(MObj* self) { return Self(self).GetAutoRandomSeed(); }
void SetUseAutoRandomSeed(MObj* self, bool v) { Self(self).SetAutoRandomSeed(v); }

void Play(MObj* self, bool withChildren)
{
    ::ParticleSystem& s = Self(self);
    if (Transform* t = TransformOf(s))
        ::ParticleSystem::PlayHierarchy(*t, withChildren);
}
void Pause(MObj* self, bool withChildren)
{
    ::ParticleSystem& s = Self(self);
    if (Transform* t = TransformOf(s))
        ::ParticleSystem::PauseHierarchy(*t, withChildren);
}
void Stop(MObj* self, bool withChildren, int32_t stopBehavior)
{
    ::ParticleSystem& s = Self(self);
    if (Transform* t = TransformOf(s))
        ::ParticleSystem::StopHierarchy(*t, withChildren, stopBehavior);
}
void Clear(MObj* self, bool withChildren)
{
    ::ParticleSystem& s = Self(self);
    if (Transform* t = TransformOf(s))
        ::ParticleSystem::ClearHierarchy(*t, withChildren);
}
bool IsAlive(MObj* self, bool withChildren)
{
    ::ParticleSystem& s = Self(self);
    Transform* t = TransformOf(s);
    return t != nullptr ? ::ParticleSystem::IsAliveHierarchy(*t, withChildren) : s.IsAliveSelf();
}
void Simulate(MObj* self, float t, bool withChildren, bool restart, bool fixedTimeStep)
{
    ::ParticleSystem& s = Self(self);
    const uint32_t flags = (restart ? 2u : 0u) | (fixedTimeStep ? 1u : 0u);
    if (Transform* transform = TransformOf(s))
        ::ParticleSystem::SimulateHierarchy(*transform, withChildren, t, flags);
}
void Emit(MObj* self, int32_t count) { Self(self).Emit(count); }
void EmitWithParams(MObj* self, const void* params, int32_t count)
{
    ::ParticleSystem& s = Self(self);
    if (params != nullptr)
        ::EmitWithParams(s, *static_cast<const EmitParamsRecord*>(params), count);
}

// Arrays of exchange records (or of four-float custom values) are read only when their element
// size matches; their length limits every count.
bool RecordArray(managed::Array* array, int32_t elementSize)
{
    return array != nullptr && array->GetElementSize() == elementSize;
}
int32_t ArrayLength(managed::Array* array)
{
    return int32_t(std::min<uint64_t>(array->GetLength(), 0x7FFFFFFF));
}
int32_t GetParticles(MObj* self, managed::Array* particles)
{
    ::ParticleSystem& s = Self(self);
    if (!RecordArray(particles, int32_t(sizeof(ParticleRecord))))
        return 0;
    return ::GetParticles(s, static_cast<ParticleRecord*>(particles->GetData()), ArrayLength(particles));
}
void SetParticles(MObj* self, managed::Array* particles, int32_t size)
{
    ::ParticleSystem& s = Self(self);
    if (particles == nullptr)
        ::SetParticles(s, nullptr, 0, size);
    else if (RecordArray(particles, int32_t(sizeof(ParticleRecord))))
        ::SetParticles(s, static_cast<ParticleRecord*>(particles->GetData()), ArrayLength(particles), size);
}
// The custom-data lists: a List<Vector4> read through its item array, its size and version.
managed::List<QuarnEngine::Vector4>* CustomDataList(MObj* list, int32_t stream)
{
    if (list == nullptr)
        RaiseNullReferenceExceptionFormat("%s", "customData is null");
    if (uint32_t(stream) > 1u)
        RaiseIndexOutOfRangeException("streamIndex (%d) is out of range (0-%d)", stream, 1);
    managed::List<QuarnEngine::Vector4>* typed = dynamic_cast<managed::List<QuarnEngine::Vector4>*>(list);
    if (typed == nullptr)
        managed::RaiseException("System", "ArgumentException", "customData");
    return typed;
}
void SetCustomParticleData(MObj* self, MObj* list, int32_t stream)
{
    ::ParticleSystem& s = Self(self);
    managed::List<QuarnEngine::Vector4>* typed = CustomDataList(list, stream);
    // At most the item array's length is read, whatever the stored size says.
    const int32_t size = std::max(std::min(typed->Count(), typed->Capacity()), 0);
    const float* values = size > 0 ? reinterpret_cast<const float*>(typed->Items()->GetData()) : nullptr;
    ::SetCustomData(s, values, stream, size);
}
int32_t GetCustomParticleData(MObj* self, MObj* list, int32_t stream)
{
    ::ParticleSystem& s = Self(self);
    managed::List<QuarnEngine::Vector4>* typed = CustomDataList(list, stream);
    const int32_t count = int32_t(std::min<size_t>(s.ParticleCount(), 0x7FFFFFFF));
    typed->ResizeForFill(count);
    if (count > 0)
        ::GetCustomData(s, reinterpret_cast<float*>(typed->Items()->GetData()), stream, count);
    return count;
}

// ---- single particles (no wait: the record is read, not the system's particles) ----
void GetCurrentSize3D(MObj* self, const ParticleRecord* particle, QuarnEngine::Vector3* size)
{
    if (particle == nullptr || size == nullptr)
        return;
    float out[3];
    for (int a = 0; a < 3; ++a)
        out[a] = particle->startSize[a];
    const ::ParticleSystem& s = *ScriptingObjectToNativeOrThrow<::ParticleSystem>(self);
    GetParticleCurrentSize3D(s, *particle, out);
    *size = QuarnEngine::Vector3{out[0], out[1], out[2]};
}
void GetCurrentColor(MObj* self, const ParticleRecord* particle, QuarnEngine::Color32* color)
{
    if (particle == nullptr || color == nullptr)
        return;
    const ::ParticleSystem& s = *ScriptingObjectToNativeOrThrow<::ParticleSystem>(self);
    ColorRGBA32 out;
    GetParticleCurrentColor(s, *particle, out);
    *color = QuarnEngine::Color32{out.r, out.g, out.b, out.a};
}
} // namespace particlesystembindings_detail

namespace QuarnEngine
{
void RegisterParticleSystemScriptingClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<ParticleSystem>(*image, "QuarnEngine", "ParticleSystem").Parent(RegisterComponentClass());
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

void RegisterParticleSystemScriptingCalls()
{
    namespace d = particlesystembindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::get_isPlaying", &d::IsPlaying);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::get_isEmitting", &d::IsEmitting);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::get_isStopped", &d::IsStopped);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::get_isPaused", &d::IsPaused);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::get_time", &d::GetTime);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::set_time", &d::SetTime);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::get_particleCount", &d::GetParticleCount);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::get_randomSeed", &d::GetRandomSeed);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::set_randomSeed", &d::SetRandomSeed);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::get_useAutoRandomSeed", &d::GetUseAutoRandomSeed);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::set_useAutoRandomSeed", &d::SetUseAutoRandomSeed);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::Play", &d::Play);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::Pause", &d::Pause);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::Stop", &d::Stop);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::Clear", &d::Clear);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::IsAlive", &d::IsAlive);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::Simulate", &d::Simulate);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::INTERNAL_CALL_Emit", &d::Emit);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::Internal_Emit", &d::EmitWithParams);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::GetParticles", &d::GetParticles);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::SetParticles", &d::SetParticles);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::SetCustomParticleDataInternal", &d::SetCustomParticleData);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem::GetCustomParticleDataInternal", &d::GetCustomParticleData);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/Particle::INTERNAL_CALL_GetCurrentSize3D", &d::GetCurrentSize3D);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/Particle::INTERNAL_CALL_GetCurrentColor", &d::GetCurrentColor);
    RegisterParticleModuleViewCalls();
    static const bool registered = [] {
        managed::AddAssemblyRegistration("QuarnEngine.dll",
                                         [](managed::Image&) { QuarnEngine::RegisterParticleSystemScriptingClasses(); });
        return true;
    }();
    (void)registered;
}
