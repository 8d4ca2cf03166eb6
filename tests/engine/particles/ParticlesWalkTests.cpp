// The particle system walked as a game uses it: emission by rate and bursts over several loops
// against a count model written here, gravity and start speed against the semi-implicit step
// model, a system of thousands of particles with every module that needs no other object on,
// and the values a script's arithmetic hands the script surface (time, simulation speed,
// Simulate, Emit, emit parameters), with their cost in particles, memory and time.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "tests/support/SlowBuild.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleStepBudgets.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/modules/ParticleModuleBindings.h"
#include "engine/player/jobs/JobQueue.h"

namespace particleswalktests
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const double kSlowBuild = 20.0;
#else
const double kSlowBuild = 1.0;
#endif

class ParticlesWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallParticleSimulationHooks();
        GetParticleModuleServices() = ParticleModuleServices();
        if (GetJobQueueThreadCount() == 0)
            CreateJobQueue("Particle test", "Worker", 3);
        GetParticleStepBudgets().Reset();
    }
    void TearDown() override
    {
        GetParticleStepBudgets().Reset();
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        GetParticleModuleServices() = ParticleModuleServices();
        GetParticleSystemHooks() = ParticleSystemHooks();
    }
    ParticleSystem& Make(const char* name)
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
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        objects.push_back(go);
        return *s;
    }
    // No shape, a long life, a high limit: every emitted particle is still there to count.
    static void Plain(ParticleSystem& s, float rate, float duration = 5.0f, int32_t limit = 200000)
    {
        s.Stop(kParticleSystemStopAndClear);
        s.GetModules().shape.enabled = false;
        s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, rate);
        s.GetModules().emission.m_BurstCount = 0;
        s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 1000.0f);
        s.GetModules().initial.maxNumParticles = limit;
        s.GetSettings().lengthInSec = duration;
        s.GetSettings().looping = true;
        s.SetRandomSeed(3);
        s.GetPlayback().needRestart = true;
        s.Play(false);
    }
    // One update as the frame's job makes it.
    static void Step(ParticleSystem& s, float dt, float maxStep = 0.03f)
    {
        PrepareOnMainThread(s);
        ParticleUpdateContext context(s);
        BoundParticleUpdateSteps(context);
        PrepareModulesOnMainThread(context);
        context.maximumParticleStep = maxStep;
        UpdateSystem(context, 0, 0, dt);
    }
    static bool FiniteParticles(const ParticleSystem& s)
    {
        const ParticleBuffer& b = s.GetParticles();
        for (size_t i = 0; i < b.GetCount(); ++i)
            for (int a = 0; a < 3; ++a)
                if (!std::isfinite(b.position[a][i]) || !std::isfinite(b.velocity[a][i]))
                    return false;
        return true;
    }
    std::vector<GameObject*> objects;
};

// Bursts of a loop fire at time + k x interval for k below the cycle count, every loop.
double BurstsFired(const ParticleSystemEmissionBurst* bursts, int count, double duration, double until)
{
    double total = 0.0;
    for (int loop = 0; loop * duration < until; ++loop)
        for (int i = 0; i < count; ++i)
            for (uint32_t k = 0; k < bursts[i].cycleCount; ++k)
            {
                const double at = loop * duration + bursts[i].time + k * double(bursts[i].repeatInterval);
                if (bursts[i].time + k * double(bursts[i].repeatInterval) < duration && at <= until)
                    total += bursts[i].minCount;
            }
    return total;
}

TEST_F(ParticlesWalk, EmissionCountsFollowTheRateAndBurstModel)
{
    struct Case
    {
        float rate, dt, duration;
        int bursts; // 0, 1 or 2 of the bursts below
    };
    const Case cases[] = {
        {0.5f, 1.0f / 60.0f, 2.0f, 0}, {10.0f, 1.0f / 60.0f, 2.0f, 0}, {60.0f, 1.0f / 30.0f, 2.0f, 1},
        {1000.0f, 1.0f / 60.0f, 1.5f, 2}, {5000.0f, 0.1f, 2.0f, 2}, {0.0f, 1.0f / 60.0f, 1.0f, 2},
        {333.0f, 0.07f, 0.9f, 1},
    };
    ParticleSystemEmissionBurst bursts[2];
    bursts[0].time = 0.25f;
    bursts[0].minCount = bursts[0].maxCount = 40;
    bursts[0].cycleCount = 3;
    bursts[0].repeatInterval = 0.2f;
    bursts[1].time = 0.0f;
    bursts[1].minCount = bursts[1].maxCount = 7;
    bursts[1].cycleCount = 1;
    bursts[1].repeatInterval = 0.01f;
    for (const Case& c : cases)
    {
        ParticleSystem& s = Make("rate");
        Plain(s, c.rate, c.duration);
        for (int i = 0; i < c.bursts; ++i)
            s.GetModules().emission.m_Bursts[i] = bursts[i];
        s.GetModules().emission.m_BurstCount = c.bursts;
        const int steps = int(std::lround(3.0 * c.duration / c.dt)); // three loops
        for (int i = 0; i < steps; ++i)
        {
            Step(s, c.dt, c.dt);
            const double t = double(i + 1) * c.dt;
            // The system counts its time in floats: a burst due at the very end of a step may
            // fall in the next one, so the model is taken on both sides of the step's end.
            const double low = std::floor(double(c.rate) * (t - 1e-4)) + BurstsFired(bursts, c.bursts, c.duration, t - 1e-4);
            const double high = std::floor(double(c.rate) * (t + 1e-4)) + BurstsFired(bursts, c.bursts, c.duration, t + 1e-4);
            const double got = double(s.ParticleCount());
            ASSERT_TRUE(got >= low - 1.0 && got <= high + 1.0)
                << "rate " << c.rate << " dt " << c.dt << " duration " << c.duration << " bursts " << c.bursts << " at " << t
                << ": " << got << " particles, the model " << low << " to " << high;
        }
    }
}

TEST_F(ParticlesWalk, GravityAndStartSpeedIntegrateAsTheStepModel)
{
    // Velocity first, then position (v += g dt; x += v dt), for every modifier and step length.
    struct Case
    {
        float gravity, speed, dt;
        int steps;
    };
    const Case cases[] = {{1.0f, 2.0f, 1.0f / 60.0f, 60}, {0.0f, 5.0f, 0.02f, 50},    {-0.5f, 1.0f, 0.05f, 30},
                          {3.0f, 0.0f, 1.0f / 30.0f, 45}, {1.0f, -4.0f, 0.01f, 100}};
    for (const Case& c : cases)
    {
        ParticleSystem& s = Make("fall");
        Plain(s, 0.0f);
        s.GetModules().initial.startSpeed.Set(kMinMaxCurveConstant, c.speed);
        s.GetModules().initial.gravityModifier.Set(kMinMaxCurveConstant, c.gravity);
        EmitCount(s, 100);
        ASSERT_EQ(s.ParticleCount(), 100u);
        double vy = 0.0, y = 0.0, z = 0.0;
        const double g = -9.81 * c.gravity;
        for (int i = 0; i < c.steps; ++i)
        {
            Step(s, c.dt, 1.0f);
            vy += g * c.dt;
            y += vy * c.dt;
            z += double(c.speed) * c.dt;
        }
        const ParticleBuffer& b = s.GetParticles();
        ASSERT_EQ(b.GetCount(), 100u);
        for (size_t i = 0; i < b.GetCount(); ++i)
        {
            EXPECT_NEAR(b.velocity[1][i], vy, 1e-4 * (1.0 + std::fabs(vy))) << "gravity " << c.gravity << " particle " << i;
            EXPECT_NEAR(b.position[1][i], y, 1e-4 * (1.0 + std::fabs(y))) << "gravity " << c.gravity << " particle " << i;
            EXPECT_NEAR(b.position[2][i], z, 1e-4 * (1.0 + std::fabs(z))) << "speed " << c.speed << " particle " << i;
        }
    }
}

TEST_F(ParticlesWalk, ThousandsOfParticlesWithEveryModuleOn)
{
    ParticleSystem& s = Make("everything");
    Plain(s, 6000.0f, 2.0f);
    ParticleSystemModules& m = s.GetModules();
    m.initial.startLifetime.Set(kMinMaxCurveTwoConstants, 1.0f);
    m.initial.startLifetime.minScalar = 0.5f;
    m.initial.startSpeed.Set(kMinMaxCurveConstant, 3.0f);
    m.initial.gravityModifier.Set(kMinMaxCurveConstant, 0.3f);
    m.shape.enabled = true;
    m.size.enabled = m.rotation.enabled = m.color.enabled = m.uv.enabled = true;
    m.velocity.enabled = m.inheritVelocity.enabled = m.force.enabled = m.externalForces.enabled = true;
    m.clampVelocity.enabled = m.noise.enabled = m.sizeBySpeed.enabled = m.rotationBySpeed.enabled = true;
    m.colorBySpeed.enabled = m.trail.enabled = m.customData.enabled = true;
    const double start = testsupport::ProcessCpuSeconds();
    size_t peak = 0;
    for (int i = 0; i < 120; ++i)
    {
        Step(s, 1.0f / 60.0f);
        peak = std::max(peak, s.ParticleCount());
        ASSERT_TRUE(FiniteParticles(s)) << "frame " << i;
    }
    const double seconds = testsupport::ProcessCpuSeconds() - start;
    std::printf("[ every module ] peak %zu particles, 120 frames in %.3f s\n", peak, seconds);
    // Lifetimes 0.5 to 1 s at 6000 a second: between 3000 and 6000 alive once the first have died.
    EXPECT_GT(s.ParticleCount(), 3000u);
    EXPECT_LT(s.ParticleCount(), 6100u);
    EXPECT_LT(seconds, 3.0 * kSlowBuild);
}

TEST_F(ParticlesWalk, HostileScriptValuesKeepTheSystemBoundedAndFinite)
{
    // Each script call with the values a script's arithmetic hands it, on a system emitting 100 a
    // second; then a second of frames. The system's time stays finite and within its loop, its
    // particles finite and within its limit, and the frames take their usual time.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        void (*apply)(ParticleSystem&, float);
    };
    const Case cases[] = {
        {"time", [](ParticleSystem& s, float v) { s.SetTime(v); }},
        {"simulation speed", [](ParticleSystem& s, float v) { s.SetSimulationSpeed(v); }},
        {"Simulate", [](ParticleSystem& s, float v) { s.Simulate(v, 2u | 1u); }},
        {"Simulate without restart", [](ParticleSystem& s, float v) { s.Simulate(v, 1u); }},
        {"Emit", [](ParticleSystem& s, float v) { s.Emit(std::isfinite(v) && std::fabs(v) < 2e9f ? int(v) : INT_MAX); }},
        {"emit params",
         [](ParticleSystem& s, float v) {
             EmitParamsRecord p{};
             for (int a = 0; a < 3; ++a)
             {
                 p.particle.position[a] = v;
                 p.particle.velocity[a] = v;
                 p.particle.startSize[a] = v;
             }
             p.particle.startLifetime = v;
             p.particle.remainingLifetime = v;
             p.flags[kEmitPositionSet] = p.flags[kEmitVelocitySet] = p.flags[kEmitStartSizeSet] = 1;
             p.flags[kEmitStartLifetimeSet] = 1;
             EmitWithParams(s, p, 10);
         }},
        {"SetParticles",
         [](ParticleSystem& s, float v) {
             std::vector<ParticleRecord> records(s.ParticleCount() + 4);
             const int n = GetParticles(s, records.data(), int(records.size()));
             for (int i = 0; i < n; i += 2)
             {
                 records[size_t(i)].position[1] = v;
                 records[size_t(i)].velocity[0] = v;
                 records[size_t(i)].startSize[2] = v;
                 records[size_t(i)].startLifetime = records[size_t(i)].remainingLifetime = v;
             }
             SetParticles(s, records.data(), int(records.size()), n);
         }},
    };
    const float values[] = {nan, inf, -inf, 1e30f, -1e30f, -1.0f, 3e9f};
    int faults = 0;
    for (const Case& c : cases)
        for (float v : values)
        {
            ParticleSystem& s = Make("hostile");
            Plain(s, 100.0f, 2.0f, 5000);
            s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 3.0f);
            for (int i = 0; i < 10; ++i)
                Step(s, 1.0f / 60.0f);
            const double start = testsupport::ProcessCpuSeconds();
            c.apply(s, v);
            for (int i = 0; i < 60; ++i)
                Step(s, 1.0f / 60.0f);
            const double seconds = testsupport::ProcessCpuSeconds() - start;
            const std::string name = std::string(c.name) + " = " + std::to_string(v);
            const float t = s.GetTime();
            const bool timeOk = std::isfinite(t) && t >= 0.0f && t <= s.GetSettings().lengthInSec;
            const bool countOk = s.ParticleCount() <= 5000u && s.GetParticles().GetCapacity() <= 5000u + 64u;
            const bool finite = FiniteParticles(s);
            const bool fast = seconds < 0.5 * kSlowBuild;
            EXPECT_TRUE(timeOk) << name << ": time " << t;
            EXPECT_TRUE(countOk) << name << ": " << s.ParticleCount() << " particles, room for " << s.GetParticles().GetCapacity();
            EXPECT_TRUE(finite) << name;
            EXPECT_TRUE(fast) << name << ": " << seconds << " s";
            faults += int(!timeOk || !countOk || !finite || !fast);
        }
    EXPECT_EQ(faults, 0);
}
TEST_F(ParticlesWalk, DamagedStoredValuesAreBoundedByTheLoadersChecks)
{
    // The values a damaged scene leaves in the stored fields, passed through the checks the reader
    // runs after each module (and the settings' check); then the system plays two seconds. Its
    // time, particles and memory stay bounded and finite, and no frame takes long. (The lower
    // constant of a two-constant start speed or gravity is kept as stored, as the stored form's
    // rule is: its non-finite values are not bounded here.)
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        void (*apply)(ParticleSystem&, float);
    };
    const Case cases[] = {
        {"rate", [](ParticleSystem& s, float v) { s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, v); }},
        {"rate, two constants",
         [](ParticleSystem& s, float v) {
             s.GetModules().emission.rateOverTime.Set(kMinMaxCurveTwoConstants, 100.0f);
             s.GetModules().emission.rateOverTime.minScalar = v;
         }},
        {"rate over distance", [](ParticleSystem& s, float v) { s.GetModules().emission.rateOverDistance.Set(kMinMaxCurveConstant, v); }},
        {"lifetime", [](ParticleSystem& s, float v) { s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, v); }},
        {"lifetime, two constants",
         [](ParticleSystem& s, float v) {
             s.GetModules().initial.startLifetime.Set(kMinMaxCurveTwoConstants, 1.0f);
             s.GetModules().initial.startLifetime.minScalar = v;
         }},
        {"size", [](ParticleSystem& s, float v) { s.GetModules().initial.startSize.Set(kMinMaxCurveConstant, v); }},
        {"size, two constants",
         [](ParticleSystem& s, float v) {
             s.GetModules().initial.startSize.Set(kMinMaxCurveTwoConstants, 1.0f);
             s.GetModules().initial.startSize.minScalar = v;
         }},
        {"duration", [](ParticleSystem& s, float v) { s.GetSettings().lengthInSec = v; }},
        {"simulation speed", [](ParticleSystem& s, float v) { s.GetSettings().simulationSpeed = v; }},
        {"max particles",
         [](ParticleSystem& s, float v) {
             s.GetModules().initial.maxNumParticles = std::isfinite(v) && std::fabs(v) < 2e9f ? int32_t(v) : INT32_MIN;
         }},
        {"burst",
         [](ParticleSystem& s, float v) {
             EmissionModule& e = s.GetModules().emission;
             e.m_BurstCount = 1;
             e.m_Bursts[0].time = v;
             e.m_Bursts[0].minCount = e.m_Bursts[0].maxCount = 0xFFFFFFF0u;
             e.m_Bursts[0].cycleCount = 0;
             e.m_Bursts[0].repeatInterval = v;
         }},
    };
    const float values[] = {nan, inf, -inf, 3e38f, -3e38f, -1.0f, 3e9f};
    int faults = 0;
    for (const Case& c : cases)
        for (float v : values)
        {
            ParticleSystem& s = Make("damaged");
            Plain(s, 100.0f, 2.0f, 5000);
            s.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 3.0f);
            s.Stop(kParticleSystemStopAndClear);
            c.apply(s, v);
            ParticleSystemModules& m = s.GetModules();
            m.initial.CheckConsistency();
            m.shape.CheckConsistency();
            m.emission.CheckConsistency(s.GetSettings().lengthInSec);
            s.GetSettings().Validate();
            m.emission.CheckConsistency(s.GetSettings().lengthInSec);
            const int32_t limit = std::max(m.initial.maxNumParticles, int32_t(0));
            s.GetPlayback().needRestart = true;
            s.Play(false);
            const double start = testsupport::ProcessCpuSeconds();
            for (int i = 0; i < 120; ++i)
                Step(s, 1.0f / 60.0f);
            const double seconds = testsupport::ProcessCpuSeconds() - start;
            const std::string name = std::string(c.name) + " = " + std::to_string(v);
            const float t = s.GetTime();
            const bool timeOk = std::isfinite(t) && t >= 0.0f && t <= s.GetSettings().lengthInSec;
            const bool countOk = s.ParticleCount() <= size_t(limit) && s.GetParticles().GetCapacity() <= size_t(std::max(limit, int32_t(5000))) + 64u;
            const bool finite = FiniteParticles(s);
            const bool fast = seconds < 0.5 * kSlowBuild;
            EXPECT_TRUE(timeOk) << name << ": time " << t;
            EXPECT_TRUE(countOk) << name << ": " << s.ParticleCount() << " particles, room for " << s.GetParticles().GetCapacity()
                                 << ", limit " << limit;
            EXPECT_TRUE(finite) << name;
            EXPECT_TRUE(fast) << name << ": " << seconds << " s";
            faults += int(!timeOk || !countOk || !finite || !fast);
        }
    EXPECT_EQ(faults, 0);
}
} // namespace particleswalktests
