#pragma once
// One idle text builder per thread for code that assembles text with the platform's
// StringBuilder (the Lua logging functions, stack-text assembly). Safe on any thread.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace managed
{
class StringBuilder;
}

namespace VelmoraLua
{
struct BuilderCache
{
    // Builders above this capacity are not kept.
    static const int32_t kMaxKeptCapacity = 512;
    // The capacity of the builder a thread's slot starts with.
    static const int32_t kInitialCapacity = 256;

    // An empty builder of at least `capacity`: the thread's idle one when it is large enough.
    static managed::Ref<managed::StringBuilder> Acquire(int32_t capacity);
    static void Release(managed::StringBuilder* builder);
    static managed::Ref<managed::String> GetStringAndRelease(managed::StringBuilder* builder);
    // The thread's idle builder, or null (tests).
    static managed::StringBuilder* PeekIdle();
};

struct BuilderExtensions
{
    // The text AppendWithTerminator puts after the appended text: a line end.
    static const char16_t kTerminator[];

    static managed::StringBuilder* Clear(managed::StringBuilder* builder);
    static managed::StringBuilder* AppendWithTerminator(managed::StringBuilder* builder, const managed::String* text);
};
} // namespace VelmoraLua
