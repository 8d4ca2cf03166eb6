// Particle trail ribbons on the CPU: vertex counts and the repeated join vertices, the texture
// modes, the width factor of 3D sizes, world-space points and the lit vertex form.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/lines/LineGeometryBuilder.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "tests/engine/particles/render/ParticleRenderTestSupport.h"

namespace particletrailgeometry_tests
{
// Stores `points` (oldest first) as particle p's trail, starting the ring at `start`.
void StoreTrail(ParticleBuffer& ps, size_t p, const std::vector<Vector3f>& points, uint64_t start = 0)
{
    ParticleTrailData& t = ps.trailData;
    const uint64_t ring = uint64_t(t.ringLength);
    for (size_t k = 0; k < points.size(); ++k)
    {
        float* at = t.Point(p, (start + k) % ring);
        at[0] = points[k].x;
        at[1] = points[k].y;
        at[2] = points[k].z;
        at[3] = 0.0f;
    }
    t.startIndex[p] = start % ring;
    t.pointCount[p] = points.size();
    t.headIndex[p] = (start + points.size() + ring - 1) % ring;
    uint64_t vertices = 0;
    for (size_t i = 0; i < ps.GetCount(); ++i)
        if (t.pointCount[i] != 0)
            vertices += 2 * t.pointCount[i] + 4;
    ps.trailVertexCount = vertices;
}

ParticleTrailBuildRecord MakeRecord(ParticleSystem& system)
{
    ParticleBuildRecord camera;
    particlerender_tests::MakeCameraRecord(camera);
    ParticleTrailBuildRecord r;
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.particles = &system.GetParticles();
    r.modules = &system.GetModules();
    r.toCamera = camera.worldToCamera;
    r.cameraToWorld = camera.cameraToWorld;
    r.emitterToWorld.SetIdentity();
    r.systemScale = Vector3f(1, 1, 1);
    r.sizeAffectsWidth = system.GetModules().trail.sizeAffectsWidth;
    r.inheritParticleColor = system.GetModules().trail.inheritParticleColor;
    return r;
}

struct Written
{
    std::vector<uint8_t> bytes;
    uint64_t count = 0;
    uint32_t stride = 24;
    const LineVertex& At(size_t i) const { return *reinterpret_cast<const LineVertex*>(bytes.data() + i * 24); }
    const LitLineVertex& Lit(size_t i) const
    {
        return *reinterpret_cast<const LitLineVertex*>(bytes.data() + i * 52);
    }
};

Written Write(const ParticleTrailBuildRecord& r, uint64_t capacity)
{
    Written w;
    w.stride = r.modules->trail.generateLightingData ? 52u : 24u;
    w.bytes.assign(size_t(capacity) * w.stride + 8, 0xAB);
    w.count = WriteParticleTrails(w.bytes.data(), capacity, r);
    return w;
}
} // namespace particletrailgeometry_tests

class ParticleTrailGeometryTest : public ::testing::Test
{
protected:
    void TearDown() override { particlerender_tests::DestroyObjectOf(renderer); }
    ParticleSystem& System(const std::vector<Vector3f>& positions, float size = 1.0f)
    {
        renderer = particlerender_tests::MakeSystemObject("Trails");
        ParticleSystem& s = *particlerender_tests::SystemOf(*renderer);
        particlerender_tests::SetParticles(s, positions.size(), positions.data(), size, ColorRGBA32(255, 255, 255, 255));
        s.GetModules().trail.enabled = true;
        s.GetParticles().EnableTrails();
        return s;
    }
    ParticleSystemRenderer* renderer = nullptr;
};

TEST_F(ParticleTrailGeometryTest, RibbonsJoinIntoOneStripWithRepeatedEnds)
{
    namespace t = particletrailgeometry_tests;
    // Particle 0 at the origin with three points behind it along -x, particle 1 without points,
    // particle 2 with one point.
    ParticleSystem& s = System({Vector3f(0, 0, 1), Vector3f(5, 0, 1), Vector3f(0, 2, 1)});
    ParticleBuffer& ps = s.GetParticles();
    t::StoreTrail(ps, 0, {Vector3f(-1.5f, 0, 1), Vector3f(-1, 0, 1), Vector3f(-0.5f, 0, 1)}, 3);
    t::StoreTrail(ps, 2, {Vector3f(0, 1, 1)});
    ASSERT_EQ(ps.trailVertexCount, 10u + 6u);
    const t::Written w = t::Write(t::MakeRecord(s), ps.trailVertexCount);
    ASSERT_EQ(w.count, 16u);
    // The head's first vertex twice, the oldest point's last vertex twice.
    EXPECT_EQ(std::memcmp(&w.At(0), &w.At(1), 24), 0);
    EXPECT_EQ(std::memcmp(&w.At(8), &w.At(9), 24), 0);
    EXPECT_EQ(std::memcmp(&w.At(10), &w.At(11), 24), 0);
    // Head at x 0, stored points newest first (the ring wrapped at 4 entries), half width 0.5
    // across the ribbon in the camera plane.
    const float xs[4] = {0.0f, -0.5f, -1.0f, -1.5f};
    for (int j = 0; j < 4; ++j)
    {
        const LineVertex& a = w.At(j == 0 ? 1 : size_t(2 * j + 1));
        const LineVertex& b = w.At(size_t(2 * j + 2));
        EXPECT_NEAR(a.position.x, xs[j], 1e-5f) << j;
        EXPECT_NEAR(b.position.x, xs[j], 1e-5f) << j;
        EXPECT_NEAR(std::fabs(a.position.y - b.position.y), 1.0f, 1e-4f) << j;
        EXPECT_NEAR(a.position.z, 1.0f, 1e-5f);
        EXPECT_EQ(a.v, 1.0f);
        EXPECT_EQ(b.v, 0.0f);
    }
    // Texture mode 0: u runs from 0 at the head to 1 at the oldest point.
    EXPECT_NEAR(w.At(0).u, 0.0f, 1e-6f);
    EXPECT_NEAR(w.At(4).u, 1.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(w.At(9).u, 1.0f, 1e-5f);
    // The second ribbon: head (0, 2) and one point (0, 1).
    EXPECT_NEAR(w.At(10).position.y, 2.0f, 1e-5f);
    EXPECT_NEAR(w.At(15).position.y, 1.0f, 1e-5f);
    // A capacity below the counted vertices stops before the ribbon that does not fit.
    EXPECT_EQ(t::Write(t::MakeRecord(s), 15).count, 10u);
}

TEST_F(ParticleTrailGeometryTest, TextureModesWidthAndColours)
{
    namespace t = particletrailgeometry_tests;
    ParticleSystem& s = System({Vector3f(0, 0, 1)});
    ParticleBuffer& ps = s.GetParticles();
    t::StoreTrail(ps, 0, {Vector3f(-2, 0, 1), Vector3f(-1.5f, 0, 1), Vector3f(-1, 0, 1), Vector3f(-0.5f, 0, 1)});
    TrailModule& trail = s.GetModules().trail;
    struct Case
    {
        int mode;
        float u[5];
    } cases[] = {
        {0, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
        {1, {0.0f, 0.5f, 1.0f, 1.5f, 2.0f}}, // the oldest point's u is the whole length
        {2, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
        {3, {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}},
    };
    for (const Case& c : cases)
    {
        trail.textureMode = c.mode;
        const t::Written w = t::Write(t::MakeRecord(s), ps.trailVertexCount);
        ASSERT_EQ(w.count, 12u);
        for (int j = 0; j <= 4; ++j)
            EXPECT_NEAR(w.At(j == 0 ? 0 : size_t(2 * j + 1)).u, c.u[j], 1e-5f) << "mode " << c.mode << " point " << j;
    }
    // Width factor of a 3D size (2, 8, 4): the square root of 2 x 8 for billboards, the cube
    // root of 2 x 8 x 4 in mesh mode; both 4, so the ribbon is 4 wide.
    ps.Enable3DSize();
    ps.startSize[0][0] = 2.0f;
    ps.startSize[1][0] = 8.0f;
    ps.startSize[2][0] = 4.0f;
    for (bool mesh : {false, true})
    {
        ParticleTrailBuildRecord r = t::MakeRecord(s);
        r.meshMode = mesh;
        const t::Written w = t::Write(r, ps.trailVertexCount);
        EXPECT_NEAR(std::fabs(w.At(1).position.y - w.At(2).position.y), 4.0f, 1e-4f);
    }
    // Colours: white particles under a trail colour of half grey keep ((255 + 1) x 128) >> 8.
    trail.colorOverTrail.maxColor = ColorRGBAf(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);
    ps.color[0] = ColorRGBA32(200, 100, 50, 255);
    const t::Written w = t::Write(t::MakeRecord(s), ps.trailVertexCount);
    EXPECT_EQ(int(w.At(0).color.r), (201 * 128) >> 8);
    EXPECT_EQ(int(w.At(0).color.g), (101 * 128) >> 8);
    EXPECT_EQ(int(w.At(0).color.a), 255);
    // Not inheriting the particle colour starts from white.
    trail.inheritParticleColor = false;
    ParticleTrailBuildRecord r = t::MakeRecord(s);
    EXPECT_EQ(int(t::Write(r, ps.trailVertexCount).At(0).color.r), 128);
}

TEST_F(ParticleTrailGeometryTest, WorldSpacePointsAndLitVertices)
{
    namespace t = particletrailgeometry_tests;
    ParticleSystem& s = System({Vector3f(0, 0, 0)});
    ParticleBuffer& ps = s.GetParticles();
    t::StoreTrail(ps, 0, {Vector3f(8, 0, 1), Vector3f(9, 0, 1)});
    s.GetModules().trail.generateLightingData = true;
    ParticleTrailBuildRecord r = t::MakeRecord(s);
    // The system simulates locally at (10, 0, 1); its points are stored in world space.
    r.pointsInWorldSpace = true;
    r.emitterToWorld.SetTranslate(Vector3f(10, 0, 1));
    const t::Written w = t::Write(r, ps.trailVertexCount);
    ASSERT_EQ(w.count, 8u);
    EXPECT_NEAR(w.Lit(0).position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(w.Lit(3).position.x, 9.0f, 1e-5f);
    EXPECT_NEAR(w.Lit(7).position.x, 8.0f, 1e-5f);
    // Every normal is the camera's z axis in world space (the camera looks along +z).
    for (size_t i = 0; i < w.count; ++i)
    {
        EXPECT_NEAR(w.Lit(i).normal.z, -1.0f, 1e-6f) << i;
        EXPECT_NEAR(w.Lit(i).tangent[3], 1.0f, 1e-6f);
    }
    // A dead particle's head repeats its newest point.
    ps.lifetimePercent[0] = 101.0f;
    const t::Written dead = t::Write(r, ps.trailVertexCount);
    EXPECT_NEAR(dead.Lit(0).position.x, 9.0f, 1e-5f);
}

// A particle that has not moved yet: its trail points all lie where it is, so the ribbon has no
// length; the stretched modes must not divide by it.
TEST_F(ParticleTrailGeometryTest, AResidentParticlesRibbonStaysFinite)
{
    namespace t = particletrailgeometry_tests;
    ParticleSystem& s = System({Vector3f(0, 0, 1)});
    ParticleBuffer& ps = s.GetParticles();
    t::StoreTrail(ps, 0, {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)});
    for (int mode : {0, 1})
    {
        s.GetModules().trail.textureMode = mode;
        const t::Written w = t::Write(t::MakeRecord(s), ps.trailVertexCount);
        ASSERT_GT(w.count, 0u);
        for (size_t i = 0; i < w.count; ++i)
        {
            EXPECT_TRUE(std::isfinite(w.At(i).u)) << "mode " << mode << " vertex " << i;
            EXPECT_TRUE(std::isfinite(w.At(i).position.x) && std::isfinite(w.At(i).position.y))
                << "mode " << mode << " vertex " << i;
        }
    }
}

// The system's box of its live particles against the ribbons its trails draw: every vertex lies
// inside it, with the width over the trail above 1, the particle's size driving the width, a
// trail bent away from the span of its head and oldest point, a sharp turn (its joint mitred up
// to three half widths).
TEST_F(ParticleTrailGeometryTest, TheSystemBoxHoldsEveryTrailVertex)
{
    namespace t = particletrailgeometry_tests;
    struct Row
    {
        const char* name;
        float width; // the width over the trail, constant
        float size;  // the particle's, driving the width
        std::vector<Vector3f> points; // oldest first
        float scale = 1.0f; // the system's, simulated in the world
    };
    const std::vector<Row> rows = {
        {"straight, width 1 (control)", 1.0f, 1.0f, {Vector3f(-3, 0, 1), Vector3f(-2, 0, 1), Vector3f(-1, 0, 1)}},
        {"straight, width 4", 4.0f, 1.0f, {Vector3f(-3, 0, 1), Vector3f(-2, 0, 1), Vector3f(-1, 0, 1)}},
        {"straight, width 1, size 3", 1.0f, 3.0f, {Vector3f(-3, 0, 1), Vector3f(-2, 0, 1), Vector3f(-1, 0, 1)}},
        {"bent: out to y 5 and back", 1.0f, 1.0f, {Vector3f(-4, 0, 1), Vector3f(-2, 5, 1), Vector3f(-1, 0, 1)}},
        {"a sharp turn, width 1", 1.0f, 1.0f, {Vector3f(-1, 1.5f, 1), Vector3f(8, 0, 1)}},
        {"a sharp turn simulated in the world, scale 3", 1.0f, 1.0f, {Vector3f(-1, 1.5f, 1), Vector3f(8, 0, 1)}, 3.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ParticleSystem& s = System({Vector3f(0, 0, 1)}, row.size);
        s.GetModules().initial.startSize.Set(kMinMaxCurveConstant, row.size);
        s.GetModules().trail.sizeAffectsWidth = true;
        s.GetModules().trail.widthOverTrail.Set(kMinMaxCurveConstant, row.width);
        ParticleBuffer& ps = s.GetParticles();
        t::StoreTrail(ps, 0, row.points);
        s.GetPlayback().supportsProcedural = false; // the box of the live particles
        s.GetSettings().moveWithTransform = 1;
        s.GetPlayback().systemScale = Vector3f(row.scale, row.scale, row.scale);
        UpdateBounds(s);
        const Vector3f mn = s.GetPlayback().boundsMin, mx = s.GetPlayback().boundsMax;
        ParticleTrailBuildRecord record = t::MakeRecord(s);
        record.systemScale = s.GetPlayback().systemScale;
        const t::Written w = t::Write(record, ps.trailVertexCount);
        ASSERT_GT(w.count, 0u);
        float outside = 0.0f;
        for (size_t i = 0; i < w.count; ++i)
            for (int a = 0; a < 3; ++a)
                outside = std::max(outside, std::max(mn[a] - w.At(i).position[a], w.At(i).position[a] - mx[a]));
        EXPECT_LE(outside, 1e-3f) << "a vertex lies " << outside << " outside the box";
        particlerender_tests::DestroyObjectOf(renderer);
        renderer = nullptr;
    }
}
