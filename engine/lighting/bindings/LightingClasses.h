#pragma once
// The scripting classes of the lighting module: QuarnEngine.Light (the wrapper of native
// lights) and the static QuarnEngine.RenderSettings, registered in "QuarnEngine.dll".
#include "engine/scripting/api/Behaviour.h"

namespace QuarnEngine
{
class Light : public Behaviour
{
    MANAGED_OBJECT(Light)
};

// Registers the classes (each once); the engine assembly's opening calls it.
void RegisterLightingScriptingClasses();
} // namespace QuarnEngine
