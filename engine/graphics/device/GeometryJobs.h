#pragma once
// Geometry generated on job workers straight into device memory: mapped ranges of ordinary
// buffers (GfxDevice::ScheduleGeometryJobs, finished by PutGeometryJobFence or at the frame's
// end) or one shared chunk of the dynamic VBO (ScheduleDynamicVBOGeometryJobs). Scheduling and
// completion run on the device's thread; jobs write only into their own destinations.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/threads/Mutex.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/player/jobs/JobTypes.h"

class GfxBuffer;
class GfxDevice;

// What a buffer geometry job finds in its data before it runs: the mapped pointers (null when
// a buffer is absent or could not be mapped; the job must skip it) and the mapped sizes.
struct GeometryJobOutput
{
    void* mapped[2];
    uint32_t mappedSize[2];
};

// One buffer geometry job. The low 24 bits of the fence number pick the job record.
struct GeometryJobInstruction
{
    uint32_t fence;
    GeometryJobOutput* output; // also the job function's data
    GfxBuffer* firstBuffer;
    uint32_t firstOffset;
    uint32_t firstSize;
    GfxBuffer* secondBuffer;
    uint32_t secondOffset;
    uint32_t secondSize;
};
static_assert(sizeof(GeometryJobInstruction) == 48, "instructions are 48 bytes");

// One entry of a dynamic-VBO job batch; the device writes the two destinations.
struct DynamicVBOGeometryJobEntry
{
    uint32_t vertexStride;
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t userValue; // the job's own
    void* vertexDestination;
    uint16_t* indexDestination;
};
static_assert(sizeof(DynamicVBOGeometryJobEntry) == 32, "entries are 32 bytes");

// The start of the job data of a dynamic-VBO job batch.
struct DynamicVBOGeometryJobData
{
    DynamicVBOGeometryJobEntry* entries;
    void* records;
};

enum : uint32_t
{
    kGeometryJobFenceIndexMask = 0xFFFFFF,
};

class GeometryJobState
{
public:
    explicit GeometryJobState(MemLabelId label);

    struct Record
    {
        GfxBuffer* buffers[2];
        uint32_t mappedSizes[2];
        JobFence fence;
    };

    // Fence numbers: index in the low 24 bits, a generation above, never 0.
    uint32_t CreateFence();
    bool TakeFence(uint32_t fence); // true when the pool held it; it is removed
    void ClearFences();
    size_t GetLiveFenceCount() const;

    dynamic_array<Record> records;
    Mutex mutex; // taken only with a separate render thread

    DynamicVBOChunkHandle pendingChunk;
    uint32_t pendingVertexCount;
    uint32_t pendingIndexCount;
    JobFence pendingFence;
    uint32_t lastSequence;
    uint32_t scheduledCount;
    uint32_t finishedCount;

private:
    dynamic_array<uint32_t> m_FenceSlots; // per index: the live fence number, or 0
    dynamic_array<uint32_t> m_FreeIndices;
    uint32_t m_Generation;
};

// A recorder's put replayed on the device its jobs were scheduled on: the record at the fence's
// index is finished (its jobs waited for, its buffers' writes ended) although the fence is the
// recorder's, not the device's. A draw replayed after it reads what the jobs wrote, as on a
// device called directly; without it the buffers stay mapped until the frame's end.
void CompleteGeometryJobRecord(GfxDevice& device, uint32_t index);

GeometryJobState* CreateGeometryJobState(MemLabelId label);
void DestroyGeometryJobState(GeometryJobState* state, MemLabelId label);
// The device is going away: waits for every job, forgets buffers and the pending chunk.
void AbandonGeometryJobs(GeometryJobState* state);

// The worker's form of ScheduleGeometryJobs maps the real buffers behind recorder proxies;
// the recorder installs the lookup (null: the buffer itself).
typedef GfxBuffer* (*GeometryJobRealBufferFunc)(GfxBuffer* buffer);
void SetGeometryJobRealBufferFunc(GeometryJobRealBufferFunc func);

// The least common multiple of two strides (0 contributes nothing); 0 when it would pass
// 32 bits.
uint32_t GeometryJobCommonStride(uint32_t a, uint32_t b);
