#pragma once
// The two choices a render loop makes before drawing with a material's shader: whether the
// quality level allows a subshader (soft vegetation), and which subshader of a replacement
// shader stands in for the material's (by the value of one tag).
#include <cstdint>
#include <utility>
#include "engine/core/containers/DynamicArray.h"

namespace ShaderKit
{
class RuntimeShader;
}

// Per camera: tag values already looked up, by tag id.
struct ReplacementTagCache
{
    dynamic_array<std::pair<int32_t, int32_t>> entries{kMemTempAlloc};
    // 0 when the tag id has no entry.
    int32_t Find(int32_t tagID) const;
    void Set(int32_t tagID, int32_t value);
};

// What the shader system answers about a subshader's options (null: it requires none).
struct ShaderPassFilterHooks
{
    bool (*subShaderRequiresSoftVegetation)(const ShaderKit::RuntimeShader& shader, int subShaderIndex) = nullptr;
};
ShaderPassFilterHooks& GetShaderPassFilterHooks();

// The current quality level's soft-vegetation switch (false without quality settings).
bool IsSoftVegetationEnabled();
// True unless the subshader requires soft vegetation while the quality level has it off.
bool IsSubShaderAllowedByQuality(const ShaderKit::RuntimeShader* shader, int subShaderIndex);
// The subshader of `replacement` to draw with, or -1: without a replacement the material
// shader's active subshader; a tag id of 0 or below gives 0; otherwise the first subshader of
// the replacement whose tags hold the tag with the material's value (from the cache, else the
// material shader's active subshader); -1 when the value is 0 or no subshader matches.
int FindReplacementSubShader(const ShaderKit::RuntimeShader* materialShader, const ShaderKit::RuntimeShader* replacement,
                             int32_t tagID, const ReplacementTagCache& cache);
