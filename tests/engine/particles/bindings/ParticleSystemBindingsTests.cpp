// The particle system's internal calls driven through their registered names, as the managed
// wrappers and the Lua bindings call them, on the scripting tests' world.
#include <gtest/gtest.h>
#include <string>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleModule.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/bindings/ParticleSystemBindings.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace particlesystembindingstests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    const void* f = managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>());
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<F>(const_cast<void*>(f));
}

template <typename F>
std::string Raised(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

int g_SimulateCalls = 0;
uint32_t g_SimulateFlags = 0;
float g_SimulateTime = -1.0f;
void RecordSimulate(ParticleSystem&, float t, uint32_t flags)
{
    ++g_SimulateCalls;
    g_SimulateFlags = flags;
    g_SimulateTime = t;
}

int g_Syncs = 0;
void CountRenderWait()
{
    ++g_Syncs;
}

class ParticleSystemBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterParticleClasses();
            behaviourtest::EnsureStarted();
            CreateParticleSystemManager();
            QuarnEngine::RegisterParticleSystemScriptingClasses();
            SetScriptingClassForRuntimeType(TypeOf<::ParticleSystem>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::ParticleSystem::StaticClass());
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        GetParticleSystemHooks() = ParticleSystemHooks();
        behaviourtest::Logged().clear();
    }
    ::ParticleSystem* MakeSystem(Transform* parent = nullptr)
    {
        GameObject* go = CreateGameObjectWithComponents("Sparks", "Transform", nullptr);
        ::ParticleSystem* s = static_cast<::ParticleSystem*>(
            Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        go->AddComponentInternal(s);
        if (parent != nullptr)
            go->QueryTransform()->SetParent(parent);
        else
            m_Objects.push_back(go);
        go->Activate();
        return s;
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }

    behaviourtest::World m_World;
    std::vector<GameObject*> m_Objects;
};
} // namespace particlesystembindingstests

using particlesystembindingstests::ParticleSystemBindingsTest;

TEST_F(ParticleSystemBindingsTest, PlaybackStateAndSeed)
{
    namespace d = particlesystembindingstests;
    ::ParticleSystem* system = MakeSystem();
    ::ParticleSystem* child = MakeSystem(system->GetGameObject().QueryTransform());
    d::MObj* wrapper = Wrap(system);
    ASSERT_NE(wrapper, nullptr);
    GetParticleSystemHooks().waitForRenderJobs = &d::CountRenderWait;
    d::g_Syncs = 0;

    d::Call<void (*)(d::MObj*, bool)>("QuarnEngine.ParticleSystem::Play")(wrapper, true);
    EXPECT_TRUE(d::Call<bool (*)(d::MObj*)>("QuarnEngine.ParticleSystem::get_isPlaying")(wrapper));
    EXPECT_TRUE(child->IsPlaying());
    EXPECT_GE(d::g_Syncs, 2); // every call waits for the render jobs first
    d::Call<void (*)(d::MObj*, bool)>("QuarnEngine.ParticleSystem::Pause")(wrapper, false);
    EXPECT_TRUE(d::Call<bool (*)(d::MObj*)>("QuarnEngine.ParticleSystem::get_isPaused")(wrapper));
    EXPECT_TRUE(child->IsPlaying()); // without children
    d::Call<void (*)(d::MObj*, float)>("QuarnEngine.ParticleSystem::set_time")(wrapper, 0.75f);
    EXPECT_EQ(d::Call<float (*)(d::MObj*)>("QuarnEngine.ParticleSystem::get_time")(wrapper), 0.75f);

    // Stop with a behaviour that is neither value acts as stop-emitting.
    size_t start = 0;
    ParticleBuffer& b = child->GetParticles();
    b.CloseEmissionGap(start, 0, b.PrepareEmission(3, 100, start));
    d::Call<void (*)(d::MObj*, bool, int32_t)>("QuarnEngine.ParticleSystem::Stop")(wrapper, true, 7);
    EXPECT_EQ(child->ParticleCount(), 3u);
    EXPECT_FALSE(child->IsEmitting());
    EXPECT_TRUE(d::Call<bool (*)(d::MObj*, bool)>("QuarnEngine.ParticleSystem::IsAlive")(wrapper, true));
    EXPECT_FALSE(d::Call<bool (*)(d::MObj*, bool)>("QuarnEngine.ParticleSystem::IsAlive")(wrapper, false));
    EXPECT_EQ(d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.ParticleSystem::get_particleCount")(Wrap(child)), 3);
    d::Call<void (*)(d::MObj*, bool)>("QuarnEngine.ParticleSystem::Clear")(wrapper, true);
    EXPECT_EQ(child->ParticleCount(), 0u);
    EXPECT_TRUE(d::Call<bool (*)(d::MObj*)>("QuarnEngine.ParticleSystem::get_isStopped")(Wrap(child)));

    d::Call<void (*)(d::MObj*, uint32_t)>("QuarnEngine.ParticleSystem::set_randomSeed")(wrapper, 42u);
    EXPECT_EQ(d::Call<uint32_t (*)(d::MObj*)>("QuarnEngine.ParticleSystem::get_randomSeed")(wrapper), 42u);
    EXPECT_FALSE(d::Call<bool (*)(d::MObj*)>("QuarnEngine.ParticleSystem::get_useAutoRandomSeed")(wrapper));
    d::Call<void (*)(d::MObj*, bool)>("QuarnEngine.ParticleSystem::set_useAutoRandomSeed")(wrapper, true);
    EXPECT_TRUE(system->GetAutoRandomSeed());

    // Simulate passes restart as bit 1 and the fixed step as bit 0.
    GetParticleSystemHooks().simulate = &d::RecordSimulate;
    d::g_SimulateCalls = 0;
    d::Call<void (*)(d::MObj*, float, bool, bool, bool)>("QuarnEngine.ParticleSystem::Simulate")(wrapper, 1.5f, false,
                                                                                                  true, false);
    EXPECT_EQ(d::g_SimulateCalls, 1);
    EXPECT_EQ(d::g_SimulateFlags, 2u);
    EXPECT_EQ(d::g_SimulateTime, 1.5f);
}

TEST_F(ParticleSystemBindingsTest, MainModuleAndMissingSystems)
{
    namespace d = particlesystembindingstests;
    ::ParticleSystem* system = MakeSystem();
    system->GetModules().initial.maxNumParticles = 321;
    d::MObj* wrapper = Wrap(system);
    EXPECT_EQ(d::Call<float (*)(d::MObj*)>("QuarnEngine.ParticleSystem/MainModule::GetDuration")(wrapper), 5.0f);
    EXPECT_TRUE(d::Call<bool (*)(d::MObj*)>("QuarnEngine.ParticleSystem/MainModule::GetLoop")(wrapper));
    EXPECT_EQ(d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.ParticleSystem/MainModule::GetMaxParticles")(wrapper), 321);
    d::Call<void (*)(d::MObj*, float)>("QuarnEngine.ParticleSystem/MainModule::SetSimulationSpeed")(wrapper, 3.0f);
    EXPECT_EQ(system->GetSimulationSpeed(), 3.0f);
    EXPECT_EQ(d::Call<d::MObj* (*)(d::MObj*)>("QuarnEngine.ParticleSystem/MainModule::GetCustomSimulationSpace")(wrapper),
              nullptr);

    // A wrapper whose system is gone raises NullReferenceException.
    GameObject* go = &system->GetGameObject();
    m_Objects.clear();
    DestroyObjectImmediate(go, true);
    auto isPlaying = d::Call<bool (*)(d::MObj*)>("QuarnEngine.ParticleSystem::get_isPlaying");
    EXPECT_EQ(d::Raised([&] { isPlaying(wrapper); }), "NullReferenceException");
}
