#pragma once
// The scripting classes of the sprite module (QuarnEngine.Sprite, QuarnEngine.SpriteRenderer and the static
// QuarnEngine.Sprites.DataUtility, registered in "QuarnEngine.dll") and their internal calls, with
// "QuarnEngine.R2I.SpriteAtlasManager::Register".
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/QuarnEngineObject.h"

namespace QuarnEngine
{
class Sprite : public Object
{
    MANAGED_OBJECT(Sprite)
};

class SpriteRenderer : public Renderer
{
    MANAGED_OBJECT(SpriteRenderer)
};

// Registers the classes (each once); the engine assembly's opening calls it.
void RegisterSpriteScriptingClasses();
} // namespace QuarnEngine

// Registers the internal calls and queues the classes for the engine assembly.
void RegisterSpriteScriptingCalls();
