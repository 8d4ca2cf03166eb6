#include "engine/core/utility/Base64.h"

namespace base64_detail
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for an alphabet character, 64 for '=', 255 for anything else.
struct DecodeTable
{
    uint8_t value[128];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 128; ++i)
            value[i] = 255;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
        value[static_cast<unsigned char>('=')] = 64;
    }
};
constexpr DecodeTable kDecode;
const uint8_t kPad = 64;
const uint8_t kInvalid = 255;

template <typename C> inline uint8_t Lookup(C c)
{
    const uint32_t u = static_cast<uint32_t>(c);
    return u < 128 ? kDecode.value[u] : kInvalid;
}

template <typename C> bool Decode(const C* text, size_t length, uint8_t* out, size_t* outLength)
{
    if (outLength != nullptr)
        *outLength = 0;
    if (length % 4 != 0 || (length > 0 && text == nullptr))
        return false;
    size_t written = 0;
    for (size_t at = 0; at < length; at += 4)
    {
        const uint8_t a = Lookup(text[at]);
        const uint8_t b = Lookup(text[at + 1]);
        const uint8_t c = Lookup(text[at + 2]);
        const uint8_t d = Lookup(text[at + 3]);
        if (a >= 64 || b >= 64 || c == kInvalid || d == kInvalid)
            return false;
        const bool last = at + 4 == length;
        if (c == kPad)
        {
            // "xx==": one byte; the low four bits of the second character are left over.
            if (!last || d != kPad || (b & 0x0F) != 0)
                return false;
            out[written++] = static_cast<uint8_t>(a << 2 | b >> 4);
            break;
        }
        if (d == kPad)
        {
            // "xxx=": two bytes; the low two bits of the third character are left over.
            if (!last || (c & 0x03) != 0)
                return false;
            out[written++] = static_cast<uint8_t>(a << 2 | b >> 4);
            out[written++] = static_cast<uint8_t>(b << 4 | c >> 2);
            break;
        }
        out[written++] = static_cast<uint8_t>(a << 2 | b >> 4);
        out[written++] = static_cast<uint8_t>(b << 4 | c >> 2);
        out[written++] = static_cast<uint8_t>(c << 6 | d);
    }
    if (outLength != nullptr)
        *outLength = written;
    return true;
}
} // namespace base64_detail

size_t Base64EncodedLength(size_t byteCount)
{
    return (byteCount + 2) / 3 * 4;
}

void Base64Encode(const void* bytes, size_t count, char* out)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    const char* alphabet = base64_detail::kAlphabet;
    size_t i = 0;
    for (; i + 3 <= count; i += 3)
    {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        *out++ = alphabet[v & 63];
    }
    if (count - i == 1)
    {
        const uint32_t v = uint32_t(in[i]) << 16;
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    }
    else if (count - i == 2)
    {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8;
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        *out++ = '=';
    }
}

size_t Base64MaxDecodedLength(size_t textLength)
{
    return textLength / 4 * 3;
}

bool Base64Decode(const char* text, size_t length, uint8_t* out, size_t* outLength)
{
    return base64_detail::Decode(text, length, out, outLength);
}

bool Base64Decode(const char16_t* text, size_t length, uint8_t* out, size_t* outLength)
{
    return base64_detail::Decode(text, length, out, outLength);
}
