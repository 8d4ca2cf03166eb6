#pragma once
// The internal calls of QuarnEngine.GUILayer (the camera's layer and its hit test),
// QuarnEngine.GUITexture, QuarnEngine.LensFlare and QuarnEngine.Graphics::Internal_DrawTexture.
// Calls on a managed object without its live native component raise NullReferenceException.
void RegisterEffectsScriptingCalls();
