// Shader texts come from asset bundles: the section extractor and the array-name test must
// stay inside the text whatever it holds (unterminated sections, markers at the very end,
// nested blocks, short names). The first byte picks the section name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "engine/graphics/device/GpuProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kNames[] = {"VERTEX", "FRAGMENT", "GEOMETRY", "V", ""};
    if (size == 0)
        return 0;
    const char* name = kNames[data[0] % (sizeof(kNames) / sizeof(kNames[0]))];
    // An exact-size copy, so that any read past the text is caught.
    std::vector<char> text(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size);
    const size_t length = text.size();
    core::string rest;
    const core::string section = ExtractShaderSection(name, text.data(), length, &rest);
    // The sections and the rest are disjoint pieces of the text.
    if (section.size() + rest.size() > length)
        __builtin_trap();
    // A found section holds at least the white space after its marker: an empty result means
    // none was found, and the rest is the whole text.
    if (section.empty() &&
        (rest.size() != length || (length != 0 && std::memcmp(rest.c_str(), text.data(), length) != 0)))
        __builtin_trap();
    const core::string again = ExtractShaderSection(name, text.data(), length, nullptr);
    if (again.size() != section.size() ||
        (!section.empty() && std::memcmp(again.c_str(), section.c_str(), section.size()) != 0))
        __builtin_trap();
    for (size_t n = 0; n <= length && n < 8; ++n)
    {
        bool ends = false;
        const bool array = IsArrayParameterName(text.data() + length - n, n, 1, &ends);
        if (array != ends)
            __builtin_trap();
    }
    return 0;
}
