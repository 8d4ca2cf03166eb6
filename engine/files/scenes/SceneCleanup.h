#pragma once
// The player-level clean-up around scene loads: destroying the scene's game objects before a
// scene replaces it, and tidying up after a load has finished. Steps that reach modules not
// built here go through SceneCleanupHooks (null: the module is absent).

struct SceneCleanupHooks
{
    // The graphics device finishes its pending work (before the unload).
    void (*finishGraphicsWork)() = nullptr;
    // Temporary render textures not used this frame are released.
    void (*releaseUnusedTemporaryRenderTextures)() = nullptr;
    // The graphics device releases what it no longer needs.
    void (*releaseUnusedGraphicsResources)() = nullptr;
    void (*updateCameraManager)() = nullptr;
    // The current quality level is applied again.
    void (*reapplyQualityLevel)() = nullptr;
};
SceneCleanupHooks& GetSceneCleanupHooks();

// Engine callback array 10: after a scene load has finished; ().
const int kDidFinishSceneLoadCallbacks = 10;

// Destroys every game object that is neither persistent nor kept (flag bits 0x108000), roots
// first, lets the scene manager drop its loaded scenes, fires the scene-objects-unloaded
// callbacks (array 3) and prints "UnloadTime: %f ms\n". Returns the milliseconds taken.
float UnloadSceneGameObjects();
void AfterSceneLoadCleanup();
