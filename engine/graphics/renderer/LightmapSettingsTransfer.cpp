// The lightmap settings' stored form, version 11, with the upgrades of older data, and the
// stored forms of the lightmap entries, GI settings and realtime GI layout.
#include <type_traits>
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/RendererFieldProxies.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace lightmapsettingstransfer_detail
{
using Texture2DReference = rendererfields::ReferenceField<rendererfields::kTexture2DReference>;
using ObjectReference = rendererfields::ReferenceField<rendererfields::kObjectReference>;
using LightProbesReference = rendererfields::ReferenceField<rendererfields::kLightProbesReference>;
using Vector4Value = rendererfields::Vector4Field;
template <class TransferFunction>
constexpr bool IsTypeTreeRead()
{
    return std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
}
} // namespace lightmapsettingstransfer_detail

template <class TransferFunction>
void LightmapData::Transfer(TransferFunction& transfer)
{
    namespace d = lightmapsettingstransfer_detail;
    transfer.SetVersion(2);
    d::Texture2DReference lightmap{&m_Lightmap};
    transfer.Transfer(lightmap, "m_Lightmap");
    d::Texture2DReference dir{&m_DirLightmap};
    transfer.Transfer(dir, "m_DirLightmap");
    d::Texture2DReference mask{&m_ShadowMask};
    transfer.Transfer(mask, "m_ShadowMask");
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
    {
        if (transfer.IsVersionAtMost(1))
        {
            d::Texture2DReference indirect{&m_DirLightmap};
            transfer.Transfer(indirect, "m_IndirectLightmap");
        }
    }
}

template <class TransferFunction>
void GISettings::Transfer(TransferFunction& transfer)
{
    namespace d = lightmapsettingstransfer_detail;
    transfer.SetVersion(2);
    transfer.Transfer(m_BounceScale, "m_BounceScale");
    transfer.Transfer(m_IndirectOutputScale, "m_IndirectOutputScale");
    transfer.Transfer(m_AlbedoBoost, "m_AlbedoBoost");
    transfer.Transfer(m_TemporalCoherenceThreshold, "m_TemporalCoherenceThreshold");
    transfer.Transfer(m_EnvironmentLightingMode, "m_EnvironmentLightingMode");
    transfer.Transfer(m_EnableBakedLightmaps, "m_EnableBakedLightmaps");
    transfer.Transfer(m_EnableRealtimeLightmaps, "m_EnableRealtimeLightmaps");
    transfer.Align();
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
    {
        if (transfer.IsVersionAtMost(1))
        {
            bool dynamicEnv = true;
            transfer.Transfer(dynamicEnv, "m_DynamicEnv");
            m_EnvironmentLightingMode = transfer.DidReadLastProperty() && !dynamicEnv ? 1u : 0u;
        }
    }
}

template <class TransferFunction>
void EnlightenRendererInformation::Transfer(TransferFunction& transfer)
{
    namespace d = lightmapsettingstransfer_detail;
    d::ObjectReference ref{&renderer};
    transfer.Transfer(ref, "renderer");
    d::Vector4Value st{&dynamicLightmapSTInSystem};
    transfer.Transfer(st, "dynamicLightmapSTInSystem");
    transfer.Transfer(systemId, "systemId");
    transfer.Transfer(instanceHash, "instanceHash");
}

template <class TransferFunction>
void EnlightenSystemInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(rendererIndex, "rendererIndex");
    transfer.Transfer(rendererSize, "rendererSize");
    transfer.Transfer(atlasIndex, "atlasIndex");
    transfer.Transfer(atlasOffsetX, "atlasOffsetX");
    transfer.Transfer(atlasOffsetY, "atlasOffsetY");
    transfer.Transfer(inputSystemHash, "inputSystemHash");
    transfer.Transfer(radiositySystemHash, "radiositySystemHash");
}

template <class TransferFunction>
void EnlightenSystemAtlasInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(atlasSize, "atlasSize");
    transfer.Transfer(atlasHash, "atlasHash");
    transfer.Transfer(firstSystemId, "firstSystemId");
}

template <class TransferFunction>
void EnlightenTerrainChunksInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(firstSystemId, "firstSystemId");
    transfer.Transfer(numChunksInX, "numChunksInX");
    transfer.Transfer(numChunksInY, "numChunksInY");
}

template <class TransferFunction>
void EnlightenSceneMapping::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Renderers, "m_Renderers");
    transfer.Transfer(m_Systems, "m_Systems");
    transfer.Transfer(m_Probesets, "m_Probesets");
    transfer.Transfer(m_SystemAtlases, "m_SystemAtlases");
    transfer.Transfer(m_TerrainChunks, "m_TerrainChunks");
}

template <class TransferFunction>
void LightmapSettings::TransferFields(TransferFunction& transfer)
{
    namespace d = lightmapsettingstransfer_detail;
    transfer.SetVersion(kSerializedVersion);
    if (transfer.IsReading())
        UnshareData(); // render jobs never see a half-read snapshot
    LevelGameManager::Transfer(transfer);
    transfer.Transfer(m_EnlightenSceneMapping, "m_EnlightenSceneMapping");
    d::LightProbesReference probes{&m_LightProbes};
    transfer.Transfer(probes, "m_LightProbes");
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
    transfer.Align();
    int32_t mode = GetLightmapsMode();
    transfer.Transfer(mode, "m_LightmapsMode");
    transfer.Align();
    transfer.Transfer(m_GISettings, "m_GISettings");
    transfer.Transfer(m_UseShadowmask, "m_UseShadowmask");
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
    {
        if (transfer.IsVersionAtMost(3))
            mode = 1;
        if (transfer.IsVersionAtMost(1))
        {
            m_GISettings.m_EnableBakedLightmaps = true;
            m_GISettings.m_EnableRealtimeLightmaps = false;
        }
        if (transfer.IsVersionAtMost(8) && mode > 1)
            mode = 1;
        if (transfer.IsVersionAtMost(9))
        {
            int32_t shadowMaskMode = 0;
            transfer.Transfer(shadowMaskMode, "m_ShadowMaskMode");
            m_UseShadowmask = transfer.DidReadLastProperty() && shadowMaskMode > 0;
        }
        if (transfer.IsVersionAtMost(10))
        {
            bool useShadowMask = m_UseShadowmask;
            transfer.Transfer(useShadowMask, "m_UseShadowMask");
            if (transfer.DidReadLastProperty())
                m_UseShadowmask = useShadowMask;
        }
    }
    if (transfer.IsReading())
    {
        if (m_Shared->m_LightmapsMode != mode)
            SetLightmapsMode(mode);
        m_EnlightenSceneMapping.DropInvalidEntries();
        m_EnlightenSceneMapping.RebuildRendererIndex();
    }
}

void LightmapSettings::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void LightmapSettings::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void LightmapSettings::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void LightmapSettings::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void LightmapSettings::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void LightmapSettings::Transfer(PPtrRemapTransfer& transfer)
{
    // The remap visits only the renderer references, the probes and the lightmap textures.
    namespace d = lightmapsettingstransfer_detail;
    for (EnlightenRendererInformation& r : m_EnlightenSceneMapping.m_Renderers)
    {
        d::ObjectReference ref{&r.renderer};
        transfer.Transfer(ref, "renderer");
    }
    d::LightProbesReference probes{&m_LightProbes};
    transfer.Transfer(probes, "m_LightProbes");
    for (LightmapData& data : m_Lightmaps)
        transfer.Transfer(data, "data");
}
