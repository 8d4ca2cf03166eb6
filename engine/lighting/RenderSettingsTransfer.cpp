// The render settings' stored form, version 8, with the upgrades of older data.
#include <type_traits>
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/LightingFieldProxies.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace rendersettingstransfer_detail
{
template <class TransferFunction>
constexpr bool IsTypeTreeRead()
{
    return std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
}

// The 27 coefficients, stored as "sh[ 0]" .. "sh[26]".
struct SphericalHarmonicsField
{
    SphericalHarmonicsL2* value;
    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[SphericalHarmonicsL2::kFloatCount] = {
            "sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]", "sh[ 8]",
            "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
            "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
        for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
            transfer.Transfer(value->sh[i], kNames[i]);
    }
};

using MaterialReference = lightingfields::ReferenceField<lightingfields::kMaterialReference>;
using Texture2DReference = lightingfields::ReferenceField<lightingfields::kTexture2DReference>;
using CubemapReference = lightingfields::ReferenceField<lightingfields::kCubemapReference>;
using LightReference = lightingfields::ReferenceField<lightingfields::kLightReference>;

ColorRGBAf Scaled(const ColorRGBAf& c, float s)
{
    return ColorRGBAf(c.r * s, c.g * s, c.b * s, c.a * s);
}
} // namespace rendersettingstransfer_detail

template <class TransferFunction>
void RenderSettings::TransferFields(TransferFunction& transfer)
{
    namespace d = rendersettingstransfer_detail;
    transfer.SetVersion(kSerializedVersion);
    LevelGameManager::Transfer(transfer);
    transfer.Transfer(m_Fog, "m_Fog");
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor");
    transfer.Transfer(m_FogMode, "m_FogMode");
    transfer.Transfer(m_FogDensity, "m_FogDensity");
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart");
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd");
    transfer.Transfer(m_AmbientSkyColor, "m_AmbientSkyColor");
    transfer.Transfer(m_AmbientEquatorColor, "m_AmbientEquatorColor");
    transfer.Transfer(m_AmbientGroundColor, "m_AmbientGroundColor");
    transfer.Transfer(m_AmbientIntensity, "m_AmbientIntensity");
    transfer.Transfer(m_AmbientMode, "m_AmbientMode");
    transfer.Align();
    transfer.Transfer(m_SubtractiveShadowColor, "m_SubtractiveShadowColor");
    d::MaterialReference skybox{&m_SkyboxMaterial};
    transfer.Transfer(skybox, "m_SkyboxMaterial");
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_FlareFadeSpeed, "m_FlareFadeSpeed");
    d::Texture2DReference halo{&m_HaloTexture};
    transfer.Transfer(halo, "m_HaloTexture");
    d::Texture2DReference cookie{&m_SpotCookie};
    transfer.Transfer(cookie, "m_SpotCookie");
    transfer.Transfer(m_DefaultReflectionMode, "m_DefaultReflectionMode");
    transfer.Transfer(m_DefaultReflectionResolution, "m_DefaultReflectionResolution");
    transfer.Transfer(m_ReflectionBounces, "m_ReflectionBounces");
    transfer.Transfer(m_ReflectionIntensity, "m_ReflectionIntensity");
    d::CubemapReference custom{&m_CustomReflection};
    transfer.Transfer(custom, "m_CustomReflection");
    d::SphericalHarmonicsField probe{&m_AmbientProbe};
    transfer.Transfer(probe, "m_AmbientProbe");
    d::CubemapReference generated{&m_GeneratedSkyboxReflection};
    transfer.Transfer(generated, "m_GeneratedSkyboxReflection");
    d::LightReference sun{&m_Sun};
    transfer.Transfer(sun, "m_Sun");
    transfer.Transfer(m_IndirectSpecularColor, "m_IndirectSpecularColor");
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
    {
        if (transfer.IsVersionAtMost(1))
        {
            ColorRGBAf ambient = m_AmbientSkyColor;
            transfer.Transfer(ambient, "m_AmbientLight");
            m_AmbientSkyColor = ambient;
            m_AmbientEquatorColor = ambient;
            m_AmbientGroundColor = ambient;
            m_AmbientMode = kAmbientFlat;
        }
        if (transfer.IsVersionAtMost(4) && m_AmbientMode == kAmbientFlat)
            m_AmbientSkyColor = m_AmbientEquatorColor;
        if (transfer.IsVersionAtMost(5))
        {
            if (m_AmbientMode != kAmbientTrilight && LightingActiveColorSpace() == 1)
                m_AmbientIntensity = LightingLinearToGamma(m_AmbientIntensity);
            m_ReflectionIntensity = LightingLinearToGamma(m_ReflectionIntensity);
        }
        if (transfer.IsVersionAtMost(6))
        {
            m_AmbientSkyColor = d::Scaled(m_AmbientSkyColor, m_AmbientIntensity);
            m_AmbientEquatorColor = d::Scaled(m_AmbientEquatorColor, m_AmbientIntensity);
            m_AmbientGroundColor = d::Scaled(m_AmbientGroundColor, m_AmbientIntensity);
        }
        if (transfer.IsVersionAtMost(7))
        {
            ColorRGBAf mixed = m_SubtractiveShadowColor;
            transfer.Transfer(mixed, "m_MixedShadowColor");
            m_SubtractiveShadowColor = mixed;
        }
    }
}

void RenderSettings::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void RenderSettings::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void RenderSettings::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void RenderSettings::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void RenderSettings::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void RenderSettings::Transfer(PPtrRemapTransfer& transfer)
{
    // The remap visits the six references in their own order.
    namespace d = rendersettingstransfer_detail;
    LevelGameManager::Transfer(transfer);
    d::MaterialReference skybox{&m_SkyboxMaterial};
    transfer.Transfer(skybox, "m_SkyboxMaterial");
    d::Texture2DReference halo{&m_HaloTexture};
    transfer.Transfer(halo, "m_HaloTexture");
    d::Texture2DReference cookie{&m_SpotCookie};
    transfer.Transfer(cookie, "m_SpotCookie");
    d::CubemapReference custom{&m_CustomReflection};
    transfer.Transfer(custom, "m_CustomReflection");
    d::CubemapReference generated{&m_GeneratedSkyboxReflection};
    transfer.Transfer(generated, "m_GeneratedSkyboxReflection");
    d::LightReference sun{&m_Sun};
    transfer.Transfer(sun, "m_Sun");
}
