#pragma once
// LuaState: the managed owner of one native LuaJIT state. It creates the state, opens the
// bridge's C library, registers the standard types, keeps the tables that map managed types
// to Lua metatables, runs chunks and script files, and tears everything down in a fixed
// order. The first state built (or the first after the main state closed) is the main state.
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include "engine/core/memory/STLAllocator.h"
#include "lua/clib/vlua.h"
#include "platform/managed/Runtime.h"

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
class LuaObjectMap;
class LuaState;
class LuaTypeChecker;
class LuaRef;
class LuaFunction;
class LuaTable;
class LuaThread;
struct LuaTouch;
struct LuaLayerMask;

// Hook points for steps that belong to other parts of the bridge. Each is null until the
// part that owns it installs it; a null hook takes the absent path (the step is skipped).
struct LuaStateHooks
{
    // Construction step 7: the per-type match and stack trait tables.
    void (*buildTypeTraits)(LuaState* state) = nullptr;
    // Construction step 12, before the null sentinel: the bridge's script loader in
    // package.loaders, the panic function, the three global functions and the vlua fields.
    void (*installRuntimeGlobals)(LuaState* state) = nullptr;
    // Construction step 13: the reflection library.
    void (*openReflector)(LuaState* state) = nullptr;
    // Members of the standard classes: called with each standard class open (its metatable
    // on the stack top) so generated wrappers can add their functions and properties.
    void (*fillStandardClass)(LuaState* state, managed::Class* type) = nullptr;
    // StartScripts step 4: the out-value getter of each value-type table, by value-type code
    // (1 to 10); a null answer adds no property to that table. Null hook: the bridge's own
    // getters (LuaTypedMarshal::OutValueGetter).
    lua_CFunction (*outValueGetter)(int32_t valueTypeCode) = nullptr;
    // Close: function, table and delegate references still alive (their caches).
    void (*disposeReferences)(LuaState* state) = nullptr;
};
LuaStateHooks& GetLuaStateHooks();

class LuaState : public managed::Object
{
public:
    // Texts of the state (constants of the bridge).
    static const char kSupportChunk[];
    static const char kStartupScript[];
    static const char kChunkPrefix[];
    static const char kScriptFilePattern[];
    static const char* const kStartFunctionNames[6];
    static const char* const kValueTypeTables[10];
    static const char kOutPropertyName[];
    static const char kNullSentinelName[];

    LuaState();
    ~LuaState() override;

    static LuaState* get_MainState();
    // The state that owns L (L or its main thread), or null.
    static LuaState* FromNative(lua_State* L);
    static int32_t GetStateCount();

    lua_State* GetNative() const { return m_L; }
    LuaObjectMap* GetObjectMap() const { return m_ObjectMap.Get(); }
    // A managed copy of a string argument: short strings seen again (property names, keys)
    // come from a small cache instead of a new managed string per call. Lua strings are
    // interned, so the address finds the entry and the bytes confirm it.
    managed::Ref<managed::String> ArgumentString(const char* bytes, int32_t length);

    void StartScripts();
    void OpenLibrary(lua_CFunction opener);
    void AddScriptPath(const managed::String* directory);
    // Runs a chunk: true on success. The stack top is restored on every path and a failure
    // is logged through the bridge logger.
    bool RunChunk(const managed::String* text, const managed::String* chunkName);
    bool CallFunction(const managed::String* path, bool logWhenMissing);
    void RunFile(const managed::String* fileName);

    void LuaSetTop(int32_t index) { lua_settop(m_L, index); }
    int32_t LuaGetTop() const { return lua_gettop(m_L); }
    void LuaPop(int32_t count) { lua_settop(m_L, -count - 1); }
    void LuaGetField(int32_t index, const managed::String* key);
    void LuaSetField(int32_t index, const managed::String* key);
    void LuaRawGetIndex(int32_t index, int32_t n) { lua_rawgeti(m_L, index, n); }

    // ---- thin stack operations (LuaStateStack.cpp): one per C entry, named after it ----
    // Strings go in as UTF-8 copies freed after the call; C truth values come back as bool.
#include "lua/runtime/LuaStateStackOps.inc"

    // -1 for a type never registered nor used as a base.
    int32_t GetTypeReference(const managed::Class* type) const;
    managed::Class* GetReferenceType(int32_t ref) const;
    void AddTypeReference(int32_t ref, managed::Class* type);
    bool IsGenericDefinitionRegistered(const managed::Class* type) const;
    // True the first time a type is named (the once-per-type warning of a type resolved
    // through its nearest registered base).
    bool MarkTypeWarned(const managed::Class* type) { return m_WarnedTypes.insert(type).second; }

    // Equality: the same object, or equal native pointers; a missing state equals a closed one.
    static bool Equals(const LuaState* a, const LuaState* b);
    static bool NotEqual(const LuaState* a, const LuaState* b) { return !Equals(a, b); }

    void Close();
    // Closes the native state alone (its collectors still reach this state's map) and zeroes
    // the pointer; Close's step, also the finaliser's.
    void CloseNative();

    // ---- registration ----
    bool OpenModule(const managed::String* name);
    bool OpenModule(const char* name);
    void CloseModule();
    int32_t OpenClass(managed::Class* type, managed::Class* baseType, const managed::String* name);
    int32_t OpenClass(managed::Class* type, managed::Class* baseType = nullptr, const char* name = nullptr);
    void AddFunction(const char* name, lua_CFunction function);
    void AddProperty(const char* name, lua_CFunction getter, lua_CFunction setter);
    void CloseClass();
    int32_t OpenModulePath(const char* dottedName);
    static int32_t CloseModulePath(lua_State* L, int32_t ref);
    void OpenPreloadList();
    void AddPreloadOpener(const char* name, lua_CFunction opener, managed::Class* type);
    void ClosePreloadList();
    lua_CFunction FindPreloadOpener(const managed::Class* type) const;
    int32_t get_ModuleDepth() const { return m_ModuleDepth; }
    // A type's registration name: its short name, cut before a generic arity's backtick.
    static managed::Ref<managed::String> RegistrationName(const managed::Class* type);

    // The Lua-callable collector registered under "__gc" in every class.
    static int CollectUserdata(lua_State* L);

    // ---- references and collection ----
    // Queues a registry reference for release at the next collection (any thread).
    void QueueRelease(int32_t ref, const managed::String* name);
    // Per frame (main thread): releases the queued references when any are queued (and ends
    // there); otherwise disposes the dispose list and lets the object map collect.
    void Collect();
    int32_t GetPendingReleaseCount();
    // The twelve reference fields (six standard metatables, six start-up functions): plain
    // loads and stores, `which` 0 to 5 in field order.
    int32_t GetStandardMetatable(int32_t which) const { return m_StandardMetatables[which]; }
    void SetStandardMetatable(int32_t which, int32_t ref) { m_StandardMetatables[which] = ref; }
    int32_t GetStartFunctionReference(int32_t which) const { return m_StartFunctions[which]; }
    void SetStartFunctionReference(int32_t which, int32_t ref) { m_StartFunctions[which] = ref; }
    // Pushes the function at a dotted global path; false (top restored) when it is not one.
    bool PushFunctionPath(const char* path);

    // ---- Lua references (LuaStateReferences.cpp): weak caches by name and by registry
    // reference, the delegate cache, the release queue and the dispose list ----
    managed::Ref<LuaFunction> FindFunction(const managed::String* path, bool logWhenMissing = true);
    managed::Ref<LuaFunction> GetFunction(const managed::String* path, bool logWhenMissing = true);
    managed::Ref<LuaFunction> GetFunction(int32_t reference);
    managed::Ref<LuaTable> GetTable(const managed::String* path, bool logWhenMissing = true);
    managed::Ref<LuaTable> GetTable(int32_t reference);
    managed::Ref<LuaThread> GetLuaThread(int32_t reference);
    managed::Ref<VelmoraLua::LuaRef> TryGetLuaRef(int32_t reference);
    // Static forms: the main state of L's native state.
    static managed::Ref<LuaFunction> GetFunction(lua_State* L, int32_t reference);
    static managed::Ref<LuaTable> GetTable(lua_State* L, int32_t reference);
    static managed::Ref<LuaThread> GetLuaThread(lua_State* L, int32_t reference);
    // Releases at once (main thread) or queues the release (any thread).
    void ReleaseReference(int32_t reference, const managed::String* name, bool deferred);
    void CollectRef(int32_t reference, const managed::String* name, bool queued);
    void RemoveFromReleaseQueue(int32_t reference);
    void AddToDisposeList(VelmoraLua::LuaRef* reference);
    void PruneDelegateCache();
    // Delegate keys: a function alone is its reference; with a self table, the function's
    // reference times 2^32 plus the table's (0 for a missing or released table).
    static int64_t DelegateKey(const LuaFunction* function);
    static int64_t DelegateKey(const LuaFunction* function, const LuaTable* self);
    managed::Ref<managed::Object> GetDelegate(const LuaFunction* function);
    managed::Ref<managed::Object> GetDelegate(const LuaFunction* function, const LuaTable* self);
    void AddDelegate(managed::Object* delegate, const LuaFunction* function);
    void AddDelegate(managed::Object* delegate, const LuaFunction* function, const LuaTable* self);
    int32_t GetDelegateCacheCount() const;
    bool PushLuaFunction(const managed::String* path);
    bool PushLuaTable(const managed::String* path, bool useNameCache);
    managed::Ref<managed::Object> GetValue(const managed::String* path);
    void SetValue(const managed::String* path, managed::Object* value);
    void NewTableAt(const managed::String* path);
    managed::Ref<LuaTable> NewTable();
    void LogTable(const managed::String* path);
    bool BeginCallByName(const managed::String* path, int32_t topToRestore, bool logWhenMissing);
    bool CheckTop();
    // Close's step: disposes every reference object still alive, clears the caches.
    void DisposeLiveReferences();
    bool get_LogReferences() const;
    void set_LogReferences(bool value);

    // ---- calls into Lua (LuaStateCalls.cpp) ----
    int32_t BeginCall(int32_t reference);
    void Call(int32_t argumentCount, int32_t handlerIndex);
    void EndCall(int32_t savedTop) { lua_settop(m_L, savedTop - 1); }
    bool CheckStack(int32_t n) { return lua_checkstack(m_L, n) != 0; }
    managed::Ref<managed::Array> CollectResults(int32_t savedTop);
    void PushArgs(const managed::Array* args);
    managed::Ref<managed::Object> ToValue(int32_t index);
    void PushRef(const VelmoraLua::LuaRef* reference);
    void PushVariant(managed::Object* value);
    void Push(double value) { lua_pushnumber(m_L, value); }
    void PushInt(int32_t value);
    void PushUInt(uint32_t value) { lua_pushnumber(m_L, double(value)); }
    void PushInt64(int64_t value);
    void PushUInt64(uint64_t value);
    void PushBool(bool value);
    void PushString(const managed::String* value);
    void PushPointer(void* value) { lua_pushlightuserdata(m_L, value); }
    void PushLayerMask(LuaLayerMask mask);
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
    // The first `length` bytes as a Lua string; 0x7FFFFF00 or more raises before pushing.
    void PushByteBuffer(const managed::Array* bytes, int32_t length);
    void PushGeneric(managed::Object* value);
    // ---- typed checks of one stack slot (the result readers' conversions) ----
    double CheckNumber(int32_t index);
    bool CheckBool(int32_t index);
    managed::Ref<managed::String> CheckString(int32_t index);
    QuarnEngine::Vector3 CheckVector3(int32_t index);
    QuarnEngine::Quaternion CheckQuaternion(int32_t index);
    QuarnEngine::Vector2 CheckVector2(int32_t index);
    QuarnEngine::Vector4 CheckVector4(int32_t index);
    QuarnEngine::Color CheckColor(int32_t index);
    QuarnEngine::Ray CheckRay(int32_t index);
    QuarnEngine::Bounds CheckBounds(int32_t index);
    LuaLayerMask CheckLayerMask(int32_t index);
    int64_t CheckInt64(int32_t index);
    uint64_t CheckUInt64(int32_t index);
    managed::Ref<managed::Object> CheckDelegate(int32_t index);
    managed::Ref<managed::Array> CheckByteBuffer(int32_t index);
    managed::Ref<managed::Array> CheckCharArray(int32_t index);
    managed::Ref<managed::Object> CheckObject(int32_t index, const managed::Class* type);
    managed::Ref<LuaFunction> CheckLuaFunction(int32_t index);
    managed::Ref<LuaTable> CheckLuaTable(int32_t index);
    managed::Ref<LuaThread> CheckLuaThread(int32_t index);
    // ---- typed pushes, reads and by-name calls (LuaTypedCalls.h) ----
    template <typename T> void PushValue(T value);
    template <typename T> T ReadValue(int32_t index);
    template <typename T> void PushAs(T* value);
    template <typename R, typename... Ts> R Invoke(const managed::String* name, Ts... args, bool logWhenMissing);
    template <typename T1, typename... Ts> void Call(const managed::String* name, T1 first, Ts... rest, bool logWhenMissing);

    // Construction step 7: the per-type match and stack traits (LuaTypeTraits.cpp); every
    // new state registers them again with new predicate and operation objects.
    static void InitMatchTraits();
    static void InitStackTraits();
    static void BuildTypeTraits(LuaState* state);

    // The interned boxed enumeration value equal to `boxed` (the first one seen is kept), so
    // equal values pushed apart share one slot and one userdata.
    managed::Object* GetEnumObject(managed::Object* boxed);

    // The state's object map; raises NullReferenceException without a main state.
    static LuaObjectMap* MainObjectMap();

    // The collection-log switch, mirrored into the object map.
    bool get_LogCollection() const { return m_LogCollection; }
    void set_LogCollection(bool value);

    // Close callback: a multicast event, raised by every state's Close.
    typedef void (*CloseHandler)(LuaState* state, void* userData);
    static void AddCloseHandler(CloseHandler handler, void* userData);
    static bool RemoveCloseHandler(CloseHandler handler, void* userData);

    // Settings (plain, default off). The development setting adds the persistent-data
    // script folder to the script path of a base loader; that folder holds downloaded,
    // writable content, so it never joins the path by default.
    static bool s_AddPersistentScriptFolder;
    // The persistent-data script folder (set by the host's paths; null: none).
    static managed::String* get_PersistentScriptFolder();
    static void set_PersistentScriptFolder(managed::String* folder);
    // Chunk names carry the loader's full path of the file (for a remote debugger).
    static bool s_FullPathChunkNames;
    // Seconds the last construction took.
    float get_StartSeconds() const { return m_StartSeconds; }

private:
    template <typename K, typename V>
    using Map = std::unordered_map<K, V, std::hash<K>, std::equal_to<K>, stl_allocator<std::pair<const K, V>, kMemManaged>>;
    template <typename K>
    using Set = std::unordered_set<K, std::hash<K>, std::equal_to<K>, stl_allocator<K, kMemManaged>>;

    struct PendingRelease
    {
        int32_t ref;
        managed::Ref<managed::String> name;
    };

    void RegisterStandardTypes();
    void InitPackagePath();
    void InstallNullSentinel();
    void ReleaseStartReferences();
    void LoadAndRun(const managed::Array* bytes, int32_t length, const managed::String* chunkName);
    [[noreturn]] void RaiseModuleError(const char* name);

    struct ArgumentStringEntry
    {
        const char* key = nullptr;
        int32_t length = -1;
        char bytes[40];
        managed::Ref<managed::String> value;
    };
    static constexpr int32_t kArgumentStringEntries = 64;

    lua_State* m_L = nullptr;
    ArgumentStringEntry m_ArgumentStrings[kArgumentStringEntries];
    managed::Ref<managed::String> m_SupportChunk;
    managed::Ref<LuaObjectMap> m_ObjectMap;
    managed::Ref<LuaTypeChecker> m_TypeChecker;
    int32_t m_StandardMetatables[6] = {-1, -1, -1, -1, -1, -1};
    int32_t m_StartFunctions[6] = {-1, -1, -1, -1, -1, -1};
    std::mutex m_PendingLock;
    managed::Vector<PendingRelease> m_PendingReleases;
    Map<const managed::Class*, int32_t> m_TypeTable;
    Map<const managed::Class*, managed::Class*> m_TypeSubstitutions;
    Map<const managed::Class*, lua_CFunction> m_PreloadTable;
    Map<int32_t, managed::Class*> m_ReferenceTypes;
    Set<const managed::Class*> m_GenericDefinitions;
    Set<const managed::Class*> m_WarnedTypes;
    struct EnumValueHash
    {
        size_t operator()(const managed::Object* o) const;
    };
    struct EnumValueEqual
    {
        bool operator()(const managed::Object* a, const managed::Object* b) const;
    };
    std::unordered_map<const managed::Object*, managed::Ref<managed::Object>, EnumValueHash, EnumValueEqual,
                       stl_allocator<std::pair<const managed::Object* const, managed::Ref<managed::Object>>, kMemManaged>>
        m_EnumValues;
    // The preloaded namespaces: exists between OpenPreloadList and ClosePreloadList.
    managed::Vector<managed::Ref<managed::String>> m_PreloadedNamespaceNames;
    bool m_PreloadListOpen = false;
    int32_t m_ModuleDepth = 0;
    // The reference caches (LuaStateReferences.cpp), made on first use.
    managed::Ref<managed::Object> m_References;
    managed::Object* References();
    // Close's collection: the releases, the dispose list and the map's delayed ones at once.
    void CollectAll();
    bool m_LogCollection = false;
    float m_StartSeconds = 0.0f;
};
} // namespace VelmoraLua
