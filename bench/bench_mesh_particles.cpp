// Mesh particles: 2000 particles of a 24-vertex, 36-index box written by
// GenerateSingleMeshParticles (positions, normals and colours, indices rebased per particle),
// against a minimal hand loop that builds each particle's matrix and transforms the same
// positions and normals into a plain array with the same indices; the alternating pair also
// over 125 and 500 particles.
#include "bench/BenchPrograms.h"
#include <map>
#include "BenchPair.h"
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/particles/render/ParticleVertexStreams.h"

namespace
{
const size_t kCount = 2000;
const uint32_t kVertices = 24, kIndices = 36;

Mesh* MakeBox()
{
    static bool started = [] {
        InitializeObjectModelRuntime();
        RegisterMeshClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        return true;
    }();
    (void)started;
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->Reset();
    std::vector<Vector3f> p, n;
    std::vector<uint16_t> idx;
    for (int face = 0; face < 6; ++face)
    {
        const int axis = face / 2;
        const float sign = face % 2 == 0 ? 1.0f : -1.0f;
        for (int k = 0; k < 4; ++k)
        {
            float v[3];
            v[axis] = 0.5f * sign;
            v[(axis + 1) % 3] = (k & 1) ? 0.5f : -0.5f;
            v[(axis + 2) % 3] = (k & 2) ? 0.5f : -0.5f;
            p.push_back(Vector3f(v[0], v[1], v[2]));
            float m[3] = {0, 0, 0};
            m[axis] = sign;
            n.push_back(Vector3f(m[0], m[1], m[2]));
        }
        const uint16_t b = uint16_t(face * 4);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
        idx.insert(idx.end(), quad, quad + 6);
    }
    mesh->SetVertices(p.data(), p.size());
    mesh->SetNormals(n.data(), n.size());
    mesh->SetSubMeshCount(1, false);
    mesh->SetIndicesFrom16(idx.data(), uint32_t(idx.size()), 0, kMeshTopologyTriangles, true);
    return mesh;
}

struct Scene
{
    Mesh* mesh = MakeBox();
    ParticleBuffer particles;
    ParticleSystemModules modules;
    ParticleBuildRecord record;
    ParticleRenderSettings settings;
    ParticleMeshTable table;
    std::vector<uint8_t> out;
    std::vector<uint16_t> indices;
    size_t count;

    explicit Scene(size_t particleCount = kCount) : count(particleCount)
    {
        modules.ResetAll();
        particles.Reserve(count);
        particles.SetCount(count);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> pos(-20.0f, 20.0f), size(0.1f, 1.0f), angle(0.0f, 6.28f);
        for (size_t i = 0; i < count; ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                particles.position[a][i] = pos(rng);
                particles.velocity[a][i] = particles.animatedVelocity[a][i] = 0.0f;
            }
            particles.rotation[2][i] = angle(rng);
            particles.startSize[0][i] = size(rng);
            particles.color[i] = ColorRGBA32(200, 100, 50, 255);
            particles.randomSeed[i] = uint32_t(i);
            particles.lifetimePercent[i] = 50.0f;
            particles.invStartLifetime[i] = 1.0f;
        }
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        record.worldToCamera.SetIdentity();
        record.worldToCamera.Get(2, 2) = -1.0f;
        record.cameraToWorld = record.worldToCamera;
        record.simulationToWorld.SetIdentity();
        record.simulationToCamera = record.worldToCamera;
        record.systemRotation.SetIdentity();
        record.systemScale = Vector3f(1, 1, 1);
        record.uvLayout = 1u | (1u << 12);
        record.frameCount = 1.0f;
        record.inverseTilesX = record.inverseTilesY = 1.0f;
        std::memset(static_cast<void*>(&settings), 0, sizeof(settings));
        settings.m_RenderMode = kParticleRenderMesh;
        settings.m_RenderAlignment = kParticleAlignWorld;
        std::memset(settings.m_VertexStreams, kParticleStreamListEnd, sizeof(settings.m_VertexStreams));
        settings.resolvedMeshes[0] = mesh;
        BuildVertexStreamLayout(settings);
        std::memset(static_cast<void*>(&table), 0, sizeof(table));
        table.meshCount = 1;
        table.chunkCount = 1;
        table.largestMeshVertexCount = int32_t(kVertices);
        table.chunkEndParticle[0] = int32_t(count);
        table.chunkEndVertex[0] = int32_t(count * kVertices);
        table.chunkEndIndex[0] = int32_t(count * kIndices);
        const SharedMeshData& shared = mesh->GetSharedData();
        table.meshes[0] = ParticleMeshTable::Entry{int32_t(kIndices), shared.GetIndices(),
                                                   const_cast<SharedMeshData*>(&shared)};
        out.resize(count * kVertices * settings.vertexStride + 64);
        indices.resize(count * kIndices + 8);
    }
};

Scene& GetScene(size_t count = kCount)
{
    static std::map<size_t, Scene> scenes;
    return scenes.try_emplace(count, count).first->second;
}

void BM_GenerateSingleMeshParticles(benchmark::State& state)
{
    Scene& s = GetScene();
    ParticleScratchArrays scratch = AllocateParticleScratch(kCount, false, false);
    ComputeParticleColors(s.modules, s.particles, scratch);
    for (auto _ : state)
    {
        GenerateSingleMeshParticles(s.table, s.record, s.particles, scratch, s.settings, s.modules, s.out.data(),
                                    s.indices.data());
        benchmark::DoNotOptimize(s.out.data());
        benchmark::ClobberMemory();
    }
    FreeParticleScratch(scratch);
    state.counters["stride"] = double(s.settings.vertexStride);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}
BENCHMARK(BM_GenerateSingleMeshParticles)->Unit(benchmark::kMicrosecond);

// The minimal loop: a rotation about z and a uniform size per particle, positions and normals
// through it, the colour copied, the indices rebased.
struct HandLoop
{
    Scene& s;
    Vector3f positions[kVertices], normals[kVertices];
    const uint16_t* meshIndices = nullptr;
    explicit HandLoop(Scene& scene) : s(scene)
    {
        s.mesh->ExtractVertexArray(positions);
        const SharedMeshData& shared = s.mesh->GetSharedData();
        const VertexChannelPointer np = shared.vertexData.GetChannelPointer(kShaderChannelNormal, 0);
        for (uint32_t j = 0; j < kVertices; ++j)
            std::memcpy(&normals[j], np.data + j * np.stride, 12);
        meshIndices = shared.GetIndices();
    }
    void Run()
    {
        const ParticleBuffer& ps = s.particles;
        const uint32_t stride = 28;
        uint8_t* out = s.out.data();
        uint16_t* idx = s.indices.data();
        for (size_t i = 0; i < s.count; ++i)
        {
            const float c = std::cos(ps.rotation[2][i]), sn = std::sin(ps.rotation[2][i]);
            const float k = ps.startSize[0][i];
            const float m[9] = {c * k, sn * k, 0, -sn * k, c * k, 0, 0, 0, k};
            const float t[3] = {ps.position[0][i], ps.position[1][i], ps.position[2][i]};
            for (uint32_t j = 0; j < kVertices; ++j)
            {
                const Vector3f& p = positions[j];
                const Vector3f& n = normals[j];
                float v[6];
                for (int r = 0; r < 3; ++r)
                {
                    v[r] = m[r] * p.x + m[3 + r] * p.y + m[6 + r] * p.z + t[r];
                    v[3 + r] = (m[r] * n.x + m[3 + r] * n.y + m[6 + r] * n.z) / k;
                }
                std::memcpy(out, v, 24);
                std::memcpy(out + 24, &ps.color[i], 4);
                out += stride;
            }
            const uint16_t base = uint16_t(i * kVertices);
            for (uint32_t j = 0; j < kIndices; ++j)
                idx[j] = uint16_t(meshIndices[j] + base);
            idx += kIndices;
        }
        benchmark::DoNotOptimize(s.out.data());
        benchmark::DoNotOptimize(s.indices.data());
        benchmark::ClobberMemory();
    }
};

void BM_MeshParticlesHandLoop(benchmark::State& state)
{
    HandLoop hand(GetScene());
    for (auto _ : state)
        hand.Run();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}
BENCHMARK(BM_MeshParticlesHandLoop)->Unit(benchmark::kMicrosecond);

// Both alternating in one run: "ratio" is the generator's time over the hand loop's. The
// argument is the particles; 2,000 boxes of 24 vertices are near what one chunk's 16-bit indices
// hold (2,730), so the sizes go down from there.
void BM_MeshParticlesOverHandLoop(benchmark::State& state)
{
    Scene& s = GetScene(size_t(state.range(0)));
    HandLoop hand(s);
    ParticleScratchArrays scratch = AllocateParticleScratch(s.count, false, false);
    ComputeParticleColors(s.modules, s.particles, scratch);
    BenchPair(
        state, 1.5, [] {},
        [&] {
            GenerateSingleMeshParticles(s.table, s.record, s.particles, scratch, s.settings, s.modules, s.out.data(),
                                        s.indices.data());
            benchmark::DoNotOptimize(s.out.data());
            benchmark::ClobberMemory();
        },
        [&hand] { hand.Run(); });
    FreeParticleScratch(scratch);
    BenchWorkSize(state, double(s.count));
}
BENCHMARK(BM_MeshParticlesOverHandLoop)
    ->Arg(kCount)
    ->Arg(kCount / 16)
    ->Arg(kCount / 4)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace

BENCHMARK_MAIN();
