// The text form of QuarnEngine.Hash128 read back (see the header).
#include "lua/bind/Hash128Bind.h"

#include <string>
#include <string_view>
#include "engine/scripting/api/Hash128.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
namespace hash128bind_detail
{
constexpr size_t kDigits = 32;

// The value of one hexadecimal digit, -1 for anything else.
int DigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return int(c - u'0');
    if (c >= u'a' && c <= u'f')
        return int(c - u'a') + 10;
    if (c >= u'A' && c <= u'F')
        return int(c - u'A') + 10;
    return -1;
}
} // namespace hash128bind_detail

QuarnEngine::Hash128 Hash128Bind::Parse(const managed::String* text)
{
    namespace d = hash128bind_detail;
    if (text == nullptr)
        managed::Raise(managed::NewArgumentNullException("text"));
    std::u16string_view view = managed::ViewOf(text);
    uint8_t bytes[d::kDigits / 2] = {};
    bool valid = view.size() == d::kDigits;
    for (size_t i = 0; valid && i < d::kDigits / 2; ++i)
    {
        const int high = d::DigitValue(view[2 * i]);
        const int low = d::DigitValue(view[2 * i + 1]);
        valid = high >= 0 && low >= 0;
        bytes[i] = uint8_t(valid ? (high << 4) | low : 0);
    }
    if (!valid)
        managed::RaiseException("System", "FormatException",
                                ("Hash128 text \"" + managed::Utf8Of(view) + "\" is not 32 hexadecimal digits").c_str());
    // Each word is little-endian in the text, whatever the machine's byte order.
    uint32_t words[4];
    for (int w = 0; w < 4; ++w)
        words[w] = uint32_t(bytes[4 * w]) | uint32_t(bytes[4 * w + 1]) << 8 | uint32_t(bytes[4 * w + 2]) << 16 |
                   uint32_t(bytes[4 * w + 3]) << 24;
    return QuarnEngine::Hash128(words[0], words[1], words[2], words[3]);
}
} // namespace VelmoraLua
