#pragma once
// Registers the internal calls of QuarnEngine.Shader (finding shaders by name, property ids,
// LOD) and QuarnEngine.Material (shader, render queue, colours, floats, textures and keywords
// named by string). Runs with the shader classes' registration, before the scripting runtime
// starts; registering again replaces the same entries.
void RegisterShaderScriptingCalls();
