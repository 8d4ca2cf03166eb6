#pragma once
// The internal calls of QuarnEngine.SkinnedMeshRenderer.
void RegisterSkinnedMeshRendererScriptingCalls();
