// Input: the text's UTF-16 code units, two bytes each (little-endian), when the first byte is
// odd; otherwise one byte per code unit, so plain markup seeds stay readable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "engine/text/richtext/RichText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint16_t> text;
    if ((data[0] & 1) != 0)
    {
        for (size_t i = 1; i + 1 < size; i += 2)
            text.push_back(uint16_t(data[i] | (data[i + 1] << 8)));
    }
    else
    {
        for (size_t i = 1; i < size; ++i)
            text.push_back(data[i]);
    }
    // Exactly the text's length on the heap: a read beyond it is caught by the sanitizer.
    uint16_t* units = text.empty() ? nullptr : new uint16_t[text.size()];
    for (size_t i = 0; i < text.size(); ++i)
        units[i] = text[i];
    std::vector<TextRendering::TextFormatChange> changes;
    TextRendering::ParseRichText(units, int32_t(text.size()), changes);
    std::vector<TextRendering::TextFormat> stack(1);
    int32_t previous = 0;
    for (const TextRendering::TextFormatChange& change : changes)
    {
        // In order, inside the text.
        if (change.start < previous || change.start < 0 || change.length < 0 ||
            int64_t(change.start) + change.length > int64_t(text.size()))
            std::abort();
        previous = change.start;
        TextRendering::ApplyFormatChange(stack, change);
        if (stack.empty())
            std::abort();
        (void)TextRendering::ImageQuadWidth(float(stack.back().size), change.imageWidth, change.imageHeight);
    }
    // A balanced list ends where it started.
    if (stack.size() != 1)
        std::abort();
    delete[] units;
    return 0;
}
