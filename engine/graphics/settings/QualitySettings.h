#pragma once
// The project-wide table of quality levels and the level in force (manager slot 11). Modules
// read the current level's fields each time they need them; switching levels persists the
// index in the "QuarnGraphicsQuality" preference and pushes texture and LOD values out.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/GameManager.h"

struct QualitySetting
{
    static const int32_t kSerializedVersion = 2;

    core::string name{"Very Low"};
    int32_t pixelLightCount = 0;
    int32_t shadows = 0;
    int32_t shadowResolution = 0;
    int32_t shadowProjection = 1;
    int32_t shadowCascades = 1;
    float shadowDistance = 15.0f;
    float shadowNearPlaneOffset = 3.0f;
    float shadowCascade2Split = 1.0f / 3.0f;
    Vector3f shadowCascade4Split{1.0f / 15.0f, 0.2f, 7.0f / 15.0f};
    int32_t shadowmaskMode = 0;
    int32_t blendWeights = 1;
    int32_t textureQuality = 1;
    int32_t anisotropicTextures = 0;
    int32_t antiAliasing = 0;
    int32_t vSyncCount = 0;
    bool softParticles = false;
    bool softVegetation = false;
    bool realtimeReflectionProbes = false;
    bool billboardsFaceCameraPosition = false;
    float lodBias = 0.3f;
    int32_t maximumLODLevel = 0;
    int32_t particleRaycastBudget = 4;
    int32_t asyncUploadTimeSlice = 2;
    int32_t asyncUploadBufferSize = 4;
    float resolutionScalingFixedDPIFactor = 1.0f;

    static const char* GetTypeString() { return "QualitySetting"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// What applying a level pushes into modules built later; null entries are absent modules.
struct QualitySettingsHooks
{
    // The player preferences store (the platform layer's). Null: reads give the default,
    // writes are dropped.
    int32_t (*getIntPreference)(const char* key, int32_t defaultValue) = nullptr;
    void (*setIntPreference)(const char* key, int32_t value) = nullptr;
    // The texture module's global anisotropic filtering mode and mipmap limit.
    void (*setAnisotropicFiltering)(int32_t mode) = nullptr;
    void (*setMasterTextureLimit)(int32_t limit) = nullptr;
    // The LOD group manager, while it exists (false: absent).
    bool (*setLODBias)(float bias) = nullptr;
    bool (*setMaximumLODLevel)(int32_t level) = nullptr;
    // An active VR device's eye textures are re-created.
    void (*markVREyeTexturesForRecreation)() = nullptr;
};
QualitySettingsHooks& GetQualitySettingsHooks();

class QualitySettings : public GlobalGameManager
{
public:
    static const int32_t kSerializedVersion = 5;
    static const int32_t kBuiltinLevelCount = 6;

    explicit QualitySettings(MemLabelId label);
    ~QualitySettings() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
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

    // The six built-in levels, "Very Low" to "Ultra".
    static void MakeDefaultLevels(dynamic_array<QualitySetting>& levels);
    static void InitializeDefaultLevels(dynamic_array<QualitySetting>& levels) { MakeDefaultLevels(levels); }

    // The current level (the table always holds one after CheckConsistency).
    QualitySetting& GetCurrent();
    int32_t GetCurrentIndex() const { return m_CurrentQuality; }
    int32_t GetLevelCount() const { return int32_t(m_QualitySettings.size()); }
    dynamic_array<QualitySetting>& GetLevelsForWrite() { return m_QualitySettings; }
    const dynamic_array<QualitySetting>& GetLevels() const { return m_QualitySettings; }
    void SetCurrentIndexRaw(int32_t index) { m_CurrentQuality = index; }
    int32_t GetStrippedMaximumLODLevel() const { return m_StrippedMaximumLODLevel; }
    void SetStrippedMaximumLODLevel(int32_t level) { m_StrippedMaximumLODLevel = level; }
    void GetNames(dynamic_array<core::string>& names) const;

    void SetCurrentIndex(int32_t index, bool applyExpensiveChanges);
    void SetQualityLevel(int32_t index, bool applyExpensiveChanges) { SetCurrentIndex(index, applyExpensiveChanges); }
    void ApplySettings(int32_t previousIndex, bool applyExpensiveChanges);
    void ApplyExpensiveChanges();

    // The current level's setters (each stores into the current level only).
    void SetPixelLightCount(int32_t value);
    void SetShadows(int32_t value);
    void SetShadowResolution(int32_t value);
    void SetShadowProjection(int32_t value);
    void SetShadowCascades(int32_t value);
    void SetShadowDistance(float value);
    void SetShadowNearPlaneOffset(float value);
    void SetShadowCascade2Split(float value);
    // The clamped vector is written back to the argument.
    void SetShadowCascade4Split(Vector3f& value);
    void SetShadowmaskMode(int32_t value);
    void SetSoftParticles(bool value);
    void SetSoftVegetation(bool value);
    void SetRealtimeReflectionProbes(bool value);
    void SetBillboardsFaceCameraPosition(bool value);
    void SetVSyncCount(int32_t value);
    void SetAntiAliasing(int32_t value);
    void SetAnisotropicTextures(int32_t value);
    void SetLODBias(float value);
    void SetMaximumLODLevel(int32_t value);
    void SetParticleRaycastBudget(int32_t value);
    void SetBlendWeights(int32_t value);
    void SetMasterTextureLimit(int32_t value);
    void SetAsyncUploadTimeSlice(int32_t value);
    void SetAsyncUploadBufferSize(int32_t value);
    // NaN keeps the stored value.
    void SetResolutionScalingFixedDPIFactor(float value);

private:
    // A changed value of a field whose change re-applies the level.
    void AfterReapplyingChange();
    int32_t ClampIndex(int32_t index) const;

    dynamic_array<QualitySetting> m_QualitySettings;
    int32_t m_StrippedMaximumLODLevel = 0;
    int32_t m_CurrentQuality = 0;
};

inline QualitySettings* GetQualitySettingsPtr()
{
    GameManager* m = GetGameManager(kQualitySettingsSlot);
    return m != nullptr && m->GetTypeRecord() == QualitySettings::GetTypeStatic() ? static_cast<QualitySettings*>(m)
                                                                                   : nullptr;
}
inline QualitySettings& GetQualitySettings()
{
    return *GetQualitySettingsPtr();
}
// The current level's shadow distance (0 without quality settings).
float GetQualityShadowDistance();
