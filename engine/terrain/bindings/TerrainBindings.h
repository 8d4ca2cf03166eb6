#pragma once
// The scripting side of the terrain data: the managed class QuarnEngine.TerrainData (the wrapper
// of native terrain data, registered in "QuarnEngine.dll") and its internal calls: eight constant
// limits and the alphamap resolution of a terrain data; and QuarnEngine.Terrain with its terrain
// data.
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/QuarnEngineObject.h"

namespace QuarnEngine
{
class TerrainData : public Object
{
    MANAGED_OBJECT(TerrainData)
};

// The terrain component as scripts see it.
class Terrain : public Behaviour
{
    MANAGED_OBJECT(Terrain)
};

// Registers the class (once); the engine assembly's opening calls it.
void RegisterTerrainScriptingClasses();
} // namespace QuarnEngine

// Registers the internal calls and queues the class registration with the engine assembly.
void RegisterTerrainScriptingCalls();

// The limits scripts read.
constexpr int32_t kTerrainMaximumResolution = 34816;
