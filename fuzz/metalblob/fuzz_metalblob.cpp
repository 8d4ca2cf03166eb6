// Program and compute blob parsing must stay inside the blob: the first bytes decide between
// the two forms' edge cases (offsets at, past and inside the header, names without a
// terminator, blobs shorter than the threadgroup record).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/metal/GpuProgramMetal.h"
#include "engine/graphics/device/metal/MetalCompute.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "platform/metal/MtlDevice.h"
#include "platform/metal/MtlObject.h"
#include "platform/metal/MtlStates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static mtl::Device* device = []
    {
        mtl::Device* d = mtl::Device::Create(mtl::DeviceProfile());
        SetMetalDeviceObject(d);
        return d;
    }();
    (void)device;
    void* pool = mtl::AutoreleasePoolPush();
    // Exact-size copies, so that any read past the blob is caught.
    std::vector<uint8_t> blob(data, data + size);
    GpuProgramMetal* program =
        CreateGpuProgramMetal(size & 1 ? kGpuProgramMetalVS : kGpuProgramMetalFS, blob.data(), blob.size());
    if (program == nullptr)
        __builtin_trap();
    // A program with a function came from a blob with a terminated entry name before the source.
    if (program->GetFunction() != nullptr && (size < 5 || !program->IsSupported()))
        __builtin_trap();
    QUARN_DELETE(program, kMemGfxDevice);

    size_t sourceLength = 0;
    uint32_t threads[3];
    const bool parsed = ParseMetalComputeBlob(blob.data(), blob.size(), &sourceLength, threads);
    if (parsed != (size >= 12) || (parsed && sourceLength != size - 12))
        __builtin_trap();
    if (parsed)
        mtl::Release(CompileMetalLibrary(reinterpret_cast<const char*>(blob.data()), sourceLength, false));
    mtl::AutoreleasePoolPop(pool);
    return 0;
}
