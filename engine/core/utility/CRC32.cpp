#include "engine/core/utility/CRC32.h"
#include <zlib.h>

uint32_t CRC32Update(uint32_t crc, const void* bytes, size_t length)
{
    // zlib's crc32 inverts on entry and exit; undo both so the running value stays raw.
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uLong c = static_cast<uLong>(~crc);
    while (length > 0)
    {
        // crc32 takes a 32-bit length.
        const uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        c = crc32(c, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return ~static_cast<uint32_t>(c);
}
