#pragma once
// Serialized fields of script objects: each class is compiled once per transfer kind into a
// flat list of commands (a function plus a description of one field), cached on the class's
// script cache entry and replayed against any instance. What a command does per field type
// and transfer kind comes from a per-kind command provider.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/scripting/ScriptingTypes.h"

struct ManagedScriptCache;
struct CoreScriptingClasses;
struct ManagedTransferCommand;
struct ManagedTransferRunState;

// Kind keys: low byte the transfer kind, high byte the variant (1: references only).
enum ManagedTransferKind : uint16_t
{
    kManagedTransferBinaryRead = 1,
    kManagedTransferSwappedBinaryRead = 2,
    kManagedTransferBinaryWrite = 3,
    kManagedTransferTypeTreeRead = 5,
    kManagedTransferTypeTreeBuild = 6,
    kManagedTransferRemap = 7,
    kManagedTransferRemapKey = 0x0107,
    kManagedTransferReferencesOnlyVariant = 0x0100,
};

// Serializer option bits the commands honour.
const uint32_t kManagedTransferSkipCallbacks = 0x80;
const uint32_t kManagedTransferLoadingThread = 0x800000;
// Meta flag of fixed-size buffer commands.
const uint32_t kManagedFixedBufferMetaFlag = 0x8000000;
// Cap on stored counts of arrays whose elements take no stream bytes (nested values without
// serialized fields): such a count cannot be checked against the bytes left.
const int32_t kManagedZeroSizeElementCountCap = 0x10000;

typedef void (*ManagedTransferCommandFunc)(const ManagedTransferCommand& command, ManagedTransferRunState& state);

struct ManagedTypeCommandEntry
{
    ScriptingClassPtr klass = nullptr;
    ManagedTransferCommandFunc singleCommand = nullptr;
    ManagedTransferCommandFunc arrayCommand = nullptr;
    ManagedTransferCommandFunc fixedBufferCommand = nullptr;
    uint32_t metaFlags = 0;
    uint32_t holdsReferences = 0;
};

struct ManagedTransferCommandProvider
{
    ManagedTransferCommandProvider();
    dynamic_array<ManagedTypeCommandEntry> typeTable;
    ManagedTransferCommandFunc callbackCommand = nullptr;
    ManagedTransferCommandFunc arrayCommand = nullptr;
    ManagedTransferCommandFunc nestedCommand = nullptr;
    ManagedTransferCommandFunc nestedArrayCommand = nullptr;
    ManagedTypeCommandEntry objectReferenceEntry;
};

struct ManagedFieldDescription
{
    ScriptingFieldPtr field = nullptr;
    const char* fieldName = "";
    const char* className = "";
    ScriptingClassPtr fieldClass = nullptr;
    int32_t typeKind = 0;
    int32_t offset = 0;
    uint32_t metaFlags = 0;
    ScriptingClassPtr elementClass = nullptr;
    int32_t elementKind = 0;
    ManagedTransferCommandFunc elementCommand = nullptr;
    const char* elementClassName = nullptr;
    int32_t nestedCount = 0;
    bool isValueType = false;
};

struct ManagedTransferCommand
{
    ManagedTransferCommandFunc function = nullptr;
    ManagedFieldDescription description;
    ScriptingMethodPtr method = nullptr;
    uint8_t beforeSerialize = 0;
    uint8_t afterDeserialize = 0;
};

struct ManagedTransferCommandList
{
    ManagedTransferCommandList();
    dynamic_array<ManagedTransferCommand> commands;
    uint8_t depthWarningIssued = 0;
};

struct ManagedTransferCommandCacheSlot
{
    uint16_t key = 0;
    ManagedTransferCommandList commands;
};

// Per-class lists. The engine fills five slots, registered builders add theirs; the slot
// array grows as builders add lists, so no builder can write past it.
struct alignas(16) ManagedTransferCommandCache
{
    ManagedTransferCommandCache();
    uint32_t count = 0;
    dynamic_array<ManagedTransferCommandCacheSlot> slots;
};

struct ManagedTransferTarget
{
    uint8_t isObject = 1;
    ScriptingObjectPtr base = nullptr;
    ScriptingClassPtr klass = nullptr;
    int32_t offsetAdjust = -1;
};

struct ManagedArraySlot
{
    ScriptingArrayPtr array = nullptr;
    int32_t count = -1;
};

struct ManagedTransferCursor
{
    const ManagedTransferCommand* begin = nullptr;
    const ManagedTransferCommand* current = nullptr;
    const ManagedTransferCommand* end = nullptr;
};

struct ManagedTransferRunState
{
    ManagedTransferTarget target;
    ManagedTransferCursor* cursor = nullptr;
    void* serializer = nullptr;
    ManagedArraySlot* slot = nullptr;
};

// The field's address by the address rule (null when the target has no base).
inline char* ManagedFieldAddress(const ManagedTransferTarget& target, int32_t offset)
{
    if (target.base == nullptr)
        return nullptr;
    char* base = static_cast<char*>(target.base);
    return target.isObject ? base + offset : base + offset + target.offsetAdjust - 16;
}

struct ManagedArrayAccessor
{
    ScriptingFieldPtr itemsField = nullptr;
    ManagedTransferTarget owner;
    ScriptingClassPtr elementClass = nullptr;
    bool isList = false;
    ScriptingFieldPtr listField = nullptr;
    ManagedTransferTarget listOwner;

    // Array or list field of the command at the target.
    void Prepare(const ManagedFieldDescription& description, const ManagedTransferTarget& target);
    ManagedArraySlot GetArray() const;
    void SetArray(const ManagedArraySlot& slot) const;
};

// ---- providers and builders ---------------------------------------------------------------
void RegisterManagedTransferCommandProviders();
// Each clears the provider's type table and fills the rows and special slots of its kind.
void FillBinaryReadCommandProvider(ManagedTransferCommandProvider& provider);
void FillSwappedBinaryReadCommandProvider(ManagedTransferCommandProvider& provider);
void FillBinaryWriteCommandProvider(ManagedTransferCommandProvider& provider);
void FillTypeTreeReadCommandProvider(ManagedTransferCommandProvider& provider);
void FillTypeTreeBuildCommandProvider(ManagedTransferCommandProvider& provider);
void FillRemapCommandProvider(ManagedTransferCommandProvider& provider);
void SetManagedTransferCommandProvider(int kind, ManagedTransferCommandProvider* provider);
ManagedTransferCommandProvider* GetManagedTransferCommandProvider(uint16_t key);
// Frees every provider (tests and shutdown).
void DestroyManagedTransferCommandProviders();
// Installs RegisterManagedTransferCommandProviders as the scripting manager's hook.
void InstallManagedTransferCommandProvidersHook();

typedef void (*ManagedTransferCommandBuilderFunc)(ScriptingClassPtr klass, ManagedTransferCommandCache& cache,
                                                  uint8_t& depthFlag);
void RegisterManagedTransferCommandBuilder(ManagedTransferCommandBuilderFunc builder);
void UnregisterManagedTransferCommandBuilder(ManagedTransferCommandBuilderFunc builder);

void BuildManagedTransferCommandList(uint16_t key, ScriptingClassPtr klass, ManagedTransferCommandCache& cache,
                                     uint8_t& depthFlag);
const ManagedTransferCommandList* GetManagedTransferCommands(ManagedScriptCache* entry, uint16_t key,
                                                             uint8_t& depthFlag);
// Frees a cache made by GetManagedTransferCommands (its lists, then the cache).
void DestroyManagedTransferCommandCache(ManagedTransferCommandCache* cache);
// Frees the entry's cache and clears the pointer (before the entry itself is released).
void ReleaseManagedTransferCommands(ManagedScriptCache* entry);

// Runs the object's serialized fields through the serializer of the key's kind.
void TransferManagedObject(uint16_t key, void* serializer, ScriptingObjectPtr object, ScriptingClassPtr klass,
                           ManagedScriptCache* entry);
// Runs `count` commands from `commands` against a target (nested spans, element iteration).
void RunManagedTransferCommands(const ManagedTransferCommand* commands, int32_t count,
                                const ManagedTransferTarget& target, void* serializer);

// Working record of one field while a list is built.
struct ManagedFieldBuildInfo
{
    ScriptingFieldPtr field = nullptr;
    ScriptingClassPtr declaredClass = nullptr;
    ScriptingTypePtr type = nullptr;
    int32_t typeKind = 0;
    int32_t attributes = 0;
    const char* fieldName = "";
    uint16_t key = 0;
    uint32_t metaFlags = 0;
    int depth = 0;
    const CoreScriptingClasses* coreClasses = nullptr;
    const ManagedFieldBuildInfo* enclosing = nullptr;
    ScriptingClassPtr elementClass = nullptr;
    int32_t elementKind = 0;
};

bool ShouldSerializeManagedField(ManagedTransferCommandList& list, ScriptingClassPtr walkedClass, int depth,
                                 ManagedFieldBuildInfo& info, const CoreScriptingClasses& coreClasses);
bool IsSerializableManagedClass(ScriptingClassPtr klass);
const ManagedTypeCommandEntry* FindManagedTypeCommandEntry(const ManagedTransferCommandProvider& provider,
                                                           ScriptingClassPtr klass, ScriptingFieldPtr field);

ManagedTransferTarget GetOrCreateManagedFieldValue(ScriptingFieldPtr field, const ManagedTransferTarget& target,
                                                   bool store);
ScriptingObjectPtr InstanceIDToScriptingObjectForTransfer(int32_t instanceID, uint32_t instructionFlags);
void InvokeInternalOnAfterDeserialize(ScriptingObjectPtr object);
// The managed class of the immediate-mode GUI style (null while that module is absent); setting
// it refills the providers made so far, which then carry its row.
void SetManagedGUIStyleClass(ScriptingClassPtr klass);
void RefreshManagedTransferCommandProviders();
ScriptingClassPtr GetManagedGUIStyleClass();

// Reference held in a managed field at a target (address rule).
ScriptingObjectPtr ReadManagedReferenceField(const ManagedTransferTarget& target, int32_t offset);
// Stores a reference into a reference slot, keeping the counts right.
void StoreManagedReference(void* slotAddress, ScriptingObjectPtr object);
// The object when its class is `declared` or derives from it, else null.
ScriptingObjectPtr ManagedObjectIfAssignable(ScriptingObjectPtr object, ScriptingClassPtr declared);

// Element iteration for arrays of nested values.
ScriptingArrayPtr ManagedArrayResize(ManagedArraySlot& slot, ScriptingClassPtr elementClass, int32_t count);
ManagedTransferTarget ManagedArrayElementTarget(ScriptingArrayPtr array, ScriptingClassPtr elementClass,
                                                int32_t index);
