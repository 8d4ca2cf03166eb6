#include "engine/lighting/gi/GIDebugDraw.h"

#include <algorithm>
#include <cstring>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/gi/EnlightenRuntimeManager.h"
#include "engine/lighting/gi/GIDebugView.h"
#include "engine/lighting/gi/GIMetaPass.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"

const float kGIDebugFrameColour[4] = {0.1f, 0.1f, 0.1f, 1.0f};
const float kGIDebugUVLayoutColour[4] = {1.0f, 0.8f, 0.0f, 1.0f};

namespace gidebugdraw_detail
{
// Kept by instance id: the engine may destroy every object before the module lets them go.
struct DebugMaterial
{
    const char* shader;
    int32_t material;
    bool lookedUp;
};
DebugMaterial g_Materials[3] = {{"Unlit/Color", 0, false},
                                {"Hidden/GIDebug/TextureUV", 0, false},
                                {"Hidden/GIDebug/UV1sAsPositions", 0, false}};

Material* Resolve(int32_t id)
{
    Object* o = id != 0 ? FindObjectInInstanceIDMap(id) : nullptr;
    return o != nullptr && o->IsDerivedFrom(&TypeStorage::Material) ? static_cast<Material*>(o) : nullptr;
}
enum
{
    kColor = 0,
    kTextureUV = 1,
    kUVPositions = 2
};

// Made on first use from the loaded shader of that name (null while none is loaded).
Material* GetMaterial(int which)
{
    DebugMaterial& m = g_Materials[which];
    if (!m.lookedUp)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader(m.shader) : nullptr;
        if (shader != nullptr)
        {
            Material* made = Material::CreateMaterial(shader, 61);
            m.material = made != nullptr ? made->GetInstanceID() : 0;
            m.lookedUp = true;
        }
    }
    return Resolve(m.material);
}

// The material's first pass; -1 when it cannot be applied.
int32_t ApplyFirstPass(Material& material)
{
    GlobalShaderState* globals = GlobalShaderState::Get();
    return globals != nullptr ? material.SetPassWithShader(0, *globals, material.GetShader()) : -1;
}

void WriteBuiltinVector(GfxDevice& device, const char* name, const Vector4f& v)
{
    int index = -1;
    if (!FindBuiltinVector(name, &index) || index < 0)
        return;
    GfxDeviceState& state = device.GetStateForWrite();
    const float values[4] = {v.x, v.y, v.z, v.w};
    std::memcpy(state.builtinVectors[index], values, sizeof(values));
    state.builtinParamsDirty = true;
}

void Quad(GfxDevice& device, uint32_t channels, float x, float y, float w, float h)
{
    device.ImmediateBegin(kPrimitiveQuads, channels);
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& c : corners)
    {
        device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
        device.ImmediateTexCoordAll(c[0], c[1], 0.0f);
        device.ImmediateVertex(x + c[0] * w, y + c[1] * h, 0.0f);
    }
    device.ImmediateEnd();
}

// The decode vector of the texture's values and whether the shader converts them to linear.
Vector4f DecodeOf(int32_t type, float& toLinear)
{
    const bool gamma = LightingActiveColorSpace() == 0;
    toLinear = 0.0f;
    if (type == kGITextureEmissive || type == kGITextureBakedEmissive)
    {
        toLinear = gamma ? 1.0f : 0.0f;
        return Vector4f(kGIEmissiveMaxValue, 1.0f, 0.0f, 0.0f);
    }
    if (type == kGITextureIrradiance)
    {
        toLinear = gamma ? 1.0f : 0.0f;
        return GetGraphicsCaps().supportsTextureFormat[kTexFormatRGB9e5Float] ? Vector4f(-1.0f, 1.0f, 0.0f, 0.0f)
                                                                              : Vector4f(5.0f, 1.0f, 0.0f, 0.0f);
    }
    if (type == kGITextureBaked)
    {
        const LightmapSettings* settings = GetLightmapSettingsPtr();
        return settings != nullptr ? settings->GetLightmapDecodeValues() : Vector4f(-1.0f, 1.0f, 0.0f, 0.0f);
    }
    return Vector4f(-1.0f, 1.0f, 0.0f, 0.0f);
}

bool IsBakedType(int32_t type)
{
    return type == 5 || type == 6 || (type >= 8 && type <= 12);
}

// The renderer's sub-meshes at their place in its lightmap layout, inside the texture's rectangle.
void DrawUVLayout(GfxDevice& device, MeshRenderer& renderer, int32_t uvKind, const Matrix4x4f& rect)
{
    Material* material = GetMaterial(kUVPositions);
    Mesh* mesh = renderer.GetCachedMesh();
    if (material == nullptr || mesh == nullptr || uvKind < 0)
        return;
    Vector4f st(1.0f, 1.0f, 0.0f, 0.0f);
    if (uvKind == 1)
    {
        LightmapSettings* settings = GetLightmapSettingsPtr();
        const EnlightenRendererInformation* record =
            settings != nullptr ? settings->GetEnlightenSceneMapping().FindRendererInformation(renderer.GetInstanceID())
                                : nullptr;
        if (record != nullptr)
            st = ComputeRendererDynamicLightmapST(&renderer, *record);
    }
    else if (renderer.GetStaticBatchIndex() == 0)
        st = renderer.GetLightmapScaleOffset(0);
    material->SetColor(FastPropertyName::FromName("_Color"),
                       Vector4f(kGIDebugUVLayoutColour[0], kGIDebugUVLayoutColour[1], kGIDebugUVLayoutColour[2],
                                kGIDebugUVLayoutColour[3]));
    material->SetFloat(FastPropertyName::FromName("_StaticUV1"), uvKind == 0 ? 1.0f : 0.0f);
    WriteBuiltinVector(device, "quarn_LightmapST", st);
    WriteBuiltinVector(device, "quarn_DynamicLightmapST", st);
    const int32_t channels = ApplyFirstPass(*material);
    if (channels == -1)
        return;
    const bool backface = device.GetState().userBackfaceMode;
    device.SetUserBackfaceMode(!backface);
    for (int32_t s = 0; s < mesh->GetSubMeshCount(); ++s)
        DrawGIMeshPart(uint32_t(channels), *mesh, renderer.GetCachedAdditionalMesh(), s, rect);
    device.SetUserBackfaceMode(backface);
}

void DrawTextureHook(Texture2D& texture, int32_t type, Object* target, int32_t uvKind, float scale)
{
    DrawDebugTexture(texture, type, target, uvKind, scale);
}

void DrawOutlineHook(Object& target)
{
    // The renderer's world bounds seen from the camera that just rendered, as its x/y extent.
    if (!target.IsDerivedFrom(&TypeStorage::MeshRenderer))
        return;
    const AABB bounds = static_cast<MeshRenderer&>(target).GetWorldAABB();
    const Vector3f c = bounds.center, e = bounds.extent;
    DrawDebugRectOutline(Rectf(c.x - e.x, c.y - e.y, 2.0f * e.x, 2.0f * e.y));
}
} // namespace gidebugdraw_detail

void DrawDebugTexture(Texture2D& texture, int32_t type, Object* object, int32_t uvKind, float scale)
{
    namespace d = gidebugdraw_detail;
    GfxDevice* devicePtr = GetGfxDevice();
    if (devicePtr == nullptr)
        return;
    GfxDevice& device = *devicePtr;
    const RectInt viewport = device.GetViewport();
    float w = float(texture.GetDataWidth()), h = float(texture.GetDataHeight());
    if (w <= 0.0f || h <= 0.0f)
        return;
    if (scale > 0.0f)
    {
        const float aspect = h / w;
        const float fitted = std::min(float(int32_t((float(viewport.height) - 10.0f + 0.5f) * scale)),
                                      aspect * float(int32_t((float(viewport.width) - 10.0f + 0.5f) * scale)));
        h = float(int32_t(fitted));
        w = float(int32_t(h / aspect));
    }
    DeviceMVPMatricesState saved(device);
    Matrix4x4f ortho, identity;
    ortho.SetOrtho(0.0f, float(viewport.width), 0.0f, float(viewport.height), -1.0f, 100.0f);
    identity.SetIdentity();
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);
    bool drawn = false;
    if (Material* frame = d::GetMaterial(d::kColor))
    {
        frame->SetColor(FastPropertyName::FromName("_Color"),
                        Vector4f(kGIDebugFrameColour[0], kGIDebugFrameColour[1], kGIDebugFrameColour[2],
                                 kGIDebugFrameColour[3]));
        const int32_t channels = d::ApplyFirstPass(*frame);
        if (channels != -1)
            d::Quad(device, uint32_t(channels), 4.0f, 4.0f, w + 2.0f, h + 2.0f);
    }
    if (Material* shown = d::GetMaterial(d::kTextureUV))
    {
        float toLinear = 0.0f;
        const Vector4f decode = d::DecodeOf(type, toLinear);
        shown->SetTexture(FastPropertyName::FromName("_MainTex"), &texture);
        shown->SetFloat(FastPropertyName::FromName("_StaticUV1"), d::IsBakedType(type) ? 1.0f : 0.0f);
        shown->SetColor(FastPropertyName::FromName("_Decode_HDR"), decode);
        shown->SetFloat(FastPropertyName::FromName("_ConvertToLinearSpace"), toLinear);
        d::WriteBuiltinVector(device, "quarn_LightmapST", Vector4f(1.0f, 1.0f, 0.0f, 0.0f));
        d::WriteBuiltinVector(device, "quarn_DynamicLightmapST", Vector4f(1.0f, 1.0f, 0.0f, 0.0f));
        const int32_t channels = d::ApplyFirstPass(*shown);
        if (channels != -1)
        {
            d::Quad(device, uint32_t(channels), 5.0f, 5.0f, w, h);
            drawn = true;
        }
    }
    if (object != nullptr && scale > 0.0f && drawn && object->IsDerivedFrom(&TypeStorage::MeshRenderer))
    {
        // Lightmap space 0..1 onto the texture's rectangle.
        Matrix4x4f place;
        place.SetIdentity();
        place.Get(0, 0) = w;
        place.Get(1, 1) = h;
        place.Get(0, 3) = 5.0f;
        place.Get(1, 3) = 5.0f;
        d::DrawUVLayout(device, *static_cast<MeshRenderer*>(object), uvKind, place);
    }
}

void DrawDebugRectOutline(const Rectf& rect)
{
    namespace d = gidebugdraw_detail;
    GfxDevice* device = GetGfxDevice();
    Material* material = d::GetMaterial(d::kColor);
    if (device == nullptr || material == nullptr)
        return;
    material->SetColor(FastPropertyName::FromName("_Color"),
                       Vector4f(kGIDebugUVLayoutColour[0], kGIDebugUVLayoutColour[1], kGIDebugUVLayoutColour[2],
                                kGIDebugUVLayoutColour[3]));
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    const int32_t channels = d::ApplyFirstPass(*material);
    if (channels != -1)
    {
        const float mx = rect.width * 0.01f, my = rect.height * 0.01f;
        const float x0 = rect.x - mx, y0 = rect.y - my, x1 = rect.GetXMax() + mx, y1 = rect.GetYMax() + my;
        const float corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        device->ImmediateBegin(kPrimitiveLines, uint32_t(channels));
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 2; ++k)
            {
                device->ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
                device->ImmediateVertex(corners[i + k][0], corners[i + k][1], 0.0f);
            }
        device->ImmediateEnd();
    }
    device->SetWorldMatrix(savedWorld);
}

void InstallGIDebugDraw()
{
    namespace d = gidebugdraw_detail;
    GIDebugDrawHooks& hooks = GetGIDebugDrawHooks();
    hooks.drawDebugTexture = &d::DrawTextureHook;
    hooks.drawTargetOutline = &d::DrawOutlineHook;
}

void RemoveGIDebugDraw()
{
    namespace d = gidebugdraw_detail;
    GIDebugDrawHooks& hooks = GetGIDebugDrawHooks();
    if (hooks.drawDebugTexture == &d::DrawTextureHook)
        hooks.drawDebugTexture = nullptr;
    if (hooks.drawTargetOutline == &d::DrawOutlineHook)
        hooks.drawTargetOutline = nullptr;
    for (d::DebugMaterial& m : d::g_Materials)
    {
        if (Material* material = d::Resolve(m.material))
            DeleteObject(material);
        m.material = 0;
        m.lookedUp = false;
    }
}
