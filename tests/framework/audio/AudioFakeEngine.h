#pragma once
// A fake of the audio engine calls: objects by id with the source state the playbacks set, a
// clock the test moves, scripted random draws and the assertion and error texts.
#include <deque>
#include <map>
#include <string>
#include <vector>
#include "framework/audio/AudioEngineCalls.h"

namespace audiofakeengine
{
struct FakeObject
{
    bool alive = true;
    bool isSource = false;
    std::string name;
    int32_t gameObject = 0; // for a source: its game object; for a game object: itself
    int32_t parent = 0;
    bool active = true;
    bool dontDestroy = false;
    VelmoraRuntime::AudioVector3 position, scale{1, 1, 1};
    VelmoraRuntime::AudioRotation rotation;
    // Source state.
    bool playing = false;
    bool held = false; // paused with the listener
    float delayed = 0.0f;
    float volume = 1.0f, pitch = 1.0f, time = 0.0f, spatialBlend = 0.0f;
    int32_t clip = 0, group = 0;
    bool loop = false;
    int plays = 0;
};

struct FakeEngine
{
    std::map<int32_t, FakeObject> objects;
    std::map<int32_t, float> clipLengths;
    int32_t nextId = 1000;
    double now = 1.0;
    // Draws of Random.Range: floats in (-1, 1) or (0, sum) and ints; empty: 0 and min.
    std::deque<float> floats;
    std::deque<int32_t> ints;
    std::vector<std::string> asserts;
    std::vector<std::string> errors;

    FakeObject& Obj(int32_t id) { return objects.at(id); }
    int32_t Clip(float length);
    // The game object of a source.
    FakeObject& GO(int32_t source) { return objects.at(objects.at(source).gameObject); }
};

// Installs a fresh fake (and clears the audio host); Stop restores the native table.
FakeEngine& Start();
void Stop();
} // namespace audiofakeengine
