#pragma once
// The runtime's core classes and services: strings, arrays, boxes, System.Type objects,
// exceptions, handles, threads, collection, the reachability walk and internal calls.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include "platform/managed/Class.h"

namespace managed
{
// ---- strings ------------------------------------------------------------------------------
// Immutable UTF-16 code units with their length.
class String : public Object
{
    MANAGED_OBJECT(String)
public:
    int32_t GetLength() const { return m_Length; }
    const char16_t* GetChars() const { return m_Chars; }

    // Ordinal content equality and hash, as System.String does; ToString is the string itself.
    bool Equals(const Object* other) const override;
    int32_t GetHashCode() const override;
    Ref<String> ToString() const override;

    static Ref<String> NewUTF16(const char16_t* chars, int32_t length);
    // Ill-formed UTF-8 bytes become U+FFFD.
    static Ref<String> NewUTF8(const char* utf8, size_t length);
    static Ref<String> NewUTF8(const char* utf8);
    static void* operator new(size_t, void* where) noexcept { return where; }
    // Destroying: the length the block was sized by is read before the string goes, so the block
    // goes back by that size without asking its allocator.
    static void operator delete(String* p, std::destroying_delete_t);

private:
    static size_t AllocationSize(int32_t length);
    String() = default;
    int32_t m_Length = 0;
    char16_t m_Chars[1];
};

// UTF-16 to UTF-8; returns the bytes written, or -1 for an ill-formed sequence (unpaired
// surrogate). `out` must hold 3 bytes per code unit.
int ConvertUTF16toUTF8(const char16_t* in, size_t count, char* out);
// UTF-8 to UTF-16; `out` holds `count` units. Returns units written.
size_t ConvertUTF8toUTF16(const char* in, size_t count, char16_t* out);

// ---- arrays -------------------------------------------------------------------------------
// Header, bounds pointer (always null: rank 1 only), 64-bit length, then the elements packed
// at their element size from byte 32. The array class sits just before the object.
class Array : public Object
{
public:
    Class* GetClass() const override;
    static Class* StaticClass() { return Corlib().array; }
    Class* GetElementClass() const { return GetClass()->elementClass; }
    uint64_t GetLength() const { return m_Length; }
    int32_t GetElementSize() const { return GetElementClass()->ArrayElementSize(); }
    void* GetData() { return reinterpret_cast<char*>(this) + 32; }
    const void* GetData() const { return reinterpret_cast<const char*>(this) + 32; }
    template <typename T>
    T* Data()
    {
        return static_cast<T*>(GetData());
    }
    void* ElementAddress(int32_t index, int32_t elementSize)
    {
        return reinterpret_cast<char*>(this) + 32 + ptrdiff_t(elementSize) * index;
    }
    // Reference elements; the array holds one reference on each.
    Object* GetRef(int64_t index) const { return Data<Object*>()[index]; }
    void SetRef(int64_t index, Object* value);

    // Null when memory runs out.
    static Ref<Array> New(Class* elementClass, uint64_t length);
    ~Array() override;
    static void* operator new(size_t, void* where) noexcept { return where; }
    // Destroying, as the string's: the block's size from the length and element size.
    static void operator delete(Array* p, std::destroying_delete_t);

private:
    Array() = default;
    template <typename T>
    const T* Data() const
    {
        return static_cast<const T*>(GetData());
    }
    void* m_Bounds = nullptr;
    uint64_t m_Length = 0;
};

static_assert(sizeof(Array) == 32, "array elements start 32 bytes into the array object");

// ---- boxes --------------------------------------------------------------------------------
// A boxed value: the value right after the header. The value's class sits before the object.
class BoxedValue : public Object
{
public:
    Class* GetClass() const override;
    void* GetValue() { return reinterpret_cast<char*>(this) + 16; }
    const void* GetValue() const { return reinterpret_cast<const char*>(this) + 16; }
    // Value equality (same class, equal value; for floats as the core library compares),
    // the value's hash, and its invariant text.
    bool Equals(const Object* other) const override;
    int32_t GetHashCode() const override;
    Ref<String> ToString() const override;
    // Copies the value and takes a reference on each reference it holds (null: zeroes).
    static Ref<BoxedValue> New(Class* valueClass, const void* value);
    // Releases the references the value holds.
    ~BoxedValue() override;
    static void* operator new(size_t, void* where) noexcept { return where; }
    // Destroying, as the string's: the block's size from the value's class.
    static void operator delete(BoxedValue* p, std::destroying_delete_t);

private:
    BoxedValue() = default;
};

// References inside values. A value type's references are its instance fields whose class
// is a reference class, and those of its nested value-type fields, as the reachability walk
// reads them; a C++ value type therefore registers every Ref member as a field. Byte copies
// of such values that the runtime makes (boxes, arrays of values, reflection, invocation
// slots) take and release those references as the Ref members would. Zero bytes are a value
// holding no references.
bool ValueHasReferences(const Class* valueClass);
// Takes / drops one reference on every non-null reference field of the value at `value`.
void RetainValueReferences(const Class* valueClass, const void* value);
void ReleaseValueReferences(const Class* valueClass, const void* value);
// Assigns `count` packed values over initialised ones (the ranges may overlap): the sources'
// references are taken before the destinations' are dropped.
void CopyValues(const Class* valueClass, void* destination, const void* source, size_t count);
// Drops the references of `count` packed values and zeroes their bytes.
void ClearValues(const Class* valueClass, void* values, size_t count);

template <typename T>
Ref<BoxedValue> Box(const T& value)
{
    return BoxedValue::New(ClassOf<T>(), &value);
}
// The value inside any box (also one of a boxed pair), right after the header.
inline void* ValueAddress(const Object* boxed)
{
    return const_cast<char*>(reinterpret_cast<const char*>(boxed)) + 16;
}
template <typename T>
T& Unbox(Object* boxed)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(boxed) + 16);
}

// ---- System.Type --------------------------------------------------------------------------
class TypeObject : public Object
{
    MANAGED_OBJECT(TypeObject)
public:
    explicit TypeObject(Class* klass) : m_Class(klass) {}
    Class* GetTypeClass() const { return m_Class; }
    // The Type object of a class (null for null).
    static Ref<TypeObject> Of(const Class* klass);

    // Names as the runtime writes them: "Int32", "System.Int32",
    // "System.Int32, mscorlib, Version=2.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
    // nested classes "Outer+Inner", constructed generics "List`1[[System.Int32, mscorlib, ...]]".
    Ref<String> get_Name() const;
    Ref<String> get_FullName() const;
    Ref<String> get_Namespace() const;
    Ref<String> get_AssemblyQualifiedName() const;
    Ref<TypeObject> get_BaseType() const;
    bool IsAssignableFrom(const TypeObject* other) const;
    bool IsSubclassOf(const TypeObject* other) const;
    bool IsInstanceOfType(const Object* o) const;
    // Type[]: the arguments of a constructed generic class (empty otherwise).
    Ref<Array> GetGenericArguments() const;
    Ref<TypeObject> GetGenericTypeDefinition() const;
    // The constructed class of a generic definition for Type[] arguments; raises
    // InvalidOperationException for a non-generic class, ArgumentException for a wrong
    // count, NotSupportedException for a construction no template registered.
    Ref<TypeObject> MakeGenericType(const Array* arguments) const;
    Ref<TypeObject> GetElementType() const;
    Ref<TypeObject> MakeArrayType() const;
    Ref<Array> GetInterfaces() const;
    Ref<String> ToString() const override;
    // Type.GetType(name): by full or assembly-qualified name; null when not found, or
    // TypeLoadException when throwOnError.
    static Ref<TypeObject> GetType(const String* name, bool throwOnError = false);

private:
    Class* m_Class;
};

// Type names in the runtime's forms (UTF-8, std::string-free for light headers: the
// result is allocated, free with FreeRuntimeMemory).
char* GetTypeFullName(const Class* klass);
char* GetTypeAssemblyQualifiedName(const Class* klass);
// A class by full or assembly-qualified name ("System.Int32", "QuarnEngine.Vector3, QuarnEngine",
// "Outer+Inner", "System.Int32[]", "System.Collections.Generic.List`1[[System.Int32, mscorlib]]");
// null when none is registered.
Class* FindClassByQualifiedName(const char* name, size_t length);

// ---- exceptions ---------------------------------------------------------------------------
// One C++ class for every managed exception class; the record is kept per instance.
class Exception : public Object
{
public:
    explicit Exception(const Class* klass = nullptr) : m_ExceptionClass(klass) {}
    Class* GetClass() const override;
    static Class* StaticClass() { return Corlib().exception; }
    static Ref<Object> Factory(const Class* klass);
    // "Full.ClassName: message", then the stack trace when there is one.
    Ref<String> ToString() const override;
    const Class* m_ExceptionClass;
    Ref<String> m_Message;
    Ref<String> m_StackTrace;
    Ref<Exception> m_InnerException;
    // For the argument exceptions.
    Ref<String> m_ParamName;
};

// The C++ exception that carries a managed one through native frames. Bridge code catches
// this type only.
struct ManagedExceptionThrow
{
    Ref<Exception> exception;
};

// Fills the stack trace from the thread's frames, then throws.
[[noreturn]] void Raise(Ref<Exception> exception);
// A new exception of the class named (namespace, name) in the image, with a message; null
// when there is no such exception class.
Ref<Exception> NewException(Image* image, const char* nameSpace, const char* name, const char* message);
Ref<Exception> NewArgumentNullException(const char* paramName);
[[noreturn]] void RaiseException(const char* nameSpace, const char* name, const char* message);
[[noreturn]] void RaiseNullReferenceException(const char* message);
[[noreturn]] void RaiseMissingMethodException(const char* message);
// The exception's class full name and message, "System.ArgumentException: text".
Ref<String> GetExceptionMessage(const Exception* exception);

// Thread-local stack of frames for stack traces; invokers push the method they run.
class FrameScope
{
public:
    explicit FrameScope(const Method* method);
    ~FrameScope();
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
};
// "Namespace.Class:Method ()" lines, innermost first.
Ref<String> CaptureStackTrace();
// A frame pushed by code that knows its own source position (__FILE__, __LINE__); the
// location is reported only for this push, frames pushed by invokers have none.
class LocatedFrameScope
{
public:
    LocatedFrameScope(const Method* method, const char* file, int32_t line);
    ~LocatedFrameScope();
    LocatedFrameScope(const LocatedFrameScope&) = delete;
    LocatedFrameScope& operator=(const LocatedFrameScope&) = delete;
};
struct CapturedFrame
{
    const Method* method;
    const char* file; // null: no location
    int32_t line;
};
// The calling thread's frames, innermost first, skipping `skip` innermost ones; at most
// `capacity` are written. Returns the count written.
int CaptureStackFrames(CapturedFrame* out, int capacity, int skip);

// ---- handles ------------------------------------------------------------------------------
enum GCHandleKind : int32_t
{
    kGCHandleKindWeak = 1,
    kGCHandleKindStrong = 2,
};
const uint32_t kInvalidGCHandle = 0xFFFFFFFFu;
// A strong handle pins its object (keeps one reference); a weak one is cleared when the
// object dies (no resurrection tracking).
uint32_t GCHandleNew(Object* object, GCHandleKind kind);
// The handle's current target with a reference taken, or null.
Ref<Object> GCHandleGetTarget(uint32_t handle);
void GCHandleFree(uint32_t handle);
size_t GetGCHandleCount();
// Calls `visit` on every strong handle's target (the handle table lock is held).
void ForEachStrongHandle(void (*visit)(Object* target, void* userData), void* userData);

// ---- domain and threads -------------------------------------------------------------------
struct Domain
{
    const char* name;
};
struct ThreadRecord
{
    Domain* domain;
};
// Start-up settings the engine hands over before Initialize. Only the policy and the
// arguments are kept; folders and configuration files have no meaning without assemblies
// on disk.
void SetUnhandledExceptionPolicy(int policy);
int GetUnhandledExceptionPolicy();
void SetCommandLineArguments(int argc, const char* const* argv);
int GetCommandLineArgumentCount();
void SetDirectories(const char* assemblyFolder, const char* configFolder);
void SetConfigFileName(const char* fileName);
// Drains what is queued and marks the runtime stopped; the registry stays (immortal classes).
void Shutdown();
bool IsRunning();
// Starts the runtime: the root domain, the core library, the calling thread attached as the
// main thread's record. Idempotent.
Domain* Initialize(const char* rootDomainName);
Domain* GetRootDomain();
// Null when the calling thread is not attached.
ThreadRecord* GetCurrentThreadRecord();
ThreadRecord* AttachThread(Domain* domain);
void DetachThread();

// Drains the main-thread release queue and this thread's local objects outside any scope.
void CollectGarbage();

// ---- reachability walk --------------------------------------------------------------------
// Reports every object reachable from the given roots whose class derives from the filter
// (every object when the filter is null), once each.
struct LivenessState;
typedef void (*LivenessReportFunc)(Object** objects, int count, void* userData);
LivenessState* LivenessBegin(Class* filter, int maxCount, LivenessReportFunc report, void* userData);
void LivenessFromRoot(Object* root, LivenessState* state);
// Static fields of every registered class and the registered static roots.
void LivenessFromStatics(LivenessState* state);
void LivenessEnd(LivenessState* state);
// Extra roots (a global Ref the C++ side keeps) for the statics walk.
void AddStaticRoot(Ref<Object>* root);
void RemoveStaticRoot(Ref<Object>* root);

// ---- internal calls -----------------------------------------------------------------------
typedef const void* InternalCallSignature;
template <typename F>
InternalCallSignature InternalCallSignatureOf()
{
    static const char tag = 0;
    return &tag;
}
// Registers under the full name without parameter list ("QuarnEngine.Camera::get_fieldOfView").
// A null signature accepts any resolve.
void RegisterInternalCall(const char* name, const void* function, InternalCallSignature signature = nullptr);
// By full name, with or without the parameter list; raises System.MissingMethodException
// naming the full text when the name is not registered or the signature differs.
const void* ResolveInternalCall(const char* fullName, InternalCallSignature signature);
// Null when not registered; never raises.
const void* FindInternalCall(const char* name);
// Counts registrations so far: a cached optional lookup is repeated only after it changed.
uint64_t InternalCallRegistrations();
// An optional call's cache refreshed: the function and the registration count it belongs to are
// read together under the registry's lock and published (function first) by one refresher at a
// time, so a refresh that raced a re-registration never leaves an older function marked current.
const void* RefreshOptionalInternalCall(const char* name, std::atomic<const void*>& function,
                                        std::atomic<uint64_t>& seen);

// The managed side's cached binding: resolved once by name, then a plain call.
template <typename F>
class InternalCall;
template <typename R, typename... A>
class InternalCall<R (*)(A...)>
{
public:
    typedef R (*Func)(A...);
    constexpr explicit InternalCall(const char* fullName) : m_Name(fullName) {}
    R operator()(A... args)
    {
        Func f = m_Func.load(std::memory_order_acquire);
        if (f == nullptr)
        {
            f = reinterpret_cast<Func>(const_cast<void*>(ResolveInternalCall(m_Name, InternalCallSignatureOf<Func>())));
            m_Func.store(f, std::memory_order_release);
        }
        return f(args...);
    }

private:
    const char* m_Name;
    std::atomic<Func> m_Func{nullptr};
};

// A call that may not be linked into the program (another module's): looked up by name, null
// while absent, and looked up again only after later registrations, so a per-frame caller pays
// no name lookup.
template <typename F>
class OptionalInternalCall
{
public:
    constexpr explicit OptionalInternalCall(const char* fullName) : m_Name(fullName) {}
    F Get()
    {
        const void* function = m_Seen.load(std::memory_order_acquire) == InternalCallRegistrations()
                                   ? m_Func.load(std::memory_order_acquire)
                                   : RefreshOptionalInternalCall(m_Name, m_Func, m_Seen);
        return reinterpret_cast<F>(const_cast<void*>(function));
    }

private:
    const char* m_Name;
    std::atomic<const void*> m_Func{nullptr};
    std::atomic<uint64_t> m_Seen{~uint64_t(0)};
};

template <typename R, typename... A>
void RegisterTypedInternalCall(const char* name, R (*function)(A...))
{
    RegisterInternalCall(name, reinterpret_cast<const void*>(function), InternalCallSignatureOf<R (*)(A...)>());
}

} // namespace managed
