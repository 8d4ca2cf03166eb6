#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"

namespace particlesystemtests
{
struct Made
{
    GameObject* go;
    Transform* transform;
    ParticleSystem* system;
};

Made MakeSystem(const char* name, Transform* parent = nullptr, bool active = true)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    ParticleSystem* s = static_cast<ParticleSystem*>(
        Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    s->Reset();
    go->AddComponentInternal(s);
    if (parent != nullptr)
        t->SetParent(parent);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (active)
        go->Activate();
    return {go, t, s};
}

// Live particles, as an emission would leave them.
void AddParticles(ParticleSystem& s, size_t n)
{
    ParticleBuffer& b = s.GetParticles();
    size_t start = 0;
    const size_t c = b.GetCount();
    const size_t accepted = b.PrepareEmission(n, s.GetMaxNumParticles(), start);
    for (size_t i = start; i < start + accepted; ++i)
    {
        b.randomSeed[i] = uint32_t(i);
        b.lifetimePercent[i] = 0.0f;
        b.invStartLifetime[i] = 1.0f;
    }
    b.CloseEmissionGap(start, c, accepted);
}

int g_PrewarmCalls = 0;
void CountPrewarm(ParticleSystem&)
{
    ++g_PrewarmCalls;
}

class ParticleSystemTest : public ::testing::Test
{
protected:
    // These tests see the component alone: the simulation's hooks are installed at start-up.
    void SetUp() override { GetParticleSystemHooks() = ParticleSystemHooks(); }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        GetParticleSystemHooks() = ParticleSystemHooks();
    }
    Made Make(const char* name, Transform* parent = nullptr, bool active = true)
    {
        Made m = MakeSystem(name, parent, active);
        if (parent == nullptr)
            m_Objects.push_back(m.go);
        return m;
    }
    std::vector<GameObject*> m_Objects;
};
} // namespace particlesystemtests

using particlesystemtests::ParticleSystemTest;

TEST_F(ParticleSystemTest, ConstructionDefaults)
{
    namespace d = particlesystemtests;
    d::Made m = Make("Defaults");
    ParticleSystem& s = *m.system;
    // Made in play mode with play-on-awake: it plays and is listed.
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_GE(s.GetManagerIndex(), 0);
    d::Made quiet = Make("Inactive", nullptr, false);
    EXPECT_EQ(quiet.system->GetManagerIndex(), -1);
    EXPECT_TRUE(quiet.system->IsStopped());
    EXPECT_EQ(s.GetLengthInSec(), 5.0f);
    EXPECT_EQ(s.GetSimulationSpeed(), 1.0f);
    EXPECT_TRUE(s.GetLooping());
    EXPECT_TRUE(s.GetPlayOnAwake());
    EXPECT_EQ(s.GetScalingMode(), 1);
    EXPECT_EQ(s.GetMaxNumParticles(), 1000);
    EXPECT_EQ(s.GetParticles().refCount.load(), 1);
    const ParticleSystemModules& mod = s.GetModules();
    EXPECT_TRUE(mod.initial.enabled);
    EXPECT_TRUE(mod.shape.enabled);
    EXPECT_TRUE(mod.emission.enabled);
    EXPECT_FALSE(mod.size.enabled);
    EXPECT_EQ(mod.emission.rateOverTime.scalar, 10.0f);
    EXPECT_EQ(mod.shape.arc.value, 360.0f);
    EXPECT_EQ(mod.collision.collidesWith.m_Bits, 0xFFFFFFFFu);
    EXPECT_EQ(mod.uv.sprites.size(), 1u);
    EXPECT_EQ(mod.noise.remap.Evaluate(0.0f, 0.0f), -1.0f);
    EXPECT_NEAR(mod.noise.remap.Evaluate(0.75f, 0.0f), 0.5f, 1e-6f);
    // A module's random lanes start from seed 0.
    EXPECT_EQ(mod.initial.random.lane[3].w, 1900727103u);
    EXPECT_EQ(mod.color.gradient.GetMode(), kMinMaxGradientGradient);
    EXPECT_NE(mod.color.gradient.GetMaxGradientIfAny(), nullptr);
}

TEST_F(ParticleSystemTest, PlayPauseStopAndRestart)
{
    namespace d = particlesystemtests;
    d::Made m = Make("Playing");
    ParticleSystem& s = *m.system;
    s.Stop(kParticleSystemStopAndClear);
    s.GetSettings().startDelay.Set(kMinMaxCurveTwoConstants, 2.0f);
    s.GetSettings().startDelay.minScalar = 1.0f;
    s.Play();
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_TRUE(s.IsEmitting());
    EXPECT_GE(s.GetManagerIndex(), 0);
    const uint32_t firstSeed = s.GetRandomSeed();
    const float firstDelay = s.GetPlayback().delayRemaining;
    EXPECT_GE(firstDelay, 1.0f);
    EXPECT_LE(firstDelay, 2.0f);
    // The delay is the start delay at time 0 with the first number of a generator on the seed.
    XorShift128 r(firstSeed);
    EXPECT_EQ(firstDelay, 1.0f + r.GetFloat() * 1.0f);
    EXPECT_GT(s.GetParticles().GetCapacity(), 0u);

    // Pause keeps time and seed; Play continues.
    s.SetTime(1.25f);
    s.Pause();
    EXPECT_TRUE(s.IsPaused());
    EXPECT_EQ(s.GetManagerIndex(), -1);
    s.Play();
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_EQ(s.GetTime(), 1.25f);
    EXPECT_EQ(s.GetRandomSeed(), firstSeed);

    // Stop and Play: a new run at time 0 with a new seed.
    s.Stop(kParticleSystemStopAndClear);
    EXPECT_TRUE(s.IsStopped());
    s.Play();
    EXPECT_EQ(s.GetTime(), 0.0f);
    EXPECT_NE(s.GetRandomSeed(), firstSeed);

    // A written seed switches the automatic seed off: the next run replays it.
    s.SetRandomSeed(77);
    EXPECT_FALSE(s.GetAutoRandomSeed());
    s.Stop(kParticleSystemStopAndClear);
    s.Play();
    EXPECT_EQ(s.GetRandomSeed(), 77u);
    XorShift128 same(77);
    EXPECT_EQ(s.GetPlayback().delayRemaining, 1.0f + same.GetFloat());
}

TEST_F(ParticleSystemTest, StopBehavioursAndQueries)
{
    namespace d = particlesystemtests;
    d::Made m = Make("Stopping");
    ParticleSystem& s = *m.system;
    s.Play();
    d::AddParticles(s, 5);
    ASSERT_EQ(s.ParticleCount(), 5u);
    s.Stop(kParticleSystemStopEmitting);
    EXPECT_EQ(s.ParticleCount(), 5u);
    EXPECT_FALSE(s.IsEmitting());
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_TRUE(s.IsAliveSelf());
    // The last particles gone, a clear stops it.
    s.Clear();
    EXPECT_TRUE(s.IsStopped());
    EXPECT_FALSE(s.IsAliveSelf());

    // Stop-emitting with nothing alive stops at once.
    s.Play();
    s.Stop(kParticleSystemStopEmitting);
    EXPECT_TRUE(s.IsStopped());

    // An inactive game object does not play.
    d::Made off = Make("Inactive", nullptr, false);
    off.system->Play();
    EXPECT_TRUE(off.system->IsStopped());
    // Script emission plays without emitting by itself.
    s.EnsurePlaying();
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_FALSE(s.IsEmitting());
}

TEST_F(ParticleSystemTest, HierarchyWithSubEmitters)
{
    namespace d = particlesystemtests;
    d::Made parent = Make("Parent");
    d::Made child = Make("Child", parent.transform);
    d::Made grandchild = Make("Grandchild", child.transform);
    // The child is also the parent's sub-emitter.
    SubModule& sub = parent.system->GetModules().sub;
    sub.enabled = true;
    SubEmitterData data;
    data.emitter.instanceID = child.system->GetInstanceID();
    sub.subEmitters.push_back(data);
    ParticleSystem::StopHierarchy(*parent.transform, true, kParticleSystemStopAndClear);
    ASSERT_TRUE(child.system->IsStopped());

    ParticleSystem::PlayHierarchy(*parent.transform, true);
    EXPECT_TRUE(parent.system->IsPlaying());
    EXPECT_FALSE(child.system->IsPlaying()); // handled once, as a sub-emitter
    EXPECT_TRUE(grandchild.system->IsPlaying());

    child.system->Play();
    d::AddParticles(*child.system, 3);
    // Stop-emitting leaves the sub-emitter alone.
    ParticleSystem::StopHierarchy(*parent.transform, true, kParticleSystemStopEmitting);
    EXPECT_EQ(child.system->ParticleCount(), 3u);
    EXPECT_TRUE(child.system->IsEmitting());
    EXPECT_TRUE(ParticleSystem::IsAliveHierarchy(*parent.transform, false)); // through the sub-emitter
    // Stop-and-clear clears it too.
    ParticleSystem::StopHierarchy(*parent.transform, true, kParticleSystemStopAndClear);
    EXPECT_EQ(child.system->ParticleCount(), 0u);
    EXPECT_TRUE(child.system->IsStopped());
    EXPECT_FALSE(ParticleSystem::IsAliveHierarchy(*parent.transform, true));

    ParticleSystem::PlayHierarchy(*parent.transform, false);
    EXPECT_TRUE(parent.system->IsPlaying());
    EXPECT_FALSE(grandchild.system->IsPlaying());
    ParticleSystem::PauseHierarchy(*parent.transform, true);
    EXPECT_TRUE(parent.system->IsPaused());
    EXPECT_TRUE(child.system->IsPaused());
}

TEST_F(ParticleSystemTest, UpdateListAndPostLoad)
{
    namespace d = particlesystemtests;
    d::Made a = Make("A");
    d::Made b = Make("B");
    d::Made c = Make("C");
    a.system->Play();
    b.system->Play();
    c.system->Play();
    ParticleSystemManager& manager = *GetParticleSystemManager();
    const size_t before = manager.GetSystems().size();
    a.system->Pause();
    // The last entry took the freed place and knows its index.
    EXPECT_EQ(manager.GetSystems().size(), before - 1);
    for (size_t i = 0; i < manager.GetSystems().size(); ++i)
        EXPECT_EQ(manager.GetSystems()[i]->GetManagerIndex(), int32_t(i));
    EXPECT_EQ(a.system->GetManagerIndex(), -1);

    // Loaded in play mode with play-on-awake and prewarm: plays through the prewarm.
    GetParticleSystemHooks().prewarm = &d::CountPrewarm;
    d::g_PrewarmCalls = 0;
    a.system->Stop(kParticleSystemStopAndClear);
    a.system->GetSettings().prewarm = true;
    a.system->PostLoad(kDidLoadFromDisk);
    EXPECT_EQ(d::g_PrewarmCalls, 1);
    EXPECT_TRUE(a.system->IsPlaying());
    EXPECT_GE(a.system->GetManagerIndex(), 0);
    // Leaving the scene: stopped, cleared and out of the list.
    d::AddParticles(*a.system, 2);
    a.go->Deactivate(kNormalDeactivate);
    EXPECT_TRUE(a.system->IsStopped());
    EXPECT_EQ(a.system->ParticleCount(), 0u);
    EXPECT_EQ(a.system->GetManagerIndex(), -1);
}

TEST_F(ParticleSystemTest, AttributesFollowTheModules)
{
    namespace d = particlesystemtests;
    d::Made m = Make("Attributes");
    ParticleSystem& s = *m.system;
    d::AddParticles(s, 4);
    ParticleSystemModules& mod = s.GetModules();
    mod.size.enabled = true; // ramp curve: current size
    mod.rotation.enabled = true;
    mod.rotation.separateAxes = true;
    mod.customData.enabled = true;
    mod.customData.mode[1] = 2;
    mod.trail.enabled = true;
    s.EnsureAttributes();
    const ParticleBuffer& b = s.GetParticles();
    EXPECT_TRUE(b.usesCurrentSize);
    EXPECT_TRUE(b.uses3DRotation);
    EXPECT_TRUE(b.usesRotationalSpeed);
    EXPECT_FALSE(b.usesCustomData1);
    EXPECT_TRUE(b.usesCustomData2);
    EXPECT_TRUE(b.usesTrails);
    EXPECT_FALSE(b.uses3DSize);
    // Switched off again: the 3D rotation flag and trails clear, unless script forced 3D.
    mod.rotation.separateAxes = false;
    mod.trail.enabled = false;
    s.EnsureAttributes();
    EXPECT_FALSE(b.uses3DRotation);
    EXPECT_FALSE(b.usesTrails);
    s.GetPlayback().rotation3DForced = true;
    mod.initial.rotation3D = true;
    s.EnsureAttributes();
    mod.initial.rotation3D = false;
    s.EnsureAttributes();
    EXPECT_TRUE(b.uses3DRotation);
}

TEST_F(ParticleSystemTest, JoiningAHierarchyTakesTheTopmostPlayOnAwake)
{
    namespace d = particlesystemtests;
    d::Made top = Make("Top");
    d::Made middle = Make("Middle", top.transform);
    d::Made leaf = Make("Leaf", middle.transform);
    top.system->SetPlayOnAwake(false);
    middle.system->OnTransformChanged(0x80);
    EXPECT_FALSE(middle.system->GetPlayOnAwake());
    EXPECT_FALSE(leaf.system->GetPlayOnAwake());
    // With bit 0x10 nothing is copied.
    top.system->SetPlayOnAwake(true);
    middle.system->OnTransformChanged(0x80 | 0x10);
    EXPECT_FALSE(middle.system->GetPlayOnAwake());
    // The message reaches the system through the class's callback.
    MessageData data;
    data.intValue = 0x80;
    SendMessageToObject(leaf.system, Messages::kOnTransformChanged, data);
    EXPECT_TRUE(leaf.system->GetPlayOnAwake());
    EXPECT_FALSE(middle.system->GetPlayOnAwake()); // only the system and the ones below it
}

namespace particlesystemtests
{
std::vector<std::string> g_Added;
bool RefuseRenderer(GameObject*, const char* className, const char** error)
{
    g_Added.push_back(className);
    *error = "renderer refused";
    return false;
}
std::vector<std::string> g_Logged;
bool CaptureConsole(int, const char* format, va_list args)
{
    char text[256];
    vsnprintf(text, sizeof(text), format, args);
    g_Logged.push_back(text);
    return false;
}
} // namespace particlesystemtests

TEST_F(ParticleSystemTest, ResetToDefaultsAsksForTheRenderer)
{
    namespace d = particlesystemtests;
    d::Made m = Make("Reset");
    ParticleSystem& s = *m.system;
    s.GetSettings().lengthInSec = 9.0f;
    s.GetModules().emission.m_BurstCount = 2;
    s.GetModules().size.enabled = true;
    GameObjectServiceHooks hooks;
    hooks.addComponentByName = &d::RefuseRenderer;
    SetGameObjectServiceHooks(&hooks);
    d::g_Added.clear();
    d::g_Logged.clear();
    SetConsoleHook(&d::CaptureConsole);
    const uint32_t before = s.GetRandomSeed();
    s.ResetToDefaults();
    SetConsoleHook(nullptr);
    SetGameObjectServiceHooks(nullptr);
    EXPECT_EQ(d::g_Added, std::vector<std::string>{"ParticleSystemRenderer"});
    bool logged = false;
    for (const std::string& line : d::g_Logged)
        logged = logged || line.find("renderer refused") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(s.GetLengthInSec(), 5.0f);
    EXPECT_EQ(s.GetModules().emission.m_BurstCount, 0);
    EXPECT_FALSE(s.GetModules().size.enabled);
    EXPECT_NE(s.GetRandomSeed(), before); // drawn from the manager's generator
}

TEST_F(ParticleSystemTest, PlayReservesTheExpectedPopulation)
{
    namespace d = particlesystemtests;
    d::Made m = Make("Reserve");
    ParticleSystem& s = *m.system;
    s.Stop(kParticleSystemStopAndClear);
    s.GetModules().initial.maxNumParticles = 1000000;
    s.Play();
    // Capped at 50000, raised to a multiple of 32.
    EXPECT_EQ(s.GetParticles().GetCapacity(), 50016u);
    d::Made small = Make("Small");
    small.system->Stop(kParticleSystemStopAndClear);
    small.system->GetModules().initial.maxNumParticles = 70;
    small.system->Play();
    EXPECT_EQ(small.system->GetParticles().GetCapacity() % 32, 0u);
    EXPECT_GE(small.system->GetParticles().GetCapacity(), 70u);
}

namespace particlesystemtests
{
int g_Completions = 0;
void CountCompletion(ParticleSystem&)
{
    ++g_Completions;
}
} // namespace particlesystemtests

TEST_F(ParticleSystemTest, PendingUpdatesAndSubEmitterPlay)
{
    namespace d = particlesystemtests;
    d::Made m = Make("Pending");
    ParticleSystem& s = *m.system;
    // A frame with no time (here: no time manager at all) completes the job without running
    // the completion, so bounds and renderer data stay as they are.
    GetParticleSystemHooks().completeUpdate = &d::CountCompletion;
    d::g_Completions = 0;
    s.SetJobPending(true);
    s.CompletePendingUpdate(false);
    EXPECT_FALSE(s.IsJobPending());
    EXPECT_EQ(d::g_Completions, 0);

    // A system driven as a sub-emitter only starts: the restart waits for its parent's update.
    s.Stop(kParticleSystemStopAndClear);
    s.GetPlayback().isSubEmitter = true;
    s.GetPlayback().time = 0.4f;
    s.Play();
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_TRUE(s.GetPlayback().needRestart);
    EXPECT_EQ(s.GetTime(), 0.4f);
    EXPECT_GE(s.GetManagerIndex(), 0);
    const uint32_t seed = s.GetRandomSeed();
    s.Play(); // already playing: nothing
    EXPECT_EQ(s.GetRandomSeed(), seed);
}
