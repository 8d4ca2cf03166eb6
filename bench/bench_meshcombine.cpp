// Mesh combining: 500 meshes of 200 vertices (position, normal, uv, colour) combined with
// rotation-and-translation matrices, against a minimal hand loop transforming positions and
// normals and copying uv and colour into one preallocated buffer; index combining of the same
// meshes (two combines of 250, since indices stay 16-bit) against a hand loop adding offsets,
// and against one that also does the rest of the engine's work: the merged sub-mesh's vertex
// range and the exact box of the positions its indices name. Every hand loop reads each mesh's
// own copy of the data, as the engine reads 500 meshes (not one cache-resident source). The
// index half combines into targets whose positions were transformed (as the bounds baseline's
// are); it runs twice: computing the sub-mesh boxes, and taking the boxes its vertex
// half reported. The index pairs alternate the engine with each hand loop after checking they
// give the same indices (and the same ranges and boxes).
#include "bench/BenchPrograms.h"
#include "BenchPair.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshCombine.h"
#include "engine/graphics/mesh/SharedMeshData.h"

namespace bench_meshcombine
{
const int kMeshes = 500;
const uint32_t kVertices = 200;

struct Source
{
    std::vector<Mesh*> meshes;
    std::vector<MeshCombineInstance> instances;
    // The hand loop's inputs: the same channels as plain arrays (one mesh's worth, copied per
    // mesh below).
    std::vector<Vector3f> positions, normals;
    std::vector<float> uvs;
    std::vector<ColorRGBA32> colors;
    std::vector<int32_t> triangles;
    struct Copy
    {
        std::vector<Vector3f> positions, normals;
        std::vector<float> uvs;
        std::vector<ColorRGBA32> colors;
        std::vector<uint16_t> triangles;
    };
    std::vector<Copy> copies;

    Source()
    {
        positions.resize(kVertices);
        normals.resize(kVertices);
        uvs.resize(kVertices * 2);
        colors.resize(kVertices);
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            positions[v] = Vector3f(float(v % 20), float(v / 20), 0.0f);
            normals[v] = Vector3f(0.0f, 0.0f, 1.0f);
            uvs[2 * v] = float(v % 20) / 20.0f;
            uvs[2 * v + 1] = float(v / 20) / 10.0f;
            colors[v] = ColorRGBA32(uint8_t(v), 128, 255, 255);
        }
        for (uint32_t t = 1; t + 1 < kVertices; ++t)
        {
            triangles.push_back(0);
            triangles.push_back(int32_t(t));
            triangles.push_back(int32_t(t + 1));
        }
        for (int i = 0; i < kMeshes; ++i)
        {
            Mesh* mesh = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
            mesh->SetVertices(positions.data(), kVertices);
            mesh->SetNormals(normals.data(), kVertices);
            mesh->SetUVs(0, uvs.data(), 2, kVertices);
            mesh->SetColors32(colors.data(), kVertices);
            mesh->SetIndicesFrom32(triangles.data(), uint32_t(triangles.size()), 0, kMeshTopologyTriangles, true);
            meshes.push_back(mesh);
            MeshCombineInstance e;
            e.mesh = mesh;
            const float angle = float(i) * 0.1f;
            e.transform.SetTRS(Vector3f(float(i), 0.0f, 0.0f),
                               Quaternionf(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)),
                               Vector3f(1.0f, 1.0f, 1.0f));
            instances.push_back(e);
            Copy c;
            c.positions = positions;
            c.normals = normals;
            c.uvs = uvs;
            c.colors = colors;
            c.triangles.assign(triangles.begin(), triangles.end());
            copies.push_back(std::move(c));
        }
    }
    ~Source()
    {
        for (Mesh* mesh : meshes)
            QUARN_DELETE(mesh, kMemGeometry);
    }
};

Source& GetSource()
{
    static Source source;
    return source;
}

void BM_CombineVertices(benchmark::State& state)
{
    Source& s = GetSource();
    Mesh* target = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
    for (auto _ : state)
    {
        CombineMeshVerticesIntoMesh(s.instances.data(), s.instances.size(), "combined", *target, true);
        benchmark::DoNotOptimize(target->GetSharedData().vertexData.GetDataPtr());
    }
    QUARN_DELETE(target, kMemGeometry);
}
BENCHMARK(BM_CombineVertices)->Unit(benchmark::kMicrosecond);

// The same, also reporting each instance's box (what the index half can take).
void BM_CombineVerticesWithBounds(benchmark::State& state)
{
    Source& s = GetSource();
    Mesh* target = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
    std::vector<MinMaxAABB> bounds(kMeshes);
    for (auto _ : state)
    {
        CombineMeshVerticesIntoMesh(s.instances.data(), s.instances.size(), "combined", *target, true, bounds.data());
        benchmark::DoNotOptimize(target->GetSharedData().vertexData.GetDataPtr());
        benchmark::DoNotOptimize(bounds.data());
    }
    QUARN_DELETE(target, kMemGeometry);
}
BENCHMARK(BM_CombineVerticesWithBounds)->Unit(benchmark::kMicrosecond);

// The same work by hand into one interleaved buffer allocated once: position and normal
// transformed, uv and colour copied.
void BM_HandLoopVertices(benchmark::State& state)
{
    Source& s = GetSource();
    const size_t stride = 12 + 12 + 4 + 8;
    std::vector<uint8_t> out(size_t(kMeshes) * kVertices * stride);
    for (auto _ : state)
    {
        uint8_t* p = out.data();
        for (int i = 0; i < kMeshes; ++i)
        {
            const Matrix4x4f& m = s.instances[i].transform;
            const Source::Copy& c = s.copies[size_t(i)];
            for (uint32_t v = 0; v < kVertices; ++v, p += stride)
            {
                const Vector3f position = m.MultiplyPoint3(c.positions[v]);
                const Vector3f normal = m.MultiplyVector3(c.normals[v]);
                std::memcpy(p, &position, 12);
                std::memcpy(p + 12, &normal, 12);
                std::memcpy(p + 24, &c.colors[v], 4);
                std::memcpy(p + 28, &c.uvs[2 * v], 8);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HandLoopVertices)->Unit(benchmark::kMicrosecond);

// The two index combines' targets, their vertex halves done (positions transformed), and the
// instance boxes that vertex half reported.
struct IndexTargets
{
    Mesh* targets[2];
    std::vector<MinMaxAABB> bounds;
    int per; // meshes a target (the first 2 * per of the source's)
    explicit IndexTargets(int meshes = kMeshes) : bounds(size_t(meshes)), per(meshes / 2)
    {
        Source& s = GetSource();
        for (int t = 0; t < 2; ++t)
        {
            targets[t] = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
            CombineMeshVerticesIntoMesh(s.instances.data() + t * (per), per, "combined", *targets[t],
                                        true, bounds.data() + t * (per));
        }
    }
    ~IndexTargets()
    {
        for (Mesh* target : targets)
            QUARN_DELETE(target, kMemGeometry);
    }
    void Combine(bool knownBounds)
    {
        Source& s = GetSource();
        for (int t = 0; t < 2; ++t)
            CombineMeshIndicesIntoMesh(s.instances.data() + t * (per), per, *targets[t], true, false,
                                       true, knownBounds ? bounds.data() + t * (per) : nullptr);
        benchmark::DoNotOptimize(targets[1]->GetSharedData().indexBuffer.data());
        benchmark::ClobberMemory();
    }
    // Both targets' indices, one after the other.
    std::vector<uint16_t> Indices() const
    {
        std::vector<uint16_t> all;
        for (const Mesh* target : targets)
        {
            const SharedMeshData& d = target->GetSharedData();
            const uint16_t* p = reinterpret_cast<const uint16_t*>(d.indexBuffer.data());
            all.insert(all.end(), p, p + d.indexBuffer.size() / 2);
        }
        return all;
    }
};

void BM_CombineIndices(benchmark::State& state)
{
    IndexTargets targets;
    for (auto _ : state)
        targets.Combine(false);
}
BENCHMARK(BM_CombineIndices)->Unit(benchmark::kMicrosecond);

// The same, with the boxes the vertex half reported passed in (every source sub-mesh here names
// every vertex of its mesh, so they are the sub-meshes' exact boxes).
void BM_CombineIndicesKnownBounds(benchmark::State& state)
{
    IndexTargets targets;
    for (auto _ : state)
        targets.Combine(true);
}
BENCHMARK(BM_CombineIndicesKnownBounds)->Unit(benchmark::kMicrosecond);

// What the range-and-bounds hand loop knows of one target's merged sub-mesh.
struct HandSubMesh
{
    uint32_t lo, hi;
    Vector3f mn, mx;
};

// The plain offset loop: each mesh's indices raised by its vertex offset in its target.
void HandIndices(std::vector<uint16_t>& out, int per = kMeshes / 2)
{
    Source& s = GetSource();
    uint16_t* p = out.data();
    for (int t = 0; t < 2; ++t)
    {
        uint32_t offset = 0;
        for (int i = 0; i < per; ++i, offset += kVertices)
            for (uint16_t index : s.copies[size_t(t * per + i)].triangles)
                *p++ = uint16_t(index + offset);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
}

// The indices as above plus what the engine's sub-mesh must know of them: the vertex range
// (tracked in the same loop) and the box of the combined positions the indices name.
void HandIndicesRangeAndBounds(const std::vector<Vector3f> (&combined)[2], std::vector<uint16_t>& out,
                               HandSubMesh (&subMeshes)[2], int per = kMeshes / 2)
{
    Source& s = GetSource();
    uint16_t* p = out.data();
    for (int t = 0; t < 2; ++t)
    {
        uint16_t* first = p;
        uint32_t offset = 0, lo = 0xFFFF, hi = 0;
        for (int i = 0; i < per; ++i, offset += kVertices)
            for (uint16_t index : s.copies[size_t(t * per + i)].triangles)
            {
                const uint16_t raised = uint16_t(index + offset);
                lo = raised < lo ? raised : lo;
                hi = raised > hi ? raised : hi;
                *p++ = raised;
            }
        Vector3f mn = combined[t][first[0]], mx = mn;
        for (const uint16_t* q = first; q != p; ++q)
        {
            const Vector3f& v = combined[t][*q];
            mn = Vector3f(std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z));
            mx = Vector3f(std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z));
        }
        subMeshes[t] = HandSubMesh{lo, hi, mn, mx};
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
}

void BM_HandLoopIndices(benchmark::State& state)
{
    std::vector<uint16_t> out(GetSource().triangles.size() * kMeshes);
    for (auto _ : state)
        HandIndices(out);
}
BENCHMARK(BM_HandLoopIndices)->Unit(benchmark::kMicrosecond);

void BM_HandLoopIndicesRangeAndBounds(benchmark::State& state)
{
    Source& s = GetSource();
    std::vector<uint16_t> out(s.triangles.size() * kMeshes);
    // The two combined position arrays, as the vertex half leaves them.
    std::vector<Vector3f> combined[2];
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < kMeshes / 2; ++i)
        {
            const Matrix4x4f& m = s.instances[size_t(t * (kMeshes / 2) + i)].transform;
            for (const Vector3f& v : s.copies[size_t(t * (kMeshes / 2) + i)].positions)
                combined[t].push_back(m.MultiplyPoint3(v));
        }
    HandSubMesh subMeshes[2];
    for (auto _ : state)
    {
        HandIndicesRangeAndBounds(combined, out, subMeshes);
        benchmark::DoNotOptimize(subMeshes);
    }
}
BENCHMARK(BM_HandLoopIndicesRangeAndBounds)->Unit(benchmark::kMicrosecond);

// --- Alternating pairs with their outputs checked -----------------------------------------------
// Their argument is the meshes combined, half into each target (the first of the source's: 500,
// 124 and 32; 250 of 200 vertices a target are near what its 16-bit indices hold).

// The index half against the plain offset loop, its output checked first; `knownBounds`: it
// takes the vertex half's boxes, else it computes the sub-mesh boxes itself.
void CombineIndicesOverOffsetLoop(benchmark::State& state, bool knownBounds)
{
    const int meshes = int(state.range(0));
    IndexTargets targets(meshes);
    std::vector<uint16_t> out(GetSource().triangles.size() * size_t(meshes));
    targets.Combine(knownBounds);
    HandIndices(out, targets.per);
    if (targets.Indices() != out)
    {
        state.SkipWithError("the combined indices differ from the offset loop's");
        return;
    }
    BenchPair(
        state, 1.5, [] {}, [&] { targets.Combine(knownBounds); }, [&] { HandIndices(out, targets.per); });
    BenchWorkSize(state, double(meshes));
}

void BM_CombineIndicesKnownBoundsOverOffsetLoop(benchmark::State& state)
{
    CombineIndicesOverOffsetLoop(state, true);
}
BENCHMARK(BM_CombineIndicesKnownBoundsOverOffsetLoop)
    ->Arg(kMeshes)
    ->Arg(32)
    ->Arg(124)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// The original pair.
void BM_CombineIndicesOverOffsetLoop(benchmark::State& state)
{
    CombineIndicesOverOffsetLoop(state, false);
}
BENCHMARK(BM_CombineIndicesOverOffsetLoop)->Arg(kMeshes)->Arg(32)->Arg(124)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The index half computing the sub-mesh boxes against the loop that also finds the range and the
// exact box of the named positions; the indices, ranges and boxes are checked equal.
void BM_CombineIndicesOverRangeAndBoundsLoop(benchmark::State& state)
{
    const int meshes = int(state.range(0));
    IndexTargets targets(meshes);
    std::vector<Vector3f> combined[2];
    for (int t = 0; t < 2; ++t)
    {
        const VertexData& vd = targets.targets[t]->GetSharedData().vertexData;
        for (uint32_t v = 0; v < vd.GetVertexCount(); ++v)
        {
            Vector3f p;
            std::memcpy(&p, vd.GetChannelPointer(kShaderChannelVertex, v).data, sizeof(p));
            combined[t].push_back(p);
        }
    }
    std::vector<uint16_t> out(GetSource().triangles.size() * size_t(meshes));
    HandSubMesh hand[2];
    targets.Combine(false);
    HandIndicesRangeAndBounds(combined, out, hand, targets.per);
    bool same = targets.Indices() == out;
    for (int t = 0; t < 2 && same; ++t)
    {
        const SharedMeshData& d = targets.targets[t]->GetSharedData();
        same = d.subMeshes.size() == 1 && d.subMeshes[0].firstVertex == hand[t].lo &&
               d.subMeshes[0].vertexCount == hand[t].hi - hand[t].lo + 1 &&
               d.subMeshes[0].localAABB == ToAABB(MinMaxAABB(hand[t].mn, hand[t].mx));
    }
    if (!same)
    {
        state.SkipWithError("the combined indices, ranges or boxes differ from the hand loop's");
        return;
    }
    BenchPair(
        state, 1.5, [] {}, [&] { targets.Combine(false); },
        [&] { HandIndicesRangeAndBounds(combined, out, hand, targets.per); });
    BenchWorkSize(state, double(meshes));
}
BENCHMARK(BM_CombineIndicesOverRangeAndBoundsLoop)
    ->Arg(kMeshes)
    ->Arg(32)
    ->Arg(124)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace bench_meshcombine

BENCHMARK_MAIN();
