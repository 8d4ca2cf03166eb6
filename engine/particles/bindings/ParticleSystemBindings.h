#pragma once
// The scripting side of the particle system: the QuarnEngine.ParticleSystem wrapper class and
// the internal calls of its playback, state and main-module members.
#include "engine/scripting/api/Component.h"

namespace QuarnEngine
{
class ParticleSystem : public Component
{
    MANAGED_OBJECT(ParticleSystem)
};
// Registers the class in "QuarnEngine.dll" (once); the engine assembly's opening calls it.
void RegisterParticleSystemScriptingClasses();
} // namespace QuarnEngine

// The internal calls (and the class at the engine assembly's opening). Running it again is harmless.
void RegisterParticleSystemScriptingCalls();
