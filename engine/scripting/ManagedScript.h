#pragma once
// The script asset: names a script class by assembly, namespace and class name, and shares
// the class's method cache (ManagedScriptCache) with every behaviour of that class.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/utility/Hash128.h"
#include "engine/scripting/ScriptingTypes.h"
#include "engine/scripting/TextAsset.h"

class CallbackArray;
class ManagedScript;

enum ManagedScriptType : int32_t
{
    kScriptTypeBehaviour = 0,
    kScriptTypeScriptableObject = 1,
    kScriptTypeNotInitialized = -1,
    kScriptTypeClassNotDerived = -2,
    kScriptTypeClassMissing = -3,
    kScriptTypeClassIsAbstract = -4,
    kScriptTypeClassIsInterface = -5,
    kScriptTypeClassIsGeneric = -6,
    kScriptTypeNoClass = -7,
};

// Fixed entries of the method table.
enum ScriptMethodIndex : int
{
    kScriptMethodUpdate = 0,
    kScriptMethodLateUpdate,
    kScriptMethodFixedUpdate,
    kScriptMethodAwake,
    kScriptMethodInternalAwake,
    kScriptMethodStart,
    kScriptMethodMain,
    kScriptMethodRenderObject,
    kScriptMethodOnEnable,
    kScriptMethodOnDisable,
    kScriptMethodOnDisableInternal,
    kScriptMethodCoroutineStart,
    kScriptMethodCoroutineMain,
    kScriptMethodRenderImage,
    kScriptMethodDrawGizmos,
    kScriptMethodGUI,
    kScriptMethodValidate,
    kScriptMethodSerializeNetView,
    kScriptMethodNetworkInstantiate,
    kScriptMethodOnDestroy,
    kScriptMethodAudioFilterRead,
    kScriptMethodDidApplyAnimationProperties,
    kScriptMethodFixedCount = 29,
};

// The script's text for each error type code (null for 0 and 1); "%s" is the class name.
const char* GetScriptTypeErrorMessage(int32_t scriptType);

struct ScriptMethodEntry
{
    ScriptingMethodPtr method;
    uint8_t flags;
};

struct ManagedScriptCache
{
    std::atomic<int32_t> refCount{1};
    ScriptingClassPtr klass = nullptr;
    dynamic_array<ScriptMethodEntry> methods;
    int32_t scriptType = kScriptTypeNotInitialized;
    uint64_t key = 0;
    int32_t executionOrder = 0;
    void* transferCommands = nullptr;
    // Set by the animation module's mark when the cache is built.
    bool isStateMachineBehaviour = false;
    bool sharedBetweenAnimators = false;
    // The class's tracked script messages (a behaviour's GetSupportedMessages), worked out once per
    // state of the message handler: its epoch in the high half, the mask in the low (0: not yet).
    std::atomic<uint64_t> supportedMessages{0};

    ManagedScriptCache();
    ScriptingMethodPtr GetMethod(int index) const
    {
        return index >= 0 && size_t(index) < methods.size() ? methods[size_t(index)].method : nullptr;
    }
};

// A signature check: decides whether the found method is kept (logging its error when not).
typedef bool (*ScriptSignatureCheck)(ScriptingMethodPtr method, ScriptingClassPtr klass, ManagedScript* script);
// Fills a fixed entry (22 to 28 are free for modules); a null check means the plain rules.
void RegisterScriptMethodName(int index, ScriptSignatureCheck signatureCheck, const char* name);
void SetRPCMethodCallback(void (*callback)(const char* methodName, uint32_t flags));
// Called with each newly built entry.
CallbackArray& GetScriptCacheBuiltCallbacks();

ManagedScriptCache* BuildManagedScriptCache(ScriptingClassPtr klass, ManagedScript* script, int32_t executionOrder);
ManagedScriptCache* GetOrCreateManagedScriptCache(ScriptingClassPtr klass, ManagedScript* script,
                                                  int32_t executionOrder);
void ReleaseManagedScriptCache(ManagedScriptCache* cache);
// True when the method's parameters match the expected classes; logs the "Script error" otherwise.
bool CheckMethodParameters(ScriptingMethodPtr method, ScriptingClassPtr klass, ScriptingClassPtr* expected,
                           int expectedCount, ManagedScript* script);
ScriptingArrayPtr GetRequiredComponentsForClass(ScriptingClassPtr klass);

class ManagedScript : public TextAsset
{
public:
    static const int32_t kSerializedVersion = 4;
    explicit ManagedScript(MemLabelId label);
    ~ManagedScript() override;

    void PostLoad(int mode) override;
    // Right after the data was read (on the loading thread): the class is looked up from the
    // names read, which the post-load of a loaded script (mode 3) leaves as it is.
    void PostLoadThreaded() override;
    void CleanupBeforeDestroy() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    ScriptingClassPtr GetClass() const;
    ManagedScriptCache* GetCache() const { return m_Cache; }
    int32_t GetScriptType() const { return m_Cache != nullptr ? m_Cache->scriptType : kScriptTypeNotInitialized; }
    const core::string& GetScriptClassName() const { return m_ClassName; }
    const core::string& GetNamespace() const { return m_Namespace; }
    const core::string& GetAssemblyName() const { return m_AssemblyName; }
    core::string GetScriptFullClassName() const;
    bool IsEditorScript() const { return m_IsEditorScript; }
    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
    const Hash128& GetPropertiesHash() const { return m_PropertiesHash; }

    void Init(const char* name, const char* className, const char* nameSpace, const char* assemblyName,
              bool isEditorScript);
    void InitFromClass(ScriptingClassPtr klass);
    void RebuildFromNames();
    void BuildCache(ScriptingClassPtr klass);
    void ReleaseCache();

private:
    template <class TransferFunction>
    void TransferScriptFields(TransferFunction& transfer);

    int32_t m_ExecutionOrder;
    Hash128 m_PropertiesHash;
    ManagedScriptCache* m_Cache;
    core::string m_ClassName;
    core::string m_Namespace;
    core::string m_AssemblyName;
    bool m_IsEditorScript;
};

// A new script object for the class, registered and loaded (mode 4).
ManagedScript* CreateManagedScriptForClass(ScriptingClassPtr klass);
// Enclosing classes first, joined by '/'.
core::string GetNestedClassName(ScriptingClassPtr klass);
