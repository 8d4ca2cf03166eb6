#pragma once
// The internal calls of QuarnEngine.MeshFilter, QuarnEngine.MeshRenderer and the renderers'
// material and enabled members.
void RegisterMeshRendererScriptingCalls();
