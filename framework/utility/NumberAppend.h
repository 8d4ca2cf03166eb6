#pragma once
// Appends integers and floats to a text builder without making temporary strings: the padded
// field is appended first, then the digits are written into it from its end backwards.
#include <cstdint>

namespace managed
{
class StringBuilder;
}

namespace VelmoraRuntime
{
class NumberAppend
{
public:
    // Digit characters for values 0 to 15.
    static const char16_t Digits[16];
    static const int32_t DefaultDecimalPlaces = 5;
    static const char16_t DefaultPadChar = u'0';

    // Right-aligned in a field of max(padWidth, digit count) characters. A base outside 2..16
    // logs an assertion and appends nothing.
    static managed::StringBuilder* AppendUnsigned(managed::StringBuilder* builder, uint32_t value, int32_t padWidth,
                                                  char16_t padChar, uint32_t base);
    static managed::StringBuilder* AppendUnsigned(managed::StringBuilder* builder, uint32_t value);
    static managed::StringBuilder* AppendUnsigned(managed::StringBuilder* builder, uint32_t value, int32_t padWidth);
    static managed::StringBuilder* AppendUnsigned(managed::StringBuilder* builder, uint32_t value, int32_t padWidth,
                                                  char16_t padChar);
    // '-' first for a negative value, then the padded magnitude.
    static managed::StringBuilder* AppendInt(managed::StringBuilder* builder, int32_t value, int32_t padWidth,
                                             char16_t padChar, uint32_t base);
    static managed::StringBuilder* AppendInt(managed::StringBuilder* builder, int32_t value);
    static managed::StringBuilder* AppendInt(managed::StringBuilder* builder, int32_t value, int32_t padWidth);
    static managed::StringBuilder* AppendInt(managed::StringBuilder* builder, int32_t value, int32_t padWidth,
                                             char16_t padChar);
    // 0 places: rounded half away from zero. Otherwise the truncated integer part, '.', and the
    // fraction rounded to the places, zero-padded; a fraction that rounds up to a whole unit
    // carries into the integer part (1.999 with 2 places gives 2.00).
    static managed::StringBuilder* AppendFloat(managed::StringBuilder* builder, float value, int32_t decimalPlaces,
                                               int32_t padWidth, char16_t padChar);
    static managed::StringBuilder* AppendFloat(managed::StringBuilder* builder, float value);
    static managed::StringBuilder* AppendFloat(managed::StringBuilder* builder, float value, int32_t decimalPlaces);
    static managed::StringBuilder* AppendFloat(managed::StringBuilder* builder, float value, int32_t decimalPlaces,
                                               int32_t padWidth);

private:
    NumberAppend() = delete;
};
} // namespace VelmoraRuntime
