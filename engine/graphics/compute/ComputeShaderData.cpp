#include "engine/graphics/compute/ComputeShaderData.h"

#include <cstring>
#include "engine/core/containers/String.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace computeshaderdata
{
template <class TransferFunction>
void TransferName(TransferFunction& transfer, int32_t& id, const char* fieldName)
{
    core::string text(FastPropertyName::GetName(id), kMemTempAlloc);
    transfer.Transfer(text, fieldName);
    if (!transfer.IsReading())
        return;
    // The unset id's text stands for "no name"; registering it would give it an id.
    if (text == "<noninit>")
    {
        id = -1;
        return;
    }
    id = -1;
    FastPropertyName::Init(id, text.c_str());
}
} // namespace computeshaderdata

template <class TransferFunction>
void ComputeShaderParam::Transfer(TransferFunction& transfer)
{
    computeshaderdata::TransferName(transfer, name, "name");
    transfer.Transfer(type, "type");
    transfer.Transfer(offset, "offset");
    transfer.Transfer(arraySize, "arraySize");
    transfer.Transfer(rowCount, "rowCount");
    transfer.Transfer(colCount, "colCount");
}

template <class TransferFunction>
void ComputeShaderCB::Transfer(TransferFunction& transfer)
{
    computeshaderdata::TransferName(transfer, name, "name");
    transfer.Transfer(byteSize, "byteSize");
    transfer.Transfer(params, "params");
    transfer.Align();
}

template <class TransferFunction>
void ComputeShaderResource::Transfer(TransferFunction& transfer)
{
    computeshaderdata::TransferName(transfer, name, "name");
    computeshaderdata::TransferName(transfer, generatedName, "generatedName");
    transfer.Transfer(bindPoint, "bindPoint");
    transfer.Transfer(counter, "counter");
}

template <class TransferFunction>
void ComputeShaderBuiltinSampler::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(sampler, "sampler");
    transfer.Transfer(bindPoint, "bindPoint");
}

template <class TransferFunction>
void ComputeShaderKernel::Transfer(TransferFunction& transfer)
{
    computeshaderdata::TransferName(transfer, name, "name");
    transfer.Transfer(cbs, "cbs");
    transfer.Align();
    transfer.Transfer(textures, "textures");
    transfer.Align();
    transfer.Transfer(builtinSamplers, "builtinSamplers");
    transfer.Align();
    transfer.Transfer(inBuffers, "inBuffers");
    transfer.Align();
    transfer.Transfer(outBuffers, "outBuffers");
    transfer.Align();
    transfer.Transfer(code, "code", 1);
    transfer.Align();
    // Always written as three values. Every reader consumes all stored values (a longer list
    // must not leave the stream in its middle) and keeps the first three; values past a
    // shorter stored list keep what they held.
    ComputeThreadGroupList stored;
    if (!transfer.IsReading())
        stored.assign(threadGroupSize, threadGroupSize + 3);
    transfer.Transfer(stored, "threadGroupSize");
    if (transfer.IsReading())
        for (size_t i = 0; i < stored.size() && i < 3; ++i)
            threadGroupSize[i] = stored[i];
}

template <class TransferFunction>
void ComputeShaderVariant::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(targetRenderer, "targetRenderer");
    transfer.Transfer(targetLevel, "targetLevel");
    transfer.Transfer(kernels, "kernels");
    transfer.Align();
    transfer.Transfer(constantBuffers, "constantBuffers");
    transfer.Align();
    transfer.Transfer(resourcesResolved, "resourcesResolved");
    transfer.Align();
}

#define COMPUTE_SHADER_DATA_INSTANTIATE(T)                                                                             \
    template void T::Transfer(BinaryWriteTransfer&);                                                                   \
    template void T::Transfer(BinaryReadTransfer&);                                                                    \
    template void T::Transfer(SwappedBinaryReadTransfer&);                                                             \
    template void T::Transfer(TypeTreeBuildTransfer&);                                                                 \
    template void T::Transfer(TypeTreeReadTransfer&);
COMPUTE_SHADER_DATA_INSTANTIATE(ComputeShaderParam)
COMPUTE_SHADER_DATA_INSTANTIATE(ComputeShaderCB)
COMPUTE_SHADER_DATA_INSTANTIATE(ComputeShaderResource)
COMPUTE_SHADER_DATA_INSTANTIATE(ComputeShaderBuiltinSampler)
COMPUTE_SHADER_DATA_INSTANTIATE(ComputeShaderKernel)
COMPUTE_SHADER_DATA_INSTANTIATE(ComputeShaderVariant)
#undef COMPUTE_SHADER_DATA_INSTANTIATE
