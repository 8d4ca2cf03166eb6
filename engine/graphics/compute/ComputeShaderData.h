#pragma once
// The stored records of a compute shader: variants per graphics renderer and level, their
// kernels (program bytes, the resources each binds, thread-group size) and constant-buffer
// layouts, with one transfer per record. Names are shader property ids stored as their text.
// Nothing here interprets the data; ComputeShader picks a variant and creates its programs.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/object/serialize/SerializeTraits.h"

struct ComputeShaderParam
{
    int32_t name = -1;
    int32_t type = 0;
    int32_t offset = 0;
    int32_t arraySize = 0;
    int32_t rowCount = 0;
    int32_t colCount = 0;
    // A name's length word and five numbers: the fewest bytes one stored parameter takes.
    static const uint64_t kMinimumStreamSize = 24;
    static const char* GetTypeString() { return "ComputeShaderParam"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ComputeShaderCB
{
    int32_t name = -1;
    int32_t byteSize = 0;
    dynamic_array<ComputeShaderParam> params;
    static const uint64_t kMinimumStreamSize = 12;
    static const char* GetTypeString() { return "ComputeShaderCB"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ComputeShaderResource
{
    int32_t name = -1;
    int32_t generatedName = -1;
    int32_t bindPoint = 0;
    ComputeBufferCounter counter = {0, 0};
    static const uint64_t kMinimumStreamSize = 20;
    static const char* GetTypeString() { return "ComputeShaderResource"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ComputeShaderBuiltinSampler
{
    uint32_t sampler = 0;
    int32_t bindPoint = 0;
    static const uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "ComputeShaderBuiltinSampler"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ComputeShaderKernel
{
    int32_t name = -1;
    dynamic_array<ComputeShaderResource> cbs;
    dynamic_array<ComputeShaderResource> textures;
    dynamic_array<ComputeShaderBuiltinSampler> builtinSamplers;
    dynamic_array<ComputeShaderResource> inBuffers;
    dynamic_array<ComputeShaderResource> outBuffers;
    dynamic_array<uint8_t> code;
    uint32_t threadGroupSize[3] = {0, 0, 0};
    // Name, six list counts and the thread-group count.
    static const uint64_t kMinimumStreamSize = 32;
    static const char* GetTypeString() { return "ComputeShaderKernel"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ComputeShaderVariant
{
    int32_t targetRenderer = 0;
    int32_t targetLevel = 0;
    dynamic_array<ComputeShaderKernel> kernels;
    dynamic_array<ComputeShaderCB> constantBuffers;
    bool resourcesResolved = false;
    static const uint64_t kMinimumStreamSize = 20;
    static const char* GetTypeString() { return "ComputeShaderVariant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// The counter record of a buffer resource, stored as "ComputeBufferCounter" {"bindpoint", "offset"}.
template <>
struct SerializeTraits<ComputeBufferCounter>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "ComputeBufferCounter"; }
    template <typename TransferFunction>
    static void Transfer(ComputeBufferCounter& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.bindPoint, "bindpoint");
        transfer.Transfer(data.offset, "offset");
    }
};

// The thread-group size's stored list: a "staticvector" of unsigned ints.
struct ComputeThreadGroupList : dynamic_array<uint32_t>
{
    ComputeThreadGroupList() : dynamic_array<uint32_t>(kMemTempAlloc) {}
};
template <>
struct SerializeTraits<ComputeThreadGroupList> : SerializeContainerTraits<ComputeThreadGroupList>
{
    static const char* GetTypeString() { return "staticvector"; }
};

// The text a property id is stored as ("<noninit>" for an unset id) and its inverse, which
// registers a name seen for the first time and reads "<noninit>" back as unset.
namespace computeshaderdata
{
template <class TransferFunction>
void TransferName(TransferFunction& transfer, int32_t& id, const char* fieldName);
}
