#include "engine/lighting/LightShaderValues.h"

#include <algorithm>
#include <cmath>
#include "engine/core/math/Rectf.h"
#include "engine/core/math/SphericalHarmonicsL2.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/Object.h"
#include "engine/lighting/ForwardLights.h"
#include "engine/lighting/LightCulling.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/SharedLightData.h"

namespace lightshadervalues_detail
{
struct PropertyIds
{
    bool resolved = false;
    int32_t lightTextureB0 = -1;
    int32_t lightTexture0 = -1;
    int32_t shadowMapTexture = -1;
    int32_t haloFalloff = -1;
    int32_t lightPos = -1;
    int32_t lightDir = -1;
    int32_t lightColor = -1;
    int32_t lightAsQuad = -1;
    int32_t lightmapHDR = -1;
    int32_t dynamicLightmapHDR = -1;
};
PropertyIds g_Ids;

void SetVector(GfxDeviceState& state, int index, float x, float y, float z, float w)
{
    float* v = state.builtinVectors[index];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
    state.builtinParamsDirty = true;
}

void SetMatrix(GfxDeviceState& state, int index, const Matrix4x4f& m)
{
    state.builtinMatrices[index] = m;
    state.builtinParamsDirty = true;
}

void SetTexture(GfxDeviceState& state, int index, uint32_t textureId)
{
    int32_t* stored = state.builtinTextures[index];
    TexEnv entry;
    entry.textureId = stored[0];
    entry.dimension = stored[1];
    entry.declaredDimension = stored[2];
    entry.bindingValue = stored[3];
    entry.declaringNameId = stored[4];
    TexEnv::SetTextureInfo(entry, int32_t(textureId), kTexDim2D, 0,
                           int32_t(kShaderPropBuiltinTextureMask | uint32_t(index)));
    stored[0] = entry.textureId;
    stored[1] = entry.dimension;
    stored[2] = entry.declaredDimension;
    stored[3] = entry.bindingValue;
    stored[4] = entry.declaringNameId;
    state.builtinParamsDirty = true;
}

uint32_t WhiteTextureId()
{
    Texture* white = GetWhiteTexture();
    return white != nullptr ? white->GetTextureID() : 0u;
}

ShaderPropertySheet* GlobalSheet()
{
    const LightingServices& s = GetLightingServices();
    return s.getGlobalPropertySheet != nullptr ? s.getGlobalPropertySheet() : nullptr;
}

void SetKeyword(ShaderKeywordSet& keywords, int index, bool on)
{
    if (on)
        keywords.Enable(index);
    else
        keywords.Disable(index);
}

Vector3f LightPosition(const SharedLightData& light)
{
    return light.localToWorld.GetPosition();
}

Vector3f LightForward(const SharedLightData& light)
{
    return light.localToWorld.GetAxisZ();
}
} // namespace lightshadervalues_detail

void InitializeLightShaderPropertyNames()
{
    namespace d = lightshadervalues_detail;
    if (d::g_Ids.resolved)
        return;
    d::g_Ids.lightTextureB0 = FastPropertyName("_LightTextureB0").index;
    d::g_Ids.lightTexture0 = FastPropertyName("_LightTexture0").index;
    d::g_Ids.shadowMapTexture = FastPropertyName("_ShadowMapTexture").index;
    d::g_Ids.haloFalloff = FastPropertyName("_HaloFalloff").index;
    d::g_Ids.lightPos = FastPropertyName("_LightPos").index;
    d::g_Ids.lightDir = FastPropertyName("_LightDir").index;
    d::g_Ids.lightColor = FastPropertyName("_LightColor").index;
    d::g_Ids.lightAsQuad = FastPropertyName("_LightAsQuad").index;
    d::g_Ids.lightmapHDR = FastPropertyName("quarn_Lightmap_HDR").index;
    d::g_Ids.dynamicLightmapHDR = FastPropertyName("quarn_DynamicLightmap_HDR").index;
    d::g_Ids.resolved = d::g_Ids.lightTexture0 != -1;
}

void SetLightTypeKeywords(const SharedLightData& light, ShaderKeywordSet& keywords)
{
    for (int bit = kLightKeywordSpot; bit <= kLightKeywordPointCookie; ++bit)
        keywords.Disable(bit);
    switch (light.m_Type)
    {
    case kLightSpot:
        keywords.Enable(kLightKeywordSpot);
        break;
    case kLightDirectional:
        keywords.Enable(light.hasCookie ? kLightKeywordDirectionalCookie : kLightKeywordDirectional);
        break;
    case kLightPoint:
        keywords.Enable(light.hasCookie ? kLightKeywordPointCookie : kLightKeywordPoint);
        break;
    default:
        break;
    }
}

void SetLightColorAndTexture(GfxDevice& device, const SharedLightData& light, ShaderKeywordSet&,
                             const LightDefaultTextures& defaults, float fade)
{
    namespace d = lightshadervalues_detail;
    const ColorRGBAf& c = light.renderParams.color;
    d::SetVector(device.GetStateForWrite(), kLightBuiltinLightColor0Main, c.r * fade, c.g * fade, c.b * fade,
                 c.a * fade);
    const Texture* texture = nullptr;
    if (light.hasCookie)
        texture = static_cast<const Texture*>(PPtr<Object>(light.m_Cookie).Dereference());
    else if (light.m_Type == kLightSpot)
        texture = defaults.spot;
    else if (light.m_Type == kLightPoint)
        texture = defaults.point;
    else
        return;
    InitializeLightShaderPropertyNames();
    ShaderPropertySheet* sheet = d::GlobalSheet();
    if (sheet == nullptr || !d::g_Ids.resolved)
        return;
    TexturePropertyNameSet names;
    names.name = d::g_Ids.lightTexture0;
    sheet->SetTextureFromTexture(names, texture);
}

bool ComputeWorldToLight(const SharedLightData& light, Matrix4x4f& out)
{
    const Matrix4x4f& w = light.worldToLocal;
    Matrix4x4f scale;
    switch (light.m_Type)
    {
    case kLightPoint:
    {
        const float s = light.m_Range != 0.0f ? 1.0f / light.m_Range : 0.0f;
        scale.SetScale(Vector3f(s, s, s));
        MultiplyMatrices4x4(scale, w, out);
        return true;
    }
    case kLightDirectional:
    {
        if (!light.hasCookie)
            return false;
        const float s = light.m_CookieSize != 0.0f ? 1.0f / light.m_CookieSize : 0.0f;
        scale.SetScale(Vector3f(s, s, 0.0f));
        Matrix4x4f translate;
        translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
        Matrix4x4f ts;
        MultiplyMatrices4x4(translate, scale, ts);
        MultiplyMatrices4x4(ts, w, out);
        return true;
    }
    case kLightSpot:
    {
        const float s = light.m_Range != 0.0f ? 1.0f / light.m_Range : 0.0f;
        scale.SetScale(Vector3f(s, s, s));
        Matrix4x4f projection;
        projection.SetIdentity();
        projection.Get(3, 3) = 0.0f;
        projection.Get(3, 2) = light.cotHalfSpotAngle != 0.0f ? 2.0f / light.cotHalfSpotAngle : 0.0f;
        Matrix4x4f ps;
        MultiplyMatrices4x4(projection, scale, ps);
        MultiplyMatrices4x4(ps, w, out);
        return true;
    }
    default:
        return false;
    }
}

void SetWorldToLight(GfxDevice& device, const SharedLightData& light)
{
    Matrix4x4f m;
    if (ComputeWorldToLight(light, m))
        lightshadervalues_detail::SetMatrix(device.GetStateForWrite(), kLightBuiltinMatrixWorldToLight, m);
}

void SetupBasePassLights(GfxDevice& device, const ObjectLightSet& set, ShaderKeywordSet& keywords,
                         const LightDefaultTextures& defaults)
{
    namespace d = lightshadervalues_detail;
    GfxDeviceState& state = device.GetStateForWrite();
    const int vertexCount = std::min(set.vertexLightCount, 4);
    if (vertexCount > 0)
    {
        float px[4] = {0, 0, 0, 0}, py[4] = {0, 0, 0, 0}, pz[4] = {0, 0, 0, 0}, atten[4] = {1, 1, 1, 1};
        ColorRGBAf colors[4] = {ColorRGBAf(0, 0, 0, 0), ColorRGBAf(0, 0, 0, 0), ColorRGBAf(0, 0, 0, 0),
                                ColorRGBAf(0, 0, 0, 0)};
        const CameraLightEntry* const* lights = set.GetLights() + set.pixelLightCount;
        const float* occlusion = set.GetOcclusion() + set.pixelLightCount;
        for (int i = 0; i < vertexCount; ++i)
        {
            const SharedLightData& light = *lights[i]->lightData;
            const Vector3f p = d::LightPosition(light);
            px[i] = p.x;
            py[i] = p.y;
            pz[i] = p.z;
            atten[i] = light.renderParams.attenuation;
            float weight = 1.0f;
            if (i == 0 && set.pixelFade != 1.0f)
                weight = 1.0f - set.pixelFade;
            else if (i == set.vertexLightCount - 1)
                weight = set.vertexFade;
            const float scale = weight * occlusion[i];
            const ColorRGBAf& c = light.renderParams.color;
            colors[i] = ColorRGBAf(c.r * scale, c.g * scale, c.b * scale, c.a * scale);
        }
        d::SetVector(state, kLightBuiltin4LightPosX0, px[0], px[1], px[2], px[3]);
        d::SetVector(state, kLightBuiltin4LightPosY0, py[0], py[1], py[2], py[3]);
        d::SetVector(state, kLightBuiltin4LightPosZ0, pz[0], pz[1], pz[2], pz[3]);
        d::SetVector(state, kLightBuiltin4LightAtten0, atten[0], atten[1], atten[2], atten[3]);
        for (int i = 0; i < 4; ++i)
            d::SetVector(state, kLightBuiltinLightColor0 + i, colors[i].r, colors[i].g, colors[i].b, colors[i].a);
        keywords.Enable(kLightKeywordVertexLightOn);
    }
    else
        keywords.Disable(kLightKeywordVertexLightOn);

    if (set.mainLight != nullptr && set.mainLight->lightData != nullptr)
    {
        const SharedLightData& main = *set.mainLight->lightData;
        const Vector3f back = -d::LightForward(main);
        d::SetVector(state, kLightBuiltinWorldSpaceLightPos0, back.x, back.y, back.z, 0.0f);
        SetWorldToLight(device, main);
        SetLightTypeKeywords(main, keywords);
        SetLightColorAndTexture(device, main, keywords, defaults, set.mainLightOcclusion);
    }
    else
    {
        d::SetVector(state, kLightBuiltinWorldSpaceLightPos0, 0.0f, 0.0f, 0.0f, 0.0f);
        d::SetVector(state, kLightBuiltinLightColor0Main, 0.0f, 0.0f, 0.0f, 0.0f);
    }
}

void SetupAdditiveLight(GfxDevice& device, const SharedLightData& light, ShaderKeywordSet& keywords,
                        const LightDefaultTextures& defaults, float fade)
{
    namespace d = lightshadervalues_detail;
    GfxDeviceState& state = device.GetStateForWrite();
    if (light.m_Type == kLightDirectional)
    {
        const Vector3f back = -d::LightForward(light);
        d::SetVector(state, kLightBuiltinWorldSpaceLightPos0, back.x, back.y, back.z, 0.0f);
    }
    else
    {
        const Vector3f p = d::LightPosition(light);
        d::SetVector(state, kLightBuiltinWorldSpaceLightPos0, p.x, p.y, p.z, 1.0f);
    }
    SetWorldToLight(device, light);
    SetLightTypeKeywords(light, keywords);
    SetLightColorAndTexture(device, light, keywords, defaults, fade);
}

void SetupVertexLitLights(GfxDevice& device, const ObjectLightSet& set, const Matrix4x4f& view,
                          ShaderKeywordSet& keywords)
{
    namespace d = lightshadervalues_detail;
    GfxDeviceState& state = device.GetStateForWrite();
    const int count = std::min(set.vertexLightCount, 8);
    const CameraLightEntry* const* lights = set.GetLights() + set.pixelLightCount;
    const float* occlusion = set.GetOcclusion() + set.pixelLightCount;
    bool anySpot = false, anyLocal = false;
    for (int i = 0; i < 8; ++i)
    {
        if (i >= count)
        {
            d::SetVector(state, kLightBuiltinLightColor0 + i, 0.0f, 0.0f, 0.0f, 0.0f);
            d::SetVector(state, kLightBuiltinLightPosition0 + i, 0.0f, 0.0f, 1.0f, 0.0f);
            d::SetVector(state, kLightBuiltinSpotDirection0 + i, 0.0f, 0.0f, 1.0f, 0.0f);
            d::SetVector(state, kLightBuiltinLightAtten0 + i, -1.0f, 1.0f, 0.0f, 0.0f);
            continue;
        }
        const CameraLightEntry& entry = *lights[i];
        const SharedLightData& light = *entry.lightData;
        const float scale = entry.fade * occlusion[i];
        const ColorRGBAf& c = light.renderParams.color;
        d::SetVector(state, kLightBuiltinLightColor0 + i, c.r * scale, c.g * scale, c.b * scale, 1.0f);
        if (light.m_Type == kLightDirectional)
        {
            const Vector3f v = -view.MultiplyVector3(d::LightForward(light));
            d::SetVector(state, kLightBuiltinLightPosition0 + i, v.x, v.y, v.z, 0.0f);
        }
        else
        {
            anyLocal = true;
            const Vector3f v = view.MultiplyPoint3(d::LightPosition(light));
            d::SetVector(state, kLightBuiltinLightPosition0 + i, v.x, v.y, v.z, 1.0f);
        }
        const float range2 = light.m_Range * light.m_Range;
        const float attenuation = light.renderParams.attenuation;
        if (light.m_Type == kLightSpot && light.m_SpotAngle > 0.0f)
        {
            anySpot = true;
            const Vector3f s = -view.MultiplyVector3(d::LightForward(light));
            d::SetVector(state, kLightBuiltinSpotDirection0 + i, s.x, s.y, s.z, 0.0f);
            const float a = light.m_SpotAngle * 3.14159265f / 180.0f;
            const float cosHalf = std::cos(a * 0.5f);
            const float difference = std::cos(a * 0.25f) - cosHalf;
            d::SetVector(state, kLightBuiltinLightAtten0 + i, cosHalf, difference != 0.0f ? 1.0f / difference : 1.0f,
                         attenuation, range2);
        }
        else
        {
            d::SetVector(state, kLightBuiltinSpotDirection0 + i, 0.0f, 0.0f, 1.0f, 0.0f);
            d::SetVector(state, kLightBuiltinLightAtten0 + i, -1.0f, 1.0f, attenuation, range2);
        }
    }
    d::SetVector(state, kLightBuiltinVertexLightParams, float(count), 0.0f, 1.0f, 0.0f);
    for (int bit = kLightKeywordSpot; bit <= kLightKeywordPointCookie; ++bit)
        keywords.Disable(bit);
    if (anySpot)
        keywords.Enable(kLightKeywordSpot);
    else if (anyLocal)
        keywords.Enable(kLightKeywordPoint);
}

void SetLightOcclusionValues(GfxDevice& device, bool mixing, const CameraLightEntry& light,
                             const LightmapBindingData& lightmaps, RendererLightmapIndices indices,
                             ShaderKeywordSet& keywords)
{
    namespace d = lightshadervalues_detail;
    GfxDeviceState& state = device.GetStateForWrite();
    if (light.occlusionMaskChannel >= 0 && light.occlusionMaskChannel < 4)
    {
        float selector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        selector[light.occlusionMaskChannel] = 1.0f;
        d::SetVector(state, kLightBuiltinOcclusionMaskSelector, selector[0], selector[1], selector[2], selector[3]);
    }
    const bool usesShadowMask = (light.bakeMaskRaw & 8u) != 0;
    if (usesShadowMask)
    {
        keywords.Enable(kLightKeywordShadowsShadowmask);
        d::SetKeyword(keywords, kLightKeywordLightmapShadowMixing, mixing);
        uint32_t mask = 0;
        if (lightmaps.lightmaps != nullptr && indices.staticIndex < 0xFFFE)
            if (const SharedLightmapData::Textures* entry = lightmaps.lightmaps->GetBaked(indices.staticIndex))
                mask = entry->shadowMask;
        d::SetTexture(state, kLightBuiltinTextureShadowMask, mask != 0 ? mask : d::WhiteTextureId());
    }
    else
    {
        d::SetVector(state, kLightBuiltinOcclusionMaskSelector, 1.0f, 0.0f, 0.0f, 0.0f);
        keywords.Disable(kLightKeywordShadowsShadowmask);
        d::SetKeyword(keywords, kLightKeywordLightmapShadowMixing, light.bakingState != 0);
        d::SetTexture(state, kLightBuiltinTextureShadowMask, d::WhiteTextureId());
    }
}

void SetLightmapValues(GfxDevice& device, const LightmapBindingData& lightmaps, RendererLightmapIndices indices,
                       ShaderKeywordSet& keywords)
{
    namespace d = lightshadervalues_detail;
    GfxDeviceState& state = device.GetStateForWrite();
    const bool noStatic = indices.staticIndex >= 0xFFFE;
    const bool noDynamic = indices.dynamicIndex >= 0xFFFE;
    if (noStatic && noDynamic)
        keywords.Disable(kLightKeywordDirLightmapCombined);
    else
        d::SetKeyword(keywords, kLightKeywordDirLightmapCombined, lightmaps.directionality == 1 && lightmaps.mode != 2);
    if (!noStatic)
    {
        keywords.Enable(kLightKeywordLightmapOn);
        SharedLightmapData::Textures entry{0, 0, 0};
        if (lightmaps.lightmaps != nullptr)
            if (const SharedLightmapData::Textures* found = lightmaps.lightmaps->GetBaked(indices.staticIndex))
                entry = *found;
        d::SetTexture(state, kLightBuiltinTextureLightmap, entry.lightmap);
        d::SetTexture(state, kLightBuiltinTextureLightmapInd, entry.directional);
    }
    else
        keywords.Disable(kLightKeywordLightmapOn);
    if (!noDynamic)
    {
        keywords.Enable(kLightKeywordDynamicLightmapOn);
        SharedLightmapData::Textures entry{0, 0, 0};
        if (lightmaps.lightmaps != nullptr)
            if (const SharedLightmapData::Textures* found = lightmaps.lightmaps->GetDynamic(indices.dynamicIndex))
                entry = *found;
        d::SetTexture(state, kLightBuiltinTextureDynamicLightmap, entry.lightmap);
        if (lightmaps.directionality != 0)
            d::SetTexture(state, kLightBuiltinTextureDynamicDirectionality, entry.directional);
    }
    else
        keywords.Disable(kLightKeywordDynamicLightmapOn);
}

void SetObjectSHValues(GfxDevice& device, const SphericalHarmonicsL2& sh)
{
    float vectors[SphericalHarmonicsL2::kShaderVectorCount][4];
    sh.GetShaderConstants(vectors);
    GfxDeviceState& state = device.GetStateForWrite();
    for (int i = 0; i < SphericalHarmonicsL2::kShaderVectorCount; ++i)
        lightshadervalues_detail::SetVector(state, kLightBuiltinSHAr + i, vectors[i][0], vectors[i][1], vectors[i][2],
                                            vectors[i][3]);
}

void EvaluateSHForNormal(const SphericalHarmonicsL2& sh, const Vector3f& n, float rgb[3])
{
    float v[SphericalHarmonicsL2::kShaderVectorCount][4];
    sh.GetShaderConstants(v);
    const float b[4] = {n.x * n.y, n.y * n.z, n.z * n.z, n.z * n.x};
    const float c = n.x * n.x - n.y * n.y;
    for (int ch = 0; ch < 3; ++ch)
    {
        const float linear = v[ch][0] * n.x + v[ch][1] * n.y + v[ch][2] * n.z + v[ch][3];
        const float quadratic = v[3 + ch][0] * b[0] + v[3 + ch][1] * b[1] + v[3 + ch][2] * b[2] + v[3 + ch][3] * b[3];
        rgb[ch] = linear + quadratic + v[6][ch] * c;
    }
}

void SetLightmapDecodeValues(const Vector4f& lightmapDecode, const Vector4f& dynamicDecode, ShaderPropertySheet& sheet)
{
    namespace d = lightshadervalues_detail;
    InitializeLightShaderPropertyNames();
    if (!d::g_Ids.resolved)
        return;
    sheet.SetVector(d::g_Ids.lightmapHDR, lightmapDecode);
    sheet.SetVector(d::g_Ids.dynamicLightmapHDR, dynamicDecode);
}

RectInt SetLightScissor(const float screenRects[2][4], int eye, const Rectf& pixelRect, bool offset, GfxDevice& device)
{
    const float* r = screenRects[(eye == 1) ? 1 : 0];
    Rectf scaled(r[0] * pixelRect.width, r[1] * pixelRect.height, r[2] * pixelRect.width, r[3] * pixelRect.height);
    if (offset)
    {
        scaled.x += pixelRect.x;
        scaled.y += pixelRect.y;
    }
    const RectInt rect = RectfToRectInt(scaled);
    device.SetScissorRect(rect);
    return rect;
}

void ClearLightScissor(bool keepScissor, const RectInt& rect, GfxDevice& device)
{
    if (keepScissor)
        device.SetScissorRect(rect);
    else
        device.DisableScissor();
}
