#pragma once
// The nine internal calls of QuarnEngine.TextGenerator over the native TextGenerationOutput:
// Init, Dispose_cpp, the populate call, the box, the counts and the three list copies. Every
// call but Init and Dispose_cpp raises NullReferenceException "GetRef" without an output.

// Registers the nine calls (again: the same entries replaced).
void RegisterTextGeneratorScriptingCalls();
