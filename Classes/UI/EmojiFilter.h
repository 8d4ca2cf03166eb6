#pragma once
// The keyboard's emoji filter: text split into composed character sequences, each checked by
// its first two UTF-16 units. Linear in the text's length.
#include <cstddef>
#include <cstdint>

// Units of the composed character sequence starting at text[start] (at least 1 when start is
// inside the text): a base (a surrogate pair counts as one) with the marks, variation selectors,
// skin-tone modifiers, tags and joined characters that follow it.
size_t ComposedSequenceLength(const char16_t* text, size_t length, size_t start);
// One sequence: a supplementary character of U+1D000..U+1F9FF, a keycap sequence (second unit
// U+20E3), or a first unit from the table of symbol emoji.
bool IsEmojiSequence(const char16_t* sequence, size_t length);
bool ContainsEmoji(const char16_t* text, size_t length);
