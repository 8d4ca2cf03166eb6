// Strings, arrays, boxes, exceptions, frames, invocation, threads, the reachability walk
// and the internal-call table.
#include "platform/managed/Runtime.h"
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"

namespace managed
{
// ---- strings ------------------------------------------------------------------------------
size_t String::AllocationSize(int32_t length)
{
    return 20 + (size_t(length) + 1) * sizeof(char16_t);
}

Ref<String> String::NewUTF16(const char16_t* chars, int32_t length)
{
    if (length < 0)
        return nullptr;
    Corlib();
    void* memory = AllocateMemory(AllocationSize(length), 16, kMemManaged, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return nullptr;
    NoteHeapBytesTaken(AllocationSize(length));
    String* s = new (memory) String();
    s->m_Length = length;
    if (length != 0)
        std::memcpy(s->m_Chars, chars, size_t(length) * sizeof(char16_t));
    s->m_Chars[length] = 0;
    return Ref<String>(s);
}

void String::operator delete(String* p, std::destroying_delete_t)
{
    const size_t bytes = AllocationSize(p->m_Length);
    p->~String();
    NoteHeapBytesGiven(bytes);
    FreeMemory(p, kMemManaged);
}

static uint32_t DecodeUTF8(const unsigned char*& p, const unsigned char* end)
{
    unsigned c = *p++;
    if (c < 0x80)
        return c;
    int extra;
    uint32_t cp, min;
    if ((c & 0xE0) == 0xC0)
        extra = 1, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0)
        extra = 2, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0)
        extra = 3, cp = c & 0x07, min = 0x10000;
    else
        return 0xFFFD;
    for (int i = 0; i < extra; ++i)
    {
        if (p >= end || (*p & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

size_t ConvertUTF8toUTF16(const char* in, size_t count, char16_t* out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    const unsigned char* end = p + count;
    size_t n = 0;
    while (p < end)
    {
        uint32_t cp = DecodeUTF8(p, end);
        if (cp >= 0x10000)
        {
            cp -= 0x10000;
            out[n++] = char16_t(0xD800 + (cp >> 10));
            out[n++] = char16_t(0xDC00 + (cp & 0x3FF));
        }
        else
            out[n++] = char16_t(cp);
    }
    return n;
}

int ConvertUTF16toUTF8(const char16_t* in, size_t count, char* out)
{
    char* o = out;
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            if (i + 1 >= count || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF)
                return -1;
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        }
        else if (c >= 0xDC00 && c <= 0xDFFF)
            return -1;
        if (c < 0x80)
            *o++ = char(c);
        else if (c < 0x800)
        {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
        else
        {
            *o++ = char(0xF0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3F));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    return int(o - out);
}

Ref<String> String::NewUTF8(const char* utf8, size_t length)
{
    if (utf8 == nullptr)
        return nullptr;
    // Every UTF-8 byte yields at most one UTF-16 unit.
    const size_t kStackUnits = 512;
    char16_t stackBuffer[kStackUnits];
    char16_t* buffer = stackBuffer;
    if (length > kStackUnits)
    {
        buffer = static_cast<char16_t*>(
            AllocateMemory(length * sizeof(char16_t), 16, kMemTempAlloc, 0, __FILE__, __LINE__));
        if (buffer == nullptr)
            return nullptr;
    }
    size_t n = ConvertUTF8toUTF16(utf8, length, buffer);
    Ref<String> s = NewUTF16(buffer, int32_t(n));
    if (buffer != stackBuffer)
        FreeMemory(buffer, kMemTempAlloc);
    return s;
}

Ref<String> String::NewUTF8(const char* utf8)
{
    return utf8 == nullptr ? nullptr : NewUTF8(utf8, std::strlen(utf8));
}

// ---- arrays -------------------------------------------------------------------------------
// The array's class sits in the 16 bytes before the object.
static const size_t kPrefix = 16;

Class* Array::GetClass() const
{
    return *reinterpret_cast<Class* const*>(reinterpret_cast<const char*>(this) - kPrefix);
}

Ref<Array> Array::New(Class* elementClass, uint64_t length)
{
    if (elementClass == nullptr || length > (uint64_t(1) << 31))
        return nullptr;
    Class* arrayClass = elementClass->GetArrayClass(1);
    size_t bytes = kPrefix + 32 + size_t(length) * size_t(elementClass->ArrayElementSize());
    char* memory = static_cast<char*>(AllocateMemory(bytes, 16, kMemManaged, 0, __FILE__, __LINE__));
    if (memory == nullptr)
        return nullptr;
    NoteHeapBytesTaken(bytes);
    std::memset(memory, 0, bytes);
    *reinterpret_cast<Class**>(memory) = arrayClass;
    Array* a = new (memory + kPrefix) Array();
    a->m_Length = length;
    return Ref<Array>(a);
}

Array::~Array()
{
    Class* e = GetElementClass();
    if (!e->IsValueType())
    {
        for (uint64_t i = 0; i < m_Length; ++i)
            if (Object* o = Data<Object*>()[i])
                o->Release();
    }
    else if (ValueHasReferences(e))
        for (uint64_t i = 0; i < m_Length; ++i)
            ReleaseValueReferences(e, ElementAddress(int32_t(i), e->instanceSize));
}

void Array::operator delete(Array* p, std::destroying_delete_t)
{
    const size_t bytes = kPrefix + 32 + size_t(p->m_Length) * size_t(p->GetElementSize());
    p->~Array();
    NoteHeapBytesGiven(bytes);
    FreeMemory(reinterpret_cast<char*>(p) - kPrefix, kMemManaged);
}

void Array::SetRef(int64_t index, Object* value)
{
    if (value != nullptr)
        value->AddRef();
    Object*& slot = Data<Object*>()[index];
    Object* old = slot;
    slot = value;
    if (old != nullptr)
        old->Release();
}

// ---- boxes --------------------------------------------------------------------------------
Class* BoxedValue::GetClass() const
{
    return *reinterpret_cast<Class* const*>(reinterpret_cast<const char*>(this) - kPrefix);
}

Ref<BoxedValue> BoxedValue::New(Class* valueClass, const void* value)
{
    if (valueClass == nullptr)
        return nullptr;
    size_t size = size_t(valueClass->instanceSize);
    char* memory = static_cast<char*>(AllocateMemory(kPrefix + 16 + size, 16, kMemManaged, 0, __FILE__, __LINE__));
    if (memory == nullptr)
        return nullptr;
    NoteHeapBytesTaken(kPrefix + 16 + size);
    *reinterpret_cast<Class**>(memory) = valueClass;
    BoxedValue* b = new (memory + kPrefix) BoxedValue();
    if (value != nullptr)
    {
        std::memcpy(b->GetValue(), value, size);
        RetainValueReferences(valueClass, b->GetValue());
    }
    else
        std::memset(b->GetValue(), 0, size);
    return Ref<BoxedValue>(b);
}

BoxedValue::~BoxedValue()
{
    ReleaseValueReferences(GetClass(), GetValue());
}

// ---- references inside values -------------------------------------------------------------
namespace valuerefs_detail
{
// Calls visit(slot) for every reference slot of the value; field offsets count a header the
// value lacks. Nested values are followed to a bounded depth, as by the reachability walk.
template <typename F>
void ForEachReferenceSlot(const Class* valueClass, const char* value, F& visit, int depth)
{
    if (depth > 32)
        return;
    for (const Field* f : valueClass->fields)
    {
        if (f->IsStatic() || f->type == nullptr)
            continue;
        const char* at = value - 16 + f->offset;
        if (!f->type->IsValueType())
            visit(reinterpret_cast<Object* const*>(at));
        else if (!f->type->IsEnum())
            ForEachReferenceSlot(f->type, at, visit, depth + 1);
    }
}

bool MayHoldReferences(const Class* valueClass)
{
    return valueClass != nullptr && valueClass->IsValueType() && !valueClass->IsEnum() && !valueClass->fields.empty();
}

bool HasReferenceFields(const Class* valueClass, int depth)
{
    if (depth > 32)
        return false;
    for (const Field* f : valueClass->fields)
    {
        if (f->IsStatic() || f->type == nullptr)
            continue;
        if (!f->type->IsValueType() || (!f->type->IsEnum() && HasReferenceFields(f->type, depth + 1)))
            return true;
    }
    return false;
}
} // namespace valuerefs_detail

bool ValueHasReferences(const Class* valueClass)
{
    return valuerefs_detail::MayHoldReferences(valueClass) && valuerefs_detail::HasReferenceFields(valueClass, 0);
}

void RetainValueReferences(const Class* valueClass, const void* value)
{
    if (!valuerefs_detail::MayHoldReferences(valueClass) || value == nullptr)
        return;
    auto visit = [](Object* const* slot) {
        if (*slot != nullptr)
            (*slot)->AddRef();
    };
    valuerefs_detail::ForEachReferenceSlot(valueClass, static_cast<const char*>(value), visit, 0);
}

void ReleaseValueReferences(const Class* valueClass, const void* value)
{
    if (!valuerefs_detail::MayHoldReferences(valueClass) || value == nullptr)
        return;
    auto visit = [](Object* const* slot) {
        if (*slot != nullptr)
            (*slot)->Release();
    };
    valuerefs_detail::ForEachReferenceSlot(valueClass, static_cast<const char*>(value), visit, 0);
}

void CopyValues(const Class* valueClass, void* destination, const void* source, size_t count)
{
    size_t size = size_t(valueClass->instanceSize);
    if (destination == source || count == 0)
        return;
    if (!ValueHasReferences(valueClass))
    {
        std::memmove(destination, source, size * count);
        return;
    }
    // Sources first: a reference held by both ranges never reaches zero in between.
    for (size_t i = 0; i < count; ++i)
        RetainValueReferences(valueClass, static_cast<const char*>(source) + i * size);
    for (size_t i = 0; i < count; ++i)
        ReleaseValueReferences(valueClass, static_cast<char*>(destination) + i * size);
    std::memmove(destination, source, size * count);
}

void ClearValues(const Class* valueClass, void* values, size_t count)
{
    size_t size = size_t(valueClass->instanceSize);
    if (ValueHasReferences(valueClass))
    {
        // Zeroed first, released after: a finaliser run by the release sees no stale slot.
        Vector<char> held(size * count);
        std::memcpy(held.data(), values, size * count);
        std::memset(values, 0, size * count);
        for (size_t i = 0; i < count; ++i)
            ReleaseValueReferences(valueClass, held.data() + i * size);
        return;
    }
    std::memset(values, 0, size * count);
}

void BoxedValue::operator delete(BoxedValue* p, std::destroying_delete_t)
{
    const size_t bytes = kPrefix + 16 + size_t(p->GetClass()->instanceSize);
    p->~BoxedValue();
    NoteHeapBytesGiven(bytes);
    FreeMemory(reinterpret_cast<char*>(p) - kPrefix, kMemManaged);
}

// ---- exceptions and frames ----------------------------------------------------------------
Class* Exception::GetClass() const
{
    return m_ExceptionClass != nullptr ? const_cast<Class*>(m_ExceptionClass) : Corlib().exception;
}

Ref<Object> Exception::Factory(const Class* klass)
{
    return Ref<Object>(New<Exception>(klass).Get());
}

void ThrowNullReference()
{
    RaiseNullReferenceException("");
}

namespace
{
// Initial-exec: every invocation touches these, and the general model costs a call each.
// The frames form a ring: past kMaxFrames the newest overwrite the oldest, so a trace always
// shows the innermost frames.
const int kMaxFrames = 256;
static_assert((kMaxFrames & (kMaxFrames - 1)) == 0, "the frame ring is indexed by a mask");
__attribute__((tls_model("initial-exec"))) thread_local const Method* tFrames[kMaxFrames];
__attribute__((tls_model("initial-exec"))) thread_local int tFrameCount = 0;

// The push and pop every invocation pays for, kept inline on that path.
struct HotFrame
{
    [[gnu::always_inline]] explicit HotFrame(const Method* method)
    {
        int depth = tFrameCount;
        tFrames[depth & (kMaxFrames - 1)] = method;
        tFrameCount = depth + 1;
    }
    [[gnu::always_inline]] ~HotFrame() { --tFrameCount; }
    HotFrame(const HotFrame&) = delete;
    HotFrame& operator=(const HotFrame&) = delete;
};
} // namespace

FrameScope::FrameScope(const Method* method)
{
    int depth = tFrameCount;
    tFrames[depth & (kMaxFrames - 1)] = method;
    tFrameCount = depth + 1;
}

FrameScope::~FrameScope()
{
    --tFrameCount;
}

namespace
{
// Locations ride in a parallel ring, stamped with the method they belong to: a slot is
// believed only while the method ring still holds that method at that depth, so the
// invokers' hot push stays one store.
__attribute__((tls_model("initial-exec"))) thread_local const Method* tLocatedMethods[kMaxFrames];
__attribute__((tls_model("initial-exec"))) thread_local const char* tLocatedFiles[kMaxFrames];
__attribute__((tls_model("initial-exec"))) thread_local int32_t tLocatedLines[kMaxFrames];
} // namespace

LocatedFrameScope::LocatedFrameScope(const Method* method, const char* file, int32_t line)
{
    int depth = tFrameCount;
    int slot = depth & (kMaxFrames - 1);
    tFrames[slot] = method;
    tLocatedMethods[slot] = method;
    tLocatedFiles[slot] = file;
    tLocatedLines[slot] = line;
    tFrameCount = depth + 1;
}

LocatedFrameScope::~LocatedFrameScope()
{
    int slot = (tFrameCount - 1) & (kMaxFrames - 1);
    tLocatedMethods[slot] = nullptr;
    --tFrameCount;
}

int CaptureStackFrames(CapturedFrame* out, int capacity, int skip)
{
    int depth = tFrameCount;
    int written = 0;
    for (int i = depth - 1 - (skip > 0 ? skip : 0); i >= 0 && i >= depth - kMaxFrames && written < capacity; --i)
    {
        int slot = i & (kMaxFrames - 1);
        const Method* m = tFrames[slot];
        bool located = tLocatedMethods[slot] == m && m != nullptr;
        out[written].method = m;
        out[written].file = located ? tLocatedFiles[slot] : nullptr;
        out[written].line = located ? tLocatedLines[slot] : 0;
        ++written;
    }
    return written;
}

Ref<String> CaptureStackTrace()
{
    std::string text;
    int depth = tFrameCount;
    for (int i = depth - 1; i >= 0 && i >= depth - kMaxFrames; --i)
    {
        const Method* m = tFrames[i & (kMaxFrames - 1)];
        if (m->owner != nullptr && m->owner->nameSpace[0] != 0)
        {
            text += m->owner->nameSpace;
            text += '.';
        }
        text += m->owner != nullptr ? m->owner->name : "";
        text += ':';
        text += m->name;
        text += " ()\n";
    }
    return String::NewUTF8(text.c_str(), text.size());
}

void Raise(Ref<Exception> exception)
{
    if (exception && !exception->m_StackTrace)
        exception->m_StackTrace = CaptureStackTrace();
    throw ManagedExceptionThrow{std::move(exception)};
}

Ref<Exception> NewException(Image* image, const char* nameSpace, const char* name, const char* message)
{
    if (image == nullptr)
        return nullptr;
    Class* c = image->FindClass(nameSpace, name);
    if (c == nullptr || !c->HasParent(Corlib().exception))
        return nullptr;
    Ref<Exception> e = New<Exception>(c);
    if (e && message != nullptr)
        e->m_Message = String::NewUTF8(message);
    return e;
}

Ref<Exception> NewArgumentNullException(const char* paramName)
{
    Ref<Exception> e = NewException(GetCorlib(), "System", "ArgumentNullException", "Value cannot be null.");
    if (e)
        e->m_ParamName = String::NewUTF8(paramName);
    return e;
}

void RaiseException(const char* nameSpace, const char* name, const char* message)
{
    Ref<Exception> e = NewException(GetCorlib(), nameSpace, name, message);
    if (!e)
        e = NewException(GetCorlib(), "System", "Exception", message);
    Raise(std::move(e));
}

void RaiseNullReferenceException(const char* message)
{
    RaiseException("System", "NullReferenceException", message);
}

void RaiseMissingMethodException(const char* message)
{
    RaiseException("System", "MissingMethodException", message);
}

Ref<String> GetExceptionMessage(const Exception* exception)
{
    if (exception == nullptr)
        return nullptr;
    char* typeName = GetTypeName(exception->GetClass());
    std::string text = typeName;
    FreeRuntimeMemory(typeName);
    if (exception->m_Message && exception->m_Message->GetLength() != 0)
    {
        const String* m = exception->m_Message.Get();
        std::string utf8(size_t(m->GetLength()) * 3, '\0');
        int n = ConvertUTF16toUTF8(m->GetChars(), size_t(m->GetLength()), utf8.data());
        text += ": ";
        text.append(utf8.data(), n < 0 ? 0 : size_t(n));
    }
    return String::NewUTF8(text.c_str(), text.size());
}

// ---- invocation ---------------------------------------------------------------------------
Ref<Object> Method::Invoke(void* target, void** args, Ref<Exception>& exceptionOut) const
{
    if (exceptionOut) [[unlikely]]
        exceptionOut = nullptr;
    try
    {
        HotFrame frame(this);
        return invoker(*this, target, args);
    }
    catch (ManagedExceptionThrow& thrown)
    {
        exceptionOut = std::move(thrown.exception);
    }
    catch (const std::bad_alloc&)
    {
        exceptionOut = NewException(GetCorlib(), "System", "OutOfMemoryException", nullptr);
    }
    return nullptr;
}

namespace
{
bool IsNumeric(const Class* c)
{
    return c->typeCode >= kTypeBoolean && c->typeCode <= kTypeR8;
}

double ReadNumber(const Class* c, const void* p)
{
    switch (c->typeCode)
    {
    case kTypeBoolean: return *static_cast<const uint8_t*>(p) != 0;
    case kTypeChar: return *static_cast<const char16_t*>(p);
    case kTypeI1: return *static_cast<const int8_t*>(p);
    case kTypeU1: return *static_cast<const uint8_t*>(p);
    case kTypeI2: return *static_cast<const int16_t*>(p);
    case kTypeU2: return *static_cast<const uint16_t*>(p);
    case kTypeI4: return *static_cast<const int32_t*>(p);
    case kTypeU4: return *static_cast<const uint32_t*>(p);
    case kTypeI8: return double(*static_cast<const int64_t*>(p));
    case kTypeU8: return double(*static_cast<const uint64_t*>(p));
    case kTypeR4: return *static_cast<const float*>(p);
    default: return *static_cast<const double*>(p);
    }
}

void WriteNumber(const Class* c, double v, void* p)
{
    switch (c->typeCode)
    {
    case kTypeBoolean: *static_cast<uint8_t*>(p) = v != 0; break;
    case kTypeChar: *static_cast<char16_t*>(p) = char16_t(v); break;
    case kTypeI1: *static_cast<int8_t*>(p) = int8_t(v); break;
    case kTypeU1: *static_cast<uint8_t*>(p) = uint8_t(v); break;
    case kTypeI2: *static_cast<int16_t*>(p) = int16_t(v); break;
    case kTypeU2: *static_cast<uint16_t*>(p) = uint16_t(v); break;
    case kTypeI4: *static_cast<int32_t*>(p) = int32_t(v); break;
    case kTypeU4: *static_cast<uint32_t*>(p) = uint32_t(v); break;
    case kTypeI8: *static_cast<int64_t*>(p) = int64_t(v); break;
    case kTypeU8: *static_cast<uint64_t*>(p) = uint64_t(v); break;
    case kTypeR4: *static_cast<float*>(p) = float(v); break;
    default: *static_cast<double*>(p) = v; break;
    }
}
} // namespace

Ref<Object> Method::InvokeConvert(void* target, void** args, int count, Ref<Exception>& exceptionOut) const
{
    exceptionOut = nullptr;
    if (count != GetParamCount())
    {
        exceptionOut = NewException(GetCorlib(), "System", "ArgumentException", "Parameter count mismatch.");
        return nullptr;
    }
    // Arguments arrive as objects (values boxed); each is turned into what the parameter takes.
    Vector<void*> converted(size_t(count), nullptr);
    Vector<uint64_t> storage(size_t(count) * 4, 0);
    for (int i = 0; i < count; ++i)
    {
        Class* p = parameters[size_t(i)];
        Object* arg = static_cast<Object*>(args[i]);
        if (p == nullptr || !p->IsValueType())
        {
            converted[size_t(i)] = arg;
            continue;
        }
        void* slot = &storage[size_t(i) * 4];
        converted[size_t(i)] = slot;
        if (arg == nullptr)
            continue;
        Class* a = arg->GetClass();
        void* value = reinterpret_cast<char*>(arg) + 16;
        if (a == p)
            converted[size_t(i)] = value;
        else if (IsNumeric(a) && IsNumeric(p))
            WriteNumber(p, ReadNumber(a, value), slot);
        else
        {
            exceptionOut = NewException(GetCorlib(), "System", "ArgumentException",
                                        "Object type cannot be converted to target type.");
            return nullptr;
        }
    }
    return Invoke(target, converted.data(), exceptionOut);
}

// ---- domain and threads -------------------------------------------------------------------
namespace
{
Domain gRootDomain{"QuarnDomain"};
std::atomic<bool> gInitialized{false};
__attribute__((tls_model("initial-exec"))) thread_local ThreadRecord tRecord{nullptr};
} // namespace

namespace
{
std::atomic<int> gExceptionPolicy{0};
std::atomic<int> gArgumentCount{0};
std::atomic<bool> gRunning{false};
} // namespace

void SetUnhandledExceptionPolicy(int policy)
{
    gExceptionPolicy = policy;
}

int GetUnhandledExceptionPolicy()
{
    return gExceptionPolicy;
}

void SetCommandLineArguments(int argc, const char* const*)
{
    gArgumentCount = argc;
}

int GetCommandLineArgumentCount()
{
    return gArgumentCount;
}

void SetDirectories(const char*, const char*)
{
}

void SetConfigFileName(const char*)
{
}

void Shutdown()
{
    CollectGarbage();
    gRunning = false;
}

bool IsRunning()
{
    return gRunning;
}

Domain* Initialize(const char* rootDomainName)
{
    Corlib();
    gRunning = true;
    if (!gInitialized.exchange(true) && rootDomainName != nullptr)
        gRootDomain.name = InternString(rootDomainName);
    AttachThread(&gRootDomain);
    return &gRootDomain;
}

Domain* GetRootDomain()
{
    return &gRootDomain;
}

ThreadRecord* GetCurrentThreadRecord()
{
    return tRecord.domain != nullptr ? &tRecord : nullptr;
}

ThreadRecord* AttachThread(Domain* domain)
{
    tRecord.domain = domain != nullptr ? domain : &gRootDomain;
    return &tRecord;
}

void DetachThread()
{
    tRecord.domain = nullptr;
}

// ---- reachability walk --------------------------------------------------------------------
struct LivenessState
{
    Class* filter;
    int maxCount;
    LivenessReportFunc report;
    void* userData;
    std::unordered_set<Object*, std::hash<Object*>, std::equal_to<Object*>, stl_allocator<Object*, kMemManaged>> seen;
    Vector<Object*> pending;
    Vector<Object*> found;

    void Flush()
    {
        if (!found.empty())
            report(found.data(), int(found.size()), userData);
        found.clear();
    }
    static void PushFromVisit(Object* o, void* self) { static_cast<LivenessState*>(self)->Push(o); }
    void Push(Object* o)
    {
        if (o != nullptr && seen.insert(o).second)
            pending.push_back(o);
    }
    // Reference fields of an inline value: its fields' offsets count a header it lacks.
    void PushValueFields(const Class* valueClass, const char* value, int depth)
    {
        if (depth > 32)
            return;
        for (const Field* f : valueClass->fields)
            PushField(f, value - 16, depth);
    }
    void PushField(const Field* f, const char* base, int depth)
    {
        if (f->IsStatic() || f->type == nullptr)
            return;
        if (f->type->IsValueType())
        {
            if (!f->type->IsEnum() && f->type->typeCode == kTypeValueType)
                PushValueFields(f->type, base + f->offset, depth + 1);
        }
        else
            Push(*reinterpret_cast<Object* const*>(base + f->offset));
    }
    void Drain()
    {
        while (!pending.empty())
        {
            Object* o = pending.back();
            pending.pop_back();
            const Class* c = o->GetClass();
            if (filter == nullptr || (c != nullptr && c->IsSubclassOf(filter)))
            {
                found.push_back(o);
                if (int(found.size()) >= maxCount)
                    Flush();
            }
            if (c == nullptr)
                continue;
            if (c->kind == kClassKindArray)
            {
                Array* a = static_cast<Array*>(o);
                const Class* e = c->elementClass;
                for (uint64_t i = 0; i < a->GetLength(); ++i)
                {
                    if (!e->IsValueType())
                        Push(a->GetRef(int64_t(i)));
                    else if (e->typeCode == kTypeValueType)
                        PushValueFields(e, static_cast<char*>(a->ElementAddress(int32_t(i), e->instanceSize)), 0);
                }
                continue;
            }
            for (const Class* k = c; k != nullptr; k = k->parent)
                for (const Field* f : k->fields)
                    PushField(f, reinterpret_cast<const char*>(o), 0);
            // Storage outside registered fields (the collections).
            if (c->visitReferences != nullptr)
                c->visitReferences(o, &LivenessState::PushFromVisit, this);
        }
    }
};

namespace
{
std::mutex gStaticRootsMutex;
Vector<Ref<Object>*>& StaticRoots()
{
    static Vector<Ref<Object>*>* roots = new (AllocateMemory(sizeof(Vector<Ref<Object>*>), 16, kMemManaged, 0,
                                                             __FILE__, __LINE__)) Vector<Ref<Object>*>();
    return *roots;
}
} // namespace

LivenessState* LivenessBegin(Class* filter, int maxCount, LivenessReportFunc report, void* userData)
{
    LivenessState* s = new (AllocateMemory(sizeof(LivenessState), alignof(LivenessState), kMemManaged, 0,
                                           __FILE__, __LINE__)) LivenessState();
    s->filter = filter;
    s->maxCount = maxCount > 0 ? maxCount : 1024;
    s->report = report;
    s->userData = userData;
    return s;
}

void LivenessFromRoot(Object* root, LivenessState* state)
{
    state->Push(root);
    state->Drain();
}

static void PushStatics(Image& image, void* user)
{
    LivenessState* state = static_cast<LivenessState*>(user);
    for (const Class* c : image.classes)
        for (const Field* f : c->fields)
        {
            if (!f->IsStatic() || f->staticAddress == nullptr || f->type == nullptr)
                continue;
            if (f->type->IsValueType())
            {
                if (f->type->typeCode == kTypeValueType)
                    state->PushValueFields(f->type, static_cast<const char*>(f->staticAddress), 0);
            }
            else
                state->Push(*static_cast<Object* const*>(f->staticAddress));
        }
}

void LivenessFromStatics(LivenessState* state)
{
    ForEachImage(&PushStatics, state);
    {
        std::lock_guard<std::mutex> lock(gStaticRootsMutex);
        for (Ref<Object>* r : StaticRoots())
            state->Push(r->Get());
    }
    state->Drain();
}

void LivenessEnd(LivenessState* state)
{
    state->Flush();
    state->~LivenessState();
    FreeMemory(state, kMemManaged);
}

void AddStaticRoot(Ref<Object>* root)
{
    std::lock_guard<std::mutex> lock(gStaticRootsMutex);
    StaticRoots().push_back(root);
}

void RemoveStaticRoot(Ref<Object>* root)
{
    std::lock_guard<std::mutex> lock(gStaticRootsMutex);
    Vector<Ref<Object>*>& roots = StaticRoots();
    for (size_t i = 0; i < roots.size(); ++i)
        if (roots[i] == root)
        {
            roots.erase(roots.begin() + ptrdiff_t(i));
            break;
        }
}

// ---- internal calls -----------------------------------------------------------------------
namespace
{
typedef std::basic_string<char, std::char_traits<char>, stl_allocator<char, kMemManaged>> Key;
struct KeyHash
{
    size_t operator()(const Key& k) const { return std::hash<std::string_view>()(std::string_view(k.data(), k.size())); }
};
struct InternalCallEntry
{
    const void* function;
    InternalCallSignature signature;
};
struct InternalCallTable
{
    std::mutex mutex;
    std::unordered_map<Key, InternalCallEntry, KeyHash, std::equal_to<Key>,
                       stl_allocator<std::pair<const Key, InternalCallEntry>, kMemManaged>>
        calls;
};
InternalCallTable& Calls()
{
    static InternalCallTable* t = new (AllocateMemory(sizeof(InternalCallTable), alignof(InternalCallTable),
                                                      kMemManaged, 0, __FILE__, __LINE__)) InternalCallTable();
    return *t;
}
} // namespace

static std::atomic<uint64_t> g_InternalCallRegistrations{0};

void RegisterInternalCall(const char* name, const void* function, InternalCallSignature signature)
{
    InternalCallTable& t = Calls();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.calls[Key(name)] = InternalCallEntry{function, signature};
    g_InternalCallRegistrations.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t InternalCallRegistrations()
{
    return g_InternalCallRegistrations.load(std::memory_order_acquire);
}

// A copy of the entry, read under the lock: a re-registration rewrites entries in place. The
// registration count read with it (counts change under the same lock) when asked for.
static bool FindEntry(const char* fullName, InternalCallEntry* out, uint64_t* registrations = nullptr)
{
    const char* paren = std::strchr(fullName, '(');
    Key key = paren != nullptr ? Key(fullName, size_t(paren - fullName)) : Key(fullName);
    InternalCallTable& t = Calls();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (registrations != nullptr)
        *registrations = g_InternalCallRegistrations.load(std::memory_order_acquire);
    auto it = t.calls.find(key);
    if (it == t.calls.end())
        return false;
    *out = it->second;
    return true;
}

const void* FindInternalCall(const char* name)
{
    InternalCallEntry e{};
    return FindEntry(name, &e) ? e.function : nullptr;
}

const void* RefreshOptionalInternalCall(const char* name, std::atomic<const void*>& function,
                                        std::atomic<uint64_t>& seen)
{
    static std::mutex refreshing;
    std::lock_guard<std::mutex> lock(refreshing);
    InternalCallEntry e{};
    uint64_t registrations = 0;
    const void* found = FindEntry(name, &e, &registrations) ? e.function : nullptr;
    function.store(found, std::memory_order_release);
    seen.store(registrations, std::memory_order_release);
    return found;
}

const void* ResolveInternalCall(const char* fullName, InternalCallSignature signature)
{
    InternalCallEntry e{};
    // A resolve through a different signature would call through a wrong type.
    if (!FindEntry(fullName, &e) || e.function == nullptr ||
        (e.signature != nullptr && signature != nullptr && e.signature != signature))
        RaiseMissingMethodException(fullName);
    return e.function;
}

} // namespace managed
