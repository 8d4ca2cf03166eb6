#pragma once
// The few things a transform needs of its game object and of the scenes, until those
// modules exist: they install these tables at start-up. Every hook may be null; a missing
// hook answers "no name", "active", "not in activation" and sends nothing.
#include <cstdint>

class GameObject;
class Transform;
class MessageIdentifier;
struct MessageData;

typedef void* SceneHandle;

struct TransformGameObjectHooks
{
    const char* (*getName)(GameObject* go) = nullptr;
    bool (*isActive)(GameObject* go) = nullptr;
    // The activation-state byte: bits 0-3 activating or deactivating, 0x10 being destroyed.
    uint8_t (*getActivationState)(GameObject* go) = nullptr;
    bool (*handlesMessage)(GameObject* go, const MessageIdentifier& message) = nullptr;
    void (*sendMessage)(GameObject* go, const MessageIdentifier& message, MessageData& data) = nullptr;
    // Re-evaluates the active-in-hierarchy state after a parent change.
    void (*parentChanged)(GameObject* go) = nullptr;
    Transform* (*getTransform)(GameObject* go) = nullptr;
    // Visits the active tagged game objects, then the other active ones, in list order,
    // until visit answers true.
    void (*forEachActive)(bool (*visit)(GameObject* go, void* user), void* user) = nullptr;
};

struct TransformSceneHooks
{
    SceneHandle (*getActiveScene)() = nullptr;
    // The last scene of the loading list, or null.
    SceneHandle (*getLoadingScene)() = nullptr;
    void (*addRootTransform)(SceneHandle scene, Transform* root) = nullptr;
    void (*removeRootTransform)(SceneHandle scene, Transform* root) = nullptr;
};

void SetTransformGameObjectHooks(const TransformGameObjectHooks* hooks);
const TransformGameObjectHooks& GetTransformGameObjectHooks();
void SetTransformSceneHooks(const TransformSceneHooks* hooks);
const TransformSceneHooks& GetTransformSceneHooks();
