// Canvas batch rebuild: 2,000 image quads on one canvas, the whole rebuild (render records, depth
// sort, batch generation and geometry fill into a buffer of the canvas layout) against a hand
// loop that transforms the same vertices into a buffer of the same 24-byte layout and writes the
// same indices. Once with one texture and quads side by side, once with the quads cycling
// through 8 textures and overlapping their neighbours. Before timing, the rebuild's geometry is
// checked against the hand loop's (the same bytes for one texture; the same quads, reordered into
// batches, for eight).
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/ui/batching/CanvasGeometry.h"
#include "engine/ui/batching/UIBatchGeneration.h"
#include "engine/ui/batching/UIRenderRecords.h"
#include "engine/ui/canvas/CanvasRenderEntry.h"
#include "engine/ui/canvas/UIModule.h"

namespace
{
const int kQuads = 2000;

struct Setup
{
    Mesh* mesh = nullptr;
    SharedMeshData* data = nullptr;
    GameObject* material = nullptr;
};

Setup& GetSetup()
{
    static Setup setup = [] {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        RegisterMeshClass();
        UI::RegisterUIClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        Setup s;
        s.material = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, 0));
        s.mesh = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
        const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(10, 0, 0), Vector3f(10, 10, 0), Vector3f(0, 10, 0)};
        s.mesh->SetVertices(v, 4);
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        s.mesh->SetUVs(0, uv, 2, 4);
        s.mesh->SetSubMeshCount(1, false);
        const int32_t tris[6] = {0, 1, 2, 2, 3, 0};
        s.mesh->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
        s.data = s.mesh->AcquireSharedMeshData();
        return s;
    }();
    return setup;
}

// Quads on a grid (spacing 12, size 10), or overlapping their neighbours (spacing 6) and cycling
// through `textures` textures.
std::vector<UI::CanvasRenderEntry> MakeEntries(float spacing, uint32_t textures)
{
    Setup& s = GetSetup();
    std::vector<UI::CanvasRenderEntry> entries(kQuads);
    for (int i = 0; i < kQuads; ++i)
    {
        UI::CanvasRenderEntry& e = entries[size_t(i)];
        e.SetMeshData(s.data);
        e.materialIDs[0] = s.material->GetInstanceID();
        e.drawnSubMeshCount = 1;
        e.subMeshes[0] = s.data->subMeshes[0];
        e.textureID = 1 + uint32_t(i) % textures;
        e.ownIndex = i;
        e.matrix.SetTranslate(Vector3f(float(i % 50) * spacing, float(i / 50) * spacing, 0));
        e.localBounds = MinMaxAABB(Vector3f(0, 0, 0), Vector3f(10, 10, 0));
        e.color = ColorRGBAf(1, 0.5f, 0.25f, 1);
        UI::UpdateEntryCanvasBounds(e);
    }
    return entries;
}

void Rebuild(UI::CanvasBatchOutput& out, const std::vector<UI::CanvasRenderEntry>& entries, std::vector<uint8_t>& vb,
             std::vector<uint16_t>& ib)
{
    out.groups.clear();
    out.batchCount = 0;
    UI::CanvasBatchBuild* build =
        static_cast<UI::CanvasBatchBuild*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(UI::CanvasBatchBuild)));
    new (build) UI::CanvasBatchBuild();
    build->stride = 24;
    build->channelFlags = 0;
    build->entries = entries.data();
    build->entryCount = uint32_t(entries.size());
    build->screenSpace = true;
    build->bucketSize = 0.1f;
    build->canvasCellSize = 120;
    build->tint = ColorRGBA32(255, 255, 255, 255);
    build->ids = UI::GetUIBatchPropertyIDs();
    build->output = &out;
    build->records = static_cast<UI::CanvasRenderRecord*>(
        QUARN_MALLOC(kMemTempJobAlloc, sizeof(UI::CanvasRenderRecord) * entries.size() * UI::kCanvasMaxSubMeshes));
    build->order = nullptr;
    build->drawRecords = nullptr;
    JobRange ranges[16];
    build->rangeCount = SplitIntoJobRanges(ranges, build->entryCount, UI::kUIBatchMinEntriesPerJob, 0);
    for (uint32_t i = 0; i < build->rangeCount; ++i)
    {
        build->ranges[i].firstEntry = uint32_t(ranges[i].startIndex);
        build->ranges[i].entryCount = uint32_t(ranges[i].indexCount);
    }
    for (uint32_t i = 0; i < build->rangeCount; ++i)
        UI::BuildRecordsJob(build, i);
    UI::CombineRecordsJob(build);
    UI::SortRecordsJob(build);
    UI::GenerateBatchesJob(build);
    UI::FillCanvasGeometry(build->drawRecords, build->recordCount, vb.data(), ib.data(), 24, 0, false);
    UI::ReleaseCanvasBatchBuild(build);
}

// The same vertices through each entry's matrix into the same layout, and the same indices.
void HandFill(const std::vector<UI::CanvasRenderEntry>& entries, std::vector<uint8_t>& vb, std::vector<uint16_t>& ib)
{
    const SharedMeshData& mesh = *GetSetup().data;
    uint8_t* o = vb.data();
    uint16_t* idx = ib.data();
    uint32_t base = 0;
    for (const UI::CanvasRenderEntry& e : entries)
    {
        const float* m = e.matrix.m_Data;
        const VertexChannelPointer pos = mesh.vertexData.GetChannelPointer(kShaderChannelVertex, 0);
        const VertexChannelPointer uv = mesh.vertexData.GetChannelPointer(kShaderChannelTexCoord0, 0);
        const ColorRGBA32 c(e.color);
        for (uint32_t v = 0; v < 4; ++v, o += 24)
        {
            float p[3];
            std::memcpy(p, pos.data + v * pos.stride, 12);
            const float t[3] = {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12],
                                m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
                                m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
            std::memcpy(o, t, 12);
            std::memcpy(o + 12, &c, 4);
            std::memcpy(o + 16, uv.data + v * uv.stride, 8);
        }
        const uint16_t* src = mesh.GetIndices();
        for (int k = 0; k < 6; ++k)
            *idx++ = uint16_t(src[k] + base);
        base += 4;
    }
}

// Whether a rebuild and the hand loop wrote the same geometry: the same quads (in batch order,
// which is entry order when nothing reorders) and, with each batch's base vertex added, the same
// indices.
bool SameGeometry(const UI::CanvasBatchOutput& out, const std::vector<uint8_t>& engineVB,
                  const std::vector<uint16_t>& engineIB, const std::vector<uint8_t>& handVB,
                  const std::vector<uint16_t>& handIB)
{
    const size_t quad = 4 * 24;
    // Each quad's bytes in a fixed-size array (sorting vectors of bytes made GCC 12 at -O3 see an
    // unbounded memcmp in their comparison).
    std::vector<std::array<uint8_t, quad>> a(static_cast<size_t>(kQuads)), b(static_cast<size_t>(kQuads));
    for (size_t q = 0; q < size_t(kQuads); ++q)
    {
        std::copy(engineVB.begin() + long(q * quad), engineVB.begin() + long((q + 1) * quad), a[q].begin());
        std::copy(handVB.begin() + long(q * quad), handVB.begin() + long((q + 1) * quad), b[q].begin());
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b)
        return false;
    size_t covered = 0;
    for (uint32_t i = 0; i < out.batchCount; ++i)
    {
        const DrawBuffersRange& r = out.batches[i].range;
        for (uint32_t k = 0; k < r.indexCount; ++k)
        {
            const size_t at = r.firstIndexByte / 2 + k;
            if (at >= handIB.size() || uint32_t(engineIB[at]) + uint32_t(r.baseVertex) != handIB[at])
                return false;
        }
        covered += r.indexCount;
    }
    return covered == handIB.size();
}

void RunRebuild(benchmark::State& state, float spacing, uint32_t textures)
{
    std::vector<UI::CanvasRenderEntry> entries = MakeEntries(spacing, textures);
    UI::CanvasBatchOutput out;
    std::vector<uint8_t> vb(size_t(kQuads) * 4 * 24);
    std::vector<uint16_t> ib(size_t(kQuads) * 6);
    {
        std::vector<uint8_t> handVB(vb.size());
        std::vector<uint16_t> handIB(ib.size());
        Rebuild(out, entries, vb, ib);
        HandFill(entries, handVB, handIB);
        if (!SameGeometry(out, vb, ib, handVB, handIB) || (textures == 1 && (vb != handVB || ib != handIB)))
            state.SkipWithError("the rebuild's geometry differs from the hand loop's");
    }
    for (auto _ : state)
    {
        Rebuild(out, entries, vb, ib);
        benchmark::DoNotOptimize(vb.data());
    }
    state.counters["batches"] = double(out.batchCount);
    for (UI::CanvasBatch& b : out.batches)
        if (b.sheet != nullptr)
            b.sheet->Release();
    for (UI::CanvasRenderEntry& e : entries)
        e.ReleaseMeshData();
}

void RunHandLoop(benchmark::State& state, float spacing, uint32_t textures)
{
    std::vector<UI::CanvasRenderEntry> entries = MakeEntries(spacing, textures);
    std::vector<uint8_t> vb(size_t(kQuads) * 4 * 24);
    std::vector<uint16_t> ib(size_t(kQuads) * 6);
    for (auto _ : state)
    {
        HandFill(entries, vb, ib);
        benchmark::DoNotOptimize(vb.data());
    }
    for (UI::CanvasRenderEntry& e : entries)
        e.ReleaseMeshData();
}

void BM_CanvasRebuild_OneTexture(benchmark::State& state)
{
    RunRebuild(state, 12.0f, 1);
}
void BM_HandLoop_OneTexture(benchmark::State& state)
{
    RunHandLoop(state, 12.0f, 1);
}
void BM_CanvasRebuild_EightTexturesOverlapping(benchmark::State& state)
{
    RunRebuild(state, 6.0f, 8);
}
void BM_HandLoop_EightTexturesOverlapping(benchmark::State& state)
{
    RunHandLoop(state, 6.0f, 8);
}
} // namespace

BENCHMARK(BM_CanvasRebuild_OneTexture);
BENCHMARK(BM_HandLoop_OneTexture);
BENCHMARK(BM_CanvasRebuild_EightTexturesOverlapping);
BENCHMARK(BM_HandLoop_EightTexturesOverlapping);
BENCHMARK_MAIN();
