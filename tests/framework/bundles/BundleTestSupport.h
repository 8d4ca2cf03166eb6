#pragma once
// The engine as the bundle classes see it in tests: the web request stack (real, over the
// loopback server), temporary persistent-data and streaming-assets folders, a steerable
// unscaled frame time and stand-ins for the engine's bundle loads from files (a file whose
// text begins with "BUNDLE" is a bundle).
#include <cstdint>
#include <string>
#include <vector>
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class Object;
}

namespace bundletest
{
struct BundleFake
{
    std::string persistentPath;
    std::string streamingPath;
    float unscaledDeltaTime = 0.02f;
    // Device loads finish when polled the first time (else they wait for `loadsDone`).
    bool loadsDone = true;
    // Every load: "sync:<path>:<crc>:<offset>" or "async:<path>:<crc>:<offset>".
    std::vector<std::string> loads;
    // Time.time, and every AssetBundle.Unload: "<path>:<0|1>".
    float time = 0.0f;
    std::vector<std::string> unloads;
    // Asset loads from bundles: a bundle file holding " asset:<name>" has that asset. Every
    // scene load: "<name>:<additive>:<mustCompleteNextFrame>".
    std::vector<std::string> scenes;
    // Scene loads are refused (the call answers null, as the engine does for an unknown scene).
    bool refuseScenes = false;
    float operationProgress = 0.5f;
};
BundleFake& Fake();

// Once per program the runtime and stand-ins; each call makes fresh temporary folders (removed
// at the next call) and resets the fake.
void Start();
// The path a bundle wrapper was loaded from ("" when not one of the stand-in's bundles).
std::string BundlePath(const QuarnEngine::Object* bundle);
// The asset name a stand-in asset was loaded as ("" when not one).
std::string AssetName(const QuarnEngine::Object* asset);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
} // namespace bundletest
