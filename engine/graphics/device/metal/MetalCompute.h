#pragma once
// Compute programs of the Metal device and the records UpdateComputeResources reads.
//
// Compute blob: Metal source text, then the threadgroup size as three little-endian 32-bit
// values (the last 12 bytes); the entry point is "computeMain".
#include <cstddef>
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

namespace mtl
{
class ComputePipelineState;
}

struct MetalComputeProgram
{
    mtl::ComputePipelineState* pipeline; // owned by the device's compute pipeline map
    uint32_t threadsX, threadsY, threadsZ;
};

// UpdateComputeResources' arrays: textures {id, bind word: texture index low 16 bits, sampler
// index high 16 bits}, buffers {id, bind index}, random-write entries {buffer id, texture id,
// bind word: top bit set = the texture at the remaining bits, else the buffer at that index}.
struct MetalComputeTextureBinding
{
    TextureID texture;
    uint32_t bindWord;
};
struct MetalComputeBufferBinding
{
    ComputeBufferID buffer;
    int32_t bindIndex;
};
struct MetalComputeRandomWriteBinding
{
    ComputeBufferID buffer;
    TextureID texture;
    uint32_t bindWord;
};

// Splits a compute blob; false (nothing read outside the blob) when it is shorter than 12 bytes.
bool ParseMetalComputeBlob(const uint8_t* blob, size_t length, size_t* sourceLength, uint32_t threads[3]);
