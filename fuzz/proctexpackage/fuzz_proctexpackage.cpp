// Packages arrive inside asset bundles and serialized files: any bytes must be parsed, linked
// and computed without a crash, a hang or an out-of-bounds access. The input is a package; the
// same bytes are also offered to the runtime as a linked blob.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "platform/proctexkit/ProcTexKit.h"

namespace
{
std::vector<uint8_t> gInputPixels;

void FuzzOutput(SubstanceHandle* handle, uint32_t index, size_t)
{
    SubstanceKitOutputDesc desc;
    if (substanceHandleOutputDescription(handle, index, &desc) != 0)
        return;
    SubstanceKitImage image;
    if (substanceHandleTakeOutputs(handle, 2, desc.identifier, 1, &image) == 0)
        ::operator delete(image.buffer);
}

void FuzzInputImage(SubstanceHandle*, uint32_t, SubstanceKitImageRequest* request)
{
    gInputPixels.assign(size_t(request->width) * request->height * 8, 0x5A);
    request->image.buffer = gInputPixels.data();
    request->image.width = uint16_t(request->width);
    request->image.height = uint16_t(request->height);
    request->image.pixelFormat = request->pixelFormat;
}

void ComputeAll(SubstanceHandle* handle)
{
    // The output sizes stay the package's own: the compute bounds what it makes by its work cap.
    SubstanceKitInputDesc in;
    for (uint32_t i = 0; substanceHandleInputDescription(handle, i, &in) == 0; ++i)
    {
        const bool outputSize = in.type == kSubstanceKitInputInt2 && std::strcmp(in.name, "$outputsize") == 0;
        if (!outputSize && in.type != kSubstanceKitInputImage)
        {
            const int32_t value[4] = {3, 1, 2, 0};
            substanceHandlePushValue(handle, 0, i, in.type, value, nullptr);
        }
    }
    std::vector<uint32_t> ids;
    SubstanceKitOutputDesc out;
    for (uint32_t i = 0; substanceHandleOutputDescription(handle, i, &out) == 0; ++i)
        ids.push_back(out.identifier);
    substanceHandlePushOutputList(handle, 2, ids.data(), uint32_t(ids.size()), 0);
    substanceHandleCompute(handle, 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SubstanceContext* context = nullptr;
    if (substanceRuntimeContextCreate(&context, nullptr, kSubstanceRuntimeVersion, 0) != 0)
        return 0;
    substanceRuntimeSetCallback(context, kSubstanceCallbackOutput, reinterpret_cast<SubstanceKitCallback>(&FuzzOutput));
    substanceRuntimeSetCallback(context, kSubstanceCallbackInputImage,
                                reinterpret_cast<SubstanceKitCallback>(&FuzzInputImage));
    SubstanceLinkerContext* linkerContext = nullptr;
    SubstanceLinkerHandle* linker = nullptr;
    if (substanceLinkerContextCreate(&linkerContext, kSubstanceLinkerVersion, kSubstanceLinkerTarget) == 0 &&
        substanceLinkerHandleCreate(&linker, linkerContext) == 0 &&
        substanceLinkerHandlePushAssemblyMemory(linker, data, size) == 0)
    {
        // Twice, so that every identifier collides once.
        substanceLinkerHandlePushAssemblyMemory(linker, data, size);
        const void* blob = nullptr;
        size_t bytes = 0;
        SubstanceHandle* handle = nullptr;
        if (substanceLinkerHandleLink(linker, &blob, &bytes) == 0 &&
            substanceHandleInit(&handle, context, blob, bytes, nullptr) == 0)
        {
            ComputeAll(handle);
            substanceHandleFree(handle);
        }
    }
    if (linker != nullptr)
        substanceLinkerHandleFree(linker);
    if (linkerContext != nullptr)
        substanceLinkerContextFree(linkerContext);
    // The same bytes as a linked blob (a blob read back from elsewhere is outside data too).
    SubstanceHandle* direct = nullptr;
    if (size != 0 && substanceHandleInit(&direct, context, data, size, nullptr) == 0)
    {
        ComputeAll(direct);
        substanceHandleFree(direct);
    }
    substanceRuntimeContextRelease(context);
    return 0;
}
