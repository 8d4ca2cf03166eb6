#include "engine/graphics/renderloops/LegacyDeferred.h"

#include <algorithm>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/renderloops/DeferredLights.h"
#include "engine/graphics/renderloops/DeferredShading.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/player/settings/BuildSettings.h"

namespace legacydeferred_detail
{
// The legacy pre-pass's index among the shaders' render paths.
const int32_t kPrePassRenderPath = 3;
Material* g_LegacyMaterial = nullptr;

void ForgetMaterial(void*)
{
    g_LegacyMaterial = nullptr;
}
RegisterRuntimeInitializeAndCleanup g_ForgetLegacyMaterial(nullptr, &ForgetMaterial);

} // namespace legacydeferred_detail

bool CompareLegacyDeferredObjects(const RenderNode* nodes, bool sortByDistance, const RenderObject& a,
                                  const RenderObject& b)
{
    if (CompareDeferredObjects(nodes, sortByDistance, a, b))
        return true;
    if (CompareDeferredObjects(nodes, sortByDistance, b, a))
        return false;
    return nodes[a.nodeIndex].drawOrder > nodes[b.nodeIndex].drawOrder;
}

Material* GetLegacyDeferredMaterial()
{
    return GetBuiltinLoopMaterial(kBuiltinLegacyDeferred, legacydeferred_detail::g_LegacyMaterial, 2);
}

bool RenderLegacyDeferred(RenderLoopContext& context, dynamic_array<RenderObject>& opaque,
                          dynamic_array<RenderObject>& handBack, CullResults& results)
{
    namespace d = legacydeferred_detail;
    GfxDevice* devicePtr = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (devicePtr == nullptr || state == nullptr || context.camera == nullptr || results.nodeQueue == nullptr)
        return false;
    GfxDevice& device = *devicePtr;
    Camera& camera = *context.camera;
    RenderTexture* target = camera.GetCurrentTargetTexture();
    if (target != nullptr && !target->IsCreated())
        target->Create();
    // The final pass is depth-tested against the normals pass's depth: it needs the target's.
    if (target == nullptr || target->GetDepthFormat() == 0 || target->GetDepthSurface() == nullptr)
        return false;
    RenderSurfaceHandle depthBuffer = target->GetDepthSurface();
    CameraManager* manager = GetCameraManagerPtr();
    CameraStackState* stack = manager != nullptr ? static_cast<CameraStackState*>(manager->GetCurrentStack()) : nullptr;
    const Rectf pixels = camera.GetPixelRect();
    const int32_t width = int32_t(pixels.width + 0.5f), height = int32_t(pixels.height + 0.5f);
    RenderTexture* normalsSpec = MakeDeferredBuiltinTexture(stack, 7, width, height, 0, 0, false, "Deferred NormalsSpec");
    if (normalsSpec == nullptr)
        return false;
    const ShaderKeywordSet savedKeywords = state->m_Keywords;
    const bool hdr = camera.m_RenderingIntoHDRTarget;

    // Sorted in place on this thread; the pre-pass sub-shaders found once.
    const RenderNode* nodes = results.nodeQueue->GetNodes();
    const bool byDistance = camera.GetOpaqueSortMode() == 1;
    std::sort(opaque.begin(), opaque.end(), [nodes, byDistance](const RenderObject& a, const RenderObject& b) {
        return CompareLegacyDeferredObjects(nodes, byDistance, a, b);
    });
    dynamic_array<int32_t> subShaders(kMemTempAlloc);
    subShaders.resize_initialized(opaque.size(), -1);
    handBack.reserve(opaque.size() / 16);
    for (size_t i = 0; i < opaque.size(); ++i)
    {
        subShaders[i] = DeferredSubShaderIndex(opaque[i], d::kPrePassRenderPath);
        if (subShaders[i] < 0)
            handBack.push_back(opaque[i]);
    }

    // The layers some light leaves out get stencil bits (the occupied ones); objects of excluded
    // layers left without one are drawn forward.
    const ForwardRenderHooks& hooks = GetForwardRenderHooks();
    LayerStencilBits layers;
    ComputeVisibleLightStencilBits(results, layers, OccupiedLayers(opaque, nodes));
    HandBackObjectsOfUnmarkedLayers(opaque, subShaders, nodes, layers, handBack);

    // Normals and specular power, with the surfaces' stencil bits, over the target's depth.
    RenderSurfaceHandle normalsColor = normalsSpec->GetColorSurface();
    RenderTexture::SetActiveSurfaces(1, &normalsColor, depthBuffer, normalsSpec, 0, -1, 0, 0);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device.Clear(camera.GetClearFlags() == 4 ? 1u : 7u, zero, 1.0f, 0);
    device.SetViewMatrix(context.view);
    device.SetUserBackfaceMode(false);
    camera.ExecuteCameraEvent(4);
    BuildSettings* build = GetBuildSettingsPtr();
    const bool batching = build != nullptr && build->enableDynamicBatching;
    RenderDeferredSurfacePass(opaque, subShaders, *results.nodeQueue, *state, device, batching, kPassLightModePrepassBase,
                              &layers);
    GfxStencilState off;
    std::memset(&off, 0, sizeof(off));
    device.SetStencilState(device.CreateStencilState(off), 0);
    camera.ExecuteCameraEvent(5);

    // The depth the lights sample: on OpenGL ES 2 level devices the base pass drawn again into
    // a depth texture of its own, elsewhere a copy of the depth buffer where the device needs
    // one. The forward objects' depth joins when the camera asked for depth.
    RenderTexture* depth = nullptr;
    if (device.GetRenderer() == kGfxRendererGLES2)
    {
        depth = MakeDeferredBuiltinTexture(stack, 6, width, height, 2, 1, false, "Deferred BasePassDepth");
        if (depth != nullptr)
        {
            RenderTexture::SetActive(depth);
            // Colour and stencil 0, depth at the far plane: a depth of 0 would let no surface in.
            device.Clear(7, zero, 1.0f, 0);
            device.SetViewMatrix(context.view);
            RenderDeferredSurfacePass(opaque, subShaders, *results.nodeQueue, *state, device, false,
                                      kPassLightModePrepassBase, nullptr);
        }
    }
    bool depthRequested = false;
    if (ForwardObjectsJoinDeferredDepth(camera, results, depthRequested))
        RenderForwardObjectsDepth(context, results, handBack, depth != nullptr ? depth->GetColorSurface() : normalsColor,
                                  depth != nullptr ? depth->GetDepthSurface() : depthBuffer, depthRequested);
    if (depth == nullptr)
        depth = CopyDepthForSampling(stack, target->GetWidth(), target->GetHeight(), target->GetDepthFormat());
    if (depth != nullptr)
    {
        SetDeferredGlobalTexture("_CameraDepthTexture", depth);
        SetDeferredGlobalTexture("_LastCameraDepthTexture", depth);
    }

    // The lights into the light buffer.
    RenderTexture* lightBuffer = RenderLegacyLights(context, results, GetLegacyDeferredMaterial(), stack, normalsSpec,
                                                    depthBuffer, layers, hdr, ChooseIntermediateFormat(true, false, false));
    if (camera.GetClearStencilAfterLightingPass())
    {
        RenderSurfaceHandle c = normalsSpec->GetColorSurface();
        RenderTexture::SetActiveSurfaces(1, &c, depthBuffer, normalsSpec, 0, -1, 0, 0);
        device.Clear(4, zero, 1.0f, 0);
    }

    // The final pass: the objects again, reading the light buffer; the target's colour is
    // cleared by the camera's flags (its depth is the normals pass's).
    camera.SetupRender(kRenderFlagSetupViewport);
    device.SetUserBackfaceMode(false);
    camera.ClearCamera(true);
    if (lightBuffer != nullptr)
        SetDeferredGlobalTexture("_LightBuffer", lightBuffer);
    else
        SetDeferredGlobalTexture("_LightBuffer", hdr ? static_cast<Texture*>(GetBlackTexture()) : static_cast<Texture*>(GetWhiteTexture()));
    if (hooks.setAmbientProbeValues != nullptr)
        hooks.setAmbientProbeValues(device);
    camera.ExecuteCameraEvent(8);
    device.SetViewMatrix(context.view);
    RenderDeferredSurfacePass(opaque, subShaders, *results.nodeQueue, *state, device, batching, kPassLightModePrepassFinal,
                              nullptr);
    camera.ExecuteCameraEvent(9);

    if ((camera.GetDepthTextureMode() & kDepthTexDepthNormalsBit) != 0)
        if (RenderTexture* normals = RenderDepthNormalsTexture())
        {
            if (camera.m_DepthNormalsTexture != nullptr)
                if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
                    pool->ReleaseTempBuffer(static_cast<RenderTexture*>(camera.m_DepthNormalsTexture));
            camera.m_DepthNormalsTexture = normals;
        }
    camera.SetupRender(kRenderFlagSetupViewport);
    device.SetViewMatrix(context.view);
    device.SetUserBackfaceMode(false);
    SetWorldTransformSign(device, false);
    state->m_Keywords = savedKeywords;
    return true;
}
