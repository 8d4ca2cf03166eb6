#pragma once
// The process-wide shader keyword registry: every keyword name the engine meets (materials,
// shader programs, global keyword calls, plug-in configurations) gets a small dense index,
// at most kMaxShaderKeywords of them, so that a set of keywords is a fixed 256-bit mask.
// Any thread may look names up; an index never changes once given, and names stay valid
// until Cleanup.
#include <cstddef>
#include <cstdint>

enum
{
    kMaxShaderKeywords = 256,
    kBuiltinShaderKeywordCount = 32,
};

namespace ShaderKeywords
{
// Creates the empty registry and registers the 32 built-in names at their fixed indices.
// Runs with the runtime's initialisation; a second call does nothing.
void Initialize();
// Frees every name copy and the registry. Runs with the runtime's clean-up.
void Cleanup();
bool IsInitialized();

// The index of the name, registering it when new. 255 once the registry is full (the name
// then shares the bit of the keyword at index 255, and an error lists every registered
// name, once per distinct text). -1 for a null name or while no registry exists.
int GetKeywordIndex(const char* name);
// The same for a name that is not NUL-terminated.
int GetKeywordIndex(const char* name, size_t length);
// The name registered with the index; "" when none is.
const char* GetKeywordName(int index);
// The number of registered names.
int GetKeywordCount();
} // namespace ShaderKeywords
