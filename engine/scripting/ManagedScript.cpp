#include "engine/scripting/ManagedScript.h"
#include <cstring>
#include <map>
#include <string>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageIdentifier.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/Class.h"

namespace managedscript_detail
{
struct FixedEntry
{
    const char* name;
    ScriptSignatureCheck check;
};

bool CheckRenderImage(ScriptingMethodPtr method, ScriptingClassPtr klass, ManagedScript* script);
bool CheckSerializeNetworkView(ScriptingMethodPtr method, ScriptingClassPtr klass, ManagedScript* script);
bool CheckNetworkInstantiate(ScriptingMethodPtr method, ScriptingClassPtr klass, ManagedScript* script);
bool CheckAudioFilterRead(ScriptingMethodPtr method, ScriptingClassPtr klass, ManagedScript* script);

FixedEntry gFixedEntries[kScriptMethodFixedCount] = {
    {"Update", nullptr},
    {"LateUpdate", nullptr},
    {"FixedUpdate", nullptr},
    {"Awake", nullptr},
    {"__internalAwake", nullptr},
    {"Start", nullptr},
    {"Main", nullptr},
    {"OnRenderObject", nullptr},
    {"OnEnable", nullptr},
    {"OnDisable", nullptr},
    {"OnDisableINTERNAL", nullptr},
    {"Start", nullptr},
    {"Main", nullptr},
    {"OnRenderImage", CheckRenderImage},
    {"OnDrawGizmos", nullptr},
    {"OnGUI", nullptr},
    {"OnValidate", nullptr},
    {"OnSerializeNetworkView", CheckSerializeNetworkView},
    {"OnNetworkInstantiate", CheckNetworkInstantiate},
    {"OnDestroy", nullptr},
    {"OnAudioFilterRead", CheckAudioFilterRead},
    {"OnDidApplyAnimationProperties", nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
};

void (*gRPCCallback)(const char* methodName, uint32_t flags) = nullptr;
CallbackArray gBuiltCallbacks;

int32_t ScriptInstanceID(ManagedScript* script)
{
    return script != nullptr ? script->GetInstanceID() : 0;
}

int32_t ManagerInstanceID()
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    return manager != nullptr ? manager->GetInstanceID() : 0;
}

void LogScriptError(const std::string& text, ManagedScript* script)
{
    WriteLogEntry(text.c_str(), 0, __FILE__, __LINE__, kLogModeError, ScriptInstanceID(script), ManagerInstanceID());
}

std::string DisplayName(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return "(missing)";
    if (klass->elementClass != nullptr && klass->rank > 0)
        return DisplayName(klass->elementClass) + "[]";
    std::string name;
    if (klass->nameSpace != nullptr && klass->nameSpace[0] != 0 && std::strcmp(klass->nameSpace, "QuarnEngine") != 0)
        name = std::string(klass->nameSpace) + ".";
    return name + klass->name;
}

bool ParameterPasses(ScriptingClassPtr parameter, ScriptingClassPtr expected)
{
    if (parameter == nullptr)
        return false;
    if (std::strcmp(parameter->name, "Object") == 0 && std::strcmp(parameter->nameSpace, "System") == 0)
        return true;
    return expected != nullptr && ScriptingClassIsSubclassOf(expected, parameter);
}

bool CheckRenderImage(ScriptingMethodPtr method, ScriptingClassPtr klass, ManagedScript* script)
{
    ScriptingClassPtr texture = GetCoreScriptingClasses().RenderTexture;
    ScriptingClassPtr expected[2] = {texture, texture};
    return CheckMethodParameters(method, klass, expected, 2, script);
}

bool CheckSerializeNetworkView(ScriptingMethodPtr method, ScriptingClassPtr klass, ManagedScript* script)
{
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    if (ScriptingMethodGetParamCount(method) == 1)
    {
        ScriptingClassPtr expected[1] = {core.BitStream};
        return CheckMethodParameters(method, klass, expected, 1, script);
    }
    ScriptingClassPtr expected[2] = {core.BitStream, core.NetworkMessageInfo};
    return CheckMethodParameters(method, klass, expected, 2, script);
}

bool CheckNetworkInstantiate(ScriptingMethodPtr method, ScriptingClassPtr klass, ManagedScript* script)
{
    ScriptingClassPtr expected[1] = {GetCoreScriptingClasses().NetworkMessageInfo};
    return CheckMethodParameters(method, klass, expected, 1, script);
}

bool CheckAudioFilterRead(ScriptingMethodPtr method, ScriptingClassPtr klass, ManagedScript* script)
{
    managed::Image* corlib = managed::GetCorlib();
    ScriptingClassPtr single = corlib->FindClass("System", "Single");
    ScriptingClassPtr expected[2] = {single != nullptr ? ScriptingClassGetArrayClass(single, 1) : nullptr,
                                     corlib->FindClass("System", "Int32")};
    return CheckMethodParameters(method, klass, expected, 2, script);
}

bool IsEngineObjectClass(ScriptingClassPtr klass)
{
    return std::strcmp(klass->name, "Object") == 0 && std::strcmp(klass->nameSpace, "QuarnEngine") == 0;
}

// Instance methods by name, a derived class's method replacing a base's of the same name.
void CollectMethods(ScriptingClassPtr klass, std::map<std::string, ScriptingMethodPtr>& byName)
{
    dynamic_array<ScriptingMethodPtr> gathered(kMemTempAlloc);
    for (ScriptingClassPtr c = klass; c != nullptr; c = ScriptingClassGetParent(c))
    {
        for (managed::Method* m : c->methods)
            gathered.push_back(m);
        if (IsEngineObjectClass(c))
            break;
    }
    for (size_t i = gathered.size(); i-- > 0;)
        if (ScriptingMethodIsInstance(gathered[i]))
            byName[ScriptingMethodGetName(gathered[i])] = gathered[i];
}

bool ReturnsEnumerator(ScriptingMethodPtr method)
{
    ScriptingClassPtr result = ScriptingMethodGetReturnType(method);
    return result != nullptr && std::strcmp(result->name, "IEnumerator") == 0 &&
           std::strcmp(result->nameSpace, "System.Collections") == 0;
}

const char kDeprecatedLevelLoaded[] =
    "This message has been deprecated and will be removed in a later version of Quarn.\nAdd a delegate to "
    "SceneManager.sceneLoaded instead to get notifications after scene loading has completed";

bool MessageParameterAccepted(const MessageIdentifier& message, ScriptingMethodPtr method, std::string& reason)
{
    int count = ScriptingMethodGetParamCount(method);
    if (count == 0)
        return true;
    if (count >= 2)
    {
        reason = "The message must have 0 or 1 parameters.\n";
        return false;
    }
    const Type* parameterType = message.parameterType;
    if (parameterType == nullptr || parameterType == &TypeStorage::Void)
    {
        reason = "The message may not have any parameters.\n";
        return false;
    }
    ScriptingClassPtr parameter = ScriptingMethodGetParamType(method, 0);
    if (message.scriptParameterTypeName != nullptr)
    {
        ScriptingClassPtr named =
            FindScriptingClassInAssemblies("QuarnEngine.dll", "QuarnEngine", message.scriptParameterTypeName);
        if (named != nullptr && named == parameter)
            return true;
    }
    if (parameter != nullptr && std::strcmp(parameter->name, "Object") == 0 &&
        std::strcmp(parameter->nameSpace, "System") == 0)
        return true;
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    const Type* nativeParameter = manager != nullptr ? manager->GetNativeTypeForManagedClass(parameter) : nullptr;
    if (nativeParameter != nullptr)
    {
        if (!parameterType->IsAbstract() && nativeParameter == parameterType)
            return true;
        if (parameterType->IsAbstract() && nativeParameter->IsDerivedFrom(parameterType))
            return true;
    }
    if (parameterType == &TypeStorage::Object)
        return true;
    reason = std::string("This message parameter has to be of type: ") + parameterType->GetName() + "\n";
    return false;
}
} // namespace managedscript_detail

// ---- the cache ----------------------------------------------------------------------------
ManagedScriptCache::ManagedScriptCache() : methods(kMemScriptManager)
{
}

const char* GetScriptTypeErrorMessage(int32_t scriptType)
{
    switch (scriptType)
    {
    case kScriptTypeNotInitialized: return "The class named '%s' is not yet initialized!";
    case kScriptTypeClassNotDerived:
        return "The class named '%s' is not derived from ManagedBehaviour or ScriptableObject!";
    case kScriptTypeClassMissing: return "The class named '%s' does not exist!";
    case kScriptTypeClassIsAbstract: return "The class named '%s' is abstract. The script class can't be abstract!";
    case kScriptTypeClassIsInterface:
        return "The class named '%s' is an interface. The script can't be an interface!";
    case kScriptTypeClassIsGeneric:
        return "The class named '%s' is generic. Generic ManagedBehaviours are not supported!";
    case kScriptTypeNoClass: return "The referenced script on this Behaviour is missing!";
    default: return nullptr;
    }
}

void RegisterScriptMethodName(int index, ScriptSignatureCheck signatureCheck, const char* name)
{
    if (index < 0 || index >= kScriptMethodFixedCount)
        return;
    managedscript_detail::gFixedEntries[index].name = name;
    managedscript_detail::gFixedEntries[index].check = signatureCheck;
}

void SetRPCMethodCallback(void (*callback)(const char* methodName, uint32_t flags))
{
    managedscript_detail::gRPCCallback = callback;
}

CallbackArray& GetScriptCacheBuiltCallbacks()
{
    return managedscript_detail::gBuiltCallbacks;
}

bool CheckMethodParameters(ScriptingMethodPtr method, ScriptingClassPtr klass, ScriptingClassPtr* expected,
                           int expectedCount, ManagedScript* script)
{
    using namespace managedscript_detail;
    const char* className = ScriptingClassGetName(klass);
    const char* methodName = ScriptingMethodGetName(method);
    if (ScriptingMethodGetParamCount(method) != expectedCount)
    {
        std::string head = std::string("Script error (") + className + "): " + methodName + ".\n";
        char text[1024];
        std::snprintf(text, sizeof(text), "%sThe function must have exactly %i parameters.\n%s", head.c_str(),
                      expectedCount, "The function will be ignored.");
        LogScriptError(text, script);
        return false;
    }
    for (int i = 0; i < expectedCount; ++i)
    {
        if (ParameterPasses(ScriptingMethodGetParamType(method, i), expected[i]))
            continue;
        std::string text = std::string("Script error(") + className + "): " + methodName + ".\n" +
                           "The function parameters have to be of type: ";
        for (int j = 0; j < expectedCount; ++j)
        {
            if (j != 0)
                text += " and ";
            text += DisplayName(expected[j]);
        }
        text += ".\nThe function will be ignored.";
        LogScriptError(text, script);
        return false;
    }
    return true;
}

ManagedScriptCache* BuildManagedScriptCache(ScriptingClassPtr klass, ManagedScript* script, int32_t executionOrder)
{
    using namespace managedscript_detail;
    ManagedScriptCache* cache = QUARN_NEW(ManagedScriptCache, kMemScriptManager)();
    cache->klass = klass;
    cache->key = uint64_t(reinterpret_cast<uintptr_t>(klass));
    cache->executionOrder = executionOrder;
    if (klass == nullptr)
    {
        cache->scriptType = kScriptTypeNoClass;
        return cache;
    }
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    if (ScriptingClassIsAbstract(klass))
    {
        cache->scriptType = kScriptTypeClassIsAbstract;
        return cache;
    }
    if (ScriptingClassIsGeneric(klass) || ScriptingClassIsInflated(klass))
    {
        cache->scriptType = kScriptTypeClassIsGeneric;
        return cache;
    }
    if (core.ManagedBehaviour != nullptr && ScriptingClassIsSubclassOf(klass, core.ManagedBehaviour))
        cache->scriptType = kScriptTypeBehaviour;
    else if (core.ScriptableObject != nullptr && ScriptingClassIsSubclassOf(klass, core.ScriptableObject))
        cache->scriptType = kScriptTypeScriptableObject;
    else
    {
        cache->scriptType = kScriptTypeClassNotDerived;
        return cache;
    }

    MessageList& messages = GetMessageList();
    cache->methods.resize_initialized(kScriptMethodFixedCount + messages.size(), ScriptMethodEntry{nullptr, 0});
    std::map<std::string, ScriptingMethodPtr> byName;
    CollectMethods(klass, byName);
    const char* className = ScriptingClassGetName(klass);

    for (int index = 0; index < kScriptMethodFixedCount; ++index)
    {
        const FixedEntry& entry = gFixedEntries[index];
        if (entry.name == nullptr)
            continue;
        auto found = byName.find(entry.name);
        if (found == byName.end())
            continue;
        ScriptingMethodPtr method = found->second;
        if (entry.check != nullptr)
        {
            if (!entry.check(method, klass, script))
                continue;
        }
        else
        {
            if (ScriptingMethodGetParamCount(method) != 0)
            {
                LogScriptError(std::string("Script error (") + className + "): " + entry.name +
                                   "() can not take parameters.",
                               script);
                continue;
            }
            if (ReturnsEnumerator(method))
            {
                if (index == kScriptMethodStart || index == kScriptMethodMain)
                    continue;
                if (index != kScriptMethodCoroutineStart && index != kScriptMethodCoroutineMain)
                {
                    LogScriptError(std::string("Script error (") + className + "): " + entry.name +
                                       "() can not be a coroutine.",
                                   script);
                    continue;
                }
            }
        }
        cache->methods[size_t(index)] = ScriptMethodEntry{method, uint8_t(method->flags)};
    }

    for (size_t position = 0; position < messages.size(); ++position)
    {
        const MessageIdentifier& message = *messages[position];
        if ((message.options & MessageOptionSendToScripts) == 0)
            continue;
        auto found = byName.find(message.messageName);
        if (found == byName.end())
            continue;
        if (std::strcmp(message.messageName, "OnLevelWasLoaded") == 0)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, ScriptInstanceID(script), "%s was found on %s\n%s",
                                message.messageName, className, kDeprecatedLevelLoaded);
        std::string reason;
        if (!MessageParameterAccepted(message, found->second, reason))
        {
            LogScriptError(std::string("Script error: ") + message.messageName + "\n" + reason +
                               "The message will be ignored.",
                           script);
            continue;
        }
        size_t slot = message.messageID >= 0 ? size_t(message.messageID) : position;
        if (kScriptMethodFixedCount + slot < cache->methods.size())
            cache->methods[kScriptMethodFixedCount + slot] =
                ScriptMethodEntry{found->second, uint8_t(found->second->flags)};
    }

    if (gRPCCallback != nullptr && core.RPC != nullptr)
    {
        for (ScriptingClassPtr c = klass; c != nullptr; c = ScriptingClassGetParent(c))
        {
            for (managed::Method* m : c->methods)
                if (ScriptingMethodIsInstance(m) && ScriptingMethodHasAttribute(m, core.RPC))
                    gRPCCallback(ScriptingMethodGetName(m), m->flags);
            if (IsEngineObjectClass(c))
                break;
        }
    }

    if (cache->executionOrder == 0)
        cache->executionOrder = GetManagedAttributeManager().GetDefaultExecutionOrderFor(klass);
    gBuiltCallbacks.Invoke<ManagedScriptCache*>(cache);
    return cache;
}

ManagedScriptCache* GetOrCreateManagedScriptCache(ScriptingClassPtr klass, ManagedScript* script,
                                                  int32_t executionOrder)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    if (manager != nullptr)
    {
        if (ManagedScriptCache* existing = manager->FindScriptCache(klass))
        {
            if (executionOrder != 0)
                existing->executionOrder = executionOrder;
            return existing;
        }
    }
    return BuildManagedScriptCache(klass, script, executionOrder);
}

// The transfer command lists hang off the entry and go with it.
static void DestroyManagedScriptCache(ManagedScriptCache* cache)
{
    ReleaseManagedTransferCommands(cache);
    QUARN_DELETE(cache, kMemScriptManager);
}

void ReleaseManagedScriptCache(ManagedScriptCache* cache)
{
    if (cache == nullptr)
        return;
    // Read before the decrement: afterwards another holder may free the entry.
    const uint64_t key = cache->key;
    int32_t remaining = cache->refCount.fetch_sub(1) - 1;
    if (remaining == 0)
    {
        DestroyManagedScriptCache(cache);
        return;
    }
    // The map's reference may be the last one left; the manager checks under its lock.
    if (remaining == 1)
        if (ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr())
            manager->ReleaseScriptCacheIfLast(key, cache);
}

ScriptingArrayPtr GetRequiredComponentsForClass(ScriptingClassPtr klass)
{
    return GetManagedAttributeManager().GetRequiredComponents(klass);
}

// ---- the script asset ---------------------------------------------------------------------
ManagedScript::ManagedScript(MemLabelId label)
    : TextAsset(label), m_ExecutionOrder(0), m_Cache(nullptr), m_ClassName(kMemString), m_Namespace(kMemString),
      m_AssemblyName(kMemString), m_IsEditorScript(false)
{
}

ManagedScript::~ManagedScript()
{
    ReleaseCache();
}

const Type* ManagedScript::GetTypeRecord() const
{
    return &TypeStorage::ManagedScript;
}

const Type* ManagedScript::GetTypeStatic()
{
    return &TypeStorage::ManagedScript;
}

ScriptingClassPtr ManagedScript::GetClass() const
{
    return m_Cache != nullptr ? m_Cache->klass : nullptr;
}

core::string ManagedScript::GetScriptFullClassName() const
{
    if (m_Namespace.empty())
        return m_ClassName;
    core::string name(m_Namespace);
    name += ".";
    name += m_ClassName;
    return name;
}

void ManagedScript::Init(const char* name, const char* className, const char* nameSpace, const char* assemblyName,
                         bool isEditorScript)
{
    SetName(name);
    m_ClassName = className;
    m_Namespace = nameSpace;
    m_AssemblyName = assemblyName;
    m_IsEditorScript = isEditorScript;
    m_PropertiesHash = Hash128();
    if (ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr())
        manager->RegisterScript(*this);
}

core::string GetNestedClassName(ScriptingClassPtr klass)
{
    core::string name(ScriptingClassGetName(klass));
    for (ScriptingClassPtr outer = ScriptingClassGetDeclaringClass(klass); outer != nullptr;
         outer = ScriptingClassGetDeclaringClass(outer))
    {
        core::string joined(ScriptingClassGetName(outer));
        joined += "/";
        joined += name;
        name = joined;
    }
    return name;
}

void ManagedScript::InitFromClass(ScriptingClassPtr klass)
{
    core::string className = GetNestedClassName(klass);
    Init("", className.c_str(), ScriptingClassGetNamespace(klass), ScriptingClassGetAssemblyName(klass), false);
}

void ManagedScript::ReleaseCache()
{
    ManagedScriptCache* cache = m_Cache;
    m_Cache = nullptr;
    ReleaseManagedScriptCache(cache);
}

void ManagedScript::BuildCache(ScriptingClassPtr klass)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    ManagedScriptCache* cache = manager != nullptr ? manager->AcquireScriptCache(klass) : nullptr;
    if (cache != nullptr)
    {
        if (m_ExecutionOrder != 0)
            cache->executionOrder = m_ExecutionOrder;
        m_Cache = cache;
        return;
    }
    cache = BuildManagedScriptCache(klass, this, m_ExecutionOrder);
    if (manager == nullptr)
    {
        // No map to hold the creator's reference: the script holds it alone.
        m_Cache = cache;
        return;
    }
    // The creator's reference goes to the map; the script takes its own.
    cache->refCount.fetch_add(1);
    ManagedScriptCache* registered = manager->RegisterScriptCache(cache);
    if (registered != cache)
    {
        // Another entry won the registration: this one was never shared, so it goes at once.
        DestroyManagedScriptCache(cache);
        cache = manager->AcquireScriptCache(klass);
    }
    m_Cache = cache;
}

void ManagedScript::RebuildFromNames()
{
    ScriptingClassPtr klass =
        FindScriptingClass(m_AssemblyName.c_str(), m_Namespace.c_str(), m_ClassName.c_str());
    ReleaseCache();
    BuildCache(klass);
}

void ManagedScript::PostLoad(int mode)
{
    TextAsset::PostLoad(mode);
    if ((mode & 2) == 0)
        RebuildFromNames();
}

void ManagedScript::PostLoadThreaded()
{
    RebuildFromNames();
}

void ManagedScript::CleanupBeforeDestroy()
{
    ReleaseCache();
}

template <class TransferFunction>
void ManagedScript::TransferScriptFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        return;
    else
    {
        const uint32_t kNameFieldFlags = 16;
        transfer.SetVersion(kSerializedVersion);
        transfer.Transfer(m_ExecutionOrder, "m_ExecutionOrder", kNameFieldFlags);
        transfer.Transfer(m_PropertiesHash, "m_PropertiesHash", kNameFieldFlags);
        transfer.Transfer(m_ClassName, "m_ClassName", kNameFieldFlags);
        transfer.Transfer(m_Namespace, "m_Namespace", kNameFieldFlags);
        transfer.Transfer(m_AssemblyName, "m_AssemblyName", kNameFieldFlags);
        transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", 1);
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            if (transfer.IsVersionAtMost(1))
            {
                core::string identifier(kMemTempAlloc);
                transfer.Transfer(identifier, "m_AssemblyIdentifier", kNameFieldFlags);
                if (transfer.DidReadLastProperty())
                {
                    if (identifier == "Quarn Engine Special")
                    {
                        m_AssemblyName = "QuarnEngine.dll";
                        m_Namespace = "QuarnEngine";
                    }
                    else if (identifier == "Quarn Editor Special")
                    {
                        m_AssemblyName = "QuarnEditor.dll";
                        m_Namespace = "QuarnEditor";
                    }
                    else
                    {
                        core::string converted("Assembly - ", kMemString);
                        converted += identifier;
                        converted += ".dll";
                        m_AssemblyName = converted;
                    }
                }
            }
        }
    }
}

void ManagedScript::Transfer(BinaryWriteTransfer& transfer)
{
    TransferScriptFields(transfer);
}
void ManagedScript::Transfer(BinaryReadTransfer& transfer)
{
    TransferScriptFields(transfer);
}
void ManagedScript::Transfer(PPtrRemapTransfer& transfer)
{
    TransferScriptFields(transfer);
}
void ManagedScript::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferScriptFields(transfer);
}
void ManagedScript::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferScriptFields(transfer);
}
void ManagedScript::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferScriptFields(transfer);
}

ManagedScript* CreateManagedScriptForClass(ScriptingClassPtr klass)
{
    Object* object = Object::Produce(&TypeStorage::ManagedScript, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    ManagedScript* script = static_cast<ManagedScript*>(object);
    script->Reset();
    script->InitFromClass(klass);
    script->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // A class registered straight into a module's image is not found by its names among the
    // loaded assemblies: the script made for it still knows its class.
    if (script->GetClass() != klass)
    {
        script->ReleaseCache();
        script->BuildCache(klass);
    }
    return script;
}
