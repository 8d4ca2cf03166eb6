#pragma once
// A UTF-16 buffer made from UTF-8 text or from UTF-16 units, or borrowed from a managed string.
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/utility/UTF8.h"

class UTF16String
{
public:
    UTF16String() : text(nullptr), length(0), owns(false), label(kMemUTF16String) {}
    // Converts UTF-8 text (NUL-terminated). Illegal text gives an owned buffer of length 0.
    explicit UTF16String(const char* utf8Text, MemLabelId memLabel = kMemUTF16String);
    // Copies `count` units into a new owned buffer.
    UTF16String(const UTF16Char* units, int32_t count, MemLabelId memLabel = kMemUTF16String);
    ~UTF16String();

    // Owning a buffer makes copies unsafe (two owners would free it twice).
    UTF16String(const UTF16String&) = delete;
    UTF16String& operator=(const UTF16String&) = delete;

    // Frees an owned buffer, then borrows the managed string's characters without copying; a
    // null or empty string gives the empty state. The characters stay valid only while the
    // managed string lives.
    void AssignManagedString(const UTF16Char* managedChars, int32_t managedLength);

    const UTF16Char* GetText() const { return text; }
    int32_t GetLength() const { return length; }
    bool IsOwned() const { return owns; }
    MemLabelId GetLabel() const { return label; }

    UTF16Char* text;
    int32_t length;
    bool owns;
    MemLabelId label;

private:
    void Release();
};
