#pragma once
// The internal calls of QuarnEngine.GUILayer (the camera's layer and its hit test),
// QuarnEngine.GUITexture, QuarnEngine.LensFlare; fills the mesh bindings' texture drawing (Graphics.DrawTexture) with
// DrawGUITexture.
// Calls on a managed object without its live native component raise NullReferenceException.
void RegisterEffectsScriptingCalls();
