#include "engine/scripting/behaviour/ManagedBehaviour.h"

#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/services/DelayedCallManager.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/Coroutine.h"
#include "engine/scripting/behaviour/LazyScriptCache.h"
#include "engine/scripting/behaviour/ManagedBehaviourPropertyBinding.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "engine/object/ComponentSetEpoch.h"

namespace managedbehaviour_detail
{
ManagedBehaviourModuleHooks gModuleHooks;
ManagedBehaviourPropertyBinding* gPropertyBinding = nullptr;
bool gClassInitialized = false;
// Script calls in progress on the main thread's fast path.
int gScriptCallDepth = 0;
// Classes' message masks worked out (GetSupportedMessages' cache misses).
std::atomic<uint64_t> gMessageMasksWorkedOut{0};

BehaviourList& RenderObjectList()
{
    static BehaviourList list;
    return list;
}

ManagedScript* ScriptOf(int32_t id)
{
    if (id == 0)
        return nullptr;
    Object* o = PPtrDereference(id);
    return o != nullptr && o->IsDerivedFrom(&TypeStorage::ManagedScript) ? static_cast<ManagedScript*>(o) : nullptr;
}

// Keeps the managed instance alive across a call that may destroy the behaviour.
// Alive() answers whether the instance still belongs to `self` without touching `self`, which a
// script may have destroyed during the call.
struct InstanceHold
{
    explicit InstanceHold(ScriptingObjectPtr o) : ref(static_cast<managed::Object*>(o)) {}
    bool Alive(const void* self) const { return ref && ScriptingObjectGetCachedPtr(ref.Get()) == self; }
    managed::Ref<managed::Object> ref;
};

bool ReturnsEnumerator(ScriptingMethodPtr method)
{
    return method != nullptr && ScriptingMethodGetReturnType(method) == managed::Corlib().enumerator;
}

// The class's shared entry with one reference taken for the caller, made and registered in the
// manager's map when the class has none yet.
ManagedScriptCache* AcquireEntry(ScriptingClassPtr klass, ManagedScript* script, int32_t order)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    if (manager != nullptr && klass != nullptr)
        if (ManagedScriptCache* existing = manager->AcquireScriptCache(klass))
        {
            if (order != 0)
                existing->executionOrder = order;
            return existing;
        }
    ManagedScriptCache* cache = BuildManagedScriptCache(klass, script, order);
    if (manager == nullptr || klass == nullptr || cache == nullptr)
        return cache;
    // The creator's reference goes to the map; the caller takes its own.
    cache->refCount.fetch_add(1);
    ManagedScriptCache* registered = manager->RegisterScriptCache(cache);
    if (registered != cache)
    {
        cache->refCount.store(1);
        ReleaseManagedScriptCache(cache);
        return manager->AcquireScriptCache(klass);
    }
    return cache;
}

int CallStartDelayed(Object* object, void*)
{
    static_cast<ManagedBehaviour*>(object)->CallStart();
    return 0;
}

// Saturating conversion: NaN gives 0, values beyond the int range give its ends.
int32_t SaturateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}
} // namespace managedbehaviour_detail

void SetManagedBehaviourModuleHooks(const ManagedBehaviourModuleHooks& hooks)
{
    managedbehaviour_detail::gModuleHooks = hooks;
    if (managedbehaviour_detail::gClassInitialized)
        RegisterManagedBehaviourAnimationBinding();
}

IAnimationBinding* GetManagedBehaviourPropertyBinding()
{
    return managedbehaviour_detail::gPropertyBinding;
}

void RegisterManagedBehaviourAnimationBinding()
{
    using namespace managedbehaviour_detail;
    if (gModuleHooks.registerAnimationBinding == nullptr || gPropertyBinding != nullptr)
        return;
    gPropertyBinding = QUARN_NEW(ManagedBehaviourPropertyBinding, kMemScriptingNativeRuntime)();
    gModuleHooks.registerAnimationBinding(&TypeStorage::ManagedBehaviour, ManagedBehaviourPropertyBinding::kBindingID,
                                          gPropertyBinding);
}

void DestroyManagedBehaviourAnimationBinding()
{
    using namespace managedbehaviour_detail;
    if (gPropertyBinding == nullptr)
        return;
    // The animation module must stop pointing at the binding before it goes.
    if (gModuleHooks.unregisterAnimationBinding != nullptr)
        gModuleHooks.unregisterAnimationBinding(&TypeStorage::ManagedBehaviour, ManagedBehaviourPropertyBinding::kBindingID);
    QUARN_DELETE(gPropertyBinding, kMemScriptingNativeRuntime);
    gPropertyBinding = nullptr;
}

const ManagedBehaviourModuleHooks& GetManagedBehaviourModuleHooks()
{
    return managedbehaviour_detail::gModuleHooks;
}

BehaviourList& GetRenderObjectBehaviours()
{
    return managedbehaviour_detail::RenderObjectList();
}

void SetManagedBehaviourClassInitialized(bool initialized)
{
    managedbehaviour_detail::gClassInitialized = initialized;
}

int32_t ConvertToIntSaturating(double value)
{
    return managedbehaviour_detail::SaturateToInt(value);
}

ManagedBehaviour::ManagedBehaviour(MemLabelId label)
    : Behaviour(label), m_Script(0), m_DidAwake(false), m_DidStart(false), m_UseGUILayout(true), m_Destroying(false),
      m_ScriptCache(nullptr), m_Methods(nullptr), m_UpdateNode(this), m_Name(kMemString), m_FixedUpdateNode(this),
      m_LateUpdateNode(this), m_GUINode(this), m_RenderObjectNode(this), m_GUIState(nullptr), m_GUITarget(1),
      m_AudioFilter(nullptr)
{
    m_Coroutines.prev = m_Coroutines.next = &m_Coroutines;
}

ManagedBehaviour::~ManagedBehaviour()
{
    if (m_GUIState != nullptr && managedbehaviour_detail::gModuleHooks.destroyGUIState != nullptr)
        managedbehaviour_detail::gModuleHooks.destroyGUIState(m_GUIState);
    m_GUIState = nullptr;
    if (m_ScriptCache != nullptr)
        ReleaseManagedScriptCache(m_ScriptCache);
}

const Type* ManagedBehaviour::GetTypeRecord() const
{
    return &TypeStorage::ManagedBehaviour;
}

const Type* ManagedBehaviour::GetTypeStatic()
{
    return &TypeStorage::ManagedBehaviour;
}

const char* ManagedBehaviour::GetName() const
{
    return m_GameObject != nullptr ? m_GameObject->GetName() : m_Name.c_str();
}

void ManagedBehaviour::SetName(const char* name)
{
    if (m_GameObject != nullptr)
        m_GameObject->SetName(name);
    else
        m_Name.assign(name != nullptr ? name : "");
}

ScriptingObjectPtr ManagedBehaviour::GetInstance() const
{
    return GetCachedScriptingObject();
}

bool ManagedBehaviour::IsInstanceAlive() const
{
    ScriptingObjectPtr instance = GetInstance();
    return instance != nullptr && ScriptingObjectGetCachedPtr(instance) == this;
}

ScriptingMethodPtr ManagedBehaviour::GetMethod(int index) const
{
    if (m_Methods == nullptr || m_ScriptCache == nullptr || index < 0 || size_t(index) >= m_ScriptCache->methods.size())
        return nullptr;
    return m_Methods[index].method;
}

ScriptingClassPtr ManagedBehaviour::GetClass() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->klass : nullptr;
}

int32_t ManagedBehaviour::GetScriptType() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->scriptType : kScriptTypeNotInitialized;
}

bool ManagedBehaviour::IsScriptableObjectType() const
{
    return GetScriptType() == kScriptTypeScriptableObject;
}

core::string ManagedBehaviour::GetScriptClassName() const
{
    if (ManagedScript* script = managedbehaviour_detail::ScriptOf(m_Script))
        return script->GetScriptClassName();
    if (ScriptingClassPtr klass = GetClass())
        return core::string(ScriptingClassGetName(klass));
    return core::string();
}

core::string ManagedBehaviour::GetScriptFullClassName() const
{
    if (ManagedScript* script = managedbehaviour_detail::ScriptOf(m_Script))
        return script->GetScriptFullClassName();
    if (ScriptingClassPtr klass = GetClass())
    {
        core::string out(ScriptingClassGetNamespace(klass));
        if (!out.empty())
            out += ".";
        out += ScriptingClassGetName(klass);
        return out;
    }
    return core::string();
}

bool ManagedBehaviour::IsGameObjectActiveForScript() const
{
    return m_GameObject != nullptr && m_GameObject->IsActive();
}

// ---- instance life ---------------------------------------------------------------------

void ManagedBehaviour::CheckMissingScript()
{
    if (!IsPlayMode() || GetClass() != nullptr)
        return;
    const char* name = m_GameObject != nullptr && m_GameObject->GetName()[0] != 0 ? m_GameObject->GetName() : "<null>";
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID(),
                        "The referenced script on this Behaviour (Game Object '%s') is missing!", name);
}

bool ManagedBehaviour::CanAssignScript(ManagedScript* script) const
{
    if (script == nullptr)
        return true;
    const int32_t type = script->GetCache() != nullptr ? script->GetScriptType() : -1;
    if (m_GameObject == nullptr)
    {
        if (m_Script == 0)
            return true;
        if (GetScriptType() == kScriptTypeScriptableObject)
            return type != kScriptTypeBehaviour;
    }
    return type != kScriptTypeScriptableObject;
}

void ManagedBehaviour::SetScript(int32_t scriptInstanceID, ScriptingObjectPtr managedObject)
{
    SetScriptResolved(scriptInstanceID, nullptr, managedObject);
}

void ManagedBehaviour::SetScriptResolved(int32_t scriptInstanceID, Object* scriptObject, ScriptingObjectPtr managedObject,
                                         bool lookUpMissing)
{
    if (scriptInstanceID == m_Script)
    {
        CheckMissingScript();
        return;
    }
    // Loading hands the script it already resolved; otherwise it is looked up by id.
    ManagedScript* script = nullptr;
    if (scriptObject != nullptr)
        script = scriptObject->IsDerivedFrom(&TypeStorage::ManagedScript) ? static_cast<ManagedScript*>(scriptObject)
                                                                          : nullptr;
    else if (lookUpMissing)
        script = managedbehaviour_detail::ScriptOf(scriptInstanceID);
    if (CanAssignScript(script))
        m_Script = scriptInstanceID;
    else
    {
        script->ReleaseCache();
        m_Script = 0;
        script = nullptr;
    }
    const bool wasAdded = IsAddedToManager();
    if (wasAdded)
        RemoveFromManager();
    RebuildManagedInstance(script != nullptr ? script->GetClass() : nullptr, managedObject, script);
    if (wasAdded)
        AddToManager();
}

void ManagedBehaviour::ReleaseInstance()
{
    if (GetScriptingHandle().HasTarget())
        SetCachedScriptingObject(nullptr);
    m_Methods = nullptr;
    if (m_ScriptCache != nullptr)
    {
        ReleaseManagedScriptCache(m_ScriptCache);
        m_ScriptCache = nullptr;
    }
}

void ManagedBehaviour::RebuildManagedInstance(ScriptingClassPtr klass, ScriptingObjectPtr managedObject,
                                              ManagedScript* script)
{
    ReleaseInstance();
    if (klass == nullptr && script == nullptr)
        return;
    m_ScriptCache = managedbehaviour_detail::AcquireEntry(klass, script, script != nullptr ? script->GetExecutionOrder() : 0);
    if (m_ScriptCache == nullptr)
        return;
    const int32_t type = m_ScriptCache->scriptType;
    if (type != kScriptTypeBehaviour && type != kScriptTypeScriptableObject)
    {
        if (IsPlayMode())
            if (const char* message = GetScriptTypeErrorMessage(type))
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID(), message,
                                    GetScriptFullClassName().c_str());
        return;
    }
    m_Methods = m_ScriptCache->methods.data();
    if (managedObject != nullptr)
    {
        AttachScriptingWrapper(managedObject, this);
        return;
    }
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr made = CreateScriptingWrapperAndConstruct(m_ScriptCache->klass, this, &exception);
    if (exception != nullptr)
        LogManagedException(exception, GetInstanceID(), nullptr);
    if (made == nullptr && IsPlayMode())
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID(),
                            "The script behaviour '%s' could not be instantiated!", GetScriptFullClassName().c_str());
}

void ManagedBehaviour::ReplaceManagedInstance(ScriptingClassPtr klass, ScriptingObjectPtr managedObject)
{
    const bool wasAdded = IsAddedToManager();
    if (wasAdded)
        RemoveFromManager();
    ManagedScript* script = managedbehaviour_detail::ScriptOf(m_Script);
    RebuildManagedInstance(script != nullptr ? script->GetClass() : klass, managedObject, script);
    if (wasAdded)
        AddToManager();
}

void ManagedBehaviour::SetClass(ScriptingClassPtr klass, ScriptingObjectPtr managedObject)
{
    if (klass == nullptr)
    {
        CheckMissingScript();
        return;
    }
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    ManagedScript* script = manager != nullptr ? manager->FindScriptByClass(klass) : nullptr;
    if (script != nullptr)
    {
        ManagedScriptCache* entry = script->GetCache();
        const char* name = ScriptingClassGetName(klass);
        bool usable = true;
        if (entry == nullptr || entry->scriptType < 0)
        {
            usable = false;
            if (entry != nullptr && entry->scriptType == kScriptTypeClassIsAbstract)
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                    "Can not create instance of abstract class '%s'.", name);
            else
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                    "Instance of %s couldn't be created. The the script class needs to derive from "
                                    "ScriptableObject.",
                                    name);
        }
        else if (entry->klass == nullptr)
        {
            usable = false;
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                "Instance of %s couldn't be created. All script needs to successfully compile first!",
                                name);
        }
        if (usable)
        {
            SetScript(script->GetInstanceID(), managedObject);
            return;
        }
    }
    ReplaceManagedInstance(klass, managedObject);
}

void ManagedBehaviour::CopyScriptFrom(ManagedBehaviour& other)
{
    if (other.m_Script != 0)
        SetScript(other.m_Script, nullptr);
    else
        SetClass(other.GetClass(), nullptr);
}

void ManagedBehaviour::ResetScriptDefaults()
{
    if (IsPlayMode() || !HasInstance())
        return;
    if (ScriptingMethodPtr reset = FindMethod("Reset"))
        CallMethod(reset);
}

void ResetAndAwakeFromLoad(Object& object, bool awake)
{
    object.Reset();
    if (object.IsDerivedFrom(&TypeStorage::ManagedBehaviour))
        static_cast<ManagedBehaviour&>(object).ResetScriptDefaults();
    if (awake)
        object.PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

// ---- life cycle --------------------------------------------------------------------------

void ManagedBehaviour::PostLoad(int mode)
{
    const managedbehaviour_detail::InstanceHold hold(GetInstance());
    if (m_GameObject != nullptr)
        m_GameObject->UpdateSupportedMessages();
    if (!HasInstance())
    {
        Behaviour::PostLoad(mode);
        return;
    }
    const bool active = IsGameObjectActiveForScript();
    if ((mode & 0x10) != 0 && active)
        if (ScriptingMethodPtr m = GetMethod(kScriptMethodDidApplyAnimationProperties))
            CallMethod(m);
    if (GetEnabled() && active)
    {
        Behaviour::PostLoad(mode);
        return;
    }
    if (!m_DidAwake && (active || IsScriptableObjectType()))
    {
        const bool wasAwake = m_DidAwake;
        CallAwake();
        if (!hold.Alive(this))
            return;
        if (!wasAwake && IsScriptableObjectType())
        {
            CallPlain(kScriptMethodOnEnable);
            if (!hold.Alive(this))
                return;
        }
    }
    Behaviour::PostLoad(mode);
}

bool ManagedBehaviour::HasStartMethod() const
{
    return GetMethod(kScriptMethodStart) != nullptr || GetMethod(kScriptMethodMain) != nullptr ||
           GetMethod(kScriptMethodCoroutineStart) != nullptr || GetMethod(kScriptMethodCoroutineMain) != nullptr;
}

void ManagedBehaviour::ScheduleStart()
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CallDelayed(managedbehaviour_detail::CallStartDelayed, GetInstanceID(), nullptr, nullptr,
                             kRunFixedFrameRate | kRunDynamicFrameRate | kRunStartupFrame, -10.0f, 0.0f);
}

void ManagedBehaviour::CancelStart()
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(GetInstanceID(), managedbehaviour_detail::CallStartDelayed, nullptr, nullptr);
}

void ManagedBehaviour::AddToUpdateManagers()
{
    const int32_t order = m_ScriptCache != nullptr ? m_ScriptCache->executionOrder : 0;
    if (GetMethod(kScriptMethodUpdate) != nullptr)
        GetBehaviourManager().AddBehaviour(m_UpdateNode, order);
    if (GetMethod(kScriptMethodFixedUpdate) != nullptr)
        GetFixedBehaviourManager().AddBehaviour(m_FixedUpdateNode, order);
    if (GetMethod(kScriptMethodLateUpdate) != nullptr)
        GetLateBehaviourManager().AddBehaviour(m_LateUpdateNode, order);
    if (GetMethod(kScriptMethodRenderObject) != nullptr)
        GetRenderObjectBehaviours().PushBack(m_RenderObjectNode);
    if (GetMethod(kScriptMethodGUI) != nullptr)
    {
        const ManagedBehaviourModuleHooks& hooks = managedbehaviour_detail::gModuleHooks;
        if (hooks.addGUIBehaviour != nullptr)
        {
            if (hooks.getGUITarget != nullptr)
                m_GUITarget = hooks.getGUITarget(GetClass());
            hooks.addGUIBehaviour(m_GUINode);
        }
        else
            ConsolePrintf("OnGUI function detected on ManagedBehaviour, but not called, because IMGUI module is "
                          "stripped.\n");
    }
}

void ManagedBehaviour::AddToManager()
{
    const managedbehaviour_detail::InstanceHold hold(GetInstance());
    if (!HasInstance())
        return;
    if (HasStartMethod())
        ScheduleStart();
    AddToUpdateManagers();
    if (!m_DidAwake)
    {
        CallAwake();
        if (!hold.Alive(this) || !GetEnabled())
            return;
    }
    if (GetMethod(kScriptMethodOnEnable) != nullptr && IsGameObjectActiveForScript())
    {
        CallPlain(kScriptMethodOnEnable);
        if (!hold.Alive(this) || !GetEnabled())
            return;
    }
    const ManagedBehaviourModuleHooks& hooks = managedbehaviour_detail::gModuleHooks;
    if (ScriptingMethodPtr renderImage = GetMethod(kScriptMethodRenderImage))
    {
        if (m_GameObject != nullptr && hooks.hasCamera != nullptr && hooks.addImageFilter != nullptr &&
            hooks.hasCamera(*m_GameObject))
        {
            ScriptingClassPtr ldr =
                FindScriptingClassInAssemblies("QuarnEngine.dll", "QuarnEngine", "ImageEffectTransformsToLDR");
            ScriptingClassPtr opaque = FindScriptingClassInAssemblies("QuarnEngine.dll", "QuarnEngine", "ImageEffectOpaque");
            hooks.addImageFilter(*m_GameObject, *this, ldr != nullptr && ScriptingMethodHasAttribute(renderImage, ldr),
                                 opaque != nullptr && ScriptingMethodHasAttribute(renderImage, opaque));
        }
    }
    if (hooks.createAudioFilter != nullptr && GetMethod(kScriptMethodAudioFilterRead) != nullptr &&
        IsGameObjectActiveForScript())
    {
        if (m_AudioFilter == nullptr)
            m_AudioFilter = hooks.createAudioFilter(*this);
        if (m_AudioFilter != nullptr && hooks.setAudioFilterBypass != nullptr)
            hooks.setAudioFilterBypass(m_AudioFilter, false);
    }
}

void* ManagedBehaviour::GetOrCreateAudioFilter()
{
    const ManagedBehaviourModuleHooks& hooks = managedbehaviour_detail::gModuleHooks;
    if (m_AudioFilter == nullptr && hooks.createAudioFilter != nullptr &&
        GetMethod(kScriptMethodAudioFilterRead) != nullptr && IsGameObjectActiveForScript())
        m_AudioFilter = hooks.createAudioFilter(*this);
    return m_AudioFilter;
}

void ManagedBehaviour::RemoveFromManager()
{
    const managedbehaviour_detail::InstanceHold hold(GetInstance());
    m_UpdateNode.RemoveFromList();
    m_FixedUpdateNode.RemoveFromList();
    m_LateUpdateNode.RemoveFromList();
    m_RenderObjectNode.RemoveFromList();
    m_GUINode.RemoveFromList();
    const ManagedBehaviourModuleHooks& hooks = managedbehaviour_detail::gModuleHooks;
    if (HasInstance() && GetMethod(kScriptMethodRenderImage) != nullptr && m_GameObject != nullptr &&
        hooks.hasCamera != nullptr && hooks.removeImageFilter != nullptr && hooks.hasCamera(*m_GameObject))
        hooks.removeImageFilter(*m_GameObject, *this);
    if (hold.Alive(this) && m_DidAwake)
    {
        CallPlain(kScriptMethodOnDisable);
        if (hold.Alive(this))
            CallPlain(kScriptMethodOnDisableInternal);
    }
    // Only a start not yet run is cancelled: a pending call after Start has run finds it done.
    if (hold.Alive(this) && !m_DidStart && HasStartMethod())
        CancelStart();
    if (hold.Alive(this) && m_AudioFilter != nullptr && hooks.setAudioFilterBypass != nullptr)
        hooks.setAudioFilterBypass(m_AudioFilter, true);
}

void ManagedBehaviour::Deactivate(int mode)
{
    (void)mode;
    // The game object is deactivated: its coroutines end with it.
    StopAllCoroutines();
    Behaviour::RemoveFromManagers();
}

void ManagedBehaviour::CallPlain(int index)
{
    if (ScriptingMethodPtr m = GetMethod(index))
        CallMethod(m, m_Methods[index].flags);
}

void ManagedBehaviour::CallAwake()
{
    const managedbehaviour_detail::InstanceHold hold(GetInstance());
    m_DidAwake = true;
    CallPlain(kScriptMethodInternalAwake);
    if (!hold.Alive(this))
        return;
    if (ScriptingMethodPtr awake = GetMethod(kScriptMethodAwake))
        if (!CallMethod(awake, m_Methods[kScriptMethodAwake].flags) && hold.Alive(this))
            SetEnabled(false);
}

void ManagedBehaviour::CallStart()
{
    if (m_DidStart)
        return;
    const managedbehaviour_detail::InstanceHold hold(GetInstance());
    m_DidStart = true;
    for (int pair = 0; pair < 2; ++pair)
    {
        const int plain = pair == 0 ? kScriptMethodMain : kScriptMethodStart;
        const int coroutine = pair == 0 ? kScriptMethodCoroutineMain : kScriptMethodCoroutineStart;
        const int index = GetMethod(plain) != nullptr ? plain : coroutine;
        if (ScriptingMethodPtr m = GetMethod(index))
        {
            InvokeMethodOrCoroutineChecked(m, m_Methods[index].flags, nullptr);
            if (!hold.Alive(this))
                return;
        }
    }
}

void ManagedBehaviour::Update()
{
    CallPerFrame(kScriptMethodUpdate);
}

void ManagedBehaviour::FixedUpdate()
{
    CallPerFrame(kScriptMethodFixedUpdate);
}

void ManagedBehaviour::LateUpdate()
{
    CallPerFrame(kScriptMethodLateUpdate);
}

void ManagedBehaviour::CallOnRenderObject()
{
    CallPerFrame(kScriptMethodRenderObject);
}

void ManagedBehaviour::RenderImageFilter(ScriptingObjectPtr source, ScriptingObjectPtr destination)
{
    const managedbehaviour_detail::InstanceHold hold(GetInstance());
    if (!HasInstance())
        return;
    CallStart();
    ScriptingMethodPtr m = GetMethod(kScriptMethodRenderImage);
    if (!hold.Alive(this) || m == nullptr)
        return;
    ScriptingInvocation call(GetInstance(), m);
    call.objectInstanceIDContextForException = GetInstanceID();
    call.AddObject(source);
    call.AddObject(destination);
    ScriptingExceptionPtr exception = nullptr;
    call.Invoke(&exception, false);
}

void* ManagedBehaviour::GetOrCreateGUIState()
{
    const ManagedBehaviourModuleHooks& hooks = managedbehaviour_detail::gModuleHooks;
    if (m_GUIState == nullptr && hooks.createGUIState != nullptr)
        m_GUIState = hooks.createGUIState();
    return m_GUIState;
}

void ManagedBehaviour::DoGUI(void* moduleArguments)
{
    const managedbehaviour_detail::InstanceHold hold(GetInstance());
    ScriptingMethodPtr m = GetMethod(kScriptMethodGUI);
    if (!HasInstance() || m == nullptr)
        return;
    CallStart();
    if (!hold.Alive(this))
        return;
    const ManagedBehaviourModuleHooks& hooks = managedbehaviour_detail::gModuleHooks;
    if (m_GUIState == nullptr && hooks.createGUIState != nullptr)
        m_GUIState = hooks.createGUIState();
    if (hooks.runOnGUI != nullptr)
        hooks.runOnGUI(*this, m_GUIState, m, GetInstanceID(), moduleArguments);
}

void ManagedBehaviour::WillDestroyComponent()
{
    const managedbehaviour_detail::InstanceHold hold(GetInstance());
    if (m_Destroying)
    {
        WriteLogEntry("DestroyImmediate should not be called on the same game object when destroying a "
                      "ManagedBehaviour",
                      0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return;
    }
    m_Destroying = true;
    if (!HasInstance() || !m_DidAwake)
        return;
    if (IsScriptableObjectType())
    {
        CallPlain(kScriptMethodOnDisable);
        if (hold.Alive(this))
            CallPlain(kScriptMethodOnDisableInternal);
    }
    if (hold.Alive(this))
        CallPlain(kScriptMethodOnDestroy);
}

bool ManagedBehaviour::DisableScriptableObjectForUnload()
{
    const managedbehaviour_detail::InstanceHold hold(GetInstance());
    if (!HasInstance())
        return true;
    if (IsScriptableObjectType())
    {
        CallPlain(kScriptMethodOnDisable);
        if (hold.Alive(this))
            CallPlain(kScriptMethodOnDisableInternal);
    }
    return hold.Alive(this);
}

void ManagedBehaviour::CleanupBeforeDestroy()
{
    StopAllCoroutines();
    m_UpdateNode.RemoveFromList();
    m_FixedUpdateNode.RemoveFromList();
    m_LateUpdateNode.RemoveFromList();
    m_RenderObjectNode.RemoveFromList();
    m_GUINode.RemoveFromList();
    const ManagedBehaviourModuleHooks& hooks = managedbehaviour_detail::gModuleHooks;
    if (m_AudioFilter != nullptr && hooks.destroyAudioFilter != nullptr)
        hooks.destroyAudioFilter(m_AudioFilter);
    m_AudioFilter = nullptr;
    if (m_ScriptCache != nullptr)
    {
        ReleaseManagedScriptCache(m_ScriptCache);
        m_ScriptCache = nullptr;
        m_Methods = nullptr;
    }
    Behaviour::CleanupBeforeDestroy();
}

uint32_t ManagedBehaviour::GetSupportedMessages()
{
    if (!HasInstance() || m_ScriptCache == nullptr || m_Methods == nullptr)
        return 0;
    // The mask is the class's (its methods are the cache's): worked out once per class and state
    // of the message handler, not on every activation of every object.
    const MessageHandler& handler = GetMessageHandler();
    const uint64_t epoch = handler.GetScriptTrackedEpoch();
    const uint64_t kept = m_ScriptCache->supportedMessages.load(std::memory_order_relaxed);
    if (kept >> 32 == epoch)
        return uint32_t(kept);
    ++managedbehaviour_detail::gMessageMasksWorkedOut;
    uint32_t mask = 0;
    for (uint32_t tracked = handler.GetScriptTrackedMessages(); tracked != 0; tracked &= tracked - 1)
    {
        const int id = __builtin_ctz(tracked);
        if (GetMethod(kScriptMethodFixedCount + id) != nullptr)
            mask |= 1u << id;
    }
    m_ScriptCache->supportedMessages.store(epoch << 32 | mask, std::memory_order_relaxed);
    return mask;
}

uint64_t ManagedBehaviourMessageMasksWorkedOut()
{
    return managedbehaviour_detail::gMessageMasksWorkedOut.load(std::memory_order_relaxed);
}

// ---- calls into script code --------------------------------------------------------------

// A parameterless instance call straight through the method's invoker: what an invocation
// without arguments does, without building its argument block. Folded into the per-frame
// call, its only user: the extra call level was measurable per behaviour.
inline __attribute__((always_inline)) bool ManagedBehaviour::CallMethodHeld(ScriptingObjectPtr instance,
                                                                           ScriptingMethodPtr method)
{
    const int32_t instanceID = GetInstanceID();
    managed::Ref<managed::Exception> exception;
    ++managedbehaviour_detail::gScriptCallDepth;
    method->Invoke(instance, nullptr, exception);
    --managedbehaviour_detail::gScriptCallDepth;
    if (!exception)
        return true;
    LogManagedException(exception.Get(), instanceID, nullptr);
    return false;
}

// The per-frame path. Start runs only before the first call, under a hold; the call itself
// is covered by the script-call depth (see SetCachedScriptingObject), which costs no atomic
// reference count per call.
inline __attribute__((always_inline)) void ManagedBehaviour::CallPerFrame(int index)
{
    static_assert(kScriptMethodUpdate < kScriptMethodFixedCount && kScriptMethodLateUpdate < kScriptMethodFixedCount &&
                      kScriptMethodFixedUpdate < kScriptMethodFixedCount &&
                      kScriptMethodRenderObject < kScriptMethodFixedCount,
                  "the per-frame messages are fixed method slots");
    // A behaviour's script instance is held strongly: its target is read in place, without the
    // handle's general look-up call.
    const ScriptingGCHandle& handle = GetScriptingHandle();
    ScriptingObjectPtr instance =
        handle.GetWeakness() == kGCHandleStrong ? handle.GetCachedTarget() : GetCachedScriptingObject();
    if (instance == nullptr)
        return;
    if (!m_DidStart)
    {
        const managedbehaviour_detail::InstanceHold hold(instance);
        CallStart();
        if (!hold.Alive(this))
            return;
    }
    // Read in place rather than through the accessors, whose calls and checks were a large
    // part of the behaviour manager's cost per behaviour: a method table, when there is one,
    // holds every fixed slot, and the per-frame messages are fixed slots.
    ScriptingMethodPtr method = m_Methods != nullptr ? m_Methods[index].method : nullptr;
    if (method != nullptr && m_GameObject != nullptr && m_GameObject->IsActive())
        CallMethodHeld(instance, method);
}

void ManagedBehaviour::SetCachedScriptingObject(ScriptingObjectPtr object)
{
    // Dropping the instance while script code runs (a script destroying its own behaviour):
    // the instance may be the running method's target, so it lives on as a local until the
    // thread's next collection.
    if (object == nullptr && managedbehaviour_detail::gScriptCallDepth > 0)
        if (ScriptingObjectPtr current = GetCachedScriptingObject())
            managed::KeepLocal(static_cast<managed::Object*>(current));
    // Lookups caching this behaviour's script instance see another one.
    BumpComponentSetEpoch();
    Behaviour::SetCachedScriptingObject(object);
}

bool ManagedBehaviour::CallMethod(ScriptingMethodPtr method, uint8_t)
{
    ScriptingObjectPtr instance = GetInstance();
    if (instance == nullptr || method == nullptr)
        return false;
    managedbehaviour_detail::InstanceHold hold(instance);
    ScriptingInvocation call(instance, method);
    call.objectInstanceIDContextForException = GetInstanceID();
    call.logException = true;
    ScriptingExceptionPtr exception = nullptr;
    call.Invoke(&exception, false);
    return exception == nullptr;
}

ScriptingMethodPtr ManagedBehaviour::FindMethod(const char* name) const
{
    if (!HasInstance() || GetClass() == nullptr)
        return nullptr;
    return FindScriptingMethodInHierarchy(GetClass(), name, -1, kScriptingMethodInstanceOnly);
}

bool ManagedBehaviour::CallMethodByName(const char* name)
{
    if (!HasInstance() || GetClass() == nullptr)
        return false;
    ScriptingMethodPtr m = FindScriptingMethodInHierarchy(GetClass(), name, 0, kScriptingMethodInstanceOnly);
    if (m == nullptr)
        return false;
    CallMethod(m);
    return true;
}

ScriptingObjectPtr ManagedBehaviour::InvokeWithArgument(ScriptingMethodPtr method, uint8_t, ScriptingObjectPtr argument,
                                                        ScriptingExceptionPtr* exceptionOut)
{
    using namespace managedbehaviour_detail;
    *exceptionOut = nullptr;
    ScriptingObjectPtr instance = GetInstance();
    if (instance == nullptr || method == nullptr)
        return nullptr;
    InstanceHold hold(instance);
    const int params = ScriptingMethodGetParamCount(method);
    const char* name = ScriptingMethodGetName(method);
    if (params > 0 && (argument == nullptr || params >= 2))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            argument == nullptr
                                ? "Failed to call function %s of class %s\nCalling function %s with no parameters but "
                                  "the function requires %d."
                                : "Failed to call function %s of class %s\nCalling function %s with 1 parameter but the "
                                  "function requires %d.",
                            name, GetScriptClassName().c_str(), name, params);
        return nullptr;
    }
    ScriptingInvocation call(instance, method);
    call.objectInstanceIDContextForException = GetInstanceID();
    call.logException = false;
    if (params == 0)
        return call.Invoke(exceptionOut, false);

    const managed::CorlibClasses& corlib = managed::Corlib();
    ScriptingClassPtr parameter = ScriptingMethodGetParamType(method, 0);
    ScriptingClassPtr given = ScriptingObjectGetClass(argument);
    bool matched = false;
    auto isPrimitive = [&](ScriptingClassPtr c) {
        return c == corlib.boolean || c == corlib.charType || c == corlib.sbyte || c == corlib.byte ||
               c == corlib.int16 || c == corlib.uint16 || c == corlib.int32 || c == corlib.uint32 || c == corlib.int64 ||
               c == corlib.uint64 || c == corlib.single || c == corlib.doubleType;
    };
    if (isPrimitive(parameter))
    {
        void* data = given != nullptr && ScriptingClassIsValueType(given) ? ScriptingObjectUnbox(argument) : nullptr;
        if (given == parameter && data != nullptr)
        {
            call.AddStruct(data);
            matched = true;
        }
        else if (data != nullptr)
        {
            const bool fromDouble = given == corlib.doubleType, fromFloat = given == corlib.single,
                       fromInt = given == corlib.int32;
            double value = fromDouble ? *static_cast<double*>(data)
                           : fromFloat ? double(*static_cast<float*>(data))
                                       : fromInt ? double(*static_cast<int32_t*>(data)) : 0.0;
            if (parameter == corlib.doubleType && (fromFloat || fromInt))
            {
                call.AddDouble(value);
                matched = true;
            }
            else if (parameter == corlib.single && (fromDouble || fromInt))
            {
                call.AddFloat(float(value));
                matched = true;
            }
            else if (parameter == corlib.int32 && (fromDouble || fromFloat))
            {
                call.AddInt(SaturateToInt(value));
                matched = true;
            }
        }
    }
    else if (parameter == corlib.string)
    {
        if (given == corlib.string)
        {
            call.AddObject(argument);
            matched = true;
        }
    }
    else if (parameter == corlib.object)
    {
        call.AddObject(argument);
        matched = true;
    }
    else if (parameter != nullptr && ScriptingClassIsValueType(parameter))
    {
        if (given == parameter)
        {
            call.AddStruct(ScriptingObjectUnbox(argument));
            matched = true;
        }
    }
    else if (parameter != nullptr && given != nullptr && ScriptingClassIsSubclassOf(given, parameter))
    {
        call.AddObject(argument);
        matched = true;
    }
    if (matched)
        return call.Invoke(exceptionOut, false);

    // No direct match: the managed side calls it by reflection.
    ScriptingInvocation member(GetCoreScriptingClasses().SetupCoroutine_InvokeMember);
    member.objectInstanceIDContextForException = GetInstanceID();
    member.logException = false;
    member.AddObject(instance);
    member.AddString(name);
    member.AddObject(argument);
    return member.Invoke(exceptionOut, false);
}

Coroutine* ManagedBehaviour::InvokeMethodOrCoroutineChecked(ScriptingMethodPtr method, uint8_t flags,
                                                           ScriptingObjectPtr argument)
{
    const managedbehaviour_detail::InstanceHold hold(GetInstance());
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr returned = InvokeWithArgument(method, flags, argument, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, GetInstanceID(), nullptr);
        return nullptr;
    }
    if (returned != nullptr && managedbehaviour_detail::ReturnsEnumerator(method) && hold.Alive(this))
        return TryCreateCoroutine(method, flags, returned);
    return nullptr;
}

bool ManagedBehaviour::CanHandleMessage(void* receiver, int messageID, MessageData&)
{
    ManagedBehaviour& self = *static_cast<ManagedBehaviour*>(receiver);
    return self.HasInstance() && self.GetMethod(kScriptMethodFixedCount + messageID) != nullptr;
}

void ManagedBehaviour::HandleMessage(void* receiver, int messageID, MessageData& data)
{
    using namespace managedbehaviour_detail;
    ManagedBehaviour& self = *static_cast<ManagedBehaviour*>(receiver);
    ScriptingMethodPtr method = self.GetMethod(kScriptMethodFixedCount + messageID);
    if (!self.HasInstance() || method == nullptr)
        return;
    const MessageIdentifier* message = GetMessageHandler().GetMessageForID(messageID);
    if (message != nullptr && (message->options & MessageOptionOnlyEnabled) != 0 && !self.GetEnabled())
        return;
    const InstanceHold hold(self.GetInstance());
    ScriptingInvocation call(self.GetInstance(), method);
    call.objectInstanceIDContextForException = self.GetInstanceID();
    call.logException = true;
    if (data.type == &TypeStorage::Float)
        call.AddFloat(data.floatValue);
    else if (data.type == &TypeStorage::Int)
        call.AddInt(int32_t(data.intValue));
    else if (data.type == &TypeStorage::Bool)
        call.AddBoolean(data.boolValue);
    else if (data.type == &TypeStorage::ManagedObject)
    {
        ScriptingObjectPtr value = data.scriptingObject;
        ScriptingClassPtr expected =
            ScriptingMethodGetParamCount(method) > 0 ? ScriptingMethodGetParamType(method, 0) : nullptr;
        ScriptingClassPtr actual = value != nullptr ? ScriptingObjectGetClass(value) : nullptr;
        if (expected != nullptr && actual != nullptr && !ScriptingClassIsSubclassOf(actual, expected))
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, self.GetInstanceID(),
                                "%s couldn't be called because the expected parameter %s doesn't match %s.",
                                ScriptingMethodGetName(method), ScriptingClassGetName(expected),
                                ScriptingClassGetName(actual));
            return;
        }
        call.AddObject(value);
    }
    else if (data.type == &TypeStorage::Collision2D)
    {
        // The 2D module builds the script's Collision2D from the queued event; a handler without
        // a parameter costs no object.
        IPhysics2D* physics2D = GetIPhysics2D();
        if (physics2D != nullptr && ScriptingMethodGetParamCount(method) > 0)
            call.AddObject(static_cast<ScriptingObjectPtr>(physics2D->CreateCollision2D(data.pointer)));
        else
            call.AddObject(nullptr);
    }
    else if (data.type != nullptr)
    {
        ScriptingObjectPtr converted = nullptr;
        if (gModuleHooks.convertPhysicsMessageData != nullptr && gModuleHooks.convertPhysicsMessageData(data, &converted))
            call.AddObject(converted);
        else
            call.AddObject(GetScriptingWrapperForObject(static_cast<Object*>(data.pointer)));
    }
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr returned = call.Invoke(&exception, false);
    if (exception == nullptr && returned != nullptr && ReturnsEnumerator(method) && hold.Alive(&self))
        self.TryCreateCoroutine(method, 0, returned);
}

// ---- serialization -----------------------------------------------------------------------

template <class TransferFunction>
void ManagedBehaviour::TransferImpl(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    PPtr<ManagedScript> script(m_Script);
    transfer.Transfer(script, "m_Script");
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        transfer.Transfer(m_Name, "m_Name");
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        m_Script = script.GetInstanceID();
    else if constexpr (!std::is_same_v<TransferFunction, BinaryWriteTransfer> &&
                       !std::is_same_v<TransferFunction, TypeTreeBuildTransfer>)
    {
        // Loading set the script when it produced the object; a different stored one wins.
        if (script.GetInstanceID() != m_Script)
            SetScript(script.GetInstanceID(), nullptr);
    }
    ScriptingObjectPtr instance = GetInstance();
    if (instance != nullptr && m_ScriptCache != nullptr &&
        (m_ScriptCache->scriptType == kScriptTypeBehaviour || m_ScriptCache->scriptType == kScriptTypeScriptableObject))
    {
        uint16_t key = 0;
        if constexpr (std::is_same_v<TransferFunction, BinaryWriteTransfer>)
            key = kManagedTransferBinaryWrite;
        else if constexpr (std::is_same_v<TransferFunction, BinaryReadTransfer>)
            key = kManagedTransferBinaryRead;
        else if constexpr (std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>)
            key = kManagedTransferSwappedBinaryRead;
        else if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            key = kManagedTransferTypeTreeRead;
        else if constexpr (std::is_same_v<TransferFunction, TypeTreeBuildTransfer>)
            key = kManagedTransferTypeTreeBuild;
        else
            key = kManagedTransferRemap;
        TransferManagedObject(key, &transfer, instance, m_ScriptCache->klass, m_ScriptCache);
    }
}

void ManagedBehaviour::Transfer(BinaryWriteTransfer& t) { TransferImpl(t); }
void ManagedBehaviour::Transfer(BinaryReadTransfer& t) { TransferImpl(t); }
void ManagedBehaviour::Transfer(PPtrRemapTransfer& t) { TransferImpl(t); }
void ManagedBehaviour::Transfer(TypeTreeBuildTransfer& t) { TransferImpl(t); }
void ManagedBehaviour::Transfer(SwappedBinaryReadTransfer& t) { TransferImpl(t); }
void ManagedBehaviour::Transfer(TypeTreeReadTransfer& t) { TransferImpl(t); }
