#pragma once
// Registers the internal calls of QuarnEngine.Mesh (registering again replaces the same
// entries).
void RegisterMeshScriptingCalls();
