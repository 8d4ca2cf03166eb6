#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/modules/ParticleLaneMath.h"

namespace shapemoduletests
{
constexpr float kPi = 3.14159265f;

// n particles at the origin with no velocity.
void Fresh(ParticleBuffer& b, size_t n)
{
    b.SetCount(n);
    for (size_t i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a)
        {
            b.position[a][i] = b.velocity[a][i] = 0.0f;
            // Optional arrays the shape adds to start from 0 too, not from what memory held.
            if (b.rotation[a].size() >= n)
                b.rotation[a][i] = 0.0f;
            if (b.axisOfRotation[a].size() >= n)
                b.axisOfRotation[a][i] = 0.0f;
        }
}

Vector3f Pos(const ParticleBuffer& b, size_t i)
{
    return Vector3f(b.position[0][i], b.position[1][i], b.position[2][i]);
}
Vector3f Vel(const ParticleBuffer& b, size_t i)
{
    return Vector3f(b.velocity[0][i], b.velocity[1][i], b.velocity[2][i]);
}
float Len(const Vector3f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void EmitSeeded(ShapeModule& shape, ParticleBuffer& b, size_t n, uint32_t seed = 5,
                ShapeModule::EmitParams params = ShapeModule::EmitParams())
{
    Fresh(b, n);
    XorShift128x4 g;
    g.SetSeed(seed);
    params.batchCount = n;
    shape.Emit(b, 0, n, params, g);
}

// Angle of a position in the xy plane, degrees in [0, 360).
float AngleDeg(const Vector3f& p)
{
    float a = std::atan2(p.y, p.x) * 180.0f / kPi;
    if (a < -0.01f)
        a += 360.0f;
    return a;
}
} // namespace shapemoduletests

TEST(ShapeModuleEmission, PrimitiveShapesPlaceAndAim)
{
    namespace d = shapemoduletests;
    struct Case
    {
        const char* name;
        std::function<void(ShapeModule&)> setup;
        std::function<void(const Vector3f& pos, const Vector3f& vel)> check;
    };
    const float cbrt001 = std::cbrt(0.01f);
    const Case cases[] = {
        {"sphere surface", [](ShapeModule& s) { s.type = 0, s.radius.value = 2.0f, s.radiusThickness = 0.0f; },
         [](const Vector3f& p, const Vector3f& v) {
             EXPECT_NEAR(d::Len(p), 2.0f, 1e-4f);
             EXPECT_NEAR(v.x, p.x / 2.0f, 1e-4f);
             EXPECT_NEAR(v.z, p.z / 2.0f, 1e-4f);
         }},
        {"sphere volume", [](ShapeModule& s) { s.type = 0, s.radius.value = 1.0f, s.radiusThickness = 1.0f; },
         [&](const Vector3f& p, const Vector3f& v) {
             EXPECT_GE(d::Len(p), cbrt001 - 1e-4f);
             EXPECT_LE(d::Len(p), 1.0f + 1e-5f);
             EXPECT_NEAR(d::Len(v), 1.0f, 1e-4f);
         }},
        {"hemisphere", [](ShapeModule& s) { s.type = 2, s.radius.value = 1.0f; },
         [](const Vector3f& p, const Vector3f& v) {
             EXPECT_GE(p.z, 0.0f);
             EXPECT_GE(v.z, 0.0f);
             EXPECT_NEAR(v.y * d::Len(p), p.y, 1e-4f);
         }},
        {"box", [](ShapeModule& s) { s.type = 5; },
         [](const Vector3f& p, const Vector3f& v) {
             for (int a = 0; a < 3; ++a)
                 EXPECT_LE(std::fabs(p[a]), 0.5f);
             EXPECT_EQ(v, Vector3f(0, 0, 1));
         }},
        {"box shell", [](ShapeModule& s) { s.type = 15; },
         [](const Vector3f& p, const Vector3f&) {
             int onFace = 0;
             for (int a = 0; a < 3; ++a)
                 onFace += std::fabs(p[a]) == 0.5f;
             EXPECT_GE(onFace, 1);
         }},
        {"box edge", [](ShapeModule& s) { s.type = 16; },
         [](const Vector3f& p, const Vector3f&) {
             int onFace = 0;
             for (int a = 0; a < 3; ++a)
                 onFace += std::fabs(p[a]) == 0.5f;
             EXPECT_GE(onFace, 2);
         }},
        {"box shell thick", [](ShapeModule& s) { s.type = 15, s.boxThickness = Vector3f(1, 1, 1); },
         [](const Vector3f& p, const Vector3f&) {
             for (int a = 0; a < 3; ++a)
                 EXPECT_LE(std::fabs(p[a]), 0.5f);
         }},
        {"circle", [](ShapeModule& s) { s.type = 10, s.radius.value = 2.0f, s.radiusThickness = 1.0f; },
         [](const Vector3f& p, const Vector3f& v) {
             EXPECT_EQ(p.z, 0.0f);
             EXPECT_GE(d::Len(p), 0.01f - 1e-5f);
             EXPECT_LE(d::Len(p), 2.0f + 1e-5f);
             EXPECT_NEAR(v.x * d::Len(p), p.x, 1e-4f);
         }},
        {"cone angle 0", [](ShapeModule& s) { s.type = 4, s.angle = 0.0f, s.radius.value = 3.0f; },
         [](const Vector3f& p, const Vector3f& v) {
             EXPECT_EQ(p.z, 0.0f);
             EXPECT_LE(std::hypot(p.x, p.y), 3.0f + 1e-5f);
             EXPECT_NEAR(v.x, 0.0f, 1e-6f);
             EXPECT_NEAR(v.y, 0.0f, 1e-6f);
             EXPECT_NEAR(v.z, 1.0f, 1e-6f);
         }},
        {"cone 45 degrees", [](ShapeModule& s) { s.type = 4, s.angle = 45.0f, s.radiusThickness = 0.0f; },
         [](const Vector3f& p, const Vector3f& v) {
             // On the rim the direction leans out by the full angle.
             EXPECT_NEAR(std::hypot(p.x, p.y), 1.0f, 1e-4f);
             EXPECT_NEAR(v.z, std::sqrt(0.5f), 1e-4f);
             EXPECT_GT(v.x * p.x + v.y * p.y, 0.0f);
         }},
        {"cone volume", [](ShapeModule& s) { s.type = 8, s.angle = 30.0f, s.length = 4.0f; },
         [](const Vector3f& p, const Vector3f& v) {
             EXPECT_GE(p.z, -1e-6f);
             EXPECT_LE(p.z, 4.0f + 1e-4f);
             EXPECT_LE(std::hypot(p.x, p.y), 1.0f + p.z * std::tan(d::kPi / 6.0f) + 1e-4f);
             EXPECT_NEAR(d::Len(v), 1.0f, 1e-4f);
         }},
        {"edge", [](ShapeModule& s) { s.type = 12, s.radius.value = 2.0f; },
         [](const Vector3f& p, const Vector3f& v) {
             EXPECT_LE(std::fabs(p.x), 2.0f);
             EXPECT_EQ(p.y, 0.0f);
             EXPECT_EQ(p.z, 0.0f);
             EXPECT_EQ(v, Vector3f(0, 1, 0));
         }},
        {"donut", [](ShapeModule& s) { s.type = 17, s.radius.value = 2.0f, s.donutRadius = 0.5f; },
         [](const Vector3f& p, const Vector3f& v) {
             const float ring = std::hypot(p.x, p.y) - 2.0f;
             EXPECT_LE(std::hypot(ring, p.z), 0.5f + 1e-4f);
             EXPECT_NEAR(d::Len(v), 1.0f, 1e-4f);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShapeModule shape;
        c.setup(shape);
        ParticleBuffer b;
        d::EmitSeeded(shape, b, 64);
        for (size_t i = 0; i < 64; ++i)
        {
            const Vector3f p = d::Pos(b, i), v = d::Vel(b, i);
            ASSERT_TRUE(std::isfinite(p.x + p.y + p.z + v.x + v.y + v.z));
            c.check(p, v);
        }
    }
}

TEST(ShapeModuleEmission, LegacyAndUnknownKindsLeaveParticles)
{
    namespace d = shapemoduletests;
    for (int type : {1, 3, 7, 9, 11, 18, -1})
    {
        ShapeModule shape;
        shape.type = type;
        ParticleBuffer b;
        d::Fresh(b, 4);
        b.position[0][2] = 7.0f;
        shape.Emit(b, 0, 4, ShapeModule::EmitParams());
        EXPECT_EQ(d::Pos(b, 2), Vector3f(7, 0, 0)) << type;
        EXPECT_EQ(d::Vel(b, 0), Vector3f(0, 0, 0)) << type;
    }
}

TEST(ShapeModuleEmission, ArcAndRadiusModes)
{
    namespace d = shapemoduletests;
    struct Case
    {
        int mode;
        float arc;
        size_t count;
        float phase, phasePrev, spacing;
        float expected[4];
    };
    const Case cases[] = {
        // Burst spread: a full circle leaves no gap, a partial arc ends on its end.
        {3, 360.0f, 4, 0, 0, 0, {0, 90, 180, 270}},
        {3, 180.0f, 3, 0, 0, 0, {0, 90, 180, 0}},
        {3, 360.0f, 1, 0, 0, 0, {0, 0, 0, 0}},
        // Loop: each particle between the step's end (fraction 0) and start (fraction 1) phases.
        {1, 360.0f, 4, 0.25f, 0.0f, 1.0f / 3.0f, {90, 60, 30, 0}},
        // Ping-pong over a 90 degree arc: 1.125 turns folds to the middle.
        {2, 90.0f, 1, 1.125f, 1.125f, 0, {45, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        ShapeModule shape;
        shape.type = 10;
        shape.radiusThickness = 0.0f;
        shape.arc.value = c.arc;
        shape.arc.mode = c.mode;
        shape.arcPhase = c.phase;
        shape.arcPhasePrev = c.phasePrev;
        ShapeModule::EmitParams params;
        params.spacing = c.spacing;
        ParticleBuffer b;
        d::EmitSeeded(shape, b, c.count, 5, params);
        for (size_t i = 0; i < c.count; ++i)
        {
            EXPECT_NEAR(d::Len(d::Pos(b, i)), 1.0f, 1e-4f);
            EXPECT_NEAR(d::AngleDeg(d::Pos(b, i)), c.expected[i], 0.01f) << "mode " << c.mode << " particle " << i;
        }
    }

    // A phase exactly at a fold stays just inside the arc's end.
    ShapeModule fold;
    fold.type = 10;
    fold.radiusThickness = 0.0f;
    fold.arc.value = 90.0f;
    fold.arc.mode = 2;
    fold.arcPhase = fold.arcPhasePrev = 1.25f;
    ParticleBuffer b;
    d::EmitSeeded(fold, b, 1);
    EXPECT_NEAR(d::AngleDeg(d::Pos(b, 0)), 90.0f, 0.01f);
    EXPECT_LT(d::AngleDeg(d::Pos(b, 0)), 90.0f);

    // An edge in burst spread: ends and middle.
    ShapeModule edge;
    edge.type = 12;
    edge.radius.value = 1.0f;
    edge.radius.mode = 3;
    d::EmitSeeded(edge, b, 3);
    EXPECT_FLOAT_EQ(b.position[0][0], -1.0f);
    EXPECT_FLOAT_EQ(b.position[0][1], 0.0f);
    EXPECT_FLOAT_EQ(b.position[0][2], 1.0f);

    // Random arc with spread snaps to steps of a quarter of the arc.
    ShapeModule snapped;
    snapped.type = 10;
    snapped.radiusThickness = 0.0f;
    snapped.arc.spread = 0.25f;
    d::EmitSeeded(snapped, b, 32);
    for (size_t i = 0; i < 32; ++i)
    {
        const float a = d::AngleDeg(d::Pos(b, i));
        EXPECT_NEAR(std::fmod(a + 0.01f, 90.0f), 0.01f, 0.02f) << a;
    }
}

TEST(ShapeModuleEmission, PhasesAdvanceBySpeed)
{
    ShapeModule shape;
    shape.radius.speed.Set(kMinMaxCurveConstant, 2.0f);
    shape.arc.speed.Set(kMinMaxCurveConstant, 1.0f);
    shape.AdvancePhases(0.0f, 0.5f);
    shape.AdvancePhases(0.1f, 0.5f);
    EXPECT_FLOAT_EQ(shape.radiusPhase, 2.0f);
    EXPECT_FLOAT_EQ(shape.radiusPhasePrev, 1.0f);
    EXPECT_FLOAT_EQ(shape.arcPhase, 1.0f);
    EXPECT_FLOAT_EQ(shape.arcPhasePrev, 0.5f);
    shape.ResetRun(3);
    EXPECT_EQ(shape.arcPhase, 0.0f);
    EXPECT_EQ(shape.radiusPhasePrev, 0.0f);
}

TEST(ShapeModuleEmission, FinishingStep)
{
    namespace d = shapemoduletests;
    // Random position: the offset moves by exactly the amount (one group, so the shape's draws
    // come first and match).
    ShapeModule plain, moved;
    plain.type = moved.type = 0;
    moved.randomPositionAmount = 0.5f;
    ParticleBuffer a, b;
    d::EmitSeeded(plain, a, 4);
    d::EmitSeeded(moved, b, 4);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(d::Len(d::Pos(b, i) - d::Pos(a, i)), 0.5f, 1e-4f);

    // Spherical direction 1 points straight out from the centre, even for a box.
    ShapeModule box;
    box.type = 5;
    box.sphericalDirectionAmount = 1.0f;
    d::EmitSeeded(box, a, 8);
    for (size_t i = 0; i < 8; ++i)
    {
        const Vector3f p = d::Pos(a, i), v = d::Vel(a, i);
        EXPECT_NEAR(v.x, p.x / d::Len(p), 1e-4f);
        EXPECT_NEAR(v.z, p.z / d::Len(p), 1e-4f);
    }

    // Shape transform: position, rotation (90 degrees about z) and scale, then the emitter's 3x3.
    ShapeModule edge;
    edge.type = 12;
    edge.radius.mode = 3;
    edge.m_Position = Vector3f(0, 0, 1);
    edge.m_Rotation = Vector3f(0, 0, 90);
    edge.m_Scale = Vector3f(2, 1, 1);
    Matrix4x4f emitter;
    emitter.SetIdentity();
    emitter.Get(0, 3) = 100.0f; // translation is the main module's business
    ShapeModule::EmitParams params;
    params.emitterMatrix = &emitter;
    params.shapeScale = Vector3f(1.5f, 1, 1);
    d::EmitSeeded(edge, a, 2, 5, params);
    EXPECT_NEAR(a.position[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(a.position[1][0], -3.0f, 1e-5f); // x = -1 scaled by 3, turned onto y
    EXPECT_NEAR(a.position[2][0], 1.0f, 1e-5f);
    EXPECT_NEAR(a.velocity[0][0], -1.0f, 1e-5f); // +y turned to -x
    EXPECT_NEAR(a.velocity[1][0], 0.0f, 1e-5f);

    // Align to direction straight along +y: the degenerate branch, no NaN.
    ShapeModule up;
    up.type = 12;
    up.alignToDirection = true;
    b.SetCount(0);
    b.Enable3DRotation();
    b.EnableAxisOfRotation();
    d::Fresh(b, 4);
    for (size_t i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            b.rotation[k][i] = 0.0f;
    XorShift128x4 g;
    g.SetSeed(1);
    up.Emit(b, 0, 4, ShapeModule::EmitParams(), g);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(b.rotation[0][i], -d::kPi / 2.0f, 1e-5f);
        EXPECT_NEAR(b.rotation[1][i], -d::kPi / 2.0f, 1e-5f);
        // Axis from the direction (-dy, dx, 0) = (-1, 0, 0).
        EXPECT_NEAR(b.axisOfRotation[0][i], -1.0f, 1e-5f);
        EXPECT_NEAR(b.axisOfRotation[1][i], 0.0f, 1e-5f);
    }
    // A level direction: pitch 0, heading from atan2(x, -z).
    ShapeModule cone;
    cone.type = 4;
    cone.angle = 0.0f;
    cone.alignToDirection = true;
    d::Fresh(b, 4);
    for (size_t i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            b.rotation[k][i] = 0.0f;
    cone.Emit(b, 0, 4, ShapeModule::EmitParams(), g);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(b.rotation[0][i], 0.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(b.rotation[1][i]), d::kPi, 1e-5f);
        // Direction along z gives no axis: the position decides, else (0, 1, 0).
        const float ax = b.axisOfRotation[0][i], ay = b.axisOfRotation[1][i];
        EXPECT_NEAR(ax * ax + ay * ay, 1.0f, 1e-4f);
    }
}

TEST(ShapeModuleEmission, DegenerateSettingsStayFinite)
{
    namespace d = shapemoduletests;
    for (int type : {0, 2, 4, 5, 8, 10, 12, 15, 16, 17})
        for (int mode = 0; mode < 4; ++mode)
        {
            ShapeModule shape;
            shape.type = type;
            shape.arc.value = 0.0f;
            shape.arc.mode = mode;
            shape.radius.mode = mode;
            shape.radius.value = 0.01f;
            shape.radius.spread = 1.0f;
            shape.angle = 90.0f;
            shape.length = 0.0f;
            shape.m_Scale = Vector3f(0, 0, 0);
            shape.randomDirectionAmount = 1.0f;
            shape.sphericalDirectionAmount = 1.0f;
            shape.alignToDirection = true;
            shape.arcPhase = 3.7f;
            ParticleBuffer b;
            b.Enable3DRotation();
            b.EnableAxisOfRotation();
            d::EmitSeeded(shape, b, 9, 11);
            for (size_t i = 0; i < 9; ++i)
            {
                float sum = 0.0f;
                for (int a = 0; a < 3; ++a)
                    sum += b.position[a][i] + b.velocity[a][i] + b.rotation[a][i] + b.axisOfRotation[a][i];
                EXPECT_TRUE(std::isfinite(sum)) << "type " << type << " mode " << mode;
            }
        }
}

TEST(ShapeModuleEmission, SeededSphereReproducesStoredStarts)
{
    namespace d = shapemoduletests;
    ShapeModule shape;
    shape.type = 0;
    shape.radius.value = 2.0f;
    ParticleBuffer b;
    d::EmitSeeded(shape, b, 6, 1234);
    const float expected[6][3] = {
        // Seed 1234, radius 2, whole volume; the first four checked by hand from the lanes'
        // draws (u1 height, u2 turn, u3 radial fraction).
        {0.183100f, 0.960878f, -1.073313f},
        {1.215315f, 1.204404f, -0.921475f},
        {1.060110f, 0.369284f, 0.238717f},
        {0.623270f, 0.623680f, -1.730798f},
        {1.816331f, -0.041002f, 0.257732f},
        {1.408574f, -0.951785f, 0.893532f},
    };
    for (size_t i = 0; i < 6; ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(b.position[a][i], expected[i][a], 1e-4f) << i << " " << a;
    // The module's own stream continues across calls; a reseed starts it again.
    shape.ResetRun(1234);
    ParticleBuffer c;
    d::Fresh(c, 6);
    shape.Emit(c, 0, 6, ShapeModule::EmitParams());
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(d::Pos(c, i), d::Pos(b, i));
    d::Fresh(c, 6);
    shape.Emit(c, 0, 6, ShapeModule::EmitParams());
    EXPECT_NE(d::Pos(c, 0), d::Pos(b, 0));
}

TEST(ShapeModuleBounds, ShapeBoxesAndDirections)
{
    struct Case
    {
        int type;
        float randomDirection;
        float travel[2];
        Vector3f mn, mx;
    };
    const Case cases[] = {
        {0, 0.0f, {0, 3}, Vector3f(-5, -5, -5), Vector3f(5, 5, 5)},
        {2, 0.0f, {0, 3}, Vector3f(-5, -5, 0), Vector3f(5, 5, 5)},
        {4, 0.0f, {0, 5}, Vector3f(-2, -2, 0), Vector3f(2, 2, 5)}, // angle 0: straight up
        {5, 0.0f, {-1, 2}, Vector3f(-0.5f, -0.5f, -1), Vector3f(0.5f, 0.5f, 2.5f)},
        {12, 0.0f, {0, 1}, Vector3f(-2, -0.1f, -0.1f), Vector3f(2, 1.1f, 0.1f)},
        {5, 1.0f, {-2, 0}, Vector3f(-2, -2, -2), Vector3f(2, 2, 2)}, // travel made absolute
        {7, 0.0f, {0, 9}, Vector3f(-9, -9, -9), Vector3f(9, 9, 9)},   // legacy: incoming box kept
    };
    for (const Case& c : cases)
    {
        ShapeModule shape;
        shape.type = c.type;
        shape.radius.value = 2.0f;
        shape.angle = 0.0f;
        shape.randomDirectionAmount = c.randomDirection;
        Vector3f mn(-9, -9, -9), mx(9, 9, 9);
        float travel[2] = {c.travel[0], c.travel[1]};
        shape.CalculateProceduralBounds(mn, mx, Vector3f(1, 1, 1), travel);
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(mn[a], c.mn[a], 1e-5f) << "type " << c.type << " axis " << a;
            EXPECT_NEAR(mx[a], c.mx[a], 1e-5f) << "type " << c.type << " axis " << a;
        }
        if (c.randomDirection > 0.0f)
        {
            EXPECT_EQ(travel[0], 2.0f);
        }
    }
    // The shape's scale, then the system's.
    ShapeModule sphere;
    sphere.type = 0;
    sphere.radius.value = 2.0f;
    sphere.m_Scale = Vector3f(2, 1, 1);
    Vector3f mn, mx;
    float none[2] = {0, 0};
    sphere.CalculateProceduralBounds(mn, mx, Vector3f(1, 1, 0.5f), none);
    EXPECT_EQ(mn, Vector3f(-4, -2, -1));
    EXPECT_EQ(mx, Vector3f(4, 2, 1));
}

// The four-lane sine, cosine and cube root of the placements against the library.
TEST(ShapeModuleEmission, LaneMathMatchesTheLibrary)
{
    float worstTrig = 0.0f, worstRoot = 0.0f;
    for (int i = 0; i < 4000; i += 4)
    {
        float a[4], s[4], c[4], x[4], r[4];
        for (int j = 0; j < 4; ++j)
        {
            a[j] = float(i + j) * (6.2831853f / 4000.0f) - (j == 3 ? 7.0f : 0.0f);
            x[j] = 0.01f + float(i + j) * (0.99f / 4000.0f);
        }
        ParticleSinCos4(a, s, c);
        ParticleCbrt4(x, r);
        for (int j = 0; j < 4; ++j)
        {
            worstTrig = std::max(worstTrig, std::max(std::fabs(s[j] - std::sin(a[j])), std::fabs(c[j] - std::cos(a[j]))));
            worstRoot = std::max(worstRoot, std::fabs(r[j] - std::cbrt(x[j])) / std::cbrt(x[j]));
        }
    }
    EXPECT_LT(worstTrig, 1e-6f);
    EXPECT_LT(worstRoot, 1e-6f);
    // Lanes the polynomial form does not take go through the library.
    const float odd[4] = {0.0f, -8.0f, INFINITY, 27.0f};
    float out[4];
    ParticleCbrt4(odd, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], -2.0f);
    EXPECT_EQ(out[2], INFINITY);
    EXPECT_NEAR(out[3], 3.0f, 1e-5f);
}
