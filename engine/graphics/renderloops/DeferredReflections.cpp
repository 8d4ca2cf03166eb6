#include "engine/graphics/renderloops/DeferredReflections.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/ImmediateDrawing.h"
#include "engine/graphics/renderloops/DeferredLights.h"
#include "engine/graphics/renderloops/DeferredShading.h"
#include "engine/graphics/renderloops/RenderLoop.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/settings/BuiltinResourceManager.h"

namespace deferredreflections_detail
{
Material* g_ReflectionsMaterial = nullptr;
PPtr<Mesh> g_Cube;
DeferredReflectionCounters g_Counters;
const size_t kMaxProbes = 256;

void Forget(void*)
{
    g_ReflectionsMaterial = nullptr;
    g_Cube = PPtr<Mesh>();
}
RegisterRuntimeInitializeAndCleanup g_ForgetReflections(nullptr, &Forget);

Mesh* CubeMesh()
{
    if (g_Cube.Dereference() == nullptr)
    {
        Object* o = GetBuiltinResourceManager().GetResource(&TypeStorage::Mesh, core::string("Cube.fbx"));
        g_Cube = PPtr<Mesh>(o != nullptr ? o->GetInstanceID() : 0);
    }
    return g_Cube.Dereference();
}

GfxStencilState Stencil(uint8_t read, uint8_t write, uint8_t op)
{
    GfxStencilState s;
    std::memset(&s, 0, sizeof(s));
    s.stencilEnable = 1;
    s.readMask = read;
    s.writeMask = write;
    s.stencilFuncFront = s.stencilFuncBack = 3; // equal
    s.stencilPassOpFront = s.stencilPassOpBack = op;
    s.stencilFailOpFront = s.stencilFailOpBack = op;
    s.stencilZFailOpFront = s.stencilZFailOpBack = op;
    return s;
}

void SetDepth(GfxDevice& device, int8_t func)
{
    GfxDepthState depth;
    depth.depthWrite = 0;
    depth.depthFunc = func;
    device.SetDepthState(device.CreateDepthState(depth));
}

void SetCull(GfxDevice& device, int32_t cull)
{
    GfxRasterState raster;
    raster.cullMode = cull;
    raster.depthBias = 0;
    raster.slopeScaledDepthBias = 0.0f;
    device.SetRasterState(device.CreateRasterState(raster));
}

void SetGlobalVector(const char* name, float x, float y, float z, float w)
{
    if (ShaderPropertySheet* sheet = GlobalShaderState::GetProperties())
    {
        const float v[4] = {x, y, z, w};
        sheet->SetVector(FastPropertyName::FromName(name), v);
    }
}

// The states a probe pass draws with once its pass is applied.
void DrawDeferredOnly(GfxDevice& device, int32_t reference, uint8_t read, uint8_t write, uint8_t op)
{
    device.SetStencilState(device.CreateStencilState(Stencil(read, write, op)), reference);
}

// A screen quad at the near plane with `pass`, in the orthographic viewport space, on the
// deferred pixels only (stencil bit 7), whatever their depth.
void DrawQuad(GfxDevice& device, Camera& camera, Material& material, int32_t pass)
{
    GlobalShaderState& state = *GlobalShaderState::Get();
    DeviceViewProjMatricesState saved(device);
    Matrix4x4f ortho, identity;
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, camera.GetFar());
    identity.SetIdentity();
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(identity);
    const int32_t channels = material.SetPassWithShader(pass, state, material.GetShader());
    SetDepth(device, 8);
    SetCull(device, 0);
    DrawDeferredOnly(device, 128, 0x80, 0xFF, 0);
    const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    DrawDepthQuad(device, camera, channels, rect, camera.GetNear() * 1.001f);
}

void SetProbeSlot(GfxDevice& device, const DeferredReflectionProbe& p)
{
    ReflectionProbeState state;
    state.Clear();
    ReflectionProbeSlot& slot = state.slots[0];
    slot.textureID = p.textureID;
    slot.decode = Vector4f(p.decode[0], p.decode[1], p.decode[2], p.decode[3]);
    slot.center = Vector3f(p.center[0], p.center[1], p.center[2]);
    slot.halfSize = Vector3f(p.halfSize[0], p.halfSize[1], p.halfSize[2]);
    slot.position = Vector4f(p.position[0], p.position[1], p.position[2], p.boxProjection ? 1.0f : 0.0f);
    // The first slot's blend field carries the probe's blend distance for this pass.
    state.blend = std::max(p.blendDistance, 0.001f);
    WriteReflectionProbeSlots(device, state);
}
} // namespace deferredreflections_detail

DeferredReflectionCounters& GetDeferredReflectionCounters()
{
    return deferredreflections_detail::g_Counters;
}

void SortReflectionProbesForDrawing(DeferredReflectionProbe* probes, size_t count)
{
    std::stable_sort(probes, probes + count, [](const DeferredReflectionProbe& a, const DeferredReflectionProbe& b) {
        if (a.importance != b.importance)
            return a.importance < b.importance;
        const float sa = 4.0f * (a.halfSize[0] * a.halfSize[0] + a.halfSize[1] * a.halfSize[1] + a.halfSize[2] * a.halfSize[2]);
        const float sb = 4.0f * (b.halfSize[0] * b.halfSize[0] + b.halfSize[1] * b.halfSize[1] + b.halfSize[2] * b.halfSize[2]);
        return sa > sb;
    });
}

void ReflectionProbePlaneFlags(float d, float r, float nearDistance, float farDistance, bool& crossesNear,
                               bool& crossesFar)
{
    crossesFar = farDistance * 0.999f <= d + r;
    crossesNear = nearDistance * 1.001f >= d - r;
}

Material* GetDeferredReflectionsMaterial()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr || settings->GetBuiltinShaderSettings(kBuiltinDeferredReflections).m_Mode == 0)
        return nullptr;
    return GetBuiltinLoopMaterial(kBuiltinDeferredReflections, deferredreflections_detail::g_ReflectionsMaterial, 1);
}

RenderTexture* RenderDeferredReflections(RenderLoopContext& context, Material& material, CameraStackState* stack,
                                         RenderSurfaceHandle depthBuffer, int32_t width, int32_t height, bool hdr)
{
    namespace d = deferredreflections_detail;
    GfxDevice* devicePtr = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (devicePtr == nullptr || state == nullptr || context.camera == nullptr)
        return nullptr;
    GfxDevice& device = *devicePtr;
    Camera& camera = *context.camera;
    camera.ExecuteCameraEvent(21);
    RenderTexture* reflections = MakeDeferredBuiltinTexture(stack, 14, width, height, 0,
                                                            ChooseIntermediateFormat(hdr, false, false), false,
                                                            "Deferred Reflections");
    if (reflections == nullptr)
    {
        camera.ExecuteCameraEvent(22);
        return nullptr;
    }
    DeviceViewProjMatricesState savedMatrices(device);
    RenderSurfaceHandle color = reflections->GetColorSurface();
    RenderTexture::SetActiveSurfaces(1, &color, depthBuffer, reflections, 0, -1, 0, 0);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device.Clear(1, zero, 1.0f, 0);
    device.SetUserBackfaceMode(false);
    GfxStencilState off;
    std::memset(&off, 0, sizeof(off));
    const DeviceStencilState* disabled = device.CreateStencilState(off);
    device.SetStencilState(disabled, 0);
    Mesh* cube = d::CubeMesh();
    const ForwardRenderHooks& hooks = GetForwardRenderHooks();
    if (hooks.setAmbientProbeValues != nullptr)
        hooks.setAmbientProbeValues(device);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrix(identity);

    // The sky's reflection over every deferred pixel.
    DeferredReflectionProbe sky;
    const float inf = std::numeric_limits<float>::infinity();
    for (int c = 0; c < 3; ++c)
        sky.halfSize[c] = -inf; // an empty box
    sky.blendDistance = 1.0f / 128.0f;
    const bool hasSky = hooks.getDefaultReflection != nullptr && hooks.getDefaultReflection(sky.textureID, sky.decode);
    d::SetProbeSlot(device, sky);
    d::SetGlobalVector("_LightAsQuad", 1.0f, 0.0f, 0.0f, 0.0f);
    material.SetFloat(FastPropertyName::FromName("_SrcBlend"), 1.0f);
    material.SetFloat(FastPropertyName::FromName("_DstBlend"), 0.0f);
    if (hasSky)
    {
        d::DrawQuad(device, camera, material, 0);
        ++d::g_Counters.sky;
    }

    // The probes, blended over the sky by their alpha.
    dynamic_array<DeferredReflectionProbe> probes(kMemTempAlloc);
    if (hooks.getReflectionProbes != nullptr)
    {
        probes.resize_initialized(d::kMaxProbes);
        probes.resize_initialized(std::min(hooks.getReflectionProbes(probes.data(), probes.size()), d::kMaxProbes));
    }
    SortReflectionProbesForDrawing(probes.data(), probes.size());
    material.SetFloat(FastPropertyName::FromName("_SrcBlend"), 5.0f);
    material.SetFloat(FastPropertyName::FromName("_DstBlend"), 10.0f);
    // The distance along the view of a point: the world-to-camera matrix looks along -z.
    const Matrix4x4f& worldToCamera = camera.GetWorldToCameraMatrix();
    for (const DeferredReflectionProbe& p : probes)
    {
        const Vector3f centre(p.center[0], p.center[1], p.center[2]);
        const Vector3f grown(p.halfSize[0] + p.blendDistance, p.halfSize[1] + p.blendDistance,
                             p.halfSize[2] + p.blendDistance);
        // The cube mesh spans -0.5..0.5: scaled by twice the grown half-size around the box.
        Matrix4x4f matrix;
        matrix.SetTranslate(centre);
        matrix.Scale(grown * 2.0f);
        d::SetProbeSlot(device, p);
        bool crossesNear = false, crossesFar = false;
        ReflectionProbePlaneFlags(-worldToCamera.MultiplyPoint3(centre).z, Magnitude(grown), camera.GetNear(),
                                  camera.GetFar(), crossesNear, crossesFar);
        if (crossesNear && crossesFar)
        {
            d::SetGlobalVector("_LightAsQuad", 1.0f, 0.0f, 0.0f, 0.0f);
            d::DrawQuad(device, camera, material, 0);
            ++d::g_Counters.quads;
            continue;
        }
        d::SetGlobalVector("_LightAsQuad", 0.0f, 0.0f, 0.0f, 0.0f);
        const bool marked = !crossesNear && !crossesFar;
        if (marked && cube != nullptr)
        {
            const int32_t channels = MakeVolumeMarkStencil(device, *state, 0, 128);
            if (channels != -1)
                for (int sub = 0; sub < cube->GetSubMeshCount(); ++sub)
                    DrawMeshWithMatrix(uint32_t(channels), *cube, matrix, sub);
            RestoreColorWrites(device);
            ++d::g_Counters.marked;
        }
        const int32_t channels = material.SetPassWithShader(0, *state, material.GetShader());
        if (crossesNear)
        {
            d::SetCull(device, 1);
            d::SetDepth(device, 5);
        }
        if (marked)
            d::DrawDeferredOnly(device, 144, 0x90, 0x10, 1);
        else
            d::DrawDeferredOnly(device, 128, 0x80, 0xFF, 0);
        if (cube != nullptr)
            for (int sub = 0; sub < cube->GetSubMeshCount(); ++sub)
                DrawMeshWithMatrix(uint32_t(channels < 0 ? 0 : channels), *cube, matrix, sub);
        ++d::g_Counters.volumes;
    }
    device.SetStencilState(disabled, 0);
    camera.ExecuteCameraEvent(22);
    return reflections;
}

void ComposeDeferredReflections(RenderLoopContext& context, Material& material, RenderTexture* reflections,
                                RenderTexture* lighting, RenderSurfaceHandle depthBuffer, bool hdr)
{
    namespace d = deferredreflections_detail;
    GfxDevice* device = GetGfxDevice();
    Shader* shader = material.GetShader();
    ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (device == nullptr || context.camera == nullptr || reflections == nullptr || lighting == nullptr ||
        runtime == nullptr || runtime->GetSubShaderCount() == 0 || runtime->GetSubShader(0).GetPassCount() <= 1)
        return;
    DeviceViewProjMatricesState saved(*device);
    material.SetFloat(FastPropertyName::FromName("_SrcBlend"), hdr ? 1.0f : 2.0f);
    material.SetFloat(FastPropertyName::FromName("_DstBlend"), hdr ? 1.0f : 0.0f);
    SetDeferredGlobalTexture("_CameraReflectionsTexture", reflections);
    d::SetGlobalVector("_LightAsQuad", 1.0f, 0.0f, 0.0f, 0.0f);
    RenderSurfaceHandle color = lighting->GetColorSurface();
    RenderTexture::SetActiveSurfaces(1, &color, depthBuffer, lighting, 0, -1, 0, 0);
    // Only the deferred pixels take reflections.
    d::DrawQuad(*device, *context.camera, material, 1);
}
