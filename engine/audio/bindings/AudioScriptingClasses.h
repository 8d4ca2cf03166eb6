#pragma once
// The scripting side's audio wrapper classes (named and derived as their native classes, no
// fields of their own) and the registration of the audio internal calls.
#include <cstdint>
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/QuarnEngineObject.h"

namespace managed
{
class Image;
}

namespace QuarnEngine
{
enum class AudioRolloffMode : int32_t
{
    Logarithmic = 0,
    Linear = 1,
    Custom = 2,
};

enum class AudioVelocityUpdateMode : int32_t
{
    Auto = 0,
    Fixed = 1,
    Dynamic = 2,
};

class AudioBehaviour : public Behaviour
{
    MANAGED_OBJECT(AudioBehaviour)
};

class AudioSource : public AudioBehaviour
{
    MANAGED_OBJECT(AudioSource)
};

class AudioListener : public AudioBehaviour
{
    MANAGED_OBJECT(AudioListener)
};

class AudioClip : public Object
{
    MANAGED_OBJECT(AudioClip)
};

// The classes in the engine assembly (once; later calls answer the same records).
void RegisterAudioScriptingClasses(managed::Image& image);
} // namespace QuarnEngine

// The 71 internal calls of "QuarnEngine.AudioSource" (registering again replaces them), and the
// wrapper classes when the engine assembly opens.
void RegisterAudioScriptingCalls();
