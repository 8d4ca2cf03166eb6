#pragma once
// Lua references: managed objects that own one registry reference to a Lua function, table
// or coroutine. Their state hands them out through weak caches (one live object per registry
// reference), counts users and releases the registry entry on the last dispose. The
// destructor-time finaliser may run on any thread: it only queues the release, the main
// thread gives the entry back at its next collection.
#include <atomic>
#include <cstdint>
#include "lua/clib/vlua.h"
#include "platform/managed/Runtime.h"

namespace managed
{
class Array;
class Class;
class String;
} // namespace managed

namespace QuarnEngine
{
struct Vector2;
struct Vector3;
struct Vector4;
struct Quaternion;
struct Color;
struct Ray;
struct Bounds;
struct RaycastHit;
} // namespace QuarnEngine

namespace VelmoraLua
{
class LuaState;
class LuaDictionaryView;
class LuaArrayView;
struct LuaTouch;
struct LuaLayerMask;

class LuaRef : public managed::Object
{
    MANAGED_OBJECT(LuaRef)
public:
    // Reference -1, alive, one user.
    LuaRef();
    LuaRef(int32_t reference, LuaState* state);
    ~LuaRef() override;

    // One more user.
    void AddUser() { ++m_UseCount; }
    LuaState* GetLuaState() const { return m_State.Get(); }
    int32_t GetReference() const { return m_Reference; }
    const managed::String* GetName() const { return m_Name.Get(); }
    void SetName(const managed::String* name);
    int32_t GetUseCount() const { return m_UseCount; }
    bool IsAlive() const { return m_Alive.load(std::memory_order_seq_cst); }
    bool IsDisposed() const { return m_Disposed.load(std::memory_order_seq_cst); }
    // Pushes its value on its state (nil once released).
    void Push();

    // One user fewer; the last one releases the registry entry.
    virtual void Dispose();
    // Releases unless more users than `generation` hold it.
    void DisposeGeneration(int32_t generation);
    // Explicit disposal (true) releases now; a finalisation (false) only queues the release.
    void DisposeWith(bool explicitDispose);

    // Equality: a reference at or below 0 equals a missing one.
    bool Equals(const managed::Object* other) const override;
    int32_t GetHashCode() const override;
    static bool IsNull(const LuaRef* r) { return r == nullptr || r->m_Reference <= 0; }
    static bool Equals(const LuaRef* a, const LuaRef* b);
    static bool NotEqual(const LuaRef* a, const LuaRef* b) { return !Equals(a, b); }

    static void RegisterClasses();

protected:
    void Finalize() override;

    managed::Ref<managed::String> m_Name;
    int32_t m_Reference = -1;
    managed::Ref<LuaState> m_State;
    std::atomic<bool> m_Disposed{false};
    int32_t m_UseCount = 1;
    std::atomic<bool> m_Alive{true};
};

class LuaFunction : public LuaRef
{
    MANAGED_OBJECT(LuaFunction)
public:
    struct SavedCall
    {
        int32_t savedTop;
        int32_t resultCursor;
    };

    LuaFunction(int32_t reference, LuaState* state);

    // ---- call steps ----
    virtual void BeginCall();
    bool IsCallOpen() const { return m_SavedTop != -1; }
    bool CheckStack(int32_t n);
    void PushArgs(const managed::Array* args);
    // Begins, pushes, calls and ends; null when the function returned nothing.
    managed::Ref<managed::Array> Invoke(const managed::Array* args);
    // Runs the open call; a Lua failure raises LuaBridgeException (the call is ended first).
    void Call()
    {
        m_ResultCursor = m_SavedTop + 1;
        if (vlua_pcall_bounded(CallNative(), m_ArgCount, LUA_MULTRET, m_SavedTop) != 0)
            CallFailed();
    }
    void EndCall()
    {
        if (m_SavedTop == -1)
            return;
        if (!m_SavedCalls.empty() || !m_State)
        {
            EndNestedCall();
            return;
        }
        lua_settop(m_CallNative, m_SavedTop - 1);
        m_ArgCount = 0;
        m_SavedTop = -1;
        m_ResultCursor = -1;
    }
    // Begin, call, end: no arguments, results dropped.
    void CallOnce();

    // ---- typed family (LuaTypedCalls.h): each argument through its type's stack push, the
    // result through its type's checking read; every path out ends the call exactly once ----
    template <typename R, typename... Ts> R Invoke(Ts... args);
    template <typename T1, typename... Ts> void Call(T1 first, Ts... rest);
    template <typename T> void PushArgument(T value);
    template <typename R> R ReadResult();

    int32_t GetSavedTop() const { return m_SavedTop; }
    int32_t GetArgumentCount() const { return m_ArgCount; }
    int32_t GetResultCursor() const { return m_ResultCursor; }
    int32_t GetSavedCallDepth() const { return int32_t(m_SavedCalls.size()); }

    // ---- typed argument pushes (guarded ones end the call before rethrowing) ----
    void PushNumber(double value)
    {
        lua_pushnumber(CallNative(), value);
        ++m_ArgCount;
    }
    // The hot pushes and read are inline: a call's steps cost little more than the C API's.
    void PushInt(int32_t value)
    {
        lua_pushnumber(CallNative(), double(value));
        ++m_ArgCount;
    }
    void PushUInt(uint32_t value);
    void PushInt64(int64_t value);
    void PushUInt64(uint64_t value);
    void PushBool(bool value);
    void PushString(const managed::String* value);
    void PushPointer(void* value);
    void PushLayerMask(LuaLayerMask mask);
    void PushVariant(managed::Object* value);
    void PushEngineObject(managed::Object* value);
    void PushType(managed::Object* typeObject);
    void PushEnum(managed::Object* boxedEnum);
    void PushArray(managed::Array* array);
    void PushVector3(const QuarnEngine::Vector3& v);
    void PushVector2(const QuarnEngine::Vector2& v);
    void PushVector4(const QuarnEngine::Vector4& v);
    void PushQuaternion(const QuarnEngine::Quaternion& q);
    void PushColor(const QuarnEngine::Color& c);
    void PushRay(const QuarnEngine::Ray& ray);
    void PushBounds(const QuarnEngine::Bounds& bounds);
    void PushRaycastHit(const QuarnEngine::RaycastHit& hit);
    void PushTouch(const LuaTouch& touch);
    void PushBytes(const managed::Array* bytes, int32_t length);
    // -1: the whole array.
    void PushByteBuffer(const managed::Array* bytes, int32_t length = -1);
    void PushGeneric(managed::Object* value);
    // A Lua reference argument: its registry value (nil once released).
    void PushRef(const LuaRef* reference);

    // ---- result readers at the cursor (all but ReadVariant end the call on failure) ----
    double ReadNumber()
    {
        lua_State* L = CallNative();
        int32_t index = m_ResultCursor++;
        double d = lua_tonumber(L, index);
        if (d == 0 && !lua_isnumber(L, index))
            return ReadNumberFailed(index);
        return d;
    }
    bool ReadBool();
    managed::Ref<managed::String> ReadString();
    QuarnEngine::Vector3 ReadVector3();
    QuarnEngine::Quaternion ReadQuaternion();
    QuarnEngine::Vector2 ReadVector2();
    QuarnEngine::Vector4 ReadVector4();
    QuarnEngine::Color ReadColor();
    QuarnEngine::Ray ReadRay();
    QuarnEngine::Bounds ReadBounds();
    LuaLayerMask ReadLayerMask();
    int64_t ReadInt64();
    uint64_t ReadUInt64();
    managed::Ref<managed::Object> ReadDelegate();
    managed::Ref<managed::Array> ReadByteBuffer();
    managed::Ref<managed::Array> ReadCharArray();
    managed::Ref<managed::Object> ReadObject(const managed::Class* type);
    managed::Ref<LuaFunction> ReadLuaFunction();
    managed::Ref<class LuaTable> ReadLuaTable();
    managed::Ref<class LuaThread> ReadLuaThread();
    managed::Ref<managed::Object> ReadVariant();

private:
    LuaState* CallState() const;
    // The native state of the open call's owner; the managed null error without a state.
    lua_State* CallNative() const
    {
        if (m_CallNative == nullptr || !m_State)
            managed::ThrowNullReference();
        return m_CallNative;
    }
    double ReadNumberFailed(int32_t index);
    // The typed family's set-up: the null error for a missing or closed state (before anything
    // is pushed), the begin step, room for the arguments.
    void OpenTypedCall(int32_t argumentCount);
    [[noreturn]] void CallFailed();
    void EndNestedCall();
    int32_t NextResult();
    template <typename F> void Guarded(F&& push);
    template <typename F> auto ReadGuarded(F&& read) -> decltype(read(0));

    int32_t m_SavedTop = -1;
    int32_t m_ArgCount = 0;
    int32_t m_ResultCursor = -1;
    managed::Vector<SavedCall> m_SavedCalls;
    lua_State* m_CallNative = nullptr;
};

class LuaTable : public LuaRef
{
    MANAGED_OBJECT(LuaTable)
public:
    LuaTable(int32_t reference, LuaState* state);
    // The value under a string key (null for a missing one); the top is restored.
    managed::Ref<managed::Object> Get(const managed::String* key);
    void Set(const managed::String* key, managed::Object* value);
    // A dictionary view of this table (it takes one use).
    managed::Ref<LuaDictionaryView> ToDictTable();

    // ---- integer keys (raw accesses); the top is restored on every path ----
    int32_t Length();
    managed::Ref<managed::Object> GetAt(int32_t key);
    void SetAt(int32_t key, managed::Object* value);
    // The function under a field name through the table's metatable; null for nil, the
    // function-result type error for another value.
    managed::Ref<LuaFunction> GetLuaFunction(const char* name);
    // An array view of this table (it takes one use).
    managed::Ref<LuaArrayView> ToArrayTable();

    // ---- key operations (LuaTableOps.cpp); each restores the stack top it found ----
    // Raw read: null for nil, the function reference, the argument type error otherwise.
    managed::Ref<LuaFunction> RawGetLuaFunction(const managed::String* key);
    // Protected read with metamethods, as a managed value.
    managed::Ref<managed::Object> GetField(const managed::String* key);
    // key = a new empty table (raw).
    void AddTable(const managed::String* key);
    // Pushes the table, the traceback handler and table[key] (protected, with metamethods) at
    // savedTop + 1..3; true when the value is a function. Restores nothing.
    bool BeginPCall(const managed::String* key, int32_t savedTop);
    // Calls table[key]() when it is a function (a missing one is not an error).
    void Call(const managed::String* key);
    // Elements 1..#table in order, holes as null.
    managed::Ref<managed::Array> ToArray();
    managed::Ref<managed::String> ToString() const override;
    managed::Ref<LuaTable> GetMetaTable();

    // ---- typed calls and stores (LuaTypedCalls.h) ----
    template <typename R, typename... Ts> R Invoke(const managed::String* name, Ts... args);
    template <typename T1, typename... Ts> void Call(const managed::String* name, T1 first, Ts... rest);
    template <typename K, typename V> void RawSet(K key, V value);
    template <typename V> void RawSetIndex(int32_t index, V value);
    template <typename V> void SetField(const managed::String* key, V value);
};

// The out-parameter of a typed resume: receives the last value the coroutine yielded.
template <typename R>
struct LuaReceived
{
    R& value;
};
template <typename R> LuaReceived<R> LuaReceive(R& value) { return LuaReceived<R>{value}; }

class LuaThread : public LuaRef
{
    MANAGED_OBJECT(LuaThread)
public:
    LuaThread(int32_t reference, LuaState* state);

    // Resumes `thread` with `argumentCount` values on its stack: 0 finished, 1 yielded; an
    // error raises LuaBridgeException with the coroutine's traceback, the owning state's stack
    // back at the top it had when the resume began.
    int32_t Resume(lua_State* thread, int32_t argumentCount);
    // No arguments; a finished coroutine disposes this reference.
    int32_t Resume();
    // The native coroutine of this reference; raises when it is released or no coroutine.
    lua_State* GetNativeThread();

    // ---- typed resumes (LuaTypedCalls.h) ----
    template <typename T1, typename... Ts> int32_t Resume(T1 first, Ts... rest);
    template <typename R, typename... Ts> int32_t Resume(LuaReceived<R> received, Ts... args);
};

// The views under the names the table operations use.
using LuaTableArrayView = LuaArrayView;
using LuaTableDictView = LuaDictionaryView;

// Fills the conversions' Lua-reference hooks (function, table and thread reads, the
// reference push) and the state's close step for live references. Idempotent.
void InstallLuaReferenceHooks();
} // namespace VelmoraLua
