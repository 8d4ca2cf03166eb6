#include "framework/ui/components/RawImageBytes.h"

#include <cstring>
#include "engine/core/utility/PictureBounds.h"

// The pictures these bytes name are decoded by the texture loader into 32-bit pixels: the sides
// allowed here stay within the bound every picture reader keeps.
static_assert(uint64_t(VelmoraRuntime::kRawImageMaxSide) * uint64_t(VelmoraRuntime::kRawImageMaxSide) * 4 <=
                  kMaxDecodedPictureBytes,
              "raw image sides past the decoded picture bound");

namespace VelmoraRuntime
{
namespace rawimagebytes_detail
{
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]); }
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }
bool SideOk(uint32_t v) { return v >= 1 && v <= uint32_t(kRawImageMaxSide); }

RawImageBytesInfo InspectPng(const uint8_t* b, size_t n)
{
    RawImageBytesInfo info;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n < 8 || std::memcmp(b, kSignature, 8) != 0)
        return info;
    size_t at = 8;
    bool first = true, data = false;
    while (n - at >= 12)
    {
        const uint32_t length = Be32(b + at);
        if (length > n - at - 12)
            return info;
        const uint8_t* type = b + at + 4;
        if (first)
        {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13)
                return info;
            const uint32_t w = Be32(b + at + 8), h = Be32(b + at + 12);
            if (!SideOk(w) || !SideOk(h))
                return info;
            info.width = int32_t(w);
            info.height = int32_t(h);
            first = false;
        }
        else if (std::memcmp(type, "IDAT", 4) == 0)
            data = true;
        else if (std::memcmp(type, "IEND", 4) == 0)
        {
            info.ok = data;
            info.png = true;
            return info;
        }
        at += 12 + size_t(length);
    }
    return info;
}

RawImageBytesInfo InspectJpeg(const uint8_t* b, size_t n)
{
    RawImageBytesInfo info;
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return info;
    size_t at = 2;
    bool frame = false;
    while (at < n)
    {
        if (b[at] != 0xFF)
            return info;
        while (at < n && b[at] == 0xFF)
            ++at;
        if (at >= n)
            return info;
        const uint8_t marker = b[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD8 || marker == 0xD9)
            return info;
        if (n - at < 2)
            return info;
        const uint32_t length = Be16(b + at);
        if (length < 2 || length > n - at)
            return info;
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof)
        {
            if (length < 8)
                return info;
            const uint32_t h = Be16(b + at + 3), w = Be16(b + at + 5);
            if (!SideOk(w) || !SideOk(h))
                return info;
            info.width = int32_t(w);
            info.height = int32_t(h);
            frame = true;
        }
        if (marker == 0xDA)
        {
            // The entropy-coded scan follows; the frame header must have come first.
            info.ok = frame;
            return info;
        }
        at += length;
    }
    return info;
}
} // namespace rawimagebytes_detail

RawImageBytesInfo InspectRawImageBytes(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size == 0)
        return RawImageBytesInfo();
    return bytes[0] == 0x89 ? rawimagebytes_detail::InspectPng(bytes, size) : rawimagebytes_detail::InspectJpeg(bytes, size);
}

} // namespace VelmoraRuntime
