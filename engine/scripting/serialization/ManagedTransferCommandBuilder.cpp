#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/Object.h"
#include "engine/object/PersistentManagerHooks.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/Runtime.h"

namespace managedtransferbuilder_detail
{
std::mutex gProvidersMutex;
dynamic_array<ManagedTransferCommandProvider*>* gProviders = nullptr;

std::mutex gBuildersMutex;
dynamic_array<ManagedTransferCommandBuilderFunc>* gBuilders = nullptr;

std::atomic<ScriptingClassPtr> gGUIStyleClass{nullptr};

const int kDepthLimit = 8;

struct BuildWalk
{
    uint16_t key;
    const ManagedTransferCommandProvider* provider;
    const CoreScriptingClasses* core;
    bool ReferencesOnly() const { return (key & kManagedTransferReferencesOnlyVariant) != 0; }
};

void AppendClassCommands(const BuildWalk& walk, ScriptingClassPtr klass, int depth, bool topLevel,
                         const ManagedFieldBuildInfo* enclosing, ManagedTransferCommandList& list);

void AppendCallbackCommand(const BuildWalk& walk, ScriptingClassPtr klass, bool before, ManagedTransferCommandList& list)
{
    const CoreScriptingClasses& core = *walk.core;
    ScriptingClassPtr receiver = core.ISerializationCallbackReceiver;
    if (receiver == nullptr || walk.provider->callbackCommand == nullptr || !ScriptingClassIsSubclassOf(klass, receiver))
        return;
    ScriptingMethodPtr interfaceMethod =
        before ? core.ISerializationCallbackReceiver_OnBeforeSerialize : core.ISerializationCallbackReceiver_OnAfterDeserialize;
    if (interfaceMethod == nullptr)
        interfaceMethod = GetScriptingMethodInClass(receiver, before ? "OnBeforeSerialize" : "OnAfterDeserialize", -1);
    if (interfaceMethod == nullptr)
        return;
    // An instance only to ask for the class's implementation; no constructor runs.
    managed::LocalScope scope;
    ScriptingObjectPtr probe = ScriptingObjectNew(klass);
    if (probe == nullptr)
        return;
    ScriptingMethodPtr method = ScriptingObjectGetVirtualMethod(probe, interfaceMethod);
    if (method == nullptr)
        return;
    ManagedTransferCommand command;
    command.function = walk.provider->callbackCommand;
    command.method = method;
    command.beforeSerialize = before ? 1 : 0;
    command.afterDeserialize = before ? 0 : 1;
    list.commands.push_back(command);
}

core::string FormatDepthName(const ManagedFieldBuildInfo& info)
{
    ScriptingClassPtr declaring = ScriptingFieldGetParent(info.field);
    const char* ns = declaring != nullptr ? ScriptingClassGetNamespace(declaring) : "";
    const char* cls = declaring != nullptr ? ScriptingClassGetName(declaring) : "";
    if (ns != nullptr && ns[0] != '\0')
        return Format("%s::%s.%s", ns, cls, info.fieldName);
    return Format("%s.%s", cls, info.fieldName);
}

void LogDepthWarning(const ManagedFieldBuildInfo& info)
{
    core::string lines;
    int number = kDepthLimit;
    for (const ManagedFieldBuildInfo* step = &info; step != nullptr; step = step->enclosing, --number)
        lines += Format("%i: %s\n", number, FormatDepthName(*step).c_str());
    core::string message = Format("Serialization depth limit %i exceeded at '%s'. There may be an object composition "
                                  "cycle in one or more of your serialized classes.\n\nSerialization hierarchy:\n%s",
                                  kDepthLimit - 1, FormatDepthName(info).c_str(), lines.c_str());
    int32_t instanceID = 0;
    if (CurrentThreadIsMainThread())
        if (ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr())
            if (ManagedScript* script = manager->FindScriptByClass(ScriptingFieldGetParent(info.field)))
                instanceID = script->GetInstanceID();
    WriteLogEntry(message.c_str(), 0, __FILE__, __LINE__, kLogModeWarning, instanceID);
}

ManagedTransferCommand MakeFieldCommand(ManagedTransferCommandFunc function, const ManagedFieldBuildInfo& info,
                                        ScriptingClassPtr elementClass, int32_t elementKind)
{
    ManagedTransferCommand command;
    command.function = function;
    ManagedFieldDescription& d = command.description;
    d.field = info.field;
    d.fieldName = info.fieldName;
    d.fieldClass = info.declaredClass;
    d.className = info.declaredClass != nullptr ? ScriptingClassGetName(info.declaredClass) : "";
    d.typeKind = info.typeKind;
    d.offset = ScriptingFieldGetOffset(info.field);
    d.metaFlags = info.metaFlags;
    d.elementClass = elementClass;
    d.elementKind = elementKind;
    d.isValueType = info.declaredClass != nullptr && ScriptingClassIsValueType(info.declaredClass);
    return command;
}

// Appends `head` and the nested list after it, or nothing when a references-only list is empty.
void AppendNested(const BuildWalk& walk, ManagedTransferCommand head, ManagedTransferCommandList& nested,
                  ManagedTransferCommandList& list)
{
    if (nested.depthWarningIssued)
        list.depthWarningIssued = 1;
    if (walk.ReferencesOnly() && nested.commands.empty())
        return;
    head.description.nestedCount = int32_t(nested.commands.size());
    list.commands.push_back(head);
    for (const ManagedTransferCommand& c : nested.commands)
        list.commands.push_back(c);
}

void EmitManagedFieldCommands(const BuildWalk& walk, ManagedFieldBuildInfo& info, ManagedTransferCommandList& list)
{
    const ManagedTransferCommandProvider& provider = *walk.provider;
    ScriptingClassPtr K = info.declaredClass;
    const int32_t k = info.typeKind;

    // 1. Arrays and lists.
    if (k == managed::kTypeSZArray || IsCorlibList(K))
    {
        ScriptingClassPtr E = nullptr;
        if (k == managed::kTypeSZArray)
            E = ScriptingTypeGetClassOrElementClass(K);
        else if (ScriptingFieldPtr items = GetCorlibListItemsField(K))
            E = ScriptingTypeGetClassOrElementClass(ScriptingFieldGetType(items));
        if (E == nullptr)
            return;
        const int32_t e = ScriptingTypeGetType(E);
        ManagedFieldBuildInfo elementInfo = info;
        elementInfo.depth = info.depth + 1;
        elementInfo.elementClass = E;
        elementInfo.elementKind = e;
        ManagedTransferCommand command = MakeFieldCommand(provider.arrayCommand, info, E, e);
        const ManagedTypeCommandEntry* row = FindManagedTypeCommandEntry(provider, E, info.field);
        if (row != nullptr && row->arrayCommand != nullptr)
        {
            command.description.metaFlags |= row->metaFlags;
            if (walk.ReferencesOnly() && row->holdsReferences == 0)
                return;
            command.description.elementCommand = row->arrayCommand;
            list.commands.push_back(command);
            return;
        }
        if (e != managed::kTypeValueType && e != managed::kTypeClass)
            return;
        // E5: arrays of serializable classes and value types.
        if (!IsSerializableManagedClass(E))
            return;
        ManagedTransferCommandList nested;
        nested.depthWarningIssued = list.depthWarningIssued;
        AppendClassCommands(walk, E, elementInfo.depth, true, &elementInfo, nested);
        command.description.elementCommand = provider.nestedArrayCommand;
        command.description.elementClassName = ScriptingClassGetName(E);
        AppendNested(walk, command, nested, list);
        return;
    }

    // 2. Fixed-size buffers inside nested value types.
    const CommonScriptingClasses* common =
        GetManagedRuntimeManagerPtr() != nullptr ? &GetManagedRuntimeManager().GetCommonClasses() : nullptr;
    if (k == managed::kTypeValueType && info.enclosing != nullptr && common != nullptr &&
        common->fixedBufferAttributeClass != nullptr &&
        ScriptingFieldHasAttribute(info.field, common->fixedBufferAttributeClass))
    {
        ScriptingFieldPtr element = ScriptingClassGetFieldByName(K, "FixedElementField");
        ScriptingClassPtr F = element != nullptr ? ScriptingTypeGetClassOrElementClass(ScriptingFieldGetType(element)) : nullptr;
        for (const ManagedTypeCommandEntry& row : provider.typeTable)
        {
            if (row.klass == nullptr || row.klass != F)
                continue;
            if (row.fixedBufferCommand == nullptr)
                return;
            ManagedTransferCommand command = MakeFieldCommand(row.fixedBufferCommand, info, K, k);
            command.description.metaFlags = info.metaFlags | row.metaFlags | kManagedFixedBufferMetaFlag;
            command.description.elementClass = F;
            list.commands.push_back(command);
            return;
        }
        return;
    }

    // 3. Registered types and object references.
    const ManagedTypeCommandEntry* row = FindManagedTypeCommandEntry(provider, K, info.field);
    ManagedTransferCommand command = MakeFieldCommand(nullptr, info, K, k);
    if (row != nullptr)
    {
        command.description.metaFlags |= row->metaFlags;
        if (row->singleCommand != nullptr)
        {
            if (walk.ReferencesOnly() && row->holdsReferences == 0)
                return;
            command.function = row->singleCommand;
            list.commands.push_back(command);
            return;
        }
    }

    // 4. and 5. Nested values.
    bool nestedValue = k == managed::kTypeValueType || k == managed::kTypeClass;
    if (k == managed::kTypeGenericInst && walk.core->ExposedReference != nullptr &&
        strcmp(ScriptingClassGetName(K), ScriptingClassGetName(walk.core->ExposedReference)) == 0)
        nestedValue = true;
    if (!nestedValue || !IsSerializableManagedClass(K))
        return;
    ManagedTransferCommandList nested;
    nested.depthWarningIssued = list.depthWarningIssued;
    AppendClassCommands(walk, K, info.depth + 1, true, &info, nested);
    command.function = provider.nestedCommand;
    AppendNested(walk, command, nested, list);
}

void AppendClassCommands(const BuildWalk& walk, ScriptingClassPtr klass, int depth, bool topLevel,
                         const ManagedFieldBuildInfo* enclosing, ManagedTransferCommandList& list)
{
    if (klass == nullptr)
        return;
    if (topLevel)
        AppendCallbackCommand(walk, klass, true, list);
    ScriptingClassPtr parent = ScriptingClassGetParent(klass);
    const CoreScriptingClasses& core = *walk.core;
    if (parent != nullptr && parent != core.ManagedBehaviour && parent != core.ScriptableObject &&
        parent != core.Object && !IsCorlibDictionary(parent))
        AppendClassCommands(walk, parent, depth, false, nullptr, list);
    dynamic_array<ScriptingFieldPtr> fields(kMemTempAlloc);
    ScriptingClassGetFields(klass, fields);
    for (ScriptingFieldPtr field : fields)
    {
        ManagedFieldBuildInfo info;
        info.field = field;
        info.type = ScriptingFieldGetType(field);
        info.declaredClass = info.type;
        info.typeKind = info.type != nullptr ? ScriptingTypeGetType(info.type) : 0;
        info.attributes = ScriptingFieldGetFlags(field);
        info.fieldName = ScriptingFieldGetName(field);
        info.key = walk.key;
        info.depth = depth;
        info.coreClasses = walk.core;
        info.enclosing = enclosing;
        if (info.declaredClass == nullptr)
            continue;
        if (ShouldSerializeManagedField(list, klass, depth, info, core))
            EmitManagedFieldCommands(walk, info, list);
    }
    if (topLevel)
        AppendCallbackCommand(walk, klass, false, list);
}

void BuildList(uint16_t key, ScriptingClassPtr klass, ManagedTransferCommandList& list)
{
    BuildWalk walk;
    walk.key = key;
    walk.provider = GetManagedTransferCommandProvider(key);
    walk.core = &GetCoreScriptingClasses();
    if (walk.provider == nullptr)
        return;
    AppendClassCommands(walk, klass, 0, true, nullptr, list);
}

const ManagedTransferCommandList* FindSlot(const ManagedTransferCommandCache& cache, uint16_t key)
{
    for (uint32_t i = 0; i < cache.count; ++i)
        if (cache.slots[i].key == key)
            return &cache.slots[i].commands;
    return nullptr;
}

void RunList(const ManagedTransferCommand* commands, int32_t count, const ManagedTransferTarget& target, void* serializer)
{
    ManagedTransferCursor cursor;
    cursor.begin = commands;
    cursor.current = commands;
    cursor.end = commands + count;
    // Commands read the state and move only the cursor, so one state serves the whole run.
    ManagedTransferRunState state;
    state.target = target;
    state.cursor = &cursor;
    state.serializer = serializer;
    while (cursor.current < cursor.end)
    {
        const ManagedTransferCommand& command = *cursor.current;
        ++cursor.current;
        command.function(command, state);
    }
}
} // namespace managedtransferbuilder_detail

ManagedTransferCommandProvider::ManagedTransferCommandProvider() : typeTable(kMemSerialization) {}
ManagedTransferCommandList::ManagedTransferCommandList() : commands(kMemDynamicArray) {}
ManagedTransferCommandCache::ManagedTransferCommandCache() : slots(kMemManaged) {}

// ---- providers ----------------------------------------------------------------------------
void SetManagedTransferCommandProvider(int kind, ManagedTransferCommandProvider* provider)
{
    using namespace managedtransferbuilder_detail;
    std::lock_guard<std::mutex> lock(gProvidersMutex);
    if (gProviders == nullptr)
        gProviders = QUARN_NEW(dynamic_array<ManagedTransferCommandProvider*>, kMemDynamicArray)(kMemDynamicArray);
    if (kind < 0)
        return;
    if (size_t(kind) >= gProviders->size())
        gProviders->resize_initialized(size_t(kind) + 1, nullptr);
    (*gProviders)[size_t(kind)] = provider;
}

ManagedTransferCommandProvider* GetManagedTransferCommandProvider(uint16_t key)
{
    using namespace managedtransferbuilder_detail;
    std::lock_guard<std::mutex> lock(gProvidersMutex);
    size_t kind = key & 0xFF;
    if (gProviders == nullptr || kind >= gProviders->size())
        return nullptr;
    return (*gProviders)[kind];
}

void DestroyManagedTransferCommandProviders()
{
    using namespace managedtransferbuilder_detail;
    std::lock_guard<std::mutex> lock(gProvidersMutex);
    if (gProviders == nullptr)
        return;
    for (ManagedTransferCommandProvider*& provider : *gProviders)
    {
        if (provider != nullptr)
            QUARN_DELETE(provider, kMemSerialization);
        provider = nullptr;
    }
    QUARN_DELETE(gProviders, kMemDynamicArray);
    gProviders = nullptr;
}

void SetManagedGUIStyleClass(ScriptingClassPtr klass)
{
    managedtransferbuilder_detail::gGUIStyleClass.store(klass);
    RefreshManagedTransferCommandProviders();
}

ScriptingClassPtr GetManagedGUIStyleClass()
{
    return managedtransferbuilder_detail::gGUIStyleClass.load();
}

// ---- builders -----------------------------------------------------------------------------
void RegisterManagedTransferCommandBuilder(ManagedTransferCommandBuilderFunc builder)
{
    using namespace managedtransferbuilder_detail;
    std::lock_guard<std::mutex> lock(gBuildersMutex);
    if (gBuilders == nullptr)
        gBuilders = QUARN_NEW(dynamic_array<ManagedTransferCommandBuilderFunc>, kMemDynamicArray)(kMemDynamicArray);
    auto less = [](ManagedTransferCommandBuilderFunc a, ManagedTransferCommandBuilderFunc b) {
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    };
    auto at = std::lower_bound(gBuilders->begin(), gBuilders->end(), builder, less);
    if (at != gBuilders->end() && *at == builder)
        return;
    gBuilders->insert(at, builder);
}

void UnregisterManagedTransferCommandBuilder(ManagedTransferCommandBuilderFunc builder)
{
    using namespace managedtransferbuilder_detail;
    std::lock_guard<std::mutex> lock(gBuildersMutex);
    if (gBuilders == nullptr)
        return;
    for (size_t i = 0; i < gBuilders->size(); ++i)
        if ((*gBuilders)[i] == builder)
        {
            gBuilders->erase(gBuilders->begin() + i);
            break;
        }
    if (gBuilders->empty())
    {
        QUARN_DELETE(gBuilders, kMemDynamicArray);
        gBuilders = nullptr;
    }
}

void BuildManagedTransferCommandList(uint16_t key, ScriptingClassPtr klass, ManagedTransferCommandCache& cache,
                                     uint8_t& depthFlag)
{
    ManagedTransferCommandList list;
    list.depthWarningIssued = depthFlag;
    managedtransferbuilder_detail::BuildList(key, klass, list);
    // The slot array grows with every list, so builders can never write past it.
    cache.slots.resize(size_t(cache.count) + 1);
    ManagedTransferCommandCacheSlot& slot = cache.slots[cache.count];
    slot.key = key;
    slot.commands.commands = list.commands;
    slot.commands.depthWarningIssued = list.depthWarningIssued;
    ++cache.count;
    depthFlag = depthFlag == 1 ? 1 : list.depthWarningIssued;
}

void DestroyManagedTransferCommandCache(ManagedTransferCommandCache* cache)
{
    if (cache == nullptr)
        return;
    cache->~ManagedTransferCommandCache();
    QUARN_FREE(kMemManaged, cache);
}

void ReleaseManagedTransferCommands(ManagedScriptCache* entry)
{
    if (entry == nullptr)
        return;
    void* cache = __atomic_exchange_n(&entry->transferCommands, nullptr, __ATOMIC_SEQ_CST);
    DestroyManagedTransferCommandCache(static_cast<ManagedTransferCommandCache*>(cache));
}

const ManagedTransferCommandList* GetManagedTransferCommands(ManagedScriptCache* entry, uint16_t key, uint8_t& depthFlag)
{
    using namespace managedtransferbuilder_detail;
    if (entry == nullptr)
        return nullptr;
    ManagedTransferCommandCache* cache =
        static_cast<ManagedTransferCommandCache*>(__atomic_load_n(&entry->transferCommands, __ATOMIC_ACQUIRE));
    if (cache == nullptr)
    {
        void* memory = AllocateMemory(sizeof(ManagedTransferCommandCache), 16, kMemManaged, 0, __FILE__, __LINE__);
        if (memory == nullptr)
            return nullptr;
        ManagedTransferCommandCache* made = new (memory) ManagedTransferCommandCache();
        static const uint16_t kBuiltIn[] = {kManagedTransferBinaryRead, kManagedTransferBinaryWrite,
                                            kManagedTransferTypeTreeBuild, kManagedTransferRemapKey,
                                            kManagedTransferTypeTreeRead};
        for (uint16_t builtIn : kBuiltIn)
            BuildManagedTransferCommandList(builtIn, entry->klass, *made, depthFlag);
        dynamic_array<ManagedTransferCommandBuilderFunc> builders(kMemTempAlloc);
        {
            std::lock_guard<std::mutex> lock(gBuildersMutex);
            if (gBuilders != nullptr)
                builders = *gBuilders;
        }
        for (ManagedTransferCommandBuilderFunc builder : builders)
            builder(entry->klass, *made, depthFlag);
        void* expected = nullptr;
        if (__atomic_compare_exchange_n(&entry->transferCommands, &expected, static_cast<void*>(made), false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            cache = made;
        else
        {
            DestroyManagedTransferCommandCache(made);
            cache = static_cast<ManagedTransferCommandCache*>(expected);
        }
    }
    return FindSlot(*cache, key);
}

void RunManagedTransferCommands(const ManagedTransferCommand* commands, int32_t count,
                                const ManagedTransferTarget& target, void* serializer)
{
    managedtransferbuilder_detail::RunList(commands, count, target, serializer);
}

void TransferManagedObject(uint16_t key, void* serializer, ScriptingObjectPtr object, ScriptingClassPtr klass,
                           ManagedScriptCache* entry)
{
    // Objects made on the way (an empty array written for a missing one, instances for null
    // elements and fields) are released when the transfer returns unless something stored them:
    // a loading thread never drains its local area, and one call over many nested elements would
    // otherwise keep every temporary (and every replaced value) alive.
    managed::LocalScope scope;
    uint8_t depthFlag = 0;
    const ManagedTransferCommandList* list = GetManagedTransferCommands(entry, key, depthFlag);
    ManagedTransferTarget target;
    target.isObject = 1;
    target.base = object;
    target.klass = klass;
    target.offsetAdjust = -1;
    if (list != nullptr)
    {
        RunManagedTransferCommands(list->commands.data(), int32_t(list->commands.size()), target, serializer);
        return;
    }
    // Uncached keys and classes without a script cache entry: a list for this call only.
    ManagedTransferCommandList temporary;
    temporary.depthWarningIssued = depthFlag;
    managedtransferbuilder_detail::BuildList(key, klass, temporary);
    RunManagedTransferCommands(temporary.commands.data(), int32_t(temporary.commands.size()), target, serializer);
}

// ---- field rules --------------------------------------------------------------------------
bool ShouldSerializeManagedField(ManagedTransferCommandList& list, ScriptingClassPtr walkedClass, int depth,
                                 ManagedFieldBuildInfo& info, const CoreScriptingClasses& coreClasses)
{
    using namespace managedtransferbuilder_detail;
    info.metaFlags = 0;
    const int32_t attributes = info.attributes;
    if ((attributes & (managed::kFieldStatic | managed::kFieldInitOnly | managed::kFieldNotSerialized)) != 0)
        return false;
    ScriptingClassPtr K = info.declaredClass;
    if (IsCorlibDictionary(K))
        return false;
    if (info.typeKind == managed::kTypeClass)
    {
        const CommonScriptingClasses* common =
            GetManagedRuntimeManagerPtr() != nullptr ? &GetManagedRuntimeManager().GetCommonClasses() : nullptr;
        ScriptingClassPtr delegateClass =
            common != nullptr && common->multicastDelegateClass != nullptr ? common->multicastDelegateClass
                                                                           : managed::Corlib().multicastDelegate;
        if (delegateClass != nullptr && ScriptingClassIsSubclassOf(K, delegateClass))
            return false;
        bool isEngineObject = coreClasses.Object != nullptr && ScriptingClassIsSubclassOf(K, coreClasses.Object);
        if (K == ScriptingFieldGetParent(info.field) && !isEngineObject)
            return false;
    }
    if (depth >= kDepthLimit &&
        (info.typeKind == managed::kTypeClass || info.typeKind == managed::kTypeSZArray || IsCorlibList(K)))
    {
        if (!list.depthWarningIssued)
        {
            LogDepthWarning(info);
            list.depthWarningIssued = 1;
        }
        return false;
    }
    if (strchr(info.fieldName, '.') != nullptr)
        return false;
    if ((attributes & 7) == managed::kFieldPublic)
        return true;
    if (coreClasses.SerializePrivateVariables != nullptr &&
        ScriptingClassHasAttribute(walkedClass, coreClasses.SerializePrivateVariables))
        return true;
    return coreClasses.SerializeField != nullptr && ScriptingFieldHasAttribute(info.field, coreClasses.SerializeField);
}

bool IsSerializableManagedClass(ScriptingClassPtr klass)
{
    if (klass == nullptr || (klass->flags & managed::kClassSerializable) == 0 || ScriptingClassIsAbstract(klass) ||
        ScriptingClassIsInterface(klass))
        return false;
    ScriptingImagePtr image = ScriptingClassGetImage(klass);
    if (image == nullptr || image == ScriptingGetCorlib())
        return false;
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    return manager != nullptr && manager->GetAssemblyIndexOfImage(image) >= 0;
}

const ManagedTypeCommandEntry* FindManagedTypeCommandEntry(const ManagedTransferCommandProvider& provider,
                                                           ScriptingClassPtr klass, ScriptingFieldPtr field)
{
    if (klass == nullptr)
        return nullptr;
    if (ScriptingClassIsEnum(klass))
    {
        ScriptingClassPtr underlying = ScriptingClassGetEnumBaseType(klass);
        int32_t code = underlying != nullptr ? ScriptingTypeGetType(underlying) : 0;
        if (code == managed::kTypeI8 || code == managed::kTypeU8)
        {
            core::string message = FormatUnsupportedEnumFieldMessage(field);
            WriteLogEntry(message.c_str(), 0, __FILE__, __LINE__, kLogModeErrorPlain, 0);
            return nullptr;
        }
        if (underlying == nullptr)
            return nullptr;
        klass = underlying;
    }
    for (const ManagedTypeCommandEntry& row : provider.typeTable)
        if (row.klass != nullptr && row.klass == klass)
            return &row;
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    if (ScriptingTypeGetType(klass) == managed::kTypeClass && core.Object != nullptr &&
        ScriptingClassIsSubclassOf(klass, core.Object))
        return &provider.objectReferenceEntry;
    return nullptr;
}

// ---- values in fields ---------------------------------------------------------------------
ScriptingObjectPtr ReadManagedReferenceField(const ManagedTransferTarget& target, int32_t offset)
{
    char* address = ManagedFieldAddress(target, offset);
    return address != nullptr ? *reinterpret_cast<ScriptingObjectPtr*>(address) : nullptr;
}

void StoreManagedReference(void* slotAddress, ScriptingObjectPtr object)
{
    if (slotAddress == nullptr)
        return;
    // Storing the object already there would only take and drop a reference.
    managed::Ref<managed::Object>& slot = *static_cast<managed::Ref<managed::Object>*>(slotAddress);
    if (slot.Get() != object)
        slot = static_cast<managed::Object*>(object);
}

ScriptingObjectPtr ManagedObjectIfAssignable(ScriptingObjectPtr object, ScriptingClassPtr declared)
{
    if (object == nullptr || declared == nullptr)
        return object;
    return ScriptingClassIsSubclassOf(ScriptingObjectGetClass(object), declared) ? object : nullptr;
}

ManagedTransferTarget GetOrCreateManagedFieldValue(ScriptingFieldPtr field, const ManagedTransferTarget& target,
                                                   bool store)
{
    ManagedTransferTarget result;
    result.isObject = 1;
    result.klass = ScriptingFieldGetType(field);
    result.offsetAdjust = -1;
    if (target.base == nullptr)
        return result;
    char* address = ManagedFieldAddress(target, ScriptingFieldGetOffset(field));
    ScriptingObjectPtr object = *reinterpret_cast<ScriptingObjectPtr*>(address);
    if (object == nullptr)
    {
        object = ScriptingObjectNew(result.klass);
        if (object != nullptr)
        {
            // The invocation logs a constructor's exception with its stack trace; the
            // half-made object stays.
            ScriptingExceptionPtr exception = nullptr;
            ScriptingObjectRunConstructor(object, &exception);
            if (store)
                StoreManagedReference(address, object);
        }
    }
    result.base = object;
    return result;
}

ScriptingArrayPtr ManagedArrayResize(ManagedArraySlot& slot, ScriptingClassPtr elementClass, int32_t count)
{
    if (slot.array != nullptr && int64_t(ScriptingArrayLength(slot.array)) == count)
    {
        slot.count = count;
        return slot.array;
    }
    ScriptingArrayPtr made = ScriptingArrayNew(elementClass, ScriptingClassArrayElementSize(elementClass),
                                               uint64_t(count < 0 ? 0 : count));
    slot.array = made;
    slot.count = made != nullptr ? count : -1;
    return made;
}

ManagedTransferTarget ManagedArrayElementTarget(ScriptingArrayPtr array, ScriptingClassPtr elementClass, int32_t index)
{
    ManagedTransferTarget target;
    target.klass = elementClass;
    if (ScriptingClassIsValueType(elementClass))
    {
        target.isObject = 0;
        target.base = array;
        target.offsetAdjust = 32 + index * ScriptingClassArrayElementSize(elementClass);
        return target;
    }
    target.isObject = 1;
    target.offsetAdjust = -1;
    ScriptingObjectPtr element = ScriptingArrayGetRef(array, index);
    if (element == nullptr)
    {
        element = ScriptingObjectNew(elementClass);
        if (element != nullptr)
        {
            ScriptingExceptionPtr exception = nullptr;
            ScriptingObjectRunConstructor(element, &exception);
            ScriptingArraySetRef(array, index, element);
        }
    }
    target.base = element;
    return target;
}

void ManagedArrayAccessor::Prepare(const ManagedFieldDescription& description, const ManagedTransferTarget& target)
{
    if (description.typeKind != managed::kTypeSZArray && IsCorlibList(description.fieldClass))
    {
        isList = true;
        listField = description.field;
        listOwner = target;
        itemsField = GetCorlibListItemsField(description.fieldClass);
        owner = GetOrCreateManagedFieldValue(description.field, target, false);
        owner.klass = description.fieldClass;
        elementClass = itemsField != nullptr ? ScriptingTypeGetClassOrElementClass(ScriptingFieldGetType(itemsField))
                                             : description.elementClass;
        return;
    }
    isList = false;
    itemsField = description.field;
    owner = target;
    elementClass = ScriptingTypeGetClassOrElementClass(description.fieldClass);
}

ManagedArraySlot ManagedArrayAccessor::GetArray() const
{
    ManagedArraySlot slot;
    if (owner.base == nullptr || itemsField == nullptr)
        return slot;
    ScriptingObjectPtr array = ReadManagedReferenceField(owner, ScriptingFieldGetOffset(itemsField));
    if (array == nullptr)
        return slot;
    slot.array = static_cast<ScriptingArrayPtr>(array);
    if (isList)
        slot.count = *reinterpret_cast<const int32_t*>(static_cast<const char*>(owner.base) + 24);
    else
        slot.count = int32_t(ScriptingArrayLength(slot.array));
    return slot;
}

void ManagedArrayAccessor::SetArray(const ManagedArraySlot& slot) const
{
    if (owner.base == nullptr || itemsField == nullptr)
        return;
    StoreManagedReference(ManagedFieldAddress(owner, ScriptingFieldGetOffset(itemsField)), slot.array);
    if (!isList)
        return;
    *reinterpret_cast<int32_t*>(static_cast<char*>(owner.base) + 24) = slot.count < 0 ? 0 : slot.count;
    StoreManagedReference(ManagedFieldAddress(listOwner, ScriptingFieldGetOffset(listField)), owner.base);
}

// ---- references and callbacks -------------------------------------------------------------
ScriptingObjectPtr InstanceIDToScriptingObjectForTransfer(int32_t instanceID, uint32_t instructionFlags)
{
    if ((instructionFlags & kManagedTransferLoadingThread) == 0)
        return InstanceIDToScriptingObject(instanceID);
    if (instanceID == 0)
        return nullptr;
    {
        ObjectCreationLockScope lock;
        if (Object* object = FindObjectInInstanceIDMap(instanceID))
            return GetScriptingWrapperForObject(object);
    }
    // An object of a file being read that is not read yet (later in the file, or in a later
    // batch) is produced without its data, as native references are: a behaviour gets its
    // instance from its script then, and its fields arrive when its turn comes. Without this a
    // reference to anything further on in the file read as null.
    if (PersistentManager* manager = GetPersistentManagerPtr())
        return GetScriptingWrapperForObject(manager->FindOrProduceObject(instanceID));
    const PersistentManagerHooks& hooks = GetPersistentManagerHooks();
    if (hooks.findThreadLoadedObject != nullptr)
        if (Object* object = hooks.findThreadLoadedObject(instanceID))
            return GetScriptingWrapperForObject(object);
    return nullptr;
}

void InvokeInternalOnAfterDeserialize(ScriptingObjectPtr object)
{
    ScriptingClassPtr style = GetManagedGUIStyleClass();
    if (object == nullptr || style == nullptr)
        return;
    ScriptingMethodPtr method =
        FindScriptingMethodInHierarchy(style, "InternalOnAfterDeserialize", -1, kScriptingMethodInstanceOnly);
    if (method == nullptr)
        return;
    managed::Ref<managed::Exception> exception;
    method->Invoke(object, nullptr, exception);
    if (exception)
        LogManagedException(exception.Get(), 0, nullptr);
}

void InstallManagedTransferCommandProvidersHook()
{
    SetRegisterManagedTransferCommandProvidersHook(&RegisterManagedTransferCommandProviders);
}
