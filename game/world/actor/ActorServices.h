#pragma once
// What the actor presentation components need of modules that are reached through tables: the
// Animator's calls (engine internal calls by name), the framework renderer's flags, property
// blocks and materials, the footprints and the audio service. Each table has a working default
// or a null form that takes the absent path (no renderer effect, no footprint, no sound);
// tests and the modules that build them fill the tables. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Vector3.h"
#include "framework/assets/AssetID.h"
#include "platform/managed/Object.h"

namespace managed
{
class Array;
}
namespace QuarnEngine
{
class Object;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
// One timed event of the controller's timed-event state behaviours: its name and a setter of
// its normalized time.
struct TimedEventRef
{
    std::string name;
    std::function<void(float)> setTime;
};

// The Animator (a managed Animator object). Defaults: the engine's calls by name.
struct ActorAnimatorCalls
{
    // The Animator on the component's game object, or null.
    managed::Ref<QuarnEngine::Object> (*find)(managed::Object* component);
    bool (*isAlive)(QuarnEngine::Object* animator);
    bool (*isActiveAndEnabled)(QuarnEngine::Object* animator);
    int32_t (*layerCount)(QuarnEngine::Object* animator);
    void (*setLayerWeight)(QuarnEngine::Object* animator, int32_t layer, float weight);
    void (*setBool)(QuarnEngine::Object* animator, int32_t hash, bool value);
    void (*setTrigger)(QuarnEngine::Object* animator, int32_t hash);
    int32_t (*getInteger)(QuarnEngine::Object* animator, int32_t hash);
    void (*setInteger)(QuarnEngine::Object* animator, int32_t hash, int32_t value);
    float (*getFloat)(QuarnEngine::Object* animator, int32_t hash);
    void (*setFloat)(QuarnEngine::Object* animator, int32_t hash, float value);
    bool (*hasController)(QuarnEngine::Object* animator);
    // The timed events of every timed-event state behaviour (the framework's AnimatorTimeline)
    // of the animator's controller, its own instances of them. Null: there are none.
    void (*timedEvents)(QuarnEngine::Object* animator, std::vector<TimedEventRef>& out);
};
// Null restores the engine's calls.
void SetActorAnimatorCalls(const ActorAnimatorCalls* calls);
const ActorAnimatorCalls& EngineActorAnimatorCalls();
const ActorAnimatorCalls& GetActorAnimatorCalls();
int32_t AnimatorHash(const char* name);

// The framework renderer (`VelmoraRenderer`) component; renderers are found by
// `VelmoraRendererClass()` (RendererGroup.h). By default the component's own flags, property
// block and origin materials; null members: that effect is absent.
struct ActorRendererServices
{
    void (*enableFlag)(QuarnEngine::Object* renderer, int32_t bit) = nullptr;
    void (*disableFlag)(QuarnEngine::Object* renderer, int32_t bit) = nullptr;
    // On the renderer's property block (made on first use).
    void (*setFloat)(QuarnEngine::Object* renderer, int32_t propertyId, float value) = nullptr;
    void (*setColor)(QuarnEngine::Object* renderer, int32_t propertyId, const QuarnEngine::Color& value) = nullptr;
    void (*dropPropertyBlock)(QuarnEngine::Object* renderer) = nullptr;
    // VelmoraRenderer.Materials get and set (an array of Material).
    managed::Ref<managed::Array> (*getMaterials)(QuarnEngine::Object* renderer) = nullptr;
    void (*setMaterials)(QuarnEngine::Object* renderer, managed::Array* materials) = nullptr;
};
void SetActorRendererServices(const ActorRendererServices& services);
ActorRendererServices FrameworkActorRendererServices();
const ActorRendererServices& GetActorRendererServices();
// The framework renderers of the component's object and its children (active ones only unless
// asked), or none without the renderer class.
void FindRenderers(managed::Object* component, bool includeInactive, std::vector<managed::Ref<QuarnEngine::Object>>& out);

// Footprints (by default the framework's footprint manager). Null: no footprints.
struct FootprintServices
{
    void (*addFootprint)(managed::Object* footprint, const QuarnEngine::Vector3& point, const QuarnEngine::Vector3& forward,
                         const QuarnEngine::Vector3& right) = nullptr;
};
void SetFootprintServices(const FootprintServices& services);
FootprintServices FrameworkFootprintServices();
const FootprintServices& GetFootprintServices();

// The framework audio service. Defaults: the audio service by bundle and asset name, at the
// transform's position; the rationed form loads the item, plays it and reports its end.
struct ActorSoundServices
{
    // Plays the asset at the transform, uncounted.
    void (*playAt)(const VelmoraRuntime::AssetID& sound, QuarnEngine::Transform* at);
    // Loads the asset as an audio item and plays it at the transform; `loaded` is called with
    // an empty error once it plays (or with the warning text when it cannot), `finished` when
    // that playback has ended.
    void (*playCounted)(const VelmoraRuntime::AssetID& sound, QuarnEngine::Transform* at,
                        std::function<void(const char* error)> loaded, std::function<void()> finished);
};
void SetActorSoundServices(const ActorSoundServices* services);
const ActorSoundServices& GetActorSoundServices();
// The engine calls of the body effects and projectiles (defaults: internal calls by name).
struct ActorEngineCalls
{
    // Object.Instantiate of a game object.
    managed::Ref<QuarnEngine::Object> (*instantiate)(QuarnEngine::Object* prefab);
    // The SkinnedMeshRenderer on the component's game object, or null.
    managed::Ref<QuarnEngine::Object> (*skinnedMeshOf)(managed::Object* component);
    // The particle systems of a game object and its children (inactive included).
    void (*particlesOf)(QuarnEngine::Object* gameObject, std::vector<managed::Ref<QuarnEngine::Object>>& out);
    void (*setShapeSkinnedMesh)(QuarnEngine::Object* system, QuarnEngine::Object* skinnedMesh);
    // ParticleSystem.Stop with children, emission only.
    void (*stopEmitting)(QuarnEngine::Object* system);
    // Object.Destroy with a delay in seconds.
    void (*destroyLater)(QuarnEngine::Object* object, float seconds);
    // Random.Range of integers: min inclusive, max exclusive.
    int32_t (*randomRangeInt)(int32_t min, int32_t max);
};
void SetActorEngineCalls(const ActorEngineCalls* calls);
const ActorEngineCalls& GetActorEngineCalls();
// One pooled instance on its way: the coroutine yields `wait` (null: nothing to wait for), then
// asks for the error text (empty: none) and the instance.
struct ActorPoolRequest
{
    managed::Ref<managed::Object> wait;
    std::function<std::string()> error;
    std::function<managed::Ref<QuarnEngine::Object>()> instance;
};
// The framework game-object pool (defaults: the pool manager singleton).
struct ActorPoolServices
{
    ActorPoolRequest (*load)(const VelmoraRuntime::AssetID& id);
    void (*release)(QuarnEngine::Object* instance);
    // A pooled copy of the prefab component's game object, answered as its component of the type.
    managed::Ref<QuarnEngine::Object> (*spawnComponent)(QuarnEngine::Object* prefabComponent, managed::Class* type);
};
void SetActorPoolServices(const ActorPoolServices* services);
const ActorPoolServices& GetActorPoolServices();

// Transform calls the actor components make (by internal-call name).
namespace ActorTransforms
{
// Transform.SetParent(parent, worldPositionStays).
void SetParent(QuarnEngine::Transform* t, QuarnEngine::Transform* parent, bool worldPositionStays);
// Transform.Find(name): a direct child by name, or null.
managed::Ref<QuarnEngine::Transform> Find(QuarnEngine::Transform* t, const char* name);
// The first descendant (itself included, depth first) with the name, or null.
managed::Ref<QuarnEngine::Transform> FindRecursive(QuarnEngine::Transform* t, const char* name);
// The game object's transform's children's layers too (LayerUtility.SetLayerRecursively).
void SetLayerRecursively(QuarnEngine::Object* gameObject, int32_t layer);
} // namespace ActorTransforms
} // namespace VelmoraGame
