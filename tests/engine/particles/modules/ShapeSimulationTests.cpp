#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemScripting.h"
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

// A quad in the xy plane from (0, 0) to (size, size), handed over by the test's mesh service.
float g_QuadSize = 1.0f;
int g_Acquired = 0, g_Released = 0;
float g_QuadPositions[12];
const float kQuadNormals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
const uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
ParticleMeshSubMesh g_QuadSub;
bool AcquireQuad(ParticleSystem&, ParticleMeshSource& out)
{
    ++g_Acquired;
    const float s = g_QuadSize;
    const float p[12] = {0, 0, 0, s, 0, 0, s, s, 0, 0, s, 0};
    std::memcpy(g_QuadPositions, p, sizeof(p));
    g_QuadSub.indices16 = kQuadIndices;
    g_QuadSub.indexCount = 6;
    out.positions = reinterpret_cast<const uint8_t*>(g_QuadPositions);
    out.normals = reinterpret_cast<const uint8_t*>(kQuadNormals);
    out.vertexCount = 4;
    out.subMeshes = &g_QuadSub;
    out.subMeshCount = 1;
    return true;
}
void ReleaseQuad(ParticleSystem&)
{
    ++g_Released;
}

// Two sub-meshes: a unit quad at the origin (area 1) and a 2 x 2 quad from x = 5 to 7 (area 4).
const float kTwoQuadPositions[24] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 0, 0, 7, 0, 0, 7, 2, 0, 5, 2, 0};
const float kTwoQuadNormals[24] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
const uint16_t kSecondQuadIndices[6] = {4, 5, 6, 4, 6, 7};
ParticleMeshSubMesh g_TwoQuadSubs[2];
bool AcquireTwoQuads(ParticleSystem&, ParticleMeshSource& out)
{
    g_TwoQuadSubs[0].indices16 = kQuadIndices;
    g_TwoQuadSubs[0].indexCount = 6;
    g_TwoQuadSubs[1].indices16 = kSecondQuadIndices;
    g_TwoQuadSubs[1].indexCount = 6;
    out.positions = reinterpret_cast<const uint8_t*>(kTwoQuadPositions);
    out.normals = reinterpret_cast<const uint8_t*>(kTwoQuadNormals);
    out.vertexCount = 8;
    out.subMeshes = g_TwoQuadSubs;
    out.subMeshCount = 2;
    return true;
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
        GetParticleMeshShapeServices() = ParticleMeshShapeServices();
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

TEST_F(ShapeSimulationTest, MeshShapeEmitsFromTheServicesMeshAndFollowsChanges)
{
    namespace d = shapesimulationtests;
    ParticleSystem& s = Make(8);
    ShapeModule& shape = s.GetModules().shape;
    shape.type = 6;
    shape.placementMode = 2;
    // Without the mesh service the particles stay at the emitter.
    s.Play(false);
    d::Step(s, 0.05f);
    ASSERT_GT(s.GetParticles().GetCount(), 0u);
    EXPECT_EQ(s.GetParticles().position[0][0], 0.0f);
    EXPECT_EQ(s.GetParticles().velocity[2][0], 0.0f); // start speed 0 scales the +z start

    GetParticleMeshShapeServices().acquire = &d::AcquireQuad;
    GetParticleMeshShapeServices().release = &d::ReleaseQuad;
    d::g_QuadSize = 1.0f;
    d::g_Acquired = d::g_Released = 0;
    const size_t before = s.GetParticles().GetCount();
    d::Step(s, 0.05f);
    const ParticleBuffer& b = s.GetParticles();
    ASSERT_GT(b.GetCount(), before);
    EXPECT_EQ(d::g_Acquired, d::g_Released);
    EXPECT_GT(d::g_Acquired, 0);
    for (size_t i = before; i < b.GetCount(); ++i)
    {
        EXPECT_LE(b.position[0][i], 1.0f + 1e-5f);
        EXPECT_LE(b.position[1][i], 1.0f + 1e-5f);
        EXPECT_NEAR(b.position[2][i], 0.0f, 1e-5f);
    }
    // A changed mesh (same storage) is picked up after the mesh notification.
    d::g_QuadSize = 3.0f;
    GetParticleSystemHooks().meshModified(s, 0);
    const size_t grown = b.GetCount();
    d::Step(s, 0.1f);
    bool beyond = false;
    for (size_t i = grown; i < b.GetCount(); ++i)
        beyond |= b.position[0][i] > 1.0f || b.position[1][i] > 1.0f;
    EXPECT_TRUE(beyond);
    EXPECT_FLOAT_EQ(shape.meshTables.totalArea, 9.0f);
}

TEST_F(ShapeSimulationTest, MeshShapeFollowsTheSubMeshSelection)
{
    namespace d = shapesimulationtests;
    ParticleSystem& s = Make(9);
    ShapeModule& shape = s.GetModules().shape;
    shape.type = 6;
    shape.placementMode = 2;
    GetParticleMeshShapeServices().acquire = &d::AcquireTwoQuads;
    GetParticleMeshShapeServices().release = &d::ReleaseQuad;
    s.Play(false);
    // The same mesh storage throughout: only the selection changes between the steps.
    struct Case
    {
        bool useIndex;
        int32_t index;
        float area, minX, maxX;
    };
    const Case cases[] = {
        {true, 0, 1.0f, 0.0f, 1.0f},
        {true, 1, 4.0f, 5.0f, 7.0f},
        {false, 1, 5.0f, 0.0f, 7.0f},
        {true, 0, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        shape.m_UseMeshMaterialIndex = c.useIndex;
        shape.m_MeshMaterialIndex = c.index;
        const size_t before = s.GetParticles().GetCount();
        d::Step(s, 0.05f);
        const ParticleBuffer& b = s.GetParticles();
        ASSERT_GT(b.GetCount(), before) << c.useIndex << " " << c.index;
        EXPECT_FLOAT_EQ(shape.meshTables.totalArea, c.area) << c.useIndex << " " << c.index;
        for (size_t i = before; i < b.GetCount(); ++i)
        {
            EXPECT_GE(b.position[0][i], c.minX - 1e-4f) << c.useIndex << " " << c.index;
            EXPECT_LE(b.position[0][i], c.maxX + 1e-4f) << c.useIndex << " " << c.index;
        }
    }
}

TEST_F(ShapeSimulationTest, ScriptsCurrentSizeQuery)
{
    ParticleSystem& s = Make(3);
    ParticleSystemModules& m = s.GetModules();
    ParticleRecord p = {};
    p.startSize[0] = 2.0f;
    p.startSize[1] = 4.0f;
    p.startSize[2] = 6.0f;
    p.startLifetime = 2.0f;
    p.remainingLifetime = 1.0f;
    p.velocity[0] = 0.5f;
    float out[3];
    // No size module: the start size, x on every axis without 3D size.
    GetParticleCurrentSize3D(s, p, out);
    EXPECT_EQ(out[1], 2.0f);
    m.initial.size3D = true;
    GetParticleCurrentSize3D(s, p, out);
    EXPECT_EQ(out[2], 6.0f);
    // Half way through its life (default curve 0.5), at speed 0.5 of the range 0..1 (0.5 again).
    m.size.enabled = true;
    m.sizeBySpeed.enabled = true;
    GetParticleCurrentSize3D(s, p, out);
    EXPECT_NEAR(out[0], 0.5f, 1e-4f);
    EXPECT_NEAR(out[1], 1.0f, 1e-4f);
    EXPECT_NEAR(out[2], 1.5f, 1e-4f);
}
