#pragma once
// The internal calls of QuarnEngine.Renderer (besides the enabled flag, the first material and
// the probe query, registered with the mesh renderer's and the lighting module's calls) and of
// QuarnEngine.MaterialPropertyBlock (engine/scripting/api/MaterialPropertyBlock.h), whose
// managed object keeps its native property sheet in its first field.
void RegisterRendererScriptingCalls();
