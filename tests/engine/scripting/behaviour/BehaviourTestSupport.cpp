#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/api/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/ScriptPlayerLoopSlots.h"
#include <gtest/gtest.h>
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "engine/scripting/api/SetupCoroutine.h"
#include "engine/scripting/api/YieldInstruction.h"
#include "engine/scripting/behaviour/Coroutine.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/ClassBuilder.h"

namespace behaviourtest
{
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

std::string Joined()
{
    std::string out;
    for (const std::string& c : Calls())
        out += (out.empty() ? "" : " ") + c;
    return out;
}

std::vector<LoggedEntry>& Logged()
{
    static std::vector<LoggedEntry> entries;
    return entries;
}

bool LogContains(const std::string& text)
{
    for (const LoggedEntry& e : Logged())
        if (e.message.find(text) != std::string::npos)
            return true;
    return false;
}

namespace support_detail
{
void RecordLog(const LogEntry& entry, LogType, bool)
{
    Logged().push_back({entry.message.c_str(), entry.mode, entry.instanceID});
}

double Clock()
{
    return World::now;
}

bool StepFixed()
{
    return GetTimeManagerPtr() != nullptr && GetTimeManagerPtr()->StepFixedTime();
}

void UpdateTime()
{
    if (GetTimeManagerPtr() != nullptr)
        GetTimeManagerPtr()->Update();
}

managed::Enumerator CounterBody(Steered*)
{
    Calls().push_back("co:1");
    co_yield nullptr;
    Calls().push_back("co:2");
    co_yield nullptr;
    Calls().push_back("co:3");
}
managed::Enumerator WaitSecondsBody()
{
    Calls().push_back("ws:before");
    co_yield managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForSeconds>(1.0f));
    Calls().push_back("ws:after");
}
managed::Enumerator InnerBody()
{
    Calls().push_back("inner:1");
    co_yield nullptr;
    Calls().push_back("inner:2");
}
managed::Enumerator NestedBody(Steered* self)
{
    Calls().push_back("outer:1");
    co_yield managed::Ref<managed::Object>(self->Inner());
    Calls().push_back("outer:2");
}
managed::Enumerator EndOfFrameBody()
{
    co_yield managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForEndOfFrame>());
    Calls().push_back("eof");
}
managed::Enumerator FixedBody()
{
    co_yield managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForFixedUpdate>());
    Calls().push_back("fixed");
}
managed::Enumerator NaNBody()
{
    co_yield managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForSeconds>(std::numeric_limits<float>::quiet_NaN()));
    Calls().push_back("nan:after");
}
managed::Enumerator ImmediateBody()
{
    Calls().push_back("immediate");
    co_return;
}
managed::Enumerator ThrowsBody()
{
    Calls().push_back("throws:1");
    co_yield nullptr;
    managed::RaiseException("System", "InvalidOperationException", "step failed");
}
managed::Enumerator YieldAsyncBody()
{
    Calls().push_back("async:before");
    co_yield managed::Ref<managed::Object>(static_cast<managed::Object*>(Steered::asyncOperationObject));
    Calls().push_back("async:after");
}

managed::Enumerator WaitOtherBody()
{
    co_yield managed::Ref<managed::Object>(static_cast<managed::Object*>(Steered::awaitedCoroutine));
    Calls().push_back("wait:after");
}

managed::Enumerator WalkerRunBody(Walker* self)
{
    for (const char* step : {"co1", "co2", "co3"})
    {
        self->Note(step);
        co_yield nullptr;
    }
    self->Note("coEnd");
}
void ListAssembly(const char* assemblyName, void* manager)
{
    if (std::strcmp(assemblyName, "QuarnEngine.dll") == 0 || std::strcmp(assemblyName, "mscorlib.dll") == 0)
        return;
    static_cast<ManagedRuntimeManager*>(manager)->GetAssemblyNamesForWrite().push_back(core::string(assemblyName));
}

void RegisterTests(managed::Image& image)
{
    using namespace managed;
    Class* behaviourBase = QuarnEngine::RegisterManagedBehaviourClass();
    Class* objectClass = QuarnEngine::RegisterObjectClass();
    (void)objectClass;
    ClassBuilder<Recorder>(image, "Tests", "Recorder")
        .Parent(behaviourBase)
        .Method("__internalAwake", &Recorder::InternalAwake)
        .Method("Awake", &Recorder::Awake)
        .Method("OnEnable", &Recorder::OnEnable)
        .Method("Start", &Recorder::Start)
        .Method("Main", &Recorder::Main)
        .Method("Update", &Recorder::Update)
        .Method("FixedUpdate", &Recorder::FixedUpdate)
        .Method("LateUpdate", &Recorder::LateUpdate)
        .Method("OnDisable", &Recorder::OnDisable)
        .Method("OnDisableINTERNAL", &Recorder::OnDisableInternal)
        .Method("OnDestroy", &Recorder::OnDestroy);
    ClassBuilder<Steered>(image, "Tests", "Steered")
        .Parent(behaviourBase)
        .Method("Awake", &Steered::Awake)
        .Method("OnEnable", &Steered::OnEnable)
        .Method("Start", &Steered::Start)
        .Method("Update", &Steered::Update)
        .Method("OnDestroy", &Steered::OnDestroy)
        .Method("TakeFloat", &Steered::TakeFloat)
        .Method("TakeInt", &Steered::TakeInt)
        .Method("TakeDouble", &Steered::TakeDouble)
        .Method("TakeTwo", &Steered::TakeTwo)
        .Method("TakeLong", &Steered::TakeLong)
        .Method("Ping", &Steered::Ping)
        .Method("DestroyOwner", &Steered::DestroyOwner)
        .Method("OnAnimatorIK", &Steered::OnAnimatorIK)
        .Method("OnApplicationPause", &Steered::OnApplicationPause)
        .Method("OnTransformParentChanged", &Steered::OnTransformParentChanged)
        .Method("Counter", &Steered::Counter)
        .Method("WaitSeconds", &Steered::WaitSeconds)
        .Method("Nested", &Steered::Nested)
        .Method("Inner", &Steered::Inner)
        .Method("EndOfFrame", &Steered::EndOfFrame)
        .Method("Fixed", &Steered::Fixed)
        .Method("NaNWait", &Steered::NaNWait)
        .Method("Immediate", &Steered::Immediate)
        .Method("Throws", &Steered::Throws)
        .Method("YieldAsync", &Steered::YieldAsync)
        .Method("WaitOther", &Steered::WaitOther);
    ClassBuilder<Stats>(image, "Tests", "Stats")
        .Parent(behaviourBase)
        .Field("hp", &Stats::hp)
        .Field("speed", &Stats::speed)
        .Method("Awake", &Stats::Awake);
    ClassBuilder<AbstractScript>(image, "Tests", "AbstractScript").Parent(behaviourBase).Flags(kClassAbstract);
    ClassBuilder<Walker>(image, "Tests", "Walker")
        .Parent(behaviourBase)
        .Method("Hit", &Walker::Hit)
        .Method("OnTransformParentChanged", &Walker::OnTransformParentChanged)
        .Method("Awake", &Walker::Awake)
        .Method("OnEnable", &Walker::OnEnable)
        .Method("Start", &Walker::Start)
        .Method("Update", &Walker::Update)
        .Method("OnDisable", &Walker::OnDisable)
        .Method("OnDestroy", &Walker::OnDestroy)
        .Method("Ping", &Walker::Ping)
        .Method("Run", &Walker::Run);
    ClassBuilder<HierarchyWatcher>(image, "Tests", "HierarchyWatcher")
        .Parent(behaviourBase)
        .Method("OnBeforeTransformParentChanged", &HierarchyWatcher::OnBeforeTransformParentChanged)
        .Method("OnTransformParentChanged", &HierarchyWatcher::OnTransformParentChanged)
        .Method("OnTransformChildrenChanged", &HierarchyWatcher::OnTransformChildrenChanged)
        .Method("OnEnable", &HierarchyWatcher::OnEnable)
        .Method("OnRectTransformDimensionsChange", &HierarchyWatcher::OnRectTransformDimensionsChange);
    ClassBuilder<Gui>(image, "Tests", "Gui").Parent(behaviourBase).Method("OnGUI", &Gui::OnGUI);
    ClassBuilder<Asset>(image, "Tests", "Asset")
        .Parent(QuarnEngine::RegisterScriptableObjectClass())
        .Method("Awake", &Asset::Awake)
        .Method("OnEnable", &Asset::OnEnable)
        .Method("OnDisable", &Asset::OnDisable)
        .Method("OnDisableINTERNAL", &Asset::OnDisableInternal);
}
} // namespace support_detail

void Steered::Awake()
{
    Calls().push_back("s:Awake");
    if (throwInAwake)
        managed::RaiseException("System", "InvalidOperationException", "awake failed");
    if (destroyInAwake)
        DestroyObjectImmediate(static_cast<::Object*>(m_CachedPtr));
}
void Walker::Hit()
{
    Calls().push_back(tag + ":Hit");
    if (onHit != nullptr)
        if (::Object* native = static_cast<::Object*>(m_CachedPtr))
            onHit(*this, *static_cast<::ManagedBehaviour*>(native));
}
void HierarchyWatcher::Note(const char* name)
{
    Calls().push_back(tag + ":" + name);
    if (onMessage != nullptr)
        if (::Object* native = static_cast<::Object*>(m_CachedPtr))
            onMessage(*this, *static_cast<::ManagedBehaviour*>(native), name);
}
void Walker::Note(const char* name)
{
    if (onCall == nullptr)
        return;
    Calls().push_back(tag + ":" + name);
    if (::Object* native = static_cast<::Object*>(m_CachedPtr))
        onCall(*this, *static_cast<::ManagedBehaviour*>(native), name);
}
managed::Ref<managed::IEnumerator> Walker::Run() { return support_detail::WalkerRunBody(this); }
void Steered::DestroyOwner()
{
    Calls().push_back("DestroyOwner");
    if (::Object* native = static_cast<::Object*>(m_CachedPtr))
        DestroyObjectImmediate(static_cast<::ManagedBehaviour*>(native)->GetGameObjectPtr());
}
void Steered::Update()
{
    Calls().push_back("s:Update");
    if (destroyInUpdate)
        if (::Object* native = static_cast<::Object*>(m_CachedPtr))
            DestroyObjectImmediate(native);
    // Touches the instance after a possible self-destruction: it must still be alive.
    ++updates;
}
void Steered::OnDestroy()
{
    Calls().push_back("s:OnDestroy");
    if (destroyGameObjectInOnDestroy)
        if (::Object* native = static_cast<::Object*>(m_CachedPtr))
            DestroyObjectImmediate(static_cast<::ManagedBehaviour*>(native)->GetGameObjectPtr());
}
managed::Ref<managed::IEnumerator> Steered::Counter() { return support_detail::CounterBody(this); }
managed::Ref<managed::IEnumerator> Steered::WaitSeconds() { return support_detail::WaitSecondsBody(); }
managed::Ref<managed::IEnumerator> Steered::Nested() { return support_detail::NestedBody(this); }
managed::Ref<managed::IEnumerator> Steered::Inner() { return support_detail::InnerBody(); }
managed::Ref<managed::IEnumerator> Steered::EndOfFrame() { return support_detail::EndOfFrameBody(); }
managed::Ref<managed::IEnumerator> Steered::Fixed() { return support_detail::FixedBody(); }
managed::Ref<managed::IEnumerator> Steered::NaNWait() { return support_detail::NaNBody(); }
managed::Ref<managed::IEnumerator> Steered::Immediate() { return support_detail::ImmediateBody(); }
managed::Ref<managed::IEnumerator> Steered::Throws() { return support_detail::ThrowsBody(); }
managed::Ref<managed::IEnumerator> Steered::YieldAsync() { return support_detail::YieldAsyncBody(); }
managed::Ref<managed::IEnumerator> Steered::WaitOther() { return support_detail::WaitOtherBody(); }

void EnsureStarted()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterCoroutine();
        QuarnEngine::RegisterSetupCoroutine();
        managed::AddAssemblyRegistration("QuarnEngine.dll", &support_detail::RegisterTests);
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        BuildCoreScriptingClasses();
        // A loaded scripting manager: native types of managed classes (message parameters)
        // and the project's scripts.
        InstallObjectModelTransfers();
        InstallManagedTransferCommandProvidersHook();
        ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
            Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll")};
        // Every other assembly a program queued registrations for before starting the support
        // is listed too, as a player lists its script assemblies: opened (its registrations
        // run) and loaded, so its classes are found by assembly and name.
        managed::ForEachRegisteredAssembly(&support_detail::ListAssembly, manager);
        ::testing::internal::CaptureStdout();
        manager->PostLoad(0);
        ::testing::internal::GetCapturedStdout();
        for (managed::Class* klass : {RecorderClass(), SteeredClass(), AssetClass(), GuiClass(), AbstractScriptClass(), WalkerClass(), HierarchyWatcherClass()})
            CreateManagedScriptForClass(klass);
        SetScriptingClassForRuntimeType(TypeOf<::Transform>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::Transform::StaticClass());
        GetMessageHandler().ResolveCallbacks();
        if (!BehaviourManagersExist())
            CreateBehaviourManagers();
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&support_detail::RecordLog);
        return true;
    }();
    (void)started;
}

managed::Class* RecorderClass() { return Recorder::StaticClass(); }
managed::Class* SteeredClass() { return Steered::StaticClass(); }
managed::Class* AssetClass() { return Asset::StaticClass(); }
managed::Class* WalkerClass() { return Walker::StaticClass(); }
managed::Class* HierarchyWatcherClass() { return HierarchyWatcher::StaticClass(); }
managed::Class* StatsClass() { return Stats::StaticClass(); }
managed::Class* GuiClass() { return Gui::StaticClass(); }
managed::Class* AbstractScriptClass() { return AbstractScript::StaticClass(); }

World::World() : time(kMemDefault, &support_detail::Clock)
{
    EnsureStarted();
    for (auto& slot : PlayerLoopCallbacks.slots)
        slot = nullptr;
    now = 10.0;
    time.Reset();
    time.ResetTime(true);
    SetManagerPtr(kTimeManagerSlot, &time);
    PlayerLoopCallbacks[kUpdateTime] = support_detail::UpdateTime;
    SetPlayerLoopFixedStepQuery(support_detail::StepFixed);
    Frame();
    Frame();
    m_Delayed = QUARN_NEW(DelayedCallManager, kMemManager)(kMemManager);
    m_Delayed->SetTimeManager(&time);
    SetManagerPtr(kDelayedCallManagerSlot, m_Delayed);
    RegisterScriptPlayerLoopSlots();
    SetPlayerRenderingEnabled(true);
    Calls().clear();
    Logged().clear();
}

World::~World()
{
    UnregisterScriptPlayerLoopSlots();
    PlayerLoopCallbacks[kUpdateTime] = nullptr;
    SetPlayerLoopFixedStepQuery(nullptr);
    SetPlayerRenderingEnabled(false);
    for (size_t i = 0; i < m_Objects.size(); ++i)
        if (FindObjectInInstanceIDMap(m_ObjectIDs[i]) == m_Objects[i])
            DestroyObjectImmediate(m_Objects[i]);
    m_Delayed->ClearAll();
    SetManagerPtr(kDelayedCallManagerSlot, nullptr);
    QUARN_DELETE(m_Delayed, kMemManager);
    SetManagerPtr(kTimeManagerSlot, nullptr);
    ScriptingGarbageCollect();
}

void World::Frame(double seconds)
{
    now += seconds;
    PlayerLoop();
}

GameObject* World::MakeGameObject(const char* name, bool withTransform)
{
    GameObject* go;
    if (withTransform)
    {
        go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        go->Deactivate();
    }
    else
    {
        go = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject);
        Object::AllocateInstanceID(go);
        go->SetName(name);
        go->SetSelfActive(false);
    }
    m_Objects.push_back(go);
    m_ObjectIDs.push_back(go->GetInstanceID());
    return go;
}

ManagedBehaviour* World::AddScript(GameObject& go, managed::Class* klass, bool enabled)
{
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(Object::Produce(&TypeStorage::ManagedBehaviour, 0,
                                                                         kMemBaseObject, kCreateObjectDefault));
    go.AddComponentInternal(b);
    b->SetClass(klass, nullptr);
    if (!enabled)
        b->SetEnabled(false);
    // As the engine's add-component path finishes: the object hears of its new component, then
    // the component's post-load runs (an active object's script wakes at once).
    const int32_t id = b->GetInstanceID();
    MessageData data;
    data.type = &TypeStorage::Component;
    data.pointer = b;
    go.SendMessage(Messages::kOnDidAddComponent, data);
    if (FindObjectInInstanceIDMap(id) != b)
        return nullptr;
    b->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return FindObjectInInstanceIDMap(id) == b ? b : nullptr;
}
} // namespace behaviourtest
