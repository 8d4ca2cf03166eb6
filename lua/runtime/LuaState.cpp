#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypedMarshal.h"
#include "lua/runtime/LuaTypeChecker.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/ScriptHolders.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaRuntimeFunctions.h"
#include "lua/runtime/ScriptLoader.h"
#include "lua/runtime/ScriptInterrupt.h"
#include "lua/runtime/NestedCallBound.h"
#include "lua/runtime/ScriptExit.h"
#include "engine/core/memory/MemoryMacros.h"
#include <cstring>
#include <new>
#include <ctime>
#include <string>
#include <vector>

namespace VelmoraLua
{
namespace luastate_detail
{
LuaState* gMainState = nullptr;
// The native state of a state being closed: its collectors still find their own map.
lua_State* gClosingNative = nullptr;
LuaState* gClosingState = nullptr;
// One-entry cache of the last lookup.
lua_State* gLastNative = nullptr;
LuaState* gLastState = nullptr;

typedef std::unordered_map<lua_State*, LuaState*, std::hash<lua_State*>, std::equal_to<lua_State*>,
                           stl_allocator<std::pair<lua_State* const, LuaState*>, kMemManaged>>
    StateMap;
StateMap& GetStateMap()
{
    static StateMap* map = new (AllocateMemory(sizeof(StateMap), alignof(StateMap), kMemManaged, 0, __FILE__, __LINE__))
        StateMap();
    return *map;
}

// The unused-asset pass's first step: a full collection of every open state, so its walk of the
// object maps sees only what Lua still reaches (a state being closed is left to its close).
void CollectEveryState()
{
    // A copy: a finaliser may open or close a state.
    std::vector<lua_State*> natives;
    for (const auto& entry : GetStateMap())
        if (entry.first != gClosingNative)
            natives.push_back(entry.first);
    for (lua_State* L : natives)
        if (GetStateMap().count(L) != 0)
            lua_gc(L, LUA_GCCOLLECT, 0);
}

struct CloseHandlerEntry
{
    LuaState::CloseHandler handler;
    void* userData;
};
managed::Vector<CloseHandlerEntry>& GetCloseHandlers()
{
    static managed::Vector<CloseHandlerEntry>* list =
        new (AllocateMemory(sizeof(managed::Vector<CloseHandlerEntry>), alignof(managed::Vector<CloseHandlerEntry>),
                            kMemManaged, 0, __FILE__, __LINE__)) managed::Vector<CloseHandlerEntry>();
    return *list;
}

float RealSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return float(double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9);
}

managed::Ref<managed::String> Text(const char* s)
{
    return managed::String::NewUTF8(s);
}

// Messages and formats of the state.
const char kStartedFormat[] = "LuaState: started in {0} seconds";
const char kClosedMessage[] = "LuaState: closed";
const char kStartScriptsMessage[] = "LuaState: running the start-up script";
const char kChunkFailedFormat[] = "LuaState: chunk {0} failed: {1}";
const char kMissingFunctionFormat[] = "LuaState: no Lua function {0}";
const char kMissingScriptFormat[] = "cannot find script {0}";
const char kNotRootedSuffix[] = " is not a rooted folder";
const char kStartFunctionPrefix[] = "start-up function missing: ";

managed::Ref<managed::String> Format(const char* format, managed::Object* a0, managed::Object* a1 = nullptr);

// A Lua-callable function's edge: the thread is attached for the call, and a managed
// exception becomes the pending bridge exception and a deferred Lua error. Only the managed
// exception type is caught: Lua errors unwind through these frames.
template <int (*F)(lua_State*)>
int Guarded(lua_State* L)
{
    bool attached = false;
    if (managed::GetCurrentThreadRecord() == nullptr)
    {
        managed::AttachThread(managed::GetRootDomain());
        attached = true;
    }
    int result = 0;
    bool failed = false;
    managed::Ref<LuaBridgeException> pending;
    try
    {
        result = F(L);
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        failed = true;
        pending = managed::Ref<LuaBridgeException>(dynamic_cast<LuaBridgeException*>(t.exception.Get()));
        if (!pending)
        {
            managed::Ref<managed::String> message = t.exception ? managed::GetExceptionMessage(t.exception.Get()) : nullptr;
            pending = managed::New<LuaBridgeException>(message.Get(), t.exception.Get(), 2);
        }
    }
    if (attached)
        managed::DetachThread();
    if (!failed)
        return result;
    LuaBridgeException::SetPending(pending);
    Utf8Arg m(pending->m_Message.Get());
    return vlua_raise_deferred(L, m.c_str() != nullptr ? m.c_str() : "");
}

int ReleaseUserdataBody(lua_State* L)
{
    int32_t index = vlua_object_id(L, 1);
    if (index == -1)
        return 0;
    if (LuaObjectMap* map = LuaObjectMap::ForState(L))
        map->RemoveObject(index);
    // A weak-keyed table keeps a finalised userdata as its key until the next cycle: it must
    // name no object then, not the one its freed slot goes to next.
    if (lua_type(L, 1) == LUA_TUSERDATA)
        *static_cast<int*>(lua_touserdata(L, 1)) = -1;
    return 0;
}

int ReleaseQueuedUserdata(lua_State* L)
{
    return Guarded<ReleaseUserdataBody>(L);
}

int CollectUserdataBody(lua_State* L)
{
    // The script finalizers this collection met run after it, and an engine object one of them
    // holds is met in the same one: its release waits behind them, so they find it still one.
    if (vlua_object_id(L, 1) != -1 && vlua_release_after_queued_finalizers(L, 1, &ReleaseQueuedUserdata))
        return 0;
    return ReleaseUserdataBody(L);
}

// A class record looked up by name, made when nothing registered it yet.
managed::Class* FindOrCreateClass(managed::Image* image, const char* ns, const char* name, managed::Class* parent,
                                  int32_t genericCount)
{
    managed::Class* c = image->FindClass(ns, name);
    if (c != nullptr)
        return c;
    c = managed::CreateClass(image, ns, name);
    c->parent = parent;
    if (genericCount > 0)
    {
        c->flags |= managed::kClassGenericDefinition;
        c->genericParameterCount = genericCount;
    }
    return c;
}

managed::Class* FindOrCreateNested(managed::Class* outer, const char* name)
{
    for (managed::Class* n : outer->nested)
        if (std::strcmp(n->name, name) == 0)
            return n;
    managed::Class* c = managed::CreateClass(outer->image, "", name);
    c->declaringClass = outer;
    c->parent = managed::Corlib().object;
    c->flags |= managed::kClassGenericDefinition;
    c->genericParameterCount = outer->genericParameterCount;
    outer->nested.push_back(c);
    return c;
}

// The standard preloads: the generic list and dictionary, opened on first require.
int OpenGenericPreload(lua_State* L, managed::Class* type, const char* name)
{
    LuaState* state = LuaState::FromNative(L);
    if (state == nullptr)
        managed::ThrowNullReference();
    state->OpenModulePath("System.Collections.Generic");
    state->OpenClass(type, managed::Corlib().object, name);
    if (GetLuaStateHooks().fillStandardClass != nullptr)
        GetLuaStateHooks().fillStandardClass(state, type);
    state->CloseClass();
    return LuaState::CloseModulePath(L, state->GetTypeReference(type));
}
int OpenListPreloadBody(lua_State* L)
{
    return OpenGenericPreload(L, managed::Corlib().listDefinition, "List");
}
int OpenDictionaryPreloadBody(lua_State* L)
{
    return OpenGenericPreload(L, managed::Corlib().dictionaryDefinition, "Dictionary");
}

managed::Ref<managed::String> Format(const char* format, managed::Object* a0, managed::Object* a1)
{
    // Plain "{0}"/"{1}" substitution: the texts are the bridge's own.
    managed::Ref<managed::String> f = Text(format);
    std::u16string out;
    const char16_t* c = f->GetChars();
    for (int32_t i = 0; i < f->GetLength(); ++i)
    {
        if (c[i] == u'{' && i + 2 < f->GetLength() && c[i + 2] == u'}' && (c[i + 1] == u'0' || c[i + 1] == u'1'))
        {
            managed::Object* a = c[i + 1] == u'0' ? a0 : a1;
            if (a != nullptr)
            {
                managed::Ref<managed::String> s = a->ToString();
                if (s)
                    out.append(s->GetChars(), size_t(s->GetLength()));
            }
            i += 2;
            continue;
        }
        out.push_back(c[i]);
    }
    return managed::String::NewUTF16(out.data(), int32_t(out.size()));
}
} // namespace luastate_detail

LuaStateHooks& GetLuaStateHooks()
{
    static LuaStateHooks hooks = [] {
        LuaStateHooks h;
        h.buildTypeTraits = &LuaState::BuildTypeTraits;
        h.installRuntimeGlobals = &LuaRuntimeFunctions::InstallRuntimeGlobals;
        return h;
    }();
    return hooks;
}

// The support chunk: C modules come only from the preload table, never from files. (The
// runtime globals that follow give vlua.isnull and its siblings.)
const char LuaState::kSupportChunk[] = "package.cpath = ''\n";
const char LuaState::kStartupScript[] = "VelmoraStartup";
const char LuaState::kChunkPrefix[] = "@";
const char LuaState::kScriptFilePattern[] = "?.lua";
const char* const LuaState::kStartFunctionNames[6] = {"Bounds.New", "Bounds.Get", "Ray.New",
                                                      "Ray.Get",    "RaycastHit.New", "Touch.New"};
const char* const LuaState::kValueTypeTables[10] = {"Vector3", "Vector2", "Vector4", "Color",      "Quaternion",
                                                    "Ray",     "Bounds",  "Touch",   "RaycastHit", "LayerMask"};
const char LuaState::kOutPropertyName[] = "out";
const char LuaState::kNullSentinelName[] = "NullSentinel";

bool LuaState::s_AddPersistentScriptFolder = false;

namespace luastate_detail
{
managed::Ref<managed::String>& PersistentFolder()
{
    static managed::Ref<managed::String>* slot = new (AllocateMemory(sizeof(managed::Ref<managed::String>),
                                                                     alignof(managed::Ref<managed::String>), kMemManaged,
                                                                     0, __FILE__, __LINE__)) managed::Ref<managed::String>();
    return *slot;
}
} // namespace luastate_detail

managed::String* LuaState::get_PersistentScriptFolder()
{
    return luastate_detail::PersistentFolder().Get();
}

void LuaState::set_PersistentScriptFolder(managed::String* folder)
{
    luastate_detail::PersistentFolder() = folder;
}

LuaObjectMap* LuaState::MainObjectMap()
{
    LuaState* main = luastate_detail::gMainState;
    if (main == nullptr)
        managed::ThrowNullReference();
    return main->GetObjectMap();
}
bool LuaState::s_FullPathChunkNames = false;

LuaState::LuaState()
{
    namespace d = luastate_detail;
    m_ObjectMap = managed::New<LuaObjectMap>();
    m_PendingReleases.reserve(16);
    InstallLuaReferenceHooks();
    m_SupportChunk = d::Text(kSupportChunk);
    if (d::gMainState == nullptr || d::gMainState->m_L == nullptr)
    {
        d::gMainState = this;
        LuaObjectMap::SetInstance(m_ObjectMap.Get());
    }
    float start = d::RealSeconds();
    if (GetLuaStateHooks().buildTypeTraits != nullptr)
        GetLuaStateHooks().buildTypeTraits(this);
    m_L = luaL_newstate();
    if (m_L == nullptr)
    {
        if (d::gMainState == this)
            d::gMainState = nullptr;
        managed::RaiseException("System", "OutOfMemoryException", "LuaState: no memory for the native state");
    }
    LuaBridgeException::Init(m_L);
    d::GetStateMap()[m_L] = this;
    QuarnEngine::ScriptHolders::AddSettle(&d::CollectEveryState);
    try
    {
        vlua_open(m_L);
        BoundNestedCalls(m_L);
        RouteScriptExit(m_L);
        if (luaL_loadstring(m_L, kSupportChunk) != 0 || lua_pcall(m_L, 0, LUA_MULTRET, 0) != 0)
        {
            managed::Ref<managed::String> message = LuaNative::ToString(m_L, -1);
            lua_settop(m_L, 0);
            Utf8Arg m(message.Get());
            managed::RaiseException("System", "Exception", m.c_str() != nullptr ? m.c_str() : "");
        }
        if (GetLuaStateHooks().installRuntimeGlobals != nullptr)
            GetLuaStateHooks().installRuntimeGlobals(this);
        InstallNullSentinel();
        RegisterStandardTypes();
        lua_settop(m_L, 0);
        InitPackagePath();
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        // A state that failed to start leaves no table naming it: the native state is closed
        // and the state is neither mapped nor main (the loader is left as it is).
        d::GetStateMap().erase(m_L);
        if (LuaBridgeException::GetCurrentState() == m_L)
            LuaBridgeException::SetCurrentState(nullptr);
        CloseNative();
        m_ObjectMap->Dispose();
        if (d::gMainState == this)
            d::gMainState = nullptr;
        throw;
    }
    // Once its libraries are open: opening the JIT library turns the compiler on, over the
    // interruptible setting's off (a compiled loop checks no hook).
    if (d::gMainState == this)
        AttachInterruptibleState(m_L);
    m_StartSeconds = d::RealSeconds() - start;
    managed::Ref<managed::BoxedValue> seconds = managed::Box<float>(m_StartSeconds);
    Debugger::Log(d::Text(d::kStartedFormat).Get(), seconds.Get());
}

LuaState::~LuaState()
{
    namespace d = luastate_detail;
    if (m_L != nullptr)
    {
        // The finaliser of a state never closed: only the native side, without raising.
        d::GetStateMap().erase(m_L);
        CloseNative();
    }
    if (d::gLastState == this)
    {
        d::gLastState = nullptr;
        d::gLastNative = nullptr;
    }
    if (d::gMainState == this)
        d::gMainState = nullptr;
}

LuaState* LuaState::get_MainState()
{
    return luastate_detail::gMainState;
}

int32_t LuaState::GetStateCount()
{
    return int32_t(luastate_detail::GetStateMap().size());
}

LuaState* LuaState::FromNative(lua_State* L)
{
    namespace d = luastate_detail;
    if (L == nullptr)
        return nullptr;
    if (L == d::gLastNative)
        return d::gLastState;
    if (d::gClosingNative != nullptr && L == d::gClosingNative)
        return d::gClosingState;
    d::StateMap& map = d::GetStateMap();
    auto it = map.find(L);
    if (it == map.end())
    {
        // A coroutine thread: its main thread names the state.
        lua_State* main = vlua_main_thread(L);
        if (main == nullptr)
            return nullptr;
        if (d::gClosingNative != nullptr && main == d::gClosingNative)
            return d::gClosingState;
        it = map.find(main);
        if (it == map.end())
            return nullptr;
    }
    d::gLastNative = L;
    d::gLastState = it->second;
    return it->second;
}

managed::Ref<managed::String> LuaState::ArgumentString(const char* bytes, int32_t length)
{
    constexpr int32_t kMaxBytes = int32_t(sizeof(ArgumentStringEntry::bytes));
    if (length < 0 || length > kMaxBytes)
        return LuaNative::PtrToString(bytes, length);
    // Interned strings are 8-byte aligned: the bits above those pick the entry.
    const uintptr_t address = reinterpret_cast<uintptr_t>(bytes);
    ArgumentStringEntry& entry = m_ArgumentStrings[((address >> 3) ^ (address >> 9)) & (kArgumentStringEntries - 1)];
    // A collected string's address can come back holding other bytes: they must match too.
    if (entry.key == bytes && entry.length == length && memcmp(entry.bytes, bytes, size_t(length)) == 0)
        return entry.value;
    managed::Ref<managed::String> made = LuaNative::PtrToString(bytes, length);
    entry.key = bytes;
    entry.length = length;
    memcpy(entry.bytes, bytes, size_t(length));
    entry.value = made;
    return made;
}

bool LuaState::Equals(const LuaState* a, const LuaState* b)
{
    if (a == b)
        return true;
    if (a == nullptr)
        return b->m_L == nullptr;
    if (b == nullptr)
        return a->m_L == nullptr;
    // Two closed states are two states, not one.
    return a->m_L != nullptr && a->m_L == b->m_L;
}

void LuaState::InstallNullSentinel()
{
    // Slot 1's userdata: no metatable (so no collector), a field of vlua and a global.
    lua_getglobal(m_L, "vlua");
    lua_pushstring(m_L, kNullSentinelName);
    vlua_udata_make(m_L, 1);
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, VLUA_SLOT_UDATA_CACHE);
    lua_pushvalue(m_L, -2);
    lua_rawseti(m_L, -2, 1);
    lua_pop(m_L, 1);
    lua_rawset(m_L, -3);
    lua_pop(m_L, 1);
    vlua_udata_cached(m_L, 1);
    lua_setglobal(m_L, kNullSentinelName);
}

void LuaState::RegisterStandardTypes()
{
    namespace d = luastate_detail;
    const managed::CorlibClasses& k = managed::Corlib();
    managed::Image* corlib = managed::GetCorlib();
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Image* bridge = GetBridgeImage();
    managed::Class* readOnly = d::FindOrCreateClass(corlib, "System.Collections.ObjectModel", "ReadOnlyCollection`1", k.object, 1);
    managed::Class* keys = d::FindOrCreateNested(k.dictionaryDefinition, "KeyCollection");
    managed::Class* values = d::FindOrCreateNested(k.dictionaryDefinition, "ValueCollection");
    managed::Class* eventOperand = d::FindOrCreateClass(bridge, "VelmoraLua", "LuaEventOperand", k.object, 0);
    managed::Class* outMarker = d::FindOrCreateClass(bridge, "VelmoraLua", "LuaOutMarker", k.object, 0);
    managed::Class* engineObject = QuarnEngine::RegisterObjectClass();
    managed::Class* coroutine = d::FindOrCreateClass(engine, "QuarnEngine", "Coroutine", k.object, 0);

    auto reg = [this](managed::Class* type, const char* name) {
        OpenClass(type, type->parent, name);
        if (GetLuaStateHooks().fillStandardClass != nullptr)
            GetLuaStateHooks().fillStandardClass(this, type);
        CloseClass();
    };
    OpenModule(static_cast<const char*>(nullptr));
    OpenModule("System");
    reg(k.object, nullptr);
    reg(k.valueType, nullptr);
    reg(k.string, nullptr);
    reg(k.delegate, nullptr);
    reg(k.enumType, nullptr);
    reg(k.array, nullptr);
    reg(k.type, nullptr);
    OpenModule("Collections");
    reg(k.enumerator, nullptr);
    OpenModule("ObjectModel");
    reg(readOnly, nullptr);
    CloseModule();
    OpenModule("Generic");
    reg(k.listDefinition, nullptr);
    reg(k.dictionaryDefinition, nullptr);
    reg(k.keyValuePairDefinition, nullptr);
    OpenModule("Dictionary");
    reg(keys, nullptr);
    reg(values, nullptr);
    CloseModule();
    CloseModule(); // Generic
    CloseModule(); // Collections
    CloseModule(); // System
    OpenModule("Velmora");
    reg(eventOperand, nullptr);
    reg(outMarker, nullptr);
    CloseModule();
    OpenModule("QuarnEngine");
    reg(engineObject, nullptr);
    reg(coroutine, nullptr);
    CloseModule();
    CloseModule(); // globals

    OpenPreloadList();
    AddPreloadOpener("System.Collections.Generic.List", &d::Guarded<d::OpenListPreloadBody>, k.listDefinition);
    AddPreloadOpener("System.Collections.Generic.Dictionary", &d::Guarded<d::OpenDictionaryPreloadBody>,
                     k.dictionaryDefinition);
    ClosePreloadList();
    if (GetLuaStateHooks().openReflector != nullptr)
        GetLuaStateHooks().openReflector(this);

    m_StandardMetatables[0] = GetTypeReference(k.array);
    m_StandardMetatables[1] = GetTypeReference(k.delegate);
    m_StandardMetatables[2] = GetTypeReference(k.type);
    m_StandardMetatables[3] = GetTypeReference(k.enumType);
    m_StandardMetatables[4] = GetTypeReference(k.enumerator);
    m_StandardMetatables[5] = GetTypeReference(eventOperand);
}

void LuaState::InitPackagePath()
{
    ScriptLoader* loader = ScriptLoader::get_Instance();
    lua_getglobal(m_L, "package");
    lua_getfield(m_L, -1, "path");
    size_t len = 0;
    const char* path = lua_tolstring(m_L, -1, &len);
    if (path != nullptr)
    {
        size_t start = 0;
        for (size_t i = 0; i <= len; ++i)
        {
            if (i < len && path[i] != ';')
                continue;
            if (i > start)
            {
                managed::Ref<managed::String> entry = managed::String::NewUTF8(path + start, i - start);
                for (int32_t c = 0; c < entry->GetLength(); ++c)
                    if (entry->GetChars()[c] == u'\\')
                        const_cast<char16_t*>(entry->GetChars())[c] = u'/';
                loader->AddSearchPath(entry.Get(), false);
            }
            start = i + 1;
        }
    }
    lua_pop(m_L, 1);
    lua_pushstring(m_L, "");
    lua_setfield(m_L, -2, "path");
    // No native modules from the working folder or system folders: C modules come only from
    // the preload table.
    lua_pushstring(m_L, "");
    lua_setfield(m_L, -2, "cpath");
    lua_pop(m_L, 1);
    // Downloaded, writable content must not run as scripts unless development asks for it.
    if (!loader->get_ReadsFromPackages() && loader->IsBaseLoader() && s_AddPersistentScriptFolder &&
        get_PersistentScriptFolder() != nullptr)
        AddScriptPath(get_PersistentScriptFolder());
}

void LuaState::OpenLibrary(lua_CFunction opener)
{
    // Protected: an opener's Lua error must not unwind through managed frames. An opener may run
    // script code: a run as the engine's other calls are.
    int32_t top = lua_gettop(m_L);
    lua_pushcfunction(m_L, opener);
    if (vlua_pcall_bounded(m_L, 0, 0, 0) != 0)
    {
        managed::Ref<managed::String> message = LuaNative::ToString(m_L, -1);
        lua_settop(m_L, top);
        LuaBridgeException::Raise(message.Get());
    }
    lua_settop(m_L, top);
    // The library's metatables (kept in the registry by name) keep their collectors.
    vlua_protect_library_metatables(m_L);
    BoundNestedCalls(m_L);
    RouteScriptExit(m_L);
}

void LuaState::AddScriptPath(const managed::String* directory)
{
    namespace d = luastate_detail;
    if (directory == nullptr)
        managed::ThrowNullReference();
    if (!ScriptLoader::IsRooted(directory))
    {
        std::u16string m(directory->GetChars(), size_t(directory->GetLength()));
        managed::Ref<managed::String> suffix = d::Text(d::kNotRootedSuffix);
        m.append(suffix->GetChars(), size_t(suffix->GetLength()));
        LuaBridgeException::Raise(managed::String::NewUTF16(m.data(), int32_t(m.size())).Get());
    }
    ScriptLoader::get_Instance()->AddSearchPath(ToPackagePath(directory).Get(), false);
}

bool LuaState::RunChunk(const managed::String* text, const managed::String* chunkName)
{
    namespace d = luastate_detail;
    int32_t top = lua_gettop(m_L);
    Utf8Arg t(text);
    Utf8Arg n(chunkName);
    int status = luaL_loadbuffer(m_L, t.c_str() != nullptr ? t.c_str() : "", size_t(t.size()),
                                 n.c_str() != nullptr ? n.c_str() : "");
    if (status == 0)
    {
        LuaBridgeException::ClearPending();
        status = vlua_pcall_bounded(m_L, 0, LUA_MULTRET, 0);
    }
    if (status != 0)
    {
        managed::Ref<managed::String> message = LuaNative::ToString(m_L, -1);
        lua_settop(m_L, top);
        Debugger::LogError(d::Format(d::kChunkFailedFormat, const_cast<managed::String*>(chunkName), message.Get()).Get());
        return false;
    }
    lua_settop(m_L, top);
    return true;
}

bool LuaState::PushFunctionPath(const char* path)
{
    int32_t top = lua_gettop(m_L);
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr)
    {
        lua_pushvalue(m_L, LUA_GLOBALSINDEX);
        lua_pushstring(m_L, path);
    }
    else
    {
        size_t n = size_t(dot - path);
        char* table = vlua_strdup_n(path, int(n));
        int found = table != nullptr ? vlua_path_get(m_L, table) : 0;
        vlua_free(table);
        if (!found)
        {
            lua_settop(m_L, top);
            return false;
        }
        lua_pushstring(m_L, dot + 1);
    }
    lua_rawget(m_L, -2);
    lua_remove(m_L, -2);
    if (!lua_isfunction(m_L, -1))
    {
        lua_settop(m_L, top);
        return false;
    }
    return true;
}

bool LuaState::CallFunction(const managed::String* path, bool logWhenMissing)
{
    namespace d = luastate_detail;
    int32_t top = lua_gettop(m_L);
    vlua_push_errorhandler(m_L);
    Utf8Arg p(path);
    if (p.c_str() == nullptr || !PushFunctionPath(p.c_str()))
    {
        lua_settop(m_L, top);
        if (logWhenMissing)
            Debugger::LogWarning(d::Format(d::kMissingFunctionFormat, const_cast<managed::String*>(path)).Get());
        return false;
    }
    LuaBridgeException::ClearPending();
    if (vlua_pcall_bounded(m_L, 0, LUA_MULTRET, top + 1) != 0)
    {
        managed::Ref<managed::String> message = LuaNative::ToString(m_L, -1);
        lua_settop(m_L, top);
        managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
        LuaBridgeException::Raise(message.Get(), inner.Get());
    }
    lua_settop(m_L, top);
    return true;
}

void LuaState::LoadAndRun(const managed::Array* bytes, int32_t length, const managed::String* chunkName)
{
    int32_t top = lua_gettop(m_L);
    vlua_push_errorhandler(m_L);
    Utf8Arg n(chunkName);
    int status = vlua_load_chunk(m_L, static_cast<const char*>(bytes->GetData()), length, n.c_str());
    if (status == 0)
    {
        LuaBridgeException::ClearPending();
        status = vlua_pcall_bounded(m_L, 0, LUA_MULTRET, top + 1);
    }
    if (status != 0)
    {
        managed::Ref<managed::String> message = LuaNative::ToString(m_L, -1);
        lua_settop(m_L, top);
        managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
        LuaBridgeException::Raise(message.Get(), inner.Get());
    }
    lua_settop(m_L, top);
}

void LuaState::RunFile(const managed::String* fileName)
{
    namespace d = luastate_detail;
    if (fileName == nullptr)
        managed::ThrowNullReference();
    ScriptLoader* loader = ScriptLoader::get_Instance();
    managed::Ref<ScriptLoader> keep(loader);
    managed::Ref<managed::Array> bytes = loader->ReadFile(fileName);
    if (!bytes)
    {
        managed::Ref<managed::String> where = loader->DescribeMissingFile(fileName);
        managed::Ref<managed::String> head = d::Format(d::kMissingScriptFormat, const_cast<managed::String*>(fileName));
        std::u16string m(head->GetChars(), size_t(head->GetLength()));
        m.append(where->GetChars(), size_t(where->GetLength()));
        LuaBridgeException::Raise(managed::String::NewUTF16(m.data(), int32_t(m.size())).Get());
    }
    if (bytes->GetLength() > uint64_t(INT32_MAX))
        LuaBridgeException::Raise("script too large");
    managed::Ref<managed::String> source(const_cast<managed::String*>(fileName));
    if (s_FullPathChunkNames)
    {
        managed::Ref<managed::String> full = loader->FindFile(fileName);
        if (full && full->GetLength() > 0)
            source = full;
    }
    std::u16string chunk;
    for (const char* c = kChunkPrefix; *c != 0; ++c)
        chunk.push_back(char16_t(*c));
    chunk.append(source->GetChars(), size_t(source->GetLength()));
    LoadAndRun(bytes.Get(), int32_t(bytes->GetLength()),
               managed::String::NewUTF16(chunk.data(), int32_t(chunk.size())).Get());
}

void LuaState::LuaGetField(int32_t index, const managed::String* key)
{
    LuaNative::GetField(m_L, index, key);
}

void LuaState::LuaSetField(int32_t index, const managed::String* key)
{
    LuaNative::SetField(m_L, index, key);
}

void LuaState::StartScripts()
{
    namespace d = luastate_detail;
    Debugger::Log(d::Text(d::kStartScriptsMessage).Get());
    RunFile(d::Text(kStartupScript).Get());
    int32_t top = lua_gettop(m_L);
    if (vlua_value_types_open(m_L) != 0)
    {
        managed::Ref<managed::String> message = LuaNative::ToString(m_L, -1);
        lua_settop(m_L, top);
        LuaBridgeException::Raise(message.Get());
    }
    lua_settop(m_L, top);
    static const int32_t kCodes[10] = {1, 3, 5, 4, 2, 6, 7, 8, 10, 9};
    // The out getters: the bridge's own unless a hook replaces them.
    lua_CFunction (*outGetter)(int32_t) = GetLuaStateHooks().outValueGetter != nullptr
                                              ? GetLuaStateHooks().outValueGetter
                                              : &LuaTypedMarshal::OutValueGetter;
    {
        for (int32_t i = 0; i < 10; ++i)
        {
            lua_CFunction getter = outGetter(kCodes[i]);
            if (getter == nullptr)
                continue;
            LuaRuntimeFunctions::InstallOutGetter(m_L, kValueTypeTables[i], getter);
        }
    }
    LuaTypedMarshal::PreloadOutTypeModule(m_L);
    for (int32_t i = 0; i < 6; ++i)
    {
        if (!PushFunctionPath(kStartFunctionNames[i]))
        {
            std::string m = d::kStartFunctionPrefix;
            m += kStartFunctionNames[i];
            LuaBridgeException::Raise(m.c_str());
        }
        m_StartFunctions[i] = luaL_ref(m_L, LUA_REGISTRYINDEX);
    }
}

int32_t LuaState::GetTypeReference(const managed::Class* type) const
{
    auto it = m_TypeTable.find(type);
    return it == m_TypeTable.end() ? -1 : it->second;
}

managed::Class* LuaState::GetReferenceType(int32_t ref) const
{
    auto it = m_ReferenceTypes.find(ref);
    return it == m_ReferenceTypes.end() ? nullptr : it->second;
}

void LuaState::AddTypeReference(int32_t ref, managed::Class* type)
{
    if (m_TypeTable.count(type) != 0 || m_ReferenceTypes.count(ref) != 0)
        managed::RaiseException("System", "ArgumentException", "An item with the same key has already been added.");
    m_TypeTable[type] = ref;
    m_ReferenceTypes[ref] = type;
    if (type->IsGeneric())
        m_GenericDefinitions.insert(type);
}

bool LuaState::IsGenericDefinitionRegistered(const managed::Class* type) const
{
    return m_GenericDefinitions.count(type) != 0;
}

void LuaState::QueueRelease(int32_t ref, const managed::String* name)
{
    std::lock_guard<std::mutex> lock(m_PendingLock);
    m_PendingReleases.push_back(PendingRelease{ref, managed::Ref<managed::String>(const_cast<managed::String*>(name))});
}

int32_t LuaState::GetPendingReleaseCount()
{
    std::lock_guard<std::mutex> lock(m_PendingLock);
    return int32_t(m_PendingReleases.size());
}

void LuaState::ReleaseStartReferences()
{
    for (int32_t& ref : m_StartFunctions)
    {
        if (m_L != nullptr && ref > 0)
            luaL_unref(m_L, LUA_REGISTRYINDEX, ref);
        ref = -1;
    }
}

void LuaState::set_LogCollection(bool value)
{
    m_LogCollection = value;
    if (!m_ObjectMap)
        managed::ThrowNullReference();
    m_ObjectMap->logCollection = value;
}

void LuaState::AddCloseHandler(CloseHandler handler, void* userData)
{
    luastate_detail::GetCloseHandlers().push_back(luastate_detail::CloseHandlerEntry{handler, userData});
}

bool LuaState::RemoveCloseHandler(CloseHandler handler, void* userData)
{
    auto& list = luastate_detail::GetCloseHandlers();
    for (size_t i = list.size(); i-- > 0;)
    {
        if (list[i].handler == handler && list[i].userData == userData)
        {
            list.erase(list.begin() + ptrdiff_t(i));
            return true;
        }
    }
    return false;
}

void LuaState::Close()
{
    namespace d = luastate_detail;
    if (m_L != nullptr)
    {
        // The scripts' finalizers first, as ordinary calls that the end's bound can stop: run by
        // the collection below or by lua_close they would run with every hook off.
        const ScriptFinalizersRun finalizers = RunScriptFinalizersBounded(m_L);
        if (finalizers.skipped > 0)
            Debugger::LogWarning(d::Text(("The close skipped " + std::to_string(finalizers.skipped) +
                                          " script finalizers: the end's time for them had passed")
                                             .c_str())
                                     .Get());
        if (finalizers.unrun > 0)
            Debugger::LogWarning(d::Text(("The close left " + std::to_string(finalizers.unrun) +
                                          " script finalizers unrun: finalizers made new ones for " +
                                          std::to_string(kFinalizerRounds) + " rounds")
                                             .c_str())
                                     .Get());
        CollectAll();
        for (const auto& entry : m_TypeTable)
            luaL_unref(m_L, LUA_REGISTRYINDEX, entry.second);
        if (GetLuaStateHooks().disposeReferences != nullptr)
            GetLuaStateHooks().disposeReferences(this);
        ReleaseStartReferences();
        m_TypeTable.clear();
        m_ReferenceTypes.clear();
        m_TypeSubstitutions.clear();
        m_PreloadTable.clear();
        m_GenericDefinitions.clear();
        d::GetStateMap().erase(m_L);
        if (d::gLastState == this)
        {
            d::gLastState = nullptr;
            d::gLastNative = nullptr;
        }
        if (LuaBridgeException::GetCurrentState() == m_L)
            LuaBridgeException::SetCurrentState(nullptr);
        CloseNative();
        if (m_ObjectMap)
            m_ObjectMap->Dispose();
        m_ObjectMap = nullptr;
        m_WarnedTypes.clear();
        for (ArgumentStringEntry& entry : m_ArgumentStrings)
            entry = ArgumentStringEntry();
        managed::Vector<d::CloseHandlerEntry> handlers = d::GetCloseHandlers();
        for (const auto& h : handlers)
            h.handler(this, h.userData);
        Debugger::Log(d::Text(d::kClosedMessage).Get());
    }
    else
    {
        ReleaseStartReferences();
    }
    if (d::gMainState == this)
        d::gMainState = nullptr;
    if (ScriptLoader* loader = ScriptLoader::PeekInstance())
    {
        managed::Ref<ScriptLoader> keepLoader(loader);
        loader->ReleaseResources();
    }
}

void LuaState::CloseNative()
{
    namespace d = luastate_detail;
    if (m_L == nullptr)
        return;
    // The collectors that lua_close runs still reach this state's own map.
    d::gClosingNative = m_L;
    d::gClosingState = this;
    DetachInterruptibleState(m_L);
    lua_close(m_L);
    d::gClosingNative = nullptr;
    d::gClosingState = nullptr;
    d::gLastNative = nullptr;
    d::gLastState = nullptr;
    m_L = nullptr;
}

int LuaState::CollectUserdata(lua_State* L)
{
    return luastate_detail::Guarded<luastate_detail::CollectUserdataBody>(L);
}
} // namespace VelmoraLua
