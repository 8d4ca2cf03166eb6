#include "framework/TextNumbers.h"

namespace VelmoraRuntime
{
namespace textnumbers_detail
{
bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool StartsNumber(char16_t c)
{
    return IsDigit(c) || c == u'+' || c == u'-' || c == u'.';
}

// Length of a number at `at`, or 0 when none starts there.
size_t NumberLength(std::u16string_view text, size_t at)
{
    size_t i = at;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == u'.')
    {
        size_t fraction = 0;
        size_t j = i + 1;
        while (j < text.size() && IsDigit(text[j]))
            ++j, ++fraction;
        if (fraction > 0)
        {
            i = j;
            digits += fraction;
        }
    }
    return digits > 0 ? i - at : 0;
}
} // namespace textnumbers_detail

bool MatchTextNumbers(std::u16string_view text, int count, std::u16string_view* groups)
{
    namespace d = textnumbers_detail;
    size_t i = 0;
    int found = 0;
    while (i < text.size())
    {
        if (!d::StartsNumber(text[i]))
        {
            ++i;
            continue;
        }
        const size_t length = d::NumberLength(text, i);
        if (length == 0 || found == count)
            return false; // a stray sign or dot, or one number too many
        // Numbers must be apart: the previous one may not end right here.
        if (found > 0 && groups[found - 1].data() + groups[found - 1].size() == text.data() + i)
            return false;
        groups[found++] = text.substr(i, length);
        i += length;
    }
    return found == count;
}
} // namespace VelmoraRuntime
