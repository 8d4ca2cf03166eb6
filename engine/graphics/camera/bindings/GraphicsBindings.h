#pragma once
// Registers the internal calls of QuarnEngine.Camera, QuarnEngine.QualitySettings and
// QuarnEngine.Rendering.GraphicsSettings (the program calls it before the scripting runtime
// starts; registering again replaces the same entries).
void RegisterGraphicsScriptingCalls();
