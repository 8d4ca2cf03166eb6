#include "engine/core/utility/UTF16String.h"
#include "engine/core/memory/MemoryMacros.h"
#include <cstring>

UTF16String::UTF16String(const char* utf8Text, MemLabelId memLabel)
    : text(nullptr), length(0), owns(false), label(memLabel)
{
    const size_t byteLength = utf8Text ? std::strlen(utf8Text) : 0;
    if (byteLength == 0)
        return;
    // One unit per byte always suffices: the conversion never produces surrogate pairs.
    text = static_cast<UTF16Char*>(AllocateMemory(byteLength * 2, 16, label, 0, __FILE__, __LINE__));
    owns = true;
    int count = 0;
    UTF8ToUTF16(utf8Text, byteLength, text, count);
    length = count;
}

UTF16String::UTF16String(const UTF16Char* units, int32_t count, MemLabelId memLabel)
    : text(nullptr), length(0), owns(false), label(memLabel)
{
    if (count <= 0 || units == nullptr)
        return;
    text = static_cast<UTF16Char*>(
        AllocateMemory(static_cast<size_t>(count) * 2, 16, label, 0, __FILE__, __LINE__));
    std::memcpy(text, units, static_cast<size_t>(count) * 2);
    length = count;
    owns = true;
}

UTF16String::~UTF16String()
{
    Release();
}

void UTF16String::Release()
{
    if (owns && text != nullptr)
        FreeMemory(text, label);
    text = nullptr;
    length = 0;
    owns = false;
}

void UTF16String::AssignManagedString(const UTF16Char* managedChars, int32_t managedLength)
{
    Release();
    if (managedChars == nullptr || managedLength <= 0)
        return;
    text = const_cast<UTF16Char*>(managedChars);
    length = managedLength;
}
