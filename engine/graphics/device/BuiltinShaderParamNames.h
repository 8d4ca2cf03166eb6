#pragma once
// The names of the engine-provided shader parameters: per-draw matrices, built-in vectors,
// matrices and textures. Each group is a {name, index} table sorted by strcmp (canonical
// names, aliases and array names together); the vector and matrix groups also count the
// elements of the array that starts at an index (1 elsewhere). Built once at start-up by
// the property-name registry and read without a lock afterwards.
#include <cstdint>

void InitBuiltinShaderParamNames();
void CleanupBuiltinShaderParamNames();
bool AreBuiltinShaderParamNamesInitialized();

// The index is written only when the name is found.
bool FindBuiltinPerDrawMatrix(const char* name, int* index);
bool FindBuiltinVector(const char* name, int* index);
bool FindBuiltinMatrix(const char* name, int* index);
bool FindBuiltinTexture(const char* name, int* index);

// 1 outside the table (or before initialisation).
uint16_t GetBuiltinVectorArraySize(int index);
uint16_t GetBuiltinMatrixArraySize(int index);

// "<noninit>" outside 0..18, 0..112 and 0..22.
const char* GetBuiltinMatrixName(int index);
const char* GetBuiltinVectorName(int index);
const char* GetBuiltinTextureName(int index);

// The same tables under the names the shader side uses.
namespace BuiltinParamNameTables
{
inline void Create() { InitBuiltinShaderParamNames(); }
inline void Destroy() { CleanupBuiltinShaderParamNames(); }
inline bool FindVector(const char* name, int* index) { return FindBuiltinVector(name, index); }
inline bool FindMatrix(const char* name, int* index) { return FindBuiltinMatrix(name, index); }
inline bool FindTexture(const char* name, int* index) { return FindBuiltinTexture(name, index); }
} // namespace BuiltinParamNameTables
