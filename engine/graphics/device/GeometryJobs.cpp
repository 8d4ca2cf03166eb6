#include "engine/graphics/device/GeometryJobs.h"
#include <algorithm>
#include <cstring>
#include <optional>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/player/jobs/JobQueue.h"

namespace geometryjobs_detail
{
GeometryJobRealBufferFunc g_RealBufferFunc = nullptr;

// Locks the state's mutex only where a separate render thread shares it.
class OptionalLock
{
public:
    OptionalLock(GeometryJobState& state, bool needed) : m_Mutex(needed ? &state.mutex : nullptr)
    {
        if (m_Mutex != nullptr)
            m_Mutex->Lock();
    }
    ~OptionalLock()
    {
        if (m_Mutex != nullptr)
            m_Mutex->Unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    Mutex* m_Mutex;
};

// Waits for the record's job, then ends the writes of the buffers it mapped.
void CompleteRecord(GfxDevice& device, GeometryJobState::Record& r)
{
    SyncFence(r.fence);
    for (int k = 0; k < 2; ++k)
    {
        if (r.buffers[k] != nullptr)
            device.EndBufferWrite(r.buffers[k], r.mappedSizes[k]);
        r.buffers[k] = nullptr;
        r.mappedSizes[k] = 0;
    }
}

uint32_t Gcd(uint32_t a, uint32_t b)
{
    while (b != 0)
    {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

uint64_t AlignUp(uint64_t v, uint32_t to)
{
    return to == 0 ? v : (v + to - 1) / to * to;
}
} // namespace geometryjobs_detail

GeometryJobState::GeometryJobState(MemLabelId label)
    : records(label), pendingVertexCount(0), pendingIndexCount(0), lastSequence(0), scheduledCount(0), finishedCount(0),
      m_FenceSlots(label), m_FreeIndices(label), m_Generation(0)
{
    InitDynamicVBOChunkHandle(pendingChunk);
}

uint32_t GeometryJobState::CreateFence()
{
    uint32_t index;
    if (!m_FreeIndices.empty())
    {
        index = m_FreeIndices.back();
        m_FreeIndices.pop_back();
    }
    else
    {
        if (m_FenceSlots.size() > kGeometryJobFenceIndexMask)
            return 0;
        index = uint32_t(m_FenceSlots.size());
        m_FenceSlots.push_back(0);
    }
    // A generation in the top byte tells a reused index from the fence it had before.
    m_Generation = m_Generation % 255 + 1;
    const uint32_t fence = m_Generation << 24 | index;
    m_FenceSlots[index] = fence;
    return fence;
}

bool GeometryJobState::TakeFence(uint32_t fence)
{
    const uint32_t index = fence & kGeometryJobFenceIndexMask;
    if (fence == 0 || index >= m_FenceSlots.size() || m_FenceSlots[index] != fence)
        return false;
    m_FenceSlots[index] = 0;
    m_FreeIndices.push_back(index);
    return true;
}

void GeometryJobState::ClearFences()
{
    m_FenceSlots.clear();
    m_FreeIndices.clear();
}

size_t GeometryJobState::GetLiveFenceCount() const
{
    size_t n = 0;
    for (uint32_t f : m_FenceSlots)
        n += f != 0 ? 1 : 0;
    return n;
}

GeometryJobState* CreateGeometryJobState(MemLabelId label)
{
    return QUARN_NEW(GeometryJobState, label)(label);
}

void DestroyGeometryJobState(GeometryJobState* state, MemLabelId label)
{
    if (state != nullptr)
        QuarnDeleteObject(state, label);
}

void AbandonGeometryJobs(GeometryJobState* state)
{
    if (state == nullptr)
        return;
    for (GeometryJobState::Record& r : state->records)
        SyncFence(r.fence);
    state->records.clear();
    SyncFence(state->pendingFence);
    InitDynamicVBOChunkHandle(state->pendingChunk);
    state->finishedCount = state->scheduledCount;
    state->ClearFences();
}

void SetGeometryJobRealBufferFunc(GeometryJobRealBufferFunc func)
{
    geometryjobs_detail::g_RealBufferFunc = func;
}

uint32_t GeometryJobCommonStride(uint32_t a, uint32_t b)
{
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    const uint64_t lcm = uint64_t(a) / geometryjobs_detail::Gcd(a, b) * b;
    return lcm > 0xFFFFFFFFu ? 0 : uint32_t(lcm);
}

// --- The device operations -------------------------------------------------------------------

uint32_t GfxDevice::CreateGeometryJobFence()
{
    geometryjobs_detail::OptionalLock lock(*m_GeometryJobs, HasSeparateRenderThread());
    return m_GeometryJobs->CreateFence();
}

void GfxDevice::ScheduleGeometryJobs(JobFunc jobFunction, const GeometryJobInstruction* instructions, int count)
{
    ScheduleGeometryJobsInternal(jobFunction, instructions, count, false);
}

void GfxDevice::ScheduleGeometryJobsInternal(JobFunc jobFunction, const GeometryJobInstruction* instructions, int count,
                                             bool useRealBuffers)
{
    namespace d = geometryjobs_detail;
    if (jobFunction == nullptr || instructions == nullptr || count <= 0)
        return;
    GeometryJobState& state = *m_GeometryJobs;
    if (state.records.capacity() < 128)
        state.records.reserve(128);
    uint32_t maxIndex = 0;
    for (int i = 0; i < count; ++i)
        maxIndex = std::max(maxIndex, instructions[i].fence & kGeometryJobFenceIndexMask);
    if (state.records.size() < size_t(maxIndex) + 1)
    {
        const size_t old = state.records.size();
        state.records.resize_uninitialized(size_t(maxIndex) + 1);
        std::memset(static_cast<void*>(state.records.data() + old), 0,
                    (state.records.size() - old) * sizeof(GeometryJobState::Record));
    }
    // Without worker threads the jobs run at once, inline.
    std::optional<JobBatchDispatcher> dispatcher;
    if (GetJobQueueThreadCount() > 0)
        dispatcher.emplace(0u, 64);
    for (int i = 0; i < count; ++i)
    {
        const GeometryJobInstruction& in = instructions[i];
        if (in.output == nullptr)
            continue;
        GeometryJobState::Record& r = state.records[in.fence & kGeometryJobFenceIndexMask];
        // A record still holding an earlier job's buffers is finished before it is reused.
        if (r.buffers[0] != nullptr || r.buffers[1] != nullptr || !r.fence.IsNull())
            d::CompleteRecord(*this, r);
        GfxBuffer* buffers[2] = {in.firstBuffer, in.secondBuffer};
        const uint32_t offsets[2] = {in.firstOffset, in.secondOffset};
        const uint32_t sizes[2] = {in.firstSize, in.secondSize};
        for (int k = 0; k < 2; ++k)
        {
            void* mapped = nullptr;
            GfxBuffer* buffer = buffers[k];
            if (buffer != nullptr && useRealBuffers && d::g_RealBufferFunc != nullptr)
                buffer = d::g_RealBufferFunc(buffer);
            if (buffer != nullptr)
                mapped = BeginBufferWrite(buffer, offsets[k], sizes[k]);
            if (mapped != nullptr)
            {
                r.buffers[k] = buffer;
                r.mappedSizes[k] = sizes[k];
            }
            in.output->mapped[k] = mapped;
            in.output->mappedSize[k] = sizes[k];
        }
        if (dispatcher)
            dispatcher->ScheduleJobDepends(r.fence, jobFunction, in.output, JobFence());
        else
            ScheduleJobDepends(r.fence, jobFunction, in.output, JobFence());
    }
}

void GfxDevice::PutGeometryJobFence(uint32_t fence)
{
    GeometryJobState& state = *m_GeometryJobs;
    {
        geometryjobs_detail::OptionalLock lock(state, HasSeparateRenderThread());
        if (!state.TakeFence(fence))
            return;
    }
    const uint32_t index = fence & kGeometryJobFenceIndexMask;
    if (index < state.records.size())
        geometryjobs_detail::CompleteRecord(*this, state.records[index]);
}

void GfxDevice::CompleteGeometryJobsWritingTo(GfxBuffer* buffer)
{
    if (buffer == nullptr || m_GeometryJobs == nullptr)
        return;
    for (GeometryJobState::Record& r : m_GeometryJobs->records)
        if (r.buffers[0] == buffer || r.buffers[1] == buffer)
            geometryjobs_detail::CompleteRecord(*this, r);
}

void CompleteGeometryJobRecord(GfxDevice& device, uint32_t index)
{
    GeometryJobState* state = device.GetGeometryJobState();
    index &= kGeometryJobFenceIndexMask;
    if (state != nullptr && index < state->records.size())
        geometryjobs_detail::CompleteRecord(device, state->records[index]);
}

void GfxDevice::EndGeometryJobFrame()
{
    GeometryJobState& state = *m_GeometryJobs;
    for (GeometryJobState::Record& r : state.records)
        if (r.buffers[0] != nullptr || r.buffers[1] != nullptr || !r.fence.IsNull())
            geometryjobs_detail::CompleteRecord(*this, r);
    CompletePendingDynamicVBOGeometryJob();
    geometryjobs_detail::OptionalLock lock(state, HasSeparateRenderThread());
    state.ClearFences();
}

void GfxDevice::CompletePendingDynamicVBOGeometryJob()
{
    GeometryJobState& state = *m_GeometryJobs;
    if (state.scheduledCount == state.finishedCount)
        return;
    SyncFence(state.pendingFence);
    DynamicVBO* vbo = GetDynamicVBOIfCreated();
    if (vbo != nullptr && state.pendingChunk.id != kDynamicVBONoChunk)
        vbo->ReleaseChunk(state.pendingChunk, state.pendingVertexCount, state.pendingIndexCount);
    InitDynamicVBOChunkHandle(state.pendingChunk);
    state.pendingVertexCount = 0;
    state.pendingIndexCount = 0;
    ++state.finishedCount;
}

void GfxDevice::ScheduleDynamicVBOGeometryJobs(JobForEachFunc jobFunction, JobFunc finishFunction,
                                               GeometryJobFenceCallback fenceCallback, void* jobData, int count,
                                               uint32_t topology, DynamicVBOChunkHandle* chunkOut)
{
    namespace d = geometryjobs_detail;
    CompletePendingDynamicVBOGeometryJob();
    DynamicVBOGeometryJobData* header = static_cast<DynamicVBOGeometryJobData*>(jobData);
    DynamicVBOGeometryJobEntry* entries = header != nullptr ? header->entries : nullptr;
    if (entries == nullptr || jobFunction == nullptr || count < 0)
        count = 0;

    // One chunk whose stride every entry's stride divides; each entry starts at a multiple of
    // its own stride.
    uint32_t commonStride = 0;
    bool fits = true;
    for (int i = 0; i < count && fits; ++i)
    {
        if (entries[i].vertexStride == 0)
            continue;
        commonStride = GeometryJobCommonStride(commonStride, entries[i].vertexStride);
        fits = commonStride != 0;
    }
    uint64_t offset = 0;
    uint64_t totalIndices = 0;
    for (int i = 0; i < count; ++i)
    {
        offset = d::AlignUp(offset, entries[i].vertexStride);
        offset += uint64_t(entries[i].vertexStride) * entries[i].vertexCount;
        totalIndices += entries[i].indexCount;
    }
    const uint64_t vertexCount = commonStride != 0 ? (offset + commonStride - 1) / commonStride : 0;
    fits = fits && vertexCount <= 0xFFFFFFFFu && totalIndices <= 0xFFFFFFFFu;

    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    bool haveChunk = false;
    if (fits && (vertexCount != 0 || totalIndices != 0))
    {
        DynamicVBO* vbo = GetDynamicVBO();
        haveChunk = vbo != nullptr &&
                    vbo->GetChunk(commonStride, uint32_t(vertexCount), uint32_t(totalIndices), topology, chunk);
    }
    offset = 0;
    uint64_t indicesBefore = 0;
    for (int i = 0; i < count; ++i)
    {
        DynamicVBOGeometryJobEntry& e = entries[i];
        offset = d::AlignUp(offset, e.vertexStride);
        e.vertexDestination = haveChunk && e.vertexCount != 0 ? static_cast<uint8_t*>(chunk.vbPtr) + offset : nullptr;
        e.indexDestination =
            haveChunk && e.indexCount != 0 ? static_cast<uint16_t*>(chunk.ibPtr) + indicesBefore : nullptr;
        offset += uint64_t(e.vertexStride) * e.vertexCount;
        indicesBefore += e.indexCount;
    }

    JobFence fence;
    if (count > 0)
        ScheduleJobForEachDepends(fence, jobFunction, jobData, uint32_t(count), JobFence(), finishFunction);
    else if (finishFunction != nullptr)
        finishFunction(jobData); // a batch without jobs still hands its data back
    GeometryJobState& state = *m_GeometryJobs;
    if (haveChunk)
    {
        state.pendingChunk = chunk;
        state.pendingVertexCount = uint32_t(vertexCount);
        state.pendingIndexCount = uint32_t(totalIndices);
        state.pendingFence = fence;
        state.lastSequence = ++state.scheduledCount;
    }
    else
        InitDynamicVBOChunkHandle(chunk);
    if (chunkOut != nullptr)
        *chunkOut = chunk;
    if (fenceCallback != nullptr)
        fenceCallback(fence);
}
