#pragma once
// Registers the internal calls of QuarnEngine.Shader (finding shaders, property ids, LOD,
// render queue, the global keywords, global property values and the global render pipeline),
// QuarnEngine.Material (every property kind by id, arrays and lists, keywords, passes, tags,
// creation, copies and interpolation) and QuarnEngine.ShaderVariantCollection. Runs with the
// shader classes' registration, before the scripting runtime starts; registering again
// replaces the same entries.
#include <cstdint>

void RegisterShaderScriptingCalls();

// The device buffer handle of a compute buffer's native object (the managed buffer's first
// field). Filled by the compute module; null: every buffer reads as handle 0.
typedef int32_t (*ComputeBufferHandleFunc)(void* nativeBuffer);
void SetComputeBufferHandleHook(ComputeBufferHandleFunc hook);
