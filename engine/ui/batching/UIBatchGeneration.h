#pragma once
// The second half of a batch rebuild: sorted render records become batch groups, batches with
// their six shader properties, and draw records for the geometry job. Also the job chain that
// runs a rebuild (the canvas manager's batch-build request) and the release of a canvas's output.
#include <cstdint>
#include "engine/ui/batching/UIBatchTypes.h"

namespace UI
{
class Canvas;
struct CanvasBatchSettings;

enum : uint32_t
{
    kUIBatchMaxVertices = 65535,
    kUIBatchMinEntriesPerJob = 1024,
};

// sRGB to linear for one channel: c <= 0.04045 -> c / 12.92; c < 1 -> ((c + 0.055) / 1.055)^2.4;
// 1 -> 1; above 1 -> c^2.2.
float UIGammaToLinear(float c);

// Fills groups and batches of `out` (appended to its current groups and batch count) and one draw
// record per record. A record of more than 65535 vertices cannot be addressed by 16-bit indices:
// its draw record is invalid and it is not counted.
void GenerateBatches(CanvasBatchOutput& out, const CanvasRenderRecord* records, CanvasDrawRecord* drawRecords,
                     uint32_t count, const ColorRGBA32& tint, const UIBatchPropertyIDs& ids, bool linearColorSpace);
// The same over records read through `order` (batch position -> record position; null reads
// them as they lie): draw record i belongs to record order[i].
void GenerateBatches(CanvasBatchOutput& out, const CanvasRenderRecord* records, const uint32_t* order,
                     CanvasDrawRecord* drawRecords, uint32_t count, const ColorRGBA32& tint,
                     const UIBatchPropertyIDs& ids, bool linearColorSpace);

// The canvas's output, made on first request.
CanvasBatchOutput& GetOrCreateCanvasBatchOutput(Canvas& canvas);
CanvasBatchOutput* GetCanvasBatchOutput(const Canvas& canvas);
// Waits for the canvas's batch jobs and has the device finish its geometry job.
void FinishCanvasBatchJobs(Canvas& canvas);

// The rebuild (installed as the canvas batching hook).
void ScheduleBatchBuild(Canvas& canvas, uint32_t entryCount, const CanvasRenderEntry* entries, uint32_t vertexTotal,
                        uint32_t indexTotal, const CanvasBatchSettings& settings, float alpha, uint32_t tint);
void ReleaseCanvasBatchOutput(Canvas& canvas);

// The jobs of the chain (exposed for the benchmark and the tests).
void BuildRecordsJob(void* build, uint32_t range);
void CombineRecordsJob(void* build);
void SortRecordsJob(void* build);
void GenerateBatchesJob(void* build);
} // namespace UI
