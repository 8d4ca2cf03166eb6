#pragma once
// Building the run-time shader from a shader's stored form: the default property sheet,
// subshaders, normal, use and grab passes, the fixed-function state, the stage programs and
// their variants (each located in the shader's program data, checked against the device's
// program types, tier and resource limits), and channel bindings. Everything read here comes
// from asset files: indices and counts are checked before use and a rejected variant, pass
// or subshader is dropped alone.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/Object.h"

class Shader;
class ShaderErrors;
class ShaderSubProgram;
struct SerializedShader;
struct SerializedSubShader;
struct SerializedPass;
struct SerializedProgram;
struct SerializedShaderState;
struct SerializedSubProgram;
struct ParserBindChannels;

namespace ShaderKit
{
class RuntimeShader;
class SubShader;
class Pass;
class Program;
class ShaderState;

enum ConstantBufferUsage : int32_t
{
    kConstantBufferOrdinary = 0,
    kConstantBufferInstancing = 1,
    kConstantBufferBuiltinPerDraw = 2,
};

// Null when no subshader is left (the console says why unless the form asks for silence).
RuntimeShader* CreateRuntimeShader(const SerializedShader& parsed, dynamic_array<PPtr<Shader>>& dependencies,
                                   bool shaderIsBaked, Shader* shader);
SubShader* CreateSubShader(const SerializedSubShader& parsed, dynamic_array<PPtr<Shader>>& dependencies,
                           bool shaderIsBaked, Shader* shader);
Pass* CreateNormalPass(const SerializedPass& parsed, dynamic_array<PPtr<Shader>>& dependencies, Shader* shader);
Pass* CreateGrabPass(const SerializedPass& parsed);
void ConvertPassState(const SerializedPass& parsed, ShaderState& state);
// The first variant added gets its GPU program at once (an unsupported one is dropped and the
// next takes its place), so a stage has a ready default; the others are created on first use.
// `usedProperties` (the pass's used property ids) is given to every variant before that.
Program* CreateProgram(const SerializedProgram& parsed, int stage, dynamic_array<PPtr<Shader>>& dependencies,
                       Shader* shader, dynamic_array<int32_t>* usedProperties = nullptr);
ShaderSubProgram* CreateSubProgram(const SerializedSubProgram& parsed, dynamic_array<PPtr<Shader>>& dependencies,
                                   Shader* shader);
bool CheckGpuProgramType(int32_t type, Shader* shader);

bool IsValidChannelBinding(int32_t source, int32_t target, ShaderErrors* errors);
// Valid pairs only; target -1 adds no pair. The source's bit is set either way.
void AddChannelBinding(ParserBindChannels& bindings, int32_t source, int32_t target, bool validate,
                       ShaderErrors* errors);

// The usage code of a constant buffer of that name and size on the running renderer.
int32_t GetConstantBufferUsage(const char* name, int32_t size, Shader* shader);
} // namespace ShaderKit
