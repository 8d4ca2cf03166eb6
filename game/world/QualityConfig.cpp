#include "game/world/QualityConfig.h"

#include <cmath>
#include "engine/core/math/AssetReference.h"
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/GameObject.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace qualityconfig_detail
{
struct State
{
    QualityConfig* current = nullptr; // cleared when the asset goes
    int32_t retained = 0;             // its instance id, held as an asset reference
    int32_t level = 2;
    QualityConfig::Listeners listeners;
};
State& Get()
{
    static State state;
    return state;
}

// The current configuration is held like an asset reference: the unused-asset pass that follows
// a scene load keeps it, as nothing in the scene refers to it but this.
void SetCurrent(QualityConfig* config)
{
    State& s = Get();
    const int32_t id = config != nullptr ? QuarnEngine::ObjectIdentity::GetInstanceID(config) : 0;
    if (id != 0)
        RetainAssetReference(GetAssetReferenceStorage(), id);
    if (s.retained != 0)
        ReleaseAssetReference(GetAssetReferenceStorage(), s.retained);
    s.current = config;
    s.retained = id;
}

template <typename T> void SetQuality(const char* name, T value)
{
    managed::InternalCall<void (*)(T)> call(name);
    call(value);
}

[[noreturn]] void RaiseIndex()
{
    managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
}
} // namespace qualityconfig_detail

void QualityConfigItem::ApplySettings()
{
    using qualityconfig_detail::SetQuality;
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_pixelLightCount", pixelLightCount);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_masterTextureLimit", masterTextureLimit);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_anisotropicFiltering", anisotropicFiltering);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_antiAliasing", antiAliasing);
    SetQuality<bool>("QuarnEngine.QualitySettings::set_softParticles", softParticles);
    SetQuality<bool>("QuarnEngine.QualitySettings::set_softVegetation", softVegetation);
    SetQuality<bool>("QuarnEngine.QualitySettings::set_realtimeReflectionProbes", realtimeReflectionProbes);
    SetQuality<bool>("QuarnEngine.QualitySettings::set_billboardsFaceCameraPosition", billboardsFaceCameraPosition);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_shadows", shadowOverride != -1 ? shadowOverride : shadows);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_shadowResolution", shadowResolution);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_shadowProjection", shadowProjection);
    SetQuality<float>("QuarnEngine.QualitySettings::set_shadowDistance", shadowDistance);
    SetQuality<float>("QuarnEngine.QualitySettings::set_shadowNearPlaneOffset", shadowNearPlaneOffset);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_shadowCascades", shadowCascades);
    SetQuality<float>("QuarnEngine.QualitySettings::set_shadowCascade2Split", shadowCascade2Split);
    {
        // The engine writes the clamped value back into its argument: a copy, the item keeps its own.
        static managed::InternalCall<void (*)(QuarnEngine::Vector3*)> call(
            "QuarnEngine.QualitySettings::INTERNAL_set_shadowCascade4Split");
        QuarnEngine::Vector3 split = shadowCascade4Split;
        call(&split);
    }
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_blendWeights", blendWeights);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_vSyncCount", vSyncCount);
    SetQuality<float>("QuarnEngine.QualitySettings::set_lodBias", lodBias);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_maximumLODLevel", maximumLODLevel);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_particleRaycastBudget", particleRaycastBudget);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_maxQueuedFrames", maxQueuedFrames);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_asyncUploadBufferSize", asyncUploadBufferSize);
    SetQuality<int32_t>("QuarnEngine.QualitySettings::set_asyncUploadTimeSlice", asyncUploadTimeSlice);
}

QualityConfig* QualityConfig::Current() { return qualityconfig_detail::Get().current; }
int32_t QualityConfig::GetLevel() { return qualityconfig_detail::Get().level; }

void QualityConfig::SetLevel(int32_t level)
{
    qualityconfig_detail::State& s = qualityconfig_detail::Get();
    if (level == s.level)
        return;
    s.level = level;
    if (s.current != nullptr)
        s.current->Apply();
    // Walked by copy: a listener may add or remove listeners; an error ends the walk.
    const Listeners listeners = s.listeners;
    for (const std::function<void()>& listener : listeners)
        listener();
}

managed::Ref<QualityConfig::ListenerHandle> QualityConfig::AddListener(std::function<void()> callback)
{
    qualityconfig_detail::State& s = qualityconfig_detail::Get();
    s.listeners.push_back(std::move(callback));
    managed::Ref<ListenerHandle> handle = managed::New<ListenerHandle>();
    handle->node = std::prev(s.listeners.end());
    handle->live = true;
    return handle;
}

managed::Ref<QualityConfig::ListenerHandle> QualityConfig::AddListenerDelegate(managed::Delegate* callback)
{
    return AddListener(WorldCalls::ActionOf(callback));
}

void QualityConfig::RemoveListener(ListenerHandle* handle)
{
    if (handle == nullptr || !handle->live)
        return;
    qualityconfig_detail::Get().listeners.erase(handle->node);
    handle->live = false;
}

void QualityConfig::Unload()
{
    qualityconfig_detail::State& s = qualityconfig_detail::Get();
    if (s.current == nullptr)
        return;
    QualityConfig* config = s.current;
    qualityconfig_detail::SetCurrent(nullptr);
    static managed::InternalCall<void (*)(managed::Object*)> unload("QuarnEngine.Resources::UnloadAsset");
    unload(config);
}

void QualityConfig::SetShadowOverride(int32_t index, int32_t value)
{
    QualityConfig* config = Current();
    if (config == nullptr || index < 0 || index >= config->Count())
        return;
    QualityConfigItem* item = config->GetItem(index);
    if (item == nullptr)
        return;
    item->shadowOverride = value;
    if (index == GetLevel())
        item->ApplySettings();
}

void QualityConfig::ResetForTests()
{
    qualityconfig_detail::State& s = qualityconfig_detail::Get();
    qualityconfig_detail::SetCurrent(nullptr);
    s.level = 2;
    s.listeners.clear();
}

int32_t QualityConfig::Count() const { return items ? int32_t(items->GetLength()) : 0; }

QualityConfigItem* QualityConfig::GetItem(int32_t index) const
{
    if (index < 0 || index >= Count())
        qualityconfig_detail::RaiseIndex();
    return static_cast<QualityConfigItem*>(items->GetRef(index));
}

QualityConfigItem* QualityConfig::GetItemByName(managed::String* itemName) const
{
    for (int32_t i = 0; i < Count(); ++i)
    {
        QualityConfigItem* item = static_cast<QualityConfigItem*>(items->GetRef(i));
        if (item != nullptr && item->name && itemName != nullptr &&
            managed::ViewOf(item->name.Get()) == managed::ViewOf(itemName))
            return item;
    }
    return nullptr;
}

void QualityConfig::Apply()
{
    const int32_t level = GetLevel();
    if (level < 0)
        qualityconfig_detail::RaiseIndex();
    if (level < Count())
        if (QualityConfigItem* item = GetItem(level))
            item->ApplySettings();
}

void QualityConfig::OnEnable()
{
    qualityconfig_detail::SetCurrent(this);
    Apply();
}

void QualityConfig::OnDisable()
{
    // Only its own pointer: another configuration going away leaves the current one.
    if (qualityconfig_detail::Get().current == this)
        qualityconfig_detail::SetCurrent(nullptr);
}

void QualityActivator::SetLevel(int32_t level)
{
    levelOverride = level;
    Apply(level);
}

void QualityActivator::ResetLevel()
{
    const int32_t level = QualityConfig::GetLevel();
    if (level != levelOverride)
        Apply(level);
    levelOverride = -1;
}

void QualityActivator::Apply(int32_t level)
{
    if (level < 0)
        qualityconfig_detail::RaiseIndex();
    if (!items)
        return;
    static managed::InternalCall<void (*)(managed::Object*, bool)> setEnabled("QuarnEngine.Behaviour::set_enabled");
    static managed::InternalCall<void (*)(managed::Object*, bool)> setActive("QuarnEngine.GameObject::SetActive");
    for (uint64_t i = 0; i < items->GetLength(); ++i)
    {
        QualityControlItem* item = static_cast<QualityControlItem*>(items->GetRef(int64_t(i)));
        if (item == nullptr)
            continue;
        const bool on = item->enables && uint64_t(level) < item->enables->GetLength() && item->enables->Data<bool>()[level];
        QuarnEngine::Object* target = item->target.Get();
        if (!WorldCalls::IsAlive(target))
            continue;
        if (dynamic_cast<QuarnEngine::Behaviour*>(target) != nullptr)
            setEnabled(target, on);
        else if (dynamic_cast<QuarnEngine::GameObject*>(target) != nullptr)
            setActive(target, on);
    }
}

void QualityActivator::LevelChanged()
{
    if (levelOverride >= 0)
        return;
    Apply(QualityConfig::GetLevel());
}

void QualityActivator::OnEnable()
{
    if (listenerHandle && listenerHandle->live)
        return;
    managed::Ref<QualityActivator> self(this);
    listenerHandle = QualityConfig::AddListener([self] { self->LevelChanged(); });
    LevelChanged();
}

void QualityActivator::OnDisable()
{
    if (!listenerHandle)
        return;
    // The listener holds this behaviour; removing it breaks the cycle.
    QualityConfig::RemoveListener(listenerHandle.Get());
    listenerHandle = nullptr;
}

void FrameRateSampler::OnEnable()
{
    remaining = samplePeriod;
    elapsed = 0.0f;
    frames = 0;
}

void FrameRateSampler::Update()
{
    const float unscaled = WorldCalls::UnscaledDeltaTime();
    const float dt = unscaled < maxDeltaTime ? unscaled : maxDeltaTime;
    remaining -= dt;
    elapsed += dt;
    frames += 1;
    if (remaining > 0.0f)
        return;
    managed::Ref<managed::Delegate> handlers = rateChanged.Get();
    if (handlers && elapsed > 0.0f)
    {
        int32_t rate = int32_t(std::nearbyint(double(frames) / double(elapsed)));
        void* args[1] = {&rate};
        managed::Ref<managed::Exception> error;
        handlers->Invoke(args, error);
        if (error)
            managed::Raise(error);
    }
    remaining = samplePeriod;
    elapsed = 0.0f;
    frames = 0;
}

void RegisterQualityConfigClasses(managed::Image& image)
{
    if (QualityConfig::StaticClass() != nullptr)
        return;
    using Item = QualityConfigItem;
    managed::ClassBuilder<Item>(image, gamenames::kGameNamespace, "QualityConfigItem")
        .Flags(managed::kClassSerializable)
        .Field("name", &Item::name)
        .Field("pixelLightCount", &Item::pixelLightCount)
        .Field("masterTextureLimit", &Item::masterTextureLimit)
        .Field("anisotropicFiltering", &Item::anisotropicFiltering)
        .Field("antiAliasing", &Item::antiAliasing)
        .Field("softParticles", &Item::softParticles)
        .Field("softVegetation", &Item::softVegetation)
        .Field("realtimeReflectionProbes", &Item::realtimeReflectionProbes)
        .Field("billboardsFaceCameraPosition", &Item::billboardsFaceCameraPosition)
        .Field("shadows", &Item::shadows)
        .Field("shadowResolution", &Item::shadowResolution)
        .Field("shadowProjection", &Item::shadowProjection)
        .Field("shadowDistance", &Item::shadowDistance)
        .Field("shadowNearPlaneOffset", &Item::shadowNearPlaneOffset)
        .Field("shadowCascades", &Item::shadowCascades)
        .Field("shadowCascade2Split", &Item::shadowCascade2Split)
        .Field("shadowCascade4Split", &Item::shadowCascade4Split)
        .Field("blendWeights", &Item::blendWeights)
        .Field("vSyncCount", &Item::vSyncCount)
        .Field("lodBias", &Item::lodBias)
        .Field("maximumLODLevel", &Item::maximumLODLevel)
        .Field("particleRaycastBudget", &Item::particleRaycastBudget)
        .Field("maxQueuedFrames", &Item::maxQueuedFrames)
        .Field("asyncUploadTimeSlice", &Item::asyncUploadTimeSlice)
        .Field("asyncUploadBufferSize", &Item::asyncUploadBufferSize);
    managed::ClassBuilder<QualityConfig::ListenerHandle>(image, gamenames::kGameNamespace, "QualityListenerHandle");
    managed::ClassBuilder<QualityConfig>(image, gamenames::kGameNamespace, "QualityConfig")
        .Parent(QuarnEngine::RegisterScriptableObjectClass())
        .Field("items", &QualityConfig::items, QualityConfigItem::StaticClass()->GetArrayClass(), managed::kFieldPublic)
        .Method("OnEnable", &QualityConfig::OnEnable)
        .Method("OnDisable", &QualityConfig::OnDisable);
    managed::ClassBuilder<QualityControlItem>(image, gamenames::kGameNamespace, "QualityControlItem")
        .Flags(managed::kClassSerializable)
        .Field("target", &QualityControlItem::target)
        .Field("enables", &QualityControlItem::enables, managed::ClassOf<bool>()->GetArrayClass(), managed::kFieldPublic);
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<QualityActivator>(image, gamenames::kGameNamespace, "QualityActivator")
        .Parent(behaviour)
        .Field("items", &QualityActivator::items, QualityControlItem::StaticClass()->GetArrayClass(),
               managed::kFieldPublic)
        .Method("OnEnable", &QualityActivator::OnEnable)
        .Method("OnDisable", &QualityActivator::OnDisable);
    managed::ClassBuilder<FrameRateSampler>(image, gamenames::kGameNamespace, "FrameRateSampler")
        .Parent(behaviour)
        .Field("samplePeriod", &FrameRateSampler::samplePeriod)
        .Field("maxDeltaTime", &FrameRateSampler::maxDeltaTime)
        .Method("OnEnable", &FrameRateSampler::OnEnable)
        .Method("Update", &FrameRateSampler::Update);
}
} // namespace VelmoraGame
