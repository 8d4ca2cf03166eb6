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
#include "engine/graphics/renderloops/DepthPass.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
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

void ForgetMaterial(void*)
{
    g_DeferredMaterial = nullptr;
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

// The sort and the preparation of one camera render, on a job.
struct PrepareJobData
{
    dynamic_array<RenderObject>* objects;
    dynamic_array<int32_t>* subShaders;
    dynamic_array<RenderObject>* handBack;
    const RenderNode* nodes;
    bool byDistance;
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
        const int32_t sub = DeferredSubShaderIndex(o);
        // Objects without a deferred sub-shader are drawn by the forward loop. (No baked lighting
        // data reaches this platform's visible lights: no object is handed back for its bake mode.)
        if (sub < 0)
            d.handBack->push_back(o);
        (*d.subShaders)[i] = sub;
    }
}

RenderTexture* Builtin(CameraStackState* stack, int32_t kind, int32_t width, int32_t height, int32_t depthFormat,
                       int32_t colorFormat, bool srgb, const char* name)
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

void SetGlobalTexture(const char* name, RenderTexture* texture)
{
    ShaderPropertySheet* sheet = GlobalShaderState::GetProperties();
    if (sheet == nullptr || texture == nullptr)
        return;
    texture->SetGlobalShaderProperty(FastPropertyName::FromName(name), *sheet);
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

// The G-buffer pass of the sorted objects that stay deferred.
void RenderGBufferObjects(const dynamic_array<RenderObject>& objects, const dynamic_array<int32_t>& subShaders,
                          RenderNodeQueue& queue, GlobalShaderState& context, GfxDevice& device, bool dynamicBatching)
{
    DrawBatcher batcher(&context, device, queue.GetNodes(), dynamicBatching, true, false);
    const SharedMaterialData* lastMaterial = nullptr;
    ShaderKit::Pass* lastPass = nullptr;
    bool lastMirrored = false;
    bool applied = false;
    for (size_t i = 0; i < objects.size(); ++i)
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
            if (pass == nullptr || pass->m_State.m_LightMode != kPassLightModeDeferred)
                continue;
            bool disabled = false;
            for (ShaderTagID id : o.material->disabledShaderPasses)
                disabled = disabled || id == gLightModeTagIDs[kPassLightModeDeferred];
            if (disabled)
                continue;
            const bool mirrored = Mirrored(node);
            if (!applied || o.material != lastMaterial || pass != lastPass || mirrored != lastMirrored ||
                batcher.GetBreakReason(node, 0) != 0)
            {
                batcher.Flush(0);
                SetLodFadeState(device, &context, node.lodFade);
                SetWorldTransformSign(device, mirrored);
                batcher.SetupPass(context, *o.material, o.shader, *pass, p, node.batchMode, false);
                applied = batcher.GetPass() >= 0;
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
} // namespace deferredshading_detail

LayerStencilBits::LayerStencilBits()
{
    for (int32_t& b : bits)
        b = -1;
}

void ComputeLayerStencilBits(const uint32_t* masks, size_t count, LayerStencilBits& out)
{
    out = LayerStencilBits();
    if (count == 0)
        return;
    uint32_t all = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i)
        if (masks[i] != 0)
            all &= masks[i];
    out.layerMask = ~all;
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

int32_t DeferredSubShaderIndex(const RenderObject& object)
{
    if (object.subShaderIndex >= 0)
        return object.subShaderIndex;
    ShaderKit::RuntimeShader* runtime = object.shader != nullptr ? object.shader->GetRuntimeShader() : nullptr;
    return runtime != nullptr ? runtime->m_RenderPathSubShader[deferredshading_detail::kDeferredRenderPath] : -1;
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

Material* GetDeferredShadingMaterial()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    EnsureBuiltinShaderMaterial(settings->GetBuiltinShaderSettings(kBuiltinDeferred).m_Shader,
                                deferredshading_detail::g_DeferredMaterial, 2);
    Material* m = deferredshading_detail::g_DeferredMaterial;
    Shader* shader = m != nullptr ? m->GetShader() : nullptr;
    ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    // A material kept from an earlier frame whose shader lost its passes is not used.
    if (runtime == nullptr || runtime->GetActiveSubShader() == nullptr || runtime->GetActiveSubShader()->GetPassCount() < 2)
        return nullptr;
    return m;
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

    // The G-buffer: four colour targets and the depth-stencil texture the lights read.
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
    RenderTexture* depth = d::Builtin(stack, 5, width, height, 2, 1, false, "Deferred Depth");
    for (RenderTexture* t : gbuffer)
        if (t == nullptr)
            return false;
    if (depth == nullptr || depth->GetDepthSurface() == nullptr)
        return false;

    // Sort and prepare on a job while the targets are made ready.
    dynamic_array<RenderObject> objects(opaque);
    dynamic_array<int32_t> subShaders(kMemTempJobAlloc);
    const int32_t sortMode = camera.GetOpaqueSortMode();
    d::PrepareJobData prepare{&objects, &subShaders, &handBack, results.nodeQueue->GetNodes(), sortMode == 1};
    JobFence prepareFence;
    ScheduleJob(prepareFence, &d::SortAndPrepareJob, &prepare);

    RenderSurfaceHandle colors[4];
    for (int i = 0; i < 4; ++i)
        colors[i] = gbuffer[i]->GetColorSurface();
    RenderTexture::SetActiveSurfaces(4, colors, depth->GetDepthSurface(), gbuffer[0], 0, -1, 0, 0);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The depth is the loop's own texture: cleared every frame, whatever the camera clears.
    device.Clear(7, zero, 1.0f, 0);
    device.SetViewMatrix(context.view);
    const ForwardRenderHooks& hooks = GetForwardRenderHooks();
    if (hooks.setAmbientProbeValues != nullptr)
        hooks.setAmbientProbeValues(device);
    camera.ExecuteCameraEvent(4);
    SyncFence(prepareFence);
    BuildSettings* build = GetBuildSettingsPtr();
    d::RenderGBufferObjects(objects, subShaders, *results.nodeQueue, *state, device,
                            build != nullptr && build->enableDynamicBatching);
    camera.ExecuteCameraEvent(5);

    d::SetGlobalTexture("_CameraDepthTexture", depth);
    d::SetGlobalTexture("_LastCameraDepthTexture", depth);
    const char* const names[4] = {"_CameraGBufferTexture0", "_CameraGBufferTexture1", "_CameraGBufferTexture2",
                                  "_CameraGBufferTexture3"};
    for (int i = 0; i < 4; ++i)
        d::SetGlobalTexture(names[i], gbuffer[i]);
    d::SetGlobalTexture("_CameraNormalsTexture", gbuffer[2]);

    // The lights, one screen quad each, added into the lighting buffer (multiplied in its
    // low-range form for a camera that does not render in HDR).
    RenderTexture* lighting = gbuffer[3];
    const int32_t srcBlend = FastPropertyName::FromName("_SrcBlend");
    const int32_t dstBlend = FastPropertyName::FromName("_DstBlend");
    material->SetFloat(srcBlend, hdr ? 1.0f : 2.0f);
    material->SetFloat(dstBlend, hdr ? 1.0f : 0.0f);
    const int32_t lightPos = FastPropertyName::FromName("_LightPos");
    const int32_t lightDir = FastPropertyName::FromName("_LightDir");
    const int32_t lightColor = FastPropertyName::FromName("_LightColor");
    camera.ExecuteCameraEvent(6);
    if (hooks.describeDeferredLight != nullptr)
        for (const VisibleLightRecord& record : results.lights)
        {
            if (!record.active || record.sharedLight == nullptr)
                continue;
            float position[4], direction[4], color[4], range = 0.0f;
            int32_t type = 0;
            uint32_t mask = 0;
            if (!hooks.describeDeferredLight(record.sharedLight, position, direction, color, range, type, mask))
                continue;
            const bool local = position[3] != 0.0f;
            // The light's values go on the light material: they differ for every draw of its pass.
            material->SetVectorUnsaved(lightPos, Vector4f(position[0], position[1], position[2],
                                                          local && range > 0.0f ? 1.0f / (range * range) : 0.0f));
            if (local)
                material->SetVectorUnsaved(lightDir, Vector4f(direction[0], direction[1], direction[2], 0.0f));
            else // a directional light's record carries its forward direction
                material->SetVectorUnsaved(lightDir, Vector4f(position[0], position[1], position[2], 0.0f));
            material->SetVectorUnsaved(lightColor, Vector4f(color[0], color[1], color[2], color[3]));
            d::SetGlobalVector("_LightAsQuad", 1.0f, 0.0f, 0.0f, 0.0f);
            ImageFilters::Blit(*state, nullptr, lighting, 0, *material, 0, MakeBlitFlags(kBlitSetRenderTarget, -1),
                               Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
        }
    camera.ExecuteCameraEvent(7);

    // The final pass: the camera's target cleared by its own flags, then the lit surfaces.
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
        camera.ClearCamera(false);
        d::SetGlobalTexture("_LightBuffer", lighting);
        camera.ExecuteCameraEvent(8);
        ImageFilters::Blit(*state, nullptr, camera.GetCurrentTargetTexture(), 0, *material, 1,
                           MakeBlitFlags(kBlitSetRenderTarget, -1), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
        camera.ExecuteCameraEvent(9);
        device.SetWireframe(wireframe);
    }
    // The camera's target again, with the deferred objects' depth for what the forward loop draws
    // after them (this device cannot copy the G-buffer depth into the target's).
    camera.SetupRender(kRenderFlagSetupViewport);
    dynamic_array<RenderObject> deferred(kMemTempJobAlloc);
    for (size_t i = 0; i < objects.size(); ++i)
        if (subShaders[i] >= 0)
            deferred.push_back(objects[i]);
    ReplacementShaderRecord none;
    RenderDepthPassForList(deferred, results, none, false, *state);
    camera.SetupRender(kRenderFlagSetupViewport);
    device.SetViewMatrix(context.view);
    SetWorldTransformSign(device, false);
    state->m_Keywords = savedKeywords;
    return true;
}
