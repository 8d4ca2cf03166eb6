#include "framework/native/NativeInterop.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include "platform/managed/Runtime.h"

namespace VelmoraNative
{
namespace nativeinterop_detail
{
// The boundary's blocks belong to the C heap on both sides: the bridge frees what it gets
// with free and we free its results the same way, so the memory manager stays out of it.
void* DefaultAllocate(size_t size)
{
    return std::malloc(size);
}
void DefaultRelease(void* block)
{
    std::free(block);
}
const NativeHeapHooks kDefaultHooks = {&DefaultAllocate, &DefaultRelease};
std::atomic<const NativeHeapHooks*> g_Hooks{&kDefaultHooks};

void AppendUTF8(char* out, size_t& at, uint32_t cp)
{
    if (cp < 0x80)
        out[at++] = char(cp);
    else if (cp < 0x800)
    {
        out[at++] = char(0xC0 | (cp >> 6));
        out[at++] = char(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out[at++] = char(0xE0 | (cp >> 12));
        out[at++] = char(0x80 | ((cp >> 6) & 0x3F));
        out[at++] = char(0x80 | (cp & 0x3F));
    }
    else
    {
        out[at++] = char(0xF0 | (cp >> 18));
        out[at++] = char(0x80 | ((cp >> 12) & 0x3F));
        out[at++] = char(0x80 | ((cp >> 6) & 0x3F));
        out[at++] = char(0x80 | (cp & 0x3F));
    }
}
} // namespace nativeinterop_detail

void SetNativeHeapHooks(const NativeHeapHooks* hooks)
{
    nativeinterop_detail::g_Hooks.store(hooks != nullptr ? hooks : &nativeinterop_detail::kDefaultHooks);
}

namespace NativeInterop
{
char* CopyToHeap(const char* utf8, size_t length)
{
    char* block = static_cast<char*>(nativeinterop_detail::g_Hooks.load()->allocate(length + 1));
    if (block == nullptr)
        return nullptr;
    if (length != 0)
        std::memcpy(block, utf8, length);
    block[length] = '\0';
    return block;
}

char* CopyToHeap(const managed::String* text)
{
    if (text == nullptr)
        return CopyToHeap("", 0);
    const char16_t* chars = text->GetChars();
    const size_t count = size_t(text->GetLength());
    // Three bytes per code unit covers every form (a surrogate pair takes four for two).
    char* block = static_cast<char*>(nativeinterop_detail::g_Hooks.load()->allocate(count * 3 + 1));
    if (block == nullptr)
        return nullptr;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t c = chars[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(chars[i + 1]) - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        nativeinterop_detail::AppendUTF8(block, at, c);
    }
    block[at] = '\0';
    return block;
}

void FreeHeap(void* block)
{
    if (block != nullptr)
        nativeinterop_detail::g_Hooks.load()->release(block);
}

managed::Ref<managed::String> TakeResult(char* text)
{
    if (text == nullptr)
        return nullptr;
    managed::Ref<managed::String> result = managed::String::NewUTF8(text);
    FreeHeap(text);
    return result;
}

managed::Ref<managed::String> CopyBorrowed(const char* text)
{
    if (text == nullptr)
        return nullptr;
    return managed::String::NewUTF8(text);
}
} // namespace NativeInterop

NativeTextArgs::~NativeTextArgs()
{
    for (int i = 0; i < m_Count; ++i)
        NativeInterop::FreeHeap(m_Copies[i]);
}

const char* NativeTextArgs::Add(const managed::String* text)
{
    char* copy = NativeInterop::CopyToHeap(text);
    if (copy == nullptr)
        return "";
    if (m_Count == kCapacity)
    {
        // Never reached by the bindings (at most four texts per export); no copy is lost.
        NativeInterop::FreeHeap(copy);
        return "";
    }
    m_Copies[m_Count++] = copy;
    return copy;
}

NativeCallbackScope::Attachment::Attachment() : attached(managed::GetCurrentThreadRecord() == nullptr)
{
    if (attached)
        managed::AttachThread(managed::GetRootDomain());
}

NativeCallbackScope::Attachment::~Attachment()
{
    if (attached)
        managed::DetachThread();
}
} // namespace VelmoraNative
