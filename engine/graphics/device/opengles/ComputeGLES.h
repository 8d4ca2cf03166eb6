#pragma once
// Compute on the OpenGL ES device: the kernel description a compute program's resources are
// resolved into (the compute shader module reads it), the constant-buffer and uniform lists
// ResolveComputeProgramResources fills, the records UpdateComputeResources reads, and the
// memory-barrier clock.
//
// The barrier clock: every barrier type has a last-issued stamp, every resource a shader
// writes carries a written stamp, and a barrier is issued only when a resource about to be
// read was written after the last barrier of its type.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDeviceTypes.h"

// What the device fills when it resolves a compute program's resources.
struct ComputeKernelDescription
{
    struct ConstantBufferBinding
    {
        int32_t nameId;
        int32_t bindPoint;
        int32_t size;
    };
    struct TextureBinding
    {
        int32_t nameId;
        int32_t bindPoint;
        int32_t binding;
        int32_t samplerBinding;
    };
    struct BufferBinding
    {
        int32_t nameId;
        int32_t bindPoint;
        uint32_t bindingWord;
    };
    struct ImageBinding
    {
        int32_t nameId;
        int32_t bindPoint;
        int32_t binding;
    };

    int32_t threadGroupSize[3] = {0, 0, 0};
    dynamic_array<ConstantBufferBinding> constantBuffers{kMemGfxDevice};
    dynamic_array<TextureBinding> textures{kMemGfxDevice};
    dynamic_array<BufferBinding> buffers{kMemGfxDevice};
    dynamic_array<ComputeBufferCounter> bufferCounters{kMemGfxDevice}; // parallel to buffers
    dynamic_array<ImageBinding> images{kMemGfxDevice};
};

// A plain uniform of a compute program; also SetComputeUniform's parameter record.
struct ComputeUniformGLES
{
    int32_t nameId;
    int32_t location; // or the byte offset inside its constant buffer
    int32_t type;     // 0 float, 1 int, other unsigned
    int32_t rows;
    int32_t columns;
    int32_t arraySize;
};

struct ComputeConstantBufferGLES
{
    int32_t nameId = -1;
    dynamic_array<ComputeUniformGLES> uniforms{kMemGfxDevice};
};

// The two lists ResolveComputeProgramResources appends to (passed as void*).
typedef dynamic_array<ComputeConstantBufferGLES> ComputeConstantBufferListGLES;
typedef dynamic_array<ComputeUniformGLES> ComputeUniformListGLES;

// UpdateComputeResources' arrays. Textures: bind word = unit in the low 16 bits, index into
// the sampler-key array in the high 16 bits (0xFFFF: no sampler). Read buffers: binding word.
// Random-write resources: binding word with bit 31 set binds the texture as an image on the
// unit in the remaining bits, else the buffer at that binding. The counters array (may be
// null) runs parallel to the read buffers, then to the random-write resources.
struct ComputeTextureBindingGLES
{
    TextureID texture;
    uint32_t bindWord;
};
struct ComputeBufferBindingGLES
{
    ComputeBufferID buffer;
    uint32_t bindWord;
};
struct ComputeRandomWriteBindingGLES
{
    ComputeBufferID buffer;
    TextureID texture;
    uint32_t bindWord;
};

// Barrier types in clock order, with their GL bits.
enum GLBarrierType : int32_t
{
    kGLBarrierVertexAttribArray = 0,
    kGLBarrierElementArray,
    kGLBarrierUniform,
    kGLBarrierTextureFetch,
    kGLBarrierShaderImageAccess,
    kGLBarrierCommand,
    kGLBarrierPixelBuffer,
    kGLBarrierTextureUpdate,
    kGLBarrierBufferUpdate,
    kGLBarrierFramebuffer,
    kGLBarrierTransformFeedback,
    kGLBarrierAtomicCounter,
    kGLBarrierShaderStorage,
    kGLBarrierTypeCount
};
extern const uint32_t kGLBarrierBits[kGLBarrierTypeCount];

enum : uint32_t
{
    kGLRequiredBarriersAfterFlush = 0x3C2F,
    kGLRequiredBarriersIndirectDraw = 0x3C6F,
    kGLRequiredBarriersDispatch = 0x382C,
    kGLSharedCounterSlots = 256,
    kGLRandomWriteSlots = 8,
};

struct GLBarrierClockGLES
{
    uint64_t last[kGLBarrierTypeCount] = {};
    uint64_t counter = 1;
    uint32_t pending = 0;
    uint32_t required = 0;

    void Reset() { *this = GLBarrierClockGLES(); }
    // The bit of type i joins the pending mask when `stamp` is newer than its last barrier.
    void OweIfNewer(int32_t type, uint64_t stamp)
    {
        if (stamp > last[type])
            pending |= kGLBarrierBits[type];
    }
};

// The compute record of a compute-kind device buffer (BufferGLES::computeRecord).
class BufferGLES;
struct ComputeBufferRecordGLES
{
    BufferGLES* buffer = nullptr;
    uint64_t writeStamp = 0;
    int32_t counterBinding = -1;
    int32_t counterOffset = 0;
    int32_t counterSlot = -1;
    uint64_t counterStamp = 0;
    TextureID view = 0; // buffer-texture view, made when first needed
};
