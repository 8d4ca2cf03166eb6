#pragma once
// The project-wide rendering choices (manager slot 6): the shader and mode of each built-in
// rendering feature, shaders and variant collections always present, the default sprite
// material, the transparency sort, per-tier settings, the keyword defines per shader
// compiler platform and two lighting flags.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/GameManager.h"

// An object reference kept as its instance id, stored as "PPtr<Class>" of the tag's class.
template <class Tag>
struct StoredObjectRef
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return Tag::kTypeName; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(instanceID);
    }
};
struct ShaderRefTag
{
    static constexpr const char* kTypeName = "PPtr<Shader>";
};
struct VariantCollectionRefTag
{
    static constexpr const char* kTypeName = "PPtr<ShaderVariantCollection>";
};
struct MaterialRefTag
{
    static constexpr const char* kTypeName = "PPtr<Material>";
};
struct ManagedBehaviourRefTag
{
    static constexpr const char* kTypeName = "PPtr<ManagedBehaviour>";
};
typedef StoredObjectRef<ShaderRefTag> ShaderRef;
typedef StoredObjectRef<VariantCollectionRefTag> VariantCollectionRef;

struct BuiltinShaderSettings
{
    ShaderRef m_Shader;
    int32_t m_Mode = 1;   // 0: feature off

    static const char* GetTypeString() { return "BuiltinShaderSettings"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct TierGraphicsSettings
{
    int32_t renderingPath = 0;
    int32_t hdrMode = 0;
    int32_t realtimeGICPUUsage = 0;
    bool useCascadedShadowMaps = false;
    bool prefer32BitShadowMaps = false;
    bool enableLPPV = false;
    bool useHDR = false;

    static const char* GetTypeString() { return "TierGraphicsSettings"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// One word per tier of built-in keyword define bits.
struct ShaderDefineBits
{
    uint32_t word = 0;
    static const char* GetTypeString() { return "fixed_bitset"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct PlatformShaderDefines
{
    int32_t shaderPlatform = -1; // none chosen yet
    ShaderDefineBits defines_Tier1;
    ShaderDefineBits defines_Tier2;
    ShaderDefineBits defines_Tier3;

    static const char* GetTypeString() { return "PlatformShaderDefines"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Built-in feature numbers (any other number answers m_Deferred).
enum BuiltinShaderFeature
{
    kBuiltinDeferred = 0,
    kBuiltinDeferredReflections = 1,
    kBuiltinLegacyDeferred = 2,
    kBuiltinScreenSpaceShadows = 3,
    kBuiltinDepthNormals = 4,
    kBuiltinMotionVectors = 5,
    kBuiltinLightHalo = 6,
    kBuiltinLensFlare = 7,
    kBuiltinFeatureCount = 8,
};

// What the graphics settings reach in modules built later; null entries take the absent path.
struct GraphicsSettingsHooks
{
    // Resolves a variant collection (loading it when needed) and warms it up; false when the
    // reference does not resolve.
    bool (*warmUpVariantCollection)(int32_t instanceID) = nullptr;
    // The shader compiler platform of the running device's renderer.
    int32_t (*shaderCompilerPlatform)() = nullptr;
    // Every light recomputes its derived data after a light flag changed.
    void (*recomputeAllLights)() = nullptr;
};
GraphicsSettingsHooks& GetGraphicsSettingsHooks();

class GraphicsSettings : public GlobalGameManager
{
public:
    static const int32_t kSerializedVersion = 12;

    explicit GraphicsSettings(MemLabelId label);
    ~GraphicsSettings() override;
    void PostLoad(int mode) override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    const BuiltinShaderSettings& GetBuiltinShaderSettings(int feature) const;
    BuiltinShaderSettings& GetBuiltinShaderSettingsForWrite(int feature);
    // The tier settings of a tier (0 to 2; others clamp), and of the active tier of the
    // device's capabilities.
    const TierGraphicsSettings& GetTierSettings(int tier) const;
    TierGraphicsSettings& GetTierSettingsForWrite(int tier);
    const TierGraphicsSettings& GetCurrentTierSettings() const;
    int32_t GetSpritesDefaultMaterial(bool variant) const { return variant ? 0 : m_SpritesDefaultMaterial.instanceID; }
    void SetSpritesDefaultMaterial(int32_t material) { m_SpritesDefaultMaterial.instanceID = material; }
    int32_t GetCustomRenderPipeline() const { return m_CustomRenderPipeline.instanceID; }
    void SetCustomRenderPipeline(int32_t pipeline) { m_CustomRenderPipeline.instanceID = pipeline; }
    dynamic_array<ShaderRef>& GetAlwaysIncludedShaders() { return m_AlwaysIncludedShaders; }
    dynamic_array<VariantCollectionRef>& GetPreloadedShaders() { return m_PreloadedShaders; }
    dynamic_array<PlatformShaderDefines>& GetShaderDefinesPerShaderCompiler() { return m_ShaderDefinesPerShaderCompiler; }
    const PlatformShaderDefines& GetCurrentDefines() const { return m_CurrentDefines; }
    int32_t GetTransparencySortMode() const { return m_TransparencySortMode; }
    void SetTransparencySortMode(int32_t mode) { m_TransparencySortMode = mode; }
    const Vector3f& GetTransparencySortAxis() const { return m_TransparencySortAxis; }
    void SetTransparencySortAxis(const Vector3f& axis) { m_TransparencySortAxis = axis; }
    bool GetLightsUseLinearIntensity() const { return m_LightsUseLinearIntensity; }
    bool GetLightsUseColorTemperature() const { return m_LightsUseColorTemperature; }
    // Store the flag; when it changes every light recomputes its derived data.
    void SetLightsUseLinearIntensity(bool value);
    void SetLightsUseColorTemperature(bool value);

    // Warms up every preloaded variant collection that resolves, in order.
    void WarmUpPreloadedShaders();
    // Copies the first defines entry of the device's shader platform into the current defines;
    // without such an entry they keep their value.
    void SelectPlatformDefines();

private:
    BuiltinShaderSettings m_Builtin[kBuiltinFeatureCount]; // memory order, see the .cpp
    dynamic_array<ShaderRef> m_AlwaysIncludedShaders;
    dynamic_array<VariantCollectionRef> m_PreloadedShaders;
    StoredObjectRef<MaterialRefTag> m_SpritesDefaultMaterial;
    StoredObjectRef<ManagedBehaviourRefTag> m_CustomRenderPipeline;
    TierGraphicsSettings m_Tiers[3];
    dynamic_array<PlatformShaderDefines> m_ShaderDefinesPerShaderCompiler;
    PlatformShaderDefines m_CurrentDefines;
    int32_t m_TransparencySortMode = 0;
    Vector3f m_TransparencySortAxis{0.0f, 0.0f, 1.0f};
    bool m_LightsUseLinearIntensity = false;
    bool m_LightsUseColorTemperature = false;
};

inline GraphicsSettings* GetGraphicsSettingsPtr()
{
    GameManager* m = GetGameManager(kGraphicsSettingsSlot);
    return m != nullptr && m->GetTypeRecord() == GraphicsSettings::GetTypeStatic() ? static_cast<GraphicsSettings*>(m)
                                                                                    : nullptr;
}
inline GraphicsSettings& GetGraphicsSettings()
{
    return *GetGraphicsSettingsPtr();
}
