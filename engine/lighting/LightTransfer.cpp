// The light's stored form, version 8, with the upgrades of versions 2 to 7.
#include <type_traits>
#include "engine/core/math/Vector2f.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/LightingFieldProxies.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace lighttransfer_detail
{
template <class TransferFunction>
constexpr bool IsTypeTreeRead()
{
    return std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
}

struct ShadowSettingsField
{
    ShadowSettings* value;
    static const char* GetTypeString() { return "ShadowSettings"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->m_Type, "m_Type");
        transfer.Transfer(value->m_Resolution, "m_Resolution");
        transfer.Transfer(value->m_CustomResolution, "m_CustomResolution");
        transfer.Transfer(value->m_Strength, "m_Strength");
        transfer.Transfer(value->m_Bias, "m_Bias");
        transfer.Transfer(value->m_NormalBias, "m_NormalBias");
        transfer.Transfer(value->m_NearPlane, "m_NearPlane");
    }
};

struct BakingOutputField
{
    LightBakingOutput* value;
    static const char* GetTypeString() { return "LightBakingOutput"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->probeOcclusionLightIndex, "probeOcclusionLightIndex");
        transfer.Transfer(value->occlusionMaskChannel, "occlusionMaskChannel");
        transfer.Transfer(value->lightmappingMask, "lightmappingMask");
    }
};

using TextureReference = lightingfields::ReferenceField<lightingfields::kTextureReference>;
using FlareReference = lightingfields::ReferenceField<lightingfields::kFlareReference>;
} // namespace lighttransfer_detail

template <class TransferFunction>
void Light::TransferFields(TransferFunction& transfer)
{
    namespace d = lighttransfer_detail;
    transfer.SetVersion(kSerializedVersion);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        if (transfer.IsWriteBack())
            MakeDataUnique();
    }
    else if (transfer.IsReading())
        MakeDataUnique();
    Behaviour::Transfer(transfer);
    SharedLightData& data = *m_LightData;
    transfer.Transfer(data.m_Type, "m_Type");
    transfer.Transfer(data.m_Color, "m_Color");
    transfer.Transfer(data.m_Intensity, "m_Intensity");
    transfer.Transfer(data.m_Range, "m_Range");
    transfer.Transfer(data.m_SpotAngle, "m_SpotAngle");
    bool readCookieSize = true;
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
        readCookieSize = !transfer.IsVersionAtMost(2);
    if (readCookieSize)
        transfer.Transfer(data.m_CookieSize, "m_CookieSize");
    else
        data.m_CookieSize = data.m_SpotAngle * 2.0f;
    d::ShadowSettingsField shadows{&data.m_Shadows};
    transfer.Transfer(shadows, "m_Shadows");
    d::TextureReference cookie{&data.m_Cookie};
    transfer.Transfer(cookie, "m_Cookie");
    bool drawHalo = data.m_DrawHalo != 0;
    transfer.Transfer(drawHalo, "m_DrawHalo");
    data.m_DrawHalo = drawHalo ? 1 : 0;
    transfer.Align();
    d::BakingOutputField baking{&data.m_BakingOutput};
    transfer.Transfer(baking, "m_BakingOutput");
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
    {
        if (transfer.IsVersionAtMost(6))
        {
            bool lightmapped = data.m_BakingOutput.lightmappingMask != 0;
            transfer.Transfer(lightmapped, "m_ActuallyLightmapped");
            data.m_BakingOutput = LightBakingOutput();
            data.m_BakingOutput.lightmappingMask = lightmapped ? int32_t(kLightBakedMask) : 0;
        }
    }
    d::FlareReference flare{&m_Flare};
    transfer.Transfer(flare, "m_Flare");
    transfer.Transfer(data.m_RenderMode, "m_RenderMode");
    lightingfields::BitFieldValue mask{&data.m_CullingMask};
    transfer.Transfer(mask, "m_CullingMask");
    transfer.Transfer(data.m_Lightmapping, "m_Lightmapping");
    lightingfields::Vector2Field area{&data.m_AreaSize};
    transfer.Transfer(area, "m_AreaSize", 0x200000);
    transfer.Transfer(data.m_BounceIntensity, "m_BounceIntensity");
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        data.RetakeFalloffTable();
    else if (transfer.IsWriteBack())
        data.RetakeFalloffTable();
    transfer.Transfer(data.m_ColorTemperature, "m_ColorTemperature");
    bool useTemperature = data.m_UseColorTemperature != 0;
    transfer.Transfer(useTemperature, "m_UseColorTemperature");
    data.m_UseColorTemperature = useTemperature ? 1 : 0;
    transfer.Align();
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
    {
        if (transfer.IsVersionAtMost(5))
        {
            data.m_Intensity *= 2.0f;
            if (LightingActiveColorSpace() == 1)
                data.m_Intensity = LightingLinearToGamma(data.m_Intensity);
        }
        if (transfer.IsVersionAtMost(7))
        {
            data.m_ColorTemperature = 6570.0f;
            data.m_UseColorTemperature = 0;
        }
    }
}

void Light::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Light::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Light::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Light::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Light::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Light::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
