#include "framework/utility/NumberAppend.h"

#include <cmath>
#include "engine/scripting/api/Assert.h"
#include "platform/managed/StringBuilder.h"

namespace VelmoraRuntime
{
const char16_t NumberAppend::Digits[16] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7',
                                           u'8', u'9', u'A', u'B', u'C', u'D', u'E', u'F'};

managed::StringBuilder* NumberAppend::AppendUnsigned(managed::StringBuilder* builder, uint32_t value,
                                                     int32_t padWidth, char16_t padChar, uint32_t base)
{
    QUARN_ASSERT_CALL(IsTrue, base >= 2 && base <= 16);
    // Base 0 divides by zero and base 1 never ends: the field is left out.
    if (base < 2 || base > 16)
        return builder;
    int32_t digits = 1;
    for (uint32_t rest = value; rest >= base; rest /= base)
        ++digits;
    int32_t width = padWidth > digits ? padWidth : digits;
    builder->AppendRepeat(padChar, width);
    int32_t position = builder->get_Length() - 1;
    uint32_t rest = value;
    for (int32_t i = 0; i < digits; ++i)
    {
        builder->set_Chars(position--, Digits[rest % base]);
        rest /= base;
    }
    return builder;
}
managed::StringBuilder* NumberAppend::AppendUnsigned(managed::StringBuilder* builder, uint32_t value)
{
    return AppendUnsigned(builder, value, 0, DefaultPadChar, 10);
}
managed::StringBuilder* NumberAppend::AppendUnsigned(managed::StringBuilder* builder, uint32_t value, int32_t padWidth)
{
    return AppendUnsigned(builder, value, padWidth, DefaultPadChar, 10);
}
managed::StringBuilder* NumberAppend::AppendUnsigned(managed::StringBuilder* builder, uint32_t value, int32_t padWidth,
                                                     char16_t padChar)
{
    return AppendUnsigned(builder, value, padWidth, padChar, 10);
}

managed::StringBuilder* NumberAppend::AppendInt(managed::StringBuilder* builder, int32_t value, int32_t padWidth,
                                                char16_t padChar, uint32_t base)
{
    if (value < 0)
    {
        builder->Append(u'-');
        return AppendUnsigned(builder, 0u - uint32_t(value), padWidth, padChar, base);
    }
    return AppendUnsigned(builder, uint32_t(value), padWidth, padChar, base);
}
managed::StringBuilder* NumberAppend::AppendInt(managed::StringBuilder* builder, int32_t value)
{
    return AppendInt(builder, value, 0, DefaultPadChar, 10);
}
managed::StringBuilder* NumberAppend::AppendInt(managed::StringBuilder* builder, int32_t value, int32_t padWidth)
{
    return AppendInt(builder, value, padWidth, DefaultPadChar, 10);
}
managed::StringBuilder* NumberAppend::AppendInt(managed::StringBuilder* builder, int32_t value, int32_t padWidth,
                                                char16_t padChar)
{
    return AppendInt(builder, value, padWidth, padChar, 10);
}

namespace numberappend_detail
{
// Truncation towards zero, held inside the 32-bit range (the cast alone is undefined there).
int32_t TruncateToInt(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}
} // namespace numberappend_detail

managed::StringBuilder* NumberAppend::AppendFloat(managed::StringBuilder* builder, float value, int32_t decimalPlaces,
                                                  int32_t padWidth, char16_t padChar)
{
    if (decimalPlaces <= 0)
    {
        float rounded = value >= 0 ? value + 0.5f : value - 0.5f;
        return AppendInt(builder, numberappend_detail::TruncateToInt(rounded), padWidth, padChar, 10);
    }
    int32_t whole = numberappend_detail::TruncateToInt(value);
    float fraction = std::fabs(value - float(whole));
    uint32_t unit = 1;
    for (int32_t i = 0; i < decimalPlaces; ++i)
    {
        fraction *= 10.0f;
        if (unit <= UINT32_MAX / 10)
            unit *= 10;
    }
    uint32_t digits = fraction + 0.5f >= 4294967295.0f ? UINT32_MAX : uint32_t(fraction + 0.5f);
    // A fraction that rounds up to a whole unit belongs to the integer part, not after the point.
    if (digits >= unit && unit > 1 && whole != INT32_MAX && whole != INT32_MIN)
    {
        digits -= unit;
        whole += value < 0 ? -1 : 1;
    }
    if (value < 0 && whole == 0)
    {
        builder->Append(u'-');
        AppendUnsigned(builder, 0u, padWidth, padChar, 10);
    }
    else
    {
        AppendInt(builder, whole, padWidth, padChar, 10);
    }
    builder->Append(u'.');
    return AppendUnsigned(builder, digits, decimalPlaces, u'0', 10);
}
managed::StringBuilder* NumberAppend::AppendFloat(managed::StringBuilder* builder, float value)
{
    return AppendFloat(builder, value, DefaultDecimalPlaces, 0, DefaultPadChar);
}
managed::StringBuilder* NumberAppend::AppendFloat(managed::StringBuilder* builder, float value, int32_t decimalPlaces)
{
    return AppendFloat(builder, value, decimalPlaces, 0, DefaultPadChar);
}
managed::StringBuilder* NumberAppend::AppendFloat(managed::StringBuilder* builder, float value, int32_t decimalPlaces,
                                                  int32_t padWidth)
{
    return AppendFloat(builder, value, decimalPlaces, padWidth, DefaultPadChar);
}
} // namespace VelmoraRuntime
