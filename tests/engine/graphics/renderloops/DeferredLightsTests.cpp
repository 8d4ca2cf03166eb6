// The deferred light pass's rules: which pixels a light's stencil test lets through, the volume
// marking's states, the excluded layers' bits, and where a light's volume lies against the
// camera's planes (quad, marked volume, or drawn from inside); the reflection probes' order and
// plane flags.
#include <gtest/gtest.h>
#include <cmath>
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/renderloops/DeferredLights.h"
#include "engine/graphics/renderloops/DeferredReflections.h"
#include "engine/graphics/renderloops/DeferredShading.h"

namespace deferredlights_tests
{
// Whether a surface pixel with stencil value `pixel` passes the light's test.
bool Passes(const LightStencilSetup& s, uint32_t pixel)
{
    return (pixel & s.state.readMask) == (uint32_t(s.reference) & s.state.readMask);
}

// A camera at the origin looking along -z: world-to-camera is the identity.
Matrix4x4f LookingDownMinusZ()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}
} // namespace deferredlights_tests

TEST(DeferredLights, StencilReferencesAndWhichSurfacesALightTouches)
{
    namespace t = deferredlights_tests;
    struct Case
    {
        bool mixed, marked;
        int32_t reference;
        uint8_t read, write;
    };
    const Case cases[] = {{false, false, 128, 0x80, 0xFF}, {true, false, 192, 0xC0, 0xFF},
                          {false, true, 144, 0x90, 0x10}, {true, true, 208, 0xD0, 0x10}};
    for (const Case& c : cases)
    {
        const LightStencilSetup s = MakeLightStencil(0, c.mixed, c.marked);
        EXPECT_EQ(s.reference, c.reference);
        EXPECT_EQ(s.state.readMask, c.read);
        EXPECT_EQ(s.state.writeMask, c.write);
        EXPECT_EQ(s.state.stencilFuncFront, 3); // equal
        EXPECT_EQ(s.state.stencilFuncBack, 3);
        // After marking every outcome zeroes the mark (write mask 0x10), else all keep.
        EXPECT_EQ(s.state.stencilPassOpFront, c.marked ? 1 : 0);
        EXPECT_EQ(s.state.stencilZFailOpBack, c.marked ? 1 : 0);
    }
    // Background pixels (no bit 7) are never lit; a mixed light skips lightmapped surfaces
    // (no bit 6); a marked light only lights inside its mark.
    EXPECT_FALSE(t::Passes(MakeLightStencil(0, false, false), 0x40));
    EXPECT_TRUE(t::Passes(MakeLightStencil(0, false, false), 0x80));
    EXPECT_TRUE(t::Passes(MakeLightStencil(0, false, false), 0xC3));
    EXPECT_FALSE(t::Passes(MakeLightStencil(0, true, false), 0x80));
    EXPECT_TRUE(t::Passes(MakeLightStencil(0, true, false), 0xC0));
    EXPECT_FALSE(t::Passes(MakeLightStencil(0, false, true), 0xC0));
    EXPECT_TRUE(t::Passes(MakeLightStencil(0, false, true), 0xD0));
    // Excluded layer bits must be clear in the pixel.
    const LightStencilSetup excluded = MakeLightStencil(0x8 | 0x2, false, false);
    EXPECT_FALSE(t::Passes(excluded, 0x88));
    EXPECT_FALSE(t::Passes(excluded, 0x82));
    EXPECT_TRUE(t::Passes(excluded, 0x84));
}

TEST(DeferredLights, VolumeMarkingInvertsBit4OnDepthFailAndComparesAlwaysWithoutExcludedLayers)
{
    const LightStencilSetup all = MakeVolumeMarkStencilSetup(0, 192);
    EXPECT_EQ(all.reference, 192);
    EXPECT_EQ(all.state.stencilFuncFront, 8); // always
    EXPECT_EQ(all.state.writeMask, 0x10);
    EXPECT_EQ(all.state.readMask, 0xFF);
    EXPECT_EQ(all.state.stencilZFailOpFront, 5); // invert
    EXPECT_EQ(all.state.stencilZFailOpBack, 5);
    EXPECT_EQ(all.state.stencilPassOpFront, 0);
    const LightStencilSetup some = MakeVolumeMarkStencilSetup(0x5, 192);
    EXPECT_EQ(some.reference, 192 | 0x5);
    EXPECT_EQ(some.state.stencilFuncBack, 6); // not equal
}

TEST(DeferredLights, ExcludedLayersTakeTheirStencilBits)
{
    LayerStencilBits layers;
    // Lights leave out layers 3 and 9: they get bits 3 and 2.
    const uint32_t masks[] = {~(1u << 3), ~(1u << 9)};
    ComputeLayerStencilBits(masks, 2, layers);
    EXPECT_EQ(ExcludedLayerStencilBits(0xFFFFFFFFu, layers), 0u) << "a light of every layer excludes none";
    EXPECT_EQ(ExcludedLayerStencilBits(~(1u << 3), layers), 1u << 3);
    EXPECT_EQ(ExcludedLayerStencilBits(~(1u << 9), layers), 1u << 2);
    EXPECT_EQ(ExcludedLayerStencilBits(~((1u << 3) | (1u << 9)), layers), (1u << 3) | (1u << 2));
    // A layer without a stencil bit cannot be told apart: it adds nothing.
    EXPECT_EQ(ExcludedLayerStencilBits(~(1u << 20), layers), 0u);
}

TEST(DeferredLights, PlaneFlagsChooseQuadMarkedVolumeOrInsideDraw)
{
    namespace t = deferredlights_tests;
    const Matrix4x4f view = t::LookingDownMinusZ();
    struct Case
    {
        int32_t type;
        float z, range;
        int32_t bakeMode;
        bool nearFlag, farFlag, quad, marks;
    };
    // Near 0.3, far 100.
    const Case cases[] = {
        {2, -10.0f, 2.0f, 0, false, false, false, true},  // point light in front: marked volume
        {2, -1.0f, 2.0f, 0, true, false, false, false},   // contains the camera: drawn from inside
        {2, -99.0f, 5.0f, 0, false, true, false, false},  // crosses the far plane
        {2, -50.0f, 80.0f, 0, true, true, true, false},   // crosses both: a quad
        {2, -10.0f, 2.0f, 1, false, false, false, false}, // mixed light: no marking
        {1, 0.0f, 0.0f, 0, true, true, true, false},      // directional: a quad
    };
    for (const Case& c : cases)
    {
        DeferredLightShape shape;
        shape.type = c.type;
        shape.range = c.range;
        shape.bakeMode = c.bakeMode;
        shape.position = Vector3f(0.0f, 0.0f, c.z);
        shape.localToWorld.SetTranslate(shape.position);
        ComputeLightPlaneFlags(shape, view, 0.3f, 100.0f, 1.0f);
        EXPECT_EQ(shape.crossesNear, c.nearFlag) << "z " << c.z << " range " << c.range;
        EXPECT_EQ(shape.crossesFar, c.farFlag) << "z " << c.z << " range " << c.range;
        EXPECT_EQ(LightDrawnAsQuad(shape), c.quad) << "z " << c.z << " range " << c.range;
        EXPECT_EQ(LightMarksVolume(shape), c.marks) << "z " << c.z << " range " << c.range;
    }
    // A spot light pointing away from the camera from just in front of it: its pyramid's apex
    // lies beyond the near plane and its base before the far one.
    DeferredLightShape spot;
    spot.type = 0;
    spot.range = 10.0f;
    spot.cotHalfSpotAngle = 2.0f;
    spot.position = Vector3f(0.0f, 0.0f, -5.0f);
    spot.localToWorld.SetIdentity();
    spot.localToWorld.Get(2, 2) = -1.0f; // local +z along world -z
    spot.localToWorld.Get(0, 0) = -1.0f;
    spot.localToWorld.Get(2, 3) = -5.0f;
    ComputeLightPlaneFlags(spot, view, 0.3f, 100.0f, 1.0f);
    EXPECT_FALSE(spot.crossesNear);
    EXPECT_FALSE(spot.crossesFar);
    EXPECT_TRUE(LightMarksVolume(spot));
    // Turned towards the camera the pyramid reaches behind it.
    spot.localToWorld.Get(2, 2) = 1.0f;
    spot.localToWorld.Get(0, 0) = 1.0f;
    ComputeLightPlaneFlags(spot, view, 0.3f, 100.0f, 1.0f);
    EXPECT_TRUE(spot.crossesNear);
    EXPECT_FALSE(LightMarksVolume(spot));
}

TEST(DeferredLights, SmallPointLightsUseTheCoarseVolume)
{
    namespace t = deferredlights_tests;
    DeferredLightShape far;
    far.type = 2;
    far.range = 1.0f;
    far.position = Vector3f(0.0f, 0.0f, -40.0f);
    ComputeLightPlaneFlags(far, t::LookingDownMinusZ(), 0.3f, 100.0f, 1.0f);
    EXPECT_LT(far.screenHeight, 0.25f);
    DeferredLightShape near = far;
    near.position = Vector3f(0.0f, 0.0f, -3.0f);
    ComputeLightPlaneFlags(near, t::LookingDownMinusZ(), 0.3f, 100.0f, 1.0f);
    EXPECT_GT(near.screenHeight, 0.25f);
}

TEST(DeferredReflections, ProbesDrawLessImportantAndLargerFirst)
{
    DeferredReflectionProbe probes[4];
    const struct
    {
        int32_t importance;
        float half;
    } setup[4] = {{2, 1.0f}, {1, 1.0f}, {1, 5.0f}, {2, 3.0f}};
    for (int i = 0; i < 4; ++i)
    {
        probes[i].importance = setup[i].importance;
        probes[i].halfSize[0] = probes[i].halfSize[1] = probes[i].halfSize[2] = setup[i].half;
        probes[i].textureID = i;
    }
    SortReflectionProbesForDrawing(probes, 4);
    const int32_t expected[4] = {2, 1, 3, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(probes[i].textureID, expected[i]) << "position " << i;
}

TEST(DeferredReflections, ProbeVolumePlaneFlags)
{
    struct Case
    {
        float d, r;
        bool nearFlag, farFlag;
    };
    // Near 0.3, far 100.
    const Case cases[] = {{10.0f, 2.0f, false, false}, {1.0f, 2.0f, true, false}, {99.0f, 2.0f, false, true},
                          {50.0f, 80.0f, true, true}};
    for (const Case& c : cases)
    {
        bool n = false, f = false;
        ReflectionProbePlaneFlags(c.d, c.r, 0.3f, 100.0f, n, f);
        EXPECT_EQ(n, c.nearFlag) << c.d << " " << c.r;
        EXPECT_EQ(f, c.farFlag) << c.d << " " << c.r;
    }
}

TEST(DeferredLights, LightMatrixMapsIntoTheCookie)
{
    // A light at (1, 2, 3) without rotation: world-to-light is the translation back.
    Matrix4x4f worldToLight;
    worldToLight.SetTranslate(Vector3f(-1.0f, -2.0f, -3.0f));
    DeferredLightShape shape;
    Matrix4x4f m;
    shape.type = 2;
    ASSERT_TRUE(ComputeDeferredLightMatrix(shape, worldToLight, m));
    const Vector3f local = m.MultiplyPoint3(Vector3f(2.0f, 2.0f, 3.0f));
    EXPECT_NEAR(local.x, 1.0f, 1e-5f);
    EXPECT_NEAR(local.y, 0.0f, 1e-5f);
    // A directional light's cookie repeats over its size: half a size along x and y from the
    // light lands on the cookie's far corner, the light itself on its centre.
    shape.type = 1;
    shape.cookieSize = 4.0f;
    ASSERT_TRUE(ComputeDeferredLightMatrix(shape, worldToLight, m));
    const Vector3f corner = m.MultiplyPoint3(Vector3f(3.0f, 4.0f, 7.0f));
    EXPECT_NEAR(corner.x, 1.0f, 1e-5f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-5f);
    EXPECT_NEAR(corner.z, 0.0f, 1e-5f);
    const Vector3f centre = m.MultiplyPoint3(Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    // A spot light: its axis lands on the cookie's centre, the cone's edge on its border.
    shape.type = 0;
    shape.cotHalfSpotAngle = 2.0f;
    ASSERT_TRUE(ComputeDeferredLightMatrix(shape, worldToLight, m));
    auto project = [&m](const Vector3f& p) {
        float out[4];
        for (int r = 0; r < 4; ++r)
            out[r] = m.Get(r, 0) * p.x + m.Get(r, 1) * p.y + m.Get(r, 2) * p.z + m.Get(r, 3);
        return Vector3f(out[0] / out[3], out[1] / out[3], 0.0f);
    };
    const Vector3f axis = project(Vector3f(1.0f, 2.0f, 3.0f + 5.0f));
    EXPECT_NEAR(axis.x, 0.5f, 1e-5f);
    EXPECT_NEAR(axis.y, 0.5f, 1e-5f);
    // At distance 5 the cone's half-width is 5 / 2.5.
    const Vector3f edge = project(Vector3f(1.0f + 2.5f, 2.0f, 3.0f + 5.0f));
    EXPECT_NEAR(std::fabs(edge.x - 0.5f), 0.5f, 1e-5f);
    shape.type = 3;
    EXPECT_FALSE(ComputeDeferredLightMatrix(shape, worldToLight, m)) << "area lights leave it";
}
