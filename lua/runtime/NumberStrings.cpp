#include "lua/runtime/NumberStrings.h"
#include "lua/runtime/CharBufferFormatter.h"

namespace VelmoraLua
{
namespace numberstrings_detail
{
struct Tables
{
    managed::String* twoDigits[100];
    managed::String* oneDigit[10];
};

// Made on first use; the strings live for the whole program.
const Tables& GetTables()
{
    static const Tables tables = [] {
        Tables t;
        for (int i = 0; i < 100; ++i)
        {
            char16_t text[2] = {char16_t(u'0' + i / 10), char16_t(u'0' + i % 10)};
            t.twoDigits[i] = managed::String::NewUTF16(text, 2).Detach();
        }
        for (int i = 0; i < 10; ++i)
        {
            char16_t text[1] = {char16_t(u'0' + i)};
            t.oneDigit[i] = managed::String::NewUTF16(text, 1).Detach();
        }
        return t;
    }();
    return tables;
}

managed::Ref<managed::String> NewDecimal(int32_t n)
{
    char16_t text[16];
    int32_t length = CharBufferFormatter::AppendInt32(text, n);
    return managed::String::NewUTF16(text, length);
}
} // namespace numberstrings_detail

managed::Ref<managed::String> NumberStrings::TwoDigits(int32_t n)
{
    if (uint32_t(n) <= 99u)
        return managed::Ref<managed::String>(numberstrings_detail::GetTables().twoDigits[n]);
    return numberstrings_detail::NewDecimal(n);
}

managed::Ref<managed::String> NumberStrings::Text(int32_t n)
{
    if (uint32_t(n) <= 9u)
        return managed::Ref<managed::String>(numberstrings_detail::GetTables().oneDigit[n]);
    if (uint32_t(n) <= 99u)
        return managed::Ref<managed::String>(numberstrings_detail::GetTables().twoDigits[n]);
    return numberstrings_detail::NewDecimal(n);
}
} // namespace VelmoraLua
