#pragma once
// Shaders destroyed together (the engine's end destroys every one): each shader's destruction
// gives the materials that use it the error shader, which takes a walk of the whole object table
// (whose size is its most crowded moment's, not what is left). Within a batch the materials are
// mended once, in one walk, when the batch ends, as they would have been shader by shader.
// Main thread, under the object lock; only shaders may be destroyed within the batch.
#include <cstddef>

class ShaderDestructionBatch
{
public:
    ShaderDestructionBatch();
    ~ShaderDestructionBatch();
    ShaderDestructionBatch(const ShaderDestructionBatch&) = delete;
    ShaderDestructionBatch& operator=(const ShaderDestructionBatch&) = delete;
};

// The walks of the object table the mending of materials has made (each mends the materials of
// one shader, or of a batch).
size_t GetMaterialMendingWalks();
