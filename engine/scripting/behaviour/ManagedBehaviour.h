#pragma once
// The native component that hosts one managed script object: behaviours on game objects and
// free-standing script objects (no game object) alike. It builds the managed instance of its
// script, calls the script's life-cycle methods, delivers engine messages and name-based
// calls, owns the behaviour's coroutines and serializes its script reference, name and the
// script's fields. Main thread only.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/object/Behaviour.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/Object.h"
#include "engine/scripting/ScriptingTypes.h"

class Coroutine;
class ManagedBehaviour;
class ManagedScript;
struct ManagedScriptCache;
struct ScriptMethodEntry;
struct MessageData;
class MessageIdentifier;
class IAnimationBinding;

// What the behaviour needs of modules that are not built yet (camera image filters, the GUI
// module, the audio filter, the physics message data). A null entry is the absent module.
struct ManagedBehaviourModuleHooks
{
    // Camera of the game object (Part of rendering): add/remove the behaviour's image filter.
    bool (*hasCamera)(GameObject& gameObject) = nullptr;
    void (*addImageFilter)(GameObject& gameObject, ManagedBehaviour& behaviour, bool transformsToLDR,
                           bool opaque) = nullptr;
    void (*removeImageFilter)(GameObject& gameObject, ManagedBehaviour& behaviour) = nullptr;
    // GUI module: the GUI-target value of a class, joining and leaving its behaviour list, and
    // running OnGUI with the behaviour's state.
    int (*getGUITarget)(ScriptingClassPtr klass) = nullptr;
    void (*addGUIBehaviour)(BehaviourListNode& node) = nullptr;
    void (*runOnGUI)(ManagedBehaviour& behaviour, void* guiState, ScriptingMethodPtr method, int32_t instanceID,
                     void* moduleArguments) = nullptr;
    void* (*createGUIState)() = nullptr;
    void (*destroyGUIState)(void* state) = nullptr;
    // Audio module: create the custom filter, stop/start bypassing it, destroy it.
    void* (*createAudioFilter)(ManagedBehaviour& behaviour) = nullptr;
    void (*setAudioFilterBypass)(void* filter, bool bypass) = nullptr;
    void (*destroyAudioFilter)(void* filter) = nullptr;
    // 3D physics module: the managed object of its message data (2D collisions are built by
    // IPhysics2D).
    bool (*convertPhysicsMessageData)(const MessageData& data, ScriptingObjectPtr* out) = nullptr;
    // Animation module: registers a custom binding for a class under a binding id.
    void (*registerAnimationBinding)(const Type* type, int bindingID, IAnimationBinding* binding) = nullptr;
    // ... and withdraws it before the binding object is freed.
    void (*unregisterAnimationBinding)(const Type* type, int bindingID) = nullptr;
};
// Installing hooks after the class was initialised registers the animation binding then.
void SetManagedBehaviourModuleHooks(const ManagedBehaviourModuleHooks& hooks);
// The binding made for the animation module (null until a module registered it).
IAnimationBinding* GetManagedBehaviourPropertyBinding();
const ManagedBehaviourModuleHooks& GetManagedBehaviourModuleHooks();

// The engine's list of behaviours with OnRenderObject.
BehaviourList& GetRenderObjectBehaviours();

class ManagedBehaviour : public Behaviour
{
public:
    explicit ManagedBehaviour(MemLabelId label);
    ~ManagedBehaviour() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    bool HasOwnScriptingObject() const override { return true; }
    void SetCachedScriptingObject(ScriptingObjectPtr object) override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    const char* GetName() const override;
    void SetName(const char* name) override;
    bool ClassFlagQuery() const override { return true; }
    bool ScriptFlagQuery() const override { return true; }
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    uint32_t GetSupportedMessages() override;
    void WillDestroyComponent() override;
    void Deactivate(int mode) override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    virtual void DoGUI(void* moduleArguments);

    static void InitializeClass();
    static void CleanupClass();

    // ---- instance life
    void SetScript(int32_t scriptInstanceID, ScriptingObjectPtr managedObject = nullptr);
    // The same with the script object already at hand. Null looks it up by id, unless
    // `lookUpMissing` is false: loading has looked already, and loading the script from there
    // would read a file inside the read of another; the behaviour then keeps the id, no class.
    void SetScriptResolved(int32_t scriptInstanceID, Object* scriptObject, ScriptingObjectPtr managedObject,
                           bool lookUpMissing = true);
    void SetClass(ScriptingClassPtr klass, ScriptingObjectPtr managedObject = nullptr);
    void CopyScriptFrom(ManagedBehaviour& other);
    void RebuildManagedInstance(ScriptingClassPtr klass, ScriptingObjectPtr managedObject, ManagedScript* script);
    void ResetScriptDefaults();
    ScriptingClassPtr GetClass() const;
    core::string GetScriptClassName() const;
    core::string GetScriptFullClassName() const;
    int32_t GetScriptInstanceID() const { return m_Script; }
    ManagedScriptCache* GetScriptCache() const { return m_ScriptCache; }
    int32_t GetScriptType() const;
    bool IsScriptableObjectType() const;

    ScriptingObjectPtr GetInstance() const;
    bool HasInstance() const { return GetInstance() != nullptr; }
    bool IsInstanceAlive() const;
    ScriptingMethodPtr GetMethod(int index) const;
    // The audio module's filter for this behaviour (null when none was made).
    void* GetAudioFilter() const { return m_AudioFilter; }
    // Made through the module hook when the script has "OnAudioFilterRead" and its game object
    // is active; else the existing one (or null).
    void* GetOrCreateAudioFilter();
    void ForgetAudioFilter() { m_AudioFilter = nullptr; }
    bool DidAwake() const { return m_DidAwake; }
    bool DidStart() const { return m_DidStart; }
    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool value) { m_UseGUILayout = value; }
    int GetGUITarget() const { return m_GUITarget; }
    // The GUI module's per-behaviour state (its control-id list), made on first use; null without
    // a GUI module.
    void* GetOrCreateGUIState();

    // ---- life-cycle calls
    void CallAwake();
    void CallStart();
    void CallOnRenderObject();
    void RenderImageFilter(ScriptingObjectPtr source, ScriptingObjectPtr destination);
    bool DisableScriptableObjectForUnload();

    // ---- calls into script code
    bool CallMethod(ScriptingMethodPtr method, uint8_t flags = 0);
    bool CallMethodByName(const char* name);
    ScriptingMethodPtr FindMethod(const char* name) const;
    ScriptingObjectPtr InvokeWithArgument(ScriptingMethodPtr method, uint8_t flags, ScriptingObjectPtr argument,
                                          ScriptingExceptionPtr* exceptionOut);
    Coroutine* InvokeMethodOrCoroutineChecked(ScriptingMethodPtr method, uint8_t flags, ScriptingObjectPtr argument);
    static void HandleMessage(void* receiver, int messageID, MessageData& data);
    static bool CanHandleMessage(void* receiver, int messageID, MessageData& data);

    // ---- coroutines (Coroutine.cpp)
    bool CreateCoroutine(ScriptingObjectPtr enumerator, ScriptingMethodPtr method, uint8_t flags, Coroutine** out);
    Coroutine* TryCreateCoroutine(ScriptingMethodPtr method, uint8_t flags, ScriptingObjectPtr returned);
    Coroutine* StartCoroutineByName(const char* name, ScriptingObjectPtr argument);
    Coroutine* StartCoroutineManaged(ScriptingObjectPtr enumerator);
    void StopCoroutineByName(const char* name);
    void StopCoroutineByEnumerator(ScriptingObjectPtr enumerator);
    void StopCoroutineByCoroutine(Coroutine* coroutine);
    void StopAllCoroutines();
    int CountCoroutines() const;

    // The coroutine list: a circular list whose empty head points at itself.
    struct CoroutineLink
    {
        CoroutineLink* prev;
        CoroutineLink* next;
    };
    CoroutineLink& GetCoroutineList() { return m_Coroutines; }

private:
    template <class TransferFunction>
    void TransferImpl(TransferFunction& transfer);
    void CheckMissingScript();
    bool CanAssignScript(ManagedScript* script) const;
    void ReplaceManagedInstance(ScriptingClassPtr klass, ScriptingObjectPtr managedObject);
    void ReleaseInstance();
    void AddToUpdateManagers();
    void CallPlain(int index);
    void CallPerFrame(int index);
    bool CallMethodHeld(ScriptingObjectPtr instance, ScriptingMethodPtr method);
    void ScheduleStart();
    void CancelStart();
    bool HasStartMethod() const;
    bool IsGameObjectActiveForScript() const;

    // What every per-frame call reads comes first, next to the object's own fields, so an
    // update touches two cache lines of the behaviour rather than four.
    int32_t m_Script;
    bool m_DidAwake;
    bool m_DidStart;
    bool m_UseGUILayout;
    bool m_Destroying;
    ManagedScriptCache* m_ScriptCache;
    const ScriptMethodEntry* m_Methods;
    BehaviourListNode m_UpdateNode;
    core::string m_Name;
    CoroutineLink m_Coroutines;
    BehaviourListNode m_FixedUpdateNode;
    BehaviourListNode m_LateUpdateNode;
    BehaviourListNode m_GUINode;
    BehaviourListNode m_RenderObjectNode;
    void* m_GUIState;
    int m_GUITarget;
    void* m_AudioFilter;
};

// Runs the object's reset, its script defaults, then (with `awake`) post-load with mode 4.
void ResetAndAwakeFromLoad(Object& object, bool awake);

// Gives the ManagedBehaviour class its factory and class functions and fills the hooks that
// loading, cloning, component rules, the unused-asset collector and shutdown leave for it.
void RegisterManagedBehaviourNativeClass();
// Class initialisation's share: the binding when the animation module is present.
void RegisterManagedBehaviourAnimationBinding();
void DestroyManagedBehaviourAnimationBinding();
void SetManagedBehaviourClassInitialized(bool initialized);
// Double or float to int as the target processor converts: NaN gives 0, values beyond the
// int range give its ends (a plain C++ conversion is undefined there).
int32_t ConvertToIntSaturating(double value);
void InstallManagedBehaviourHooks();

// How many times a class's message mask was worked out (GetSupportedMessages keeps it per
// class): for tests that a wave of objects of a few classes works out a few.
uint64_t ManagedBehaviourMessageMasksWorkedOut();

// Shutdown order: every behaviour, sorted by execution order, disabled; script objects get
// their unload notice.
void DisableAllBehavioursForShutdown();
