#include "engine/ui/batching/UIBatchGeneration.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include "engine/core/log/Log.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/GameObject.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/ui/batching/CanvasGeometry.h"
#include "engine/ui/batching/UIRenderRecords.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasBatchHooks.h"
#include "engine/ui/canvas/CanvasRenderer.h"

namespace UI
{
namespace uibatchgeneration_detail
{
const MemLabelId kOutputLabel = kMemRenderer;

// The sheet of the batch element at the current count: reused when nobody else holds it.
ShaderPropertySheet* PrepareSheet(CanvasBatch& batch)
{
    if (batch.sheet != nullptr && batch.sheet->GetRefCount() < 2)
    {
        batch.sheet->Clear(true);
        return batch.sheet;
    }
    if (batch.sheet != nullptr)
        batch.sheet->Release();
    batch.sheet = QUARN_NEW(ShaderPropertySheet, kOutputLabel)(kOutputLabel);
    return batch.sheet;
}

void SetBatchProperties(ShaderPropertySheet& sheet, const CanvasRenderRecord& r, const UIBatchPropertyIDs& ids)
{
    const float inf = std::numeric_limits<float>::infinity();
    sheet.SetTexture(ids.mainTex, int32_t(r.textureID != 0 ? r.textureID : ids.whiteTextureID), 2, 0);
    sheet.SetVector(ids.mainTexTexelSize, r.texelSizeAndSize);
    sheet.SetTexture(ids.alphaTex, int32_t(r.alphaTextureID), 2, 0);
    sheet.SetVector(ids.textureSampleAdd,
                    r.alphaOnlyTexture ? Vector4f(1.0f, 1.0f, 1.0f, 0.0f) : Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    sheet.SetFloat(ids.useClipRect, r.rectClipping ? 1.0f : 0.0f);
    sheet.SetVector(ids.clipRect, r.rectClipping ? Vector4f(r.clipRect[0], r.clipRect[1], r.clipRect[0] + r.clipRect[2],
                                                            r.clipRect[1] + r.clipRect[3])
                                                 : Vector4f(-inf, -inf, inf, inf));
}

bool JoinsBatch(const CanvasRenderRecord& first, const CanvasRenderRecord& next)
{
    if (next.nestedCanvas || next.materialID != first.materialID || next.rectClipping != first.rectClipping ||
        next.textureID != first.textureID || next.alphaOnlyTexture != first.alphaOnlyTexture)
        return false;
    if (!first.rectClipping)
        return true;
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(first.clipRect[i] - next.clipRect[i]) <= 1e-6f))
            return false;
    return true;
}

bool TooLarge(const CanvasRenderRecord& r)
{
    return r.subMesh.vertexCount > kUIBatchMaxVertices;
}

void FreeJobArray(void* p)
{
    if (p != nullptr)
        QUARN_FREE(kMemTempJobAlloc, p);
}
} // namespace uibatchgeneration_detail

float UIGammaToLinear(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    if (c == 1.0f)
        return 1.0f;
    return std::pow(c, 2.2f);
}

UIBatchPropertyIDs GetUIBatchPropertyIDs()
{
    UIBatchPropertyIDs ids;
    ids.mainTex = FastPropertyName::FromName("_MainTex");
    ids.mainTexTexelSize = FastPropertyName::FromName("_MainTex_TexelSize");
    ids.alphaTex = FastPropertyName::FromName("_AlphaTex");
    ids.textureSampleAdd = FastPropertyName::FromName("_TextureSampleAdd");
    ids.useClipRect = FastPropertyName::FromName("_UseClipRect");
    ids.clipRect = FastPropertyName::FromName("_ClipRect");
    Texture2D* white = AreBuiltinTexturesInitialized() ? GetWhiteTexture() : nullptr;
    ids.whiteTextureID = white != nullptr ? uint32_t(white->GetTextureID()) : 0u;
    return ids;
}

namespace uibatchgeneration_detail
{
// Records in batch order, read where they lie.
struct OrderedRecords
{
    const CanvasRenderRecord* all;
    const uint32_t* order;
    const CanvasRenderRecord& operator[](uint32_t i) const { return all[order[i]]; }
    // The batch order jumps through the records: fetch a few places ahead.
    void Prefetch(uint32_t i, uint32_t n) const
    {
        if (i >= n)
            return;
        const char* r = reinterpret_cast<const char*>(all + order[i]);
        __builtin_prefetch(r);
        __builtin_prefetch(r + 64);
        __builtin_prefetch(r + 128);
        __builtin_prefetch(r + sizeof(CanvasRenderRecord) - 1);
    }
};

struct PlainRecords
{
    const CanvasRenderRecord* all;
    const CanvasRenderRecord& operator[](uint32_t i) const { return all[i]; }
    void Prefetch(uint32_t, uint32_t) const {}
};

template <class Records>
void GenerateBatchesOf(CanvasBatchOutput& out, const Records& records, CanvasDrawRecord* drawRecords, uint32_t n,
                       const ColorRGBA32& tint8, const UIBatchPropertyIDs& ids, bool linear);
} // namespace uibatchgeneration_detail

void GenerateBatches(CanvasBatchOutput& out, const CanvasRenderRecord* records, CanvasDrawRecord* drawRecords,
                     uint32_t n, const ColorRGBA32& tint8, const UIBatchPropertyIDs& ids, bool linear)
{
    namespace d = uibatchgeneration_detail;
    d::GenerateBatchesOf(out, d::PlainRecords{records}, drawRecords, n, tint8, ids, linear);
}

void GenerateBatches(CanvasBatchOutput& out, const CanvasRenderRecord* records, const uint32_t* order,
                     CanvasDrawRecord* drawRecords, uint32_t n, const ColorRGBA32& tint8, const UIBatchPropertyIDs& ids,
                     bool linear)
{
    namespace d = uibatchgeneration_detail;
    if (order == nullptr)
        d::GenerateBatchesOf(out, d::PlainRecords{records}, drawRecords, n, tint8, ids, linear);
    else
        d::GenerateBatchesOf(out, d::OrderedRecords{records, order}, drawRecords, n, tint8, ids, linear);
}

template <class Records>
void uibatchgeneration_detail::GenerateBatchesOf(CanvasBatchOutput& out, const Records& records,
                                                 CanvasDrawRecord* drawRecords, uint32_t n, const ColorRGBA32& tint8,
                                                 const UIBatchPropertyIDs& ids, bool linear)
{
    namespace d = uibatchgeneration_detail;
    const float a8 = float(tint8.a) / 255.0f;
    float tint[3] = {float(tint8.r) / 255.0f, float(tint8.g) / 255.0f, float(tint8.b) / 255.0f};
    if (linear)
        for (float& c : tint)
            c = UIGammaToLinear(c);
    MinMaxAABB bounds;
    uint32_t vertices = 0;
    uint32_t indices = 0;
    uint32_t i = 0;
    while (i < n)
    {
        const CanvasRenderRecord& head = records[i];
        if (head.nestedCanvas)
        {
            out.groups.push_back(CanvasBatchGroup{1, 0, 0, 0});
            drawRecords[i].valid = false;
            drawRecords[i].meshData = nullptr;
            ++i;
            continue;
        }
        CanvasBatchGroup group = {0, head.materialID, int32_t(out.batchCount), 0};
        // Batches of this material, one after another.
        while (i < n && !records[i].nestedCanvas && records[i].materialID == group.materialID)
        {
            if (d::TooLarge(records[i]))
            {
                // Not drawn; its mesh reference goes with the draw record and is released with it.
                drawRecords[i].valid = false;
                drawRecords[i].meshData = records[i].meshData;
                ++i;
                continue;
            }
            const CanvasRenderRecord& first = records[i];
            if (out.batchCount == out.batches.size())
            {
                CanvasBatch fresh;
                fresh.sheet = nullptr;
                std::memset(&fresh.range, 0, sizeof(fresh.range));
                fresh.range.topology = uint32_t(-1);
                out.batches.push_back(fresh);
            }
            CanvasBatch& batch = out.batches[out.batchCount];
            d::SetBatchProperties(*d::PrepareSheet(batch), first, ids);
            std::memset(&batch.range, 0, sizeof(batch.range));
            batch.range.topology = kPrimitiveTriangles;
            batch.range.firstIndexByte = 2 * indices;
            batch.range.baseVertex = int32_t(vertices);
            const uint32_t baseVertex = vertices;
            while (i < n)
            {
                records.Prefetch(i + 4, n);
                const CanvasRenderRecord& r = records[i];
                if (d::TooLarge(r) && !r.nestedCanvas && r.materialID == first.materialID)
                {
                    drawRecords[i].valid = false;
                    drawRecords[i].meshData = r.meshData;
                    ++i;
                    continue;
                }
                if (&r != &first && (!d::JoinsBatch(first, r) || vertices - baseVertex + r.subMesh.vertexCount > kUIBatchMaxVertices))
                    break;
                CanvasDrawRecord& dr = drawRecords[i];
                dr.meshData = r.meshData;
                dr.firstVertex = r.subMesh.firstVertex;
                dr.vertexCount = r.subMesh.vertexCount;
                dr.firstIndexByte = r.subMesh.firstByte;
                dr.indexCount = r.subMesh.indexCount;
                dr.matrix = r.matrix;
                dr.baseVertex = baseVertex;
                dr.valid = true;
                if (linear)
                    dr.color = ColorRGBAf(tint[0] * UIGammaToLinear(r.color.r), tint[1] * UIGammaToLinear(r.color.g),
                                          tint[2] * UIGammaToLinear(r.color.b), (r.ignoresCanvasAlpha ? 1.0f : a8) * r.color.a * r.inheritedAlpha);
                else
                    dr.color = ColorRGBAf(tint[0] * r.color.r, tint[1] * r.color.g, tint[2] * r.color.b,
                                          (r.ignoresCanvasAlpha ? 1.0f : a8) * r.color.a * r.inheritedAlpha);
                vertices += r.subMesh.vertexCount;
                indices += r.subMesh.indexCount;
                bounds.Encapsulate(r.canvasBounds);
                ++i;
            }
            batch.range.vertexCount = vertices - baseVertex;
            batch.range.indexCount = indices - batch.range.firstIndexByte / 2;
            ++out.batchCount;
            ++group.batchCount;
        }
        // A run made only of oversized records has nothing to draw.
        if (group.batchCount != 0)
            out.groups.push_back(group);
    }
    out.geometryBounds = bounds;
}

// ---- the output ----

CanvasBatchOutput::CanvasBatchOutput()
    : groups(kMemRenderer), batches(kMemRenderer), batchCount(0), vertexBuffer(nullptr), indexBuffer(nullptr),
      vertexStride(0), vertexDeclaration(nullptr), geometryFence(0), geometryWritten(false), depthGrid(nullptr)
{
}

CanvasBatchOutput::~CanvasBatchOutput()
{
    if (depthGrid != nullptr)
        QUARN_DELETE(depthGrid, uibatchgeneration_detail::kOutputLabel);
}

CanvasBatchOutput* GetCanvasBatchOutput(const Canvas& canvas)
{
    return static_cast<CanvasBatchOutput*>(canvas.GetBatchOutput());
}

CanvasBatchOutput& GetOrCreateCanvasBatchOutput(Canvas& canvas)
{
    CanvasBatchOutput* out = GetCanvasBatchOutput(canvas);
    if (out == nullptr)
    {
        out = QUARN_NEW(CanvasBatchOutput, uibatchgeneration_detail::kOutputLabel)();
        canvas.SetBatchOutput(out);
    }
    return *out;
}

void FinishCanvasBatchJobs(Canvas& canvas)
{
    SyncFence(canvas.GetBatchFence());
    CanvasBatchOutput* out = GetCanvasBatchOutput(canvas);
    if (out == nullptr)
        return;
    if (out->geometryFence != 0)
    {
        if (GfxDevice* device = GetUIGfxDevice())
            device->PutGeometryJobFence(out->geometryFence);
        out->geometryFence = 0;
    }
    SyncFence(out->releaseFence);
}

void ReleaseCanvasBatchOutput(Canvas& canvas)
{
    CanvasBatchOutput* out = GetCanvasBatchOutput(canvas);
    if (out == nullptr)
        return;
    FinishCanvasBatchJobs(canvas);
    for (CanvasBatch& batch : out->batches)
        if (batch.sheet != nullptr)
            batch.sheet->Release();
    if (out->vertexBuffer != nullptr)
        out->vertexBuffer->Release();
    if (out->indexBuffer != nullptr)
        out->indexBuffer->Release();
    canvas.SetBatchOutput(nullptr);
    QUARN_DELETE(out, uibatchgeneration_detail::kOutputLabel);
}

// ---- the jobs ----

void BuildRecordsJob(void* data, uint32_t rangeIndex)
{
    CanvasBatchBuild& build = *static_cast<CanvasBatchBuild*>(data);
    CanvasRecordRange& range = build.ranges[rangeIndex];
    CanvasRenderRecord* area = build.records + size_t(range.firstEntry) * kCanvasMaxSubMeshes;
    uint32_t written = 0;
    range.drawnCount = 0;
    range.vertexSum = 0;
    range.indexSum = 0;
    range.bounds.Init();
    MaterialLookupCache materials;
    // Each drawn record holds one reference on its mesh data; neighbours mostly share one, so
    // the references of a run are taken in one atomic step.
    SharedMeshData* runMesh = nullptr;
    int32_t runCount = 0;
    for (uint32_t e = 0; e < range.entryCount; ++e)
    {
        const CanvasRenderEntry& entry = build.entries[range.firstEntry + e];
        // Entries are large and read in a few places each: fetch ahead of the walk.
        if (e + 4 < range.entryCount)
        {
            const char* ahead = reinterpret_cast<const char*>(&build.entries[range.firstEntry + e + 4]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + offsetof(CanvasRenderEntry, drawnSubMeshCount));
            __builtin_prefetch(ahead + offsetof(CanvasRenderEntry, matrix) + 32);
            __builtin_prefetch(ahead + offsetof(CanvasRenderEntry, canvasBounds));
            __builtin_prefetch(ahead + offsetof(CanvasRenderEntry, clipRect));
        }
        const int32_t subMeshes = entry.nestedCanvas ? 1 : std::max(1, std::min<int32_t>(entry.drawnSubMeshCount, kCanvasMaxSubMeshes));
        for (int32_t k = 0; k < subMeshes; ++k)
        {
            CanvasRenderRecord& r = area[written];
            FillRenderRecord(r, entry, k, build.screenSpace, &materials);
            if (!r.drawn)
                continue;
            if (r.meshData != runMesh)
            {
                if (runCount != 0)
                    runMesh->refCount.fetch_add(runCount, std::memory_order_relaxed);
                runMesh = r.meshData;
                runCount = 0;
            }
            if (runMesh != nullptr)
                ++runCount;
            r.recordIndex = int32_t(written);
            ++written;
            range.vertexSum += r.subMesh.vertexCount;
            range.indexSum += r.subMesh.indexCount;
            if (!r.nestedCanvas)
                range.bounds.Encapsulate(r.canvasBounds);
        }
    }
    if (runCount != 0)
        runMesh->refCount.fetch_add(runCount, std::memory_order_relaxed);
    range.drawnCount = written;
}

void CombineRecordsJob(void* data)
{
    CanvasBatchBuild& build = *static_cast<CanvasBatchBuild*>(data);
    uint32_t n = 0;
    build.vertexTotal = 0;
    build.indexTotal = 0;
    build.bounds.Init();
    for (uint32_t i = 0; i < build.rangeCount; ++i)
    {
        const CanvasRecordRange& range = build.ranges[i];
        CanvasRenderRecord* from = build.records + size_t(range.firstEntry) * kCanvasMaxSubMeshes;
        if (from != build.records + n && range.drawnCount != 0)
            std::memmove(static_cast<void*>(build.records + n), from, sizeof(CanvasRenderRecord) * range.drawnCount);
        n += range.drawnCount;
        build.vertexTotal += range.vertexSum;
        build.indexTotal += range.indexSum;
        if (range.vertexSum != 0)
            build.bounds.Encapsulate(range.bounds);
    }
    for (uint32_t i = 0; i < n; ++i)
        build.records[i].recordIndex = int32_t(i);
    build.recordCount = n;
}

void SortRecordsJob(void* data)
{
    CanvasBatchBuild& build = *static_cast<CanvasBatchBuild*>(data);
    build.order = nullptr;
    if (build.recordCount != 0)
    {
        build.order = static_cast<uint32_t*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(uint32_t) * build.recordCount));
        const int32_t cell = ComputeSortingCellSize(build.canvasCellSize, build.bucketSize, build.bounds);
        CanvasBatchOutput& out = *build.output;
        if (out.depthGrid == nullptr)
            out.depthGrid = QUARN_NEW(CanvasDepthGrid, uibatchgeneration_detail::kOutputLabel)(
                uibatchgeneration_detail::kOutputLabel);
        AssignDepthAndSortOrder(build.records, build.recordCount, build.order, float(cell), out.depthGrid);
    }
}

void GenerateBatchesJob(void* data)
{
    CanvasBatchBuild& build = *static_cast<CanvasBatchBuild*>(data);
    build.drawRecords = nullptr;
    if (build.recordCount != 0)
    {
        build.drawRecords = static_cast<CanvasDrawRecord*>(
            QUARN_MALLOC(kMemTempJobAlloc, sizeof(CanvasDrawRecord) * build.recordCount));
        GenerateBatches(*build.output, build.records, build.order, build.drawRecords, build.recordCount, build.tint,
                        build.ids, build.linearColorSpace);
    }
    // The mesh references moved to the draw records.
    uibatchgeneration_detail::FreeJobArray(build.order);
    build.order = nullptr;
    uibatchgeneration_detail::FreeJobArray(build.records);
    build.records = nullptr;
}

namespace uibatchgeneration_detail
{
// One warning per oversized sub-mesh, on the main thread where the renderer can be named.
void WarnOversizedSubMeshes(Canvas& canvas, uint32_t entryCount, const CanvasRenderEntry* entries)
{
    for (CanvasRendererSlot* slot : canvas.GetRendererSlots())
    {
        if (slot == nullptr || slot->entryIndex < 0 || uint32_t(slot->entryIndex) >= entryCount)
            continue;
        const CanvasRenderEntry& e = entries[slot->entryIndex];
        if (e.nestedCanvas || e.meshData == nullptr)
            continue;
        for (int32_t k = 0; k < e.drawnSubMeshCount && k < kCanvasMaxSubMeshes; ++k)
        {
            if (e.subMeshes[size_t(k)].vertexCount <= kUIBatchMaxVertices)
                continue;
            GameObject* go = slot->renderer != nullptr ? slot->renderer->GetGameObjectPtr() : nullptr;
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, go != nullptr ? go->GetInstanceID() : 0,
                                "The mesh of canvas renderer '%s' has a sub-mesh of %u vertices; more than 65535 "
                                "cannot be drawn with 16-bit indices, so it is skipped.",
                                go != nullptr ? go->GetName() : "", e.subMeshes[size_t(k)].vertexCount);
        }
    }
}
} // namespace uibatchgeneration_detail

void ScheduleBatchBuild(Canvas& canvas, uint32_t entryCount, const CanvasRenderEntry* entries, uint32_t vertexTotal,
                        uint32_t indexTotal, const CanvasBatchSettings& settings, float alpha, uint32_t tint)
{
    namespace d = uibatchgeneration_detail;
    CanvasBatchOutput& out = GetOrCreateCanvasBatchOutput(canvas);
    FinishCanvasBatchJobs(canvas);
    out.groups.clear();
    out.batchCount = 0;
    out.geometryBounds.Init();
    out.geometryWritten.store(false, std::memory_order_relaxed);
    PrepareCanvasGeometryBuffers(out, vertexTotal, indexTotal, settings.channelFlags);
    if (!CanvasHasVisibleEntries(alpha, entries, entryCount) || entryCount == 0 || entries == nullptr || vertexTotal == 0 || indexTotal == 0)
        return;
    d::WarnOversizedSubMeshes(canvas, entryCount, entries);

    CanvasBatchBuild* build =
        static_cast<CanvasBatchBuild*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(CanvasBatchBuild)));
    new (build) CanvasBatchBuild();
    build->mapped = GeometryJobOutput{{nullptr, nullptr}, {0, 0}};
    build->linearColorSpace = GetActiveColorSpace() == 1;
    build->channelFlags = settings.channelFlags;
    build->stride = out.vertexStride;
    build->entries = entries;
    build->entryCount = entryCount;
    build->screenSpace = settings.screenSpace;
    build->bucketSize = settings.bucketSize;
    build->canvasCellSize = settings.gridCellSize;
    build->tint = ColorRGBA32(uint8_t(tint & 0xFF), uint8_t((tint >> 8) & 0xFF), uint8_t((tint >> 16) & 0xFF),
                              uint8_t(tint >> 24));
    build->ids = GetUIBatchPropertyIDs();
    build->output = &out;
    build->records = static_cast<CanvasRenderRecord*>(
        QUARN_MALLOC(kMemTempJobAlloc, sizeof(CanvasRenderRecord) * size_t(entryCount) * kCanvasMaxSubMeshes));
    build->order = nullptr;
    build->drawRecords = nullptr;
    build->recordCount = 0;
    JobRange ranges[16];
    build->rangeCount = SplitIntoJobRanges(ranges, entryCount, kUIBatchMinEntriesPerJob);
    for (uint32_t i = 0; i < build->rangeCount; ++i)
    {
        build->ranges[i].firstEntry = uint32_t(ranges[i].startIndex);
        build->ranges[i].entryCount = uint32_t(ranges[i].indexCount);
    }

    JobFence recordsFence;
    ScheduleJobForEach(recordsFence, &BuildRecordsJob, build, build->rangeCount, &CombineRecordsJob);
    JobFence sortFence;
    ScheduleJobDepends(sortFence, &SortRecordsJob, build, recordsFence);
    ScheduleJobDepends(canvas.GetBatchFence(), &GenerateBatchesJob, build, sortFence);
    build->batchFence = canvas.GetBatchFence();

    // The geometry job: on the device when both buffers exist, else a plain job that only
    // releases what the rebuild holds.
    GfxDevice* device = GetUIGfxDevice();
    if (device != nullptr && out.vertexBuffer != nullptr && out.indexBuffer != nullptr &&
        out.vertexBuffer->buffer != nullptr && out.indexBuffer->buffer != nullptr)
    {
        out.geometryFence = device->CreateGeometryJobFence();
        GeometryJobInstruction instruction;
        instruction.fence = out.geometryFence;
        instruction.output = &build->mapped;
        instruction.firstBuffer = out.vertexBuffer->buffer;
        instruction.firstOffset = 0;
        instruction.firstSize = out.vertexStride * vertexTotal;
        instruction.secondBuffer = out.indexBuffer->buffer;
        instruction.secondOffset = 0;
        instruction.secondSize = 2 * indexTotal;
        device->ScheduleGeometryJobs(&FillCanvasGeometryJob, &instruction, 1);
        // A device with a render thread of its own runs the fill only once that thread has
        // replayed the schedule, after this thread has recorded the frame's draws; it replays
        // those draws after the fill (the fence is put first). Waiting here for the fill's
        // answer would leave the canvas undrawn in every frame that rebuilds it: its geometry
        // counts as written unless the fill fails.
        if (device->HasSeparateRenderThread())
            out.geometryWritten.store(true, std::memory_order_release);
    }
    else
        ScheduleJobDepends(out.releaseFence, &FillCanvasGeometryJob, build, canvas.GetBatchFence());
}
} // namespace UI
