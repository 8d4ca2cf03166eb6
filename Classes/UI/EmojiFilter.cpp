#include "Classes/UI/EmojiFilter.h"

namespace emojifilter_detail
{
bool IsHigh(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

uint32_t CodePointAt(const char16_t* text, size_t length, size_t i, size_t* units)
{
    if (IsHigh(text[i]) && i + 1 < length && IsLow(text[i + 1]))
    {
        *units = 2;
        return 0x10000 + ((uint32_t(text[i]) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
    }
    *units = 1;
    return text[i];
}

// Characters that stay with the character before them.
bool Extends(uint32_t cp)
{
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x0483 && cp <= 0x0489) || (cp >= 0x0591 && cp <= 0x05BD) ||
           (cp >= 0x0610 && cp <= 0x061A) || (cp >= 0x064B && cp <= 0x065F) || (cp >= 0x0900 && cp <= 0x0903) ||
           (cp >= 0x093A && cp <= 0x094F) || (cp >= 0x0E31 && cp <= 0x0E3A && cp != 0x0E32 && cp != 0x0E33) ||
           (cp >= 0x0E47 && cp <= 0x0E4E) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
           cp == 0x200C || (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0x3099 && cp <= 0x309A) ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
           (cp >= 0xE0020 && cp <= 0xE007F) || (cp >= 0xE0100 && cp <= 0xE01EF);
}

struct Span
{
    uint16_t first, last;
};
// First units that make a sequence an emoji.
const Span kSymbolEmoji[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122}, {0x2139, 0x2139},
    {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x231A, 0x231B}, {0x2328, 0x2328}, {0x23CF, 0x23CF}, {0x23E9, 0x23F3},
    {0x23F8, 0x23FA}, {0x25AA, 0x25AB}, {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FE}, {0x2600, 0x2604},
    {0x260E, 0x260E}, {0x2611, 0x2611}, {0x2614, 0x2615}, {0x2618, 0x2618}, {0x261D, 0x261D}, {0x2620, 0x2620},
    {0x2622, 0x2623}, {0x2626, 0x2626}, {0x262A, 0x262A}, {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2648, 0x2653},
    {0x2660, 0x2660}, {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668}, {0x267B, 0x267B}, {0x267F, 0x267F},
    {0x2692, 0x2694}, {0x2696, 0x2697}, {0x2699, 0x2699}, {0x269B, 0x269C}, {0x26A0, 0x26A1}, {0x26AA, 0x26AB},
    {0x26B0, 0x26B1}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26C8, 0x26C8}, {0x26CE, 0x26CF}, {0x26D1, 0x26D1},
    {0x26D3, 0x26D4}, {0x26E9, 0x26EA}, {0x26F0, 0x26F5}, {0x26F7, 0x26FA}, {0x26FD, 0x26FD}, {0x2702, 0x2702},
    {0x2705, 0x2705}, {0x2708, 0x270D}, {0x270F, 0x270F}, {0x2712, 0x2712}, {0x2714, 0x2714}, {0x2716, 0x2716},
    {0x271D, 0x271D}, {0x2721, 0x2721}, {0x2728, 0x2728}, {0x2733, 0x2734}, {0x2744, 0x2744}, {0x2747, 0x2747},
    {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2763, 0x2764}, {0x2795, 0x2797},
    {0x27A1, 0x27A1}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x2B1B, 0x2B1C},
    {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x3030, 0x3030}, {0x303D, 0x303D}, {0x3297, 0x3297}, {0x3299, 0x3299},
};
} // namespace emojifilter_detail

size_t ComposedSequenceLength(const char16_t* text, size_t length, size_t start)
{
    using namespace emojifilter_detail;
    if (start >= length)
        return 0;
    size_t units = 0;
    CodePointAt(text, length, start, &units);
    size_t end = start + units;
    while (end < length)
    {
        size_t n = 0;
        uint32_t cp = CodePointAt(text, length, end, &n);
        if (cp == 0x200D)
        {
            // A joiner takes the joiner and the character after it.
            end += n;
            if (end < length)
            {
                CodePointAt(text, length, end, &n);
                end += n;
            }
            continue;
        }
        if (!Extends(cp))
            break;
        end += n;
    }
    return end - start;
}

bool IsEmojiSequence(const char16_t* sequence, size_t length)
{
    using namespace emojifilter_detail;
    if (length == 0)
        return false;
    char16_t a = sequence[0];
    if (IsHigh(a))
    {
        if (length < 2 || !IsLow(sequence[1]))
            return false;
        uint32_t cp = 0x10000 + ((uint32_t(a) - 0xD800) << 10) + (uint32_t(sequence[1]) - 0xDC00);
        return cp >= 0x1D000 && cp <= 0x1F9FF;
    }
    if (length >= 2 && sequence[1] == 0x20E3)
        return true;
    for (const Span& s : kSymbolEmoji)
        if (a >= s.first && a <= s.last)
            return true;
    return false;
}

bool ContainsEmoji(const char16_t* text, size_t length)
{
    size_t i = 0;
    while (i < length)
    {
        size_t n = ComposedSequenceLength(text, length, i);
        if (IsEmojiSequence(text + i, n))
            return true;
        i += n;
    }
    return false;
}
