#pragma once
// The sample's settings with the game's classes: the game's assembly registered (once per
// process), the bootstrap on the first scene's root object, and the framework's scheduler and
// the Lua bridge's per-frame looper listed as scripts (so that the game can add them at run
// time), with the Lua bridge's assembly among the assemblies.
#include "tools/sample/SampleContent.h"

namespace samplegame
{
// Registers the game's assembly ("VelmoraGame.dll") with the managed runtime; later
// calls do nothing.
void RegisterGameAssemblyOnce();
// The settings the generator writes the sample with; the engine must have started.
samplecontent::ProjectSettings GameSampleSettings();
} // namespace samplegame
