#include "engine/core/utility/UTF8.h"

namespace
{
const uint32_t kReplacementChar = 0xFFFD;
const uint32_t kMaxBMP = 0xFFFF;
const uint32_t kMaxLegalUTF32 = 0x10FFFF;
const uint32_t kSurHighStart = 0xD800;
const uint32_t kSurHighEnd = 0xDBFF;
const uint32_t kSurLowStart = 0xDC00;
const uint32_t kSurLowEnd = 0xDFFF;

// Number of continuation bytes announced by a lead byte (5- and 6-byte forms are announced but
// never legal).
inline int TrailingBytes(uint8_t lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

const uint32_t kOffsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                      0x03C82080u, 0xFA082080u, 0x82082080u};
const uint8_t kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
} // namespace

bool IsValidUTF8Sequence(const uint8_t* bytes, int length)
{
    if (length < 1 || length > 4)
        return false;
    const uint8_t lead = bytes[0];
    // Continuation bytes after the second one.
    for (int i = length - 1; i >= 2; --i)
        if (bytes[i] < 0x80 || bytes[i] > 0xBF)
            return false;
    if (length >= 2)
    {
        const uint8_t a = bytes[1];
        if (a > 0xBF)
            return false;
        switch (lead)
        {
        case 0xE0:
            if (a < 0xA0)
                return false;
            break;
        case 0xED:
            if (a > 0x9F)
                return false;
            break;
        case 0xF0:
            if (a < 0x90)
                return false;
            break;
        case 0xF4:
            if (a > 0x8F)
                return false;
            break;
        default:
            if (a < 0x80)
                return false;
            break;
        }
    }
    if (lead >= 0x80 && lead < 0xC2)
        return false;
    if (lead > 0xF4)
        return false;
    return true;
}

UTFConversionResult DecodeUTF8ToUTF16(const uint8_t** source, const uint8_t* sourceEnd, UTF16Char** target,
                                      bool lenient)
{
    UTFConversionResult result = kUTFConversionOK;
    const uint8_t* s = *source;
    UTF16Char* t = *target;
    while (s < sourceEnd)
    {
        const int extra = TrailingBytes(*s);
        if (extra >= sourceEnd - s)
        {
            result = kUTFSourceExhausted;
            break;
        }
        if (!IsValidUTF8Sequence(s, extra + 1))
        {
            result = kUTFSourceIllegal;
            break;
        }
        uint32_t ch = 0;
        for (int i = 0; i <= extra; ++i)
        {
            ch = (ch << 6) + s[i];
        }
        ch -= kOffsetsFromUTF8[extra];

        if (ch <= kMaxBMP)
        {
            if (ch >= kSurHighStart && ch <= kSurLowEnd)
            {
                if (!lenient)
                {
                    result = kUTFSourceIllegal;
                    break;
                }
                *t++ = static_cast<UTF16Char>(kReplacementChar);
            }
            else
            {
                *t++ = static_cast<UTF16Char>(ch);
            }
        }
        else if (ch > kMaxLegalUTF32)
        {
            if (!lenient)
            {
                result = kUTFSourceIllegal;
                break;
            }
            *t++ = static_cast<UTF16Char>(kReplacementChar);
        }
        else
        {
            // Outside the basic plane: one replacement unit, never a surrogate pair, so that one
            // unit per input byte always suffices.
            *t++ = static_cast<UTF16Char>(kReplacementChar);
        }
        s += extra + 1;
    }
    *source = s;
    *target = t;
    return result;
}

UTFConversionResult EncodeUTF16ToUTF8(const UTF16Char** source, const UTF16Char* sourceEnd, uint8_t** target,
                                      uint8_t* targetEnd, bool lenient)
{
    UTFConversionResult result = kUTFConversionOK;
    const UTF16Char* s = *source;
    uint8_t* t = *target;
    while (s < sourceEnd)
    {
        const UTF16Char* start = s;
        uint32_t ch = *s++;
        if (ch >= kSurHighStart && ch <= kSurHighEnd)
        {
            if (s < sourceEnd && *s >= kSurLowStart && *s <= kSurLowEnd)
            {
                ch = ((ch - kSurHighStart) << 10) + (*s - kSurLowStart) + 0x10000;
                ++s;
            }
            else if (!lenient)
            {
                // A high surrogate followed by anything else, or by nothing.
                s = start;
                result = kUTFSourceIllegal;
                break;
            }
        }
        else if (!lenient && ch >= kSurLowStart && ch <= kSurLowEnd)
        {
            s = start;
            result = kUTFSourceIllegal;
            break;
        }

        int bytesToWrite;
        if (ch < 0x80)
            bytesToWrite = 1;
        else if (ch < 0x800)
            bytesToWrite = 2;
        else if (ch < 0x10000)
            bytesToWrite = 3;
        else
            bytesToWrite = 4;

        if (targetEnd - t < bytesToWrite)
        {
            s = start;
            result = kUTFTargetExhausted;
            break;
        }
        for (int i = bytesToWrite - 1; i >= 1; --i)
        {
            t[i] = static_cast<uint8_t>((ch & 0x3F) | 0x80);
            ch >>= 6;
        }
        t[0] = static_cast<uint8_t>(ch | kFirstByteMark[bytesToWrite]);
        t += bytesToWrite;
    }
    *source = s;
    *target = t;
    return result;
}

bool UTF8ToUTF16(const char* text, size_t byteLength, UTF16Char* outUnits, int& outUnitCount)
{
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    UTF16Char* t = outUnits;
    const UTFConversionResult r = DecodeUTF8ToUTF16(&s, s + byteLength, &t, true);
    if (r == kUTFSourceIllegal)
    {
        outUnitCount = 0;
        return false;
    }
    outUnitCount = static_cast<int>(t - outUnits);
    return true;
}

bool UTF16ToUTF8(const UTF16Char* units, int unitCount, char* outBytes, int& outByteCount)
{
    if (unitCount < 0)
        unitCount = 0;
    const UTF16Char* s = units;
    uint8_t* t = reinterpret_cast<uint8_t*>(outBytes);
    const UTFConversionResult r =
        EncodeUTF16ToUTF8(&s, s + unitCount, &t, t + static_cast<size_t>(unitCount) * 4, true);
    if (r == kUTFSourceIllegal)
    {
        outByteCount = 0;
        return false;
    }
    outByteCount = static_cast<int>(t - reinterpret_cast<uint8_t*>(outBytes));
    return true;
}
