#pragma once
// Level content helpers: SceneAssetLoader (a scene delivered as an asset, loaded additively
// through the framework's asset manager when first enabled, its roots shown and hidden with the
// component, unloaded when it goes), AnimatorTimeFitter (the current state replayed to last a
// given time; size and yaw for the scripts) and MaterialSwitcher (named material sets put on a
// renderer). The animator, scene and renderer services are reached through
// InteractionServices (filled from the engine; tests put their own in).
#include <cstdint>
#include <functional>
#include <string>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector2.h"
#include "framework/assets/AssetID.h"

namespace managed
{
class Array;
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
class Component;
class Object;
} // namespace QuarnEngine

namespace VelmoraGame
{
// The current state of an animator layer: its full-path hash, length and speed.
struct AnimatorStateRecord
{
    int32_t fullPathHash = 0;
    float length = 0.0f;
    float speed = 0.0f;
};

struct InteractionServices
{
    // The Animator of a game object (null when none); the state of a layer; speed; Play by hash
    // at a normalised time; a manual update; Animator.StringToHash.
    managed::Ref<QuarnEngine::Component> (*animatorOf)(QuarnEngine::Object* gameObject) = nullptr;
    AnimatorStateRecord (*currentState)(QuarnEngine::Component* animator, int32_t layer) = nullptr;
    void (*setSpeed)(QuarnEngine::Component* animator, float speed) = nullptr;
    void (*play)(QuarnEngine::Component* animator, int32_t hash, int32_t layer, float normalizedTime) = nullptr;
    void (*update)(QuarnEngine::Component* animator, float seconds) = nullptr;
    int32_t (*stringToHash)(const std::string& name) = nullptr;
    // Scenes: the asset manager's load (mode 1 adds) with its completion; a loaded scene by name
    // (0 when none); validity; the roots' activation; an asynchronous unload. Absent members:
    // nothing happens.
    void (*loadScene)(const VelmoraRuntime::AssetID& id, int32_t mode, std::function<void()> done) = nullptr;
    int32_t (*sceneByName)(const std::string& name) = nullptr;
    bool (*sceneValid)(int32_t handle) = nullptr;
    managed::Ref<managed::Array> (*sceneRoots)(int32_t handle) = nullptr;
    void (*unloadScene)(int32_t handle) = nullptr;
    // The framework renderer's materials (absent: renderers take shared materials).
    void (*setFrameworkMaterials)(QuarnEngine::Object* frameworkRenderer, managed::Array* materials) = nullptr;
    void (*setSharedMaterials)(QuarnEngine::Component* renderer, managed::Array* materials) = nullptr;
};
InteractionServices& GetInteractionServices();
void InstallEngineInteractionServices();

class SceneAssetLoader : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(SceneAssetLoader)
public:
    VelmoraRuntime::AssetID sceneAsset;
    bool loading = false;
    int32_t scene = 0;
    bool destroyed = false;
    // One of the loaders the shared scene counts (it goes when the last lets go).
    bool holding = false;

    // The fixed six-character scene-file suffix taken off the asset name.
    static const char* const kSceneSuffix;
    static std::string SceneName(const std::string& assetName);
    static void SetRootsActive(int32_t handle, bool active);
    void OnEnable();
    void OnDisable();
    void OnDestroy();

private:
    bool Valid(int32_t handle) const;
    // The shared load of `name` ended: every loader waiting for it holds the scene it made.
    static void LoadEnded(const std::string& name);
};

class AnimatorTimeFitter : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AnimatorTimeFitter)
public:
    QuarnEngine::Vector2 referenceSize{0, 0};
    managed::Ref<QuarnEngine::Component> animator;
    float recordedSpeed = 1.0f;
    float recordedLength = 0.0f;

    void Start();
    void PlayFitted(float start, float duration);
    void SetSize(float width, float height);
    void SetYaw(float degrees);
};

class MaterialRecord : public managed::Object
{
    MANAGED_OBJECT(MaterialRecord)
public:
    managed::Ref<managed::String> name;
    managed::Ref<managed::Array> materials;
};

class MaterialSwitcher : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(MaterialSwitcher)
public:
    managed::Ref<QuarnEngine::Component> targetRenderer;
    // MaterialRecord entries.
    managed::Ref<managed::Array> materialSets;

    void Apply(int32_t index);
    void ApplyNamed(managed::String* name);

private:
    void ApplySet(const MaterialRecord& set);
};

void RegisterSceneAndAnimationClasses(managed::Image& image);
} // namespace VelmoraGame
