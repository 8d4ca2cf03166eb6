#pragma once
// The bridge's mutable string: a growable buffer of UTF-16 characters for building names and
// texts without garbage. Strings acquired while a CStringBlock is current take their buffers
// from a shared size-class pool and are all given back when the block is disposed; outside a
// block they are plain, unpooled strings. Main thread only: the class-wide state has no lock.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
class CStringBlock;

class CString : public managed::Object
{
    MANAGED_OBJECT(CString)
public:
    // A new string (not from the free queue) with the acquisition's buffer rules.
    explicit CString(int32_t capacity);
    CString();

    // Opens a block and makes it current.
    static managed::Ref<CStringBlock> Block();
    static managed::Ref<CString> Alloc(int32_t capacity);
    // A string that belongs to no block whatever block is current (a buffer kept for good).
    static managed::Ref<CString> NewUnpooled(int32_t capacity);
    // Ordinal equality; false when either is null.
    static bool Equals(const CString* a, const CString* b);
    // The innermost open block, or null.
    static CStringBlock* GetCurrentBlock();

    CString* Append(const managed::String* text);
    CString* Append(const CString* other);
    CString* Append(char16_t c);
    CString* Append(int32_t value);
    CString* Append(const managed::String* text, int32_t start, int32_t count);

    int32_t IndexOf(char16_t c, int32_t start, int32_t count) const;
    int32_t IndexOf(const managed::String* text, int32_t start, int32_t count) const;

    CString* Replace(char16_t oldChar, char16_t newChar);
    CString* Replace(char16_t oldChar, char16_t newChar, int32_t start, int32_t count);
    // The string itself when nothing changes, else a new string; the source stays as it was.
    managed::Ref<CString> Replace(const managed::String* oldText, const managed::String* newText);
    managed::Ref<CString> ReplaceBySegments(const managed::String* oldText, const managed::String* newText,
                                            int32_t estimatedCount);

    CString* ToLower();
    managed::Ref<CString> Substring(int32_t start, int32_t count) const;
    managed::Ref<managed::String> ToString() const override;
    // Writes into `target` only when it has the content's length and the caller's reference is
    // the only one (a line taken from the length pool); otherwise answers a new string.
    managed::Ref<managed::String> CopyToString(managed::String* target) const;

    int32_t Length() const { return m_Length; }
    int32_t Capacity() const;
    CString* Clear();
    char16_t get_Chars(int32_t index) const;
    char16_t operator[](int32_t index) const { return get_Chars(index); }
    void EnsureCapacity(int32_t n);
    bool IsReleased() const { return m_Released; }
    // The characters in use (valid until the next growth).
    const char16_t* Chars() const;

    bool Equals(const managed::Object* other) const override;
    int32_t GetHashCode() const override;

    // CString.Release: gives the buffer and the object back to the pools; called by
    // CStringBlock.Dispose (named apart from the reference count's Release).
    void ReleaseToPool();

private:
    friend class CStringBlock;
    char16_t* Data() const;
    void Reserve(int32_t extra);
    void AppendChars(const char16_t* chars, int32_t count);

    managed::Ref<managed::Array> m_Buffer;
    int32_t m_Length = 0;
    bool m_Released = false;
};

class CStringBlock : public managed::Object
{
    MANAGED_OBJECT(CStringBlock)
public:
    // Releases every string acquired while this block was current and closes it. A second
    // dispose does nothing; disposing a block that is not the current one raises and changes
    // nothing.
    void Dispose();
    void Add(CString* s);
    bool IsDisposed() const { return m_Disposed; }
    int32_t GetStringCount() const { return int32_t(m_Strings.size()); }
    ~CStringBlock() override;

private:
    friend class CString;
    managed::Vector<CString*> m_Strings; // one reference each
    bool m_Disposed = false;
};

// Disposes the block when the scope ends, also when an error leaves it.
class CStringBlockScope
{
public:
    CStringBlockScope() : m_Block(CString::Block()) {}
    ~CStringBlockScope();
    CStringBlockScope(const CStringBlockScope&) = delete;
    CStringBlockScope& operator=(const CStringBlockScope&) = delete;
    CStringBlock* Get() const { return m_Block.Get(); }

private:
    managed::Ref<CStringBlock> m_Block;
};

// Free buffers, strings and blocks held by the pools (tests and diagnostics).
struct CStringPoolCounts
{
    int32_t freeStrings;
    int32_t freeBlocks;
    int32_t openBlocks;
    int32_t freeBuffers; // summed over the size classes
};
CStringPoolCounts GetCStringPoolCounts();
} // namespace VelmoraLua
