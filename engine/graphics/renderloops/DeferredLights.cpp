#include "engine/graphics/renderloops/DeferredLights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/math/Vector4f.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/ImmediateDrawing.h"
#include "engine/graphics/renderloops/DeferredShading.h"
#include "engine/graphics/renderloops/RenderLoop.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/player/settings/BuiltinResourceManager.h"

namespace deferredlights_detail
{
const char* const kLightMeshNames[3] = {"icosahedron.fbx", "icosphere.fbx", "pyramid.fbx"};
PPtr<Mesh> g_LightMeshes[3];
DeferredLightCounters g_Counters;

void ForgetLightMeshes(void*)
{
    for (PPtr<Mesh>& m : g_LightMeshes)
        m = PPtr<Mesh>();
}
RegisterRuntimeInitializeAndCleanup g_ForgetLightMeshes(nullptr, &ForgetLightMeshes);

// Compare functions and stencil operations as the device states take them.
const uint8_t kCompareEqual = 3, kCompareNotEqual = 6, kCompareAlways = 8;
const uint8_t kStencilKeep = 0, kStencilZero = 1, kStencilInvert = 5;

GfxStencilState Stencil(uint8_t read, uint8_t write, uint8_t func, uint8_t pass, uint8_t fail, uint8_t depthFail)
{
    GfxStencilState s;
    std::memset(&s, 0, sizeof(s));
    s.stencilEnable = 1;
    s.readMask = read;
    s.writeMask = write;
    s.stencilFuncFront = s.stencilFuncBack = func;
    s.stencilPassOpFront = s.stencilPassOpBack = pass;
    s.stencilFailOpFront = s.stencilFailOpBack = fail;
    s.stencilZFailOpFront = s.stencilZFailOpBack = depthFail;
    return s;
}

void SetGlobalVector(GlobalShaderState& context, const char* name, float x, float y, float z, float w)
{
    if (ShaderPropertySheet* sheet = context.m_Properties)
    {
        const float v[4] = {x, y, z, w};
        sheet->SetVector(FastPropertyName::FromName(name), v);
    }
}

// Depth and raster states of a light draw: drawn from outside (front faces over the surfaces)
// or, with the camera inside the volume, from inside (back faces behind them).
void SetLightRasterAndDepth(GfxDevice& device, bool inside, bool asQuad)
{
    GfxDepthState depth;
    depth.depthWrite = 0;
    depth.depthFunc = int8_t(inside ? 5 : 4); // greater / less-or-equal
    GfxRasterState raster;
    // A screen quad has one face: it is drawn whatever the winding.
    raster.cullMode = asQuad ? 0 : inside ? 1 : 2;
    raster.depthBias = 0;
    raster.slopeScaledDepthBias = 0.0f;
    device.SetDepthState(device.CreateDepthState(depth));
    device.SetRasterState(device.CreateRasterState(raster));
}
} // namespace deferredlights_detail

DeferredLightCounters& GetDeferredLightCounters()
{
    return deferredlights_detail::g_Counters;
}

void ComputeLightPlaneFlags(DeferredLightShape& shape, const Matrix4x4f& worldToCamera, float nearDistance,
                            float farDistance, float cotHalfFov)
{
    if (shape.type != 0 && shape.type != 2)
    {
        shape.crossesNear = shape.crossesFar = true;
        shape.screenHeight = 1.0f;
        return;
    }
    // View depths of the volume's extreme points: the sphere of a point light, the apex and base
    // corners of a spot light's pyramid.
    float minDepth = 0.0f, maxDepth = 0.0f, centreDepth = 0.0f, radius = shape.range;
    const float nearLimit = nearDistance * 1.001f, farLimit = farDistance * 0.999f;
    if (shape.type == 2)
    {
        centreDepth = -worldToCamera.MultiplyPoint3(shape.position).z;
        minDepth = centreDepth - shape.range;
        maxDepth = centreDepth + shape.range;
    }
    else
    {
        const float s = shape.range / std::max(shape.cotHalfSpotAngle, 1e-4f);
        const Vector3f corners[5] = {Vector3f(0, 0, 0), Vector3f(s, s, shape.range), Vector3f(-s, s, shape.range),
                                     Vector3f(s, -s, shape.range), Vector3f(-s, -s, shape.range)};
        minDepth = 1e30f;
        maxDepth = -1e30f;
        for (const Vector3f& c : corners)
        {
            const float d = -worldToCamera.MultiplyPoint3(shape.localToWorld.MultiplyPoint3(c)).z;
            minDepth = std::min(minDepth, d);
            maxDepth = std::max(maxDepth, d);
        }
        centreDepth = 0.5f * (minDepth + maxDepth);
        radius = std::sqrt(shape.range * shape.range + 2.0f * s * s) * 0.5f;
    }
    shape.crossesNear = minDepth <= nearLimit;
    shape.crossesFar = maxDepth >= farLimit;
    // The volume's projected height against the viewport's (the whole viewport once the camera
    // is close to it).
    shape.screenHeight = centreDepth > radius ? std::min(1.0f, radius * cotHalfFov / centreDepth) : 1.0f;
}

bool ComputeDeferredLightMatrix(const DeferredLightShape& shape, const Matrix4x4f& worldToLight, Matrix4x4f& out)
{
    Matrix4x4f toUnit, scale, step;
    toUnit.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
    switch (shape.type)
    {
    case 2: // point
        out = worldToLight;
        return true;
    case 1: // directional
    {
        const float inv = 1.0f / std::max(shape.cookieSize, 1e-6f);
        scale.SetScale(Vector3f(inv, inv, 0.0f));
        MultiplyMatrices4x4(toUnit, scale, step);
        MultiplyMatrices4x4(step, worldToLight, out);
        return true;
    }
    case 0: // spot
    {
        Matrix4x4f cone; // zero but for the perspective terms (near 0, far the range)
        cone.Get(0, 0) = cone.Get(1, 1) = shape.cotHalfSpotAngle;
        cone.Get(2, 2) = -1.0f;
        cone.Get(2, 3) = 0.0f;
        cone.Get(3, 2) = -1.0f;
        scale.SetScale(Vector3f(-0.5f, -0.5f, 1.0f));
        Matrix4x4f coneInLight;
        MultiplyMatrices4x4(toUnit, scale, step);
        MultiplyMatrices4x4(cone, worldToLight, coneInLight);
        MultiplyMatrices4x4(step, coneInLight, out);
        return true;
    }
    default:
        return false;
    }
}

bool LightDrawnAsQuad(const DeferredLightShape& shape)
{
    return (shape.crossesNear && shape.crossesFar) || shape.type == 1;
}

bool LightMarksVolume(const DeferredLightShape& shape)
{
    return !shape.crossesNear && !shape.crossesFar && shape.bakeMode == 0 && (shape.type == 0 || shape.type == 2);
}

uint32_t ExcludedLayerStencilBits(uint32_t cullingMask, const LayerStencilBits& layers)
{
    if (cullingMask == 0xFFFFFFFFu)
        return 0;
    uint32_t bits = 0;
    for (int layer = 0; layer < 32; ++layer)
        if ((cullingMask & (1u << layer)) == 0 && layers.bits[layer] >= 0)
            bits |= 1u << layers.bits[layer];
    return bits;
}

LightStencilSetup MakeLightStencil(uint32_t excludedBits, bool bakeModeMixed, bool marked)
{
    namespace d = deferredlights_detail;
    const uint32_t baked = bakeModeMixed ? 64u : 0u;
    const uint32_t mark = marked ? 16u : 0u;
    const uint8_t read = uint8_t(excludedBits | 128u | baked | mark);
    LightStencilSetup s;
    if (marked)
        s.state = d::Stencil(read, 0x10, d::kCompareEqual, d::kStencilZero, d::kStencilZero, d::kStencilZero);
    else
        s.state = d::Stencil(read, 0xFF, d::kCompareEqual, d::kStencilKeep, d::kStencilKeep, d::kStencilKeep);
    s.reference = int32_t(128u | baked | mark);
    return s;
}

LightStencilSetup MakeVolumeMarkStencilSetup(uint32_t excludedBits, int32_t baseReference)
{
    namespace d = deferredlights_detail;
    LightStencilSetup s;
    s.state = d::Stencil(0xFF, 0x10, excludedBits != 0 ? d::kCompareNotEqual : d::kCompareAlways, d::kStencilKeep,
                         d::kStencilKeep, d::kStencilInvert);
    s.reference = int32_t(excludedBits | uint32_t(baseReference));
    return s;
}

void GetLightVolumeMeshes()
{
    namespace d = deferredlights_detail;
    for (int i = 0; i < 3; ++i)
        if (d::g_LightMeshes[i].Dereference() == nullptr)
        {
            Object* o = GetBuiltinResourceManager().GetResource(&TypeStorage::Mesh, core::string(d::kLightMeshNames[i]));
            d::g_LightMeshes[i] = PPtr<Mesh>(o != nullptr ? o->GetInstanceID() : 0);
        }
}

Mesh* GetLightVolumeMesh(int32_t kind)
{
    if (kind < 0 || kind > 2)
        return nullptr;
    return deferredlights_detail::g_LightMeshes[kind].Dereference();
}

void DrawDepthQuad(GfxDevice& device, Camera& camera, int32_t channels, const float rect[4], float distance)
{
    const float corners[4][2] = {
        {rect[0], rect[1]}, {rect[0], rect[1] + rect[3]}, {rect[0] + rect[2], rect[1] + rect[3]}, {rect[0] + rect[2], rect[1]}};
    device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels < 0 ? 0 : channels));
    for (const auto& c : corners)
    {
        const Vector3f world = camera.ViewportToWorldPoint(Vector3f(c[0], c[1], distance));
        device.ImmediateNormal(world.x, world.y, world.z);
        device.ImmediateVertex(c[0], c[1], 0.0f);
    }
    device.ImmediateEnd();
}

void DrawLightGeometry(GfxDevice& device, Camera& camera, const DeferredLightShape& shape, bool asQuad,
                       int32_t channels)
{
    if (asQuad || shape.type == 1 || shape.type == 3)
    {
        // One quad over the viewport just beyond the near plane, in the orthographic viewport
        // space the caller set.
        const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        DrawDepthQuad(device, camera, channels, rect, camera.GetNear() * 1.001f);
        return;
    }
    Mesh* mesh = nullptr;
    Matrix4x4f matrix;
    if (shape.type == 0)
    {
        mesh = GetLightVolumeMesh(kLightMeshPyramid);
        const float s = shape.range / std::max(shape.cotHalfSpotAngle, 1e-4f);
        Matrix4x4f scale;
        scale.SetScale(Vector3f(s, s, shape.range));
        MultiplyMatrices4x4(shape.localToWorld, scale, matrix);
    }
    else
    {
        mesh = GetLightVolumeMesh(shape.screenHeight > 0.25f ? kLightMeshIcosphere : kLightMeshIcosahedron);
        matrix.SetTranslate(shape.position);
        matrix.Scale(Vector3f(shape.range, shape.range, shape.range));
    }
    // Without its mesh the light draws nothing.
    if (mesh == nullptr)
        return;
    for (int sub = 0; sub < mesh->GetSubMeshCount(); ++sub)
        DrawMeshWithMatrix(uint32_t(channels < 0 ? 0 : channels), *mesh, matrix, sub);
}

int32_t MakeVolumeMarkStencil(GfxDevice& device, GlobalShaderState& context, uint32_t excludedBits,
                              int32_t baseReference)
{
    namespace d = deferredlights_detail;
    Material* material = GetStencilWriteMaterial();
    if (material == nullptr)
        return -1;
    const int32_t channels = material->SetPassWithShader(0, context, material->GetShader());
    // Colour writes off on the first target; depth tested, not written; both faces.
    GfxBlendState blend;
    std::memset(&blend, 0, sizeof(blend));
    blend.renderTarget[0].srcBlend = 1;
    device.SetBlendState(device.CreateBlendState(blend));
    GfxDepthState depth;
    depth.depthWrite = 0;
    depth.depthFunc = 4;
    device.SetDepthState(device.CreateDepthState(depth));
    GfxRasterState raster;
    raster.cullMode = 0;
    raster.depthBias = 0;
    raster.slopeScaledDepthBias = 0.0f;
    device.SetRasterState(device.CreateRasterState(raster));
    const LightStencilSetup s = MakeVolumeMarkStencilSetup(excludedBits, baseReference);
    device.SetStencilState(device.CreateStencilState(s.state), s.reference);
    (void)d::kCompareAlways;
    return channels;
}

void RestoreColorWrites(GfxDevice& device)
{
    GfxBlendState blend;
    std::memset(&blend, 0, sizeof(blend));
    blend.renderTarget[0].writeMask = 0xF;
    blend.renderTarget[0].srcBlend = 1;
    device.SetBlendState(device.CreateBlendState(blend));
}

namespace deferredlights_detail
{
void RenderDeferredLight(RenderLoopContext& context, GfxDevice& device, GlobalShaderState& state, Material& material,
                         int32_t pass, const VisibleLightRecord& record, const LayerStencilBits& layers)
{
    const ForwardRenderHooks& hooks = GetForwardRenderHooks();
    Camera& camera = *context.camera;
    float position[4], direction[4], color[4], range = 0.0f;
    int32_t type = 0;
    uint32_t mask = 0;
    if (!hooks.describeDeferredLight(record.sharedLight, position, direction, color, range, type, mask))
        return;
    DeviceViewProjMatricesState savedMatrices(device);
    DeferredLightShape shape;
    shape.type = type;
    shape.range = range;
    shape.cullingMask = mask;
    shape.position = Vector3f(position[0], position[1], position[2]);
    shape.localToWorld.SetTranslate(shape.position);
    float localToWorld[16];
    if (hooks.describeDeferredLightVolume != nullptr &&
        hooks.describeDeferredLightVolume(record.sharedLight, localToWorld, shape.cotHalfSpotAngle, shape.cookieSize,
                                          shape.bakeMode))
    {
        std::memcpy(shape.localToWorld.m_Data, localToWorld, sizeof(localToWorld));
        // The light matrix built-in: world to the light's cookie space.
        Matrix4x4f worldToLight, lightMatrix;
        if (InvertMatrix4x4Full(shape.localToWorld, worldToLight) &&
            ComputeDeferredLightMatrix(shape, worldToLight, lightMatrix))
            WriteBuiltinMatrixByName(device, "quarn_WorldToLight", lightMatrix);
    }
    else
        shape.type = type == 1 ? 1 : 3; // without the volume the light is a screen quad
    const float fov = camera.GetFov() * 0.5f * 3.14159265f / 180.0f;
    ComputeLightPlaneFlags(shape, camera.GetWorldToCameraMatrix(), camera.GetNear(), camera.GetFar(),
                           1.0f / std::max(std::tan(fov), 1e-4f));
    const bool asQuad = LightDrawnAsQuad(shape);
    const bool local = position[3] != 0.0f;

    // The light's values go on the light material: they differ for every draw of its pass.
    material.SetVectorUnsaved(FastPropertyName::FromName("_LightPos"),
                              Vector4f(position[0], position[1], position[2],
                                       local && range > 0.0f ? 1.0f / (range * range) : 0.0f));
    if (local)
        material.SetVectorUnsaved(FastPropertyName::FromName("_LightDir"),
                                  Vector4f(direction[0], direction[1], direction[2], 0.0f));
    else // a directional light's record carries its forward direction
        material.SetVectorUnsaved(FastPropertyName::FromName("_LightDir"),
                                  Vector4f(position[0], position[1], position[2], 0.0f));
    material.SetVectorUnsaved(FastPropertyName::FromName("_LightColor"), Vector4f(color[0], color[1], color[2], color[3]));
    SetGlobalVector(state, "_LightAsQuad", asQuad ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
    if (hooks.setupDeferredLightValues != nullptr)
    {
        // The type keywords pick the light shader's variant; its cookie and falloff textures.
        Texture* cookie = nullptr;
        Texture* attenuation = nullptr;
        hooks.setupDeferredLightValues(record.sharedLight, state, cookie, attenuation);
        material.SetTexture(FastPropertyName::FromName("_LightTexture0"), cookie);
        material.SetTexture(FastPropertyName::FromName("_LightTextureB0"), attenuation);
    }

    const uint32_t excluded = ExcludedLayerStencilBits(mask, layers);
    if (asQuad)
    {
        Matrix4x4f ortho, identity;
        ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, camera.GetFar());
        identity.SetIdentity();
        device.SetProjectionMatrix(ortho);
        device.SetViewMatrix(identity);
    }
    const bool inside = !asQuad && shape.crossesNear && !shape.crossesFar;
    const bool marked = !asQuad && LightMarksVolume(shape);
    ++g_Counters.lights;
    if (asQuad)
        ++g_Counters.quads;
    else
        ++g_Counters.volumes;
    if (inside)
        ++g_Counters.inside;
    if (marked)
    {
        const int32_t channels = MakeVolumeMarkStencil(device, state, excluded, 192);
        if (channels != -1)
        {
            DrawLightGeometry(device, camera, shape, false, channels);
            ++g_Counters.marked;
        }
        RestoreColorWrites(device);
    }
    // The light's shadow map from the shadows this render drew (its matrices, strength, map and
    // keywords; the keywords cleared for a light drawn without one).
    if (context.shadows != nullptr && hooks.setupLightShadow != nullptr)
    {
        if (hooks.setupLightShadow(context.shadows, record.sharedLight))
            ++g_Counters.shadowed;
    }
    const LightStencilSetup stencil = MakeLightStencil(excluded, shape.bakeMode == 1, marked);
    const int32_t channels = material.SetPassWithShader(pass, state, material.GetShader());
    device.SetStencilState(device.CreateStencilState(stencil.state), stencil.reference);
    SetLightRasterAndDepth(device, inside, asQuad);
    DrawLightGeometry(device, camera, shape, asQuad, channels);
}
} // namespace deferredlights_detail

namespace deferredlights_detail
{
int32_t CountLights(const CullResults& results)
{
    int32_t n = 0;
    if (GetForwardRenderHooks().describeDeferredLight != nullptr)
        for (const VisibleLightRecord& record : results.lights)
            n += record.active && record.sharedLight != nullptr ? 1 : 0;
    return n;
}

// Both loops: matrices, wireframe and back-face mode kept, camera events 6 and 7 around the
// lights; `bind` makes the light's target active once the loop's states are set.
template <class Bind>
void RenderLightList(RenderLoopContext& context, CullResults& results, Material& material, int32_t pass,
                     const LayerStencilBits& layers, Bind bind)
{
    GfxDevice* devicePtr = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (devicePtr == nullptr || state == nullptr || context.camera == nullptr)
        return;
    GfxDevice& device = *devicePtr;
    Camera& camera = *context.camera;
    GetLightVolumeMeshes();
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);
    device.SetUserBackfaceMode(false);
    GfxStencilState off;
    std::memset(&off, 0, sizeof(off));
    const DeviceStencilState* disabled = device.CreateStencilState(off);
    DeviceMVPMatricesState savedMatrices(device);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrix(identity);
    bind(device);
    camera.ExecuteCameraEvent(6);
    if (GetForwardRenderHooks().describeDeferredLight != nullptr)
        for (const VisibleLightRecord& record : results.lights)
            if (record.active && record.sharedLight != nullptr)
                RenderDeferredLight(context, device, *state, material, pass, record, layers);
    // The shadow keywords go off again for what draws next.
    if (context.shadows != nullptr && GetForwardRenderHooks().setupLightShadow != nullptr)
        GetForwardRenderHooks().setupLightShadow(context.shadows, nullptr);
    device.SetStencilState(disabled, 0);
    camera.ExecuteCameraEvent(7);
    device.SetWireframe(wireframe);
}

} // namespace deferredlights_detail

void RenderDeferredLights(RenderLoopContext& context, CullResults& results, Material& material,
                          RenderTexture* lighting, RenderSurfaceHandle depthBuffer, const LayerStencilBits& layers,
                          bool hdr)
{
    if (lighting == nullptr)
        return;
    // The lights add into the lighting buffer (multiplied in its low-range form for a camera that
    // does not render in HDR), tested against the surfaces' stencil in the depth buffer.
    material.SetFloat(FastPropertyName::FromName("_SrcBlend"), hdr ? 1.0f : 2.0f);
    material.SetFloat(FastPropertyName::FromName("_DstBlend"), hdr ? 1.0f : 0.0f);
    deferredlights_detail::RenderLightList(context, results, material, 0, layers, [&](GfxDevice&) {
        RenderSurfaceHandle color = lighting->GetColorSurface();
        RenderTexture::SetActiveSurfaces(1, &color, depthBuffer != nullptr ? depthBuffer : lighting->GetDepthSurface(),
                                         lighting, 0, -1, 0, 0);
    });
}

RenderTexture* RenderLegacyLights(RenderLoopContext& context, CullResults& results, Material* material,
                                  CameraStackState* stack, RenderTexture* normalsSpec, RenderSurfaceHandle depthBuffer,
                                  const LayerStencilBits& layers, bool hdr, int32_t hdrFormat)
{
    namespace d = deferredlights_detail;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || context.camera == nullptr)
        return nullptr;
    Camera& camera = *context.camera;
    SetDeferredGlobalTexture("_CameraNormalsTexture", normalsSpec);
    SetDeferredGlobalTexture("_LastCameraNormalsTexture", normalsSpec);
    const Rectf pixels = camera.GetPixelRect();
    const int32_t width = int32_t(pixels.width + 0.5f), height = int32_t(pixels.height + 0.5f);
    const float clear[4] = {hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f};
    RenderTexture* lightBuffer = nullptr;
    // A missing legacy light material draws no light: the final pass reads the default texture.
    if (material != nullptr && d::CountLights(results) > 0)
    {
        lightBuffer = MakeDeferredBuiltinTexture(stack, 8, width, height, 0, hdr ? hdrFormat : 0, false, "Light Buffer");
        if (lightBuffer != nullptr)
            d::RenderLightList(context, results, *material, hdr ? 1 : 0, layers, [&](GfxDevice& dev) {
                RenderSurfaceHandle color = lightBuffer->GetColorSurface();
                RenderTexture::SetActiveSurfaces(1, &color, depthBuffer, lightBuffer, 0, -1, 0, 0);
                dev.Clear(1, clear, 1.0f, 0);
            });
    }
    if (lightBuffer == nullptr)
    {
        // No light drawn: a small buffer of no light (1 in the low-range form, 0 in HDR).
        lightBuffer = MakeDeferredBuiltinTexture(stack, 8, 16, 16, 0, 0, false, "Fake Light Buffer");
        if (lightBuffer != nullptr)
        {
            RenderTexture::SetActive(lightBuffer);
            device->Clear(1, clear, 1.0f, 0);
        }
    }
    return lightBuffer;
}
