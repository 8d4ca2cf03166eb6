#pragma once
// QualityConfig: the game's quality configuration asset, one item of the engine's quality
// settings per level, with the process-wide level (initially 2) and its listeners.
// QualityActivator switches objects and behaviours per level; FrameRateSampler reports the
// average frame rate over a period to the scripts. (The post effect's per-level switches come
// with the post effect.)
#include <cstdint>
#include <functional>
#include <list>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Delegate.h"

namespace managed
{
class Array;
class Image;
class String;
} // namespace managed

namespace VelmoraGame
{
class QualityConfigItem : public managed::Object
{
    MANAGED_OBJECT(QualityConfigItem)
public:
    managed::Ref<managed::String> name;
    int32_t pixelLightCount = 1;
    int32_t masterTextureLimit = 0;
    int32_t anisotropicFiltering = 1;
    int32_t antiAliasing = 0;
    bool softParticles = false;
    bool softVegetation = false;
    bool realtimeReflectionProbes = false;
    bool billboardsFaceCameraPosition = true;
    int32_t shadows = 2;
    int32_t shadowResolution = 3;
    int32_t shadowProjection = 0;
    float shadowDistance = 20.0f;
    float shadowNearPlaneOffset = 2.0f;
    int32_t shadowCascades = 0;
    float shadowCascade2Split = 0.33f;
    QuarnEngine::Vector3 shadowCascade4Split{0.067f, 0.2f, 0.467f};
    int32_t blendWeights = 4;
    int32_t vSyncCount = 1;
    float lodBias = 2.0f;
    int32_t maximumLODLevel = 0;
    int32_t particleRaycastBudget = 4096;
    int32_t maxQueuedFrames = 2;
    int32_t asyncUploadTimeSlice = 2;
    int32_t asyncUploadBufferSize = 4;
    int32_t shadowOverride = -1; // run time

    managed::String* GetName() const { return name.Get(); }
    void SetShadowOverride(int32_t value) { shadowOverride = value; }
    // Pushes every value into the engine's quality settings (buffer size before time slice).
    void ApplySettings();
};

class QualityConfig : public QuarnEngine::ScriptableObject
{
    MANAGED_OBJECT(QualityConfig)
public:
    using Listeners = std::list<std::function<void()>>;
    // A listener's registration, as scripts hold it.
    class ListenerHandle : public managed::Object
    {
        MANAGED_OBJECT(ListenerHandle)
    public:
        Listeners::iterator node;
        bool live = false;
    };

    managed::Ref<managed::Array> items; // QualityConfigItem[]

    static QualityConfig* Current();
    static int32_t GetLevel();
    // A negative level raises IndexOutOfRangeException from the apply (after it is stored).
    static void SetLevel(int32_t level);
    static managed::Ref<ListenerHandle> AddListener(std::function<void()> callback);
    static managed::Ref<ListenerHandle> AddListenerDelegate(managed::Delegate* callback);
    static void RemoveListener(ListenerHandle* handle);
    static void Unload();
    static void SetShadowOverride(int32_t index, int32_t value);
    // Back to the start-up state (level 2, no configuration, no listeners): tests.
    static void ResetForTests();

    int32_t Count() const;
    // IndexOutOfRangeException outside the list.
    QualityConfigItem* GetItem(int32_t index) const;
    QualityConfigItem* GetItemByName(managed::String* itemName) const;
    void Apply();

    void OnEnable();
    void OnDisable();
};

// One switched target: a behaviour or a game object, and its on/off flag per level.
class QualityControlItem : public managed::Object
{
    MANAGED_OBJECT(QualityControlItem)
public:
    managed::Ref<QuarnEngine::Object> target;
    managed::Ref<managed::Array> enables; // bool[]
};

class QualityActivator : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(QualityActivator)
public:
    managed::Ref<managed::Array> items; // QualityControlItem[]
    int32_t levelOverride = -1;
    managed::Ref<QualityConfig::ListenerHandle> listenerHandle;

    void SetLevel(int32_t level);
    void ResetLevel();
    void Apply(int32_t level);
    void OnEnable();
    void OnDisable();

private:
    void LevelChanged();
};

class FrameRateSampler : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(FrameRateSampler)
public:
    float samplePeriod = 5.0f;
    float maxDeltaTime = 0.1f;
    float remaining = 0.0f;
    float elapsed = 0.0f;
    int32_t frames = 0;
    managed::EventField rateChanged;

    void OnEnable();
    void Update();
    void AddRateChanged(managed::Delegate* handler) { rateChanged.Add(managed::Ref<managed::Delegate>(handler)); }
    void RemoveRateChanged(managed::Delegate* handler) { rateChanged.Remove(managed::Ref<managed::Delegate>(handler)); }
};

void RegisterQualityConfigClasses(managed::Image& image);
} // namespace VelmoraGame
