#include "engine/core/utility/HexString.h"
#include <cstdint>

void BytesToHexString(const void* bytes, size_t count, char* outText)
{
    static const char kDigits[] = "0123456789abcdef";
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i)
    {
        outText[2 * i] = kDigits[in[i] >> 4];
        outText[2 * i + 1] = kDigits[in[i] & 0xF];
    }
}

namespace
{
inline uint8_t HexDigitValue(char c)
{
    const int v = static_cast<unsigned char>(c);
    if (v <= '9')
        return static_cast<uint8_t>(v - '0');
    if (v <= 'Z')
        return static_cast<uint8_t>(v - 55);
    return static_cast<uint8_t>(v - 87);
}
} // namespace

void HexStringToBytes(const char* text, size_t count, void* outBytes)
{
    uint8_t* out = static_cast<uint8_t*>(outBytes);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>((HexDigitValue(text[2 * i]) << 4) | (HexDigitValue(text[2 * i + 1]) & 0xF));
}
