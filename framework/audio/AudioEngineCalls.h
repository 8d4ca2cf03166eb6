#pragma once
// The engine calls the framework's audio playbacks make, over instance ids (0: none). The
// native table drives the engine's game objects, transforms and audio sources; tests may give
// their own. Main thread only.
#include <cstdint>

namespace VelmoraRuntime
{
struct AudioVector3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct AudioRotation
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

struct AudioEngineCalls
{
    // Whether the object with that id still exists (Object's alive test).
    bool (*alive)(int32_t id);
    // A new active game object with a transform; returns the game object's id.
    int32_t (*createGameObject)(const char* name);
    // GameObject.AddComponent(AudioSource); returns the source's id.
    int32_t (*addAudioSource)(int32_t gameObject);
    // The game object a component sits on.
    int32_t (*gameObjectOf)(int32_t component);
    void (*setName)(int32_t gameObject, const char* name);
    // Transform.parent = the other game object's transform (world position kept).
    void (*setParent)(int32_t gameObject, int32_t parentGameObject);
    void (*setActive)(int32_t gameObject, bool active);
    void (*dontDestroyOnLoad)(int32_t gameObject);
    // Transform.SetPositionAndRotation and Transform.localScale.
    void (*setPose)(int32_t gameObject, const AudioVector3& position, const AudioRotation& rotation,
                    const AudioVector3& localScale);
    void (*setPosition)(int32_t gameObject, const AudioVector3& position);
    // The world position, rotation and local scale of a game object's transform.
    void (*getPose)(int32_t gameObject, AudioVector3* position, AudioRotation* rotation, AudioVector3* localScale);

    // AudioSource members.
    void (*play)(int32_t source);
    void (*playDelayed)(int32_t source, float delay);
    void (*stop)(int32_t source);
    bool (*isPlaying)(int32_t source);
    float (*getVolume)(int32_t source);
    void (*setVolume)(int32_t source, float volume);
    void (*setPitch)(int32_t source, float pitch);
    float (*getTime)(int32_t source);
    void (*setTime)(int32_t source, float seconds);
    void (*setClip)(int32_t source, int32_t clip);
    void (*setOutputMixerGroup)(int32_t source, int32_t group);
    void (*setSpatialBlend)(int32_t source, float blend);
    void (*setLoop)(int32_t source, bool loop);
    // AudioClip.length in seconds (0 for none).
    float (*clipLength)(int32_t clip);

    // Seconds of real time since the service's first call (double: a float clock steps 8 ms
    // after a day, 62 ms after ten), Random.Range (float, both ends) and Random.Range (int,
    // upper bound excluded).
    double (*now)();
    float (*randomRange)(float min, float max);
    int32_t (*randomInt)(int32_t min, int32_t max);
    // The engine assertion message (execution goes on) and an error on the service's channel.
    void (*assertFailed)(const char* message);
    void (*logError)(const char* message);
    // Paused with the listener (isPlaying reads false meanwhile): the sound goes on at the resume.
    bool (*isHeld)(int32_t source);
};

// The table in use; the native engine table unless a test installed its own.
const AudioEngineCalls& GetAudioEngineCalls();
// Null restores the native table.
void SetAudioEngineCalls(const AudioEngineCalls* calls);
// The native table over the engine's object model and audio sources.
const AudioEngineCalls& NativeAudioEngineCalls();
} // namespace VelmoraRuntime
