#pragma once
// Decimal text of a signed 32-bit integer written straight into a caller's UTF-16 buffer, so
// that pooled strings can append numbers without an intermediate string. One formatter per
// thread is reused; the negative sign is the invariant culture's "-".
#include <cstdint>

namespace VelmoraLua
{
class CharBufferFormatter
{
public:
    // Writes the text at `destination` and answers the characters written. The caller
    // guarantees room for ten digits and the sign (the pooled string reserves 16).
    static int32_t AppendInt32(char16_t* destination, int32_t value);

    // Entry i holds the tens digit of i in bits 4..7 and the units digit in bits 0..3.
    static const uint8_t kDigitPairs[100];

private:
    int32_t FormatFast(char16_t* destination, int32_t value);
    int32_t FormatGeneral(char16_t* destination, int32_t value);
    static char16_t* WriteGroup(char16_t* out, uint32_t group, bool full);
    static char16_t* WriteSign(char16_t* out);

    // The last call's characters written, sign and significant digits.
    int32_t m_Position = 0;
    bool m_NonNegative = true;
    int32_t m_DigitCount = 0;
    bool m_InUse = false;
};
} // namespace VelmoraLua
