// Input: the bytes of a picture as a download or a file delivers them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "framework/ui/components/RawImageBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const VelmoraRuntime::RawImageBytesInfo info = VelmoraRuntime::InspectRawImageBytes(data, size);
    if (info.ok && (info.width < 1 || info.height < 1 || info.width > VelmoraRuntime::kRawImageMaxSide ||
                    info.height > VelmoraRuntime::kRawImageMaxSide))
        std::abort();
    return 0;
}
