// The particle system as Lua scripts use it, through the generated wrappers over the real
// internal calls: module views read through their records, emission with and without emit
// parameters, views of a destroyed system.
#include <gtest/gtest.h>
#include <string>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/bindings/ParticleSystemBindings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EventsApiRegistration.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace particleluatests
{
GameObject* MakeObject(const char* name)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    return go;
}

class ParticleLua : public ::testing::Test
{
protected:
    void SetUp() override
    {
        managed::Initialize("ParticleLua");
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterSpatialApiClasses();
        QuarnEngine::RegisterEventsApiClasses();
        QuarnEngine::RegisterParticleSystemScriptingClasses();
        RegisterParticleSystemScriptingCalls();
        SetScriptingClassForRuntimeType(TypeStorage::ParticleSystem.GetRuntimeTypeIndex(),
                                        QuarnEngine::ParticleSystem::StaticClass());
        VelmoraLua::Debugger::set_toEngineLog(false);
        sink = managed::New<luastatetest::RecordingSink>();
        VelmoraLua::Debugger::set_logSink(sink.Get());
        lua = managed::New<VelmoraLua::LuaState>();
        lua->AddScriptPath(managed::String::NewUTF8(QUARN_LUA_SCRIPTS_DIR).Get());
        try
        {
            lua->StartScripts();
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            FAIL() << "StartScripts raised: " << luastatetest::U8(managed::GetExceptionMessage(thrown.exception.Get()).Get());
        }
        L = lua->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(lua.Get()));
        lua_settop(L, 0);
        go = MakeObject("Sparks");
        system = static_cast<ParticleSystem*>(
            Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        system->Reset();
        go->AddComponentInternal(system);
        VelmoraLua::LuaBind::PushObject(L, static_cast<managed::Object*>(GetScriptingWrapperForObject(system)));
        lua_setglobal(L, "ps");
    }
    void TearDown() override
    {
        if (go != nullptr)
            DestroyObjectImmediate(go, true);
        if (lua)
            lua->Close();
        lua = nullptr;
        VelmoraLua::Debugger::set_logSink(nullptr);
        VelmoraLua::Debugger::set_toEngineLog(true);
        sink = nullptr;
        managed::CollectGarbage();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }

    managed::Ref<luastatetest::RecordingSink> sink;
    managed::Ref<VelmoraLua::LuaState> lua;
    lua_State* L = nullptr;
    GameObject* go = nullptr;
    ParticleSystem* system = nullptr;
};
} // namespace particleluatests

using ParticleLuaScripts = particleluatests::ParticleLua;

TEST_F(ParticleLuaScripts, AScriptReadsTheStartLifetimeAndEmitsTenParticles)
{
    system->GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 2.5f);
    system->GetModules().initial.maxNumParticles = 50;
    EXPECT_EQ(Eval("local main = ps.main; return main.startLifetime.constant"), "2.5");
    EXPECT_EQ(Eval("return ps.main.startLifetime.mode"), "0");
    EXPECT_EQ(Eval("return ps.main.maxParticles"), "50");
    EXPECT_EQ(Eval("ps:Emit(10); return ps.particleCount"), "10");
    EXPECT_EQ(system->ParticleCount(), 10u);
    EXPECT_NEAR(system->GetParticles().GetStartLifetime(0), 2.5f, 1e-5f);
    // The other views read their modules; setting the speed goes through the view.
    EXPECT_EQ(Eval("return ps.collision.maxPlaneCount"), "6");
    EXPECT_EQ(Eval("return ps.collision.bounce.constant"), "1");
    EXPECT_EQ(Eval("return ps.emission.enabled"), "true");
    EXPECT_EQ(Eval("local m = ps.main; m.simulationSpeed = 2; return ps.main.simulationSpeed"), "2");
    EXPECT_EQ(system->GetSimulationSpeed(), 2.0f);
}

TEST_F(ParticleLuaScripts, EmitParametersPlaceTheBurst)
{
    EXPECT_EQ(Eval(R"(
        local p = QuarnEngine.Particles.EmitParams.New()
        p.position = Vector3.New(1, 2, 3)
        p.startLifetime = 4
        ps:Emit(p, 3)
        return ps.particleCount)"),
              "3");
    const ParticleBuffer& b = system->GetParticles();
    EXPECT_EQ(b.position[1][2], 2.0f);
    EXPECT_NEAR(b.GetRemainingLifetime(0), 4.0f, 1e-5f);
    // A view of a destroyed system: values read zero, curves raise the module-instance error.
    EXPECT_EQ(Eval("view = ps.main; return view.duration > 0"), "true");
    DestroyObjectImmediate(go, true);
    go = nullptr;
    EXPECT_EQ(Eval("return view.duration"), "0");
    EXPECT_NE(Eval("return view.startLifetime").find("Do not create your own module instances"), std::string::npos);
}

TEST_F(ParticleLuaScripts, ScriptCallsWhileUpdateJobsRun)
{
    // A playing system with plane collision, stepped by the per-frame driver on the job workers;
    // the script reads its views and emits while the jobs may still run (the reads do not wait,
    // the emission completes the system's job first).
    ParticleSystemModules& m = system->GetModules();
    m.initial.maxNumParticles = 500;
    m.emission.rateOverTime.Set(kMinMaxCurveConstant, 200.0f);
    m.initial.gravityModifier.Set(kMinMaxCurveConstant, 1.0f);
    m.shape.enabled = false; // born at the origin, on the floor
    m.collision.enabled = true;
    GameObject* floor = particleluatests::MakeObject("Floor");
    m.collision.planes[0].instanceID = floor->QueryTransform()->GetInstanceID();
    system->Play();
    ParticleSystemManager* manager = GetParticleSystemManager();
    ASSERT_NE(manager, nullptr);
    manager->SetDeltaTimes(0.05f, 0.05f);
    for (int frame = 0; frame < 10; ++frame)
    {
        manager->UpdateAllSystems();
        EXPECT_EQ(Eval("return ps.main.duration > 0 and ps.collision.enabled"), "true");
        EXPECT_EQ(Eval("local n = ps.main.maxParticles; ps:Emit(2); return n"), "500");
        manager->CompleteAllSystems();
    }
    EXPECT_GT(system->ParticleCount(), 20u);
    // Every particle stays above the floor plane, newborns within their first step's fall.
    const ParticleBuffer& b = system->GetParticles();
    for (size_t i = 0; i < b.GetCount(); ++i)
        EXPECT_GE(b.position[1][i], -0.1f) << i;
    DestroyObjectImmediate(floor, true);
}
