#pragma once
// How shaders see lights: the light values written straight into the device's built-in block
// (every write sets its dirty byte), the light keywords of the renderer's keyword set, the
// light texture and the lightmap bindings, and a light's scissor rectangle. The forward render
// loop calls SetupBasePassLights before a base pass, SetupAdditiveLight before each additive
// pass, SetupVertexLitLights for the vertex-lit path, SetLightmapValues for lightmapped objects.
// Main thread (or the thread that owns the device's built-in values); not re-entrant.
#include <cstdint>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"

class GfxDevice;
struct SphericalHarmonicsL2;
class Texture;
struct CameraLightEntry;
struct ObjectLightSet;
struct SharedLightData;
struct SharedLightmapData;
struct ShaderKeywordSet;
struct RectInt;
struct Rectf;

// Built-in keyword bits the light code toggles.
enum LightKeyword : int
{
    kLightKeywordSpot = 0,
    kLightKeywordDirectional = 1,
    kLightKeywordDirectionalCookie = 2,
    kLightKeywordPoint = 3,
    kLightKeywordPointCookie = 4,
    kLightKeywordLightmapOn = 11,
    kLightKeywordDirLightmapCombined = 12,
    kLightKeywordDynamicLightmapOn = 13,
    kLightKeywordLightmapShadowMixing = 14,
    kLightKeywordShadowsShadowmask = 15,
    kLightKeywordVertexLightOn = 20,
};

// Indices in the device's built-in vector and matrix tables.
enum LightBuiltinIndex : int
{
    kLightBuiltinLightColor0 = 0,     // .. 7
    kLightBuiltinLightPosition0 = 8,  // .. 15
    kLightBuiltinSpotDirection0 = 16, // .. 23
    kLightBuiltinLightAtten0 = 24,    // .. 31
    kLightBuiltinVertexLightParams = 32,
    kLightBuiltinWorldSpaceLightPos0 = 34,
    kLightBuiltinLightColor0Main = 35, // "_LightColor0"
    kLightBuiltinOcclusionMaskSelector = 45,
    kLightBuiltin4LightPosX0 = 78,
    kLightBuiltin4LightPosY0 = 79,
    kLightBuiltin4LightPosZ0 = 80,
    kLightBuiltin4LightAtten0 = 81,
    kLightBuiltinSHAr = 66, // SHAr, SHAg, SHAb, SHBr, SHBg, SHBb, SHC
    kLightBuiltinMatrixWorldToLight = 15,
    kLightBuiltinTextureLightmap = 10,
    kLightBuiltinTextureLightmapInd = 11,
    kLightBuiltinTextureShadowMask = 12,
    kLightBuiltinTextureDynamicLightmap = 13,
    kLightBuiltinTextureDynamicDirectionality = 14,
};

// The default textures the render loop hands in: attenuation for spot and point lights.
struct LightDefaultTextures
{
    Texture* directional = nullptr;
    Texture* spot = nullptr;
    Texture* point = nullptr;
};

// The render loop's copy of the lightmap settings.
struct LightmapBindingData
{
    const SharedLightmapData* lightmaps = nullptr;
    int32_t mode = 1;
    int32_t directionality = 0;
};

// A renderer's lightmap entries; 0xFFFE and above mean none.
struct RendererLightmapIndices
{
    uint16_t staticIndex = 0xFFFF;
    uint16_t dynamicIndex = 0xFFFF;
};

// Resolves "_LightTexture0" and the other light property names; runs at lighting start-up and
// on first use.
void InitializeLightShaderPropertyNames();

void SetLightTypeKeywords(const SharedLightData& light, ShaderKeywordSet& keywords);
// "_LightColor0" = colour x fade; "_LightTexture0" on the global sheet = the cookie, else the
// spot or point default (directional lights without a cookie set no texture).
void SetLightColorAndTexture(GfxDevice& device, const SharedLightData& light, ShaderKeywordSet& keywords,
                             const LightDefaultTextures& defaults, float fade);
// The light matrix for the type; false when the type writes none.
bool ComputeWorldToLight(const SharedLightData& light, Matrix4x4f& out);
// Writes "quarn_WorldToLight" when the type has one.
void SetWorldToLight(GfxDevice& device, const SharedLightData& light);
void SetupBasePassLights(GfxDevice& device, const ObjectLightSet& set, ShaderKeywordSet& keywords,
                         const LightDefaultTextures& defaults);
void SetupAdditiveLight(GfxDevice& device, const SharedLightData& light, ShaderKeywordSet& keywords,
                        const LightDefaultTextures& defaults, float fade);
void SetupVertexLitLights(GfxDevice& device, const ObjectLightSet& set, const Matrix4x4f& viewMatrix,
                          ShaderKeywordSet& keywords);
void SetLightOcclusionValues(GfxDevice& device, bool mixing, const CameraLightEntry& light,
                             const LightmapBindingData& lightmaps, RendererLightmapIndices indices,
                             ShaderKeywordSet& keywords);
void SetLightmapValues(GfxDevice& device, const LightmapBindingData& lightmaps, RendererLightmapIndices indices,
                       ShaderKeywordSet& keywords);
// The object's SH (ObjectLightSet::sh) as "quarn_SHAr" .. "quarn_SHC": per channel the linear
// part (sh[3], sh[1], sh[2], sh[0] - sh[6]), the quadratic part and the x^2 - y^2 term.
void SetObjectSHValues(GfxDevice& device, const SphericalHarmonicsL2& sh);
// What those values give for a unit normal (the shaders' evaluation, for tests and CPU use).
void EvaluateSHForNormal(const SphericalHarmonicsL2& sh, const Vector3f& normal, float rgb[3]);
// Sets "quarn_Lightmap_HDR" and "quarn_DynamicLightmap_HDR" on the renderer's sheet.
void SetLightmapDecodeValues(const Vector4f& lightmapDecode, const Vector4f& dynamicDecode,
                             class ShaderPropertySheet& sheet);
// The current eye's rectangle (or the first), scaled to the camera's pixel rectangle (offset
// by its position when asked), rounded, and enabled as the device scissor. Returns it.
RectInt SetLightScissor(const float screenRects[2][4], int eye, const Rectf& cameraPixelRect, bool offset,
                        GfxDevice& device);
void ClearLightScissor(bool keepScissor, const RectInt& rect, GfxDevice& device);
