#pragma once
// Immutable strings of each exact length kept for reuse: the logger takes one, overwrites its
// characters through CString::CopyToString and gives it back. Main thread only.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
struct LengthStringPool
{
    static const int32_t kMaxPooledLength = 1023;
    static const int32_t kMaxPreallocLength = 1024;
    static const int32_t kMaxKeptPerLength = 9;
    // The character new strings are filled with.
    static const char16_t kFillChar = 0x00CC;

    // A string of exactly `length` characters for the caller to overwrite; length 0 answers
    // the shared empty string.
    static managed::Ref<managed::String> Alloc(int32_t length);
    static void Release(managed::String* s);
    static void Prealloc(int32_t length, int32_t count);
    // Strings held for one length (tests and diagnostics).
    static int32_t GetPooledCount(int32_t length);
    // The shared empty string.
    static managed::String* Empty();
};
} // namespace VelmoraLua
