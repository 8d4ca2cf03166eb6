#include "engine/scripting/ManagedRuntimeManager.h"
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace managedruntimemanager_detail
{
void (*gRegisterTransferCommandProviders)() = nullptr;
CallbackArray gDidLoadScriptAssemblies;
ManagedAttributeManager* gAttributeManager = nullptr;
std::vector<InternalCallRegistrationFunc>& InternalCallRegistrations()
{
    static std::vector<InternalCallRegistrationFunc> list;
    return list;
}

// The scripts of the list, stored as a "set" of script references.
struct ScriptReferenceSet
{
    dynamic_array<PPtr<ManagedScript>> items{kMemTempAlloc};
};

// The namespaces searched, in order, for the managed class of a native class.
const char* const kTypeTableNamespaces[] = {
    "QuarnEngine",           "QuarnEngine.Audio", "QuarnEngine.Playables", "QuarnEngine.Playables.Audio",
    "QuarnEngine.R2I",       "QuarnEngine.AI",    "QuarnEngine.Profiling", "QuarnEngine.VR",
    "QuarnEngine.Rendering", "QuarnEngine.Video",
};

ScriptingClassPtr EngineObjectClass()
{
    if (const CoreScriptingClasses* core = GetCoreScriptingClassesPtr())
        if (core->Object != nullptr)
            return core->Object;
    return FindScriptingClassInAssemblies("QuarnEngine.dll", "QuarnEngine", "Object");
}

ScriptingClassPtr ManagedClassForNativeName(const char* name, ScriptingClassPtr objectClass)
{
    if (objectClass == nullptr)
        return nullptr;
    for (const char* nameSpace : kTypeTableNamespaces)
    {
        ScriptingClassPtr klass = FindScriptingClassInAssemblies("QuarnEngine.dll", nameSpace, name);
        if (klass != nullptr && ScriptingClassIsSubclassOf(klass, objectClass))
            return klass;
    }
    return nullptr;
}

ScriptingClassPtr CorlibClass(const char* nameSpace, const char* name)
{
    ScriptingClassPtr klass = managed::GetCorlib()->FindClass(nameSpace, name);
    if (klass == nullptr)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Unable to find corlib type %s.%s", nameSpace,
                            name);
    return klass;
}

ScriptingMethodPtr CorlibMethod(ScriptingClassPtr klass, const char* nameSpace, const char* className,
                                const char* methodName)
{
    ScriptingMethodPtr method =
        klass != nullptr ? FindScriptingMethodInHierarchy(klass, methodName, -1, 0) : nullptr;
    if (method == nullptr)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Unable to find method %s in corlib %s.%s",
                            methodName, nameSpace, className);
    return method;
}

Object* ProduceManagedRuntimeManager(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ManagedRuntimeManager(label);
}
Object* ProduceTextAsset(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TextAsset(label);
}
Object* ProduceManagedScript(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ManagedScript(label);
}

void RegisterScriptingClassesAtStartUp(void*)
{
    RegisterScriptingNativeClasses();
}
RegisterRuntimeInitializeAndCleanup gScriptingClassRegistration(RegisterScriptingClassesAtStartUp, nullptr);
} // namespace managedruntimemanager_detail

template <>
struct SerializeTraits<managedruntimemanager_detail::ScriptReferenceSet>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 1;
    static const char* GetTypeString() { return "set"; }
    template <typename TransferFunction>
    static void Transfer(managedruntimemanager_detail::ScriptReferenceSet& data, TransferFunction& transfer)
    {
        transfer.TransferArray(data.items);
    }
};

void RegisterScriptingNativeClasses()
{
    using namespace managedruntimemanager_detail;
    struct Entry
    {
        Type* storage;
        ObjectFactory factory;
        int32_t size;
    };
    const Entry entries[] = {
        {&TypeStorage::TextAsset, ProduceTextAsset, int32_t(sizeof(TextAsset))},
        {&TypeStorage::ManagedScript, ProduceManagedScript, int32_t(sizeof(ManagedScript))},
        {&TypeStorage::ManagedRuntimeManager, ProduceManagedRuntimeManager, int32_t(sizeof(ManagedRuntimeManager))},
    };
    for (const Entry& entry : entries)
    {
        ClassImplementation implementation;
        implementation.factory = entry.factory;
        implementation.size = entry.size;
        SetClassImplementation(*entry.storage, implementation);
    }
}

// ---- ScriptingManager ---------------------------------------------------------------------
ScriptingManager::ScriptingManager(MemLabelId label) : GlobalGameManager(label), m_Scripts(kMemScriptManager)
{
    std::memset(&m_CommonClasses, 0, sizeof(m_CommonClasses));
}

ScriptingManager::~ScriptingManager()
{
    std::map<uint64_t, ManagedScriptCache*> caches;
    {
        std::lock_guard<std::mutex> lock(m_ScriptCachesMutex);
        caches.swap(m_ScriptCaches);
    }
    for (auto& entry : caches)
        if (entry.second != nullptr)
            ReleaseManagedScriptCache(entry.second);
}

ScriptingClassPtr ScriptingManager::GetManagedClassForNativeType(const Type* type) const
{
    if (type == nullptr)
        return nullptr;
    uint32_t index = type->GetRuntimeTypeIndex();
    return index < m_ClassesByRuntimeTypeIndex.size() ? m_ClassesByRuntimeTypeIndex[index] : nullptr;
}

const Type* ScriptingManager::GetNativeTypeForManagedClass(ScriptingClassPtr klass) const
{
    auto it = std::lower_bound(m_NativeTypeByClass.begin(), m_NativeTypeByClass.end(), klass,
                               [](const std::pair<ScriptingClassPtr, const Type*>& entry, ScriptingClassPtr k) {
                                   return std::less<ScriptingClassPtr>()(entry.first, k);
                               });
    return it != m_NativeTypeByClass.end() && it->first == klass ? it->second : nullptr;
}

void ScriptingManager::RegisterScript(ManagedScript& script)
{
    int32_t id = script.GetInstanceID();
    int32_t* position = std::lower_bound(m_Scripts.begin(), m_Scripts.end(), id);
    if (position != m_Scripts.end() && *position == id)
        return;
    m_Scripts.insert(position, id);
}

ManagedScript* ScriptingManager::FindScriptByClass(ScriptingClassPtr klass) const
{
    for (int32_t id : m_Scripts)
    {
        Object* object = FindObjectInInstanceIDMap(id);
        if (object == nullptr || !object->IsDerivedFrom(&TypeStorage::ManagedScript))
            continue;
        ManagedScript* script = static_cast<ManagedScript*>(object);
        if (script->GetClass() == klass)
            return script;
    }
    return nullptr;
}

ManagedScript* ScriptingManager::FindScriptByName(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    const char* dot = std::strrchr(name, '.');
    const char* className = dot != nullptr ? dot + 1 : name;
    size_t namespaceLength = dot != nullptr ? size_t(dot - name) : 0;
    for (int32_t id : m_Scripts)
    {
        Object* object = FindObjectInInstanceIDMap(id);
        if (object == nullptr || !object->IsDerivedFrom(&TypeStorage::ManagedScript))
            continue;
        ManagedScript* script = static_cast<ManagedScript*>(object);
        if (std::strcmp(script->GetScriptClassName().c_str(), className) != 0)
            continue;
        if (dot != nullptr)
        {
            const core::string& nameSpace = script->GetNamespace();
            if (nameSpace.size() != namespaceLength || std::strncmp(nameSpace.c_str(), name, namespaceLength) != 0)
                continue;
        }
        return script;
    }
    return nullptr;
}

ManagedScriptCache* ScriptingManager::FindScriptCache(ScriptingClassPtr klass)
{
    std::lock_guard<std::mutex> lock(m_ScriptCachesMutex);
    auto it = m_ScriptCaches.find(uint64_t(reinterpret_cast<uintptr_t>(klass)));
    return it != m_ScriptCaches.end() ? it->second : nullptr;
}

ManagedScriptCache* ScriptingManager::AcquireScriptCache(ScriptingClassPtr klass)
{
    std::lock_guard<std::mutex> lock(m_ScriptCachesMutex);
    auto it = m_ScriptCaches.find(uint64_t(reinterpret_cast<uintptr_t>(klass)));
    if (it == m_ScriptCaches.end() || it->second == nullptr)
        return nullptr;
    it->second->refCount.fetch_add(1);
    return it->second;
}

ManagedScriptCache* ScriptingManager::RegisterScriptCache(ManagedScriptCache* cache)
{
    std::lock_guard<std::mutex> lock(m_ScriptCachesMutex);
    ManagedScriptCache*& slot = m_ScriptCaches[cache->key];
    if (slot == nullptr)
        slot = cache;
    return slot;
}

void ScriptingManager::ReleaseScriptCache(ScriptingClassPtr klass)
{
    uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(klass));
    ReleaseScriptCacheIfLast(key, FindScriptCache(klass));
}

void ScriptingManager::ReleaseScriptCacheIfLast(uint64_t key, ManagedScriptCache* cache)
{
    if (cache == nullptr)
        return;
    ManagedScriptCache* released = nullptr;
    {
        // Under the lock: every reference taken from the map is taken under it too, so a count
        // below two here means only the map holds the entry.
        std::lock_guard<std::mutex> lock(m_ScriptCachesMutex);
        auto it = m_ScriptCaches.find(key);
        if (it == m_ScriptCaches.end() || it->second != cache)
            return;
        if (it->second->refCount.load() >= 2)
            return;
        released = it->second;
        m_ScriptCaches.erase(it);
    }
    ReleaseManagedScriptCache(released);
}

size_t ScriptingManager::GetScriptCacheCount() const
{
    std::lock_guard<std::mutex> lock(m_ScriptCachesMutex);
    return m_ScriptCaches.size();
}

void ScriptingManager::FillCommonClasses()
{
    using namespace managedruntimemanager_detail;
    RebuildScriptingClassCaches();
    CommonScriptingClasses& c = m_CommonClasses;
    ScriptingClassPtr engineObject = GetCoreScriptingClasses().Object;
    c.engineImage = engineObject != nullptr ? ScriptingClassGetImage(engineObject) : nullptr;
    c.ienumeratorClass = CorlibClass("System.Collections", "IEnumerator");
    c.objectClass = CorlibClass("System", "Object");
    c.typeClass = CorlibClass("System", "Type");
    c.valueTypeClass = CorlibClass("System", "ValueType");
    c.attributeClass = CorlibClass("System", "Attribute");
    c.stringClass = CorlibClass("System", "String");
    c.int32Class = CorlibClass("System", "Int32");
    c.singleClass = CorlibClass("System", "Single");
    c.doubleClass = CorlibClass("System", "Double");
    c.sbyteClass = CorlibClass("System", "SByte");
    c.byteClass = CorlibClass("System", "Byte");
    c.charClass = CorlibClass("System", "Char");
    c.intPtrClass = CorlibClass("System", "IntPtr");
    c.uint16Class = CorlibClass("System", "UInt16");
    c.uint32Class = CorlibClass("System", "UInt32");
    c.uint64Class = CorlibClass("System", "UInt64");
    c.int16Class = CorlibClass("System", "Int16");
    c.int64Class = CorlibClass("System", "Int64");
    c.uint64Class = CorlibClass("System", "UInt64");
    c.booleanClass = CorlibClass("System", "Boolean");
    c.multicastDelegateClass = CorlibClass("System", "MulticastDelegate");
    c.attributeUsageAttributeClass = CorlibClass("System", "AttributeUsageAttribute");
    c.hashtableClass = CorlibClass("System.Collections", "Hashtable");
    c.arrayListClass = CorlibClass("System.Collections", "ArrayList");
    c.ilistClass = CorlibClass("System.Collections", "IList");
    c.idictionaryClass = CorlibClass("System.Collections", "IDictionary");
    c.dateTimeClass = CorlibClass("System", "DateTime");
    c.fixedBufferAttributeClass = CorlibClass("System.Runtime.CompilerServices", "FixedBufferAttribute");
    c.ienumeratorMoveNext = CorlibMethod(c.ienumeratorClass, "System.Collections", "IEnumerator", "MoveNext");
    c.ienumeratorGetCurrent = CorlibMethod(c.ienumeratorClass, "System.Collections", "IEnumerator", "get_Current");
    ScriptingClassPtr disposable = managed::GetCorlib()->FindClass("System", "IDisposable");
    c.idisposableDispose = CorlibMethod(disposable, "System", "IDisposable", "Dispose");
    c.enumClass = CorlibClass("System", "Enum");
    c.floatArrayClass = c.singleClass != nullptr ? ScriptingClassGetArrayClass(c.singleClass, 1) : nullptr;
}

void ScriptingManager::BuildTypeTables()
{
    using namespace managedruntimemanager_detail;
    const RuntimeTypeArray& types = GetRuntimeTypeArray();
    m_ClassesByRuntimeTypeIndex.assign(types.count, nullptr);
    m_NativeTypeByClass.clear();
    ClearScriptingClassesForRuntimeTypes();
    ScriptingClassPtr objectClass = EngineObjectClass();
    // Runtime type indices number a base before its derived classes.
    for (uint32_t index = 0; index < types.count; ++index)
    {
        const Type* type = types.types[index];
        if (type == nullptr || !type->IsDerivedFrom(&TypeStorage::Object))
            continue;
        ScriptingClassPtr own = ManagedClassForNativeName(type->GetName(), objectClass);
        ScriptingClassPtr klass = own;
        if (klass == nullptr && type->GetBaseClass() != nullptr)
        {
            uint32_t baseIndex = type->GetBaseClass()->GetRuntimeTypeIndex();
            if (baseIndex < m_ClassesByRuntimeTypeIndex.size())
                klass = m_ClassesByRuntimeTypeIndex[baseIndex];
        }
        m_ClassesByRuntimeTypeIndex[index] = klass;
        if (klass != nullptr)
            SetScriptingClassForRuntimeType(index, klass);
        if (own != nullptr)
            m_NativeTypeByClass.emplace_back(own, type);
    }
    const std::pair<ScriptingClassPtr, const Type*> fixedPairs[] = {
        {FindScriptingClassInAssemblies("QuarnEngine.dll", "QuarnEngine", "Collision"), &TypeStorage::Collision},
        {FindScriptingClassInAssemblies("QuarnEngine.dll", "QuarnEngine", "Collision2D"), &TypeStorage::Collision2D},
        {m_CommonClasses.booleanClass, &TypeStorage::Bool},
        {m_CommonClasses.int32Class, &TypeStorage::Int},
        {m_CommonClasses.singleClass, &TypeStorage::Float},
    };
    for (const auto& pair : fixedPairs)
        if (pair.first != nullptr)
            m_NativeTypeByClass.push_back(pair);
    std::stable_sort(m_NativeTypeByClass.begin(), m_NativeTypeByClass.end(),
                     [](const std::pair<ScriptingClassPtr, const Type*>& a,
                        const std::pair<ScriptingClassPtr, const Type*>& b) {
                         return std::less<ScriptingClassPtr>()(a.first, b.first);
                     });
    m_NativeTypeByClass.erase(std::unique(m_NativeTypeByClass.begin(), m_NativeTypeByClass.end(),
                                          [](const std::pair<ScriptingClassPtr, const Type*>& a,
                                             const std::pair<ScriptingClassPtr, const Type*>& b) {
                                              return a.first == b.first;
                                          }),
                              m_NativeTypeByClass.end());
}

// ---- ManagedRuntimeManager ----------------------------------------------------------------
ManagedRuntimeManager::ManagedRuntimeManager(MemLabelId label) : ScriptingManager(label)
{
    SetManagerPtr(kManagedRuntimeManagerSlot, this);
}

ManagedRuntimeManager::~ManagedRuntimeManager()
{
    RemoveLogStackTraceCallback();
}

const Type* ManagedRuntimeManager::GetTypeRecord() const
{
    return &TypeStorage::ManagedRuntimeManager;
}

const Type* ManagedRuntimeManager::GetTypeStatic()
{
    return &TypeStorage::ManagedRuntimeManager;
}

ScriptingImagePtr ManagedRuntimeManager::GetAssemblyImage(int index) const
{
    return index >= 0 && size_t(index) < m_AssemblyImages.size() ? m_AssemblyImages[size_t(index)] : nullptr;
}

int ManagedRuntimeManager::GetAssemblyIndexOfImage(ScriptingImagePtr image) const
{
    for (size_t i = 0; i < m_AssemblyImages.size(); ++i)
        if (m_AssemblyImages[i] == image && image != nullptr)
            return int(i);
    return -1;
}

void ManagedRuntimeManager::PostLoad(int /*mode*/)
{
    using namespace managedruntimemanager_detail;
    // 1. The assemblies, by registered name only (never a path on disk).
    m_AssemblyImages.assign(m_AssemblyNames.size(), nullptr);
    ScriptingClearLoadedImages();
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        if (m_AssemblyNames[i].empty())
            continue;
        if (managed::Assembly* assembly = managed::OpenAssembly(m_AssemblyNames[i].c_str()))
        {
            m_AssemblyImages[i] = &assembly->image;
            ScriptingAddLoadedImage(&assembly->image);
        }
    }
    // 2. The synchronization context.
    if (ScriptingMethodPtr init = GetCoreScriptingClasses().QuarnSynchronizationContext_InitializeSynchronizationContext)
    {
        ScriptingInvocation call(init);
        call.Invoke();
    }
    // 3. The catcher of unhandled exceptions.
    if (ScriptingMethodPtr catcher = FindScriptingMethodByName("QuarnEngine.dll", "QuarnEngine",
                                                               "UnhandledExceptionHandler", "RegisterUECatcher"))
    {
        ScriptingInvocation call(catcher);
        call.Invoke();
    }
    // 4. to 8.
    FillCommonClasses();
    BuildTypeTables();
    InstallLogStackTraceCallback();
    if (gRegisterTransferCommandProviders != nullptr)
        gRegisterTransferCommandProviders();
    gDidLoadScriptAssemblies.Invoke<>();
}

template <class TransferFunction>
void ManagedRuntimeManager::TransferManagerFields(TransferFunction& transfer)
{
    using namespace managedruntimemanager_detail;
    constexpr bool kReading = std::is_same_v<TransferFunction, BinaryReadTransfer> ||
                              std::is_same_v<TransferFunction, SwappedBinaryReadTransfer> ||
                              std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
    ScriptReferenceSet scripts;
    if constexpr (!kReading)
        for (int32_t id : m_Scripts)
            scripts.items.push_back(PPtr<ManagedScript>(id));
    transfer.Transfer(scripts, "m_Scripts");
    if constexpr (kReading || std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        m_Scripts.clear();
        for (const PPtr<ManagedScript>& script : scripts.items)
            m_Scripts.push_back(script.GetInstanceID());
    }
    if constexpr (kReading)
    {
        // The list stays ascending and unique, as script registration expects.
        std::sort(m_Scripts.begin(), m_Scripts.end());
        m_Scripts.erase(std::unique(m_Scripts.begin(), m_Scripts.end()), m_Scripts.end());
    }
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        return;
    else
    {
        dynamic_array<core::string> names(kMemTempAlloc);
        if constexpr (!kReading)
            for (const core::string& name : m_AssemblyNames)
                names.push_back(name);
        transfer.Transfer(names, "m_AssemblyNames");
        transfer.Align();
        if constexpr (kReading)
        {
            if (transfer.DidReadLastProperty())
            {
                m_AssemblyNames.clear();
                for (const core::string& name : names)
                    m_AssemblyNames.push_back(name);
            }
        }
        // Kept by the format only: read and dropped, always written empty.
        dynamic_array<int32_t> assemblyTypes(kMemTempAlloc);
        transfer.Transfer(assemblyTypes, "m_AssemblyTypes");
        transfer.Align();
    }
}

void ManagedRuntimeManager::Transfer(BinaryWriteTransfer& transfer)
{
    TransferManagerFields(transfer);
}
void ManagedRuntimeManager::Transfer(BinaryReadTransfer& transfer)
{
    TransferManagerFields(transfer);
}
void ManagedRuntimeManager::Transfer(PPtrRemapTransfer& transfer)
{
    TransferManagerFields(transfer);
}
void ManagedRuntimeManager::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferManagerFields(transfer);
}
void ManagedRuntimeManager::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferManagerFields(transfer);
}
void ManagedRuntimeManager::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferManagerFields(transfer);
}

ManagedRuntimeManager& GetManagedRuntimeManager()
{
    return *GetManagedRuntimeManagerPtr();
}

ManagedRuntimeManager* GetManagedRuntimeManagerPtr()
{
    GameManager* manager = GetGameManager(kManagedRuntimeManagerSlot);
    if (manager == nullptr || !manager->IsDerivedFrom(&TypeStorage::ManagedRuntimeManager))
        return nullptr;
    return static_cast<ManagedRuntimeManager*>(manager);
}

void SetRegisterManagedTransferCommandProvidersHook(void (*hook)())
{
    managedruntimemanager_detail::gRegisterTransferCommandProviders = hook;
}

CallbackArray& GetDidLoadScriptAssembliesCallbacks()
{
    return managedruntimemanager_detail::gDidLoadScriptAssemblies;
}

// ---- runtime start-up and shutdown --------------------------------------------------------
void AddInternalCallRegistration(InternalCallRegistrationFunc func)
{
    auto& list = managedruntimemanager_detail::InternalCallRegistrations();
    if (std::find(list.begin(), list.end(), func) == list.end())
        list.push_back(func);
}

void RegisterAllInternalCalls()
{
    for (InternalCallRegistrationFunc func : managedruntimemanager_detail::InternalCallRegistrations())
        func();
}

namespace managedruntimemanager_detail
{
const char kSlotRaisedPrefix[] = "A player-loop slot raised and the frame goes on: ";

// The one owner of what a player-loop slot raises: a managed exception (a tween's destroyed
// target, a behaviour's failure that escaped its own edge) is logged with its stack and the
// frame goes on with the next slot; so is a C++ exception.
// Each slot is also an entry into managed code, and what it parks in the thread's local area
// (every object an internal call hands out as a plain pointer) goes when the slot ends: left
// to a full collection it piled up frame after frame. Only the area's own reference is
// dropped; what a script, a field or a handle still holds lives on. A slot called from inside
// another gets its own scope, so the outer slot's parked objects outlive the inner one.
void GuardPlayerLoopSlot(int32_t /*slot*/, void (*body)(void* context), void* context)
{
    managed::LocalScope locals;
    managed::Ref<managed::Exception> caught;
    try
    {
        body(context);
        return;
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        caught = t.exception;
    }
    catch (const std::exception& e)
    {
        const std::string text = std::string(kSlotRaisedPrefix) + e.what();
        WriteLogEntry(text.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    // Outside the handler: the report allocates and may call into managed code.
    LogManagedException(caught.Get(), 0, kSlotRaisedPrefix);
}
} // namespace managedruntimemanager_detail

void InstallPlayerLoopSlotGuard()
{
    SetPlayerLoopSlotGuard(&managedruntimemanager_detail::GuardPlayerLoopSlot);
}

bool InitializeScriptingRuntime(const char* configFolder, const char* dataFolder, int argc, const char* argv[])
{
    InstallScriptingManagerHooks();
    InstallPlayerLoopSlotGuard();
    RegisterAllInternalCalls();
    managed::SetUnhandledExceptionPolicy(0);
    managed::SetCommandLineArguments(argc, argv);
    managed::SetDirectories(dataFolder, configFolder);
    managed::Initialize("Quarn Domain");
    QuarnEngine::RegisterQuarnEngineApiClasses();
    managed::SetConfigFileName("unused_application_configuration");
    return true;
}

void ShutdownScriptingRuntime()
{
    RemoveLogStackTraceCallback();
    managed::Shutdown();
}

// ---- attribute facade ---------------------------------------------------------------------
namespace managedruntimemanager_detail
{
ScriptingObjectPtr InvokeAttributeHelper(ScriptingMethodPtr method, ScriptingClassPtr klass, bool* threw)
{
    *threw = false;
    if (method == nullptr || klass == nullptr)
        return nullptr;
    ScriptingInvocation call(method);
    call.AddObject(ScriptingClassGetTypeObject(klass));
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = call.Invoke(&exception, false);
    *threw = exception != nullptr;
    return exception != nullptr ? nullptr : result;
}
} // namespace managedruntimemanager_detail

ScriptingClassPtr ManagedAttributeManager::GetParentTypeDisallowingMultipleInclusion(ScriptingClassPtr klass)
{
    bool threw;
    ScriptingObjectPtr type = managedruntimemanager_detail::InvokeAttributeHelper(
        GetCoreScriptingClasses().AttributeHelperEngine_GetParentTypeDisallowingMultipleInclusion, klass, &threw);
    return type != nullptr ? ScriptingTypeGetClass(type) : nullptr;
}

ScriptingArrayPtr ManagedAttributeManager::GetRequiredComponents(ScriptingClassPtr klass)
{
    bool threw;
    return static_cast<ScriptingArrayPtr>(managedruntimemanager_detail::InvokeAttributeHelper(
        GetCoreScriptingClasses().AttributeHelperEngine_GetRequiredComponents, klass, &threw));
}

int32_t ManagedAttributeManager::GetDefaultExecutionOrderFor(ScriptingClassPtr klass)
{
    bool threw;
    ScriptingObjectPtr boxed = managedruntimemanager_detail::InvokeAttributeHelper(
        GetCoreScriptingClasses().AttributeHelperEngine_GetDefaultExecutionOrderFor, klass, &threw);
    if (threw || boxed == nullptr)
        return 0;
    return *static_cast<int32_t*>(ScriptingObjectUnbox(boxed));
}

ManagedAttributeManager& GetManagedAttributeManager()
{
    if (managedruntimemanager_detail::gAttributeManager == nullptr)
        CreateManagedAttributeManager();
    return *managedruntimemanager_detail::gAttributeManager;
}

void CreateManagedAttributeManager()
{
    if (managedruntimemanager_detail::gAttributeManager == nullptr)
        managedruntimemanager_detail::gAttributeManager =
            QUARN_NEW(ManagedAttributeManager, kMemManagedAttributeManager)();
}

void DestroyManagedAttributeManager()
{
    if (managedruntimemanager_detail::gAttributeManager != nullptr)
        QUARN_DELETE(managedruntimemanager_detail::gAttributeManager, kMemManagedAttributeManager);
    managedruntimemanager_detail::gAttributeManager = nullptr;
}
