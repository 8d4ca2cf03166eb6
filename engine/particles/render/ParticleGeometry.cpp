#include "engine/particles/render/ParticleGeometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Mutex.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/render/ParticleVertexStreams.h"
#include "engine/player/jobs/JobQueue.h"

namespace particlegeometry_detail
{
ParticleTextureSheetHooks g_SheetHooks;
std::atomic<ParticleBuildJobStartHook> g_BuildJobStartHook{nullptr};
// The last batch's job fence, stored by the device's fence callback (on the device's thread
// with a threaded device), and the device fence issued after it was scheduled (main thread).
Mutex g_FenceMutex;
JobFence g_LastGeometryFence;
JobFence g_LastTrailFence;
uint32_t g_PendingDeviceFence = 0;
bool g_GeometryPending = false;

inline size_t RoundUp4(size_t n)
{
    return (n + 3) & ~size_t(3);
}

inline uint32_t AlignUp(uint32_t offset, uint32_t stride)
{
    return stride == 0 ? offset : (offset + stride - 1) / stride * stride;
}

// The affine inverse (3x3 inverse and translation) of a matrix.
Matrix4x4f AffineInverse(const Matrix4x4f& m)
{
    Matrix4x4f out;
    out.SetIdentity();
    if (!m.Invert3x3(out))
        out.SetIdentity();
    const Vector3f t = m.GetPosition();
    for (int r = 0; r < 3; ++r)
        out.Get(r, 3) = -(out.Get(r, 0) * t.x + out.Get(r, 1) * t.y + out.Get(r, 2) * t.z);
    out.Get(3, 0) = out.Get(3, 1) = out.Get(3, 2) = 0.0f;
    out.Get(3, 3) = 1.0f;
    return out;
}

Vector3f Mul3(const Matrix4x4f& m, const Vector3f& v)
{
    return Vector3f(m.Get(0, 0) * v.x + m.Get(0, 1) * v.y + m.Get(0, 2) * v.z,
                    m.Get(1, 0) * v.x + m.Get(1, 1) * v.y + m.Get(1, 2) * v.z,
                    m.Get(2, 0) * v.x + m.Get(2, 1) * v.y + m.Get(2, 2) * v.z);
}

Vector3f NormalizeOrZero(const Vector3f& v, float threshold)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > threshold ? Vector3f(v.x / len, v.y / len, v.z / len) : Vector3f(0, 0, 0);
}

Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

bool NeedsFrames(const ParticleSystemModules& m)
{
    return m.uv.enabled && (m.uv.tilesX > 1 || m.uv.tilesY > 1 || m.uv.mode == 1);
}

// The job data of one batch: header, entries and records (one more of each than renderers).
struct BatchBlock
{
    DynamicVBOGeometryJobData header;
    uint32_t count;
};

DynamicVBOGeometryJobEntry* Entries(BatchBlock* b)
{
    return b->header.entries;
}
ParticleBuildRecord* Records(BatchBlock* b)
{
    return static_cast<ParticleBuildRecord*>(b->header.records);
}

BatchBlock* AllocateBatch(uint32_t renderers)
{
    const size_t n = size_t(renderers) + 1;
    const size_t headerBytes = (sizeof(BatchBlock) + 15) & ~size_t(15);
    const size_t entryBytes = (sizeof(DynamicVBOGeometryJobEntry) * n + 15) & ~size_t(15);
    uint8_t* memory = static_cast<uint8_t*>(
        QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, headerBytes + entryBytes + sizeof(ParticleBuildRecord) * n, 16));
    BatchBlock* b = reinterpret_cast<BatchBlock*>(memory);
    b->header.entries = reinterpret_cast<DynamicVBOGeometryJobEntry*>(memory + headerBytes);
    b->header.records = memory + headerBytes + entryBytes;
    b->count = 0;
    std::memset(static_cast<void*>(b->header.entries), 0, sizeof(DynamicVBOGeometryJobEntry) * n);
    std::memset(b->header.records, 0, sizeof(ParticleBuildRecord) * n);
    return b;
}

void ReleaseParticleJobData(void* userData)
{
    QUARN_FREE(kMemTempJobAlloc, userData);
}

void StoreGeometryFence(const JobFence& fence)
{
    Mutex::AutoLock lock(g_FenceMutex);
    g_LastGeometryFence = fence;
}

void StoreTrailFence(const JobFence& fence)
{
    Mutex::AutoLock lock(g_FenceMutex);
    g_LastTrailFence = fence;
}

// The trail batch's job data: header, then one entry and one record (16-byte aligned) per renderer.
struct TrailBlock
{
    DynamicVBOGeometryJobData header;
    uint32_t count;
};

ParticleTrailBuildRecord* TrailRecords(TrailBlock* b)
{
    return static_cast<ParticleTrailBuildRecord*>(b->header.records);
}

TrailBlock* AllocateTrailBatch(uint32_t renderers)
{
    const size_t n = renderers > 0 ? size_t(renderers) : 1;
    const size_t headerBytes = (sizeof(TrailBlock) + 15) & ~size_t(15);
    const size_t entryBytes = (sizeof(DynamicVBOGeometryJobEntry) * n + 15) & ~size_t(15);
    uint8_t* memory = static_cast<uint8_t*>(
        QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, headerBytes + entryBytes + sizeof(ParticleTrailBuildRecord) * n, 16));
    TrailBlock* b = reinterpret_cast<TrailBlock*>(memory);
    b->header.entries = reinterpret_cast<DynamicVBOGeometryJobEntry*>(memory + headerBytes);
    b->header.records = memory + headerBytes + entryBytes;
    b->count = 0;
    std::memset(static_cast<void*>(b->header.entries), 0, sizeof(DynamicVBOGeometryJobEntry) * n);
    std::memset(b->header.records, 0, sizeof(ParticleTrailBuildRecord) * n);
    return b;
}

void ParticleTrailBuildJob(void* userData, uint32_t index)
{
    TrailBlock* block = static_cast<TrailBlock*>(userData);
    const DynamicVBOGeometryJobEntry& entry = block->header.entries[index];
    ParticleTrailBuildRecord& record = TrailRecords(block)[index];
    if (entry.vertexDestination != nullptr && record.particles != nullptr)
    {
        uint8_t* out = static_cast<uint8_t*>(entry.vertexDestination);
        const uint64_t written = WriteParticleTrails(out, entry.vertexCount, record);
        // Fewer points than counted (the store changed since): the rest of the range repeats the
        // last vertex, so the strip's remaining triangles have no area.
        const uint32_t stride = entry.vertexStride;
        if (written == 0)
            std::memset(out, 0, size_t(stride) * entry.vertexCount);
        for (uint64_t v = written == 0 ? entry.vertexCount : written; v < entry.vertexCount; ++v)
            std::memcpy(out + v * stride, out + (written - 1) * stride, stride);
    }
    if (record.particles != nullptr)
    {
        ParticleSystem::ReleaseParticleData(record.particles, record.modules);
        record.particles = nullptr;
    }
}

// Whether the entry still fits the particles: quads of the count rounded up to 4, or the mesh
// table's totals over no more particles than there are.
bool EntryMatches(const DynamicVBOGeometryJobEntry& entry, const ParticleBuildRecord& record)
{
    const size_t count = record.particles->GetCount();
    const ParticleMeshTable& t = record.meshTable;
    if (t.meshCount == 0)
        return uint64_t(RoundUp4(count)) * 4 == entry.vertexCount;
    if (t.chunkCount == 0 || t.chunkCount > kParticleMaxMeshChunks)
        return false;
    const uint32_t last = t.chunkCount - 1u;
    return t.chunkEndParticle[last] >= 0 && size_t(t.chunkEndParticle[last]) <= count &&
           uint32_t(t.chunkEndVertex[last]) == entry.vertexCount && uint32_t(t.chunkEndIndex[last]) == entry.indexCount;
}

void ParticleBuildJob(void* userData, uint32_t index)
{
    BatchBlock* block = static_cast<BatchBlock*>(userData);
    const DynamicVBOGeometryJobEntry& entry = Entries(block)[index];
    ParticleBuildRecord& record = Records(block)[index];
    if (entry.vertexDestination == nullptr && entry.indexDestination != nullptr)
        WriteParticleQuadIndices(entry.indexDestination, entry.indexCount);
    else if (entry.vertexDestination != nullptr && record.particles != nullptr && EntryMatches(entry, record))
    {
        // (A count changed since the preparation would write past the range: nothing is written.)
        if (ParticleBuildJobStartHook hook = g_BuildJobStartHook.load(std::memory_order_acquire))
            hook();
        const ParticleBuffer& ps = *record.particles;
        const ParticleSystemModules& modules = *record.modules;
        ParticleScratchArrays scratch =
            AllocateParticleScratch(ps.GetCount(), NeedsFrames(modules), record.renderSettings.m_SortMode != 0);
        PrepareParticleDraw(modules, scratch, ps, record, record.renderSettings);
        uint8_t* vertices = static_cast<uint8_t*>(entry.vertexDestination);
        if (record.meshTable.meshCount == 1)
            GenerateSingleMeshParticles(record.meshTable, record, ps, scratch, record.renderSettings, modules, vertices,
                                        entry.indexDestination);
        else if (record.meshTable.meshCount >= 2)
            GenerateMultiMeshParticles(record.meshTable, record, ps, scratch, record.renderSettings, modules, vertices,
                                       entry.indexDestination);
        else
            WriteBillboardVertices(vertices, record, record.renderSettings, modules, ps, scratch);
        FreeParticleScratch(scratch);
    }
    if (record.particles != nullptr)
    {
        for (uint32_t m = 0; m < record.meshTable.meshCount && m < kParticleMaxMeshes; ++m)
            if (record.meshTable.meshes[m].meshData != nullptr)
                record.meshTable.meshes[m].meshData->Release();
        // The last holder frees the buffer and the module block (the system went away).
        ParticleSystem::ReleaseParticleData(record.particles, record.modules);
        record.particles = nullptr;
    }
}
} // namespace particlegeometry_detail

void SetParticleBuildJobStartHook(ParticleBuildJobStartHook hook)
{
    particlegeometry_detail::g_BuildJobStartHook.store(hook, std::memory_order_release);
}

ParticleTextureSheetHooks& GetParticleTextureSheetHooks()
{
    return particlegeometry_detail::g_SheetHooks;
}

void WriteParticleQuadIndices(uint16_t* indices, uint32_t indexCount)
{
    if (indexCount < 6)
        return;
    const uint32_t limit = (indexCount * 2 / 3) & ~3u;
    for (uint32_t v = 0; v < limit; v += 4)
    {
        uint16_t* q = indices + v / 4 * 6;
        q[0] = uint16_t(v);
        q[1] = uint16_t(v + 1);
        q[2] = uint16_t(v + 2);
        q[3] = uint16_t(v);
        q[4] = uint16_t(v + 2);
        q[5] = uint16_t(v + 3);
    }
}

ParticleScratchArrays AllocateParticleScratch(size_t count, bool withFrames, bool withSort)
{
    ParticleScratchArrays s{nullptr, nullptr, nullptr};
    if (count == 0)
        return s;
    const size_t P = particlegeometry_detail::RoundUp4(count);
    const size_t colorBytes = (P * sizeof(ColorRGBA32) + 15) & ~size_t(15);
    const size_t frameBytes = withFrames ? (P * sizeof(float) + 15) & ~size_t(15) : 0;
    const size_t sortBytes = withSort ? P * sizeof(ParticleSortEntry) : 0;
    uint8_t* memory = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, colorBytes + frameBytes + sortBytes, 16));
    s.colors = reinterpret_cast<ColorRGBA32*>(memory);
    s.frames = withFrames ? reinterpret_cast<float*>(memory + colorBytes) : nullptr;
    s.sortedOrder = withSort ? reinterpret_cast<ParticleSortEntry*>(memory + colorBytes + frameBytes) : nullptr;
    if (s.frames != nullptr)
        std::memset(s.frames, 0, P * sizeof(float));
    return s;
}

void FreeParticleScratch(ParticleScratchArrays& s)
{
    if (s.colors != nullptr)
        QUARN_FREE(kMemTempJobAlloc, s.colors);
    s = ParticleScratchArrays{nullptr, nullptr, nullptr};
}

void SortParticles(const Matrix4x4f& simulationToCamera, const Matrix4x4f& cameraToSimulation,
                   const ParticleBuffer& ps, int sortMode, ParticleScratchArrays& scratch)
{
    const size_t count = ps.GetCount();
    ParticleSortEntry* order = scratch.sortedOrder;
    if (order == nullptr || count == 0 || sortMode < 1 || sortMode > 3)
        return;
    if (sortMode == 1)
    {
        Vector3f dir(simulationToCamera.Get(2, 0), simulationToCamera.Get(2, 1), simulationToCamera.Get(2, 2));
        dir = particlegeometry_detail::NormalizeOrZero(dir, 0.0f);
        const Vector3f e = cameraToSimulation.GetPosition();
        const float base = dir.x * e.x + dir.y * e.y + dir.z * e.z;
        for (size_t i = 0; i < count; ++i)
        {
            const float d = dir.x * ps.position[0][i] + dir.y * ps.position[1][i] + dir.z * ps.position[2][i] - base;
            // Every key below zero (a NaN distance too), so that the bit patterns order them.
            order[i] = ParticleSortEntry{uint32_t(i), d < -1e-6f ? d : -1e-6f};
        }
        SortParticlePairsDescending(order, order + count, count);
    }
    else
    {
        for (size_t i = 0; i < count; ++i)
            order[i] = ParticleSortEntry{uint32_t(i), ps.lifetimePercent[i] / ps.invStartLifetime[i]};
        if (sortMode == 2)
            SortParticlePairsAscending(order, order + count, count);
        else
            SortParticlePairsDescending(order, order + count, count);
    }
    for (size_t i = count; i < particlegeometry_detail::RoundUp4(count); ++i)
        order[i] = order[count - 1];
}

void ComputeParticleColors(const ParticleSystemModules& modules, const ParticleBuffer& ps, ParticleScratchArrays& scratch)
{
    const size_t count = ps.GetCount();
    if (scratch.colors == nullptr || count == 0)
        return;
    std::memcpy(scratch.colors, ps.color.data(), count * sizeof(ColorRGBA32));
    for (size_t i = count; i < particlegeometry_detail::RoundUp4(count); ++i)
        scratch.colors[i] = scratch.colors[count - 1];
    if (modules.color.enabled)
        modules.color.Update(ps, scratch.colors);
    if (modules.colorBySpeed.enabled)
        modules.colorBySpeed.Update(ps, scratch.colors);
    const ParticleTextureSheetHooks& hooks = particlegeometry_detail::g_SheetHooks;
    if (modules.uv.enabled && scratch.frames != nullptr && hooks.evaluateFrames != nullptr)
        hooks.evaluateFrames(modules, ps, scratch.frames);
}

void PrepareParticleDraw(const ParticleSystemModules& modules, ParticleScratchArrays& scratch,
                         const ParticleBuffer& ps, ParticleBuildRecord& record, const ParticleRenderSettings& settings)
{
    namespace d = particlegeometry_detail;
    const Matrix4x4f& R = record.worldToCamera;
    const Matrix4x4f& C = record.cameraToWorld;
    record.cameraVelocity = d::Mul3(R, record.cameraVelocity);
    if (settings.m_SortMode != 0)
        SortParticles(record.simulationToCamera, d::AffineInverse(record.simulationToCamera), ps, settings.m_SortMode,
                      scratch);
    ComputeParticleColors(modules, ps, scratch);
    const uint32_t tilesX = std::max<uint32_t>(record.uvLayout & 0xFFFu, 1u);
    const uint32_t tilesY = std::max<uint32_t>((record.uvLayout >> 12) & 0xFFFu, 1u);
    if (modules.uv.mode == 1)
    {
        uint32_t sprites = uint32_t(modules.uv.sprites.size());
        if (d::g_SheetHooks.getSprites != nullptr)
            d::g_SheetHooks.getSprites(modules, sprites);
        record.frameCount = float(sprites);
    }
    else
        record.frameCount = float(tilesX * tilesY);
    record.inverseTilesX = 1.0f / float(tilesX);
    record.inverseTilesY = 1.0f / float(tilesY);
    // Billboard axes of the modes that do not face the camera.
    Vector3f a(-1, 0, 0), b(0, 0, 1);
    const int mode = settings.m_RenderMode;
    if (mode == kParticleRenderVertical)
    {
        b = Vector3f(0, 1, 0);
        const Vector3f w = d::Mul3(R, Vector3f(0, 0, 1));
        a = d::NormalizeOrZero(Vector3f(w.z, 0, -w.x), 1e-5f);
    }
    record.billboardAxisX = d::Mul3(R, a);
    record.billboardAxisY = d::Mul3(R, b);
    uint32_t layout = record.uvLayout & 0x00FFFFFFu;
    const uint32_t channelMask = uint32_t(modules.uv.uvChannelMask) & 0x3Fu;
    layout |= channelMask << 24;
    if (channelMask != 0)
    {
        if (scratch.frames != nullptr)
            layout |= 1u << 30;
        if (modules.uv.enabled && (modules.uv.flipU > 0.0f || modules.uv.flipV > 0.0f))
            layout |= 1u << 31;
    }
    record.uvLayout = layout;
    const float t = settings.m_NormalDirection * 90.0f * 0.017453292f;
    const float s = std::sin(t), c = std::cos(t);
    Vector3f n(0, 0, 1);
    if (mode == kParticleRenderVertical || mode == kParticleRenderHorizontal)
    {
        const Vector3f axis = mode == kParticleRenderVertical ? d::Cross(record.billboardAxisX, record.billboardAxisY)
                                                              : d::Cross(record.billboardAxisY, record.billboardAxisX);
        n = d::Mul3(R, d::NormalizeOrZero(axis, 1e-5f));
    }
    record.normalBias = d::Mul3(C, Vector3f(n.x * s, n.y * s, n.z * s));
    record.normalSpread = mode == kParticleRenderBillboard ? c * 0.70710677f : c;
}

void CopyRenderSettings(ParticleRenderSettings& out, const ParticleRenderSettings& in)
{
    std::memcpy(static_cast<void*>(&out), &in, sizeof(ParticleRenderSettings));
}

ParticleBatchCamera DescribeParticleBatchCamera(Camera& camera)
{
    ParticleBatchCamera c;
    c.farClip = camera.GetFar();
    c.orthographic = camera.GetOrthographic();
    c.velocity = camera.GetVelocity();
    const Matrix4x4f& p = camera.GetProjectionMatrix();
    const float p00 = p.Get(0, 0);
    if (p00 != 0.0f)
        c.farPlaneWidth = c.orthographic ? 2.0f / std::fabs(p00) : 2.0f * c.farClip / std::fabs(p00);
    return c;
}

namespace particlegeometry_detail
{
void FillViewValues(ParticleSystemRenderer& renderer, ParticleSystem& system, const ParticleBatchCamera& camera,
                    const Matrix4x4f& worldToCamera, ParticleBuildRecord& record)
{
    const ParticleRenderSettings& s = renderer.GetSettings();
    Matrix4x4f localToWorld, emitterMatrix;
    float rotation[9];
    Vector3f emitterScale, systemScale;
    ComputeEmitterFrame(system, localToWorld, emitterMatrix, rotation, emitterScale, systemScale);
    Matrix4x4f M;
    M.SetIdentity();
    if (system.GetMoveWithTransform() != 1)
        M = localToWorld;
    record.systemRotation.SetIdentity();
    if (Transform* t = system.GetGameObjectPtr() != nullptr ? system.GetGameObject().QueryTransform() : nullptr)
        record.systemRotation.SetTR(Vector3f(0, 0, 0), t->GetRotation());
    for (int c = 0; c < 4; ++c)
        record.viewDepthRow[c] = worldToCamera.Get(2, 0) * M.Get(0, c) + worldToCamera.Get(2, 1) * M.Get(1, c) +
                                 worldToCamera.Get(2, 2) * M.Get(2, c) + worldToCamera.Get(2, 3) * M.Get(3, c);
    record.perspectiveSizeLimit[0] = record.perspectiveSizeLimit[1] = 0.0f;
    record.orthographicSizeLimit[0] = record.orthographicSizeLimit[1] = 0.0f;
    float* pair = camera.orthographic ? record.orthographicSizeLimit : record.perspectiveSizeLimit;
    const float w = camera.farPlaneWidth;
    const float factor = camera.orthographic ? w : -w / camera.farClip;
    pair[0] = s.m_MinParticleSize * factor;
    pair[1] = s.m_MaxParticleSize * factor;
    if (!std::isfinite(pair[0]))
        pair[0] = 0.0f;
    if (!std::isfinite(pair[1]))
        pair[1] = -1.0f;
    record.worldToCamera = worldToCamera;
    record.cameraToWorld = AffineInverse(worldToCamera);
    record.simulationToWorld = M;
    MultiplyMatrices3x4(worldToCamera, M, record.simulationToCamera);
    record.cameraVelocity = camera.velocity;
    record.systemScale = system.GetPlayback().systemScale;
    const UVModule& uv = system.GetModules().uv;
    const uint32_t tilesX = uv.enabled ? uint32_t(std::clamp(uv.tilesX, 1, 0xFFF)) : 1u;
    const uint32_t tilesY = uv.enabled ? uint32_t(std::clamp(uv.tilesY, 1, 0xFFF)) : 1u;
    record.uvLayout = (record.uvLayout & 0xFF000000u) | tilesX | (tilesY << 12);
    if (g_SheetHooks.refreshSprites != nullptr)
        g_SheetHooks.refreshSprites(system.GetModules(), renderer);
}
} // namespace particlegeometry_detail

void PrepareBuildViewValues(ParticleSystemRenderer& renderer, ParticleSystem& system, Camera* camera,
                            const Matrix4x4f& worldToCamera, ParticleBuildRecord& record, float farPlaneWidth)
{
    ParticleBatchCamera view;
    if (camera != nullptr)
        view = DescribeParticleBatchCamera(*camera);
    view.farPlaneWidth = farPlaneWidth;
    particlegeometry_detail::FillViewValues(renderer, system, view, worldToCamera, record);
}

void PrepareParticleBatch(void*, BaseRenderer** nodes, int count, Camera* camera, const Matrix4x4f& worldToCamera)
{
    // Without a camera the batch has no far plane, viewport or velocity: nothing is prepared.
    if (camera == nullptr)
        return;
    PrepareParticleBatchWithView(nodes, count, DescribeParticleBatchCamera(*camera), worldToCamera);
}

void PrepareParticleBatchWithView(BaseRenderer** nodes, int count, const ParticleBatchCamera& camera,
                                  const Matrix4x4f& worldToCamera)
{
    namespace d = particlegeometry_detail;
    if (nodes == nullptr || count <= 0)
        return;
    d::BatchBlock* block = d::AllocateBatch(uint32_t(count));
    dynamic_array<ParticleDrawData*> drawn(kMemTempAlloc);
    drawn.reserve(size_t(count) + 1);
    d::TrailBlock* trailBlock = d::AllocateTrailBatch(uint32_t(count));
    dynamic_array<ParticleDrawData*> trailsDrawn(kMemTempAlloc);
    trailsDrawn.reserve(size_t(count));
    uint32_t runningVertex = 0, runningIndex = 0, runningTrail = 0;
    size_t largestP = 0;
    for (int n = 0; n < count; ++n)
    {
        if (nodes[n] == nullptr || nodes[n]->GetRendererType() != kRendererParticleSystem)
            continue;
        ParticleSystemRenderer& r = *static_cast<ParticleSystemRenderer*>(static_cast<Renderer*>(nodes[n]));
        ParticleSystem* system = FindParticleSystemOf(r);
        size_t particleCount = 0;
        if (system != nullptr)
        {
            system->CompletePendingUpdate(false);
            particleCount = system->GetParticles().GetCount();
        }
        ParticleDrawData& draw = r.GetDrawData();
        ParticleRenderSettings& settings = r.GetSettings();
        draw.particleCount = uint32_t(particleCount);
        BuildVertexStreamLayout(settings);
        draw.vertexStride = settings.vertexStride;
        draw.vertexFormat = settings.vertexFormat;
        draw.meshTable.meshCount = 0;
        settings.trailLightingKey =
            system != nullptr && system->GetModules().trail.enabled && system->GetModules().trail.generateLightingData ? -1 : 0;
        draw.trailVertexCount = 0;
        if (settings.m_RenderMode == kParticleRenderMesh)
        {
            if (!IsUsableParticleMesh(settings.resolvedMeshes[0]))
            {
                draw.meshTable.chunkCount = 0;
                continue;
            }
        }
        if (particleCount == 0 || system == nullptr)
            continue;
        // Render mode none still builds trails: its record is only the trails' source.
        const bool drawsParticles = settings.m_RenderMode != kParticleRenderNone;
        ParticleBuildRecord trailOnly;
        if (!drawsParticles)
            std::memset(static_cast<void*>(&trailOnly), 0, sizeof(trailOnly));
        ParticleBuildRecord& record = drawsParticles ? d::Records(block)[block->count] : trailOnly;
        record.particles = &system->GetParticles();
        record.modules = &system->GetModules();
        d::FillViewValues(r, *system, camera, worldToCamera, record);
        CopyRenderSettings(record.renderSettings, settings);
        record.meshTable.meshCount = 0;
        const TrailModule& trail = system->GetModules().trail;
        if (trail.enabled)
        {
            const uint64_t trailVertices = record.particles->trailVertexCount;
            draw.trailVertexCount = trailVertices <= 0x0FFFFFFFu ? uint32_t(trailVertices) : 0u;
            const uint32_t trailStride = trail.generateLightingData ? 52u : 24u;
            // The byte offsets are 32-bit: a ribbon that would end past them draws nothing (and
            // leaves the later systems' offsets right).
            const uint64_t trailStart = (uint64_t(runningTrail) + trailStride - 1) / trailStride * trailStride;
            if (trailStart + uint64_t(trailStride) * draw.trailVertexCount > 0xFFFFFFFFull)
                draw.trailVertexCount = 0;
            if (draw.trailVertexCount != 0)
            {
                draw.trailVertexByteOffset = d::AlignUp(runningTrail, trailStride);
                draw.trailLightingData = trail.generateLightingData;
                const uint32_t te = trailBlock->count++;
                DynamicVBOGeometryJobEntry& trailEntry = trailBlock->header.entries[te];
                trailEntry.vertexStride = trailStride;
                trailEntry.vertexCount = draw.trailVertexCount;
                trailEntry.indexCount = 0;
                const ParticleSystemPlayback& playback = system->GetPlayback();
                FillTrailBuildRecord(d::TrailRecords(trailBlock)[te], record, playback.localToWorld,
                                     playback.systemScale, system->GetMoveWithTransform());
                record.particles->AddRef();
                trailsDrawn.push_back(&draw);
                runningTrail = draw.trailVertexByteOffset + trailStride * draw.trailVertexCount;
            }
        }
        if (!drawsParticles)
            continue;
        const uint32_t e = block->count++;
        const ShapeModule& shape = system->GetModules().shape;
        if (shape.enabled && shape.alignToDirection)
            record.renderSettings.m_RenderAlignment = kParticleAlignLocal;
        const uint32_t stride = settings.vertexStride;
        draw.vertexByteOffset = d::AlignUp(runningVertex, stride);
        DynamicVBOGeometryJobEntry& entry = d::Entries(block)[e];
        entry.vertexStride = stride;
        uint32_t size;
        if (settings.m_RenderMode == kParticleRenderMesh)
        {
            BuildMeshTable(r, record.meshTable, *system);
            const ParticleMeshTable& t = record.meshTable;
            const uint32_t last = t.chunkCount > 0 ? t.chunkCount - 1u : 0u;
            entry.vertexCount = uint32_t(t.chunkEndVertex[last]);
            entry.indexCount = uint32_t(t.chunkEndIndex[last]);
            // The byte offsets are 32-bit: a system whose geometry would end past them draws
            // nothing (and leaves the later systems' offsets right).
            if (uint64_t(runningIndex) + 2ull * entry.indexCount > 0xFFFFFFFFull ||
                uint64_t(draw.vertexByteOffset) + uint64_t(stride) * entry.vertexCount > 0xFFFFFFFFull)
            {
                entry.vertexCount = entry.indexCount = 0;
                record.meshTable.chunkCount = 0;
                draw.particleCount = 0;
            }
            draw.indexByteOffset = runningIndex;
            draw.meshTable = t;
            // The draw data keeps the chunk counts only: the job gives the mesh data (and so its
            // indices) back when it has written the geometry.
            for (ParticleMeshTable::Entry& m : draw.meshTable.meshes)
            {
                m.indices = nullptr;
                m.meshData = nullptr;
            }
            runningIndex += 2u * entry.indexCount;
            size = stride * entry.vertexCount;
        }
        else
        {
            const size_t P = d::RoundUp4(particleCount);
            entry.vertexCount = uint32_t(4 * P);
            entry.indexCount = 0;
            draw.indexByteOffset = 0;
            largestP = std::max(largestP, P);
            size = stride * uint32_t(4 * P);
        }
        record.particles->AddRef();
        drawn.push_back(&draw);
        runningVertex = draw.vertexByteOffset + size;
    }
    if (largestP > 0)
    {
        for (ParticleDrawData* draw : drawn)
            if (draw->meshTable.meshCount == 0)
                draw->indexByteOffset = runningIndex;
        const uint32_t e = block->count++;
        DynamicVBOGeometryJobEntry& entry = d::Entries(block)[e];
        entry.vertexStride = 1;
        entry.vertexCount = 0;
        entry.indexCount = uint32_t(6 * std::min<size_t>(largestP, 16384));
    }
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    bool scheduled = false;
    if (block->count == 0 || device == nullptr)
    {
        // Nothing to write, or nowhere to write it: the references taken are handed back.
        for (uint32_t i = 0; i < block->count; ++i)
            d::Entries(block)[i].vertexCount = d::Entries(block)[i].indexCount = 0;
        for (uint32_t i = 0; i < block->count; ++i)
            d::ParticleBuildJob(block, i);
        d::ReleaseParticleJobData(block);
    }
    else
    {
        DynamicVBOChunkHandle chunk;
        InitDynamicVBOChunkHandle(chunk);
        device->ScheduleDynamicVBOGeometryJobs(&d::ParticleBuildJob, &d::ReleaseParticleJobData,
                                               &d::StoreGeometryFence, block, int(block->count), kPrimitiveTriangles,
                                               &chunk);
        for (ParticleDrawData* draw : drawn)
            draw->chunk = chunk;
        scheduled = true;
    }
    if (trailBlock->count == 0 || device == nullptr)
    {
        for (uint32_t i = 0; i < trailBlock->count; ++i)
            trailBlock->header.entries[i].vertexDestination = nullptr;
        for (uint32_t i = 0; i < trailBlock->count; ++i)
            d::ParticleTrailBuildJob(trailBlock, i);
        for (ParticleDrawData* draw : trailsDrawn)
            draw->trailVertexCount = 0;
        d::ReleaseParticleJobData(trailBlock);
    }
    else
    {
        DynamicVBOChunkHandle chunk;
        InitDynamicVBOChunkHandle(chunk);
        device->ScheduleDynamicVBOGeometryJobs(&d::ParticleTrailBuildJob, &d::ReleaseParticleJobData,
                                               &d::StoreTrailFence, trailBlock, int(trailBlock->count),
                                               kPrimitiveTriangleStrip, &chunk);
        for (ParticleDrawData* draw : trailsDrawn)
            draw->trailChunk = chunk;
        scheduled = true;
    }
    if (scheduled)
    {
        d::g_PendingDeviceFence = device->InsertCPUFence();
        d::g_GeometryPending = true;
    }
}

void WaitForParticleGeometryJobs()
{
    namespace d = particlegeometry_detail;
    if (!d::g_GeometryPending)
        return;
    d::g_GeometryPending = false;
    if (d::g_PendingDeviceFence != 0 && IsGfxDevice())
        GetGfxDevice()->WaitOnCPUFence(d::g_PendingDeviceFence);
    d::g_PendingDeviceFence = 0;
    JobFence fence, trailFence;
    {
        Mutex::AutoLock lock(d::g_FenceMutex);
        fence = d::g_LastGeometryFence;
        trailFence = d::g_LastTrailFence;
        d::g_LastGeometryFence.Clear();
        d::g_LastTrailFence.Clear();
    }
    if (!fence.IsNull())
        SyncFence(fence);
    if (!trailFence.IsNull())
        SyncFence(trailFence);
}
