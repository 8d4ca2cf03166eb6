#include "lua/runtime/CString.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "lua/runtime/CharBufferFormatter.h"
#include "lua/runtime/LengthStringPool.h"
#include "lua/runtime/LuaBridgeException.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/SizeClassArrayPool.h"
#include "platform/managed/TextSupport.h"

namespace VelmoraLua
{
namespace cstring_detail
{
// First-in-first-out queue of objects, one reference held per entry.
template <typename T>
class ObjectFifo
{
public:
    bool Empty() const { return m_Head == m_Items.size(); }
    size_t Count() const { return m_Items.size() - m_Head; }
    void Push(T* item)
    {
        item->AddRef();
        m_Items.push_back(item);
    }
    managed::Ref<T> Pop()
    {
        T* item = m_Items[m_Head++];
        if (m_Head == m_Items.size())
        {
            m_Items.clear();
            m_Head = 0;
        }
        else if (m_Head >= 64 && m_Head * 2 >= m_Items.size())
        {
            m_Items.erase(m_Items.begin(), m_Items.begin() + ptrdiff_t(m_Head));
            m_Head = 0;
        }
        return managed::Ref<T>::Adopt(item);
    }

private:
    managed::Vector<T*> m_Items;
    size_t m_Head = 0;
};

struct State
{
    managed::SizeClassArrayPool<char16_t> pool;
    ObjectFifo<CString> freeStrings;
    ObjectFifo<CStringBlock> freeBlocks;
    managed::Vector<CStringBlock*> openBlocks; // one reference each
    CStringBlock* current = nullptr;
};

// Made on first use; lives for the whole program (pooled objects outlive every user).
State& GetState()
{
    static State* state = [] {
        managed::Image* image = GetBridgeImage();
        managed::ClassBuilder<CString>(*image, "VelmoraLua", "CString");
        managed::ClassBuilder<CStringBlock>(*image, "VelmoraLua", "CStringBlock");
        void* memory = AllocateMemory(sizeof(State), alignof(State), kMemManaged, 0, __FILE__, __LINE__);
        return new (memory) State();
    }();
    return *state;
}

const char kBlockOrderMessage[] = "CStringBlock disposed out of order: dispose the innermost block first";

// Forward copy of 16-bit units.
inline void CopyChars(char16_t* to, const char16_t* from, int32_t count)
{
    if (count > 0)
        std::memmove(to, from, size_t(count) * sizeof(char16_t));
}

// The invariant culture's lower-case form of one UTF-16 unit.
char16_t InvariantLower(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return char16_t(c + 32);
    if (c >= 0x100 && c <= 0x17F)
    {
        // Latin Extended-A pairs upper/lower as even/odd, except the 0x139-0x148 and
        // 0x179-0x17E runs, which pair odd/even; 0x130, 0x131, 0x138, 0x149, 0x178 stand apart.
        if (c == 0x130)
            return u'i';
        if (c == 0x178)
            return 0xFF;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? char16_t(c + 1) : c;
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        return (c & 1) ? c : char16_t(c + 1);
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return char16_t(c + 32);
    if (c >= 0x386 && c <= 0x38F)
    {
        switch (c)
        {
        case 0x386: return 0x3AC;
        case 0x388: return 0x3AD;
        case 0x389: return 0x3AE;
        case 0x38A: return 0x3AF;
        case 0x38C: return 0x3CC;
        case 0x38E: return 0x3CD;
        case 0x38F: return 0x3CE;
        default: return c;
        }
    }
    if (c >= 0x410 && c <= 0x42F)
        return char16_t(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 80);
    if (c >= 0xFF21 && c <= 0xFF3A)
        return char16_t(c + 32);
    return c;
}
} // namespace cstring_detail

// ---- acquisition --------------------------------------------------------------------------
CString::CString() { cstring_detail::GetState(); }

CString::CString(int32_t capacity)
{
    cstring_detail::State& st = cstring_detail::GetState();
    if (capacity < 0)
        managed::RaiseArgumentOutOfRange("capacity");
    if (st.current != nullptr)
    {
        m_Buffer = st.pool.Alloc(capacity);
        st.current->Add(this);
    }
    else
        m_Buffer = managed::Array::New(managed::ClassOf<char16_t>(),
                                       managed::SizeClassArrayPool<char16_t>::NextPowerOfTwo(uint32_t(capacity)));
}

managed::Ref<CStringBlock> CString::Block()
{
    cstring_detail::State& st = cstring_detail::GetState();
    managed::Ref<CStringBlock> block = st.freeBlocks.Empty() ? managed::New<CStringBlock>() : st.freeBlocks.Pop();
    if (!block)
        managed::ThrowNullReference();
    block->m_Disposed = false;
    block->AddRef();
    st.openBlocks.push_back(block.Get());
    st.current = block.Get();
    return block;
}

CStringBlock* CString::GetCurrentBlock() { return cstring_detail::GetState().current; }

managed::Ref<CString> CString::Alloc(int32_t capacity)
{
    cstring_detail::State& st = cstring_detail::GetState();
    if (capacity < 0)
        managed::RaiseArgumentOutOfRange("capacity");
    managed::Ref<CString> s;
    if (st.current != nullptr && !st.freeStrings.Empty())
        s = st.freeStrings.Pop();
    else
        s = managed::New<CString>();
    if (!s)
        managed::ThrowNullReference();
    if (st.current != nullptr)
    {
        s->m_Buffer = st.pool.Alloc(capacity);
        st.current->Add(s.Get());
    }
    else
        s->m_Buffer = managed::Array::New(managed::ClassOf<char16_t>(),
                                          managed::SizeClassArrayPool<char16_t>::NextPowerOfTwo(uint32_t(capacity)));
    if (!s->m_Buffer)
        managed::ThrowNullReference();
    s->m_Released = false;
    s->m_Length = 0;
    return s;
}

managed::Ref<CString> CString::NewUnpooled(int32_t capacity)
{
    cstring_detail::State& st = cstring_detail::GetState();
    CStringBlock* current = st.current;
    st.current = nullptr;
    managed::Ref<CString> s;
    try
    {
        s = Alloc(capacity);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        st.current = current;
        throw;
    }
    st.current = current;
    return s;
}

void CString::ReleaseToPool()
{
    if (m_Released)
        return;
    cstring_detail::State& st = cstring_detail::GetState();
    m_Released = true;
    if (st.current != nullptr)
    {
        st.pool.Collect(std::move(m_Buffer));
        st.freeStrings.Push(this);
    }
    m_Buffer = nullptr;
    m_Length = 0;
}

// ---- blocks -------------------------------------------------------------------------------
void CStringBlock::Add(CString* s)
{
    s->AddRef();
    m_Strings.push_back(s);
}

void CStringBlock::Dispose()
{
    if (m_Disposed)
        return;
    cstring_detail::State& st = cstring_detail::GetState();
    if (st.current != this)
        managed::RaiseException("System", "Exception", cstring_detail::kBlockOrderMessage);
    for (CString* s : m_Strings)
        s->ReleaseToPool();
    for (CString* s : m_Strings)
        s->managed::Object::Release();
    m_Strings.clear();
    st.freeBlocks.Push(this);
    st.openBlocks.pop_back();
    st.current = st.openBlocks.empty() ? nullptr : st.openBlocks.back();
    m_Disposed = true;
    // The open-block stack's reference; the free queue holds one of its own.
    managed::Object::Release();
}

CStringBlock::~CStringBlock()
{
    for (CString* s : m_Strings)
        s->managed::Object::Release();
}

CStringBlockScope::~CStringBlockScope()
{
    try
    {
        m_Block->Dispose();
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        // Out of order: an inner block was left open; the error belongs to the inner scope.
    }
}

CStringPoolCounts GetCStringPoolCounts()
{
    cstring_detail::State& st = cstring_detail::GetState();
    CStringPoolCounts c{int32_t(st.freeStrings.Count()), int32_t(st.freeBlocks.Count()),
                        int32_t(st.openBlocks.size()), 0};
    for (int i = 0; i < managed::SizeClassArrayPool<char16_t>::kClassCount; ++i)
        c.freeBuffers += int32_t(st.pool.GetFreeCount(i));
    return c;
}

// ---- storage ------------------------------------------------------------------------------
char16_t* CString::Data() const
{
    if (!m_Buffer)
        managed::ThrowNullReference();
    return m_Buffer->Data<char16_t>();
}

const char16_t* CString::Chars() const { return Data(); }

int32_t CString::Capacity() const
{
    if (!m_Buffer)
        managed::ThrowNullReference();
    return int32_t(m_Buffer->GetLength());
}

void CString::EnsureCapacity(int32_t n)
{
    if (n < 0)
        managed::RaiseArgumentOutOfRange("capacity");
    if (!m_Buffer)
        managed::ThrowNullReference();
    if (int64_t(m_Buffer->GetLength()) >= n)
        return;
    cstring_detail::State& st = cstring_detail::GetState();
    managed::Ref<managed::Array> grown = st.pool.Alloc(n);
    if (!grown)
        managed::ThrowNullReference();
    cstring_detail::CopyChars(grown->Data<char16_t>(), m_Buffer->Data<char16_t>(), m_Length);
    st.pool.Collect(std::move(m_Buffer));
    m_Buffer = std::move(grown);
}

void CString::Reserve(int32_t extra)
{
    if (!m_Buffer)
        managed::ThrowNullReference();
    int64_t needed = int64_t(m_Length) + extra;
    if (needed > INT32_MAX)
        managed::RaiseArgumentOutOfRange("capacity");
    if (int64_t(m_Buffer->GetLength()) < needed)
        EnsureCapacity(int32_t(needed));
}

void CString::AppendChars(const char16_t* chars, int32_t count)
{
    Reserve(count);
    cstring_detail::CopyChars(Data() + m_Length, chars, count);
    m_Length += count;
}

CString* CString::Clear()
{
    if (!m_Buffer)
        managed::ThrowNullReference();
    m_Length = 0;
    return this;
}

char16_t CString::get_Chars(int32_t index) const
{
    if (!m_Buffer)
        managed::ThrowNullReference();
    if (index < 0 || uint64_t(index) >= m_Buffer->GetLength())
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    return Data()[index];
}

// ---- appending ----------------------------------------------------------------------------
CString* CString::Append(const managed::String* text)
{
    if (text == nullptr)
        managed::ThrowNullReference();
    AppendChars(text->GetChars(), text->GetLength());
    return this;
}

CString* CString::Append(const CString* other)
{
    if (other == nullptr)
        managed::ThrowNullReference();
    if (other == this)
    {
        Reserve(m_Length);
        cstring_detail::CopyChars(Data() + m_Length, Data(), m_Length);
        m_Length += m_Length;
        return this;
    }
    AppendChars(other->Data(), other->m_Length);
    return this;
}

CString* CString::Append(char16_t c)
{
    Reserve(1);
    Data()[m_Length++] = c;
    return this;
}

CString* CString::Append(int32_t value)
{
    managed::Array* buffer = m_Buffer.Get();
    if (buffer == nullptr || int64_t(buffer->GetLength()) < int64_t(m_Length) + 16) [[unlikely]]
    {
        Reserve(16);
        buffer = m_Buffer.Get();
    }
    m_Length += CharBufferFormatter::AppendInt32(buffer->Data<char16_t>() + m_Length, value);
    return this;
}

CString* CString::Append(const managed::String* text, int32_t start, int32_t count)
{
    if (text == nullptr)
    {
        if (start == 0 || count == 0)
            return this;
        managed::RaiseArgumentNull("value");
    }
    if (start < 0)
        managed::RaiseArgumentOutOfRange("startIndex");
    if (count < 0)
        managed::RaiseArgumentOutOfRange("count");
    if (start > text->GetLength() - count)
        managed::RaiseArgumentOutOfRange("count");
    AppendChars(text->GetChars() + start, count);
    return this;
}

// ---- searching ----------------------------------------------------------------------------
int32_t CString::IndexOf(char16_t c, int32_t start, int32_t count) const
{
    const char16_t* d = Data();
    // Ranges outside the content are refused: the buffer beyond it holds stale characters.
    if (start < 0 || count < 0 || start > m_Length - count)
        managed::RaiseArgumentOutOfRange(start < 0 || start > m_Length ? "startIndex" : "count");
    int32_t p = start;
    int32_t end = start + count;
    for (; p + 8 <= end; p += 8)
    {
        if (d[p] == c) return p;
        if (d[p + 1] == c) return p + 1;
        if (d[p + 2] == c) return p + 2;
        if (d[p + 3] == c) return p + 3;
        if (d[p + 4] == c) return p + 4;
        if (d[p + 5] == c) return p + 5;
        if (d[p + 6] == c) return p + 6;
        if (d[p + 7] == c) return p + 7;
    }
    for (; p < end; ++p)
        if (d[p] == c)
            return p;
    return -1;
}

int32_t CString::IndexOf(const managed::String* text, int32_t start, int32_t count) const
{
    if (text == nullptr)
        managed::ThrowNullReference();
    const char16_t* d = Data();
    if (start < 0 || count < 0 || start > m_Length - count)
        managed::RaiseArgumentOutOfRange(start < 0 || start > m_Length ? "startIndex" : "count");
    int32_t m = text->GetLength();
    if (m > count)
        return -1;
    if (m == 0)
        return start;
    const char16_t* t = text->GetChars();
    if (m == 1)
        return IndexOf(t[0], start, count);
    int32_t end = start + count;
    for (int32_t p = start; p + m <= end; ++p)
    {
        if (d[p] != t[0])
            continue;
        int32_t i = 1;
        while (i < m && d[p + i] == t[i])
            ++i;
        if (i == m)
            return p;
    }
    return -1;
}

// ---- replacing ----------------------------------------------------------------------------
CString* CString::Replace(char16_t oldChar, char16_t newChar)
{
    if (oldChar == newChar || m_Length == 0)
        return this;
    int32_t first = IndexOf(oldChar, 0, m_Length);
    if (first < 0)
        return this;
    char16_t* d = Data();
    for (int32_t i = first; i < m_Length; ++i)
        if (d[i] == oldChar)
            d[i] = newChar;
    return this;
}

CString* CString::Replace(char16_t oldChar, char16_t newChar, int32_t start, int32_t count)
{
    if (start < 0 || count < 0 || start > m_Length - count)
        managed::RaiseArgumentOutOfRange(start < 0 ? "startIndex" : "count");
    if (oldChar == newChar || m_Length == 0)
        return this;
    char16_t* d = Data();
    for (int32_t i = start; i < start + count; ++i)
        if (d[i] == oldChar)
            d[i] = newChar;
    return this;
}

managed::Ref<CString> CString::Replace(const managed::String* oldText, const managed::String* newText)
{
    if (oldText == nullptr)
        managed::RaiseArgumentNull("oldValue");
    if (oldText->GetLength() == 0)
        managed::RaiseArgument("The old text to replace is empty.", "oldValue");
    managed::Ref<CString> self(this);
    if (m_Length == 0)
        return self;
    const int32_t oldLength = oldText->GetLength();
    const int32_t newLength = newText != nullptr ? newText->GetLength() : 0;
    const char16_t* newChars = newText != nullptr ? newText->GetChars() : u"";
    if (oldLength > m_Length)
        return self;
    if (oldLength == 1 && newLength == 1)
    {
        Replace(oldText->GetChars()[0], newChars[0]);
        return self;
    }
    // Match positions live in a fixed area: the common case allocates nothing but the result.
    static const int32_t kMatchArea = 200;
    int32_t matches[kMatchArea];
    int32_t found = 0;
    int32_t position = 0;
    while (position < m_Length)
    {
        int32_t p = IndexOf(oldText, position, m_Length - position);
        if (p < 0)
            break;
        if (found == kMatchArea)
            return ReplaceBySegments(oldText, newText, kMatchArea);
        matches[found++] = p;
        position = p + oldLength;
    }
    if (found == 0)
        return self;
    int32_t resultLength = m_Length - found * (oldLength - newLength);
    managed::Ref<CString> result = Alloc(resultLength);
    char16_t* out = result->Data();
    const char16_t* in = Data();
    int32_t from = 0;
    int32_t to = 0;
    for (int32_t i = 0; i < found; ++i)
    {
        int32_t before = matches[i] - from;
        cstring_detail::CopyChars(out + to, in + from, before);
        to += before;
        cstring_detail::CopyChars(out + to, newChars, newLength);
        to += newLength;
        from = matches[i] + oldLength;
    }
    cstring_detail::CopyChars(out + to, in + from, m_Length - from);
    result->m_Length = resultLength;
    return result;
}

managed::Ref<CString> CString::ReplaceBySegments(const managed::String* oldText, const managed::String* newText,
                                                 int32_t estimatedCount)
{
    const int32_t oldLength = oldText->GetLength();
    const int32_t newLength = newText != nullptr ? newText->GetLength() : 0;
    int64_t capacity = int64_t(m_Length) + int64_t(estimatedCount) * (newLength - oldLength);
    managed::Ref<CString> result = Alloc(int32_t(capacity < 0 ? 0 : capacity));
    int32_t position = 0;
    while (position < m_Length)
    {
        int32_t p = IndexOf(oldText, position, m_Length - position);
        if (p < 0)
            break;
        result->Append(Substring(position, p - position).Get());
        if (newText != nullptr)
            result->Append(newText);
        position = p + oldLength;
    }
    if (position < m_Length)
        result->Append(Substring(position, m_Length - position).Get());
    return result;
}

CString* CString::ToLower()
{
    // The runtime formats in the invariant culture only.
    char16_t* d = Data();
    for (int32_t i = 0; i < m_Length; ++i)
        d[i] = cstring_detail::InvariantLower(d[i]);
    return this;
}

managed::Ref<CString> CString::Substring(int32_t start, int32_t count) const
{
    if (!m_Buffer)
        managed::ThrowNullReference();
    if (start < 0 || count < 0 || start > m_Length - count)
        managed::RaiseArgumentOutOfRange(start < 0 || start > m_Length ? "startIndex" : "length");
    managed::Ref<CString> s = Alloc(count);
    cstring_detail::CopyChars(s->Data(), Data() + start, count);
    s->m_Length = count;
    return s;
}

// ---- conversion ---------------------------------------------------------------------------
managed::Ref<managed::String> CString::ToString() const
{
    const char16_t* d = Data();
    if (m_Length == 0)
        return managed::Ref<managed::String>(LengthStringPool::Empty());
    return managed::String::NewUTF16(d, m_Length);
}

managed::Ref<managed::String> CString::CopyToString(managed::String* target) const
{
    if (target == nullptr)
        managed::ThrowNullReference();
    const char16_t* d = Data();
    // An immutable string may change only while nobody but the caller can see it: a sink or
    // panel that kept an earlier line holds a reference, and then gets a fresh string instead.
    if (target->GetLength() == m_Length && target->GetRefCount() <= 1 && target != LengthStringPool::Empty())
    {
        cstring_detail::CopyChars(const_cast<char16_t*>(target->GetChars()), d, m_Length);
        return managed::Ref<managed::String>(target);
    }
    if (m_Length == 0)
        return managed::Ref<managed::String>(LengthStringPool::Empty());
    return managed::String::NewUTF16(d, m_Length);
}

// ---- equality -----------------------------------------------------------------------------
bool CString::Equals(const CString* a, const CString* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    if (a->m_Length != b->m_Length)
        return false;
    if (a->m_Length == 0)
        return true;
    return std::memcmp(a->Data(), b->Data(), size_t(a->m_Length) * sizeof(char16_t)) == 0;
}

bool CString::Equals(const managed::Object* other) const
{
    return Equals(this, dynamic_cast<const CString*>(other));
}

int32_t CString::GetHashCode() const
{
    const char16_t* d = Data();
    uint32_t h = 0;
    int32_t i = 0;
    for (; i + 2 <= m_Length; i += 2)
        h = h * 961u + uint32_t(d[i]) * 31u + uint32_t(d[i + 1]);
    if (i < m_Length)
        h = h * 31u + uint32_t(d[i]);
    return int32_t(h);
}
} // namespace VelmoraLua
