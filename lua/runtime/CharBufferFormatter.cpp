#include "lua/runtime/CharBufferFormatter.h"

namespace VelmoraLua
{
namespace charbufferformatter_detail
{
constexpr uint8_t PairEntry(int i)
{
    return uint8_t(((i / 10) << 4) | (i % 10));
}
// The invariant culture's negative sign: the only culture this runtime formats with.
const char16_t kNegativeSign[] = u"-";
const int32_t kNegativeSignLength = 1;

// The thread's formatter, made on its first use and reused for as long as the thread runs.
thread_local CharBufferFormatter tFormatter;
} // namespace charbufferformatter_detail

#define VELMORA_PAIR_ROW(t)                                                                                        \
    charbufferformatter_detail::PairEntry(t * 10 + 0), charbufferformatter_detail::PairEntry(t * 10 + 1),         \
        charbufferformatter_detail::PairEntry(t * 10 + 2), charbufferformatter_detail::PairEntry(t * 10 + 3),     \
        charbufferformatter_detail::PairEntry(t * 10 + 4), charbufferformatter_detail::PairEntry(t * 10 + 5),     \
        charbufferformatter_detail::PairEntry(t * 10 + 6), charbufferformatter_detail::PairEntry(t * 10 + 7),     \
        charbufferformatter_detail::PairEntry(t * 10 + 8), charbufferformatter_detail::PairEntry(t * 10 + 9)
const uint8_t CharBufferFormatter::kDigitPairs[100] = {
    VELMORA_PAIR_ROW(0), VELMORA_PAIR_ROW(1), VELMORA_PAIR_ROW(2), VELMORA_PAIR_ROW(3), VELMORA_PAIR_ROW(4),
    VELMORA_PAIR_ROW(5), VELMORA_PAIR_ROW(6), VELMORA_PAIR_ROW(7), VELMORA_PAIR_ROW(8), VELMORA_PAIR_ROW(9)};
#undef VELMORA_PAIR_ROW

int32_t CharBufferFormatter::AppendInt32(char16_t* destination, int32_t value)
{
    CharBufferFormatter* f = &charbufferformatter_detail::tFormatter;
    // A nested call on the same thread (the slot is taken) works on a formatter of its own.
    CharBufferFormatter nested;
    if (f->m_InUse) [[unlikely]]
        f = &nested;
    f->m_InUse = true;
    int32_t written;
    if (uint32_t(value) + 99999999u <= 199999998u) [[likely]]
        written = f->FormatFast(destination, value);
    else
        written = f->FormatGeneral(destination, value);
    f->m_InUse = false;
    return written;
}

// A group v (0..9999) through the digit-pair table; a full group keeps its four digits.
inline char16_t* CharBufferFormatter::WriteGroup(char16_t* out, uint32_t v, bool full)
{
    if (v >= 100 || full)
    {
        uint32_t high = (v * 5243) >> 19; // v / 100 for v < 10000
        uint32_t pair = kDigitPairs[high];
        if (v >= 1000 || full)
            *out++ = char16_t(0x30 + (pair >> 4));
        *out++ = char16_t(0x30 + (pair & 0xF));
        pair = kDigitPairs[v - high * 100];
        out[0] = char16_t(0x30 + (pair >> 4));
        out[1] = char16_t(0x30 + (pair & 0xF));
        return out + 2;
    }
    uint32_t pair = kDigitPairs[v];
    if (v >= 10)
        *out++ = char16_t(0x30 + (pair >> 4));
    *out++ = char16_t(0x30 + (pair & 0xF));
    return out;
}

inline char16_t* CharBufferFormatter::WriteSign(char16_t* out)
{
    for (int32_t i = 0; i < charbufferformatter_detail::kNegativeSignLength; ++i)
        *out++ = charbufferformatter_detail::kNegativeSign[i];
    return out;
}

int32_t CharBufferFormatter::FormatFast(char16_t* destination, int32_t value)
{
    char16_t* out = destination;
    uint32_t magnitude = uint32_t(value);
    m_NonNegative = value >= 0;
    if (!m_NonNegative)
    {
        out = WriteSign(out);
        magnitude = 0u - magnitude;
    }
    if (magnitude > 9999)
    {
        uint32_t high = magnitude / 10000;
        out = WriteGroup(out, high, false);
        out = WriteGroup(out, magnitude - high * 10000, true);
    }
    else
        out = WriteGroup(out, magnitude, false);
    m_Position = int32_t(out - destination);
    return m_Position;
}

// Magnitudes of 10^8 and more: the part above 10^8 (at most two digits) without leading
// zeros, then the eight digits below it as two full four-digit groups.
int32_t CharBufferFormatter::FormatGeneral(char16_t* destination, int32_t value)
{
    char16_t* out = destination;
    m_NonNegative = value >= 0;
    uint32_t magnitude = m_NonNegative ? uint32_t(value) : 0u - uint32_t(value);
    if (!m_NonNegative)
        out = WriteSign(out);
    uint32_t high = magnitude / 100000000u;
    uint32_t low = magnitude - high * 100000000u;
    uint32_t upperLow = low / 10000;
    out = WriteGroup(out, high, false);
    out = WriteGroup(out, upperLow, true);
    out = WriteGroup(out, low - upperLow * 10000, true);
    m_DigitCount = high >= 10 ? 10 : 9;
    m_Position = int32_t(out - destination);
    return m_Position;
}
} // namespace VelmoraLua
