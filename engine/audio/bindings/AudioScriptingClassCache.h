#pragma once
// The audio module's record of managed classes and methods of the engine assembly (the audio
// playables' classes, the clip's PCM callbacks, the configuration-change callback), looked up
// once by name; freed and built again when the scripting domain reloads.
#include <cstdint>
#include "engine/scripting/ScriptingTypes.h"

struct AudioScriptingMethod
{
    ScriptingMethodPtr method;
    uint8_t flags;
};

struct alignas(16) AudioScriptingClasses
{
    ScriptingClassPtr audioClipPlayable;
    ScriptingClassPtr audioMixerPlayable;
    ScriptingClassPtr audioPlayableOutput;
    AudioScriptingMethod invokePCMReaderCallback_Internal;
    AudioScriptingMethod invokePCMSetPositionCallback_Internal;
    AudioScriptingMethod invokeOnAudioConfigurationChanged;
    ScriptingClassPtr webCamDevice;
};

// Built (and registered for domain reloads) on first use.
AudioScriptingClasses* GetAudioScriptingClasses();
void BuildAudioScriptingClasses();
void FreeAudioScriptingClasses();
AudioScriptingClasses* GetAudioScriptingClassesPtr();
