// Keyboard text. The bytes as UTF-16 units: the composed sequences must tile the text and the
// filter must answer for any units. The bytes as UTF-8: the conversion gives no lone
// surrogates and converts back to UTF-8 that converts to the same units.
#include "Classes/UI/EmojiFilter.h"
#include "platform/pal/TextInput.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    size_t at = 0;
    while (at < units.size())
    {
        size_t n = ComposedSequenceLength(units.data(), units.size(), at);
        if (n == 0 || at + n > units.size())
            __builtin_trap();
        IsEmojiSequence(units.data() + at, n);
        at += n;
    }
    (void)ContainsEmoji(units.data(), units.size());

    std::u16string text = pal::Utf8ToUtf16(reinterpret_cast<const char*>(data), size);
    for (size_t i = 0; i < text.size(); ++i)
    {
        bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
        bool low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
        if (low || (high && (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)))
            __builtin_trap();
        if (high)
            ++i;
    }
    std::string back = pal::Utf16ToUtf8(text);
    if (pal::Utf8ToUtf16(back.data(), back.size()) != text)
        __builtin_trap();
    return 0;
}
