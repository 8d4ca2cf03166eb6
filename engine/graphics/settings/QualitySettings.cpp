#include "engine/graphics/settings/QualitySettings.h"

#include <algorithm>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace qualitysettings_detail
{
const char kPreferenceKey[] = "QuarnGraphicsQuality";
const char* const kLevelNames[QualitySettings::kBuiltinLevelCount] = {"Very Low", "Low",       "Medium",
                                                                       "High",     "Very High", "Ultra"};
// Fields of the oldest stored form, one per built-in level; literals, since the type-tree
// reader caches lookups by the name's address.
const char* const kOldLevelFields[QualitySettings::kBuiltinLevelCount] = {"Fastest", "Fast",      "Simple",
                                                                           "Good",    "Beautiful", "Fantastic"};

template <typename Kind>
constexpr bool kIsTypeTreeRead = std::is_same_v<Kind, TypeTreeReadTransfer>;

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Written so that NaN, in no range, takes 0: a NaN distance or split handed on reads as shadows
// to the far plane in one reader and none in another.
float Clamp01(float v)
{
    return v > 0.0f ? (v > 1.0f ? 1.0f : v) : 0.0f;
}

float NonNegative(float v)
{
    return v > 0.0f ? v : 0.0f;
}

int32_t CascadeCount(int32_t v)
{
    v = v > 4 ? 4 : (v < 1 ? 1 : v);
    return v == 3 ? 2 : v;
}

int32_t AntiAliasingCount(int32_t v)
{
    if (v <= 1)
        return 0;
    if (v <= 3)
        return 2;
    if (v <= 7)
        return 4;
    return 8;
}

int32_t ReadPreference(int32_t defaultValue)
{
    const QualitySettingsHooks& hooks = GetQualitySettingsHooks();
    return hooks.getIntPreference != nullptr ? hooks.getIntPreference(kPreferenceKey, defaultValue) : defaultValue;
}

void WritePreference(int32_t value)
{
    const QualitySettingsHooks& hooks = GetQualitySettingsHooks();
    if (hooks.setIntPreference != nullptr)
        hooks.setIntPreference(kPreferenceKey, value);
}
} // namespace qualitysettings_detail

QualitySettingsHooks& GetQualitySettingsHooks()
{
    static QualitySettingsHooks hooks;
    return hooks;
}

template <class TransferFunction>
void QualitySetting::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(name, "name");
    transfer.Transfer(pixelLightCount, "pixelLightCount");
    transfer.Transfer(shadows, "shadows");
    transfer.Transfer(shadowResolution, "shadowResolution");
    transfer.Transfer(shadowProjection, "shadowProjection");
    transfer.Transfer(shadowCascades, "shadowCascades");
    transfer.Transfer(shadowDistance, "shadowDistance");
    transfer.Transfer(shadowNearPlaneOffset, "shadowNearPlaneOffset");
    transfer.Transfer(shadowCascade2Split, "shadowCascade2Split");
    transfer.Transfer(shadowCascade4Split, "shadowCascade4Split", 0x200000);
    transfer.Transfer(shadowmaskMode, "shadowmaskMode");
    transfer.Transfer(blendWeights, "blendWeights");
    transfer.Transfer(textureQuality, "textureQuality");
    transfer.Transfer(anisotropicTextures, "anisotropicTextures");
    transfer.Transfer(antiAliasing, "antiAliasing");
    transfer.Transfer(softParticles, "softParticles");
    transfer.Transfer(softVegetation, "softVegetation", 1);
    transfer.Transfer(realtimeReflectionProbes, "realtimeReflectionProbes");
    transfer.Transfer(billboardsFaceCameraPosition, "billboardsFaceCameraPosition");
    transfer.Align();
    transfer.Transfer(vSyncCount, "vSyncCount");
    transfer.Transfer(lodBias, "lodBias");
    transfer.Transfer(maximumLODLevel, "maximumLODLevel");
    transfer.Transfer(particleRaycastBudget, "particleRaycastBudget");
    transfer.Transfer(asyncUploadTimeSlice, "asyncUploadTimeSlice");
    transfer.Transfer(asyncUploadBufferSize, "asyncUploadBufferSize");
    transfer.Transfer(resolutionScalingFixedDPIFactor, "resolutionScalingFixedDPIFactor");
    transfer.Align();
    if constexpr (qualitysettings_detail::kIsTypeTreeRead<TransferFunction>)
    {
        if (transfer.IsVersionAtMost(1))
        {
            bool syncToVBL = false;
            transfer.Transfer(syncToVBL, "syncToVBL");
            vSyncCount = syncToVBL ? 1 : 0;
        }
    }
}

QualitySettings::QualitySettings(MemLabelId label) : GlobalGameManager(label), m_QualitySettings(label) {}

QualitySettings::~QualitySettings() = default;

const Type* QualitySettings::GetTypeRecord() const
{
    return &TypeStorage::QualitySettings;
}

const Type* QualitySettings::GetTypeStatic()
{
    return &TypeStorage::QualitySettings;
}

void QualitySettings::MakeDefaultLevels(dynamic_array<QualitySetting>& levels)
{
    struct Row
    {
        int32_t pixelLights, shadows, shadowResolution, cascades;
        float shadowDistance;
        int32_t shadowmask, blendWeights, textureQuality, aniso, aa;
        bool soft, vegetation, probes, billboards;
        int32_t vsync;
        float lodBias;
        int32_t raycastBudget;
    };
    static const Row kRows[kBuiltinLevelCount] = {
        {0, 0, 0, 1, 15.0f, 0, 1, 1, 0, 0, false, false, false, false, 0, 0.3f, 4},
        {0, 0, 0, 1, 20.0f, 0, 2, 0, 0, 0, false, false, false, false, 0, 0.4f, 16},
        {1, 1, 0, 1, 20.0f, 0, 2, 0, 1, 0, false, false, false, false, 1, 0.7f, 64},
        {2, 2, 1, 2, 40.0f, 1, 2, 0, 1, 0, false, true, true, true, 1, 1.0f, 256},
        {3, 2, 2, 2, 70.0f, 1, 4, 0, 2, 2, true, true, true, true, 1, 1.5f, 1024},
        {4, 2, 2, 4, 150.0f, 1, 4, 0, 2, 2, true, true, true, true, 1, 2.0f, 4096},
    };
    levels.clear();
    levels.resize(kBuiltinLevelCount);
    for (int i = 0; i < kBuiltinLevelCount; ++i)
    {
        QualitySetting& q = levels[i];
        const Row& r = kRows[i];
        q.name = qualitysettings_detail::kLevelNames[i];
        q.pixelLightCount = r.pixelLights;
        q.shadows = r.shadows;
        q.shadowResolution = r.shadowResolution;
        q.shadowCascades = r.cascades;
        q.shadowDistance = r.shadowDistance;
        q.shadowmaskMode = r.shadowmask;
        q.blendWeights = r.blendWeights;
        q.textureQuality = r.textureQuality;
        q.anisotropicTextures = r.aniso;
        q.antiAliasing = r.aa;
        q.softParticles = r.soft;
        q.softVegetation = r.vegetation;
        q.realtimeReflectionProbes = r.probes;
        q.billboardsFaceCameraPosition = r.billboards;
        q.vSyncCount = r.vsync;
        q.lodBias = r.lodBias;
        q.particleRaycastBudget = r.raycastBudget;
    }
}

void QualitySettings::Reset()
{
    GlobalGameManager::Reset();
    MakeDefaultLevels(m_QualitySettings);
    m_CurrentQuality = 5;
}

void QualitySettings::CheckConsistency()
{
    namespace d = qualitysettings_detail;
    GlobalGameManager::CheckConsistency();
    if (m_QualitySettings.empty())
    {
        dynamic_array<QualitySetting> defaults(kMemTempAlloc);
        MakeDefaultLevels(defaults);
        m_QualitySettings.push_back(defaults[3]);
    }
    for (QualitySetting& q : m_QualitySettings)
    {
        q.pixelLightCount = std::max(q.pixelLightCount, 0);
        q.shadows = d::ClampInt(q.shadows, 0, 2);
        q.shadowResolution = d::ClampInt(q.shadowResolution, 0, 3);
        q.shadowProjection = d::ClampInt(q.shadowProjection, 0, 1);
        q.shadowCascades = d::CascadeCount(q.shadowCascades);
        q.antiAliasing = d::AntiAliasingCount(q.antiAliasing);
        q.shadowDistance = d::NonNegative(q.shadowDistance);
        q.shadowNearPlaneOffset = d::NonNegative(q.shadowNearPlaneOffset);
        q.blendWeights = d::CascadeCount(q.blendWeights);
        q.textureQuality = d::ClampInt(q.textureQuality, 0, 10);
        q.anisotropicTextures = d::ClampInt(q.anisotropicTextures, 0, 2);
        q.vSyncCount = d::ClampInt(q.vSyncCount, 0, 2);
        // Written so that NaN, never greater than anything, takes the floor too.
        if (!(q.lodBias > 0.01f))
            q.lodBias = 0.01f;
        q.maximumLODLevel = d::ClampInt(q.maximumLODLevel, 0, 7);
        // The setters' ranges: the stored buffer size (in MB) sizes the texture upload ring.
        q.asyncUploadTimeSlice = d::ClampInt(q.asyncUploadTimeSlice, 1, 33);
        const int32_t bufferSize = d::ClampInt(q.asyncUploadBufferSize, 2, 512);
        if (bufferSize != q.asyncUploadBufferSize)
            ErrorStringMsg("Quality level '%s' has an upload buffer size of %d MB; it is clamped to %d MB",
                           q.name.c_str(), int(q.asyncUploadBufferSize), int(bufferSize));
        q.asyncUploadBufferSize = bufferSize;
    }
    m_CurrentQuality = ClampIndex(m_CurrentQuality);
}

int32_t QualitySettings::ClampIndex(int32_t index) const
{
    const int32_t last = int32_t(m_QualitySettings.size()) - 1;
    if (index > last)
        index = last;
    if (index < 0)
        index = 0;
    return index;
}

QualitySetting& QualitySettings::GetCurrent()
{
    // The table is never empty after CheckConsistency; one made empty by hand gets "High".
    if (m_QualitySettings.empty())
        CheckConsistency();
    return m_QualitySettings[size_t(ClampIndex(m_CurrentQuality))];
}

void QualitySettings::GetNames(dynamic_array<core::string>& names) const
{
    names.clear();
    for (const QualitySetting& q : m_QualitySettings)
        names.push_back(q.name);
}

void QualitySettings::PostLoad(int mode)
{
    GlobalGameManager::PostLoad(mode);
    m_CurrentQuality = ClampIndex(qualitysettings_detail::ReadPreference(m_CurrentQuality));
    ApplySettings(-1, false);
}

void QualitySettings::SetCurrentIndex(int32_t index, bool applyExpensiveChanges)
{
    const int32_t previous = m_CurrentQuality;
    m_CurrentQuality = ClampIndex(index);
    qualitysettings_detail::WritePreference(m_CurrentQuality);
    ApplySettings(previous, applyExpensiveChanges);
}

void QualitySettings::ApplySettings(int32_t previousIndex, bool applyExpensiveChanges)
{
    const QualitySettingsHooks& hooks = GetQualitySettingsHooks();
    const QualitySetting& level = GetCurrent();
    if (hooks.setAnisotropicFiltering != nullptr)
        hooks.setAnisotropicFiltering(level.anisotropicTextures);
    if (hooks.setMasterTextureLimit != nullptr)
        hooks.setMasterTextureLimit(level.textureQuality);
    if (hooks.setLODBias != nullptr)
        hooks.setLODBias(level.lodBias);
    int32_t maximumLOD = level.maximumLODLevel;
    if (IsPlayMode() && m_StrippedMaximumLODLevel > maximumLOD)
        maximumLOD = m_StrippedMaximumLODLevel;
    if (hooks.setMaximumLODLevel != nullptr)
        hooks.setMaximumLODLevel(maximumLOD);
    if (applyExpensiveChanges && previousIndex >= 0 && previousIndex < GetLevelCount())
    {
        const QualitySetting& previous = m_QualitySettings[size_t(previousIndex)];
        if (previous.antiAliasing != level.antiAliasing || previous.vSyncCount != level.vSyncCount)
            ApplyExpensiveChanges();
    }
}

void QualitySettings::ApplyExpensiveChanges()
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->ReapplyResolution();
    if (GetQualitySettingsHooks().markVREyeTexturesForRecreation != nullptr)
        GetQualitySettingsHooks().markVREyeTexturesForRecreation();
}

void QualitySettings::AfterReapplyingChange()
{
    CheckConsistency();
    ApplySettings(-1, false);
}

void QualitySettings::SetPixelLightCount(int32_t value)
{
    GetCurrent().pixelLightCount = value;
}

void QualitySettings::SetShadows(int32_t value)
{
    GetCurrent().shadows = qualitysettings_detail::ClampInt(value, 0, 2);
}

void QualitySettings::SetShadowResolution(int32_t value)
{
    GetCurrent().shadowResolution = qualitysettings_detail::ClampInt(value, 0, 3);
}

void QualitySettings::SetShadowProjection(int32_t value)
{
    GetCurrent().shadowProjection = qualitysettings_detail::ClampInt(value, 0, 1);
}

void QualitySettings::SetShadowCascades(int32_t value)
{
    GetCurrent().shadowCascades = qualitysettings_detail::CascadeCount(value);
}

void QualitySettings::SetShadowDistance(float value)
{
    GetCurrent().shadowDistance = qualitysettings_detail::NonNegative(value);
}

void QualitySettings::SetShadowNearPlaneOffset(float value)
{
    GetCurrent().shadowNearPlaneOffset = qualitysettings_detail::NonNegative(value);
}

void QualitySettings::SetShadowCascade2Split(float value)
{
    GetCurrent().shadowCascade2Split = qualitysettings_detail::Clamp01(value);
}

void QualitySettings::SetShadowCascade4Split(Vector3f& value)
{
    value = Vector3f(qualitysettings_detail::Clamp01(value.x), qualitysettings_detail::Clamp01(value.y),
                     qualitysettings_detail::Clamp01(value.z));
    GetCurrent().shadowCascade4Split = value;
}

void QualitySettings::SetShadowmaskMode(int32_t value)
{
    GetCurrent().shadowmaskMode = qualitysettings_detail::ClampInt(value, 0, 1);
}

void QualitySettings::SetSoftParticles(bool value)
{
    GetCurrent().softParticles = value;
}

void QualitySettings::SetSoftVegetation(bool value)
{
    GetCurrent().softVegetation = value;
}

void QualitySettings::SetRealtimeReflectionProbes(bool value)
{
    GetCurrent().realtimeReflectionProbes = value;
}

void QualitySettings::SetBillboardsFaceCameraPosition(bool value)
{
    GetCurrent().billboardsFaceCameraPosition = value;
}

void QualitySettings::SetVSyncCount(int32_t value)
{
    QualitySetting& q = GetCurrent();
    if (q.vSyncCount == value)
        return;
    q.vSyncCount = value;
    CheckConsistency();
    ApplyExpensiveChanges();
}

void QualitySettings::SetAntiAliasing(int32_t value)
{
    QualitySetting& q = GetCurrent();
    if (q.antiAliasing == value)
        return;
    q.antiAliasing = value;
    CheckConsistency();
}

void QualitySettings::SetAnisotropicTextures(int32_t value)
{
    QualitySetting& q = GetCurrent();
    if (q.anisotropicTextures == value)
        return;
    q.anisotropicTextures = value;
    AfterReapplyingChange();
}

void QualitySettings::SetLODBias(float value)
{
    QualitySetting& q = GetCurrent();
    if (q.lodBias == value)
        return;
    q.lodBias = value;
    AfterReapplyingChange();
}

void QualitySettings::SetMaximumLODLevel(int32_t value)
{
    QualitySetting& q = GetCurrent();
    if (q.maximumLODLevel == value)
        return;
    q.maximumLODLevel = value;
    AfterReapplyingChange();
}

void QualitySettings::SetParticleRaycastBudget(int32_t value)
{
    QualitySetting& q = GetCurrent();
    if (q.particleRaycastBudget == value)
        return;
    q.particleRaycastBudget = value;
    AfterReapplyingChange();
}

void QualitySettings::SetBlendWeights(int32_t value)
{
    QualitySetting& q = GetCurrent();
    if (q.blendWeights == value)
        return;
    q.blendWeights = value;
    AfterReapplyingChange();
}

void QualitySettings::SetMasterTextureLimit(int32_t value)
{
    QualitySetting& q = GetCurrent();
    if (q.textureQuality == value)
        return;
    q.textureQuality = value;
    AfterReapplyingChange();
}

void QualitySettings::SetAsyncUploadTimeSlice(int32_t value)
{
    GetCurrent().asyncUploadTimeSlice = qualitysettings_detail::ClampInt(value, 1, 33);
}

void QualitySettings::SetAsyncUploadBufferSize(int32_t value)
{
    GetCurrent().asyncUploadBufferSize = qualitysettings_detail::ClampInt(value, 2, 512);
}

void QualitySettings::SetResolutionScalingFixedDPIFactor(float value)
{
    // A NaN passes neither comparison: the stored value stays.
    if (value != value)
        return;
    const float c = value < 0.1f ? 0.1f : std::min(value, 10.0f);
    QualitySetting& q = GetCurrent();
    if (q.resolutionScalingFixedDPIFactor != c)
        q.resolutionScalingFixedDPIFactor = c;
}

float GetQualityShadowDistance()
{
    QualitySettings* settings = GetQualitySettingsPtr();
    return settings != nullptr ? settings->GetCurrent().shadowDistance : 0.0f;
}

template <class TransferFunction>
void QualitySettings::TransferFields(TransferFunction& transfer)
{
    namespace d = qualitysettings_detail;
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_CurrentQuality, "m_CurrentQuality");
    transfer.Transfer(m_QualitySettings, "m_QualitySettings");
    transfer.Align();
    if constexpr (d::kIsTypeTreeRead<TransferFunction>)
    {
        if (transfer.IsVersionAtMost(4))
        {
            int32_t standalone = 3, web = 3, mobile = 2, editor = m_CurrentQuality;
            transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
            transfer.Transfer(web, "m_DefaultWebPlayerQuality");
            transfer.Transfer(mobile, "m_DefaultMobileQuality");
            transfer.Transfer(editor, "m_EditorQuality");
            m_CurrentQuality = mobile;
            if (m_QualitySettings.size() == size_t(kBuiltinLevelCount))
                for (int i = 0; i < kBuiltinLevelCount; ++i)
                    m_QualitySettings[i].name = d::kLevelNames[i];
        }
        if (transfer.IsVersionAtMost(3))
        {
            dynamic_array<QualitySetting> levels(kMemTempAlloc);
            MakeDefaultLevels(levels);
            for (int i = 0; i < kBuiltinLevelCount; ++i)
                transfer.Transfer(levels[i], d::kOldLevelFields[i]);
            if (transfer.IsVersionAtMost(2))
                for (QualitySetting& q : levels)
                    q.shadowProjection = 0;
            m_QualitySettings.clear();
            for (const QualitySetting& q : levels)
                m_QualitySettings.push_back(q);
        }
    }
    transfer.Transfer(m_StrippedMaximumLODLevel, "m_StrippedMaximumLODLevel");
}

void QualitySettings::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void QualitySettings::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void QualitySettings::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void QualitySettings::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void QualitySettings::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void QualitySettings::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
