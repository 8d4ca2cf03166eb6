// Particle module kernels over 100,000 particles against scalar hand loops computing the same
// values: the gravity step, colour over lifetime through a blend gradient, an optimised curve,
// velocity over lifetime, force over lifetime, limit velocity and three-dimensional noise, births
// on a sphere and on a 5,000-triangle mesh, the size and rotation kernels, texture-sheet frame
// values and custom data streams, and the drawing order's pair sort against std::sort; 10,000
// particles against six collision planes (against the same bounces by hand) and in medium-quality
// 3D world collision (against the same sweeps issued directly).
#include "bench/BenchPrograms.h"

#include "BenchPair.h"
#include "BenchSkip.h"
#include <algorithm>
#include <vector>
#include "engine/core/math/Gradient.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/modules/ParticleModuleKernels.h"
#include "engine/particles/modules/ParticleNoise.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsModule.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/player/ModuleCallbacks.h"
#include <cmath>
#include <cstring>

namespace
{
const size_t kParticles = 100000;

struct Setup
{
    ParticleBuffer particles;
    ParticleSystemSettings settings;
    ParticleSystemPlayback runtime;
    InitialModule initial;
    ColorModule color;
    MinMaxCurve curve;
    std::vector<ColorRGBA32> out;
    std::vector<float> values;

    Setup() : out(kParticles), values(kParticles)
    {
        size_t start = 0;
        const size_t n = particles.PrepareEmission(kParticles, int32_t(kParticles), start);
        particles.CloseEmissionGap(start, 0, n);
        for (size_t i = 0; i < kParticles; ++i)
        {
            particles.lifetimePercent[i] = float(i % 1000) * 0.1f;
            particles.randomSeed[i] = uint32_t(i * 2654435761u);
            particles.color[i] = ColorRGBA32(200, 150, 100, 255);
            for (int a = 0; a < 3; ++a)
                particles.velocity[a][i] = particles.animatedVelocity[a][i] = 0.0f;
        }
        settings.moveWithTransform = 1;
        initial.gravityModifier.Set(kMinMaxCurveConstant, 1.0f);
        GradientColorKey keys[4] = {{ColorRGBAf(1, 0, 0, 1), 0.0f},
                                    {ColorRGBAf(0, 1, 0, 1), 0.3f},
                                    {ColorRGBAf(0, 0, 1, 1), 0.7f},
                                    {ColorRGBAf(1, 1, 1, 1), 1.0f}};
        GradientAlphaKey alpha[2] = {{1.0f, 0.0f}, {0.5f, 1.0f}};
        color.gradient.GetMaxGradient().SetKeys(keys, 4, alpha, 2);
        curve.Set(kMinMaxCurveCurve, 3.0f);
    }
};

Setup& Shared()
{
    static Setup s;
    return s;
}

void BM_GravityKernel(benchmark::State& state)
{
    Setup& s = Shared();
    const float dt[4] = {0.016f, 0.016f, 0.016f, 0.016f};
    for (auto _ : state)
    {
        s.initial.Update(s.settings, s.runtime, s.particles, 0, kParticles, dt, false);
        benchmark::DoNotOptimize(s.particles.velocity[1].data());
    }
}
BENCHMARK(BM_GravityKernel);

// The hand loop's step: the same work as the kernel, the velocity change on the axes gravity
// has and the per-step animated velocity cleared on all three.
void GravityHandStep(Setup& s)
{
    float g[3];
    s.initial.GetGravity(g);
    const float m = s.initial.gravityModifier.Evaluate(0.0f, 1.0f);
    for (int a = 0; a < 3; ++a)
    {
        const float add = m * 0.016f * g[a];
        if (add == 0.0f)
            continue;
        float* v = s.particles.velocity[a].data();
        for (size_t i = 0; i < kParticles; ++i)
            v[i] += add;
    }
    for (int a = 0; a < 3; ++a)
        std::fill(s.particles.animatedVelocity[a].data(), s.particles.animatedVelocity[a].data() + kParticles, 0.0f);
}

// One step of each from the same velocities leaves the same velocities and animated velocities.
bool GravitySidesAgree(Setup& s)
{
    std::vector<float> before[6], kernel[6];
    for (int a = 0; a < 3; ++a)
    {
        s.particles.animatedVelocity[a][7] = 1.0f;
        before[a].assign(s.particles.velocity[a].begin(), s.particles.velocity[a].end());
        before[3 + a].assign(s.particles.animatedVelocity[a].begin(), s.particles.animatedVelocity[a].end());
    }
    const float dt[4] = {0.016f, 0.016f, 0.016f, 0.016f};
    s.initial.Update(s.settings, s.runtime, s.particles, 0, kParticles, dt, false);
    for (int a = 0; a < 3; ++a)
    {
        kernel[a].assign(s.particles.velocity[a].begin(), s.particles.velocity[a].end());
        kernel[3 + a].assign(s.particles.animatedVelocity[a].begin(), s.particles.animatedVelocity[a].end());
        std::copy(before[a].begin(), before[a].end(), s.particles.velocity[a].begin());
        std::copy(before[3 + a].begin(), before[3 + a].end(), s.particles.animatedVelocity[a].begin());
    }
    GravityHandStep(s);
    for (int a = 0; a < 3; ++a)
        if (!std::equal(kernel[a].begin(), kernel[a].end(), s.particles.velocity[a].begin()) ||
            !std::equal(kernel[3 + a].begin(), kernel[3 + a].end(), s.particles.animatedVelocity[a].begin()))
            return false;
    return true;
}

void BM_GravityHandLoop(benchmark::State& state)
{
    Setup& s = Shared();
    if (!GravitySidesAgree(s))
    {
        state.SkipWithError("the hand loop and the gravity kernel leave different velocities");
        return;
    }
    for (auto _ : state)
    {
        GravityHandStep(s);
        benchmark::DoNotOptimize(s.particles.velocity[1].data());
    }
}
BENCHMARK(BM_GravityHandLoop);

void BM_ColorBlendKernel(benchmark::State& state)
{
    Setup& s = Shared();
    for (auto _ : state)
    {
        s.color.Update(s.particles, s.out.data());
        benchmark::DoNotOptimize(s.out.data());
    }
}
BENCHMARK(BM_ColorBlendKernel);

void BM_ColorBlendHandLoop(benchmark::State& state)
{
    Setup& s = Shared();
    BakedGradient g;
    BakeGradient(*s.color.gradient.GetMaxGradientIfAny(), g);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kParticles; ++i)
        {
            const float t = s.particles.lifetimePercent[i] * 0.01f;
            int j = 1;
            while (j < g.count - 1 && g.times[j] < t)
                ++j;
            const float span = std::min(std::max(t - g.times[j - 1], 0.0f), 1.0f);
            const int f = int(span * g.invDeltas[j] * 255.0f);
            const ColorRGBA32 lo = g.colors[j - 1], hi = g.colors[j];
            auto ch = [f](int l, int h) { return uint8_t((l + (((h - l) * f + 128) >> 8)) & 0xFF); };
            const ColorRGBA32 c(ch(lo.r, hi.r), ch(lo.g, hi.g), ch(lo.b, hi.b), ch(lo.a, hi.a));
            s.out[i] = MultiplyColor32(s.out[i], c);
        }
        benchmark::DoNotOptimize(s.out.data());
    }
}
BENCHMARK(BM_ColorBlendHandLoop);

void BM_OptimizedCurveKernel(benchmark::State& state)
{
    Setup& s = Shared();
    for (auto _ : state)
    {
        EvaluateCurveOverLifetime(s.curve, s.particles.lifetimePercent.data(), s.particles.randomSeed.data(), 0, 0,
                                  kParticles, s.values.data());
        benchmark::DoNotOptimize(s.values.data());
    }
}
BENCHMARK(BM_OptimizedCurveKernel);

void BM_CurveHandLoop(benchmark::State& state)
{
    Setup& s = Shared();
    for (auto _ : state)
    {
        for (size_t i = 0; i < kParticles; ++i)
            s.values[i] = s.curve.Evaluate(s.particles.lifetimePercent[i] * 0.01f, 0.0f);
        benchmark::DoNotOptimize(s.values.data());
    }
}
BENCHMARK(BM_CurveHandLoop);

// ---- shape, size and rotation modules ----

struct ShapeSetup
{
    ParticleBuffer particles;
    ShapeModule sphere;
    ShapeModule mesh;
    SizeModule size;
    RotationModule rotation;
    std::vector<float> positions; // a 50 x 50 grid of quads: 5,000 triangles
    std::vector<uint16_t> indices;
    ParticleMeshSubMesh subMesh;
    ParticleMeshSource source;

    ShapeSetup()
    {
        size_t start = 0;
        const size_t n = particles.PrepareEmission(kParticles, int32_t(kParticles), start);
        particles.CloseEmissionGap(start, 0, n);
        particles.EnableCurrentSize();
        particles.EnableRotationalSpeed();
        for (size_t i = 0; i < kParticles; ++i)
        {
            particles.lifetimePercent[i] = float(i % 1000) * 0.1f;
            particles.randomSeed[i] = uint32_t(i * 2654435761u);
            particles.startSize[0][i] = 1.0f + float(i % 7);
            particles.rotationalSpeed[2][i] = 0.0f;
            particles.color[i] = ColorRGBA32(255, 255, 255, 255);
        }
        sphere.type = 0;
        sphere.radius.value = 2.0f;
        sphere.radiusThickness = 1.0f;
        const int side = 51;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                // Uneven rows so the areas differ.
                positions.push_back(float(x) * (1.0f + 0.01f * float(y)));
                positions.push_back(float(y));
                positions.push_back(0.0f);
            }
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x)
            {
                const uint16_t a = uint16_t(y * side + x), b = uint16_t(a + 1), c = uint16_t(a + side),
                               d = uint16_t(c + 1);
                const uint16_t quad[6] = {a, b, d, a, d, c};
                indices.insert(indices.end(), quad, quad + 6);
            }
        subMesh.indices16 = indices.data();
        subMesh.indexCount = indices.size();
        source.positions = reinterpret_cast<const uint8_t*>(positions.data());
        source.vertexCount = uint32_t(side * side);
        source.subMeshes = &subMesh;
        source.subMeshCount = 1;
        mesh.type = 6;
        mesh.placementMode = 2;
        BuildParticleTriangleTable(source, false, 0, false, mesh.meshTables);
        size.curve.Set(kMinMaxCurveCurve, 2.0f);
        rotation.curve.Set(kMinMaxCurveCurve, 3.0f);
    }
};

ShapeSetup& Shapes()
{
    static ShapeSetup s;
    return s;
}

void BM_SphereBirthsKernel(benchmark::State& state)
{
    ShapeSetup& s = Shapes();
    ShapeModule::EmitParams params;
    params.batchCount = kParticles;
    XorShift128x4 g;
    g.SetSeed(3);
    for (auto _ : state)
    {
        s.sphere.Emit(s.particles, 0, kParticles, params, g);
        benchmark::DoNotOptimize(s.particles.position[0].data());
    }
}
BENCHMARK(BM_SphereBirthsKernel);

// The births of BM_SphereBirthsKernel written out: the same draws, std::cbrt, std::sin and
// std::cos, the same placement and direction.
void HandSphereBirths(ParticleBuffer& b, const ShapeModule& sphere, XorShift128x4& g, size_t count = kParticles)
{
    const float R = sphere.radius.value;
    const float m = std::max(1.0f - sphere.radiusThickness, 0.01f);
    for (size_t g0 = 0; g0 < count; g0 += 4)
    {
        float u1[4], u2[4], u3[4];
        g.GetFloat(u1);
        g.GetFloat(u2);
        g.GetFloat(u3);
        for (size_t j = 0; j < 4 && g0 + j < count; ++j)
        {
            const size_t i = g0 + j;
            const float c = std::cbrt(1.0f - u3[j] + u3[j] * m);
            const float z = 1.0f - 2.0f * u1[j];
            const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
            const float phi = (1.0f - u2[j]) * 6.2831855f;
            const float v[3] = {r * std::cos(phi), r * std::sin(phi), z};
            const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (int a = 0; a < 3; ++a)
            {
                b.position[a][i] += R * c * v[a];
                b.velocity[a][i] = l > 0.0f ? v[a] / l : (a == 2 ? 1.0f : 0.0f);
            }
        }
    }
}

void BM_SphereBirthsHandLoop(benchmark::State& state)
{
    ShapeSetup& s = Shapes();
    XorShift128x4 g;
    g.SetSeed(3);
    for (auto _ : state)
    {
        HandSphereBirths(s.particles, s.sphere, g);
        benchmark::DoNotOptimize(s.particles.position[0].data());
    }
}
BENCHMARK(BM_SphereBirthsHandLoop);

// Both sides alternating, each from particles at the origin and a generator seeded alike, into
// buffers of their own; "ratio" is the kernel's time over the hand loop's. Checked once: both
// place and aim every particle alike (the kernel's lane math within 1e-4 of the library's). The
// argument is the births (the first of the buffers' 100,000 particles).
void BM_SphereBirthsKernelOverHandLoop(benchmark::State& state)
{
    ShapeSetup& e = Shapes();
    static ShapeSetup hand;
    const size_t count = size_t(state.range(0));
    ShapeModule::EmitParams params;
    params.batchCount = count;
    XorShift128x4 ge, gh;
    auto prepare = [&] {
        for (int a = 0; a < 3; ++a)
        {
            std::fill(e.particles.position[a].begin(), e.particles.position[a].end(), 0.0f);
            std::fill(hand.particles.position[a].begin(), hand.particles.position[a].end(), 0.0f);
        }
        ge.SetSeed(3);
        gh.SetSeed(3);
    };
    auto engine = [&] {
        e.sphere.Emit(e.particles, 0, count, params, ge);
        benchmark::DoNotOptimize(e.particles.position[0].data());
    };
    auto baseline = [&] {
        HandSphereBirths(hand.particles, e.sphere, gh, count);
        benchmark::DoNotOptimize(hand.particles.position[0].data());
    };
    prepare();
    engine();
    baseline();
    size_t differing = 0;
    for (size_t i = 0; i < count; ++i)
        for (int a = 0; a < 3; ++a)
            if (!(std::fabs(e.particles.position[a][i] - hand.particles.position[a][i]) <= 1e-4f) ||
                !(std::fabs(e.particles.velocity[a][i] - hand.particles.velocity[a][i]) <= 1e-4f))
            {
                ++differing;
                break;
            }
    if (differing != 0)
    {
        state.SkipWithError("the hand loop places the particles otherwise than the kernel");
        return;
    }
    BenchPair(state, 0.75, prepare, engine, baseline);
    BenchWorkSize(state, double(count));
}
BENCHMARK(BM_SphereBirthsKernelOverHandLoop)
    ->Arg(kParticles)
    ->Arg(kParticles / 16)
    ->Arg(kParticles / 4)
    ->UseManualTime();

void BM_MeshTriangleBirthsKernel(benchmark::State& state)
{
    ShapeSetup& s = Shapes();
    ShapeModule::EmitParams params;
    params.batchCount = kParticles;
    XorShift128x4 g;
    g.SetSeed(3);
    for (auto _ : state)
    {
        s.mesh.EmitFromMesh(s.particles, 0, kParticles, params, g, s.source);
        benchmark::DoNotOptimize(s.particles.position[0].data());
    }
}
BENCHMARK(BM_MeshTriangleBirthsKernel)->Unit(benchmark::kMillisecond);

// The hand loop a careful programmer writes: running sums of the areas built once per mesh (as the
// engine's table is), then a binary search per particle.
void BM_MeshTriangleBirthsHandLoop(benchmark::State& state)
{
    ShapeSetup& s = Shapes();
    ParticleBuffer& b = s.particles;
    const ParticleMeshShapeTables& t = s.mesh.meshTables;
    const float* p = s.positions.data();
    std::vector<float> running(t.triangles.size());
    float total = 0.0f;
    for (size_t k = 0; k < t.triangles.size(); ++k)
        running[k] = total += t.triangles[k].area;
    XorShift128x4 g;
    g.SetSeed(3);
    for (auto _ : state)
    {
        for (size_t g0 = 0; g0 < kParticles; g0 += 4)
        {
            float u[4], wa[4], wb[4];
            g.GetFloat(u);
            g.GetFloat(wa);
            g.GetFloat(wb);
            for (size_t j = 0; j < 4 && g0 + j < kParticles; ++j)
            {
                const size_t i = g0 + j;
                const float target = t.totalArea * (1.0f - u[j]);
                const size_t found = size_t(std::lower_bound(running.begin(), running.end(), target) - running.begin());
                const size_t record = std::min(found, running.size() - 1);
                float a = wa[j], c = wb[j];
                if (a + c > 1.0f)
                    a = 1.0f - a, c = 1.0f - c;
                const float w[3] = {a, c, 1.0f - a - c};
                const ParticleTriangleRecord& r = t.triangles[record];
                for (int axis = 0; axis < 3; ++axis)
                {
                    float v = 0.0f;
                    for (int k = 0; k < 3; ++k)
                        v += w[k] * p[r.index[k] * 3 + axis];
                    b.position[axis][i] += v;
                }
                b.velocity[0][i] = b.velocity[1][i] = 0.0f;
                b.velocity[2][i] = 1.0f;
            }
        }
        benchmark::DoNotOptimize(b.position[0].data());
    }
}
BENCHMARK(BM_MeshTriangleBirthsHandLoop)->Unit(benchmark::kMillisecond);

void BM_SizeOverLifetimeKernel(benchmark::State& state)
{
    ShapeSetup& s = Shapes();
    for (auto _ : state)
    {
        s.size.Update(s.particles, 0, kParticles);
        benchmark::DoNotOptimize(s.particles.size[0].data());
    }
}
BENCHMARK(BM_SizeOverLifetimeKernel);

void BM_SizeOverLifetimeHandLoop(benchmark::State& state)
{
    ShapeSetup& s = Shapes();
    ParticleBuffer& b = s.particles;
    for (auto _ : state)
    {
        for (size_t i = 0; i < kParticles; ++i)
            b.size[0][i] = b.startSize[0][i] * std::max(0.0f, s.size.curve.Evaluate(b.lifetimePercent[i] * 0.01f, 0.0f));
        benchmark::DoNotOptimize(b.size[0].data());
    }
}
BENCHMARK(BM_SizeOverLifetimeHandLoop);

void BM_RotationOverLifetimeKernel(benchmark::State& state)
{
    ShapeSetup& s = Shapes();
    for (auto _ : state)
    {
        s.rotation.Update(s.particles, 0, kParticles, 0.5f);
        benchmark::DoNotOptimize(s.particles.rotationalSpeed[2].data());
    }
}
BENCHMARK(BM_RotationOverLifetimeKernel);

void BM_RotationOverLifetimeHandLoop(benchmark::State& state)
{
    ShapeSetup& s = Shapes();
    ParticleBuffer& b = s.particles;
    for (auto _ : state)
    {
        for (size_t i = 0; i < kParticles; ++i)
        {
            const float sign = ParticleRandom01(b.randomSeed[i], kParticleRandomRotationSign) > 0.5f ? 1.0f : -1.0f;
            b.rotationalSpeed[2][i] += sign * s.rotation.curve.Evaluate(b.lifetimePercent[i] * 0.01f, 0.0f);
        }
        benchmark::DoNotOptimize(b.rotationalSpeed[2].data());
    }
}
BENCHMARK(BM_RotationOverLifetimeHandLoop);

// ---- velocity and force modules ----

struct MotionSetup
{
    ParticleBuffer particles;
    ParticleSystemSettings settings;
    ParticleSystemPlayback runtime;
    VelocityModule velocity;
    ForceModule force;
    ClampVelocityModule clamp;
    NoiseModule noise;
    std::vector<float> fast[3]; // velocities above the limit, put back before each limit pass

    MotionSetup()
    {
        size_t start = 0;
        const size_t n = particles.PrepareEmission(kParticles, int32_t(kParticles), start);
        particles.CloseEmissionGap(start, 0, n);
        for (size_t i = 0; i < kParticles; ++i)
        {
            particles.lifetimePercent[i] = float(i % 1000) * 0.1f;
            particles.invStartLifetime[i] = 0.5f;
            particles.randomSeed[i] = uint32_t(i * 2654435761u);
            for (int a = 0; a < 3; ++a)
            {
                particles.position[a][i] = std::sin(float(i) * (0.01f + 0.003f * float(a))) * 20.0f;
                particles.velocity[a][i] = float((i * (a + 3)) % 7) - 3.0f;
                particles.animatedVelocity[a][i] = 0.0f;
            }
        }
        settings.moveWithTransform = 0;
        velocity.x.Set(kMinMaxCurveCurve, 2.0f);
        velocity.y.Set(kMinMaxCurveCurve, -1.0f);
        velocity.z.Set(kMinMaxCurveCurve, 0.5f);
        force.x.Set(kMinMaxCurveTwoConstants, 1.0f);
        force.y.Set(kMinMaxCurveTwoConstants, 2.0f);
        force.z.Set(kMinMaxCurveTwoConstants, 3.0f);
        force.x.minScalar = force.y.minScalar = force.z.minScalar = -1.0f;
        force.randomizePerFrame = true;
        force.SeedRandomPerFrame(9);
        clamp.magnitude.Set(kMinMaxCurveConstant, 2.0f);
        clamp.dampen = 0.5f;
        noise.quality = 2;
        noise.octaves = 2;
        for (int a = 0; a < 3; ++a)
            fast[a].assign(particles.velocity[a].data(), particles.velocity[a].data() + kParticles);
    }
    void RestoreVelocities()
    {
        for (int a = 0; a < 3; ++a)
            std::copy(fast[a].begin(), fast[a].end(), particles.velocity[a].data());
    }
};

MotionSetup& Motion()
{
    static MotionSetup s;
    return s;
}

void BM_VelocityOverLifetimeKernel(benchmark::State& state)
{
    MotionSetup& s = Motion();
    for (auto _ : state)
    {
        s.velocity.Update(s.settings, s.runtime, s.particles, 0, kParticles);
        benchmark::DoNotOptimize(s.particles.animatedVelocity[0].data());
    }
}
BENCHMARK(BM_VelocityOverLifetimeKernel);

void BM_VelocityOverLifetimeHandLoop(benchmark::State& state)
{
    MotionSetup& s = Motion();
    const MinMaxCurve* curves[3] = {&s.velocity.x, &s.velocity.y, &s.velocity.z};
    for (auto _ : state)
    {
        for (size_t i = 0; i < kParticles; ++i)
        {
            const float t = s.particles.lifetimePercent[i] * 0.01f;
            for (int a = 0; a < 3; ++a)
                s.particles.animatedVelocity[a][i] += curves[a]->Evaluate(t, 0.0f);
        }
        benchmark::DoNotOptimize(s.particles.animatedVelocity[0].data());
    }
}
BENCHMARK(BM_VelocityOverLifetimeHandLoop);

void BM_ForceOverLifetimeKernel(benchmark::State& state)
{
    MotionSetup& s = Motion();
    for (auto _ : state)
    {
        s.force.Update(s.settings, s.runtime, s.particles, 0, kParticles, 0.016f, nullptr);
        benchmark::DoNotOptimize(s.particles.velocity[0].data());
    }
}
BENCHMARK(BM_ForceOverLifetimeKernel);

void BM_ForceOverLifetimeHandLoop(benchmark::State& state)
{
    MotionSetup& s = Motion();
    const MinMaxCurve* curves[3] = {&s.force.x, &s.force.y, &s.force.z};
    XorShift128x4 generator;
    generator.SetSeed(9);
    for (auto _ : state)
    {
        for (size_t g = 0; g < kParticles; g += 4)
        {
            float r[3][4];
            for (int a = 0; a < 3; ++a)
                generator.GetFloat(r[a]);
            for (size_t j = 0; j < 4 && g + j < kParticles; ++j)
                for (int a = 0; a < 3; ++a)
                {
                    const MinMaxCurve& c = *curves[a];
                    s.particles.velocity[a][g + j] += (c.minScalar + r[a][j] * (c.scalar - c.minScalar)) * 0.016f;
                }
        }
        benchmark::DoNotOptimize(s.particles.velocity[0].data());
    }
}
BENCHMARK(BM_ForceOverLifetimeHandLoop);

void BM_LimitVelocityKernel(benchmark::State& state)
{
    MotionSetup& s = Motion();
    for (auto _ : state)
    {
        s.RestoreVelocities();
        s.clamp.Update(s.settings, s.runtime, s.particles, 0, kParticles, 0.016f, nullptr);
        benchmark::DoNotOptimize(s.particles.velocity[0].data());
    }
}
BENCHMARK(BM_LimitVelocityKernel);

void BM_LimitVelocityHandLoop(benchmark::State& state)
{
    MotionSetup& s = Motion();
    ParticleBuffer& b = s.particles;
    for (auto _ : state)
    {
        s.RestoreVelocities();
        const float k = 1.0f - std::pow(1.0f - s.clamp.dampen, 30.0f * 0.016f);
        const float limit = s.clamp.magnitude.scalar;
        for (size_t i = 0; i < kParticles; ++i)
        {
            const float x = b.velocity[0][i] + b.animatedVelocity[0][i];
            const float y = b.velocity[1][i] + b.animatedVelocity[1][i];
            const float z = b.velocity[2][i] + b.animatedVelocity[2][i];
            const float speed = std::sqrt(x * x + y * y + z * z);
            if (speed <= limit || speed == 0.0f)
                continue;
            const float scale = (speed + (limit - speed) * k) / speed;
            b.velocity[0][i] = x * scale - b.animatedVelocity[0][i];
            b.velocity[1][i] = y * scale - b.animatedVelocity[1][i];
            b.velocity[2][i] = z * scale - b.animatedVelocity[2][i];
        }
        benchmark::DoNotOptimize(b.velocity[0].data());
    }
}
BENCHMARK(BM_LimitVelocityHandLoop);

// The noise step on the calling thread alone (no job queue yet) and split over the workers.
void BM_Noise3DTwoOctavesKernel(benchmark::State& state)
{
    MotionSetup& s = Motion();
    const bool workers = state.range(0) != 0;
    if (workers && GetJobQueueThreadCount() == 0)
        CreateJobQueue("Bench", "Worker", -1);
    if (!workers && GetJobQueueThreadCount() != 0)
    {
        BenchSkip(state, "the job queue exists already (run this case on its own)");
        return;
    }
    for (auto _ : state)
    {
        s.noise.Update(s.settings, s.particles, 0, kParticles, 0.016f, nullptr, false, 0.0f);
        benchmark::DoNotOptimize(s.particles.animatedVelocity[0].data());
    }
    state.counters["workers"] = double(GetJobQueueThreadCount());
}

void BM_Noise3DTwoOctavesHandLoop(benchmark::State& state)
{
    MotionSetup& s = Motion();
    ParticleBuffer& b = s.particles;
    XorShift128 offsets(s.settings.randomSeed);
    const float ox = offsets.GetFloat() * 100.0f, oy = offsets.GetFloat() * 100.0f, oz = offsets.GetFloat() * 100.0f;
    const NoiseModule& m = s.noise;
    for (auto _ : state)
    {
        const float f = m.frequency, q = 1.0f / f;
        for (size_t i = 0; i < kParticles; ++i)
        {
            const float x = b.position[0][i] + ox, y = b.position[1][i] + oy, z = b.position[2][i] + oz;
            const ParticleNoiseDerivatives A =
                ParticleFractalNoise(3, z, y, x, f, m.octaves, m.octaveScale, m.octaveMultiplier);
            const ParticleNoiseDerivatives B =
                ParticleFractalNoise(3, x + 100.0f, z, y, f, m.octaves, m.octaveScale, m.octaveMultiplier);
            const ParticleNoiseDerivatives C =
                ParticleFractalNoise(3, y, x + 100.0f, z, f, m.octaves, m.octaveScale, m.octaveMultiplier);
            b.animatedVelocity[0][i] += q * (C.d0 - B.d1);
            b.animatedVelocity[1][i] += q * (A.d0 - C.d1);
            b.animatedVelocity[2][i] += q * (B.d0 - A.d1);
        }
        benchmark::DoNotOptimize(b.animatedVelocity[0].data());
    }
}

// ---- texture sheet, custom data and the drawing order ----

struct SheetSetup
{
    ParticleBuffer particles;
    UVModule uv;
    CustomDataModule custom;
    std::vector<float> frames;
    std::vector<ParticleSortEntry> keys, work;

    SheetSetup() : frames(kParticles + 4)
    {
        size_t start = 0;
        const size_t n = particles.PrepareEmission(kParticles, int32_t(kParticles), start);
        particles.CloseEmissionGap(start, 0, n);
        particles.EnableCustomData(0);
        uint32_t state = 99;
        for (size_t i = 0; i < kParticles; ++i)
        {
            particles.lifetimePercent[i] = float(i % 1000) * 0.1f;
            particles.randomSeed[i] = uint32_t(i * 2654435761u);
            state = state * 1664525u + 1013904223u;
            keys.push_back(ParticleSortEntry{uint32_t(i), -float(state >> 8) * 0.001f - 0.001f});
        }
        work = keys;
        uv.enabled = true;
        uv.tilesX = uv.tilesY = 4;
        uv.cycles = 2.0f;
        uv.startFrame.Set(kMinMaxCurveTwoConstants, 0.5f);
        uv.startFrame.minScalar = 0.0f;
        custom.enabled = true;
        custom.mode[0] = 1;
        custom.vectorComponentCount[0] = 4;
        for (int c = 0; c < 4; ++c)
            custom.vectors[0][c].Set(kMinMaxCurveCurve, float(c + 1));
    }
};

SheetSetup& SheetShared()
{
    static SheetSetup s;
    return s;
}

void BM_TextureSheetFramesKernel(benchmark::State& state)
{
    SheetSetup& s = SheetShared();
    for (auto _ : state)
    {
        s.uv.Update(s.particles, s.frames.data());
        benchmark::DoNotOptimize(s.frames.data());
    }
}
BENCHMARK(BM_TextureSheetFramesKernel);

void BM_TextureSheetFramesHandLoop(benchmark::State& state)
{
    SheetSetup& s = SheetShared();
    const UVModule& uv = s.uv;
    for (auto _ : state)
    {
        for (size_t i = 0; i < kParticles; ++i)
        {
            const uint32_t seed = s.particles.randomSeed[i];
            const float start = uv.startFrame.Evaluate(0.0f, ParticleRandom01(seed, 0x56B3DBB0u));
            const float p = uv.frameOverTime.Evaluate(s.particles.lifetimePercent[i] * 0.01f,
                                                      ParticleRandom01(seed, 0x13740583u));
            const float v = start + uv.cycles * p;
            s.frames[i] = v - std::floor(v);
        }
        benchmark::DoNotOptimize(s.frames.data());
    }
}
BENCHMARK(BM_TextureSheetFramesHandLoop);

void BM_CustomDataKernel(benchmark::State& state)
{
    SheetSetup& s = SheetShared();
    for (auto _ : state)
    {
        s.custom.Update(s.particles, 0, kParticles);
        benchmark::DoNotOptimize(s.particles.customData1[3].data());
    }
}
BENCHMARK(BM_CustomDataKernel);

void BM_CustomDataHandLoop(benchmark::State& state)
{
    SheetSetup& s = SheetShared();
    for (auto _ : state)
    {
        for (size_t i = 0; i < kParticles; ++i)
            for (int c = 0; c < 4; ++c)
                s.particles.customData1[c][i] = s.custom.vectors[0][c].Evaluate(
                    s.particles.lifetimePercent[i] * 0.01f,
                    ParticleRandom01(s.particles.randomSeed[i], 0x73A7F7BBu + uint32_t(c)));
        benchmark::DoNotOptimize(s.particles.customData1[3].data());
    }
}
BENCHMARK(BM_CustomDataHandLoop);

void BM_ParticlePairSort(benchmark::State& state)
{
    SheetSetup& s = SheetShared();
    for (auto _ : state)
    {
        s.work = s.keys;
        SortParticlePairsDescending(s.work.data(), s.work.data() + s.work.size(), s.work.size());
        benchmark::DoNotOptimize(s.work.data());
    }
}
BENCHMARK(BM_ParticlePairSort);

void BM_StdSortPairs(benchmark::State& state)
{
    SheetSetup& s = SheetShared();
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    for (auto _ : state)
    {
        s.work = s.keys;
        std::sort(s.work.begin(), s.work.end(),
                  [&](const ParticleSortEntry& a, const ParticleSortEntry& b) { return bits(a.key) > bits(b.key); });
        benchmark::DoNotOptimize(s.work.data());
    }
}
BENCHMARK(BM_StdSortPairs);

// ---- collision: six planes, and medium-quality world collision in 3D ----

void StartCollisionWorld()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetBehaviourClassImplementation();
    SetTransformClassImplementations();
    PhysicsManager::RegisterClassImplementation();
    RegisterPhysicsClasses();
    RegisterParticleSystemClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    GetTypeRegistry()->PostInitializeAllClasses();
    GetMessageHandler().ResolveCallbacks();
    // No job system: the queries need none, and the noise pair below makes its own queue.
    CreateTransformDispatches();
    PhysicsManager* manager = static_cast<PhysicsManager*>(
        Object::Produce(&TypeStorage::PhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
    manager->Reset();
    SetManagerPtr(kPhysicsManagerSlot, manager);
    manager->PostLoad(0);
    static ModuleCallbacks callbacks;
    RegisterPhysicsModule(callbacks);
    callbacks.initialize.Invoke<>();
}

GameObject* MakeCollisionObject(const Vector3f& at)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    t->SetPosition(at);
    return go;
}

const size_t kCollisionParticles = 10000;

// 10,000 particles in a 10-unit box falling at 5 units per second, step 1/60 s; the planes are
// the box's six faces facing inwards (a tenth of the particles lie within a radius of a face).
struct CollisionSetup
{
    ParticleSystem* system = nullptr;
    std::vector<float> start[6]; // position x, y, z and velocity x, y, z
    float normals[6][3];
    float distances[6];
    const float step = 1.0f / 60.0f;

    CollisionSetup()
    {
        StartCollisionWorld();
        GameObject* go = MakeCollisionObject(Vector3f(0, 0, 0));
        system = static_cast<ParticleSystem*>(
            Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        system->Reset();
        go->AddComponentInternal(system);
        system->GetSettings().moveWithTransform = 1;
        ParticleBuffer& b = system->GetParticles();
        size_t first = 0;
        b.CloseEmissionGap(first, 0, b.PrepareEmission(kCollisionParticles, int32_t(kCollisionParticles), first));
        XorShift128 random(77);
        for (int a = 0; a < 6; ++a)
            start[a].resize(kCollisionParticles);
        for (size_t i = 0; i < kCollisionParticles; ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                start[a][i] = random.GetFloat() * 10.0f - 5.0f;
                start[3 + a][i] = random.GetFloat() * 10.0f - 5.0f;
            }
            b.startSize[0][i] = 0.2f;
            b.lifetimePercent[i] = 10.0f;
            b.invStartLifetime[i] = 0.5f;
            for (int a = 0; a < 3; ++a)
                b.animatedVelocity[a][i] = 0.0f;
        }
        // Box faces: up (0, 1, 0) at y = -5, down at y = 5, and so on.
        const Vector3f axes[6] = {Vector3f(0, 1, 0), Vector3f(0, -1, 0), Vector3f(1, 0, 0),
                                  Vector3f(-1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
        const Quaternionf turns[6] = {Quaternionf(0, 0, 0, 1), EulerToQuaternion(Vector3f(3.14159265f, 0, 0)),
                                      EulerToQuaternion(Vector3f(0, 0, -1.5707964f)),
                                      EulerToQuaternion(Vector3f(0, 0, 1.5707964f)),
                                      EulerToQuaternion(Vector3f(1.5707964f, 0, 0)),
                                      EulerToQuaternion(Vector3f(-1.5707964f, 0, 0))};
        CollisionModule& c = system->GetModules().collision;
        c.enabled = true;
        for (int k = 0; k < 6; ++k)
        {
            GameObject* plane = MakeCollisionObject(axes[k] * -5.0f);
            plane->QueryTransform()->SetRotation(turns[k]);
            c.planes[k].instanceID = plane->QueryTransform()->GetInstanceID();
        }
        c.m_Bounce.Set(kMinMaxCurveConstant, 0.8f);
        c.m_Dampen.Set(kMinMaxCurveConstant, 0.1f);
        ParticleUpdateContext context(*system);
        c.PrepareStep(context);
        for (size_t k = 0; k < context.collisionPlanes.size() && k < 6; ++k)
        {
            for (int a = 0; a < 3; ++a)
                normals[k][a] = context.collisionPlanes[k].normal[a];
            distances[k] = context.collisionPlanes[k].distance;
        }
    }
    void Reload()
    {
        ParticleBuffer& b = system->GetParticles();
        for (int a = 0; a < 3; ++a)
        {
            std::memcpy(b.position[a].data(), start[a].data(), kCollisionParticles * sizeof(float));
            std::memcpy(b.velocity[a].data(), start[3 + a].data(), kCollisionParticles * sizeof(float));
        }
        // Every particle near a face: pushed out to the box's skin along its largest axis.
        for (size_t i = 0; i < kCollisionParticles; i += 10)
            b.position[1][i] = -4.95f;
    }
};

CollisionSetup& CollisionShared()
{
    static CollisionSetup s;
    return s;
}

void BM_SixPlanesCollision(benchmark::State& state)
{
    CollisionSetup& s = CollisionShared();
    CollisionModule& c = s.system->GetModules().collision;
    c.type = 0;
    const float steps[4] = {s.step, s.step, s.step, s.step};
    ParticleUpdateContext context(*s.system);
    c.PrepareStep(context);
    for (auto _ : state)
    {
        state.PauseTiming();
        s.Reload();
        state.ResumeTiming();
        c.Update(context, s.system->GetParticles(), 0, steps);
        benchmark::DoNotOptimize(s.system->GetParticles().velocity[1].data());
    }
}
BENCHMARK(BM_SixPlanesCollision);

// The same bounces by hand: the first plane a particle touches, reflected with the constant
// bounce and dampen (no random draws, no events).
void BM_SixPlanesHandLoop(benchmark::State& state)
{
    CollisionSetup& s = CollisionShared();
    ParticleBuffer& b = s.system->GetParticles();
    const float B = 1.0f - 0.8f, D = 1.0f - 0.1f, r = 0.2f * 0.5f;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.Reload();
        state.ResumeTiming();
        for (size_t i = 0; i < kCollisionParticles; ++i)
        {
            const float p[3] = {b.position[0][i], b.position[1][i], b.position[2][i]};
            const float v[3] = {b.velocity[0][i], b.velocity[1][i], b.velocity[2][i]};
            for (int k = 0; k < 6; ++k)
            {
                const float* n = s.normals[k];
                const float w = n[0] * p[0] + n[1] * p[1] + n[2] * p[2] + s.distances[k];
                if (r < w)
                    continue;
                const float t = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
                if (t == 0.0f)
                    continue;
                const float f = -(w - r) / t;
                float q[3], o[3], R[3], W[3];
                for (int a = 0; a < 3; ++a)
                {
                    q[a] = p[a] + v[a] * f;
                    o[a] = p[a] - q[a];
                }
                const float on = o[0] * n[0] + o[1] * n[1] + o[2] * n[2];
                const float vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
                for (int a = 0; a < 3; ++a)
                {
                    R[a] = (o[a] - 2.0f * on * n[a]) * D;
                    W[a] = (v[a] - 2.0f * vn * n[a]) * D;
                }
                const float rn = R[0] * n[0] + R[1] * n[1] + R[2] * n[2];
                const float wn = W[0] * n[0] + W[1] * n[1] + W[2] * n[2];
                for (int a = 0; a < 3; ++a)
                {
                    b.position[a][i] = q[a] + R[a] - n[a] * rn * B;
                    b.velocity[a][i] = W[a] - n[a] * wn * B;
                }
                break;
            }
        }
        benchmark::DoNotOptimize(b.velocity[1].data());
    }
}
BENCHMARK(BM_SixPlanesHandLoop);

// World collision at medium quality with every particle in the window (the budget covers them):
// the look-ahead sweeps, the cache, the answer; against the same sweeps issued directly.
struct WorldSetup
{
    WorldSetup()
    {
        CollisionShared();
        GameObject* ground = MakeCollisionObject(Vector3f(0, -5.5f, 0));
        BoxCollider* box = static_cast<BoxCollider*>(
            Object::Produce(BoxCollider::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
        box->Reset();
        ground->AddComponentInternal(box);
        box->SetSize(Vector3f(12, 1, 12));
    }
};

void BM_WorldCollisionMedium(benchmark::State& state)
{
    CollisionSetup& s = CollisionShared();
    static WorldSetup world;
    CollisionModule& c = s.system->GetModules().collision;
    c.type = 1;
    c.collisionMode = 0;
    c.quality = 1;
    const float steps[4] = {s.step, s.step, s.step, s.step};
    ParticleUpdateContext context(*s.system);
    c.PrepareStep(context);
    for (auto _ : state)
    {
        state.PauseTiming();
        s.Reload();
        s.system->GetPlayback().collisionRaycastBudget = kCollisionParticles;
        s.system->GetPlayback().collisionWindowStart = 0;
        state.ResumeTiming();
        c.Update(context, s.system->GetParticles(), 0, steps);
        benchmark::DoNotOptimize(s.system->GetParticles().velocity[1].data());
    }
    s.system->GetPlayback().raycastBatch.clear();
    s.system->GetPlayback().raycastBatchPending = false;
}
BENCHMARK(BM_WorldCollisionMedium)->Unit(benchmark::kMillisecond);

void BM_WorldSweepsDirect(benchmark::State& state)
{
    CollisionSetup& s = CollisionShared();
    static WorldSetup world;
    ParticleBuffer& b = s.system->GetParticles();
    const float ahead = 4.0f * 0.5f;
    std::vector<ParticleSweepBlock> blocks(kCollisionParticles / 4);
    ParticleCollisionParameters parameters{};
    parameters.layerMask = -1;
    parameters.maxCandidates = 256;
    const float steps[4] = {s.step, s.step, s.step, s.step};
    for (auto _ : state)
    {
        state.PauseTiming();
        s.Reload();
        for (size_t i = 0; i < kCollisionParticles; ++i)
        {
            ParticleSweepBlock& block = blocks[i / 4];
            const size_t lane = i % 4;
            const float v[3] = {b.velocity[0][i], b.velocity[1][i], b.velocity[2][i]};
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            const float k = length > 0.0f ? ahead / length : 0.0f;
            block.index[lane] = int32_t(i);
            block.startX[lane] = b.position[0][i] - v[0] * s.step;
            block.startY[lane] = b.position[1][i] - v[1] * s.step;
            block.startZ[lane] = b.position[2][i] - v[2] * s.step;
            block.endX[lane] = block.startX[lane] + v[0] * k;
            block.endY[lane] = block.startY[lane] + v[1] * k;
            block.endZ[lane] = block.startZ[lane] + v[2] * k;
            block.radius[lane] = 0.1f;
        }
        state.ResumeTiming();
        dynamic_array<ParticleWorldCollision> hits(kMemTempAlloc);
        dynamic_array<ParticleForceRecord> forces(kMemTempAlloc);
        GetIRaycast()->SweepParticlesAgainstWorld(steps, blocks.data(), int(blocks.size()), int(kCollisionParticles),
                                                  parameters, &hits, &forces);
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(BM_WorldSweepsDirect)->Unit(benchmark::kMillisecond);

// The single-thread pair first: the worker run creates the job queue.
BENCHMARK(BM_Noise3DTwoOctavesHandLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Noise3DTwoOctavesKernel)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Noise3DTwoOctavesKernel)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
