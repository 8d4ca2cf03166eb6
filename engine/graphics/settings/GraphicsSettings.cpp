#include "engine/graphics/settings/GraphicsSettings.h"

#include <type_traits>
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace graphicssettings_detail
{
// Memory slot of each built-in feature number (memory order: deferred, deferred reflections,
// screen-space shadows, legacy deferred, motion vectors, depth-normals, light halo, lens flare).
const int kFeatureToSlot[kBuiltinFeatureCount] = {0, 1, 3, 2, 5, 4, 6, 7};

template <typename Kind>
constexpr bool kIsReadingKind = std::is_same_v<Kind, BinaryReadTransfer> ||
                                std::is_same_v<Kind, SwappedBinaryReadTransfer> ||
                                std::is_same_v<Kind, TypeTreeReadTransfer>;
} // namespace graphicssettings_detail

GraphicsSettingsHooks& GetGraphicsSettingsHooks()
{
    static GraphicsSettingsHooks hooks;
    return hooks;
}

template <class TransferFunction>
void BuiltinShaderSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Mode, "m_Mode");
    transfer.Transfer(m_Shader, "m_Shader");
}

template <class TransferFunction>
void TierGraphicsSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(renderingPath, "renderingPath");
    transfer.Transfer(hdrMode, "hdrMode");
    transfer.Transfer(realtimeGICPUUsage, "realtimeGICPUUsage");
    transfer.Transfer(useCascadedShadowMaps, "useCascadedShadowMaps");
    transfer.Transfer(prefer32BitShadowMaps, "prefer32BitShadowMaps");
    transfer.Transfer(enableLPPV, "enableLPPV");
    transfer.Transfer(useHDR, "useHDR");
    transfer.Align();
}

template <class TransferFunction>
void ShaderDefineBits::Transfer(TransferFunction& transfer)
{
    dynamic_array<uint32_t> words(kMemTempAlloc);
    words.push_back(word);
    transfer.TransferArray(words);
    if constexpr (graphicssettings_detail::kIsReadingKind<TransferFunction>)
        word = words.empty() ? 0u : words[0];
}

template <class TransferFunction>
void PlatformShaderDefines::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(shaderPlatform, "shaderPlatform");
    transfer.Transfer(defines_Tier1, "defines_Tier1");
    transfer.Transfer(defines_Tier2, "defines_Tier2");
    transfer.Transfer(defines_Tier3, "defines_Tier3");
}

GraphicsSettings::GraphicsSettings(MemLabelId label)
    : GlobalGameManager(label), m_AlwaysIncludedShaders(label), m_PreloadedShaders(label),
      m_ShaderDefinesPerShaderCompiler(kMemDynamicArray)
{
    m_CurrentDefines.shaderPlatform = -1;
}

GraphicsSettings::~GraphicsSettings() = default;

const Type* GraphicsSettings::GetTypeRecord() const
{
    return &TypeStorage::GraphicsSettings;
}

const Type* GraphicsSettings::GetTypeStatic()
{
    return &TypeStorage::GraphicsSettings;
}

void GraphicsSettings::PostLoad(int mode)
{
    GlobalGameManager::PostLoad(mode);
}

void GraphicsSettings::Reset()
{
    GlobalGameManager::Reset();
    for (BuiltinShaderSettings& b : m_Builtin)
        b.m_Mode = 1;
    m_PreloadedShaders.clear();
    for (TierGraphicsSettings& t : m_Tiers)
        t = TierGraphicsSettings();
    m_TransparencySortMode = 0;
    m_TransparencySortAxis = Vector3f(0.0f, 0.0f, 1.0f);
    m_LightsUseLinearIntensity = false;
    m_LightsUseColorTemperature = false;
}

const BuiltinShaderSettings& GraphicsSettings::GetBuiltinShaderSettings(int feature) const
{
    if (feature < 0 || feature >= kBuiltinFeatureCount)
        feature = kBuiltinDeferred;
    return m_Builtin[graphicssettings_detail::kFeatureToSlot[feature]];
}

BuiltinShaderSettings& GraphicsSettings::GetBuiltinShaderSettingsForWrite(int feature)
{
    return const_cast<BuiltinShaderSettings&>(GetBuiltinShaderSettings(feature));
}

const TierGraphicsSettings& GraphicsSettings::GetTierSettings(int tier) const
{
    return m_Tiers[tier < 0 ? 0 : (tier > 2 ? 2 : tier)];
}

TierGraphicsSettings& GraphicsSettings::GetTierSettingsForWrite(int tier)
{
    return m_Tiers[tier < 0 ? 0 : (tier > 2 ? 2 : tier)];
}

const TierGraphicsSettings& GraphicsSettings::GetCurrentTierSettings() const
{
    return GetTierSettings(GetGraphicsCaps().activeTier);
}

void GraphicsSettings::SetLightsUseLinearIntensity(bool value)
{
    if (value == m_LightsUseLinearIntensity)
        return;
    m_LightsUseLinearIntensity = value;
    if (GetGraphicsSettingsHooks().recomputeAllLights != nullptr)
        GetGraphicsSettingsHooks().recomputeAllLights();
}

void GraphicsSettings::SetLightsUseColorTemperature(bool value)
{
    if (value == m_LightsUseColorTemperature)
        return;
    m_LightsUseColorTemperature = value;
    if (GetGraphicsSettingsHooks().recomputeAllLights != nullptr)
        GetGraphicsSettingsHooks().recomputeAllLights();
}

void GraphicsSettings::WarmUpPreloadedShaders()
{
    const GraphicsSettingsHooks& hooks = GetGraphicsSettingsHooks();
    if (hooks.warmUpVariantCollection == nullptr)
        return;
    for (const VariantCollectionRef& ref : m_PreloadedShaders)
        if (ref.instanceID != 0)
            hooks.warmUpVariantCollection(ref.instanceID);
}

void GraphicsSettings::SelectPlatformDefines()
{
    const GraphicsSettingsHooks& hooks = GetGraphicsSettingsHooks();
    if (hooks.shaderCompilerPlatform == nullptr)
        return;
    const int32_t platform = hooks.shaderCompilerPlatform();
    for (const PlatformShaderDefines& defines : m_ShaderDefinesPerShaderCompiler)
    {
        if (defines.shaderPlatform == platform)
        {
            m_CurrentDefines = defines;
            return;
        }
    }
}

template <class TransferFunction>
void GraphicsSettings::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    // Stored order: depth-normals before motion vectors, unlike memory.
    transfer.Transfer(m_Builtin[0], "m_Deferred");
    transfer.Transfer(m_Builtin[1], "m_DeferredReflections");
    transfer.Transfer(m_Builtin[2], "m_ScreenSpaceShadows");
    transfer.Transfer(m_Builtin[3], "m_LegacyDeferred");
    transfer.Transfer(m_Builtin[5], "m_DepthNormals");
    transfer.Transfer(m_Builtin[4], "m_MotionVectors");
    transfer.Transfer(m_Builtin[6], "m_LightHalo");
    transfer.Transfer(m_Builtin[7], "m_LensFlare");
    transfer.Transfer(m_AlwaysIncludedShaders, "m_AlwaysIncludedShaders");
    transfer.Align();
    transfer.Transfer(m_PreloadedShaders, "m_PreloadedShaders");
    transfer.Align();
    transfer.Transfer(m_SpritesDefaultMaterial, "m_SpritesDefaultMaterial");
    transfer.Transfer(m_CustomRenderPipeline, "m_CustomRenderPipeline");
    transfer.Transfer(m_TransparencySortMode, "m_TransparencySortMode");
    transfer.Transfer(m_TransparencySortAxis, "m_TransparencySortAxis", kTransferAsColorFlag);
    transfer.Transfer(m_Tiers[0], "m_TierSettings_Tier1");
    transfer.Transfer(m_Tiers[1], "m_TierSettings_Tier2");
    transfer.Transfer(m_Tiers[2], "m_TierSettings_Tier3");
    transfer.Transfer(m_ShaderDefinesPerShaderCompiler, "m_ShaderDefinesPerShaderCompiler");
    transfer.Align();
    if constexpr (graphicssettings_detail::kIsReadingKind<TransferFunction>)
    {
        bool linear = m_LightsUseLinearIntensity;
        bool temperature = m_LightsUseColorTemperature;
        transfer.Transfer(linear, "m_LightsUseLinearIntensity");
        transfer.Transfer(temperature, "m_LightsUseColorTemperature");
        SetLightsUseLinearIntensity(linear);
        SetLightsUseColorTemperature(temperature);
        if (transfer.IsVersionAtMost(10))
        {
            m_LightsUseLinearIntensity = false;
            m_LightsUseColorTemperature = false;
        }
    }
    else
    {
        transfer.Transfer(m_LightsUseLinearIntensity, "m_LightsUseLinearIntensity");
        transfer.Transfer(m_LightsUseColorTemperature, "m_LightsUseColorTemperature");
    }
}

void GraphicsSettings::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void GraphicsSettings::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void GraphicsSettings::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void GraphicsSettings::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void GraphicsSettings::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void GraphicsSettings::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
