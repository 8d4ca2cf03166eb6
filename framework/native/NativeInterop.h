#pragma once
// What every binding of a VelmoraIOS export does at the boundary:
//   - text arguments are heap copies (C heap, NUL-terminated UTF-8) made just before the call
//     and freed with the C heap's free right after it, in argument order (NativeTextArgs);
//     a null script text goes to the bridge as the empty text;
//   - text results are heap blocks of the bridge, taken over: converted, then freed;
//   - a callback entry attaches its thread for the call only (NativeCallbackScope), copies
//     its borrowed texts at once and posts the work to the main thread.
#include <cstddef>
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class String;
}

namespace VelmoraNative
{
// The C heap the boundary uses; tests replace it to see every block and the order of frees.
struct NativeHeapHooks
{
    void* (*allocate)(size_t size);
    void (*release)(void* block);
};
// Null restores malloc and free.
void SetNativeHeapHooks(const NativeHeapHooks* hooks);

namespace NativeInterop
{
// A heap copy of the text as UTF-8 (null gives the empty text; an unpaired surrogate becomes
// U+FFFD). Null only when memory runs out.
char* CopyToHeap(const managed::String* text);
char* CopyToHeap(const char* utf8, size_t length);
void FreeHeap(void* block);
// A text result of the bridge: the script string (null for null), the block freed.
managed::Ref<managed::String> TakeResult(char* text);
// A borrowed text of a callback: copied at once (null gives null, ill-formed UTF-8 U+FFFD).
managed::Ref<managed::String> CopyBorrowed(const char* text);
} // namespace NativeInterop

// The text arguments of one export call. Add makes each copy; the destructor frees them in
// the order they were added, so the scope must end right after the call.
class NativeTextArgs
{
public:
    NativeTextArgs() = default;
    ~NativeTextArgs();
    NativeTextArgs(const NativeTextArgs&) = delete;
    NativeTextArgs& operator=(const NativeTextArgs&) = delete;

    // The copy to hand to the export ("" when memory ran out: never a null pointer).
    const char* Add(const managed::String* text);

private:
    static const int kCapacity = 4;
    char* m_Copies[kCapacity] = {};
    int m_Count = 0;
};

// For the length of a callback entry: attaches a thread the runtime does not know (detached
// again at the end; a known thread stays attached) and holds its temporaries.
class NativeCallbackScope
{
public:
    NativeCallbackScope() = default;
    NativeCallbackScope(const NativeCallbackScope&) = delete;
    NativeCallbackScope& operator=(const NativeCallbackScope&) = delete;

private:
    // Declared first: detaches after the temporaries' scope has ended.
    struct Attachment
    {
        Attachment();
        ~Attachment();
        bool attached;
    };
    Attachment m_Attachment;
    managed::LocalScope m_Scope;
};
} // namespace VelmoraNative
