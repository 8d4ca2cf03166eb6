#pragma once
// The scripting classes of the canvas module: QuarnEngine.CanvasRenderer and
// QuarnEngine.CanvasGroup, the wrappers of the native components ("QuarnEngine.dll").
// QuarnEngine.Canvas is declared with the scripting API's module classes.
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/Component.h"

namespace QuarnEngine
{
class CanvasRenderer : public Component
{
    MANAGED_OBJECT(CanvasRenderer)
};

class CanvasGroup : public Behaviour
{
    MANAGED_OBJECT(CanvasGroup)
};

// Registers the classes (each once).
void RegisterCanvasScriptingClasses();
} // namespace QuarnEngine
