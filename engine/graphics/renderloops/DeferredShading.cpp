#include "engine/graphics/renderloops/DeferredShading.h"

#include <algorithm>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/math/Vector4f.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraPropertyNames.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/renderloops/DeferredLights.h"
#include "engine/graphics/renderloops/DeferredReflections.h"
#include "engine/graphics/renderloops/DepthPass.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"

namespace deferredshading_detail
{
// The deferred render path's index among the shaders' render paths.
const int kDeferredRenderPath = 4;
Material* g_DeferredMaterial = nullptr;
Material* g_CombineMaterial = nullptr;

void ForgetMaterial(void*)
{
    g_DeferredMaterial = nullptr;
    g_CombineMaterial = nullptr;
}
RegisterRuntimeInitializeAndCleanup g_ForgetDeferredMaterial(nullptr, &ForgetMaterial);

uint32_t TopByte(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u >> 24;
}

bool StaticallyBatched(const RenderNode& node)
{
    return node.rendererData.staticBatchSubMeshCount != 0;
}

uint32_t LightmapPair(const RenderNode& node)
{
    return uint32_t(node.rendererData.lightmapIndex) | (uint32_t(node.rendererData.dynamicLightmapIndex) << 16);
}

// A pooled depth texture of one render, back to the pool on every way out.
struct PooledDepth
{
    RenderTexture* texture = nullptr;
    ~PooledDepth()
    {
        if (texture != nullptr)
            if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
                pool->ReleaseTempBuffer(texture);
    }
};

// The sort and the preparation of one camera render, on a job.
struct PrepareJobData
{
    dynamic_array<RenderObject>* objects;
    dynamic_array<int32_t>* subShaders;
    dynamic_array<RenderObject>* handBack;
    const RenderNode* nodes;
    bool byDistance;
    int32_t occlusionTargetMode;
};

void SortAndPrepareJob(void* user)
{
    PrepareJobData& d = *static_cast<PrepareJobData*>(user);
    const RenderNode* nodes = d.nodes;
    const bool byDistance = d.byDistance;
    std::sort(d.objects->begin(), d.objects->end(), [nodes, byDistance](const RenderObject& a, const RenderObject& b) {
        return CompareDeferredObjects(nodes, byDistance, a, b);
    });
    d.subShaders->resize_initialized(d.objects->size(), -1);
    for (size_t i = 0; i < d.objects->size(); ++i)
    {
        const RenderObject& o = (*d.objects)[i];
        int32_t sub = DeferredSubShaderIndex(o, kDeferredRenderPath);
        // Objects without a deferred sub-shader are drawn by the forward loop, and so are the
        // lightmapped ones when the G-buffer has no target for their baked occlusion.
        if (sub >= 0 && DeferredHandsBackForOcclusion(nodes[o.nodeIndex].rendererData.lightmapIndex,
                                                      d.occlusionTargetMode))
            sub = -1;
        if (sub < 0)
            d.handBack->push_back(o);
        (*d.subShaders)[i] = sub;
    }
}

RenderTexture* Builtin(CameraStackState* stack, int32_t kind, int32_t width, int32_t height, int32_t depthFormat,
                       int32_t colorFormat, bool srgb, const char* name)
{
    return MakeDeferredBuiltinTexture(stack, kind, width, height, depthFormat, colorFormat, srgb, name);
}

void SetGlobalTexture(const char* name, Texture* texture)
{
    SetDeferredGlobalTexture(name, texture);
}

void SetGlobalVector(const char* name, float x, float y, float z, float w)
{
    if (ShaderPropertySheet* sheet = GlobalShaderState::GetProperties())
    {
        const float v[4] = {x, y, z, w};
        sheet->SetVector(FastPropertyName::FromName(name), v);
    }
}

bool Mirrored(const RenderNode& node)
{
    return (node.transformType & uint32_t(OddNegativeScaleTransform)) != 0;
}

// One G-buffer render job: its object range; the device stores itself into the header.
struct GBufferJob : GfxDeviceAsyncJob
{
    size_t begin;
    size_t end;
};
// What every G-buffer job reads.
struct GBufferJobArgs
{
    const dynamic_array<RenderObject>* objects;
    const dynamic_array<int32_t>* subShaders;
    RenderNodeQueue* queue;
    GlobalShaderState* context;
    const LayerStencilBits* layers;
    bool dynamicBatching;
};

void RenderGBufferJob(GfxDeviceAsyncJob* header, void* user)
{
    GBufferJob& job = *static_cast<GBufferJob*>(header);
    const GBufferJobArgs& a = *static_cast<const GBufferJobArgs*>(user);
    DeferredGBufferJobCounters& counters = GetDeferredGBufferJobCounters();
    if (job.device == nullptr)
        return;
    ++counters.jobs;
    counters.objects += uint32_t(job.end - job.begin);
    RenderDeferredSurfacePass(*a.objects, *a.subShaders, *a.queue, *a.context, *job.device, a.dynamicBatching,
                              kPassLightModeDeferred, a.layers, job.begin, job.end);
}

} // namespace deferredshading_detail

RenderTexture* MakeDeferredBuiltinTexture(CameraStackState* stack, int32_t kind, int32_t width, int32_t height,
                                          int32_t depthFormat, int32_t colorFormat, bool srgb, const char* name)
{
    RenderTexture* t = GetTemporaryBuiltinTexture(stack, kind, width, height, depthFormat, colorFormat, 0,
                                                  srgb ? 0 : 1, 1);
    if (t == nullptr)
        return nullptr;
    t->SetName(name);
    t->SetFilterMode(0);
    if (!t->IsCreated() && !t->Create())
        return nullptr;
    return t;
}

void SetDeferredGlobalTexture(const char* name, Texture* texture)
{
    ShaderPropertySheet* sheet = GlobalShaderState::GetProperties();
    if (sheet == nullptr || texture == nullptr)
        return;
    if (texture->Is<RenderTexture>())
        static_cast<RenderTexture*>(texture)->SetGlobalShaderProperty(FastPropertyName::FromName(name), *sheet);
    else
        sheet->SetTextureFromTexture(TexturePropertyNameSet(FastPropertyName::FromName(name)), texture);
}

LayerStencilBits::LayerStencilBits()
{
    for (int32_t& b : bits)
        b = -1;
}

void ComputeLayerStencilBits(const uint32_t* masks, size_t count, LayerStencilBits& out, uint32_t occupiedLayers)
{
    out = LayerStencilBits();
    if (count == 0)
        return;
    uint32_t all = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i)
        if (masks[i] != 0)
            all &= masks[i];
    out.layerMask = ~all & occupiedLayers;
    int32_t next = 3;
    for (int layer = 0; layer < 32; ++layer)
    {
        if ((out.layerMask & (1u << layer)) == 0)
            continue;
        if (out.count < 4)
            out.bits[layer] = next--;
        ++out.count;
    }
}

void ComputeVisibleLightStencilBits(const CullResults& results, LayerStencilBits& out, uint32_t occupiedLayers)
{
    dynamic_array<uint32_t> masks(kMemTempAlloc);
    const ForwardRenderHooks& hooks = GetForwardRenderHooks();
    if (hooks.describeDeferredLight != nullptr)
        for (const VisibleLightRecord& record : results.lights)
        {
            float position[4], direction[4], color[4], range = 0.0f;
            int32_t type = 0;
            uint32_t mask = 0;
            if (record.active && record.sharedLight != nullptr &&
                hooks.describeDeferredLight(record.sharedLight, position, direction, color, range, type, mask))
                masks.push_back(mask);
        }
    ComputeLayerStencilBits(masks.data(), masks.size(), out, occupiedLayers);
}

uint32_t OccupiedLayers(const dynamic_array<RenderObject>& objects, const RenderNode* nodes)
{
    uint32_t layers = 0;
    for (const RenderObject& o : objects)
    {
        const uint32_t layer = nodes[o.nodeIndex].layer;
        if (layer < 32)
            layers |= 1u << layer;
    }
    return layers;
}

size_t HandBackObjectsOfUnmarkedLayers(const dynamic_array<RenderObject>& objects, dynamic_array<int32_t>& subShaders,
                                       const RenderNode* nodes, const LayerStencilBits& layers,
                                       dynamic_array<RenderObject>& handBack)
{
    size_t moved = 0;
    for (size_t i = 0; i < objects.size() && i < subShaders.size(); ++i)
    {
        if (subShaders[i] < 0)
            continue;
        const uint32_t layer = nodes[objects[i].nodeIndex].layer;
        if (layer >= 32 || (layers.layerMask & (1u << layer)) == 0 || layers.bits[layer] >= 0)
            continue;
        subShaders[i] = -1;
        handBack.push_back(objects[i]);
        ++moved;
    }
    return moved;
}

bool CompareDeferredObjects(const RenderNode* nodes, bool byDistance, const RenderObject& a, const RenderObject& b)
{
    namespace d = deferredshading_detail;
    if (a.sortingKey != b.sortingKey)
        return a.sortingKey < b.sortingKey;
    if (a.renderQueue != b.renderQueue)
        return a.renderQueue < b.renderQueue;
    const RenderNode& na = nodes[a.nodeIndex];
    const RenderNode& nb = nodes[b.nodeIndex];
    const bool ba = d::StaticallyBatched(na), bb = d::StaticallyBatched(nb);
    if (ba != bb)
        return ba;
    if (ba)
    {
        if (a.materialKey != b.materialKey)
            return a.materialKey < b.materialKey;
        if (na.meshID != nb.meshID)
            return na.meshID < nb.meshID;
        return na.rendererData.staticBatchFirstSubMesh < nb.rendererData.staticBatchFirstSubMesh;
    }
    if (byDistance)
    {
        const uint32_t ta = d::TopByte(a.sortDistance), tb = d::TopByte(b.sortDistance);
        if (ta != tb)
            return ta < tb;
    }
    const uint32_t la = d::LightmapPair(na), lb = d::LightmapPair(nb);
    if (la != lb)
        return la < lb;
    if (a.materialKey != b.materialKey)
        return a.materialKey < b.materialKey;
    if (a.meshKey != b.meshKey)
        return a.meshKey > b.meshKey;
    return a.sortDistance > b.sortDistance;
}

void RenderDeferredSurfacePass(const dynamic_array<RenderObject>& objects, const dynamic_array<int32_t>& subShaders,
                               RenderNodeQueue& queue, GlobalShaderState& context, GfxDevice& device,
                               bool dynamicBatching, int32_t lightMode, const LayerStencilBits* layers,
                               size_t begin, size_t end)
{
    namespace d = deferredshading_detail;
    DrawBatcher batcher(&context, device, queue.GetNodes(), dynamicBatching, true, false);
    const SharedMaterialData* lastMaterial = nullptr;
    ShaderKit::Pass* lastPass = nullptr;
    bool lastMirrored = false;
    bool applied = false;
    int32_t lastReference = -1;
    // Every surface marks its pixels for the lights: bit 7, bit 6 when dynamic, its layer's bit.
    GfxStencilState gbufferStencil;
    std::memset(&gbufferStencil, 0, sizeof(gbufferStencil));
    gbufferStencil.stencilEnable = 1;
    gbufferStencil.readMask = 0xFF;
    gbufferStencil.writeMask = 0xCF;
    gbufferStencil.stencilFuncFront = gbufferStencil.stencilFuncBack = 8; // always
    gbufferStencil.stencilPassOpFront = gbufferStencil.stencilPassOpBack = 2; // replace
    const DeviceStencilState* stencil = device.CreateStencilState(gbufferStencil);
    end = std::min(end, objects.size());
    for (size_t i = begin; i < end; ++i)
    {
        const int32_t sub = subShaders[i];
        if (sub < 0)
            continue;
        const RenderObject& o = objects[i];
        const RenderNode& node = queue.GetNode(o.nodeIndex);
        ShaderKit::RuntimeShader* runtime = o.shader != nullptr ? o.shader->GetRuntimeShader() : nullptr;
        if (runtime == nullptr || o.material == nullptr || sub >= runtime->GetSubShaderCount())
            continue;
        ShaderKit::SubShader& subShader = runtime->GetSubShader(sub);
        for (int p = 0; p < subShader.GetPassCount(); ++p)
        {
            ShaderKit::Pass* pass = subShader.GetPass(p);
            if (pass == nullptr || pass->m_State.m_LightMode != lightMode)
                continue;
            bool disabled = false;
            for (ShaderTagID id : o.material->disabledShaderPasses)
                disabled = disabled || id == gLightModeTagIDs[lightMode];
            if (disabled)
                continue;
            const bool mirrored = d::Mirrored(node);
            const int32_t layerBit = layers != nullptr && node.layer < 32 ? layers->bits[node.layer] : -1;
            const int32_t reference =
                layers != nullptr ? DeferredObjectStencilRef(node.rendererData.lightmapIndex < 0xFFFE, layerBit) |
                                        device.GetStencilRefWhenDisabled()
                                  : 0;
            if (!applied || o.material != lastMaterial || pass != lastPass || mirrored != lastMirrored ||
                reference != lastReference || batcher.GetBreakReason(node, 0) != 0)
            {
                batcher.Flush(0);
                SetLodFadeState(device, &context, node.lodFade);
                SetWorldTransformSign(device, mirrored);
                batcher.SetupPass(context, *o.material, o.shader, *pass, p, node.batchMode, false);
                applied = batcher.GetPass() >= 0;
                if (layers != nullptr)
                    device.SetStencilState(stencil, reference);
                lastReference = reference;
                lastMaterial = o.material;
                lastPass = pass;
                lastMirrored = mirrored;
            }
            if (applied)
                batcher.Add(DrawBatcherItem{o.nodeIndex, o.subMeshIndex});
        }
    }
    batcher.Flush(0);
}
int32_t SplitDeferredRenderJobs(size_t objectCount, int32_t jobCount, size_t minimumPerJob, size_t& perJob)
{
    const size_t j = size_t(std::max(jobCount, 1));
    perJob = std::max(std::max(minimumPerJob, size_t(1)), objectCount / j + 1);
    const size_t needed = (objectCount + perJob - 1) / perJob;
    return int32_t(std::min(j, needed));
}

DeferredGBufferJobCounters& GetDeferredGBufferJobCounters()
{
    static DeferredGBufferJobCounters counters;
    return counters;
}

int32_t DeferredOcclusionTargetMode(bool mainLightUsesShadowMask, bool localLightsUseShadowMask, int32_t maxMRTs)
{
    if (!mainLightUsesShadowMask && !localLightsUseShadowMask)
        return 0;
    return maxMRTs >= 5 ? 1 : 2;
}

bool DeferredHandsBackForOcclusion(uint16_t staticLightmapIndex, int32_t occlusionTargetMode)
{
    return occlusionTargetMode == 2 && staticLightmapIndex != 0xFFFF;
}

int32_t DeferredSubShaderIndex(const RenderObject& object, int32_t renderPath)
{
    if (object.subShaderIndex >= 0)
        return object.subShaderIndex;
    ShaderKit::RuntimeShader* runtime = object.shader != nullptr ? object.shader->GetRuntimeShader() : nullptr;
    return runtime != nullptr ? runtime->m_RenderPathSubShader[renderPath] : -1;
}

uint8_t DeferredObjectStencilRef(bool lightmapped, int32_t layerStencilBit)
{
    uint32_t ref = 128;
    if (!lightmapped)
        ref |= 64;
    if (layerStencilBit >= 0)
        ref |= 1u << layerStencilBit;
    return uint8_t(ref);
}

Material* GetBuiltinLoopMaterial(int32_t feature, Material*& cache, int32_t minimumPasses)
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    EnsureBuiltinShaderMaterial(settings->GetBuiltinShaderSettings(feature).m_Shader, cache, minimumPasses);
    Material* m = cache;
    Shader* shader = m != nullptr ? m->GetShader() : nullptr;
    ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    // A material kept from an earlier frame whose shader lost its passes is not used.
    if (runtime == nullptr || runtime->GetActiveSubShader() == nullptr ||
        runtime->GetActiveSubShader()->GetPassCount() < minimumPasses)
        return nullptr;
    return m;
}

Material* GetDeferredShadingMaterial()
{
    return GetBuiltinLoopMaterial(kBuiltinDeferred, deferredshading_detail::g_DeferredMaterial, 2);
}

bool RenderDeferredShading(RenderLoopContext& context, const dynamic_array<RenderObject>& opaque,
                           dynamic_array<RenderObject>& handBack, CullResults& results)
{
    namespace d = deferredshading_detail;
    GfxDevice* devicePtr = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (devicePtr == nullptr || state == nullptr || context.camera == nullptr || results.nodeQueue == nullptr)
        return false;
    GfxDevice& device = *devicePtr;
    Camera& camera = *context.camera;
    const ShaderKeywordSet savedKeywords = state->m_Keywords;
    Material* material = GetDeferredShadingMaterial();
    // No deferred shader: the caller draws every opaque object forward (answering true with an
    // empty hand-back list would draw none of them).
    if (material == nullptr)
        return false;

    // The G-buffer: four colour targets over the camera target's depth-stencil buffer (a pooled
    // one when the target has none); the lights sample a copy of that depth.
    CameraManager* manager = GetCameraManagerPtr();
    CameraStackState* stack = manager != nullptr ? static_cast<CameraStackState*>(manager->GetCurrentStack()) : nullptr;
    RenderTexture* cameraTarget = camera.GetCurrentTargetTexture();
    if (cameraTarget != nullptr && !cameraTarget->IsCreated())
        cameraTarget->Create();
    const Rectf pixels = camera.GetPixelRect();
    const int32_t width = cameraTarget != nullptr ? cameraTarget->GetWidth() : int32_t(pixels.width + 0.5f);
    const int32_t height = cameraTarget != nullptr ? cameraTarget->GetHeight() : int32_t(pixels.height + 0.5f);
    const bool hdr = camera.m_RenderingIntoHDRTarget;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t packedFormat = caps.supportsRenderTextureFormat[8] ? 8 : 0;
    RenderTexture* gbuffer[4] = {
        d::Builtin(stack, 10, width, height, 0, 0, true, "Deferred GBuffer"),
        d::Builtin(stack, 11, width, height, 0, 0, true, "Deferred GBuffer"),
        d::Builtin(stack, 12, width, height, 0, packedFormat, false, "Deferred GBuffer"),
        hdr && cameraTarget != nullptr ? cameraTarget
                                       : d::Builtin(stack, 13, width, height, 0, packedFormat, false, "Deferred GBuffer")};
    for (RenderTexture* t : gbuffer)
        if (t == nullptr)
            return false;
    // Baked occlusion of the visible lights takes a fifth target where the device has one.
    const int32_t occlusionMode =
        DeferredOcclusionTargetMode(results.mainLightUsesShadowMask, results.localLightsUseShadowMask, caps.maxMRTs);
    RenderTexture* occlusionTarget = nullptr;
    if (occlusionMode == 1)
    {
        occlusionTarget = d::Builtin(stack, 16, width, height, 0, 0, false, "Deferred GBuffer");
        if (occlusionTarget == nullptr)
            return false;
    }
    const bool targetDepth = cameraTarget != nullptr && cameraTarget->GetDepthFormat() != 0 &&
                             cameraTarget->GetDepthSurface() != nullptr;
    d::PooledDepth ownDepth;
    if (!targetDepth)
    {
        ownDepth.texture = GetRenderBufferManager().GetTempBuffer(width, height, 2, 1, 0, 1, 1, 0);
        if (ownDepth.texture == nullptr || (!ownDepth.texture->IsCreated() && !ownDepth.texture->Create()) ||
            ownDepth.texture->GetDepthSurface() == nullptr)
            return false;
        ownDepth.texture->SetName("Deferred GBuffer Depth");
    }
    RenderSurfaceHandle depthBuffer =
        targetDepth ? cameraTarget->GetDepthSurface() : ownDepth.texture->GetDepthSurface();

    // Sort and prepare on a job while the targets are made ready.
    dynamic_array<RenderObject> objects(opaque);
    dynamic_array<int32_t> subShaders(kMemTempJobAlloc);
    const int32_t sortMode = camera.GetOpaqueSortMode();
    d::PrepareJobData prepare{&objects, &subShaders, &handBack, results.nodeQueue->GetNodes(), sortMode == 1,
                              occlusionMode};
    JobFence prepareFence;
    ScheduleJob(prepareFence, &d::SortAndPrepareJob, &prepare);

    // The layers some light leaves out get stencil bits (the occupied ones).
    const ForwardRenderHooks& hooks = GetForwardRenderHooks();
    LayerStencilBits layers;
    ComputeVisibleLightStencilBits(results, layers, OccupiedLayers(opaque, results.nodeQueue->GetNodes()));

    const uint32_t clearFlags = camera.GetClearFlags() == 4 ? 1u : 7u;
    if (occlusionTarget != nullptr)
    {
        // Unoccluded (white) wherever no surface writes its baked occlusion.
        RenderSurfaceHandle occlusion = occlusionTarget->GetColorSurface();
        RenderTexture::SetActiveSurfaces(1, &occlusion, depthBuffer, occlusionTarget, 0, -1, 0, 0);
        const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        device.Clear(clearFlags, one, 1.0f, 0);
    }
    RenderSurfaceHandle colors[5];
    for (int i = 0; i < 4; ++i)
        colors[i] = gbuffer[i]->GetColorSurface();
    RenderTexture::SetActiveSurfaces(4, colors, depthBuffer, gbuffer[0], 0, -1, 0, 0);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // A camera that does not clear keeps its depth and stencil; the G-buffer colour is cleared.
    device.Clear(clearFlags, zero, 1.0f, 0);
    if (occlusionTarget != nullptr)
    {
        colors[4] = occlusionTarget->GetColorSurface();
        RenderTexture::SetActiveSurfaces(5, colors, depthBuffer, gbuffer[0], 0, -1, 0, 0);
    }
    device.SetViewMatrix(context.view);
    device.SetUserBackfaceMode(false);
    if (hooks.setAmbientProbeValues != nullptr)
        hooks.setAmbientProbeValues(device);
    camera.ExecuteCameraEvent(4);
    SyncFence(prepareFence);
    HandBackObjectsOfUnmarkedLayers(objects, subShaders, results.nodeQueue->GetNodes(), layers, handBack);
    BuildSettings* build = GetBuildSettingsPtr();
    // The surfaces are drawn by render jobs the device runs (in order, on this thread).
    d::GBufferJobArgs jobArgs{&objects, &subShaders, results.nodeQueue, state, &layers,
                              build != nullptr && build->enableDynamicBatching};
    size_t perJob = 0;
    const int32_t jobCount =
        SplitDeferredRenderJobs(objects.size(), device.GetRenderJobCount(), 128, perJob);
    if (jobCount > 0)
    {
        dynamic_array<d::GBufferJob> jobs(kMemTempJobAlloc);
        dynamic_array<GfxDeviceAsyncJob*> jobPointers(kMemTempJobAlloc);
        jobs.resize_uninitialized(size_t(jobCount));
        jobPointers.resize_uninitialized(size_t(jobCount));
        for (int32_t j = 0; j < jobCount; ++j)
        {
            d::GBufferJob& job = jobs[size_t(j)];
            job.device = nullptr;
            job.finished = 0;
            job.begin = size_t(j) * perJob;
            job.end = std::min(objects.size(), job.begin + perJob);
            jobPointers[size_t(j)] = &job;
        }
        JobFence renderJobFence;
        ++GetDeferredGBufferJobCounters().executes;
        device.ExecuteJobs(jobCount, &d::RenderGBufferJob, jobPointers.data(), &jobArgs, renderJobFence);
    }
    GfxStencilState off;
    std::memset(&off, 0, sizeof(off));
    device.SetStencilState(device.CreateStencilState(off), 0);
    camera.ExecuteCameraEvent(5);

    // The forward objects' depth joins the deferred one when the camera asked for depth, or their
    // shadow receivers' when the main light casts directional shadows.
    bool depthRequested = false;
    if (ForwardObjectsJoinDeferredDepth(camera, results, depthRequested))
        RenderForwardObjectsDepth(context, results, handBack, gbuffer[0]->GetColorSurface(), depthBuffer,
                                  depthRequested);

    // The depth the lights and later passes sample: a copy on the OpenGL ES 3 devices (the bound
    // buffer cannot be read while it is bound), the pooled depth texture when it is already one.
    RenderTexture* depthTexture =
        CopyDepthForSampling(stack, width, height, targetDepth ? cameraTarget->GetDepthFormat() : 2);
    if (depthTexture == nullptr)
        depthTexture = ownDepth.texture;
    if (depthTexture != nullptr)
    {
        d::SetGlobalTexture("_CameraDepthTexture", depthTexture);
        d::SetGlobalTexture("_LastCameraDepthTexture", depthTexture);
    }
    const char* const names[4] = {"_CameraGBufferTexture0", "_CameraGBufferTexture1", "_CameraGBufferTexture2",
                                  "_CameraGBufferTexture3"};
    for (int i = 0; i < 4; ++i)
        d::SetGlobalTexture(names[i], gbuffer[i]);
    if (occlusionTarget != nullptr)
        d::SetGlobalTexture("_CameraGBufferTexture4", occlusionTarget);
    d::SetGlobalTexture("_CameraNormalsTexture", gbuffer[2]);
    d::SetGlobalTexture("_LastCameraNormalsTexture", gbuffer[2]);

    // Reflections: the sky's and the probes' into their texture, then added to the lighting.
    RenderTexture* lighting = gbuffer[3];
    if (Material* reflectionsMaterial = GetDeferredReflectionsMaterial())
    {
        RenderTexture* reflections =
            RenderDeferredReflections(context, *reflectionsMaterial, stack, depthBuffer, width, height, hdr);
        ComposeDeferredReflections(context, *reflectionsMaterial, reflections, lighting, depthBuffer, hdr);
    }

    // The lights, each a quad or a volume tested against the surfaces' stencil.
    RenderDeferredLights(context, results, *material, lighting, depthBuffer, layers, hdr);

    // The final pass: the camera's target cleared by its own flags (colour: the depth is the
    // G-buffer's), then the lit surfaces.
    camera.SetupRender(kRenderFlagSetupViewport);
    if (hdr)
    {
        camera.ExecuteCameraEvent(8);
        camera.ExecuteCameraEvent(9);
    }
    else
    {
        const bool wireframe = device.GetWireframe();
        device.SetWireframe(false);
        device.SetUserBackfaceMode(false);
        d::SetGlobalVector("_StencilNonBackground", 128.0f, 0.0f, 0.0f, 0.0f);
        camera.ClearCamera(targetDepth);
        d::SetGlobalTexture("_LightBuffer", lighting);
        camera.ExecuteCameraEvent(8);
        ImageFilters::Blit(*state, nullptr, camera.GetCurrentTargetTexture(), 0, *material, 1,
                           MakeBlitFlags(kBlitSetRenderTarget, -1), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
        camera.ExecuteCameraEvent(9);
        device.SetWireframe(wireframe);
    }
    if ((camera.GetDepthTextureMode() & kDepthTexDepthNormalsBit) != 0)
        if (RenderTexture* normals = RenderDepthNormalsTexture())
        {
            if (camera.m_DepthNormalsTexture != nullptr)
                GetRenderBufferManager().ReleaseTempBuffer(static_cast<RenderTexture*>(camera.m_DepthNormalsTexture));
            camera.m_DepthNormalsTexture = normals;
        }
    camera.SetupRender(kRenderFlagSetupViewport);
    if (!targetDepth)
    {
        // The camera's target has no depth of the deferred objects: what the forward loop draws
        // after them is tested against their depth drawn again.
        dynamic_array<RenderObject> deferred(kMemTempJobAlloc);
        for (size_t i = 0; i < objects.size(); ++i)
            if (subShaders[i] >= 0)
                deferred.push_back(objects[i]);
        ReplacementShaderRecord none;
        RenderDepthPassForList(deferred, results, none, false, *state);
        camera.SetupRender(kRenderFlagSetupViewport);
    }
    if (camera.GetClearStencilAfterLightingPass())
        device.Clear(4, zero, 1.0f, 0);
    device.SetViewMatrix(context.view);
    device.SetUserBackfaceMode(false);
    SetWorldTransformSign(device, false);
    state->m_Keywords = savedKeywords;
    return true;
}

bool ForwardObjectsJoinDeferredDepth(Camera& camera, const CullResults& results, bool& depthRequested)
{
    depthRequested = (camera.GetDepthTextureMode() & kDepthTexDepthBit) != 0;
    const bool shadowedSun = !results.lights.empty() && results.lights[0].lightType == 1 && results.lights[0].castsShadows;
    return GetRenderTextureCaps().nativeDepthTextures && (depthRequested || shadowedSun);
}

RenderTexture* CopyDepthForSampling(CameraStackState* stack, int32_t width, int32_t height, int32_t depthFormat)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || (device->GetRenderer() != kGfxRendererGLES3 && device->GetRenderer() != kGfxRendererGLCore))
        return nullptr;
    RenderTexture* copy = deferredshading_detail::Builtin(stack, 5, width, height, depthFormat, 1, false, "Deferred Depth");
    if (copy == nullptr || copy->GetDepthSurface() == nullptr)
        return nullptr;
    // The active target's depth buffer into the copy's depth surface.
    device->ResolveDepthIntoTexture(nullptr, copy->GetDepthSurface());
    return copy;
}

void RenderForwardObjectsDepth(RenderLoopContext& context, CullResults& results,
                               const dynamic_array<RenderObject>& handBack, RenderSurfaceHandle color,
                               RenderSurfaceHandle depth, bool depthRequested)
{
    GlobalShaderState* state = GlobalShaderState::Get();
    GfxDevice* device = GetGfxDevice();
    if (handBack.empty() || state == nullptr || device == nullptr || results.nodeQueue == nullptr)
        return;
    dynamic_array<RenderObject> kept(kMemTempAlloc);
    const dynamic_array<RenderObject>* list = &handBack;
    if (!depthRequested)
    {
        // Only shadow receivers with a shadow-caster pass: the screen-space shadows read them.
        kept.reserve(handBack.size() / 4);
        for (const RenderObject& o : handBack)
        {
            const RenderNode& node = results.nodeQueue->GetNode(o.nodeIndex);
            ShaderKit::RuntimeShader* runtime = o.shader != nullptr ? o.shader->GetRuntimeShader() : nullptr;
            ShaderKit::SubShader* sub = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
            if ((node.rendererData.flags & kRendererReceiveShadowsBit) != 0 && sub != nullptr &&
                sub->FindShadowCasterPass() >= 0)
                kept.push_back(o);
        }
        if (kept.empty())
            return;
        list = &kept;
    }
    RenderSurfaceHandle c = color;
    RenderTexture::SetActiveSurfaces(1, &c, depth, nullptr, 0, -1, 0, 0);
    device->SetViewMatrix(context.view);
    ReplacementShaderRecord none;
    RenderDepthPassForList(*list, results, none, false, *state);
}

RenderTexture* RenderDepthNormalsTexture()
{
    namespace d = deferredshading_detail;
    GlobalShaderState* state = GlobalShaderState::Get();
    GfxDevice* device = GetGfxDevice();
    if (state == nullptr || device == nullptr)
        return nullptr;
    if (d::g_CombineMaterial == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Internal-CombineDepthNormals") : nullptr;
        if (shader == nullptr)
            return nullptr;
        d::g_CombineMaterial = Material::CreateMaterial(shader, 61);
        if (d::g_CombineMaterial == nullptr)
            return nullptr;
    }
    RenderTexture* texture = GetRenderBufferManager().GetTempBuffer(-1, -1, 0, 0, 0, 1, 1, 0);
    if (texture == nullptr)
        return nullptr;
    texture->SetName("Camera DepthNormals");
    texture->SetFilterMode(0);
    if (!texture->IsCreated())
        texture->Create();
    RenderTexture::SetActive(texture);
    const float clear[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    device->Clear(1, clear, 1.0f, 0);
    ImageFilters::Blit(*state, nullptr, texture, 0, *d::g_CombineMaterial, 0, MakeBlitFlags(kBlitSetRenderTarget, -1),
                       Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
    d::SetGlobalTexture("_CameraDepthNormalsTexture", texture);
    d::SetGlobalTexture("_LastCameraDepthNormalsTexture", texture);
    return texture;
}
