#pragma once
// The internal calls of QuarnEngine.LODGroup: the group's reference point, size, fade mode,
// animated cross-fading and enabled state, its level count, the bounds recalculation from its
// renderers, and the manager's cross-fade animation duration.
void RegisterLODGroupScriptingCalls();
