#pragma once
// Loading the first scene of the build: scene 0 of the build settings as "level0" with its
// shared assets "sharedassets0.assets", in load mode 2.

class LoadSceneOperation;

// Asynchronously: the load operation (the caller releases it); otherwise the scene is loaded
// at once and the answer is null. Null as well when there is no first scene to load.
LoadSceneOperation* PlayerLoadFirstScene(bool asynchronous);
// What the platform layer calls: finishes earlier loading, fires willLoadFirstScene, lets a VR
// device show its own start-up screen instead, else PlayerLoadFirstScene.
LoadSceneOperation* PlayerLoadFirstSceneChecked(bool asynchronous);

// Set by a VR module: true when the device shows its own start-up screen (it is then asked to).
typedef bool (*VRStartupScreenHook)();
void SetVRStartupScreenHook(VRStartupScreenHook hook);
