#include <gtest/gtest.h>
#include <cmath>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/modules/ShapeSizeRotationServices.h"

namespace shapesimulationtests
{
struct Made
{
    GameObject* go;
    ParticleSystem* system;
};

Made MakeSystem(const char* name)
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
    return {go, s};
}

void Step(ParticleSystem& s, float dt)
{
    PrepareOnMainThread(s);
    ParticleUpdateContext context(s);
    PrepareModulesOnMainThread(context);
    UpdateSystem(context, 0, 0, dt);
}

class ShapeSimulationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Other suites clear the services; the module's start-up fills them again.
        GetParticleModuleServices() = ParticleModuleServices();
        GetParticleSystemHooks() = ParticleSystemHooks();
        InstallParticleSimulationHooks();
        InstallShapeSizeRotationServices();
    }
    void TearDown() override
    {
        if (m_Made.go != nullptr)
            DestroyObjectImmediate(m_Made.go, true);
        GetParticleModuleServices() = ParticleModuleServices();
        GetParticleSystemHooks() = ParticleSystemHooks();
    }
    ParticleSystem& Make(uint32_t seed)
    {
        m_Made = MakeSystem("Shape");
        ParticleSystem& s = *m_Made.system;
        s.Stop(kParticleSystemStopAndClear);
        s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, 200.0f);
        s.GetModules().initial.startSpeed.Set(kMinMaxCurveConstant, 0.0f);
        s.GetModules().initial.gravityModifier.Set(kMinMaxCurveConstant, 0.0f);
        s.SetRandomSeed(seed);
        s.GetPlayback().needRestart = true;
        return s;
    }
    Made m_Made{nullptr, nullptr};
};
} // namespace shapesimulationtests

using shapesimulationtests::ShapeSimulationTest;

TEST_F(ShapeSimulationTest, SphereSystemStartsOnItsSurfaceAndRepeatsWithItsSeed)
{
    namespace d = shapesimulationtests;
    float first[3] = {0, 0, 0};
    for (int run = 0; run < 2; ++run)
    {
        ParticleSystem& s = Make(99);
        ShapeModule& shape = s.GetModules().shape;
        shape.type = 0;
        shape.radius.value = 3.0f;
        shape.radiusThickness = 0.0f;
        s.Play(false);
        d::Step(s, 0.1f);
        const ParticleBuffer& b = s.GetParticles();
        ASSERT_GT(b.GetCount(), 5u);
        for (size_t i = 0; i < b.GetCount(); ++i)
        {
            const float r = std::sqrt(b.position[0][i] * b.position[0][i] + b.position[1][i] * b.position[1][i] +
                                      b.position[2][i] * b.position[2][i]);
            EXPECT_NEAR(r, 3.0f, 1e-3f) << i;
        }
        // A restart reseeds the shape's stream: the same seed places the same first particle.
        if (run == 0)
            for (int a = 0; a < 3; ++a)
                first[a] = b.position[a][0];
        else
            for (int a = 0; a < 3; ++a)
                EXPECT_FLOAT_EQ(b.position[a][0], first[a]);
        DestroyObjectImmediate(m_Made.go, true);
        m_Made.go = nullptr;
    }
}

TEST_F(ShapeSimulationTest, SizeAndRotationModulesRunInTheUpdate)
{
    namespace d = shapesimulationtests;
    ParticleSystem& s = Make(5);
    ParticleSystemModules& m = s.GetModules();
    m.size.enabled = true;   // default curve: 0 at birth up to 1 at death
    m.rotation.enabled = true; // pi/4 per second about z
    m.initial.startRotation.Set(kMinMaxCurveConstant, 0.0f);
    m.initial.startLifetime.Set(kMinMaxCurveConstant, 1.0f);
    s.Play(false);
    for (int i = 0; i < 10; ++i)
        d::Step(s, 0.02f);
    const ParticleBuffer& b = s.GetParticles();
    ASSERT_TRUE(b.usesCurrentSize);
    ASSERT_TRUE(b.usesRotationalSpeed);
    ASSERT_GT(b.GetCount(), 4u);
    for (size_t i = 0; i < b.GetCount(); ++i)
    {
        const float age = b.lifetimePercent[i] * 0.01f;
        EXPECT_NEAR(b.size[0][i], b.startSize[0][i] * age, 0.02f) << i;
        EXPECT_NEAR(std::fabs(b.rotationalSpeed[2][i]), 0.7853982f, 1e-5f) << i;
        // Spun for its age (start rotation 0).
        EXPECT_NEAR(std::fabs(b.rotation[2][i]), 0.7853982f * age, 0.02f) << i;
    }
}
