#pragma once
// The project-wide owners of the managed side: ScriptingManager keeps the script list, the
// common core-library classes, the managed class of each native class (and back) and the
// shared script caches; ManagedRuntimeManager (global manager slot 5) adds the assemblies to
// load and loads them in PostLoad.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/GameManager.h"
#include "engine/scripting/ScriptingTypes.h"

class CallbackArray;
class Type;
class ManagedScript;
struct ManagedScriptCache;

struct CommonScriptingClasses
{
    ScriptingImagePtr engineImage;
    ScriptingClassPtr enumClass;
    ScriptingClassPtr ienumeratorClass;
    ScriptingClassPtr objectClass;
    ScriptingClassPtr typeClass;
    ScriptingClassPtr valueTypeClass;
    ScriptingClassPtr attributeClass;
    ScriptingClassPtr fixedBufferAttributeClass;
    ScriptingClassPtr intPtrClass;
    ScriptingClassPtr uint16Class;
    ScriptingClassPtr uint32Class;
    ScriptingClassPtr uint64Class;
    ScriptingClassPtr int16Class;
    ScriptingClassPtr int32Class;
    ScriptingClassPtr int64Class;
    ScriptingClassPtr booleanClass;
    ScriptingClassPtr multicastDelegateClass;
    ScriptingClassPtr attributeUsageAttributeClass;
    ScriptingClassPtr hashtableClass;
    ScriptingClassPtr arrayListClass;
    ScriptingClassPtr dateTimeClass;
    ScriptingClassPtr idictionaryClass;
    ScriptingClassPtr ilistClass;
    ScriptingClassPtr sbyteClass;
    ScriptingClassPtr byteClass;
    ScriptingClassPtr charClass;
    ScriptingClassPtr stringClass;
    ScriptingClassPtr singleClass;
    ScriptingClassPtr floatArrayClass;
    ScriptingClassPtr doubleClass;
    ScriptingMethodPtr ienumeratorMoveNext;
    ScriptingMethodPtr ienumeratorGetCurrent;
    ScriptingMethodPtr idisposableDispose;
};

class ScriptingManager : public GlobalGameManager
{
public:
    explicit ScriptingManager(MemLabelId label);
    ~ScriptingManager() override;

    // The operation this class adds after the game-manager slots; answers 0.
    virtual int ScriptingManagerQuery() const { return 0; }

    const CommonScriptingClasses& GetCommonClasses() const { return m_CommonClasses; }
    ScriptingClassPtr GetManagedClassForNativeType(const Type* type) const;
    const Type* GetNativeTypeForManagedClass(ScriptingClassPtr klass) const;

    // The script list (instance ids, ascending, unique).
    void RegisterScript(ManagedScript& script);
    ManagedScript* FindScriptByClass(ScriptingClassPtr klass) const;
    // "Namespace.Class" (everything before the last '.' is the namespace) or a bare class name.
    ManagedScript* FindScriptByName(const char* name) const;
    const dynamic_array<int32_t>& GetScripts() const { return m_Scripts; }
    dynamic_array<int32_t>& GetScriptsForWrite() { return m_Scripts; }

    // The shared script caches. The map takes a lock: entries are released from loading code.
    ManagedScriptCache* FindScriptCache(ScriptingClassPtr klass);
    // The registered cache for the class with one reference taken for the caller, or null.
    ManagedScriptCache* AcquireScriptCache(ScriptingClassPtr klass);
    // Inserts the cache under its class unless a cache is there; returns the registered one.
    ManagedScriptCache* RegisterScriptCache(ManagedScriptCache* cache);
    // Removes and releases the class's cache when the map holds the last reference.
    void ReleaseScriptCache(ScriptingClassPtr klass);
    // The same for one cache, by its key: nothing happens unless that cache is the one
    // registered (the cache is not read before that is known, so a caller that no longer
    // holds a reference may ask).
    void ReleaseScriptCacheIfLast(uint64_t key, ManagedScriptCache* cache);
    size_t GetScriptCacheCount() const;

protected:
    void FillCommonClasses();
    void BuildTypeTables();

    dynamic_array<int32_t> m_Scripts;
    CommonScriptingClasses m_CommonClasses;
    std::vector<ScriptingClassPtr> m_ClassesByRuntimeTypeIndex;
    std::map<uint64_t, ManagedScriptCache*> m_ScriptCaches;
    mutable std::mutex m_ScriptCachesMutex;
    std::vector<std::pair<ScriptingClassPtr, const Type*>> m_NativeTypeByClass;
};

class ManagedRuntimeManager : public ScriptingManager
{
public:
    explicit ManagedRuntimeManager(MemLabelId label);
    ~ManagedRuntimeManager() override;

    void PostLoad(int mode) override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    ScriptingImagePtr GetAssemblyImage(int index) const;
    int GetAssemblyIndexOfImage(ScriptingImagePtr image) const;
    const std::vector<core::string>& GetAssemblyNames() const { return m_AssemblyNames; }
    std::vector<core::string>& GetAssemblyNamesForWrite() { return m_AssemblyNames; }

private:
    template <class TransferFunction>
    void TransferManagerFields(TransferFunction& transfer);

    std::vector<core::string> m_AssemblyNames;
    std::vector<ScriptingImagePtr> m_AssemblyImages;
};

ManagedRuntimeManager& GetManagedRuntimeManager();
ManagedRuntimeManager* GetManagedRuntimeManagerPtr();

// Hooks filled by later modules; null is the absent path.
// The managed-field serialization providers, created once the assemblies are loaded.
void SetRegisterManagedTransferCommandProvidersHook(void (*hook)());
// The engine event raised after the script assemblies are loaded and the tables built.
CallbackArray& GetDidLoadScriptAssembliesCallbacks();

// Installs the player-loop slot guard that logs what a slot raises and lets go of what the slot
// parked in the thread's managed locals when it ends (InitializeScriptingRuntime does; a
// program that runs the loop without that start-up may call it).
void InstallPlayerLoopSlotGuard();
// Runtime start-up and shutdown (once each, by the platform layer and player shutdown).
bool InitializeScriptingRuntime(const char* configFolder, const char* dataFolder, int argc, const char* argv[]);
void ShutdownScriptingRuntime();
// The internal-call binding list: each binding module adds one registration function.
typedef void (*InternalCallRegistrationFunc)();
void AddInternalCallRegistration(InternalCallRegistrationFunc func);
void RegisterAllInternalCalls();

// Attribute questions about script classes, answered by the engine assembly's helper.
class ManagedAttributeManager
{
public:
    ScriptingClassPtr GetParentTypeDisallowingMultipleInclusion(ScriptingClassPtr klass);
    ScriptingArrayPtr GetRequiredComponents(ScriptingClassPtr klass);
    int32_t GetDefaultExecutionOrderFor(ScriptingClassPtr klass);
};
ManagedAttributeManager& GetManagedAttributeManager();
void CreateManagedAttributeManager();
void DestroyManagedAttributeManager();

// Fills the script hooks of the component rules, the game-object queries and the serialized
// files with this layer's answers (InitializeScriptingRuntime does it; idempotent).
void InstallScriptingManagerHooks();
