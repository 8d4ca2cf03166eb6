#pragma once
// The structure check of picture bytes from outside (downloads, files on the device) that the
// URL image loader runs before and after the engine's decoder. No dependencies: fuzzed alone.
#include <cstddef>
#include <cstdint>

namespace VelmoraRuntime
{
// What the bytes of a picture from outside claim, checked before they go to the decoder: a PNG
// (signature, an IHDR first, every chunk inside the data, IDAT and IEND present) or a baseline or
// progressive JPEG (start marker, every segment inside the data, a frame header before the scan),
// with sides of 1 to kMaxSide. Anything else, or a picture the decoder answers with another size
// (its error picture), is refused.
struct RawImageBytesInfo
{
    bool ok = false;
    bool png = false;
    int32_t width = 0;
    int32_t height = 0;
};
constexpr int32_t kRawImageMaxSide = 8192;
RawImageBytesInfo InspectRawImageBytes(const uint8_t* bytes, size_t size);
} // namespace VelmoraRuntime
