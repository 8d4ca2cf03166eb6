// The lights module: the birth choice, pooled records placed and scaled per particle, and the
// records the light culling of a camera returns (at most maxLights per pass).
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/lighting/CameraCulling.h"
#include "engine/lighting/LightCulling.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/render/ParticleLightsModule.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "tests/engine/particles/render/ParticleRenderTestSupport.h"

namespace particlelightstests
{
// A perspective camera at the origin looking down -z: field of view 60, aspect 1, near 1, far 100.
CameraCullingParameters MakeCamera()
{
    CameraCullingParameters p;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    p.cullingMatrix = projection;
    p.cullingMatrixSecond = projection;
    p.stereoViewProjection[0] = p.stereoViewProjection[1] = projection;
    p.position = Vector3f(0, 0, 0);
    p.forward = Vector3f(0, 0, -1);
    p.nearClip = p.projectionNear = 1.0f;
    p.farClip = p.projectionFar = 100.0f;
    ExtractProjectionPlanes(p.cullingMatrix, p.cullingPlanes);
    return p;
}

class ParticleLightsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallParticleLightsModule();
        renderer = particlerender_tests::MakeSystemObject("Lit");
        system = particlerender_tests::SystemOf(*renderer);
        system->GetSettings().moveWithTransform = 1;
        LightsModule& m = system->GetModules().lights;
        m.enabled = true;
        m.ratio = 1.0f;
        m.color = m.intensity = false;
        templ = SharedLightData::Create(kMemDefault);
        templ->m_Type = kLightPoint;
        templ->m_Range = 2.0f;
        templ->m_Intensity = 3.0f;
        templ->ComputeDerivedValues();
        templ->AddRef(); // the module's reference; ours is dropped in TearDown
        m.templateLightData = templ;
    }
    void TearDown() override
    {
        system->GetModules().lights.Release();
        templ->Release();
        particlerender_tests::DestroyObjectOf(renderer);
    }
    // n particles spread in front of the camera, every one lit.
    void Lit(size_t n)
    {
        std::vector<Vector3f> positions;
        for (size_t i = 0; i < n; ++i)
            positions.push_back(Vector3f(float(i % 10) - 4.5f, float(i / 10) - 4.5f, -30.0f));
        particlerender_tests::SetParticles(*system, n, positions.data(), 0.5f, ColorRGBA32(255, 255, 255, 255));
        ParticleBuffer& ps = system->GetParticles();
        ps.EnableLightBits();
        for (size_t i = 0; i < n; ++i)
            ps.lightBits.Set(i, true);
    }
    void Update()
    {
        ParticleUpdateContext context(*system);
        GetParticleModuleServices().lightsUpdate(context, 0, 0.02f);
    }
    ParticleSystemRenderer* renderer = nullptr;
    ParticleSystem* system = nullptr;
    SharedLightData* templ = nullptr;
};
} // namespace particlelightstests

using particlelightstests::ParticleLightsTest;

TEST(ParticleLightsChoice, EvenAndRandomDistributions)
{
    ParticleBuffer ps;
    ps.Reserve(8);
    ps.SetCount(8);
    ps.EnableLightBits();
    LightsModule m;
    m.SeedRandom(5);
    m.ratio = 0.5f;
    m.randomDistribution = false;
    m.AssignLights(ps, 0, 3, 3);
    m.AssignLights(ps, 3, 5, 8); // the carry goes on across calls
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(ps.lightBits.Test(i), i % 2 == 1) << i;
    // Random with ratio 1 lights everyone; ratio 0 draws nothing.
    m.randomDistribution = true;
    m.ratio = 1.0f;
    m.AssignLights(ps, 0, 8, 8);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(ps.lightBits.Test(i));
    const XorShift128 before = m.random;
    m.ratio = 0.0f;
    m.AssignLights(ps, 0, 8, 8);
    EXPECT_EQ(m.random.x, before.x);
    EXPECT_EQ(m.random.w, before.w);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_FALSE(ps.lightBits.Test(i));
}

TEST_F(ParticleLightsTest, RecordsFollowParticlesAndCullingSubmitsAtMostMaxLights)
{
    namespace d = particlelightstests;
    Lit(100);
    LightsModule& m = system->GetModules().lights;
    Update();
    ASSERT_EQ(m.activeLights.size(), 100u);
    const ParticleBuffer& ps = system->GetParticles();
    for (size_t i = 0; i < 100; i += 33)
    {
        const Vector3f p = m.activeLights[i]->localToWorld.GetPosition();
        EXPECT_NEAR(p.x, ps.position[0][i], 1e-5f);
        EXPECT_NEAR(p.z, -30.0f, 1e-5f);
        // Range: template 2 x particle size 0.5 (size affects range), intensity 3.
        EXPECT_NEAR(m.activeLights[i]->m_Range, 1.0f, 1e-5f);
        EXPECT_NEAR(m.activeLights[i]->m_Intensity, 3.0f, 1e-5f);
    }
    const CameraCullingParameters camera = d::MakeCamera();
    dynamic_array<CameraLightEntry> visible(kMemTempAlloc);
    EXPECT_EQ(AddVisibleLights(m, camera, visible, kLightPoint), 20u);
    EXPECT_EQ(visible[0].lightData, m.activeLights[0]);
    visible.clear();
    EXPECT_EQ(AddVisibleLights(m, camera, visible, kLightSpot), 0u);
    m.maxLights = 0;
    EXPECT_EQ(AddVisibleLights(m, camera, visible, kLightPoint), 100u);

    // The camera's light list takes the particle lights and holds a reference to each.
    m.maxLights = 20;
    CameraLightList list;
    CullLightsForCamera(camera, list);
    size_t ours = 0;
    for (const CameraLightEntry& e : list.entries)
        for (const SharedLightData* r : m.activeLights)
            ours += e.lightData == r ? 1 : 0;
    EXPECT_EQ(ours, 20u);
    EXPECT_EQ(list.visiblePointCount, 20);
    EXPECT_EQ(m.activeLights[0]->GetRefCount(), 2);
    // Held records are not reused: the next update makes new ones for their particles.
    Update();
    EXPECT_EQ(m.activeLights.size(), 120u);
    ClearCameraLightList(list);
    Update();
    EXPECT_EQ(m.activeLights.size(), 100u);
    EXPECT_EQ(m.spareLights.size(), 20u);
    // A range curve of 0 keeps every record out of culling.
    m.rangeCurve.Set(kMinMaxCurveConstant, 0.0f);
    Update();
    visible.clear();
    EXPECT_EQ(AddVisibleLights(m, camera, visible, kLightPoint), 0u);
}

TEST_F(ParticleLightsTest, DirectedLightsAtRestFaceAlongX)
{
    templ->m_Type = kLightSpot;
    Lit(1);
    Update();
    LightsModule& m = system->GetModules().lights;
    ASSERT_EQ(m.activeLights.size(), 1u);
    const Matrix4x4f& l2w = m.activeLights[0]->localToWorld;
    // The light's forward (third column) is +x.
    EXPECT_NEAR(l2w.Get(0, 2), 1.0f, 1e-5f);
    EXPECT_NEAR(l2w.Get(1, 2), 0.0f, 1e-5f);
    EXPECT_NEAR(l2w.Get(2, 2), 0.0f, 1e-5f);
    EXPECT_EQ(m.activeLights[0]->m_Type, kLightSpot);
    // Particle colour and alpha: colour over the record, alpha on the intensity.
    m.color = m.intensity = true;
    system->GetParticles().color[0] = ColorRGBA32(255, 0, 0, 51);
    Update();
    ASSERT_EQ(m.activeLights.size(), 1u);
    EXPECT_NEAR(m.activeLights[0]->m_Color.r, 1.0f, 1e-5f);
    EXPECT_NEAR(m.activeLights[0]->m_Color.g, 0.0f, 1e-5f);
    EXPECT_NEAR(m.activeLights[0]->m_Intensity, 3.0f * 0.2f, 1e-5f);
}
