#pragma once
// What a transform needs of the scenes, until the scene module exists: it installs this table at
// start-up. Every hook may be null; a missing hook answers "no scene" and records nothing.
#include <cstdint>

class Transform;

typedef void* SceneHandle;

struct TransformSceneHooks
{
    SceneHandle (*getActiveScene)() = nullptr;
    // The last scene of the loading list, or null.
    SceneHandle (*getLoadingScene)() = nullptr;
    void (*addRootTransform)(SceneHandle scene, Transform* root) = nullptr;
    void (*removeRootTransform)(SceneHandle scene, Transform* root) = nullptr;
};

void SetTransformSceneHooks(const TransformSceneHooks* hooks);
const TransformSceneHooks& GetTransformSceneHooks();
