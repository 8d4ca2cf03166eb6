#include "engine/graphics/shadows/ShadowShaderState.h"

#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shadows/ShadowMapRendering.h"
#include "engine/graphics/shadows/ShadowMapSetup.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/Object.h"
#include "engine/player/settings/BuildSettings.h"

namespace shadowshaderstate_detail
{
const char* const kShadowKeywordNames[kShadowKeywordCount] = {"SHADOWS_DEPTH", "SHADOWS_SCREEN", "SHADOWS_CUBE",
                                                              "SHADOWS_SOFT", "SHADOWS_SPLIT_SPHERES",
                                                              "SHADOWS_SINGLE_CASCADE"};
// The built-in keyword numbers of the six, used when the registry is not running.
const int kShadowKeywordFirstBuiltin = 5;

Material* g_ScreenSpaceMaterial = nullptr;

void SetVector(GfxDevice& device, const char* name, const Vector4f& v)
{
    int index = -1;
    if (!FindBuiltinVector(name, &index) || index < 0)
        return;
    GfxDeviceState& state = device.GetStateForWrite();
    state.builtinVectors[index][0] = v.x;
    state.builtinVectors[index][1] = v.y;
    state.builtinVectors[index][2] = v.z;
    state.builtinVectors[index][3] = v.w;
    state.builtinParamsDirty = true;
}

void SetMatrix(GfxDevice& device, const char* name, const Matrix4x4f& m)
{
    int index = -1;
    if (!FindBuiltinMatrix(name, &index) || index < 0)
        return;
    GfxDeviceState& state = device.GetStateForWrite();
    state.builtinMatrices[index] = m;
    state.builtinParamsDirty = true;
}

void SetKeyword(GlobalShaderState& context, ShadowKeyword keyword, bool on)
{
    const int index = GetShadowKeywordIndex(keyword);
    if (on)
        context.m_Keywords.Enable(index);
    else
        context.m_Keywords.Disable(index);
}

float AxisScale(const Matrix4x4f& m)
{
    return std::sqrt(m.m_Data[0] * m.m_Data[0] + m.m_Data[1] * m.m_Data[1] + m.m_Data[2] * m.m_Data[2]);
}

struct PassLookup
{
    ShaderKit::SubShader* subShader = nullptr;
    ShaderTagID filterTag = 0;
};

int32_t FindFilterPass(const char* value, void* user)
{
    const PassLookup& lookup = *static_cast<const PassLookup*>(user);
    if (lookup.subShader == nullptr)
        return -1;
    const ShaderTagID wanted = GetShaderTagID(core::string(value));
    for (int i = 0; i < lookup.subShader->GetPassCount(); ++i)
        if (lookup.subShader->GetPass(i)->GetTag(lookup.filterTag) == wanted)
            return i;
    return -1;
}

Shader* ScreenSpaceShadowShader()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const BuiltinShaderSettings& builtin = settings->GetBuiltinShaderSettings(kBuiltinScreenSpaceShadows);
    if (builtin.m_Mode == 0)
        return nullptr;
    Object* o = PPtrDereference(builtin.m_Shader.instanceID);
    return o != nullptr && o->IsDerivedFrom(TypeOf<Shader>()) ? static_cast<Shader*>(o) : nullptr;
}

// Created or refreshed on use.
Material* ScreenSpaceShadowMaterial(Shader* shader)
{
    if (shader == nullptr)
        return nullptr;
    if (g_ScreenSpaceMaterial == nullptr)
        g_ScreenSpaceMaterial = Material::CreateMaterial(shader, 0x3D);
    else if (g_ScreenSpaceMaterial->GetShader() != shader)
        g_ScreenSpaceMaterial->SetShader(shader);
    return g_ScreenSpaceMaterial;
}
} // namespace shadowshaderstate_detail

int GetShadowKeywordIndex(ShadowKeyword keyword)
{
    namespace d = shadowshaderstate_detail;
    if (keyword < 0 || keyword >= kShadowKeywordCount)
        return -1;
    const int index = ShaderKeywords::GetKeywordIndex(d::kShadowKeywordNames[keyword]);
    return index >= 0 ? index : d::kShadowKeywordFirstBuiltin + int(keyword);
}

void SetShadowKeywords(GlobalShaderState& context, int32_t lightType, int32_t shadowKind, int32_t shadowProjection,
                       bool screenSpace, bool softAllowed)
{
    namespace d = shadowshaderstate_detail;
    d::SetKeyword(context, kShadowKeywordSoft, shadowKind == 2 && softAllowed);
    d::SetKeyword(context, kShadowKeywordSplitSpheres,
                  shadowProjection == 1 && shadowKind != 0 && lightType == kLightDirectional);
    const ShadowKeyword chosen =
        screenSpace ? kShadowKeywordScreen : (lightType == kLightPoint ? kShadowKeywordCube : kShadowKeywordDepth);
    for (ShadowKeyword k : {kShadowKeywordDepth, kShadowKeywordScreen, kShadowKeywordCube})
        d::SetKeyword(context, k, k == chosen);
}

void ClearShadowKeywords(GlobalShaderState& context)
{
    for (int k = 0; k < kShadowKeywordCount; ++k)
        shadowshaderstate_detail::SetKeyword(context, ShadowKeyword(k), false);
}

Vector4f ComputeCascadeScales(const Matrix4x4f worldToShadow[4])
{
    namespace d = shadowshaderstate_detail;
    const float first = d::AxisScale(worldToShadow[0]) + 1e-6f;
    return Vector4f(1.0f, first / (d::AxisScale(worldToShadow[1]) + 1e-6f), first / (d::AxisScale(worldToShadow[2]) + 1e-6f),
                    first / (d::AxisScale(worldToShadow[3]) + 1e-6f));
}

void SetCascadeShadowConstants(const Matrix4x4f worldToShadow[4], int32_t cascadeCount, const float splits[5],
                               const Vector4f spheres[4], GlobalShaderState& context)
{
    namespace d = shadowshaderstate_detail;
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr)
    {
        d::SetMatrix(*device, "quarn_WorldToShadow1", worldToShadow[1]);
        d::SetMatrix(*device, "quarn_WorldToShadow2", worldToShadow[2]);
        d::SetMatrix(*device, "quarn_WorldToShadow3", worldToShadow[3]);
        d::SetVector(*device, "_LightSplitsNear", Vector4f(splits[0], splits[1], splits[2], splits[3]));
        d::SetVector(*device, "_LightSplitsFar", Vector4f(splits[1], splits[2], splits[3], splits[4]));
        const char* const names[4] = {"quarn_ShadowSplitSpheres0", "quarn_ShadowSplitSpheres1",
                                      "quarn_ShadowSplitSpheres2", "quarn_ShadowSplitSpheres3"};
        for (int i = 0; i < 4; ++i)
            d::SetVector(*device, names[i], spheres[i]);
        d::SetVector(*device, "quarn_ShadowSplitSqRadii", Vector4f(spheres[0].w, spheres[1].w, spheres[2].w, spheres[3].w));
        d::SetVector(*device, "quarn_ShadowCascadeScales", ComputeCascadeScales(worldToShadow));
    }
    d::SetKeyword(context, kShadowKeywordSingleCascade, cascadeCount < 2);
}

int32_t ChooseScreenSpaceShadowPass(bool soft, bool inverseProjection, int32_t (*findPass)(const char*, void*),
                                    void* user)
{
    int32_t pass = -1;
    if (findPass != nullptr)
    {
        if (soft && inverseProjection)
        {
            pass = findPass("PCF_SOFT_FORCE_INV_PROJECTION_IN_PS", user);
            if (pass < 0)
                pass = findPass("PCF_SOFT", user);
        }
        else if (soft)
            pass = findPass("PCF_SOFT", user);
        else if (inverseProjection)
            pass = findPass("HardShadow_FORCE_INV_PROJECTION_IN_PS", user);
    }
    return pass < 0 ? 0 : pass;
}

bool NeedsInverseProjection(bool orthographic, const Matrix4x4f& projection)
{
    if (orthographic)
        return false;
    return projection.Get(3, 0) != 0.0f || projection.Get(3, 1) != 0.0f || projection.Get(3, 2) != 0.0f ||
           projection.Get(3, 3) != 1.0f;
}

RenderTexture* CollectScreenSpaceShadows(Camera& camera, const SharedLightData& light, RenderTexture* shadowMap,
                                         int32_t shadowKind, int32_t shadowProjection, GlobalShaderState& context,
                                         uint32_t)
{
    namespace d = shadowshaderstate_detail;
    const bool stereo = camera.GetStereoEnabled();
    Shader* shader = d::ScreenSpaceShadowShader();
    Material* material = d::ScreenSpaceShadowMaterial(shader);
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    GfxDevice* device = GetGfxDevice();
    if (shader == nullptr || material == nullptr || pool == nullptr || device == nullptr)
    {
        if (shader == nullptr || material == nullptr)
            LogOnce("Screenspace cascaded shadow map support is disabled in graphics settings", kLogModeWarning, 0);
        if (!stereo && shadowMap != nullptr && pool != nullptr)
            pool->ReleaseTempBuffer(shadowMap);
        return nullptr;
    }
    // Keywords of the collecting pass.
    for (ShadowKeyword k : {kShadowKeywordDepth, kShadowKeywordScreen, kShadowKeywordCube, kShadowKeywordSoft,
                            kShadowKeywordSplitSpheres})
        d::SetKeyword(context, k, false);
    d::SetKeyword(context, kShadowKeywordSplitSpheres, shadowProjection == 1 && shadowKind != 0);
    d::SetKeyword(context, kShadowKeywordDepth, true);
    // The screen-sized target.
    RenderTexture* target = pool->GetTempBuffer(-1, -1, 0, 0, 0, 0, 1, 0);
    if (target == nullptr)
    {
        if (!stereo && shadowMap != nullptr)
            pool->ReleaseTempBuffer(shadowMap);
        return nullptr;
    }
    target->SetName("Screenspace ShadowMap");
    RenderTexture::SetActive(target);
    const float clearColor[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    device->Clear(1, clearColor, 1.0f, 0);
    const Matrix4x4f savedProjection = device->GetProjectionMatrix();
    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    Matrix4x4f ortho, identity;
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    identity.SetIdentity();
    device->SetProjectionMatrix(ortho);
    device->SetViewMatrix(identity);
    static int32_t s_ShadowMapTextureId = -1;
    if (s_ShadowMapTextureId < 0)
        FastPropertyName::Init(s_ShadowMapTextureId, "_ShadowMapTexture");
    material->SetTexture(s_ShadowMapTextureId, shadowMap);
    FireShadowLightEvent(light, kLightEventBeforeScreenspaceMask, 0xFFFFFFFFu, context);
    // The filter pass.
    BuildSettings* build = GetBuildSettings();
    QualitySettings* quality = GetQualitySettingsPtr();
    const ShadowSettingsSnapshot caps = GetCurrentShadowSettings();
    const bool soft = build != nullptr && build->hasShadows && build->hasSoftShadows && quality != nullptr &&
                      quality->GetCurrent().shadows > 1 && quality->GetCurrent().shadowDistance > 0.0f &&
                      shadowKind == 2 && !caps.disableSoftShadows && caps.softShadowFiltering;
    const bool inverse = NeedsInverseProjection(camera.GetOrthographic(), camera.GetProjectionMatrix());
    d::PassLookup lookup;
    lookup.filterTag = GetShaderTagID(core::string("ShadowmapFilter"));
    if (shader->GetRuntimeShader() != nullptr)
        lookup.subShader = shader->GetRuntimeShader()->GetActiveSubShader();
    const int32_t pass = ChooseScreenSpaceShadowPass(soft, inverse, &d::FindFilterPass, &lookup);
    const int32_t channels = material->SetPassWithShader(pass, context, shader);
    // One quad with the view rays to the far plane at the viewport's corners.
    device->SetWorldMatrix(identity);
    Matrix4x4f flip, view;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    MultiplyMatrices4x4(flip, camera.GetWorldToCameraMatrix(), view);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const float far = camera.GetFar();
    const bool stereoCoordinates = false;
    device->ImmediateBegin(kPrimitiveQuads, uint32_t(channels < 0 ? 0 : channels));
    for (const auto& c : corners)
    {
        const Vector3f world = camera.ViewportToWorldPoint(Vector3f(c[0], c[1], far));
        const Vector3f ray = view.MultiplyPoint3(world);
        device->ImmediateTexCoord(0, c[0], c[1], 0.0f);
        device->ImmediateTexCoord(1, ray.x, ray.y, ray.z);
        if (stereoCoordinates)
            device->ImmediateTexCoord(2, 0.0f, 0.0f, 0.0f);
        device->ImmediateVertex(c[0], c[1], 0.1f);
    }
    device->ImmediateEnd();
    device->SetProjectionMatrix(savedProjection);
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
    if (!stereo && shadowMap != nullptr)
        pool->ReleaseTempBuffer(shadowMap);
    // Receivers of the collected mask.
    d::SetKeyword(context, kShadowKeywordSoft, shadowKind == 2);
    d::SetKeyword(context, kShadowKeywordSplitSpheres,
                  context.m_Keywords.IsEnabled(GetShadowKeywordIndex(kShadowKeywordSplitSpheres)) &&
                      shadowProjection == 1 && shadowKind != 0);
    d::SetKeyword(context, kShadowKeywordDepth, false);
    d::SetKeyword(context, kShadowKeywordCube, false);
    d::SetKeyword(context, kShadowKeywordScreen, true);
    FireShadowLightEvent(light, kLightEventAfterScreenspaceMask, 0xFFFFFFFFu, context);
    return target;
}

void ReleaseScreenSpaceShadowMaterial()
{
    namespace d = shadowshaderstate_detail;
    if (d::g_ScreenSpaceMaterial != nullptr)
        DestroyObjectFromInstanceID(d::g_ScreenSpaceMaterial->GetInstanceID());
    d::g_ScreenSpaceMaterial = nullptr;
}

bool SupportsShadows()
{
    return GetCurrentShadowSettings().renderTextureShadows;
}

bool ShadowsEnabled(bool requireDistance)
{
    BuildSettings* build = GetBuildSettings();
    if (build == nullptr || !build->hasShadows || !SupportsShadows())
        return false;
    QualitySettings* quality = GetQualitySettingsPtr();
    if (quality == nullptr || quality->GetCurrent().shadows == 0)
        return false;
    return quality->GetCurrent().shadowDistance > 0.0f || !requireDistance;
}

bool SoftShadowsAllowed(bool hasShadows, bool hasSoftShadows, int32_t qualityShadows, float shadowDistance)
{
    return hasShadows && hasSoftShadows && !GetCurrentShadowSettings().disableSoftShadows && qualityShadows > 1 &&
           shadowDistance > 0.0f;
}

bool SystemInfoSupportsShadows()
{
    BuildSettings* build = GetBuildSettings();
    return build != nullptr && build->hasShadows && SupportsShadows();
}
