// Input: the first byte is the row width in advance units (0 means 1); the rest is the text,
// two bytes per UTF-16 code unit (little-endian) when the width byte is odd, else one byte per
// code unit so that plain markup seeds stay readable. Each character advances by 1 + (c % 7).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "framework/ui/components/RichTextGroup.h"

namespace richtextgroupfuzz
{
struct Counter : VelmoraRuntime::RichTextCutSink
{
    size_t events = 0;
    size_t characters = 0;
    void EmitPiece(const std::u16string& piece) override
    {
        ++events;
        characters += piece.size();
    }
    void LineBreak() override { ++events; }
    void RowFull() override { ++events; }
};
} // namespace richtextgroupfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::u16string text;
    if ((data[0] & 1) != 0)
    {
        for (size_t i = 1; i + 1 < size; i += 2)
            text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    }
    else
    {
        for (size_t i = 1; i < size; ++i)
            text.push_back(char16_t(data[i]));
    }
    VelmoraRuntime::RichTextCutter cutter;
    cutter.fitWidth = float(data[0] == 0 ? 1 : data[0]);
    cutter.lastRowWidth = float(data[0] / 3);
    cutter.spacing = 1;
    cutter.advance = [](char16_t c) { return 1.0f + float(c % 7); };
    richtextgroupfuzz::Counter counter;
    cutter.Cut(text, counter);
    size_t lineFeeds = 0;
    for (char16_t c : text)
        lineFeeds += c == u'\n' ? 1 : 0;
    // Every code unit but the line feeds lands in a piece (tags are copied, closing and
    // reopening tags are added), and each character raises at most three events.
    if (counter.characters + lineFeeds < text.size() || counter.events > 3 * text.size() + 3)
        std::abort();
    return 0;
}
