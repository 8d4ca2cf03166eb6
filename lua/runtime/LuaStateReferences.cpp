// LuaState's Lua references: the weak caches by name and by registry reference, the delegate
// cache, the release queue (the one structure other threads touch, under its lock), the
// dispose list, and the dotted-path access to Lua values.
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaDictionaryView.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaState.h"

namespace VelmoraLua
{
namespace luastaterefs_detail
{
typedef VelmoraLua::LuaRef RefObject;

const char kCacheKindFormat[] = "Lua reference cache: '%s' is cached as another kind of reference or was released";
const char kMissingPathFormat[] = "Lua value not found: %s";
const char kNewReferenceFormat[] = "Lua reference %d taken for %s";
const char kReleasedFormat[] = "Lua reference %d released (%s)";
const char kQueuedReleasedFormat[] = "Lua reference %d released from the queue (%s)";
const char kNoName[] = "<unnamed>";
const char kSetValueFormat[] = "SetValue: '%s' is not a table";
const char kCheckTopFormat[] = "Lua stack is not empty: top %d";

template <typename V, typename H = std::hash<V>>
using Map =
    std::unordered_map<V, uint32_t, H, std::equal_to<V>, stl_allocator<std::pair<const V, uint32_t>, kMemManaged>>;
typedef std::basic_string<char16_t, std::char_traits<char16_t>, stl_allocator<char16_t, kMemManaged>> Key;
struct KeyHash
{
    size_t operator()(const Key& k) const noexcept
    {
        return std::hash<std::u16string_view>()(std::u16string_view(k.data(), k.size()));
    }
};

// The caches of one state; main thread only. Values are weak handles.
class ReferenceCaches : public managed::Object
{
public:
    ~ReferenceCaches() override { Clear(); }
    void Clear()
    {
        for (auto& e : byName)
            managed::GCHandleFree(e.second);
        for (auto& e : byRef)
            managed::GCHandleFree(e.second);
        for (auto& e : delegates)
            managed::GCHandleFree(e.second);
        byName.clear();
        byRef.clear();
        delegates.clear();
    }
    Map<Key, KeyHash> byName;
    Map<int32_t> byRef;
    Map<int64_t> delegates;
    managed::Vector<managed::Ref<RefObject>> disposeList;
    bool logReferences = false;
};

Key KeyOf(const managed::String* s)
{
    return s != nullptr ? Key(s->GetChars(), size_t(s->GetLength())) : Key();
}

template <typename M, typename K> void EraseEntry(M& map, const K& key)
{
    auto it = map.find(key);
    if (it == map.end())
        return;
    managed::GCHandleFree(it->second);
    map.erase(it);
}

template <typename M, typename K> void SetEntry(M& map, const K& key, managed::Object* target)
{
    EraseEntry(map, key);
    map.emplace(key, managed::GCHandleNew(target, managed::kGCHandleKindWeak));
}

// The live target of an entry, or null (the entry stays).
template <typename M, typename K> managed::Ref<managed::Object> Target(M& map, const K& key, bool* present)
{
    auto it = map.find(key);
    *present = it != map.end();
    return *present ? managed::GCHandleGetTarget(it->second) : nullptr;
}

std::string Utf8(const managed::String* s)
{
    Utf8Arg a(s);
    return a.c_str() != nullptr ? std::string(a.c_str(), size_t(a.size())) : std::string();
}

managed::Ref<managed::String> Text(const char* format, const char* a)
{
    int n = std::snprintf(nullptr, 0, format, a);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format, a);
    return managed::String::NewUTF8(out.c_str());
}

managed::Ref<managed::String> Text(const char* format, int32_t n, const char* a)
{
    int len = std::snprintf(nullptr, 0, format, n, a);
    std::string out(size_t(len > 0 ? len : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format, n, a);
    return managed::String::NewUTF8(out.c_str());
}

[[noreturn]] void RaiseKind(const managed::String* path)
{
    LuaBridgeException::Raise(Text(kCacheKindFormat, Utf8(path).c_str()).Get(), nullptr, 2);
}

// A lookup that failed on the bound on nested calls: the caller's stack is spent, an error of its
// own (raised with the bound's message, the stack set back to `top`), not a value found missing.
void RaiseIfRefused(lua_State* L, int32_t top)
{
    if (!vlua_cstack_refused(L, -1))
        return;
    managed::Ref<managed::String> message = LuaNative::ToString(L, -1);
    lua_settop(L, top);
    LuaBridgeException::Raise(message.Get(), nullptr, 2);
}

// With no dot, or one only at the start, the path names a global.
bool IsGlobalPath(const std::string& p, size_t* dot)
{
    *dot = p.rfind('.');
    return *dot == std::string::npos || *dot == 0;
}

void SplitPath(const std::string& p, managed::Vector<std::string>& parts)
{
    size_t start = 0;
    for (;;)
    {
        size_t dot = p.find('.', start);
        parts.push_back(p.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return;
        start = dot + 1;
    }
}
} // namespace luastaterefs_detail

managed::Object* LuaState::References()
{
    if (!m_References)
        m_References = managed::New<luastaterefs_detail::ReferenceCaches>();
    return m_References.Get();
}

#define VLUA_CACHES (*static_cast<luastaterefs_detail::ReferenceCaches*>(References()))

bool LuaState::get_LogReferences() const
{
    return const_cast<LuaState*>(this)->References() != nullptr &&
           static_cast<luastaterefs_detail::ReferenceCaches*>(m_References.Get())->logReferences;
}

void LuaState::set_LogReferences(bool value)
{
    VLUA_CACHES.logReferences = value;
}

// ---- lookup by path ----
namespace luastaterefs_detail
{
// The name-cache step shared by functions and tables: the live object (one more user),
// or null after dropping a dead entry.
template <typename T> managed::Ref<T> FromNameCache(LuaState* state, ReferenceCaches& c, const managed::String* path)
{
    Key key = KeyOf(path);
    bool present = false;
    managed::Ref<managed::Object> target = Target(c.byName, key, &present);
    if (!present)
        return nullptr;
    if (target)
    {
        auto* t = dynamic_cast<T*>(target.Get());
        if (t == nullptr || t->GetReference() <= 0)
            RaiseKind(path);
        if (t->IsAlive())
        {
            t->AddUser();
            state->RemoveFromReleaseQueue(t->GetReference());
            return managed::Ref<T>(t);
        }
    }
    EraseEntry(c.byName, key);
    return nullptr;
}

template <typename T>
managed::Ref<T> FromPath(LuaState* state, ReferenceCaches& c, const managed::String* path, bool logWhenMissing,
                         bool (*push)(LuaState*, const managed::String*))
{
    managed::Ref<T> cached = FromNameCache<T>(state, c, path);
    if (cached)
        return cached;
    lua_State* L = state->GetNative();
    if (L == nullptr || !push(state, path))
    {
        if (logWhenMissing)
            Debugger::LogWarning(Text(kMissingPathFormat, Utf8(path).c_str()).Get());
        return nullptr;
    }
    int32_t ref = vlua_value_ref(L);
    bool present = false;
    managed::Ref<managed::Object> target = Target(c.byRef, ref, &present);
    if (present)
    {
        if (target)
        {
            auto* t = dynamic_cast<T*>(target.Get());
            if (t == nullptr || t->GetReference() <= 0)
                RaiseKind(path);
            if (t->IsAlive())
            {
                SetEntry(c.byName, KeyOf(path), t);
                t->AddUser();
                state->RemoveFromReleaseQueue(ref);
                return managed::Ref<T>(t);
            }
        }
        EraseEntry(c.byRef, ref);
        EraseEntry(c.delegates, int64_t(ref));
    }
    managed::Ref<T> made = managed::New<T>(ref, state);
    made->SetName(path);
    SetEntry(c.byName, KeyOf(path), made.Get());
    SetEntry(c.byRef, ref, made.Get());
    state->RemoveFromReleaseQueue(ref);
    if (c.logReferences)
        Debugger::Log(Text(kNewReferenceFormat, ref, Utf8(path).c_str()).Get());
    return made;
}

bool PushFunctionForCache(LuaState* state, const managed::String* path)
{
    return state->PushLuaFunction(path);
}
bool PushTableForCache(LuaState* state, const managed::String* path)
{
    return state->PushLuaTable(path, false);
}

template <typename T> managed::Ref<T> FromReference(LuaState* state, ReferenceCaches& c, int32_t reference, bool log)
{
    managed::Ref<RefObject> found = state->TryGetLuaRef(reference);
    managed::Ref<T> result(dynamic_cast<T*>(found.Get()));
    if (!result)
    {
        if (found)
            found->Dispose(); // the use TryGetLuaRef added on a different kind
        result = managed::New<T>(reference, state);
        SetEntry(c.byRef, reference, result.Get());
        if (log && c.logReferences)
            Debugger::Log(Text(kNewReferenceFormat, reference, kNoName).Get());
    }
    state->RemoveFromReleaseQueue(reference);
    return result;
}
} // namespace luastaterefs_detail

managed::Ref<LuaFunction> LuaState::FindFunction(const managed::String* path, bool logWhenMissing)
{
    namespace d = luastaterefs_detail;
    return d::FromPath<LuaFunction>(this, VLUA_CACHES, path, logWhenMissing, &d::PushFunctionForCache);
}

managed::Ref<LuaFunction> LuaState::GetFunction(const managed::String* path, bool logWhenMissing)
{
    return FindFunction(path, logWhenMissing);
}

managed::Ref<LuaTable> LuaState::GetTable(const managed::String* path, bool logWhenMissing)
{
    namespace d = luastaterefs_detail;
    return d::FromPath<LuaTable>(this, VLUA_CACHES, path, logWhenMissing, &d::PushTableForCache);
}

managed::Ref<LuaFunction> LuaState::GetFunction(int32_t reference)
{
    return luastaterefs_detail::FromReference<LuaFunction>(this, VLUA_CACHES, reference, true);
}

managed::Ref<LuaTable> LuaState::GetTable(int32_t reference)
{
    return luastaterefs_detail::FromReference<LuaTable>(this, VLUA_CACHES, reference, false);
}

managed::Ref<LuaThread> LuaState::GetLuaThread(int32_t reference)
{
    return luastaterefs_detail::FromReference<LuaThread>(this, VLUA_CACHES, reference, false);
}

managed::Ref<VelmoraLua::LuaRef> LuaState::TryGetLuaRef(int32_t reference)
{
    namespace d = luastaterefs_detail;
    d::ReferenceCaches& c = VLUA_CACHES;
    bool present = false;
    managed::Ref<managed::Object> target = d::Target(c.byRef, reference, &present);
    if (!present)
        return nullptr;
    if (target)
    {
        auto* r = dynamic_cast<d::RefObject*>(target.Get());
        if (r == nullptr)
            LuaRaiseInvalidCast(target->GetClass(), d::RefObject::StaticClass());
        if (r->IsAlive())
        {
            r->AddUser();
            return managed::Ref<d::RefObject>(r);
        }
    }
    d::EraseEntry(c.byRef, reference);
    return nullptr;
}

managed::Ref<LuaFunction> LuaState::GetFunction(lua_State* L, int32_t reference)
{
    LuaState* state = get_MainState();
    (void)L;
    if (state == nullptr)
        managed::ThrowNullReference();
    return state->GetFunction(reference);
}

managed::Ref<LuaTable> LuaState::GetTable(lua_State* L, int32_t reference)
{
    LuaState* state = get_MainState();
    (void)L;
    if (state == nullptr)
        managed::ThrowNullReference();
    return state->GetTable(reference);
}

managed::Ref<LuaThread> LuaState::GetLuaThread(lua_State* L, int32_t reference)
{
    LuaState* state = get_MainState();
    (void)L;
    if (state == nullptr)
        managed::ThrowNullReference();
    return state->GetLuaThread(reference);
}

// ---- release ----
void LuaState::ReleaseReference(int32_t reference, const managed::String* name, bool deferred)
{
    if (deferred)
        QueueRelease(reference, name);
    else
        CollectRef(reference, name, false);
}

void LuaState::CollectRef(int32_t reference, const managed::String* name, bool queued)
{
    namespace d = luastaterefs_detail;
    d::ReferenceCaches& c = VLUA_CACHES;
    if (!queued)
    {
        if (name != nullptr)
        {
            bool present = false;
            managed::Ref<managed::Object> target = d::Target(c.byName, d::KeyOf(name), &present);
            if (target)
            {
                auto* r = dynamic_cast<d::RefObject*>(target.Get());
                if (r == nullptr)
                    LuaRaiseInvalidCast(target->GetClass(), d::RefObject::StaticClass());
                if (r->GetReference() == reference)
                    d::EraseEntry(c.byName, d::KeyOf(name));
            }
        }
    }
    else
    {
        if (name != nullptr)
        {
            bool present = false;
            managed::Ref<managed::Object> target = d::Target(c.byName, d::KeyOf(name), &present);
            if (present && !target)
                d::EraseEntry(c.byName, d::KeyOf(name));
        }
        bool present = false;
        managed::Ref<managed::Object> target = d::Target(c.byRef, reference, &present);
        // No entry: already released; a live one: handed out again since it was queued.
        if (!present || target)
            return;
    }
    if (m_L != nullptr)
        vlua_value_unref(m_L, reference);
    d::EraseEntry(c.byRef, reference);
    d::EraseEntry(c.delegates, int64_t(reference));
    if (c.logReferences)
        Debugger::Log(d::Text(queued ? d::kQueuedReleasedFormat : d::kReleasedFormat, reference,
                              name != nullptr ? d::Utf8(name).c_str() : d::kNoName)
                          .Get());
}

void LuaState::RemoveFromReleaseQueue(int32_t reference)
{
    std::lock_guard<std::mutex> lock(m_PendingLock);
    for (size_t i = 0; i < m_PendingReleases.size(); ++i)
    {
        if (m_PendingReleases[i].ref == reference)
        {
            m_PendingReleases.erase(m_PendingReleases.begin() + ptrdiff_t(i));
            return;
        }
    }
}

void LuaState::AddToDisposeList(VelmoraLua::LuaRef* reference)
{
    if (VelmoraLua::LuaRef::IsNull(reference))
        return;
    VLUA_CACHES.disposeList.push_back(managed::Ref<VelmoraLua::LuaRef>(reference));
}

void LuaState::Collect()
{
    managed::Vector<PendingRelease> releases;
    {
        std::lock_guard<std::mutex> lock(m_PendingLock);
        releases.swap(m_PendingReleases);
    }
    // The entries are released outside the lock: a release may run Lua collectors whose
    // objects queue further releases from this thread.
    if (!releases.empty())
    {
        for (const PendingRelease& r : releases)
            CollectRef(r.ref, r.name.Get(), true);
        return;
    }
    managed::Vector<managed::Ref<VelmoraLua::LuaRef>> disposals;
    disposals.swap(static_cast<luastaterefs_detail::ReferenceCaches*>(References())->disposeList);
    for (const auto& r : disposals)
        r->Dispose();
    disposals.clear();
    if (m_ObjectMap)
        m_ObjectMap->CollectDelayed();
}

void LuaState::CollectAll()
{
    managed::Vector<PendingRelease> releases;
    {
        std::lock_guard<std::mutex> lock(m_PendingLock);
        releases.swap(m_PendingReleases);
    }
    for (const PendingRelease& r : releases)
        CollectRef(r.ref, r.name.Get(), true);
    managed::Vector<managed::Ref<VelmoraLua::LuaRef>> disposals;
    disposals.swap(static_cast<luastaterefs_detail::ReferenceCaches*>(References())->disposeList);
    for (const auto& r : disposals)
        r->Dispose();
    disposals.clear();
    if (m_ObjectMap)
        m_ObjectMap->CollectDelayed();
}

void LuaState::DisposeLiveReferences()
{
    namespace d = luastaterefs_detail;
    d::ReferenceCaches& c = VLUA_CACHES;
    managed::Vector<managed::Ref<d::RefObject>> live;
    for (auto& e : c.byRef)
    {
        managed::Ref<managed::Object> target = managed::GCHandleGetTarget(e.second);
        if (auto* r = dynamic_cast<d::RefObject*>(target.Get()))
            live.push_back(managed::Ref<d::RefObject>(r));
    }
    for (const auto& r : live)
        r->DisposeWith(true);
    c.Clear();
}

// ---- delegates ----
int64_t LuaState::DelegateKey(const LuaFunction* function)
{
    return function != nullptr ? int64_t(function->GetReference()) : 0;
}

int64_t LuaState::DelegateKey(const LuaFunction* function, const LuaTable* self)
{
    int64_t f = function != nullptr ? int64_t(function->GetReference()) : 0;
    int64_t t = VelmoraLua::LuaRef::IsNull(self) ? 0 : int64_t(self->GetReference());
    return f * (int64_t(1) << 32) + t;
}

namespace luastaterefs_detail
{
managed::Ref<managed::Object> DelegateAt(ReferenceCaches& c, int64_t key)
{
    bool present = false;
    managed::Ref<managed::Object> target = Target(c.delegates, key, &present);
    if (!present)
        return nullptr;
    if (!target)
    {
        EraseEntry(c.delegates, key);
        return nullptr;
    }
    managed::Class* type = target->GetClass();
    if (type == nullptr || !type->IsSubclassOf(managed::Corlib().delegate))
        return nullptr;
    return target;
}
} // namespace luastaterefs_detail

managed::Ref<managed::Object> LuaState::GetDelegate(const LuaFunction* function)
{
    return luastaterefs_detail::DelegateAt(VLUA_CACHES, DelegateKey(function));
}

managed::Ref<managed::Object> LuaState::GetDelegate(const LuaFunction* function, const LuaTable* self)
{
    return luastaterefs_detail::DelegateAt(VLUA_CACHES, DelegateKey(function, self));
}

void LuaState::AddDelegate(managed::Object* delegate, const LuaFunction* function)
{
    int64_t key = DelegateKey(function);
    if (key > 0)
        luastaterefs_detail::SetEntry(VLUA_CACHES.delegates, key, delegate);
}

void LuaState::AddDelegate(managed::Object* delegate, const LuaFunction* function, const LuaTable* self)
{
    int64_t key = DelegateKey(function, self);
    if (key > 0)
        luastaterefs_detail::SetEntry(VLUA_CACHES.delegates, key, delegate);
}

int32_t LuaState::GetDelegateCacheCount() const
{
    return m_References
               ? int32_t(static_cast<luastaterefs_detail::ReferenceCaches*>(m_References.Get())->delegates.size())
               : 0;
}

void LuaState::PruneDelegateCache()
{
    namespace d = luastaterefs_detail;
    d::ReferenceCaches& c = VLUA_CACHES;
    managed::Vector<int64_t> dead;
    for (auto& e : c.delegates)
        if (!managed::GCHandleGetTarget(e.second))
            dead.push_back(e.first);
    for (int64_t key : dead)
        d::EraseEntry(c.delegates, key);
}

// ---- dotted paths ----
bool LuaState::PushLuaFunction(const managed::String* path)
{
    namespace d = luastaterefs_detail;
    if (m_L == nullptr || path == nullptr)
        return false;
    int32_t top = lua_gettop(m_L);
    std::string p = d::Utf8(path);
    size_t dot = 0;
    if (d::IsGlobalPath(p, &dot))
    {
        if (vlua_pgetfield(m_L, LUA_GLOBALSINDEX, p.c_str()) != 0)
        {
            d::RaiseIfRefused(m_L, top);
            lua_settop(m_L, top);
            return false;
        }
    }
    else
    {
        managed::Ref<managed::String> parent = managed::String::NewUTF8(p.substr(0, dot).c_str());
        if (!PushLuaTable(parent.Get(), true))
            return false;
        lua_pushstring(m_L, p.c_str() + dot + 1);
        lua_rawget(m_L, -2);
        lua_remove(m_L, -2);
    }
    if (!lua_isfunction(m_L, -1))
    {
        lua_settop(m_L, top);
        return false;
    }
    return true;
}

bool LuaState::PushLuaTable(const managed::String* path, bool useNameCache)
{
    namespace d = luastaterefs_detail;
    if (m_L == nullptr || path == nullptr)
        return false;
    if (useNameCache)
    {
        d::ReferenceCaches& c = VLUA_CACHES;
        bool present = false;
        managed::Ref<managed::Object> target = d::Target(c.byName, d::KeyOf(path), &present);
        if (target)
        {
            auto* t = dynamic_cast<LuaTable*>(target.Get());
            if (t == nullptr || t->GetReference() <= 0)
                d::RaiseKind(path);
            lua_rawgeti(m_L, LUA_REGISTRYINDEX, t->GetReference());
            return true;
        }
        if (present)
            d::EraseEntry(c.byName, d::KeyOf(path));
    }
    int32_t top = lua_gettop(m_L);
    std::string p = d::Utf8(path);
    if (!vlua_path_get(m_L, p.c_str()))
    {
        lua_settop(m_L, top);
        return false;
    }
    if (!lua_istable(m_L, -1))
    {
        lua_settop(m_L, top);
        return false;
    }
    return true;
}

managed::Ref<managed::Object> LuaState::GetValue(const managed::String* path)
{
    namespace d = luastaterefs_detail;
    if (m_L == nullptr || path == nullptr)
        return nullptr;
    int32_t top = lua_gettop(m_L);
    std::string p = d::Utf8(path);
    size_t dot = 0;
    try
    {
        if (d::IsGlobalPath(p, &dot))
        {
            if (vlua_pgetfield(m_L, LUA_GLOBALSINDEX, p.c_str()) != 0)
            {
                d::RaiseIfRefused(m_L, top);
                lua_settop(m_L, top);
                return nullptr;
            }
        }
        else
        {
            managed::Ref<managed::String> parent = managed::String::NewUTF8(p.substr(0, dot).c_str());
            if (!PushLuaTable(parent.Get(), true))
                return nullptr;
            lua_pushstring(m_L, p.c_str() + dot + 1);
            lua_rawget(m_L, -2);
        }
        managed::Ref<managed::Object> value = ToValue(-1);
        lua_settop(m_L, top);
        return value;
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(m_L, top);
        throw;
    }
}

void LuaState::SetValue(const managed::String* path, managed::Object* value)
{
    namespace d = luastaterefs_detail;
    if (m_L == nullptr)
        managed::ThrowNullReference();
    if (path == nullptr)
        return;
    int32_t top = lua_gettop(m_L);
    std::string p = d::Utf8(path);
    size_t dot = p.rfind('.');
    try
    {
        if (dot == std::string::npos)
        {
            PushVariant(value);
            if (vlua_psetfield(m_L, LUA_GLOBALSINDEX, p.c_str()) != 0)
                LuaNative::RaiseTop(m_L);
        }
        else
        {
            std::string parent = p.substr(0, dot);
            const char* inTheWay = luaL_findtable(m_L, LUA_GLOBALSINDEX, parent.c_str(), 1);
            if (inTheWay != nullptr)
            {
                std::string name(inTheWay);
                lua_settop(m_L, top);
                LuaBridgeException::Raise(d::Text(d::kSetValueFormat, name.c_str()).Get());
            }
            lua_pushstring(m_L, p.c_str() + dot + 1);
            PushVariant(value);
            if (vlua_psettable(m_L, -3) != 0)
                LuaNative::RaiseTop(m_L);
        }
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(m_L, top);
        throw;
    }
    lua_settop(m_L, top);
}

void LuaState::NewTableAt(const managed::String* path)
{
    namespace d = luastaterefs_detail;
    if (m_L == nullptr)
        managed::ThrowNullReference();
    if (path == nullptr)
        return;
    int32_t top = lua_gettop(m_L);
    managed::Vector<std::string> parts;
    d::SplitPath(d::Utf8(path), parts);
    try
    {
        if (parts.size() == 1)
        {
            lua_createtable(m_L, 0, 0);
            lua_setfield(m_L, LUA_GLOBALSINDEX, parts[0].c_str());
        }
        else
        {
            lua_getfield(m_L, LUA_GLOBALSINDEX, parts[0].c_str());
            for (size_t i = 1; i + 1 < parts.size(); ++i)
            {
                lua_pushstring(m_L, parts[i].c_str());
                if (vlua_pgettable(m_L, -2) != 0)
                    LuaNative::RaiseTop(m_L);
            }
            lua_pushstring(m_L, parts.back().c_str());
            lua_createtable(m_L, 0, 0);
            if (vlua_psettable(m_L, -3) != 0)
                LuaNative::RaiseTop(m_L);
        }
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(m_L, top);
        throw;
    }
    lua_settop(m_L, top);
}

managed::Ref<LuaTable> LuaState::NewTable()
{
    if (m_L == nullptr)
        managed::ThrowNullReference();
    int32_t top = lua_gettop(m_L);
    lua_createtable(m_L, 0, 0);
    int32_t ref = vlua_value_ref(m_L);
    lua_settop(m_L, top);
    return GetTable(ref);
}

void LuaState::LogTable(const managed::String* path)
{
    namespace d = luastaterefs_detail;
    managed::Ref<LuaTable> table = GetTable(path, true);
    if (!table)
        return;
    managed::Ref<LuaDictionaryView> view = table->ToDictTable();
    table->Dispose();
    {
        LuaDictionaryView::Enumerator e(view.Get());
        while (e.MoveNext())
        {
            managed::Ref<managed::String> k = e.Current().key ? e.Current().key->ToString() : nullptr;
            managed::Ref<managed::String> v = e.Current().value ? e.Current().value->ToString() : nullptr;
            std::string line = d::Utf8(k.Get()) + " = " + d::Utf8(v.Get());
            Debugger::Log(managed::String::NewUTF8(line.c_str()).Get());
        }
    }
    view->Dispose();
}

bool LuaState::BeginCallByName(const managed::String* path, int32_t topToRestore, bool logWhenMissing)
{
    namespace d = luastaterefs_detail;
    if (m_L == nullptr)
        return false;
    vlua_push_errorhandler(m_L);
    if (!PushLuaFunction(path))
    {
        lua_settop(m_L, topToRestore);
        if (logWhenMissing)
            Debugger::LogWarning(d::Text(d::kMissingPathFormat, d::Utf8(path).c_str()).Get());
        return false;
    }
    return true;
}

bool LuaState::CheckTop()
{
    namespace d = luastaterefs_detail;
    int32_t top = m_L != nullptr ? lua_gettop(m_L) : 0;
    if (top == 0)
        return true;
    Debugger::LogWarning(d::Text(d::kCheckTopFormat, top, "").Get());
    return false;
}

#undef VLUA_CACHES
} // namespace VelmoraLua
