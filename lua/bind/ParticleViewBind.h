#pragma once
// The particle system's module views and curve records for scripts: each view member calls the
// engine's internal call of that view by its full name with the view's system, as the managed
// wrappers do, so a view made without a system answers (or raises) as the engine says.
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/bindings/ParticleScriptingRecords.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
struct ParticleViewBind
{
    typedef QuarnEngine::ParticleModuleView View;

    static View Of(managed::Object* system) { return QuarnEngine::MakeParticleModuleView(system); }

    template <typename R>
    static R Value(const char* name, const View& view)
    {
        managed::InternalCall<R (*)(managed::Object*)> call(name);
        return call(view.m_ParticleSystem.Get());
    }
    static managed::Object* ObjectValue(const char* name, const View& view)
    {
        return Value<managed::Object*>(name, view);
    }
    static QuarnEngine::ParticleMinMaxCurve Curve(const char* name, const View& view)
    {
        QuarnEngine::ParticleMinMaxCurve record;
        managed::InternalCall<void (*)(managed::Object*, QuarnEngine::ParticleMinMaxCurve*)> call(name);
        call(view.m_ParticleSystem.Get(), &record);
        return record;
    }
    static QuarnEngine::ParticleMinMaxGradient Gradient(const char* name, const View& view)
    {
        QuarnEngine::ParticleMinMaxGradient record;
        managed::InternalCall<void (*)(managed::Object*, QuarnEngine::ParticleMinMaxGradient*)> call(name);
        call(view.m_ParticleSystem.Get(), &record);
        return record;
    }
    static QuarnEngine::Vector3 Vector3Value(const char* name, const View& view)
    {
        QuarnEngine::Vector3 v{0.0f, 0.0f, 0.0f};
        managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Vector3*)> call(name);
        call(view.m_ParticleSystem.Get(), &v);
        return v;
    }
    static QuarnEngine::Vector2 Vector2Value(const char* name, const View& view)
    {
        QuarnEngine::Vector2 v{0.0f, 0.0f};
        managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Vector2*)> call(name);
        call(view.m_ParticleSystem.Get(), &v);
        return v;
    }
    static managed::Object* SubEmitter(const char* name, const View& view, int32_t index)
    {
        managed::InternalCall<managed::Object* (*)(managed::Object*, int32_t)> call(name);
        return call(view.m_ParticleSystem.Get(), index);
    }
    static void SetSimulationSpeed(const View& view, float value)
    {
        managed::InternalCall<void (*)(managed::Object*, float)> call(
            "QuarnEngine.ParticleSystem/MainModule::SetSimulationSpeed");
        call(view.m_ParticleSystem.Get(), value);
    }
    static void SetSkinnedMeshRenderer(const View& view, managed::Object* renderer)
    {
        managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call(
            "QuarnEngine.ParticleSystem/ShapeModule::SetSkinnedMeshRenderer");
        call(view.m_ParticleSystem.Get(), renderer);
    }
    // Emit parameters: a value set marks its flag.
    static QuarnEngine::Vector3 GetVector(const EmitParamsRecord& p, int which)
    {
        const float* v = which == 0 ? p.particle.position : p.particle.velocity;
        return QuarnEngine::Vector3{v[0], v[1], v[2]};
    }
    static void SetVector(EmitParamsRecord& p, int which, const QuarnEngine::Vector3& value)
    {
        float* v = which == 0 ? p.particle.position : p.particle.velocity;
        v[0] = value.x, v[1] = value.y, v[2] = value.z;
        p.flags[which == 0 ? kEmitPositionSet : kEmitVelocitySet] = 1;
    }
    static void SetStartSize(EmitParamsRecord& p, float size)
    {
        p.particle.startSize[0] = p.particle.startSize[1] = p.particle.startSize[2] = size;
        p.flags[kEmitStartSizeSet] = 1;
    }
    static void SetStartLifetime(EmitParamsRecord& p, float lifetime)
    {
        p.particle.startLifetime = lifetime;
        p.flags[kEmitStartLifetimeSet] = 1;
    }
    static void SetRandomSeed(EmitParamsRecord& p, uint32_t seed)
    {
        p.particle.randomSeed = seed;
        p.flags[kEmitRandomSeedSet] = 1;
    }
    static void SetFlag(EmitParamsRecord& p, int flag, bool on) { p.flags[flag] = on ? 1 : 0; }
    static void Emit(managed::Object* system, const EmitParamsRecord& params, int32_t count)
    {
        managed::InternalCall<void (*)(managed::Object*, const void*, int32_t)> call(
            "QuarnEngine.ParticleSystem::Internal_Emit");
        call(system, &params, count);
    }
    static QuarnEngine::Color ToColor(const QuarnEngine::ParticleColorValue& c)
    {
        return QuarnEngine::Color{c.r, c.g, c.b, c.a};
    }
};
} // namespace VelmoraLua
