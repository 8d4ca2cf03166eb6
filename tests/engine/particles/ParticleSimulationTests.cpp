#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/log/RepeatCounter.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemPropertyBinding.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/modules/ParticleCollisionServices.h"
#include "engine/particles/modules/ParticleModuleBindings.h"
#include "engine/particles/modules/SheetCustomSubTrailServices.h"
#include "engine/particles/ParticleStepBudgets.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/player/jobs/JobQueue.h"

// The one-time warning of gravity without physics: the main module's tests expect to see it.
namespace initialmodule_detail
{
extern std::atomic<bool> g_StrippedPhysicsWarningShown;
}

namespace particlesimulationtests
{
struct Made
{
    GameObject* go = nullptr;
    Transform* transform = nullptr;
    ParticleSystem* system = nullptr;
};

Made MakeSystem(const char* name, Transform* parent = nullptr)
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
    go->Activate();
    return {go, t, s};
}

std::vector<std::string> g_Logged;
std::mutex g_LogMutex;
bool CaptureConsole(int, const char* format, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof(text), format, args);
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_Logged.push_back(text);
    return true;
}
int CountLogged(const char* part)
{
    int n = 0;
    for (const std::string& line : g_Logged)
        n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// A plain system: no shape (particles start at the emitter along +z), given seed, rate r.
void Plain(ParticleSystem& s, float rate, uint32_t seed = 7)
{
    s.Stop(kParticleSystemStopAndClear);
    s.GetModules().shape.enabled = false;
    s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, rate);
    s.SetRandomSeed(seed);
    s.GetPlayback().needRestart = true;
    s.Play(false);
}

// One update as a job would do it, with a chosen maximum particle step.
void Step(ParticleSystem& s, float dt, float maxStep = 0.03f, uint32_t flags = 0)
{
    PrepareOnMainThread(s);
    ParticleUpdateContext context(s);
    BoundParticleUpdateSteps(context);
    PrepareModulesOnMainThread(context);
    context.maximumParticleStep = maxStep;
    UpdateSystem(context, flags, 0, dt);
}

std::vector<float> g_Steps;
void RecordStep(ParticleUpdateContext&, size_t, size_t, float step, const float* ages)
{
    if (ages == nullptr)
        g_Steps.push_back(step);
}

std::mutex g_OrderMutex;
std::vector<ParticleSystem*> g_Order;
void RecordOrder(ParticleUpdateContext& context)
{
    std::lock_guard<std::mutex> lock(g_OrderMutex);
    g_Order.push_back(context.system);
}

int32_t g_Budget = 10;
int32_t Budget()
{
    return g_Budget;
}

class ParticleSimulationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallParticleSimulationHooks();
        GetParticleModuleServices() = ParticleModuleServices();
        if (GetJobQueueThreadCount() == 0)
            CreateJobQueue("Particle test", "Worker", 3);
        g_Logged.clear();
        SetConsoleHook(&CaptureConsole);
        GetParticleStepBudgets().Reset();
        // Earlier tests may have left systems listed.
        const dynamic_array<ParticleSystem*> listed(GetParticleSystemManager()->GetSystems());
        for (ParticleSystem* s : listed)
            s->CompletePendingUpdate(true);
    }
    void TearDown() override
    {
        // Whatever budget a test set, even one stopped by a failed assertion, goes with it.
        GetParticleStepBudgets().Reset();
        SetConsoleHook(nullptr);
        initialmodule_detail::g_StrippedPhysicsWarningShown = false;
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        GetParticleModuleServices() = ParticleModuleServices();
        GetParticleSystemHooks() = ParticleSystemHooks();
    }
    Made Make(const char* name, Transform* parent = nullptr)
    {
        Made m = MakeSystem(name, parent);
        if (parent == nullptr)
            m_Objects.push_back(m.go);
        return m;
    }
    std::vector<GameObject*> m_Objects;
};
} // namespace particlesimulationtests

using particlesimulationtests::ParticleSimulationTest;

TEST_F(ParticleSimulationTest, EmissionOverTimeCarriesFractions)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Rate");
    ParticleSystem& s = *m.system;
    d::Plain(s, 10.0f);
    std::vector<size_t> perUpdate;
    for (int i = 0; i < 60; ++i)
    {
        const size_t before = s.ParticleCount();
        d::Step(s, 1.0f / 60.0f);
        perUpdate.push_back(s.ParticleCount() - before);
    }
    EXPECT_GE(s.ParticleCount(), 9u);
    EXPECT_LE(s.ParticleCount(), 10u);
    for (size_t n : perUpdate)
        EXPECT_LE(n, 1u);
    EXPECT_GE(s.GetPlayback().emission.carry, 0.0f);
    EXPECT_LT(s.GetPlayback().emission.carry, 1.0f);
    EXPECT_NEAR(s.GetTime(), 1.0f, 1e-3f);
}

TEST_F(ParticleSimulationTest, SubStepsTable)
{
    namespace d = particlesimulationtests;
    struct Case
    {
        float dt, maxStep, speed, step;
        int minSteps, maxSteps;
    };
    // A remainder below one step waits in accumulatedTime for the next update.
    const Case cases[] = {
        {0.1f, 0.03f, 1.0f, 0.025f, 3, 4},
        {0.02f, 0.03f, 1.0f, 0.02f, 1, 1},
        {0.1f, 0.03f, 2.0f, 0.0285714f, 6, 7},
        {0.1f, 0.03f, 0.0f, 0.0f, 0, 0},
    };
    for (const Case& c : cases)
    {
        d::Made m = Make("Steps");
        ParticleSystem& s = *m.system;
        d::Plain(s, 10.0f);
        s.SetSimulationSpeed(c.speed);
        // The shape module's step runs every pass, particles or not.
        s.GetModules().shape.enabled = true;
        GetParticleModuleServices().shapeStep = &d::RecordStep;
        d::g_Steps.clear();
        d::Step(s, c.dt, c.maxStep);
        EXPECT_GE(int(d::g_Steps.size()), c.minSteps) << c.dt << " " << c.speed;
        EXPECT_LE(int(d::g_Steps.size()), c.maxSteps) << c.dt << " " << c.speed;
        for (float h : d::g_Steps)
            EXPECT_NEAR(h, c.step, 1e-6f);
        const float simulated = c.step * float(d::g_Steps.size()) + s.GetPlayback().accumulatedTime;
        EXPECT_NEAR(simulated, c.speed * c.dt, 1e-5f);
        EXPECT_LT(s.GetPlayback().accumulatedTime, c.step + 1e-6f);
    }
}

TEST_F(ParticleSimulationTest, SpeedZeroStillMeasuresTheEmitter)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Still");
    ParticleSystem& s = *m.system;
    d::Plain(s, 100.0f);
    s.SetSimulationSpeed(0.0f);
    d::Step(s, 0.1f);
    m.transform->SetPosition(Vector3f(1, 0, 0));
    d::Step(s, 0.5f);
    EXPECT_EQ(s.ParticleCount(), 0u);
    EXPECT_EQ(s.GetTime(), 0.0f);
    EXPECT_NEAR(s.GetPlayback().emitterVelocity.x, 2.0f, 1e-5f);
}

TEST_F(ParticleSimulationTest, LoopWrapFiresBurstsOfBothSpans)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Wrap");
    ParticleSystem& s = *m.system;
    d::Plain(s, 0.0f);
    s.GetSettings().lengthInSec = 1.0f;
    EmissionModule& e = s.GetModules().emission;
    e.m_BurstCount = 2;
    e.m_Bursts[0].time = 0.0f, e.m_Bursts[0].minCount = e.m_Bursts[0].maxCount = 3;
    e.m_Bursts[1].time = 0.97f, e.m_Bursts[1].minCount = e.m_Bursts[1].maxCount = 5;
    d::Step(s, 0.01f, 1.0f); // the first update: the burst at 0 fires
    const size_t first = s.ParticleCount();
    EXPECT_EQ(first, 3u);
    s.SetTime(0.95f);
    const uint32_t loops = s.GetPlayback().loopCount;
    d::Step(s, 0.1f, 1.0f);
    EXPECT_EQ(s.GetPlayback().loopCount, loops + 1);
    EXPECT_NEAR(s.GetTime(), 0.05f, 1e-5f);
    EXPECT_EQ(s.ParticleCount(), first + 8u);
}

TEST_F(ParticleSimulationTest, NonLoopingEndStopsEmittingKeepsParticles)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Once");
    ParticleSystem& s = *m.system;
    s.GetSettings().looping = false;
    s.GetSettings().lengthInSec = 1.0f;
    d::Plain(s, 20.0f);
    for (int i = 0; i < 11; ++i)
        d::Step(s, 0.1f, 1.0f);
    EXPECT_TRUE(s.GetPlayback().stopEmitting);
    EXPECT_EQ(s.GetTime(), 1.0f);
    const size_t alive = s.ParticleCount();
    EXPECT_GE(alive, 18u);
    d::Step(s, 0.1f, 1.0f);
    EXPECT_EQ(s.ParticleCount(), alive); // lifetime 5: nothing died, nothing new
    for (int i = 0; i < 60; ++i)
        d::Step(s, 0.1f, 1.0f);
    EXPECT_EQ(s.ParticleCount(), 0u);
    EXPECT_EQ(s.GetPlayback().playState, 1); // the completion slot reports it stopped
}

TEST_F(ParticleSimulationTest, StartDelayHoldsTime)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Delay");
    ParticleSystem& s = *m.system;
    s.GetSettings().startDelay.Set(kMinMaxCurveConstant, 1.0f);
    d::Plain(s, 10.0f);
    for (int i = 0; i < 9; ++i)
        d::Step(s, 0.1f, 1.0f);
    EXPECT_EQ(s.GetTime(), 0.0f);
    EXPECT_NEAR(s.GetPlayback().delayRemaining, 0.1f, 1e-5f);
    EXPECT_EQ(s.ParticleCount(), 0u);
    d::Step(s, 0.15f, 1.0f);
    EXPECT_EQ(s.GetPlayback().delayRemaining, 0.0f);
    d::Step(s, 0.5f, 1.0f);
    EXPECT_NEAR(s.GetTime(), 0.5f, 1e-5f);
    EXPECT_GE(s.ParticleCount(), 4u);
}

TEST_F(ParticleSimulationTest, MovingEmitterSpreadsSpawnsAlongItsPath)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Mover");
    ParticleSystem& s = *m.system;
    s.GetSettings().moveWithTransform = 1;
    d::Plain(s, 100.0f);
    s.GetModules().initial.startSpeed.Set(kMinMaxCurveConstant, 0.0f);
    d::Step(s, 0.1f, 1.0f);
    const size_t before = s.ParticleCount();
    m.transform->SetPosition(Vector3f(10, 0, 0));
    d::Step(s, 0.1f, 1.0f);
    const ParticleBuffer& b = s.GetParticles();
    ASSERT_GT(b.GetCount(), before + 5);
    float lo = 1e9f, hi = -1e9f;
    for (size_t i = before; i < b.GetCount(); ++i)
        lo = std::min(lo, b.position[0][i]), hi = std::max(hi, b.position[0][i]);
    EXPECT_GT(hi - lo, 5.0f); // spread over the 10 units moved, not stacked at x = 10
    EXPECT_LE(hi, 10.0f + 1e-4f);
    EXPECT_GE(lo, -1e-4f);
}

TEST_F(ParticleSimulationTest, AgeingKillsAndGravity)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Life");
    ParticleSystem& s = *m.system;
    d::Plain(s, 0.0f);
    s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 0.5f);
    s.GetModules().initial.startSpeed.Set(kMinMaxCurveConstant, 2.0f);
    s.GetModules().initial.gravityModifier.Set(kMinMaxCurveConstant, 1.0f);
    s.GetSettings().moveWithTransform = 1;
    EmitCount(s, 8);
    ASSERT_EQ(s.ParticleCount(), 8u);
    d::Step(s, 0.25f, 1.0f);
    const ParticleBuffer& b = s.GetParticles();
    ASSERT_EQ(b.GetCount(), 8u);
    EXPECT_NEAR(b.lifetimePercent[0], 50.0f, 1e-3f);
    EXPECT_NEAR(b.velocity[1][0], -9.81f * 0.25f, 1e-4f);
    EXPECT_NEAR(b.position[2][0], 0.5f, 1e-5f);
    EXPECT_NEAR(b.position[1][0], -9.81f * 0.25f * 0.25f, 1e-4f);
    d::Step(s, 0.3f, 1.0f);
    EXPECT_EQ(s.ParticleCount(), 0u);
}

// The live bounds walk groups of four and then the last lanes one by one: every count up to a
// few groups, with the extremes in every lane position, gives the plain minimum and maximum.
TEST_F(ParticleSimulationTest, LiveBoundsCoverEveryLaneAndTail)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("LiveBounds");
    ParticleSystem& s = *m.system;
    d::Plain(s, 0.0f);
    s.GetModules().initial.startSize.Set(kMinMaxCurveConstant, 0.0f);
    s.GetPlayback().proceduralInvalidated = true;
    s.GetSettings().moveWithTransform = 1;
    ParticleBuffer& b = s.GetParticles();
    for (size_t n = 1; n <= 13; ++n)
        for (size_t extreme = 0; extreme < n; ++extreme)
        {
            b.SetCount(n);
            Vector3f lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
            for (size_t i = 0; i < n; ++i)
                for (int a = 0; a < 3; ++a)
                {
                    float v = float((i * 7 + size_t(a) * 3) % 5) - 2.0f;
                    if (i == extreme)
                        v = a == 1 ? -50.0f - float(n) : 40.0f + float(n);
                    b.position[a][i] = v;
                    lo[a] = std::min(lo[a], v);
                    hi[a] = std::max(hi[a], v);
                }
            UpdateBounds(s);
            EXPECT_EQ(s.GetPlayback().boundsMin, lo) << n << " " << extreme;
            EXPECT_EQ(s.GetPlayback().boundsMax, hi) << n << " " << extreme;
        }
}

// The emitter frame's inverse is kept while the frame stays the same; a moved, turned or scaled
// emitter (or another scaling mode) is inverted anew.
TEST_F(ParticleSimulationTest, EmitterInverseFollowsEveryChangeOfTheFrame)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Inverse");
    ParticleSystem& s = *m.system;
    ParticleSystemPlayback& p = s.GetPlayback();
    auto expectInverse = [&](const char* what) {
        Matrix4x4f product;
        MultiplyMatrices4x4(p.localToWorld, p.worldToLocal, product);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(product.Get(r, c), r == c ? 1.0f : 0.0f, 1e-5f) << what << " " << r << c;
    };
    m.transform->SetPosition(Vector3f(1, 2, 3));
    UpdateEmitterFrame(s);
    expectInverse("first");
    // Unchanged: the same inverse, even if something wrote over it in between.
    const Matrix4x4f kept = p.worldToLocal;
    p.worldToLocal.SetIdentity();
    UpdateEmitterFrame(s);
    EXPECT_EQ(std::memcmp(&kept, &p.worldToLocal, sizeof(Matrix4x4f)), 0);
    m.transform->SetPosition(Vector3f(-4, 0, 9));
    UpdateEmitterFrame(s);
    expectInverse("moved");
    EXPECT_NEAR(p.worldToLocal.Get(0, 3), 4.0f, 1e-5f);
    m.transform->SetRotation(Quaternionf(0, 0.70710678f, 0, 0.70710678f));
    UpdateEmitterFrame(s);
    expectInverse("turned");
    m.transform->SetLocalScale(Vector3f(2, 3, 4));
    UpdateEmitterFrame(s);
    expectInverse("scaled");
    s.GetSettings().scalingMode = 2;
    UpdateEmitterFrame(s);
    expectInverse("shape scaling");
    // A frame that cannot be inverted gives the identity, kept as long as the frame is.
    m.transform->SetLocalScale(Vector3f(0, 0, 0));
    s.GetSettings().scalingMode = 0;
    Matrix4x4f identity;
    identity.SetIdentity();
    UpdateEmitterFrame(s);
    EXPECT_EQ(std::memcmp(&identity, &p.worldToLocal, sizeof(Matrix4x4f)), 0);
    UpdateEmitterFrame(s);
    EXPECT_EQ(std::memcmp(&identity, &p.worldToLocal, sizeof(Matrix4x4f)), 0);
}

TEST_F(ParticleSimulationTest, BoundsAndScalingModes)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Bounds");
    ParticleSystem& s = *m.system;
    d::Plain(s, 0.0f);
    s.GetModules().initial.startSize.Set(kMinMaxCurveConstant, 0.0f);
    s.GetPlayback().proceduralInvalidated = true;
    m.transform->SetPosition(Vector3f(3, 4, 5));
    struct Case
    {
        int space;
        Vector3f center;
    };
    const Case cases[] = {{1, Vector3f(3, 4, 5)}, {0, Vector3f(3, 4, 5)}};
    for (const Case& c : cases)
    {
        s.GetSettings().moveWithTransform = c.space;
        UpdateEmitterFrame(s);
        UpdateBounds(s);
        Vector3f center, extents;
        WorldBounds(s, center, extents);
        EXPECT_EQ(center, c.center) << c.space;
        EXPECT_EQ(extents, Vector3f(0, 0, 0)) << c.space;
    }
    // Local space: the box is at the system's origin before it goes to world space.
    EXPECT_EQ(s.GetPlayback().boundsMin, Vector3f(0, 0, 0));

    d::Made parent = Make("Parent");
    parent.transform->SetLocalScale(Vector3f(2, 2, 2));
    d::Made child = Make("Child", parent.transform);
    child.transform->SetLocalScale(Vector3f(1, 1, 1));
    ParticleSystem& cs = *child.system;
    cs.GetSettings().scalingMode = 1;
    UpdateEmitterFrame(cs);
    EXPECT_EQ(cs.GetPlayback().localToWorld.GetAxisX(), Vector3f(1, 0, 0));
    EXPECT_EQ(cs.GetPlayback().systemScale, Vector3f(1, 1, 1));
    cs.GetSettings().scalingMode = 0;
    UpdateEmitterFrame(cs);
    EXPECT_EQ(cs.GetPlayback().localToWorld.GetAxisX(), Vector3f(2, 0, 0));
    EXPECT_EQ(cs.GetPlayback().systemScale, Vector3f(2, 2, 2));
    cs.GetSettings().scalingMode = 2;
    UpdateEmitterFrame(cs);
    EXPECT_EQ(cs.GetPlayback().emitterScale, Vector3f(2, 2, 2));
}

TEST_F(ParticleSimulationTest, PopulationEstimate)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Estimate");
    ParticleSystem& s = *m.system;
    s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 2.0f);
    s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, 10.5f);
    EmissionModule& e = s.GetModules().emission;
    e.m_BurstCount = 3;
    e.m_Bursts[0].time = 0.0f, e.m_Bursts[0].maxCount = 5;
    e.m_Bursts[1].time = 1.0f, e.m_Bursts[1].maxCount = 7;
    e.m_Bursts[2].time = 4.0f, e.m_Bursts[2].maxCount = 20;
    EXPECT_EQ(EstimatePopulation(s), 21u + 20u);
    e.rateOverTime.scalar = std::nanf("");
    EXPECT_EQ(EstimatePopulation(s), 20u);
}

TEST_F(ParticleSimulationTest, RaycastBudgetSharing)
{
    namespace d = particlesimulationtests;
    GetParticleModuleServices().particleRaycastBudget = &d::Budget;
    d::g_Budget = 10;
    const size_t counts[3] = {2, 10, 10};
    std::vector<ParticleSystem*> systems;
    for (size_t k = 0; k < 3; ++k)
    {
        d::Made m = Make("Collider");
        ParticleSystem& s = *m.system;
        d::Plain(s, 0.0f);
        EmitCount(s, int(counts[k]));
        s.GetModules().collision.enabled = true;
        s.GetModules().collision.type = 1;
        s.GetModules().collision.quality = 1;
        systems.push_back(&s);
    }
    // Only these three are listed.
    for (ParticleSystem* other : std::vector<ParticleSystem*>(GetParticleSystemManager()->GetSystems().begin(),
                                                              GetParticleSystemManager()->GetSystems().end()))
        if (std::find(systems.begin(), systems.end(), other) == systems.end())
            other->RemoveFromUpdateList();
    GetParticleSystemManager()->ShareRaycastBudget();
    EXPECT_EQ(systems[0]->GetRaycastBudget(), 2);
    EXPECT_EQ(systems[1]->GetRaycastBudget(), 5);
    EXPECT_EQ(systems[2]->GetRaycastBudget(), 3);

    // Quality 2: eligible on frames 4, 9, 14 counting the frame of the change as 0.
    systems[0]->GetModules().collision.quality = 2;
    std::vector<int> eligible;
    for (int frame = 0; frame < 15; ++frame)
    {
        GetParticleSystemManager()->ShareRaycastBudget();
        if (systems[0]->GetRaycastBudget() > 0)
            eligible.push_back(frame);
    }
    EXPECT_EQ(eligible, (std::vector<int>{4, 9, 14}));
}

TEST_F(ParticleSimulationTest, DriverOrdersSubEmittersAfterTheirFeeders)
{
    namespace d = particlesimulationtests;
    d::Made a = Make("A");
    d::Made b = Make("B");
    d::Made c = Make("C");
    for (d::Made* m : {&a, &b, &c})
    {
        d::Plain(*m->system, 5.0f);
        m->system->GetModules().collision.enabled = true; // planes: not finished within the slot
        m->system->GetModules().collision.type = 0;
    }
    // A feeds B and C; C feeds B: B is updated once, after C.
    SubModule& sa = a.system->GetModules().sub;
    sa.enabled = true;
    sa.subEmitters.resize_initialized(2);
    sa.subEmitters[0].emitter.instanceID = b.system->GetInstanceID();
    sa.subEmitters[1].emitter.instanceID = c.system->GetInstanceID();
    SubModule& sc = c.system->GetModules().sub;
    sc.enabled = true;
    sc.subEmitters.resize_initialized(1);
    sc.subEmitters[0].emitter.instanceID = b.system->GetInstanceID();
    sc.subEmitters[0].type = 2;
    GetParticleModuleServices().collisionPrepareUpdate = &d::RecordOrder;
    d::g_Order.clear();
    ParticleSystemManager& manager = *GetParticleSystemManager();
    manager.SetDeltaTimes(0.02f, 0.02f);
    manager.UpdateAllSystems();
    manager.CompleteAllSystems();
    std::vector<ParticleSystem*> ours;
    for (ParticleSystem* s : d::g_Order)
        if (s == a.system || s == b.system || s == c.system)
            ours.push_back(s);
    EXPECT_EQ(ours, (std::vector<ParticleSystem*>{a.system, c.system, b.system}));
    EXPECT_TRUE(b.system->GetPlayback().isSubEmitter);
    EXPECT_TRUE(b.system->GetPlayback().stopEmitting);
    EXPECT_EQ(d::CountLogged("Sub-emitters must be children"), 0);
}

TEST_F(ParticleSimulationTest, SubEmitterCyclesAndSharedSubEmitters)
{
    namespace d = particlesimulationtests;
    d::Made a = Make("CycleA");
    d::Made b = Make("CycleB");
    d::Made r1 = Make("Root1");
    d::Made r2 = Make("Root2");
    d::Made shared = Make("Shared");
    auto name = [](ParticleSystem& from, ParticleSystem& to, int type) {
        SubModule& sm = from.GetModules().sub;
        sm.enabled = true;
        SubEmitterData data;
        data.emitter.instanceID = to.GetInstanceID();
        data.type = type;
        sm.subEmitters.push_back(data);
    };
    // Stored data may name systems in a ring; one names itself too.
    name(*a.system, *b.system, 0);
    name(*b.system, *a.system, 0);
    name(*a.system, *a.system, 2);
    name(*r1.system, *shared.system, 0);
    name(*r2.system, *shared.system, 0);
    for (d::Made* m : {&a, &b, &r1, &r2, &shared})
        d::Plain(*m->system, 500.0f);
    ParticleSystemManager& manager = *GetParticleSystemManager();
    manager.SetDeltaTimes(0.02f, 0.02f);
    manager.UpdateAllSystems();
    manager.CompleteAllSystems();
    EXPECT_EQ(d::CountLogged("form a cycle"), 1);
    EXPECT_EQ(d::CountLogged("Sub-emitters must be children of the system that spawns them"), 1);
    EXPECT_TRUE(shared.system->GetPlayback().isSubEmitter);
    EXPECT_FALSE(shared.system->IsJobPending());
    // The roots emitted; the ring of A and B has no root and is not updated.
    EXPECT_GT(r1.system->ParticleCount(), 0u);
    EXPECT_EQ(a.system->ParticleCount(), 0u);
}

TEST_F(ParticleSimulationTest, JobUpdateEqualsMainThreadUpdateBitForBit)
{
    namespace d = particlesimulationtests;
    d::Made onJob = Make("OnJob");
    d::Made onMain = Make("OnMain");
    for (d::Made* m : {&onJob, &onMain})
    {
        ParticleSystem& s = *m->system;
        s.GetModules().initial.startSpeed.Set(kMinMaxCurveTwoConstants, 3.0f);
        s.GetModules().initial.startSpeed.minScalar = 1.0f;
        s.GetModules().initial.gravityModifier.Set(kMinMaxCurveConstant, 0.5f);
        s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 0.7f);
        s.GetSettings().moveWithTransform = 1;
        d::Plain(s, 50.0f, 1234);
    }
    onMain.system->RemoveFromUpdateList();
    ParticleSystemManager& manager = *GetParticleSystemManager();
    for (ParticleSystem* other : std::vector<ParticleSystem*>(manager.GetSystems().begin(), manager.GetSystems().end()))
        if (other != onJob.system)
            other->RemoveFromUpdateList();
    for (int frame = 0; frame < 40; ++frame)
    {
        const float dt = frame % 3 == 0 ? 0.05f : 0.016f;
        const Vector3f at(float(frame) * 0.1f, 0, 0);
        onJob.transform->SetPosition(at);
        onMain.transform->SetPosition(at);
        manager.SetDeltaTimes(dt, dt);
        manager.UpdateAllSystems();
        manager.CompleteAllSystems();
        PrepareOnMainThread(*onMain.system);
        ParticleUpdateContext context(*onMain.system);
        PrepareModulesOnMainThread(context);
        UpdateSystem(context, 0, 0, dt);
    }
    const ParticleBuffer& x = onJob.system->GetParticles();
    const ParticleBuffer& y = onMain.system->GetParticles();
    ASSERT_EQ(x.GetCount(), y.GetCount());
    ASSERT_GT(x.GetCount(), 10u);
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_EQ(std::memcmp(x.position[a].data(), y.position[a].data(), x.GetCount() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(x.velocity[a].data(), y.velocity[a].data(), x.GetCount() * sizeof(float)), 0);
    }
    EXPECT_EQ(std::memcmp(x.lifetimePercent.data(), y.lifetimePercent.data(), x.GetCount() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(x.randomSeed.data(), y.randomSeed.data(), x.GetCount() * sizeof(uint32_t)), 0);
}

TEST_F(ParticleSimulationTest, ManySystemsWithSubEmittersOnJobs)
{
    namespace d = particlesimulationtests;
    std::vector<d::Made> feeders, subs;
    for (int k = 0; k < 100; ++k)
    {
        feeders.push_back(Make("Feeder"));
        subs.push_back(Make("Sub"));
        ParticleSystem& f = *feeders.back().system;
        ParticleSystem& s = *subs.back().system;
        d::Plain(f, 40.0f, uint32_t(k + 1));
        f.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 0.1f);
        SubEmitterData data;
        data.emitter.instanceID = s.GetInstanceID();
        data.type = 2;
        f.GetModules().sub.enabled = true;
        f.GetModules().sub.subEmitters.push_back(data);
        d::Plain(s, 0.0f, uint32_t(k + 1000));
        s.GetModules().emission.m_BurstCount = 1;
        s.GetModules().emission.m_Bursts[0].minCount = 2;
        s.GetModules().emission.m_Bursts[0].maxCount = 2;
    }
    ParticleSystemManager& manager = *GetParticleSystemManager();
    manager.SetDeltaTimes(0.05f, 0.05f);
    for (int frame = 0; frame < 10; ++frame)
    {
        manager.UpdateAllSystems();
        manager.CompleteAllSystems();
    }
    size_t fed = 0;
    for (d::Made& m : subs)
        fed += m.system->ParticleCount();
    EXPECT_GT(fed, 100u); // deaths of the feeders spawned into their sub-emitters
    EXPECT_EQ(d::CountLogged("Sub-emitters must be children"), 0);
}

// The driver keeps each system's job context storage from frame to frame (no allocation per
// job) and makes a fresh context in it each frame: a sub-emitter list of an earlier frame is
// not seen once the module is switched off.
namespace particlesimulationtests
{
std::vector<std::pair<ParticleSystem*, size_t>> g_DeathLists;
void RecordDeathList(ParticleUpdateContext& context)
{
    std::lock_guard<std::mutex> lock(g_OrderMutex);
    g_DeathLists.emplace_back(context.system, context.SubEmitterCount(kParticleSubEmitterDeath));
    context.collisionPlanes.push_back(CollisionPlane{{0, 1, 0}, 0, 0}); // released with the context
}
} // namespace particlesimulationtests

TEST_F(ParticleSimulationTest, DriverJobContextStorageIsKeptAndEachFrameStartsFresh)
{
    namespace d = particlesimulationtests;
    d::Made feeder = Make("Feeder");
    d::Made sub = Make("Sub");
    ParticleSystem& f = *feeder.system;
    ParticleSystem& s = *sub.system;
    d::Plain(f, 40.0f, 3);
    d::Plain(s, 0.0f, 4);
    s.GetModules().emission.m_BurstCount = 1;
    s.GetModules().emission.m_Bursts[0].minCount = 2;
    s.GetModules().emission.m_Bursts[0].maxCount = 2;
    f.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 0.1f);
    f.GetModules().collision.enabled = true;
    f.GetModules().collision.type = 0;
    SubEmitterData data;
    data.emitter.instanceID = s.GetInstanceID();
    data.type = 2;
    f.GetModules().sub.enabled = true;
    f.GetModules().sub.subEmitters.push_back(data);
    GetParticleModuleServices().collisionPrepareUpdate = &d::RecordDeathList;
    EXPECT_EQ(f.GetJobContextStorage(), nullptr);
    ParticleSystemManager& manager = *GetParticleSystemManager();
    manager.SetDeltaTimes(0.05f, 0.05f);
    void* storage = nullptr;
    size_t fed = 0;
    d::g_DeathLists.clear();
    for (int frame = 0; frame < 6; ++frame)
    {
        if (frame == 3)
            f.GetModules().sub.enabled = false;
        manager.UpdateAllSystems();
        manager.CompleteAllSystems();
        ASSERT_NE(f.GetJobContextStorage(), nullptr);
        if (frame == 0)
            storage = f.GetJobContextStorage();
        EXPECT_EQ(f.GetJobContextStorage(), storage) << "frame " << frame;
        if (frame == 2)
            fed = s.ParticleCount();
    }
    std::vector<size_t> lists;
    for (const auto& entry : d::g_DeathLists)
        if (entry.first == &f)
            lists.push_back(entry.second);
    EXPECT_EQ(lists, (std::vector<size_t>{1, 1, 1, 0, 0, 0}));
    EXPECT_GT(fed, 0u); // the feeder's deaths reached the sub-emitter
}

TEST_F(ParticleSimulationTest, SimulateCases)
{
    namespace d = particlesimulationtests;
    // Restart at 0 on a looping prewarmed system (lifetime 2, duration 5): the cycle starts at 3,
    // 2 seconds are simulated, the system arrives at the end of the cycle with a full population.
    d::Made warm = Make("Warm");
    ParticleSystem& w = *warm.system;
    d::Plain(w, 10.0f);
    w.GetSettings().prewarm = true;
    w.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 2.0f);
    float j = 0.0f;
    ASSERT_TRUE(ComputeJump(w, 0.0f, j));
    EXPECT_EQ(w.GetTime(), 3.0f);
    EXPECT_NEAR(j, 2.0f, 1e-5f);
    SimulateParticleSystem(w, 0.0f, 2u | kParticleUpdateFixedStep);
    EXPECT_TRUE(w.IsPaused());
    EXPECT_TRUE(w.GetTime() < 0.05f || w.GetTime() > 4.95f) << w.GetTime(); // at the end of the cycle
    EXPECT_GE(w.ParticleCount(), 18u);
    EXPECT_LE(w.ParticleCount(), 21u);

    // Restart at 100 on a non-looping system (duration 5, lifetime 2): stopped and cleared.
    d::Made gone = Make("Gone");
    ParticleSystem& g = *gone.system;
    g.GetSettings().looping = false;
    d::Plain(g, 10.0f);
    g.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 2.0f);
    SimulateParticleSystem(g, 100.0f, 2u);
    EXPECT_TRUE(g.IsStopped());
    EXPECT_EQ(g.ParticleCount(), 0u);

    // Without restart by 1 second: a paused system advances by 1 second and stays paused.
    d::Made paused = Make("Paused");
    ParticleSystem& p = *paused.system;
    d::Plain(p, 10.0f);
    p.Pause();
    SimulateParticleSystem(p, 1.0f, 0u);
    EXPECT_TRUE(p.IsPaused());
    // Steps of 1/34 s: what rounding leaves short of a step waits in accumulatedTime.
    EXPECT_NEAR(p.GetTime() + p.GetPlayback().accumulatedTime, 1.0f, 1e-4f);
    EXPECT_GE(p.ParticleCount(), 9u);
    EXPECT_EQ(p.GetManagerIndex(), -1);
    // NaN and infinite times do nothing.
    SimulateParticleSystem(p, std::nanf(""), 2u);
    SimulateParticleSystem(p, INFINITY, 0u);
    EXPECT_NEAR(p.GetTime() + p.GetPlayback().accumulatedTime, 1.0f, 1e-4f);

    // Times so large that a fixed step no longer changes them: the precision error, stopped.
    d::Made huge = Make("Huge");
    ParticleSystem& h = *huge.system;
    d::Plain(h, 10.0f);
    h.GetSettings().prewarm = true;
    h.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 1.0e9f);
    d::g_Logged.clear();
    SimulateParticleSystem(h, 0.0f, 2u | kParticleUpdateFixedStep);
    EXPECT_EQ(d::CountLogged("Precision issue while prewarming particle system - 'Duration' or 'Start Lifetime' is "
                             "likely a too large value."),
              1);
    EXPECT_TRUE(h.IsStopped());
    EXPECT_EQ(h.ParticleCount(), 0u);
}

TEST_F(ParticleSimulationTest, ProceduralEligibilityAndReplay)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Closed");
    ParticleSystem& s = *m.system;
    d::Plain(s, 20.0f);
    EXPECT_TRUE(ComputeSupportsProcedural(s));
    struct Case
    {
        const char* what;
        void (*change)(ParticleSystem&);
    };
    const Case cases[] = {
        {"world space", [](ParticleSystem& x) { x.GetSettings().moveWithTransform = 1; }},
        {"rate over distance", [](ParticleSystem& x) { x.GetModules().emission.rateOverDistance.scalar = 1.0f; }},
        {"noise", [](ParticleSystem& x) { x.GetModules().noise.enabled = true; }},
        {"sub-emitters", [](ParticleSystem& x) { x.GetModules().sub.enabled = true; }},
        {"gravity curve", [](ParticleSystem& x) { x.GetModules().initial.gravityModifier.SetMode(kMinMaxCurveTwoConstants); }},
        {"random force", [](ParticleSystem& x) {
             x.GetModules().force.enabled = true;
             x.GetModules().force.randomizePerFrame = true;
         }},
    };
    for (const Case& c : cases)
    {
        d::Made other = Make("Other");
        d::Plain(*other.system, 20.0f);
        c.change(*other.system);
        EXPECT_FALSE(ComputeSupportsProcedural(*other.system)) << c.what;
    }
    // A restart jump on the closed-form path spawns the recorded emissions with their ages.
    s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 1.0f);
    s.GetSettings().prewarm = true;
    SimulateParticleSystem(s, 0.0f, 2u | kParticleUpdateFixedStep);
    EXPECT_TRUE(s.GetPlayback().supportsProcedural);
    EXPECT_FALSE(s.GetPlayback().proceduralEmissions.empty());
    EXPECT_GE(s.ParticleCount(), 15u);
    EXPECT_LE(s.ParticleCount(), 21u);
    const ParticleBuffer& b = s.GetParticles();
    float youngest = 100.0f, oldest = 0.0f;
    for (size_t i = 0; i < b.GetCount(); ++i)
    {
        youngest = std::min(youngest, b.lifetimePercent[i]);
        oldest = std::max(oldest, b.lifetimePercent[i]);
        EXPECT_LE(b.lifetimePercent[i], 100.0f);
        // Straight out along +z at start speed 5 for their age.
        EXPECT_NEAR(b.position[2][i], 5.0f * b.lifetimePercent[i] * 0.01f, 1e-3f);
    }
    EXPECT_GT(oldest - youngest, 50.0f);
}

TEST_F(ParticleSimulationTest, CullingWithTheTimeBasedAliveTest)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Culled");
    ParticleSystem& s = *m.system;
    s.GetSettings().looping = false;
    s.GetSettings().lengthInSec = 2.0f;
    d::Plain(s, 10.0f);
    s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 1.0f);
    Cull(s);
    EXPECT_TRUE(s.GetPlayback().culled);
    EXPECT_EQ(s.GetManagerIndex(), -1);
    EXPECT_TRUE(AliveAt(s, 2.5));
    EXPECT_FALSE(AliveAt(s, 3.5)); // duration 2 + lifetime 1 have passed
    s.GetPlayback().cullTime = -5.0;
    EXPECT_FALSE(s.IsAliveSelf());
    BecameVisible(s);
    EXPECT_FALSE(s.GetPlayback().culled);
    EXPECT_EQ(s.ParticleCount(), 0u);
    EXPECT_TRUE(s.GetPlayback().stopEmitting);
}

TEST_F(ParticleSimulationTest, ScriptedEmissionAndParticleAccess)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Script");
    ParticleSystem& s = *m.system;
    d::Plain(s, 0.0f);
    s.Stop(kParticleSystemStopAndClear);
    EmitCount(s, -3);
    EXPECT_EQ(s.ParticleCount(), 0u);
    EmitCount(s, 10);
    EXPECT_EQ(s.ParticleCount(), 10u);
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_FALSE(s.IsEmitting()); // plays without its own emission
    s.GetModules().initial.maxNumParticles = 12;
    EmitCount(s, 10);
    EXPECT_EQ(s.ParticleCount(), 12u);

    std::vector<ParticleRecord> records(20);
    EXPECT_EQ(GetParticles(s, records.data(), -1), 0);
    ASSERT_EQ(GetParticles(s, records.data(), 20), 12);
    EXPECT_EQ(records[0].angularVelocity[2], 0.0f);
    EXPECT_EQ(records[0].rotation[0], 0.0f);
    EXPECT_EQ(records[0].axisOfRotation[1], 1.0f); // never had an axis: (0, 1, 0)
    EXPECT_TRUE(s.GetParticles().usesAxisOfRotation);
    EXPECT_NEAR(records[0].startLifetime, 5.0f, 1e-4f);
    EXPECT_NEAR(records[0].remainingLifetime, 5.0f, 1e-4f);

    // Replace: a remaining lifetime above the start is lowered in the caller's array; 0 removes.
    records[0].remainingLifetime = 9.0f;
    records[1].remainingLifetime = 0.0f;
    records[2].startSize[1] = 4.0f;
    SetParticles(s, records.data(), 3, 10); // the array holds 3
    EXPECT_EQ(records[0].remainingLifetime, records[0].startLifetime);
    EXPECT_EQ(s.ParticleCount(), 2u);
    EXPECT_TRUE(s.GetPlayback().size3DForced);
    EXPECT_EQ(s.GetPlayback().maxScriptSize, 4.0f);
    EXPECT_EQ(s.GetParticles().lifetimePercent[0], 0.0f);
    SetParticles(s, records.data(), 3, -1);
    EXPECT_EQ(s.ParticleCount(), 2u);
    ParticleRecord zeroLife = records[0];
    zeroLife.startLifetime = 0.0f;
    SetParticles(s, &zeroLife, 1, 1);
    EXPECT_EQ(s.ParticleCount(), 1u); // start lifetime 0: percent 0, not killed by the write

    // Emit with only the position supplied: at that position, start speed along the default
    // direction.
    EmitParamsRecord params = EmitParamsRecord();
    params.particle.position[0] = 7.0f;
    params.flags[kEmitPositionSet] = 1;
    s.Clear();
    s.GetModules().initial.startSpeed.Set(kMinMaxCurveConstant, 3.0f);
    EmitWithParams(s, params, 2);
    ASSERT_EQ(s.ParticleCount(), 2u);
    EXPECT_EQ(s.GetParticles().position[0][1], 7.0f);
    EXPECT_NEAR(s.GetParticles().velocity[2][1], 3.0f, 1e-5f);
    EXPECT_NEAR(s.GetParticles().GetStartLifetime(1), 5.0f, 1e-4f);
    EXPECT_TRUE(s.GetPlayback().proceduralInvalidated);

    // Custom data: absent streams read zeros without being made present; writes are limited.
    std::vector<float> values(4 * 5, 9.0f);
    EXPECT_EQ(GetCustomData(s, values.data(), 1, 5), 2);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_FALSE(s.GetParticles().usesCustomData2);
    const float written[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(SetCustomData(s, written, 0, 2), 2);
    EXPECT_EQ(GetCustomData(s, values.data(), 0, 5), 2);
    EXPECT_EQ(values[7], 8.0f);
    EXPECT_EQ(SetCustomData(s, written, 2, 2), 0);
}

TEST_F(ParticleSimulationTest, SpawnRequestsAndModuleSpaces)
{
    namespace d = particlesimulationtests;
    d::Made parent = Make("Parent");
    d::Made target = Make("Target");
    ParticleSystem& ps = *parent.system;
    ParticleSystem& ts = *target.system;
    d::Plain(ps, 0.0f);
    d::Plain(ts, 1000.0f);
    EmitCount(ps, 4);
    ps.GetParticles().color[0] = ColorRGBA32(10, 20, 30, 40);
    ts.Stop(kParticleSystemStopAndClear);
    ts.EnsurePlaying();
    ParticleUpdateContext context(ps);
    ParticleSubEmitterEntry entry;
    entry.system = &ts;
    entry.properties = 0;
    context.deaths.push_back(entry);
    EmissionState emission;
    emission.random.SetSeed(5);
    // No bursts: a death sub-emitter emits nothing, however high its rates.
    SpawnSubEmitterRequest(emission, ts, context, ps.GetParticles(), kParticleSubEmitterDeath, 0, 0, 0.0001f, 0.0001f, 1.0f);
    EXPECT_EQ(ts.ParticleCount(), 0u);
    // First burst {2, 5}: between 2 and 5 particles, white, size 1, no rotation with properties 0.
    ts.GetModules().emission.m_BurstCount = 1;
    ts.GetModules().emission.m_Bursts[0].minCount = 2;
    ts.GetModules().emission.m_Bursts[0].maxCount = 5;
    context.collisions.push_back(entry);
    for (int k = 0; k < 8; ++k)
    {
        ts.Clear();
        SpawnSubEmitterRequest(emission, ts, context, ps.GetParticles(), kParticleSubEmitterCollision, 0, 0, 0.0001f,
                               0.0001f, 1.0f);
        EXPECT_GE(ts.ParticleCount(), 2u);
        EXPECT_LE(ts.ParticleCount(), 5u);
    }
    EXPECT_EQ(ts.GetParticles().color[0].r, 255);
    EXPECT_EQ(ts.GetParticles().startSize[0][0], 1.0f);
    // Properties 1 (colour): the parent's colour multiplies the start colour (white).
    context.collisions[0].properties = 1;
    ts.Clear();
    SpawnSubEmitterRequest(emission, ts, context, ps.GetParticles(), kParticleSubEmitterCollision, 0, 0, 0.0001f,
                           0.0001f, 1.0f);
    ASSERT_GT(ts.ParticleCount(), 0u);
    EXPECT_EQ(ts.GetParticles().color[0].g, 20);

    // A spawn request whose parent still had 0.3 s to run catches up in fixed steps of 0.02.
    SubEmitterSpawnRequest request;
    request.count = 1;
    request.color = ColorRGBA32(255, 255, 255, 255);
    request.parentAccumulatedTime = 0.3f;
    ts.Clear();
    ts.GetModules().initial.startSpeed.Set(kMinMaxCurveConstant, 1.0f);
    EmitFromSpawnRequest(ts, request);
    ASSERT_EQ(ts.ParticleCount(), 1u);
    EXPECT_NEAR(ts.GetParticles().lifetimePercent[0], 0.3f / 5.0f * 100.0f, 0.5f);
    request.parentAccumulatedTime = 6.0f; // beyond the target's longest lifetime: nothing
    EmitFromSpawnRequest(ts, request);
    EXPECT_EQ(ts.ParticleCount(), 1u);

    Matrix4x4f l2w, w2l;
    l2w.SetIdentity();
    l2w.Get(0, 0) = 2.0f;
    w2l.SetIdentity();
    w2l.Get(0, 0) = 0.5f;
    Vector3f out[3];
    GetModuleToSimulationMatrix(out, true, true, l2w, w2l, Vector3f(3, 4, 5));
    EXPECT_EQ(out[0], Vector3f(3, 0, 0));
    EXPECT_EQ(out[2], Vector3f(0, 0, 5));
    GetModuleToSimulationMatrix(out, false, false, l2w, w2l, Vector3f(3, 4, 5));
    EXPECT_EQ(out[1], Vector3f(0, 1, 0));
    GetModuleToSimulationMatrix(out, true, false, l2w, w2l, Vector3f(3, 4, 5));
    EXPECT_EQ(out[0], Vector3f(2, 0, 0));
    GetModuleToSimulationMatrix(out, false, true, l2w, w2l, Vector3f(3, 4, 5));
    EXPECT_EQ(out[0], Vector3f(1.5f, 0, 0));
    Vector3f a[3], b[3];
    EXPECT_FALSE(GetModuleSimulationMatrices(a, b, true, true, l2w, w2l));
    EXPECT_TRUE(GetModuleSimulationMatrices(a, b, false, true, l2w, w2l));
    EXPECT_EQ(a[0], Vector3f(0.5f, 0, 0));
    EXPECT_EQ(b[0], Vector3f(2, 0, 0));
}

TEST_F(ParticleSimulationTest, PropertyBindingByPathHash)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Animated");
    ParticleSystem& s = *m.system;
    d::Plain(s, 0.0f);
    ParticleSystemPropertyBinding binding;
    GenericBinding g;
    uint32_t index = 0;
    struct Case
    {
        const char* path;
        bool resolves;
        const Type* type;
    };
    const Case cases[] = {
        {"TriggerModule.radiusScale", true, &TypeStorage::Float},
        {"TriggerModule.RadiusScale", false, nullptr},
        {"looping", true, &TypeStorage::Bool},
        {"InitialModule.looping", false, nullptr},
        {"EmissionModule.m_Bursts.Array.data[7].time", true, &TypeStorage::Float},
        {"ShapeModule.m_MeshMaterialIndex", true, &TypeStorage::Float},
        {"CustomDataModule.color1.maxColor.a", true, &TypeStorage::Float},
    };
    for (const Case& c : cases)
    {
        g = GenericBinding();
        EXPECT_EQ(binding.GenerateBinding(core::string(c.path), false, g), c.resolves) << c.path;
        EXPECT_EQ(g.attribute, ParticlePropertyPathHash(c.path)) << c.path;
        EXPECT_EQ(binding.GetBindingType(&s, g, index), c.type) << c.path;
    }
    // Object-reference curves: the hash is still stored, the bind answers null.
    g = GenericBinding();
    EXPECT_TRUE(binding.GenerateBinding(core::string("looping"), true, g));
    g.isPPtrCurve = 1;
    EXPECT_EQ(binding.GetBindingType(&s, g, index), nullptr);
    EXPECT_EQ(binding.GetPPtrValue(BoundCurve()), 0);

    BoundCurve bound;
    bound.targetObject = &s;
    bound.boundIndex = ParticlePropertyPathHash("EmissionModule.enabled");
    binding.SetFloatValue(bound, 0.0005f);
    EXPECT_FALSE(s.GetModules().emission.enabled);
    binding.SetFloatValue(bound, -0.5f);
    EXPECT_TRUE(s.GetModules().emission.enabled);
    bound.boundIndex = 12345;
    EXPECT_EQ(binding.GetFloatValue(bound), 0.0f);
    binding.SetFloatValue(bound, 1.0f);

    // A clip writing the rate each frame changes emission.
    g = GenericBinding();
    ASSERT_TRUE(binding.GenerateBinding(core::string("EmissionModule.rateOverTime.scalar"), false, g));
    ASSERT_EQ(binding.GetBindingType(&s, g, bound.boundIndex), &TypeStorage::Float);
    binding.SetFloatValue(bound, 100.0f);
    EXPECT_EQ(binding.GetFloatValue(bound), 100.0f);
    for (int i = 0; i < 10; ++i)
        d::Step(s, 0.1f, 1.0f);
    EXPECT_GE(s.ParticleCount(), 99u);
    EXPECT_LE(s.ParticleCount(), 100u);
}

TEST_F(ParticleSimulationTest, DriverFinishesWorldCollisionInTheSlotAndDropsEmptyStoppedSystems)
{
    namespace d = particlesimulationtests;
    d::Made once = Make("Once");
    d::Made world = Make("World");
    ParticleSystem& s = *once.system;
    s.GetSettings().looping = false;
    s.GetSettings().lengthInSec = 0.2f;
    s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 0.3f);
    d::Plain(s, 50.0f);
    ParticleSystem& w = *world.system;
    d::Plain(w, 50.0f);
    w.GetModules().collision.enabled = true;
    w.GetModules().collision.type = 1;
    ParticleSystemManager& manager = *GetParticleSystemManager();
    manager.SetDeltaTimes(0.05f, 0.05f);
    manager.UpdateAllSystems();
    // World collision: finished when the update slot ends; the other still runs or is done.
    EXPECT_TRUE(IsFenceDone(w.GetUpdateFence()));
    manager.CompleteAllSystems();
    int frames = 0;
    bool sawStoppedWithParticles = false;
    while (s.GetManagerIndex() >= 0 && frames < 100)
    {
        manager.UpdateAllSystems();
        manager.CompleteAllSystems();
        ++frames;
        if (s.GetPlayback().stopEmitting && s.ParticleCount() > 0)
        {
            sawStoppedWithParticles = true;
            EXPECT_GE(s.GetManagerIndex(), 0);
        }
    }
    EXPECT_TRUE(sawStoppedWithParticles);
    EXPECT_EQ(s.ParticleCount(), 0u);
    EXPECT_TRUE(s.IsStopped());
    EXPECT_EQ(s.GetManagerIndex(), -1);
    EXPECT_GE(w.GetManagerIndex(), 0);
}

namespace particlesimulationtests
{
class FakeAnimation : public IAnimation
{
};
const Type* g_BoundType = nullptr;
int g_BoundKind = -1;
IAnimationBinding* g_Bound = nullptr;
void RegisterBinding(const Type* type, int kind, IAnimationBinding* binding)
{
    g_BoundType = type, g_BoundKind = kind, g_Bound = binding;
}
void UnregisterBinding(const Type*, int)
{
    g_Bound = nullptr;
}
} // namespace particlesimulationtests

TEST_F(ParticleSimulationTest, PropertyBindingRegistersWithTheAnimationModule)
{
    namespace d = particlesimulationtests;
    // Without an animation module nothing is created.
    GetParticleBindingHooks().registerBinding = &d::RegisterBinding;
    GetParticleBindingHooks().unregisterBinding = &d::UnregisterBinding;
    InitializeParticleSystemPropertyBinding();
    EXPECT_EQ(GetParticleSystemPropertyBinding(), nullptr);
    d::FakeAnimation animation;
    SetIAnimation(&animation);
    InitializeParticleSystemPropertyBinding();
    ASSERT_NE(GetParticleSystemPropertyBinding(), nullptr);
    EXPECT_EQ(d::g_Bound, GetParticleSystemPropertyBinding());
    EXPECT_EQ(d::g_BoundType, &TypeStorage::ParticleSystem);
    EXPECT_EQ(d::g_BoundKind, 27);
    CleanupParticleSystemPropertyBinding();
    EXPECT_EQ(GetParticleSystemPropertyBinding(), nullptr);
    EXPECT_EQ(d::g_Bound, nullptr);
    SetIAnimation(nullptr);
    GetParticleBindingHooks() = ParticleBindingHooks();
}

namespace particlesimulationtests
{
Vector3f g_RendererCenter, g_RendererExtents;
void SetRendererBounds(ParticleSystem&, const float center[3], const float extents[3])
{
    g_RendererCenter = Vector3f(center[0], center[1], center[2]);
    g_RendererExtents = Vector3f(extents[0], extents[1], extents[2]);
}
int StretchedMode(ParticleSystem&)
{
    return 1;
}
bool StretchSettings(ParticleSystem&, float& velocityScale, float& lengthScale, float pivot[3], float& meshExtent)
{
    velocityScale = 0.5f, lengthScale = 2.0f, meshExtent = 0.0f;
    pivot[0] = pivot[1] = pivot[2] = 0.0f;
    return true;
}
} // namespace particlesimulationtests

TEST_F(ParticleSimulationTest, RendererBoundsFollowTheTransformAndStretch)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Renderer");
    ParticleSystem& s = *m.system;
    d::Plain(s, 0.0f);
    s.GetPlayback().proceduralInvalidated = true;
    s.GetModules().initial.startSize.Set(kMinMaxCurveConstant, 1.0f);
    s.GetModules().initial.startSpeed.Set(kMinMaxCurveConstant, 0.0f);
    ParticleSystemHooks& hooks = GetParticleSystemHooks();
    hooks.setRendererBounds = &d::SetRendererBounds;
    EmitCount(s, 4); // at rest at the origin of the system
    UpdateEmitterFrame(s);
    UpdateBounds(s);
    PushBoundsToRenderer(s);
    EXPECT_EQ(d::g_RendererCenter, Vector3f(0, 0, 0));
    EXPECT_NEAR(d::g_RendererExtents.x, 0.71f, 1e-6f);
    // Moved without an update: the box moves with the transform.
    m.transform->SetPosition(Vector3f(0, 3, 0));
    FollowTransform(s);
    EXPECT_NEAR(d::g_RendererCenter.y, 3.0f, 1e-6f);
    // Stretched billboards at rest keep the size margin and get no tail.
    hooks.getRenderMode = &d::StretchedMode;
    hooks.getRendererBoundsSettings = &d::StretchSettings;
    UpdateBounds(s);
    EXPECT_NEAR(s.GetPlayback().boundsMax.x - s.GetPlayback().boundsMin.x, 1.42f, 1e-5f);
    // Moving along z at 2 units a second: the tail reaches back by v x (0.5 + 1 x 2 / 2).
    for (size_t i = 0; i < s.ParticleCount(); ++i)
        s.GetParticles().velocity[2][i] = 2.0f;
    UpdateBounds(s);
    EXPECT_NEAR(s.GetPlayback().boundsMin.z, -3.0f - 0.71f, 1e-5f);
}

namespace particlesimulationtests
{
bool InScene(ParticleSystem&)
{
    return true;
}
} // namespace particlesimulationtests

TEST_F(ParticleSimulationTest, InvisibleProceduralSystemRestsAndCatchesUp)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Hidden");
    ParticleSystem& s = *m.system;
    d::Plain(s, 10.0f);
    ASSERT_TRUE(s.GetPlayback().supportsProcedural);
    TryCull(s); // no renderer in the scene: nothing culls
    EXPECT_FALSE(s.GetPlayback().culled);
    GetParticleSystemHooks().isRendererInScene = &d::InScene;
    TryCull(s);
    EXPECT_TRUE(s.GetPlayback().culled);
    EXPECT_EQ(s.GetManagerIndex(), -1);
    EXPECT_TRUE(s.IsPlaying()); // alive by the time-based test
    // Visible again 3 seconds later: 3 seconds in fixed steps, then it plays on, listed.
    s.GetPlayback().cullTime -= 3.0;
    BecameVisible(s);
    EXPECT_FALSE(s.GetPlayback().culled);
    EXPECT_NEAR(s.GetTime() + s.GetPlayback().accumulatedTime, 3.0f, 1e-3f);
    EXPECT_GE(s.ParticleCount(), 28u);
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_FALSE(s.GetPlayback().stopEmitting);
    EXPECT_GE(s.GetManagerIndex(), 0);
}

TEST_F(ParticleSimulationTest, PlayWithPrewarmStartsWithARunningPopulation)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Prewarmed");
    ParticleSystem& s = *m.system;
    d::Plain(s, 10.0f);
    s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 2.0f);
    s.GetSettings().prewarm = true;
    s.Stop(kParticleSystemStopAndClear);
    s.Play(true);
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_TRUE(s.IsEmitting());
    EXPECT_GE(s.GetManagerIndex(), 0);
    EXPECT_GE(s.ParticleCount(), 18u);
    EXPECT_LE(s.ParticleCount(), 21u);
}

namespace particlesimulationtests
{
// The system's fields written and read back through the binary transfers, as a file brings them.
void RoundTripThroughFile(ParticleSystem& s)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBuffer(s, bytes);
    ReadObjectFromBuffer(s, bytes);
}

// The particle limit and one burst of `count` at t=0.
void OneBurst(ParticleSystem& s, int32_t limit, uint32_t count)
{
    s.GetModules().initial.maxNumParticles = limit;
    s.GetModules().emission.m_BurstCount = 1;
    s.GetModules().emission.m_Bursts[0] = ParticleSystemEmissionBurst();
    s.GetModules().emission.m_Bursts[0].minCount = count;
    s.GetModules().emission.m_Bursts[0].maxCount = count;
}
} // namespace particlesimulationtests

// A stated particle limit and a burst at t=0 of the same count would make the first update take
// 2.3 GB (40 million) or fail to allocate (two milliard); the population stays under the engine's
// cap.
TEST_F(ParticleSimulationTest, AStatedLimitAndBurstAreBoundedByTheParticleCap)
{
    namespace d = particlesimulationtests;
    struct Case
    {
        int32_t limit;
        uint32_t burst;
        size_t expected;
        bool message;
    };
    const Case cases[] = {
        {40000000, 40000000, ParticleBuffer::kMaxParticles, true}, // the reproduction
        {2000000000, 2000000000u, ParticleBuffer::kMaxParticles, true},
        {int32_t(ParticleBuffer::kMaxParticles), 3000000u, ParticleBuffer::kMaxParticles, false},
        {5000, 3000, 3000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limit);
        d::Made m = Make("Burst");
        ParticleSystem& s = *m.system;
        s.GetModules().shape.enabled = false;
        s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
        d::OneBurst(s, c.limit, c.burst);
        d::g_Logged.clear();
        d::RoundTripThroughFile(s);
        EXPECT_EQ(s.GetModules().initial.maxNumParticles, std::min(c.limit, int32_t(ParticleBuffer::kMaxParticles)));
        // The writer checks the fields too: the reader's clamp says so again.
        EXPECT_EQ(d::CountLogged("particles; it is clamped to") > 0, c.message);
        s.Stop(kParticleSystemStopAndClear);
        s.GetPlayback().needRestart = true;
        s.Play(false);
        d::Step(s, 0.02f);
        EXPECT_EQ(s.ParticleCount(), c.expected);
        s.Stop(kParticleSystemStopAndClear);
    }
}

// A looping prewarmed system of a short duration and a long lifetime once stepped through its
// lifetime in duration-long steps on Play (14.5 s for 0.1 s against 100,000 s): one update takes
// at most kMaxStepsPerUpdate steps and moves at most kMaxParticleStepsPerUpdate particles, the
// rest of the time dropped with a message.
TEST_F(ParticleSimulationTest, APrewarmOfAShortDurationAndALongLifetimeStepsABoundedCount)
{
    namespace d = particlesimulationtests;
    // The per-update bound alone: no frame's prewarm budget under it.
    GetParticleStepBudgets().prewarm.budget = ~uint64_t(0);
    struct Case
    {
        float duration;
        float lifetime;
        const char* dropped;
    };
    const Case cases[] = {
        {0.1f, 100000.0f, "after 10000 steps"}, // the reproduction
        {0.05f, 5000.0f, "after 10000 steps"},
        {5.0f, 100000.0f, "after 10000 steps"},
        {0.1f, 2.0f, nullptr},
        {5.0f, 60.0f, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lifetime);
        d::Made m = Make("Prewarm");
        ParticleSystem& s = *m.system;
        d::Plain(s, 10.0f);
        s.Stop(kParticleSystemStopAndClear);
        s.GetSettings().looping = true;
        s.GetSettings().prewarm = true;
        s.GetSettings().lengthInSec = c.duration;
        s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, c.lifetime);
        d::RoundTripThroughFile(s);
        d::g_Logged.clear();
        s.GetPlayback().needRestart = true;
        s.Play(true);
        EXPECT_EQ(d::CountLogged("A particle system update stopped after"), c.dropped != nullptr ? 1 : 0);
        if (c.dropped != nullptr)
        {
            EXPECT_EQ(d::CountLogged(c.dropped), 1);
        }
        EXPECT_TRUE(s.IsPlaying());
        EXPECT_GT(s.ParticleCount(), 0u);
        s.Stop(kParticleSystemStopAndClear);
    }
}

// Over many live particles the particles moved bound an update before its steps do: two hundred
// thousand particles stepped through 100 s of a 0.1 s effect stop after 250 steps.
TEST_F(ParticleSimulationTest, AnUpdateMovesABoundedNumberOfParticles)
{
    namespace d = particlesimulationtests;
    struct Case
    {
        uint32_t particles;
        float dt;
        const char* dropped;
    };
    const Case cases[] = {
        {200000, 100.0f, "after 250 steps"},
        {200000, 0.05f, nullptr},
        {1000, 100.0f, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.particles);
        d::Made m = Make("Crowd");
        ParticleSystem& s = *m.system;
        d::Plain(s, 0.0f);
        s.Stop(kParticleSystemStopAndClear);
        s.GetSettings().looping = false;
        s.GetSettings().lengthInSec = 0.1f;
        s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 100000.0f);
        d::OneBurst(s, int32_t(c.particles), c.particles);
        s.GetPlayback().needRestart = true;
        s.Play(false);
        d::Step(s, 0.02f);
        ASSERT_EQ(s.ParticleCount(), c.particles);
        d::g_Logged.clear();
        d::Step(s, c.dt);
        EXPECT_EQ(d::CountLogged("A particle system update stopped after"), c.dropped != nullptr ? 1 : 0);
        if (c.dropped != nullptr)
        {
            EXPECT_EQ(d::CountLogged(c.dropped), 1);
        }
        EXPECT_EQ(s.ParticleCount(), c.particles);
        s.Stop(kParticleSystemStopAndClear);
    }
}


// A looping prewarmed system of a long lifetime and one large burst replays the burst on Play:
// the arrays are reserved for what the replay holds at once, and other growths go up by half, so
// the copies of every particle are a few dozen, not one per group of 32 (the million-particle
// burst took 163 s). The trail store at its point cap says so once and is not copied per point.
TEST_F(ParticleSimulationTest, AReplayedBurstGrowsTheArraysABoundedNumberOfTimes)
{
    namespace d = particlesimulationtests;
    struct Case
    {
        uint32_t burst;
        size_t growths; // at most
    };
    const Case cases[] = {
        {1000000, 4}, // the reproduction (6,504 bytes as a file)
        {300000, 4},
        {1000, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.burst);
        d::Made m = Make("Replay");
        ParticleSystem& s = *m.system;
        d::Plain(s, 0.0f);
        s.Stop(kParticleSystemStopAndClear);
        s.GetSettings().looping = true;
        s.GetSettings().prewarm = true;
        s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 100000.0f);
        d::OneBurst(s, int32_t(c.burst), c.burst); // the loops of the replay fill it to its limit
        const size_t before = s.GetParticles().GetGrowthCount();
        s.GetPlayback().needRestart = true;
        s.Play(true);
        EXPECT_EQ(s.ParticleCount(), c.burst);
        EXPECT_LE(s.GetParticles().GetGrowthCount() - before, c.growths);
        EXPECT_LE(s.GetParticles().GetCapacity(), size_t(c.burst) * 3 / 2 + 64);
        s.Stop(kParticleSystemStopAndClear);
    }
}

namespace particlesimulationtests
{
// A looping effect of one burst a loop (a rate a second when `rate` is set) whose particles each
// leave a burst of `subBurst` in a death sub-emitter (a child of it) of the given lifetime.
struct BurstWithDeathSub
{
    Made parent;
    Made sub;
};
void ShapeBurstWithDeathSub(BurstWithDeathSub& e, float duration, float lifetime, uint32_t burst, float subLifetime,
                            uint32_t subBurst, bool prewarm, float rate = 0.0f)
{
    ParticleSystem& s = *e.parent.system;
    ParticleSystem& sub = *e.sub.system;
    Plain(sub, 0.0f, 11);
    sub.Stop(kParticleSystemStopAndClear);
    sub.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, subLifetime);
    OneBurst(sub, int32_t(ParticleBuffer::kMaxParticles), subBurst);
    Plain(s, 0.0f, 5);
    s.Stop(kParticleSystemStopAndClear);
    s.GetSettings().looping = true;
    s.GetSettings().prewarm = prewarm;
    s.GetSettings().lengthInSec = duration;
    s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, lifetime);
    OneBurst(s, int32_t(burst) * 4, burst);
    if (rate > 0.0f)
    {
        s.GetModules().emission.m_BurstCount = 0;
        s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, rate);
    }
    SubEmitterData data;
    data.emitter.instanceID = sub.GetInstanceID();
    data.type = kParticleSubEmitterDeath;
    s.GetModules().sub.enabled = true;
    s.GetModules().sub.subEmitters.clear();
    s.GetModules().sub.subEmitters.push_back(data);
    RoundTripThroughFile(s);
    RoundTripThroughFile(sub);
}
} // namespace particlesimulationtests

// A prewarm covers the system's own loop and lifetime, not a sub-emitter's: a burst looping
// every 0.1 s whose particles live 0.05 s, with a death sub-emitter of 100,000 s, once stepped
// 10,000 loops on Play (2.3 s at a burst of 1,000, 262 s at a million), the sub-emitter filling
// with every loop. A real effect of lifetimes of seconds prewarms through its sub-emitter's chain
// as before.
TEST_F(ParticleSimulationTest, APrewarmIsBoundedByTheSystemsOwnLoopAndLifetime)
{
    namespace d = particlesimulationtests;
    struct Case
    {
        const char* what;
        float duration, lifetime;
        uint32_t burst;
        float subLifetime;
        size_t subAtMost;  // what loops of the system's own duration and lifetime make
        size_t subAtLeast; // deaths of the chain's length, the sub-emitter's lifetime counted
        float rate;        // a second, in place of the burst
    };
    const Case cases[] = {
        {"the reproduction, a burst of 1,000", 0.1f, 0.05f, 1000, 100000.0f, 3 * 1000, 1, 0.0f},
        {"the same, a burst of 100,000", 0.1f, 0.05f, 100000, 100000.0f, 3 * 100000, 1, 0.0f},
        // Prewarmed 3 s (the sub-emitter's chain): the deaths of its last second are there; a
        // prewarm of the particles' own 2 s would have none.
        {"a real effect: a 5 s loop, 2 s particles at 20 a second, a 3 s sub-emitter", 5.0f, 2.0f, 50, 3.0f, 30, 10,
         20.0f},
        {"a real effect: a 1 s loop, 1.5 s particles at 20 a second, a 4 s sub-emitter", 1.0f, 1.5f, 50, 2.5f, 50, 10,
         20.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        d::BurstWithDeathSub e{Make("Burst"), {}};
        e.sub = Make("Sub", e.parent.transform);
        d::ShapeBurstWithDeathSub(e, c.duration, c.lifetime, c.burst, c.subLifetime, 1, true, c.rate);
        d::g_Logged.clear();
        e.parent.system->GetPlayback().needRestart = true;
        e.parent.system->Play(true);
        const size_t fed = e.sub.system->ParticleCount();
        EXPECT_LE(fed, c.subAtMost);
        EXPECT_GE(fed, c.subAtLeast);
        EXPECT_EQ(d::CountLogged("A particle system update stopped after"), 0);
        EXPECT_EQ(d::CountLogged("Sub-emitters must be children"), 0);
        e.parent.system->Stop(kParticleSystemStopAndClear);
        e.sub.system->Stop(kParticleSystemStopAndClear);
    }
}

// The step budget charges every particle a step makes, those born and dead within it and its
// sub-emitters' too: a burst of short-lived particles stepped through a long pending time once
// counted one particle a step (the system was empty at each step's start). The hostile rows run
// under a hundredth of the update's bound at a hundredth of the rate (the same steps to the
// stop); the real ones under the process's bound, which they must not reach.
TEST_F(ParticleSimulationTest, TheStepBudgetChargesEveryParticleAStepMakes)
{
    namespace d = particlesimulationtests;
    struct Case
    {
        const char* what;
        float rate;        // a second, made by each 1 s step of the 100 s pending
        float subLifetime; // a sub-emitter shorter than the pending time makes nothing
        const char* dropped;
        uint64_t perUpdate; // the update's bound
    };
    const uint64_t scaled = kMaxParticleStepsPerUpdate / 100;
    const Case cases[] = {
        {"6,000 born and dead each 1 s step", 6000.0f, 0.001f, "stopped after 80 steps", scaled},
        {"200 a step with a death sub-emitter of 100,000 s", 200.0f, 100000.0f, "stopped after", scaled},
        {"a real 10,000 a step", 10000.0f, 0.001f, nullptr, kMaxParticleStepsPerUpdate},
        {"a real 1,000 a step with a 2 s death sub-emitter", 1000.0f, 2.0f, nullptr, kMaxParticleStepsPerUpdate},
    };
    ASSERT_EQ(GetParticleStepBudgets().perUpdate, kMaxParticleStepsPerUpdate);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GetParticleStepBudgets().perUpdate = c.perUpdate;
        d::BurstWithDeathSub e{Make("Burst"), {}};
        e.sub = Make("Sub", e.parent.transform);
        d::ShapeBurstWithDeathSub(e, 2.0f, 0.05f, uint32_t(c.rate), c.subLifetime, 1, false, c.rate);
        e.parent.system->GetPlayback().needRestart = true;
        e.parent.system->Play(false);
        d::g_Logged.clear();
        d::Step(*e.parent.system, 100.0f);
        EXPECT_EQ(d::CountLogged("A particle system update stopped after"), c.dropped != nullptr ? 1 : 0);
        if (c.dropped != nullptr)
        {
            EXPECT_EQ(d::CountLogged(c.dropped), 1);
        }
        e.parent.system->Stop(kParticleSystemStopAndClear);
        e.sub.system->Stop(kParticleSystemStopAndClear);
    }
}

namespace particlesimulationtests
{
// What a prewarm left, compared to the byte: every particle of the system and its sub-emitters.
std::vector<uint8_t> ParticleState(ParticleSystem& s)
{
    std::vector<uint8_t> out;
    const ParticleBuffer& b = s.GetParticles();
    const size_t n = b.GetCount();
    auto add = [&](const void* data, size_t bytes) {
        const uint8_t* at = static_cast<const uint8_t*>(data);
        out.insert(out.end(), at, at + bytes);
    };
    add(&n, sizeof(n));
    for (int a = 0; a < 3; ++a)
    {
        add(b.position[a].data(), n * sizeof(float));
        add(b.velocity[a].data(), n * sizeof(float));
    }
    add(b.lifetimePercent.data(), n * sizeof(float));
    add(b.randomSeed.data(), n * sizeof(uint32_t));
    return out;
}

// A sub-emitter of `lifetime` as a child of `feeder`: a death or collision one makes a burst of
// `burst` each time, a birth one `burst` a second from each living particle. A collision one's
// plane is its own transform, moved 1 m ahead of the feeder and facing it.
void AddSub(ParticleSystem& feeder, Made& sub, float lifetime, uint32_t burst, int kind)
{
    Plain(*sub.system, 0.0f, 13);
    sub.system->Stop(kParticleSystemStopAndClear);
    sub.system->GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, lifetime);
    OneBurst(*sub.system, int32_t(ParticleBuffer::kMaxParticles), burst);
    if (kind == kParticleSubEmitterBirth)
    {
        sub.system->GetModules().emission.m_BurstCount = 0;
        sub.system->GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, float(burst));
    }
    if (kind == kParticleSubEmitterCollision)
    {
        sub.transform->SetLocalPosition(Vector3f(0, 0, 1));
        sub.transform->SetLocalRotation(EulerToQuaternion(Vector3f(-1.5707964f, 0, 0)));
        feeder.GetModules().collision.enabled = true;
        feeder.GetModules().collision.type = 0;
        feeder.GetModules().collision.planes[0].instanceID = sub.transform->GetInstanceID();
    }
    SubEmitterData data;
    data.emitter.instanceID = sub.system->GetInstanceID();
    data.type = kind;
    feeder.GetModules().sub.enabled = true;
    feeder.GetModules().sub.subEmitters.clear();
    feeder.GetModules().sub.subEmitters.push_back(data);
    RoundTripThroughFile(feeder);
    RoundTripThroughFile(*sub.system);
}

// One effect of the prewarm table: a looping prewarmed emitter at `rate` a second with a death
// sub-emitter (and, for a chain, the sub-emitter's own), all read back from their stored form.
struct PrewarmShape
{
    float duration, lifetime, rate;
    int32_t limit;
    float subLifetime;
    uint32_t subBurst;
    float speed;
    float chainLifetime; // 0: no second sub-emitter
    int subKind = kParticleSubEmitterDeath;
};
struct PrewarmEffect
{
    Made parent, sub, chain;
};
} // namespace particlesimulationtests

// The prewarms of one frame share one budget of particle-steps (their sub-emitters' particles
// counted), so that a bundle of many hostile systems costs what one does: a system whose own
// duration is 100,000 s, with a rate and a death sub-emitter, still took the whole per-update
// bound (about 2 s) on Play, and eight of them eight times that. Real effects prewarm to the
// byte as with no shared budget, eight of them in one frame too. Work is counted, not timed.
TEST_F(ParticleSimulationTest, PrewarmsOfAFrameShareOneBudgetOfParticleSteps)
{
    namespace d = particlesimulationtests;
    struct Case
    {
        const char* what;
        d::PrewarmShape shape;
        int copies;
        bool hostile;
    };
    const d::PrewarmShape realA{5.0f, 2.0f, 20.0f, 200, 3.0f, 1, 1.0f, 0.0f};
    const d::PrewarmShape realB{5.0f, 2.0f, 1000.0f, 4000, 3.0f, 2, 1.0f, 0.0f};
    const d::PrewarmShape realChain{2.0f, 1.0f, 500.0f, 2000, 2.0f, 2, 1.0f, 1.5f};
    const d::PrewarmShape ownDuration{100000.0f, 0.05f, 5000.0f, 20000, 100000.0f, 1, 1.0f, 0.0f};
    const Case cases[] = {
        {"a real effect: a 5 s loop, 2 s particles at 20 a second, a 3 s death sub-emitter", realA, 1, false},
        {"a real effect of thousands: 2 s particles at 1,000 a second, two a death for 3 s", realB, 1, false},
        {"a real chain: 1 s particles at 500 a second, a 2 s sub-emitter feeding a 1.5 s one", realChain, 1, false},
        {"eight real effects of thousands in one frame", realB, 8, false},
        {"the system's own duration of 100,000 s, 5,000 a second, a death sub-emitter of 100,000 s", ownDuration, 1,
         true},
        {"eight of them in one frame", ownDuration, 8, true},
        {"a lifetime of 100,000 s against a 0.1 s loop", {0.1f, 100000.0f, 50000.0f, 1000000, 0.05f, 1, 1.0f, 0.0f},
         1, true},
        {"the same at a thousandth of the speed", {100000.0f, 0.05f, 5000.0f, 20000, 100000.0f, 1, 0.001f, 0.0f}, 1,
         true},
        {"a sub-emitter chain: 0.05 s deaths feeding 0.05 s deaths feeding 100,000 s",
         {100000.0f, 0.05f, 2000.0f, 8000, 0.05f, 2, 1.0f, 100000.0f}, 1, true},
    };
    // The hostile rows run under a hundredth of the update's bound and of the frame's budget: they
    // reach both as they do the process's, in a hundredth of the work. The real ones run under the
    // process's, which must leave them as unbounded.
    const uint64_t scale = 100;
    ASSERT_EQ(GetParticleStepBudgets().prewarm.budget, kMaxPrewarmParticleStepsPerFrame);
    ASSERT_EQ(GetParticleStepBudgets().perUpdate, kMaxParticleStepsPerUpdate);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const uint64_t budget = c.hostile ? kMaxPrewarmParticleStepsPerFrame / scale : kMaxPrewarmParticleStepsPerFrame;
        GetParticleStepBudgets().perUpdate = c.hostile ? kMaxParticleStepsPerUpdate / scale : kMaxParticleStepsPerUpdate;
        // Made twice: prewarmed under a budget too large to reach, then under the frame's.
        std::vector<std::vector<uint8_t>> unbounded;
        // Eight hostile ones are not run unbounded: one shows what that costs.
        for (int pass = c.hostile && c.copies > 1 ? 1 : 0; pass < 2; ++pass)
        {
            std::vector<d::PrewarmEffect> effects;
            for (int k = 0; k < c.copies; ++k)
            {
                d::PrewarmEffect e;
                e.parent = Make("Prewarmed");
                e.sub = Make("Sub", e.parent.transform);
                ParticleSystem& s = *e.parent.system;
                d::Plain(s, 0.0f, 5 + uint32_t(k));
                s.Stop(kParticleSystemStopAndClear);
                s.GetSettings().looping = true;
                s.GetSettings().prewarm = true;
                s.GetSettings().lengthInSec = c.shape.duration;
                s.GetSettings().simulationSpeed = c.shape.speed;
                s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, c.shape.lifetime);
                s.GetModules().initial.maxNumParticles = c.shape.limit;
                s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, c.shape.rate);
                d::AddSub(s, e.sub, c.shape.subLifetime, c.shape.subBurst, kParticleSubEmitterDeath);
                if (c.shape.chainLifetime > 0.0f)
                {
                    e.chain = Make("Chain", e.sub.transform);
                    d::AddSub(*e.sub.system, e.chain, c.shape.chainLifetime, 1, kParticleSubEmitterDeath);
                }
                effects.push_back(e);
            }
            GetParticleStepBudgets().prewarm.budget = pass == 0 ? ~uint64_t(0) : budget;
            GetParticleStepBudgets().prewarm.Begin();
            d::g_Logged.clear();
            const uint32_t cutFrames = GetParticleStepBudgets().prewarm.cutFrames.count;
            for (d::PrewarmEffect& e : effects)
            {
                e.parent.system->GetPlayback().needRestart = true;
                e.parent.system->Play(true);
            }
            const uint64_t taken = GetParticleStepBudgets().prewarm.taken;
            std::vector<std::vector<uint8_t>> state;
            for (d::PrewarmEffect& e : effects)
            {
                EXPECT_TRUE(e.parent.system->IsPlaying());
                state.push_back(d::ParticleState(*e.parent.system));
                state.push_back(d::ParticleState(*e.sub.system));
                // The prewarm moves a sub-emitter's particles only as it catches them up, so a
                // chain's second sub-emitter is fed by the first one's own updates, later.
                if (e.chain.system != nullptr)
                    state.push_back(d::ParticleState(*e.chain.system));
                if (!c.hostile)
                {
                    EXPECT_GT(e.parent.system->ParticleCount(), 0u);
                    EXPECT_GT(e.sub.system->ParticleCount(), 0u);
                }
            }
            if (pass == 0)
            {
                unbounded = state;
                // The hostile shapes reach what one update allows; real ones a small part of the frame's.
                if (c.hostile)
                {
                    EXPECT_GT(taken, budget);
                }
                else
                {
                    EXPECT_LT(taken, budget / 4);
                }
                std::printf("[ prewarm ] %s: %llu particle-steps unbounded\n", c.what, (unsigned long long)taken);
                continue;
            }
            std::printf("[ prewarm ] %s: %llu particle-steps under the frame's budget\n", c.what,
                        (unsigned long long)taken);
            const int said = d::CountLogged("Particle system prewarms took the frame's");
            if (c.hostile)
            {
                // Past the budget by at most the step that crossed it: a full system and its
                // sub-emitters' full populations.
                EXPECT_LE(taken, budget + 3 * uint64_t(ParticleBuffer::kMaxParticles));
                // One frame cut, however many of its prewarms: said at the first such frame of
                // the process and at the 10th, 100th...
                const uint32_t frames = GetParticleStepBudgets().prewarm.cutFrames.count;
                EXPECT_EQ(frames, cutFrames + 1);
                EXPECT_EQ(said, frames == 1 || core::LogRepeatCounter::IsPowerOfTen(frames) ? 1 : 0);
            }
            else
            {
                EXPECT_EQ(said, 0);
                EXPECT_EQ(GetParticleStepBudgets().prewarm.cutFrames.count, cutFrames);
                ASSERT_EQ(state.size(), unbounded.size());
                for (size_t k = 0; k < state.size(); ++k)
                    EXPECT_TRUE(state[k] == unbounded[k]) << "system " << k;
            }
            for (d::PrewarmEffect& e : effects)
                for (d::Made* m : {&e.parent, &e.sub, &e.chain})
                    if (m->system != nullptr)
                        m->system->Stop(kParticleSystemStopAndClear);
        }
    }
}

// A prewarm the frame's budget leaves no share for is done by the next frame's update, before the
// system's first step: a real effect played after hostile ones (or past many real ones in one
// scene load) shows its warm population from its first drawn frame, instead of starting cold
// and filling over its lifetime.
TEST_F(ParticleSimulationTest, APrewarmLeftNoShareOfTheFramesBudgetIsDoneByTheNextUpdate)
{
    namespace d = particlesimulationtests;
    const d::PrewarmShape real{5.0f, 2.0f, 1000.0f, 4000, 3.0f, 2, 1.0f, 0.0f};
    const d::PrewarmShape hostile{100000.0f, 0.05f, 5000.0f, 20000, 100000.0f, 1, 1.0f, 0.0f};
    struct Case
    {
        const char* what;
        bool hostileFirst;
        int reals;
        int budgetInReals; // 0: the process's budget
    } cases[] = {
        {"a real effect played after a hostile one in the same frame", true, 1, 0},
        {"twelve real effects in one scene load past a budget that holds four", false, 12, 4},
    };
    const uint64_t budget = GetParticleStepBudgets().prewarm.budget;
    ParticleSystemManager& manager = *GetParticleSystemManager();
    auto makeEffect = [&](const d::PrewarmShape& shape, uint32_t seed) {
        d::PrewarmEffect e;
        e.parent = Make("Prewarmed");
        e.sub = Make("Sub", e.parent.transform);
        ParticleSystem& s = *e.parent.system;
        d::Plain(s, 0.0f, seed);
        s.Stop(kParticleSystemStopAndClear);
        s.GetSettings().looping = true;
        s.GetSettings().prewarm = true;
        s.GetSettings().lengthInSec = shape.duration;
        s.GetSettings().simulationSpeed = shape.speed;
        s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, shape.lifetime);
        s.GetModules().initial.maxNumParticles = shape.limit;
        s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, shape.rate);
        d::AddSub(s, e.sub, shape.subLifetime, shape.subBurst, kParticleSubEmitterDeath);
        return e;
    };
    auto play = [](d::PrewarmEffect& e) {
        e.parent.system->GetPlayback().needRestart = true;
        e.parent.system->Play(true);
    };
    // One real effect prewarmed alone: its warm population and what it costs.
    GetParticleStepBudgets().prewarm.budget = ~uint64_t(0);
    GetParticleStepBudgets().prewarm.Begin();
    d::PrewarmEffect alone = makeEffect(real, 5);
    play(alone);
    const uint64_t cost = GetParticleStepBudgets().prewarm.taken;
    const size_t warm = alone.parent.system->ParticleCount();
    ASSERT_GT(warm, 1000u);
    alone.parent.system->Stop(kParticleSystemStopAndClear);
    alone.sub.system->Stop(kParticleSystemStopAndClear);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GetParticleStepBudgets().prewarm.budget = c.budgetInReals == 0 ? budget : uint64_t(c.budgetInReals) * cost + cost / 2;
        GetParticleStepBudgets().prewarm.Begin();
        std::vector<d::PrewarmEffect> effects;
        if (c.hostileFirst)
            effects.push_back(makeEffect(hostile, 4));
        const size_t firstReal = effects.size();
        for (int k = 0; k < c.reals; ++k)
            effects.push_back(makeEffect(real, 5));
        for (d::PrewarmEffect& e : effects)
            play(e);
        manager.SetDeltaTimes(0.02f, 0.02f);
        // The next frames' updates, each with the frame's budget: every real effect is warm once
        // they ran (a budget of four real prewarms does twelve in three more frames).
        for (int frame = 0; frame < 4; ++frame)
        {
            manager.UpdateAllSystems();
            manager.CompleteAllSystems();
        }
        for (size_t k = firstReal; k < effects.size(); ++k)
            EXPECT_GE(effects[k].parent.system->ParticleCount(), warm / 2) << "real effect " << (k - firstReal);
        for (d::PrewarmEffect& e : effects)
            for (d::Made* m : {&e.parent, &e.sub})
                m->system->Stop(kParticleSystemStopAndClear);
    }
    // A script's Simulate (or a stop) after a deferred Play keeps what it made: the deferred
    // prewarm does not run over it.
    for (int stop = 0; stop < 2; ++stop)
    {
        SCOPED_TRACE(stop == 0 ? "a Simulate of 0.5 s (no restart) after the Play, then a Play to resume" : "a stop after the Play");
        GetParticleStepBudgets().prewarm.budget = cost / 2;
        GetParticleStepBudgets().prewarm.Begin();
        d::PrewarmEffect first = makeEffect(real, 5), second = makeEffect(real, 6);
        play(first);
        play(second);
        ASSERT_TRUE(second.parent.system->GetPlayback().prewarmDeferred);
        if (stop == 0)
        {
            second.parent.system->Simulate(0.5f, kParticleUpdateFixedStep);
            second.parent.system->Play(true);
        }
        else
            second.parent.system->Stop(kParticleSystemStopAndClear);
        const size_t made = second.parent.system->ParticleCount();
        const float at = second.parent.system->GetPlayback().time;
        GetParticleStepBudgets().prewarm.budget = budget;
        manager.UpdateAllSystems();
        manager.CompleteAllSystems();
        // Went on from where the script left it (a restart would start the loop at 0 again).
        EXPECT_LE(second.parent.system->ParticleCount(), made + 40);
        EXPECT_GE(second.parent.system->GetPlayback().time, at);
        EXPECT_FALSE(second.parent.system->GetPlayback().prewarmDeferred);
        for (d::PrewarmEffect* e : {&first, &second})
            for (d::Made* m : {&e->parent, &e->sub})
                m->system->Stop(kParticleSystemStopAndClear);
    }
}

namespace particlesimulationtests
{
// Shapes one effect of the prewarm table on made systems (a sub-emitter, and a chain's second,
// as children of it), played with its prewarm.
void ShapeEffect(PrewarmEffect& e, const PrewarmShape& shape, uint32_t seed)
{
    ParticleSystem& s = *e.parent.system;
    Plain(s, 0.0f, seed);
    s.Stop(kParticleSystemStopAndClear);
    s.GetSettings().looping = true;
    s.GetSettings().prewarm = true;
    s.GetSettings().lengthInSec = shape.duration;
    s.GetSettings().simulationSpeed = shape.speed;
    s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, shape.lifetime);
    s.GetModules().initial.maxNumParticles = shape.limit;
    s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, shape.rate);
    // The fixture runs without the module services; birth and collision sub-emitters need theirs.
    if (shape.subKind != kParticleSubEmitterDeath)
    {
        InstallSheetCustomSubTrailServices();
        InstallParticleCollisionServices();
    }
    AddSub(s, e.sub, shape.subLifetime, shape.subBurst, shape.subKind);
    if (e.chain.system != nullptr)
        AddSub(*e.sub.system, e.chain, shape.chainLifetime, 1, kParticleSubEmitterDeath);
}

// Every particle of an effect's systems, to the byte.
std::vector<std::vector<uint8_t>> EffectState(PrewarmEffect& e)
{
    std::vector<std::vector<uint8_t>> out;
    for (Made* m : {&e.parent, &e.sub, &e.chain})
        if (m->system != nullptr)
            out.push_back(ParticleState(*m->system));
    return out;
}

void StopEffect(PrewarmEffect& e)
{
    for (Made* m : {&e.parent, &e.sub, &e.chain})
        if (m->system != nullptr)
            m->system->Stop(kParticleSystemStopAndClear);
}

// Lines said for frames `before`+1 .. `after` of a repeat counter: the first and each power of ten.
int RepeatLinesBetween(uint32_t before, uint32_t after)
{
    int n = 0;
    for (uint32_t k = before + 1; k <= after; ++k)
        n += k == 1 || core::LogRepeatCounter::IsPowerOfTen(k) ? 1 : 0;
    return n;
}
} // namespace particlesimulationtests

// A frame's budget is shared from the smallest demand up: each gets its demand or an equal part
// of what is left, and what no demand took is spread over all; the shares never pass the budget.
TEST(ParticleStepShares, EachGetsItsDemandOrAnEqualPartOfWhatIsLeft)
{
    struct Case
    {
        const char* what;
        std::vector<uint64_t> demands;
        uint64_t budget;
        std::vector<uint64_t> shares;
    };
    const uint64_t B = 50000000;
    const Case cases[] = {
        {"small ones with room: each its demand and an equal part of the rest", {1000, 3000}, 10000, {4000, 6000}},
        {"one hostile beside small ones: the small ones whole, the hostile the rest",
         {B, 2000, 5000},
         B,
         {B - 7000, 2000, 5000}},
        {"eight hostile beside a real one: the real one whole, the eight equal parts",
         {B, B, B, B, 84000, B, B, B, B},
         B,
         {(B - 84000) / 8, (B - 84000) / 8, (B - 84000) / 8, (B - 84000) / 8, 84000, (B - 84000) / 8,
          (B - 84000) / 8, (B - 84000) / 8, (B - 84000) / 8}},
        {"more demanded than the budget, all alike: equal parts", {900, 900, 900}, 1500, {500, 500, 500}},
        {"a budget of nothing", {10, 20}, 0, {0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> shares(c.demands.size(), 7);
        ShareParticleStepBudget(c.demands.data(), shares.data(), c.demands.size(), c.budget);
        uint64_t sum = 0;
        for (uint64_t s : shares)
            sum += s;
        EXPECT_LE(sum, c.budget);
        // Within what the divisions' remainders move (the later of equal demands get them).
        for (size_t i = 0; i < shares.size(); ++i)
            EXPECT_LE(c.shares[i] > shares[i] ? c.shares[i] - shares[i] : shares[i] - c.shares[i], uint64_t(8))
                << "share " << i;
    }
}

// Where the demands sum to the budget or less, each share is exactly its demand and an equal part
// of what none took (the remainder of that division is left unshared); a frame of real systems is
// such a frame. One past the budget takes the ordered walk: the smallest whole, the rest cut.
TEST(ParticleStepShares, DemandsWithinTheBudgetEachGetTheirDemandAndAnEqualPartExactly)
{
    struct Case
    {
        const char* what;
        std::vector<uint64_t> demands;
        uint64_t budget;
        std::vector<uint64_t> shares;
    };
    const uint64_t B = 50000000;
    const Case cases[] = {
        {"room with a remainder", {1, 2, 4}, 10, {2, 3, 5}},
        {"the demands are the budget", {2000, 3000}, 5000, {2000, 3000}},
        {"one system", {4096}, B, {B}},
        {"unordered demands", {9000, 100, 4096, 4096}, 20000, {9677, 777, 4773, 4773}},
        {"a demand of nothing beside others", {0, 7000}, 7001, {0, 7000}},
        {"one past the budget: the ordered walk", {3000, 2001}, 5000, {2999, 2001}},
        {"demands past what a count holds", {~uint64_t(0), ~uint64_t(0)}, B, {B / 2, B / 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> shares(c.demands.size(), 7);
        ShareParticleStepBudget(c.demands.data(), shares.data(), c.demands.size(), c.budget);
        EXPECT_EQ(shares, c.shares);
    }
}

namespace particlesimulationtests
{
// The shares by the ordered walk alone: from the smallest demand up (equal demands in their
// order), each its demand or an equal part of what is left, then what none took spread evenly.
std::vector<uint64_t> SharesByTheOrderedWalk(const std::vector<uint64_t>& demands, uint64_t budget)
{
    std::vector<size_t> order(demands.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return demands[a] < demands[b]; });
    std::vector<uint64_t> shares(demands.size(), 0);
    uint64_t left = budget;
    for (size_t k = 0; k < order.size(); ++k)
    {
        const uint64_t give = std::min(demands[order[k]], left / uint64_t(order.size() - k));
        shares[order[k]] = give;
        left -= give;
    }
    for (uint64_t& s : shares)
        s += left / uint64_t(demands.size());
    return shares;
}
} // namespace particlesimulationtests

// Whichever way the shares are reached, they are the ordered walk's: frames within the budget and
// past it, demands whose sum wraps 64 bits, zero demands, one system and thousands.
TEST(ParticleStepShares, SharesAreTheOrderedWalksForEveryMixOfDemands)
{
    using particlesimulationtests::SharesByTheOrderedWalk;
    const uint64_t B = 50000000, H = uint64_t(1) << 63, M = ~uint64_t(0);
    struct Case
    {
        const char* what;
        std::vector<uint64_t> demands;
        uint64_t budget;
    };
    const Case cases[] = {
        {"the sum wraps to less than the budget", {H, H, 5}, B},
        {"the sum wraps, the budget all a count holds", {H, H}, M},
        {"the largest demand and one more under the largest budget", {M, 1}, M},
        {"the largest demand alone under the largest budget", {M}, M},
        {"the sum is the largest budget", {H, H - 1}, M},
        {"the sum is one past the budget, near all a count holds", {H, H - 1}, M - 1},
        {"zero demands only", {0, 0, 0}, 10},
        {"zero demands under a budget of nothing", {0, 0}, 0},
        {"a remainder that does not divide", {1, 1, 1, 1, 1, 1, 1}, 100},
        {"the sum is the budget, one demand the whole", {0, 0, 999}, 999},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> shares(c.demands.size(), 7);
        ShareParticleStepBudget(c.demands.data(), shares.data(), c.demands.size(), c.budget);
        EXPECT_EQ(shares, SharesByTheOrderedWalk(c.demands, c.budget));
    }

    // Random frames: a few systems to thousands, demands of nothing, of about an equal part, and
    // past the budget, under budgets from nothing to all a count holds.
    std::mt19937_64 random(290);
    const uint64_t budgets[] = {0, 1, 1000, B, M};
    for (int round = 0; round < 2000; ++round)
    {
        const size_t count = round % 50 == 0 ? 1 + size_t(random() % 4000) : 1 + size_t(random() % 12);
        const uint64_t budget = round % 7 == 0 ? budgets[random() % 5] : random() % (B + 1);
        const uint64_t part = budget / count + 1;
        std::vector<uint64_t> demands(count);
        for (uint64_t& d : demands)
            switch (random() % 5)
            {
            case 0: d = 0; break;
            case 1: d = random() % (part + 1); break;
            case 2: d = part - 1 + random() % 3; break;
            case 3: d = budget == M ? random() : random() % (budget + 1); break;
            default: d = random() >> (random() % 64); break;
            }
        std::vector<uint64_t> shares(count, 7);
        ShareParticleStepBudget(demands.data(), shares.data(), count, budget);
        ASSERT_EQ(shares, SharesByTheOrderedWalk(demands, budget)) << "round " << round << ", " << count << " systems";
    }
}

// A Simulate over a hierarchy shares one budget between its systems, and the frame's calls share
// the frame's: eight hostile systems (their own duration and lifetime 100,000 s, 20,000 a second)
// under one root each took the update's whole bound, 50 M particle-steps, so the call cost eight
// times that. A real effect (a death sub-emitter, prewarm, lifetimes of seconds) simulates to the
// byte as under no shared budget, alone, eight at once, first or last beside the hostile ones.
TEST_F(ParticleSimulationTest, ASimulateOverAHierarchySharesOneBudgetOverTheCallAndTheFrame)
{
    namespace d = particlesimulationtests;
    const d::PrewarmShape real{5.0f, 2.0f, 500.0f, 2000, 3.0f, 2, 1.0f, 0.0f};
    const d::PrewarmShape realChain{2.0f, 1.0f, 500.0f, 2000, 2.0f, 2, 1.0f, 1.5f};
    struct Case
    {
        const char* what;
        int realsFirst, hostiles, realsLast;
        bool chain;
        uint32_t flags;
        int calls; // in one frame, each over a hierarchy of its own
        bool bigFirst = false; // the first real effect makes ten times as many (20,000 alive)
        int subKind = kParticleSubEmitterDeath;
        // A row of hostile systems runs at this fraction of the frame's budget, of the update's
        // bound and of the hostile systems' population and rate (at the process's where its
        // real effects need the budget's size).
        uint64_t scale = 1;
    };
    const uint32_t restart = 2u | kParticleUpdateFixedStep;
    const Case cases[] = {
        {"a real effect: a death sub-emitter, prewarm, lifetimes of seconds", 1, 0, 0, false, restart, 1},
        {"a real chain of two sub-emitters", 1, 0, 0, true, restart, 1},
        {"eight real effects in one hierarchy", 8, 0, 0, false, restart, 1},
        {"eight hostile systems in one hierarchy", 0, 8, 0, false, restart, 1, false, kParticleSubEmitterDeath, 100},
        {"eight playing hostile systems, no restart", 0, 8, 0, false, kParticleUpdateFixedStep, 1, false,
         kParticleSubEmitterDeath, 100},
        {"a real effect first, then eight hostile systems", 1, 8, 0, false, restart, 1},
        {"eight hostile systems, then a real effect last", 0, 8, 1, false, restart, 1},
        {"two calls of eight hostile systems in one frame", 0, 8, 0, false, restart, 2, false, kParticleSubEmitterDeath,
         100},
        // One effect of many parts: its main system is large, its other parts small.
        {"a real effect of 20,000 first, then twelve small real effects, in one hierarchy", 1, 0, 12, false, restart, 1,
         true},
        // A hostile system first takes what the small ones are kept, no more.
        {"a hostile system first, then twelve small real effects, in one hierarchy", 0, 1, 12, false, restart, 1},
        {"a hostile system first, then a real chain of two sub-emitters", 0, 1, 1, true, restart, 1},
        // A birth and a collision sub-emitter after hostile systems, and first. (A birth
        // sub-emitter of 97,000 puffs takes 8.4 million alone, more than an equal part of the
        // call's budget beside eight hostile systems: it is cut to that part.)
        {"eight hostile systems, then a real effect whose sub-emitter is a birth one", 0, 8, 1, false, restart, 1,
         false, kParticleSubEmitterBirth},
        {"a real effect whose sub-emitter is a birth one first, then eight hostile systems", 1, 8, 0, false, restart, 1,
         false, kParticleSubEmitterBirth},
        {"eight hostile systems, then a real effect whose sub-emitter is a collision one", 0, 8, 1, false, restart, 1,
         false, kParticleSubEmitterCollision},
        {"a real effect whose sub-emitter is a collision one first, then eight hostile systems", 1, 8, 0, false,
         restart, 1, false, kParticleSubEmitterCollision},
    };
    const d::PrewarmShape big{5.0f, 2.0f, 10000.0f, 20000, 3.0f, 2, 1.0f, 0.0f};
    // 10 puffs a second from each of 200 particles: some 9,500 puffs.
    const d::PrewarmShape birth{5.0f, 2.0f, 100.0f, 500, 3.0f, 10, 1.0f, 0.0f, kParticleSubEmitterBirth};
    const d::PrewarmShape collision{5.0f, 2.0f, 500.0f, 2000, 3.0f, 2, 1.0f, 0.0f, kParticleSubEmitterCollision};
    auto shapeOf = [&](const Case& c, int k) -> const d::PrewarmShape& {
        if (c.subKind == kParticleSubEmitterBirth)
            return birth;
        if (c.subKind == kParticleSubEmitterCollision)
            return collision;
        return c.bigFirst && k == 0 ? big : c.chain ? realChain : real;
    };
    ASSERT_EQ(GetParticleStepBudgets().simulate.budget, kMaxSimulateParticleStepsPerFrame);
    ASSERT_EQ(GetParticleStepBudgets().perUpdate, kMaxParticleStepsPerUpdate);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
#if defined(__SANITIZE_THREAD__)
        // Hostile rows at the process's size are minutes under the thread checker (and a Simulate
        // runs on the main thread only); the scaled ones run there.
        if (c.hostiles > 0 && c.scale == 1)
            continue;
#endif
        const uint64_t budget = kMaxSimulateParticleStepsPerFrame / c.scale;
        GetParticleStepBudgets().perUpdate = kMaxParticleStepsPerUpdate / c.scale;
        const int32_t hostileLimit = int32_t(200000 / c.scale);
        const float hostileRate = 20000.0f / float(c.scale);
        // One step of a hostile system makes and moves at most this many.
        const uint64_t hostileStep = uint64_t(hostileLimit) + uint64_t(hostileRate);
        // The call's time: beside hostile systems, what makes them cost (the real effects too).
        const float t = c.hostiles > 0 ? 1000.0f : 3.0f;
        // The real effects simulated alone under no shared budget: what they must be.
        std::vector<std::vector<std::vector<uint8_t>>> alone;
        for (int k = 0; k < c.realsFirst + c.realsLast; ++k)
        {
            GetParticleStepBudgets().simulate.budget = ~uint64_t(0);
            GetParticleStepBudgets().BeginFrame();
            d::PrewarmEffect e;
            e.parent = Make("Real");
            e.sub = Make("Sub", e.parent.transform);
            if (c.chain)
                e.chain = Make("Chain", e.sub.transform);
            d::ShapeEffect(e, shapeOf(c, k), 5 + uint32_t(k));
            ParticleSystem::SimulateHierarchy(*e.parent.transform, true, t, c.flags);
            alone.push_back(d::EffectState(e));
            std::printf("[ simulate ] %s: alone, the sub-emitter holds %zu\n", c.what, e.sub.system->ParticleCount());
            EXPECT_GT(e.parent.system->ParticleCount(), 0u);
            EXPECT_GT(e.sub.system->ParticleCount(), 0u);
            std::printf("[ simulate ] %s: a real effect alone takes %llu particle-steps\n", c.what,
                        (unsigned long long)GetParticleStepBudgets().simulate.taken);
            d::StopEffect(e);
        }
        GetParticleStepBudgets().simulate.budget = budget;
        GetParticleStepBudgets().BeginFrame();
        d::g_Logged.clear();
        const uint32_t cutFrames = GetParticleStepBudgets().simulate.cutFrames.count;
        std::vector<d::PrewarmEffect> reals;
        for (int call = 0; call < c.calls; ++call)
        {
            // The hierarchy: its first system is the root, the others its children, in order.
            d::Made root;
            auto add = [&](const char* name) {
                d::Made m = root.transform == nullptr ? Make(name) : Make(name, root.transform);
                if (root.transform == nullptr)
                    root = m;
                return m;
            };
            auto addReal = [&](int k) {
                d::PrewarmEffect e;
                e.parent = add("Real");
                e.sub = Make("Sub", e.parent.transform);
                if (c.chain)
                    e.chain = Make("Chain", e.sub.transform);
                d::ShapeEffect(e, shapeOf(c, k), 5 + uint32_t(k));
                reals.push_back(e);
            };
            for (int k = 0; k < c.realsFirst; ++k)
                addReal(k);
            for (int k = 0; k < c.hostiles; ++k)
            {
                ParticleSystem& s = *add("Hostile").system;
                d::Plain(s, hostileRate, 40 + uint32_t(k));
                s.Stop(kParticleSystemStopAndClear);
                s.GetSettings().looping = true;
                s.GetSettings().lengthInSec = 100000.0f;
                s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 100000.0f);
                s.GetModules().initial.maxNumParticles = hostileLimit;
                d::RoundTripThroughFile(s);
                // Without a restart the call goes on from where a playing system is.
                if ((c.flags & 2u) == 0)
                {
                    s.GetPlayback().needRestart = true;
                    s.Play(false);
                }
            }
            for (int k = 0; k < c.realsLast; ++k)
                addReal(c.realsFirst + k);
            ParticleSystem::SimulateHierarchy(*root.transform, true, t, c.flags);
        }
        const uint64_t taken = GetParticleStepBudgets().simulate.taken;
        std::printf("[ simulate ] %s: %llu particle-steps under the frame's budget, the first effect's sub-emitter holding %zu\n",
                    c.what, (unsigned long long)taken, reals.empty() ? size_t(0) : reals[0].sub.system->ParticleCount());
        ASSERT_EQ(reals.size(), alone.size());
        for (size_t k = 0; k < reals.size(); ++k)
        {
            const std::vector<std::vector<uint8_t>> state = d::EffectState(reals[k]);
            ASSERT_EQ(state.size(), alone[k].size());
            for (size_t i = 0; i < state.size(); ++i)
                EXPECT_TRUE(state[i] == alone[k][i]) << "real effect " << k << ", system " << i;
        }
        const int said = d::CountLogged("Particle system Simulate calls took the frame's");
        if (c.hostiles > 0)
        {
            // Past the budget by at most the step each system crossed its share with.
            const size_t systems = size_t(c.calls) * size_t(c.hostiles) + 3 * reals.size();
            EXPECT_LE(taken, budget + systems * hostileStep);
            // The budget binds (eight would take eight times the update's bound); real effects
            // leave some of their parts unused.
            EXPECT_GE(taken, budget / 2);
            // A frame cut once, however many of its calls: said at the first such frame and at
            // the 10th, 100th...
            EXPECT_EQ(GetParticleStepBudgets().simulate.cutFrames.count, cutFrames + 1);
            EXPECT_EQ(said, d::RepeatLinesBetween(cutFrames, cutFrames + 1));
            EXPECT_EQ(d::CountLogged("A particle system update stopped after"), 0);
        }
        else
        {
            // Real content well under the budget (the large effect's 10 M included).
            EXPECT_LT(taken, c.bigFirst ? budget / 2 : budget / 4);
            EXPECT_EQ(said, 0);
            EXPECT_EQ(GetParticleStepBudgets().simulate.cutFrames.count, cutFrames);
        }
        for (d::PrewarmEffect& e : reals)
            d::StopEffect(e);
        GetParticleModuleServices() = ParticleModuleServices();
    }
}

// A culled system made visible catches up through a Simulate of the time it rested, charged to
// the frame's Simulate budget: eight hostile ones (100,000 s loops and lifetimes at 20,000 a
// second, culled 1,000 s) made visible in one frame each took the update's whole bound. A real
// one (3 s culled) catches up to the byte as under no shared budget, alone or before them.
TEST_F(ParticleSimulationTest, CatchUpsOfSystemsMadeVisibleShareTheFramesSimulateBudget)
{
    namespace d = particlesimulationtests;
    struct Case
    {
        const char* what;
        int hostiles;
    };
    const Case cases[] = {
        {"a real system culled 3 s", 0},
        {"a real system, then eight hostile systems culled 1,000 s", 8},
    };
    const uint64_t budget = GetParticleStepBudgets().simulate.budget;
    GetParticleSystemHooks().isRendererInScene = &d::InScene;
    const int32_t hostileLimit = 200000;
    auto cull = [](ParticleSystem& s, double rested) {
        TryCull(s);
        ASSERT_TRUE(s.GetPlayback().culled);
        s.GetPlayback().cullTime -= rested;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<uint8_t>> unbounded;
        for (int pass = 0; pass < 2; ++pass)
        {
            GetParticleStepBudgets().simulate.budget = pass == 0 ? ~uint64_t(0) : budget;
            GetParticleStepBudgets().BeginFrame();
            d::g_Logged.clear();
            d::Made real = Make("Real");
            d::Plain(*real.system, 10.0f, 21);
            real.system->GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 2.0f);
            cull(*real.system, 3.0);
            std::vector<d::Made> hostiles;
            for (int k = 0; k < (pass == 0 ? 0 : c.hostiles); ++k)
            {
                hostiles.push_back(Make("Hostile"));
                ParticleSystem& s = *hostiles.back().system;
                d::Plain(s, 20000.0f, 40 + uint32_t(k));
                s.GetSettings().lengthInSec = 100000.0f;
                s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 100000.0f);
                s.GetModules().initial.maxNumParticles = hostileLimit;
                ASSERT_TRUE(s.GetPlayback().supportsProcedural);
                cull(s, 1000.0);
            }
            BecameVisible(*real.system);
            for (d::Made& m : hostiles)
                BecameVisible(*m.system);
            const uint64_t taken = GetParticleStepBudgets().simulate.taken;
            std::printf("[ visible ] %s: %llu particle-steps%s\n", c.what, (unsigned long long)taken,
                        pass == 0 ? " unbounded (the real one alone)" : " under the frame's budget");
            EXPECT_GT(real.system->ParticleCount(), 10u);
            if (pass == 0)
                unbounded = {d::ParticleState(*real.system)};
            else
            {
                EXPECT_TRUE(d::ParticleState(*real.system) == unbounded[0]);
                if (c.hostiles > 0)
                {
                    EXPECT_LE(taken, budget + uint64_t(c.hostiles + 1) * 2 * uint64_t(hostileLimit));
                    EXPECT_GE(taken, budget / 2);
                    EXPECT_EQ(d::CountLogged("A particle system update stopped after"), 0);
                }
            }
            real.system->Stop(kParticleSystemStopAndClear);
            for (d::Made& m : hostiles)
                m.system->Stop(kParticleSystemStopAndClear);
        }
    }
}

// The driver's updates of a frame share one budget over the process: eight hostile systems (a
// 0.2 s loop of 200,000 particles of 100,000 s at a hundred times the speed, 30 M particle-steps
// a frame each) each took their own bound every frame. A small system keeps its own work, the
// hostile ones are cut to equal parts of the rest. Real content updates to the byte as under no
// shared budget: an effect with a death sub-emitter, prewarm and lifetimes of seconds at ten
// frames a second (four sub-steps a frame), 200 real effects in a frame, and a real effect beside
// the eight hostile systems.
TEST_F(ParticleSimulationTest, TheUpdatesOfAFrameShareOneBudgetAndASmallSystemKeepsItsWork)
{
    namespace d = particlesimulationtests;
    const d::PrewarmShape realA{5.0f, 2.0f, 20.0f, 200, 3.0f, 1, 1.0f, 0.0f};
    const d::PrewarmShape realB{5.0f, 2.0f, 1000.0f, 4000, 3.0f, 2, 1.0f, 0.0f};
    struct Case
    {
        const char* what;
        d::PrewarmShape shape;
        int reals;
        int hostiles;
        float dt;
        int frames;
        uint32_t burst = 0; // the real effects' own burst at the start of each loop, without prewarm
        // The real effects' emitters travel this far each frame, emitting this many a metre.
        float travel = 0.0f;
        float perMetre = 0.0f;
        uint32_t cycles = 1; // the burst's repeats, 0.01 s apart
        // A hostile row runs at this fraction of the frame's budget, of the update's bound and of
        // the hostile systems' population (less where its real effects need more of the budget);
        // 1 marks a row whose point is the process's size (a real row runs at it in any case).
        uint64_t scale = 100;
    };
    const Case cases[] = {
        {"a real effect of thousands at ten frames a second", realB, 1, 0, 0.1f, 20},
        {"a real effect at 3 frames a second (ten sub-steps)", realB, 1, 0, 0.3f, 6},
        {"200 real effects in a frame", realA, 200, 0, 0.05f, 10},
        // At the process's size, marked so (a minute under the thread checker).
        {"200 real effects of thousands at ten frames a second", realB, 200, 0, 0.1f, 4, 0, 0.0f, 0.0f, 1, 1},
        {"eight hostile systems beside a real one", realB, 1, 8, 0.3f, 3},
        // Each kind of sub-emitter beside them: its spawns are made and caught up in its
        // feeder's update, within the feeder's share.
        {"eight hostile systems beside a real effect whose sub-emitter is a birth one (20 puffs a second a particle)",
         {5.0f, 2.0f, 1000.0f, 4000, 3.0f, 20, 1.0f, 0.0f, kParticleSubEmitterBirth}, 1, 8, 0.1f, 6},
        {"eight hostile systems beside a real effect whose sub-emitter is a collision one",
         {5.0f, 2.0f, 1000.0f, 4000, 3.0f, 2, 1.0f, 0.0f, kParticleSubEmitterCollision}, 1, 8, 0.1f, 6},
        {"eight hostile systems beside a real effect whose sub-emitter is a death one",
         {5.0f, 2.0f, 1000.0f, 4000, 3.0f, 2, 1.0f, 0.0f, kParticleSubEmitterDeath}, 1, 8, 0.1f, 6},
        // At the process's size: 200 real effects' shares are most of a smaller budget.
        {"eight hostile systems beside 200 real effects of thousands", realB, 200, 8, 0.1f, 4, 0, 0.0f, 0.0f, 1, 1},
        {"eight hostile systems beside a real burst of 3,000 at ten frames a second",
         {1.0f, 0.15f, 200.0f, 4000, 3.0f, 2, 1.0f, 0.0f}, 1, 8, 0.1f, 3, 3000},
        // What a feeder's sub-emitter makes within the frame feeds the next one down: sparks
        // dying into flashes of 0.05 s, each leaving a puff of smoke.
        {"eight hostile systems beside a real burst of 3,000 whose sub-emitter's flashes die within the frame into smoke",
         {1.0f, 0.15f, 200.0f, 4000, 0.05f, 2, 1.0f, 1.0f}, 1, 8, 0.1f, 3, 3000},
        {"a real burst whose sub-emitter's flashes die within the frame into smoke, alone",
         {1.0f, 0.15f, 200.0f, 4000, 0.05f, 2, 1.0f, 1.0f}, 1, 0, 0.1f, 3, 3000},
        // A projectile's trail: emitted over the distance its emitter moves in the frame.
        {"eight hostile systems beside a real trail of 100 a metre moving 10 m a frame at ten frames a second",
         {5.0f, 2.0f, 20.0f, 4000, 1.0f, 1, 1.0f, 0.0f}, 1, 8, 0.1f, 4, 0, 10.0f, 100.0f},
        {"eight hostile systems beside a fresh burst of 10,000 looping each second at five frames a second",
         {1.0f, 0.9f, 0.0f, 20000, 0.5f, 1, 1.0f, 0.0f}, 1, 8, 0.2f, 6, 10000, 0.0f, 0.0f, 1, 10},
        // A crackle: its burst repeated within the frame, once each sub-step.
        {"eight hostile systems beside a real burst of 1,000 repeated ten times 0.01 s apart at ten times the speed",
         {10.0f, 2.0f, 20.0f, 20000, 2.0f, 1, 10.0f, 0.0f}, 1, 8, 0.1f, 3, 1000, 0.0f, 0.0f, 10, 10},
    };
    ASSERT_EQ(GetParticleStepBudgets().updates.budget, kMaxUpdateParticleStepsPerFrame);
    ASSERT_EQ(GetParticleStepBudgets().perUpdate, kMaxParticleStepsPerUpdate);
    ParticleSystemManager& manager = *GetParticleSystemManager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Hostile rows reach the scaled budget and bound as they do the process's, in that
        // fraction of the work; real rows run under the process's.
        const uint64_t scale = c.hostiles > 0 ? c.scale : 1;
#if defined(__SANITIZE_THREAD__)
        // A row at the process's size is minutes under the thread checker; the scaled ones and
        // the 200 small real effects run the same jobs.
        if (c.scale == 1)
            continue;
#endif
        const uint64_t budget = kMaxUpdateParticleStepsPerFrame / scale;
        GetParticleStepBudgets().perUpdate = kMaxParticleStepsPerUpdate / scale;
        const int32_t hostileLimit = int32_t(200000 / scale);
        std::vector<std::vector<std::vector<uint8_t>>> unbounded;
        uint64_t oneHostile = 0;
        // Pass 0: no shared budget, the real effects and at most one hostile system (eight would
        // take eight times its figure); pass 1: the frame's budget and every system of the row.
        for (int pass = 0; pass < 2; ++pass)
        {
            GetParticleStepBudgets().updates.budget = pass == 0 ? ~uint64_t(0) : budget;
            GetParticleStepBudgets().BeginFrame();
            d::g_Logged.clear();
            const uint32_t cutFrames = GetParticleStepBudgets().updates.cutFrames.count;
            std::vector<d::PrewarmEffect> reals;
            std::vector<d::Made> hostiles;
            const int hostileCount = pass == 0 ? std::min(c.hostiles, 1) : c.hostiles;
            for (int k = 0; k < hostileCount; ++k)
            {
                hostiles.push_back(Make("Hostile"));
                ParticleSystem& s = *hostiles.back().system;
                d::Plain(s, 0.0f, 40 + uint32_t(k));
                s.Stop(kParticleSystemStopAndClear);
                s.GetSettings().looping = true;
                s.GetSettings().lengthInSec = 0.2f;
                s.GetSettings().simulationSpeed = 100.0f;
                s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 100000.0f);
                d::OneBurst(s, hostileLimit, uint32_t(hostileLimit));
                d::RoundTripThroughFile(s);
                s.GetPlayback().needRestart = true;
                s.Play(true);
            }
            for (int k = 0; k < c.reals; ++k)
            {
                d::PrewarmEffect e;
                e.parent = Make("Real");
                e.sub = Make("Sub", e.parent.transform);
                if (c.shape.chainLifetime > 0.0f)
                    e.chain = Make("Chain", e.sub.transform);
                d::ShapeEffect(e, c.shape, 5 + uint32_t(k));
                if (c.perMetre > 0.0f)
                {
                    e.parent.system->GetModules().emission.rateOverDistance.Set(kMinMaxCurveConstant, c.perMetre);
                    d::RoundTripThroughFile(*e.parent.system);
                }
                if (c.burst != 0)
                {
                    ParticleSystem& s = *e.parent.system;
                    s.GetSettings().prewarm = false;
                    s.GetModules().emission.m_BurstCount = 1;
                    s.GetModules().emission.m_Bursts[0] = ParticleSystemEmissionBurst();
                    s.GetModules().emission.m_Bursts[0].minCount = c.burst;
                    s.GetModules().emission.m_Bursts[0].maxCount = c.burst;
                    s.GetModules().emission.m_Bursts[0].cycleCount = c.cycles;
                    s.GetModules().emission.m_Bursts[0].repeatInterval = 0.01f;
                }
                e.parent.system->GetPlayback().needRestart = true;
                e.parent.system->Play(true);
                reals.push_back(e);
            }
            manager.SetDeltaTimes(c.dt, c.dt);
            uint64_t most = 0;
            for (int frame = 0; frame < c.frames; ++frame)
            {
                for (d::PrewarmEffect& e : reals)
                    if (c.travel > 0.0f)
                        e.parent.transform->SetPosition(Vector3f(c.travel * float(frame + 1), 0, 0));
                manager.UpdateAllSystems();
                manager.CompleteAllSystems();
                most = std::max(most, GetParticleStepBudgets().updates.takenLastFrame);
            }
            std::vector<std::vector<std::vector<uint8_t>>> state;
            for (d::PrewarmEffect& e : reals)
            {
                state.push_back(d::EffectState(e));
                EXPECT_GT(e.parent.system->ParticleCount(), 0u);
                if (c.shape.chainLifetime > 0.0f)
                {
                    EXPECT_GT(e.chain.system->ParticleCount(), 1000u);
                }
                else
                {
                    EXPECT_GT(e.sub.system->ParticleCount(), 0u);
                }
                if (c.perMetre > 0.0f)
                {
                    EXPECT_GT(e.parent.system->ParticleCount(), size_t(c.perMetre * c.travel));
                }
            }
            std::printf("[ updates ] %s: at most %llu particle-steps a frame %s, the first effect's sub-emitter holding %zu\n",
                        c.what, (unsigned long long)most,
                        pass == 0 ? "unbounded (one hostile system at most)" : "under the frame's budget",
                        reals.empty() ? size_t(0) : reals[0].sub.system->ParticleCount());
            const int said = d::CountLogged("Particle system updates took the frame's");
            if (pass == 0)
            {
                unbounded = state;
                oneHostile = hostileCount > 0 ? most : 0;
                if (c.hostiles == 0)
                {
                    EXPECT_LT(most, budget / 4);
                }
            }
            else
            {
                ASSERT_EQ(state.size(), unbounded.size());
                for (size_t k = 0; k < state.size(); ++k)
                    for (size_t i = 0; i < state[k].size(); ++i)
                        EXPECT_TRUE(state[k][i] == unbounded[k][i]) << "real effect " << k << ", system " << i;
                if (c.hostiles > 0)
                {
                    // Eight of them would take several budgets; under it, past the budget by at
                    // most the last step of each system (what it holds and makes, twice over).
                    EXPECT_GT(oneHostile * uint64_t(c.hostiles), 2 * budget);
                    uint64_t lastSteps = uint64_t(c.hostiles) * 2 * uint64_t(hostileLimit);
                    for (d::PrewarmEffect& e : reals)
                        lastSteps += 2 * (e.parent.system->ParticleCount() + e.sub.system->ParticleCount() +
                                          (e.chain.system != nullptr ? e.chain.system->ParticleCount() + 4096 : 0)) +
                                     2 * 4096;
                    EXPECT_LE(most, budget + lastSteps);
                    // The budget binds; what real systems were expected to take and did not is
                    // left unused (eight hostile beside 200 real effects: 43.5 M of 50 M).
                    EXPECT_GE(most, budget / 2);
                    const uint32_t frames = GetParticleStepBudgets().updates.cutFrames.count;
                    EXPECT_EQ(frames, cutFrames + uint32_t(c.frames));
                    EXPECT_EQ(said, d::RepeatLinesBetween(cutFrames, frames));
                }
                else
                {
                    EXPECT_EQ(said, 0);
                    EXPECT_EQ(GetParticleStepBudgets().updates.cutFrames.count, cutFrames);
                }
            }
            for (d::PrewarmEffect& e : reals)
                d::StopEffect(e);
            for (d::Made& m : hostiles)
                m.system->Stop(kParticleSystemStopAndClear);
            manager.UpdateAllSystems();
            manager.CompleteAllSystems();
        }
        GetParticleModuleServices() = ParticleModuleServices();
    }
}

// A jump counts the emission it skips by walking it in fixed steps: a prewarm of a stated duration
// and lifetime of 100,000 s each walked ten million steps before its first update (the fuzz
// target's 25 s time-out). The walk takes the last kMaxStepsPerUpdate steps at most, charged to
// the prewarm's budget; a real effect's walk of a few hundred steps is whole.
TEST_F(ParticleSimulationTest, AJumpWalksABoundedNumberOfStepsOverTheSkippedEmission)
{
    namespace d = particlesimulationtests;
    struct Case
    {
        const char* what;
        float duration, lifetime;
        uint64_t walkedAtLeast, walkedAtMost;
    };
    const float f = ParticleFixedTimeStep(false);
    // A real effect's walk covers its particles' lifetime whole, step by step.
    const uint64_t realSteps = uint64_t(std::lround(3.0f / f));
    const Case cases[] = {
        {"a real effect: a 5 s loop of 3 s particles", 5.0f, 3.0f, realSteps, realSteps + 1},
        {"a duration and a lifetime of 100,000 s", 100000.0f, 100000.0f, 1, kMaxStepsPerUpdate + 1},
        {"a 0.1 s loop of 100,000 s particles", 0.1f, 100000.0f, 1, kMaxStepsPerUpdate + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        d::Made m = Make("Jump");
        ParticleSystem& s = *m.system;
        d::Plain(s, 10.0f);
        s.Stop(kParticleSystemStopAndClear);
        s.GetSettings().looping = true;
        s.GetSettings().prewarm = true;
        s.GetSettings().lengthInSec = c.duration;
        s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, c.lifetime);
        ParticleStepCharge charge;
        charge.budget = ~uint64_t(0);
        float j = 0.0f;
        ASSERT_TRUE(ComputeJump(s, 0.0f, j, &charge));
        EXPECT_GE(charge.taken, c.walkedAtLeast * kJumpWalkStepCharge);
        EXPECT_LE(charge.taken, c.walkedAtMost * kJumpWalkStepCharge);
        std::printf("[ jump ] %s: %llu particle-steps charged\n", c.what, (unsigned long long)charge.taken);
    }
}

// A system past its budget every update says so once, then at the 10th, 100th... update with
// the count, not every update.
TEST_F(ParticleSimulationTest, AnUpdateStoppedByItsBudgetEveryFrameIsLoggedOnceThenCounted)
{
    namespace d = particlesimulationtests;
    d::Made m = Make("Empty");
    ParticleSystem& s = *m.system;
    d::Plain(s, 0.0f);
    s.Stop(kParticleSystemStopAndClear);
    s.GetSettings().looping = true;
    s.GetSettings().lengthInSec = 0.01f;
    s.GetPlayback().needRestart = true;
    s.Play(false);
    d::g_Logged.clear();
    for (int update = 1; update <= 12; ++update)
    {
        d::Step(s, 200.0f); // 20,000 steps of 0.01 s pending: past the step count every time
        if (update == 1)
        {
            EXPECT_EQ(d::CountLogged("A particle system update stopped after 10000 steps"), 1);
        }
    }
    EXPECT_EQ(d::CountLogged("A particle system update stopped after 10000 steps"), 2);
    EXPECT_EQ(d::CountLogged(", 10 times so far"), 1);
    s.Stop(kParticleSystemStopAndClear);
}

TEST(ParticleBuffer, GrowthByGroupsIsGeometricAndBounded)
{
    ParticleBuffer b;
    size_t start = 0;
    for (size_t n = 0; n < 100000; n += 32)
        b.PrepareEmission(32, int32_t(ParticleBuffer::kMaxParticles), start);
    EXPECT_EQ(b.GetCount(), 100000u);
    // 32 at a time to 100,000 once grew the arrays 3,125 times.
    EXPECT_LE(b.GetGrowthCount(), 25u);
    EXPECT_LE(b.GetCapacity(), 150000u);
}

TEST_F(ParticleSimulationTest, TrailsShortenedByThePointCapSaySoOnceAndAreNotCopiedAgain)
{
    namespace d = particlesimulationtests;
    d::g_Logged.clear();
    ParticleTrailData t;
    const size_t particles = ParticleTrailData::kMaxPoints / 8;
    t.Resize(particles, 8, 0);
    EXPECT_EQ(t.ringLength, 8);
    EXPECT_EQ(d::CountLogged("Particle trails are shortened"), 0);
    const float* store = t.points.data();
    for (int k = 0; k < 3; ++k)
        t.Resize(particles, t.ringLength * 2, 0); // a full ring asking to grow past the cap
    EXPECT_EQ(t.ringLength, 8);
    EXPECT_EQ(t.points.data(), store) << "the store at its cap is kept, not copied per point";
    EXPECT_EQ(d::CountLogged("Particle trails are shortened to 8 points each"), 1);
}
