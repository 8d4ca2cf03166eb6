#include "tests/engine/animation/timeline/TimelineTestSupport.h"

#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/ScriptPlayerLoopSlots.h"
#include "engine/player/services/DelayedCallManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/ClassBuilder.h"

namespace timelinetest
{
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

std::string Take()
{
    std::string out;
    for (const std::string& c : Calls())
        out += (out.empty() ? "" : " ") + c;
    Calls().clear();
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

PlayableHandle TestClipAsset::CreatePlayable(PlayableGraphHandle graph, managed::Object*)
{
    managed::Ref<ClipBehaviour> behaviour = managed::New<ClipBehaviour>();
    behaviour->tag = tag;
    return QuarnEngine::Playables::PlayableOps::CreateScript(graph, behaviour.Get(), 0);
}

void TestTrack::OnCreateClip(SequenceClip*)
{
    if (throwOnCreateClip)
        managed::RaiseException("System", "InvalidOperationException", "the clip hook failed");
}

QuarnEngine::Playables::PlayableBindingList StreamTrack::GetOutputs()
{
    QuarnEngine::Playables::PlayableBindingList list = SequenceTrack::GetOutputs();
    list[0].streamType = streamType;
    return list;
}

namespace support_detail
{
void RecordLog(const LogEntry& entry, LogType, bool)
{
    Logged().push_back({entry.message.c_str(), entry.mode});
}

double Clock()
{
    return TimelineFixture::now;
}

void UpdateTime()
{
    if (GetTimeManagerPtr() != nullptr)
        GetTimeManagerPtr()->Update();
}

bool StepFixed()
{
    return GetTimeManagerPtr() != nullptr && GetTimeManagerPtr()->StepFixedTime();
}

void RegisterTests(managed::Image& image)
{
    using namespace managed;
    namespace T = QuarnEngine::Timeline;
    Class* behaviour = QuarnEngine::Playables::RegisterPlayableScriptingClasses();
    Class* asset = QuarnEngine::Playables::RegisterPlayableAssetClass();
    ClassBuilder<ClipBehaviour>(image, "Tests", "ClipBehaviour")
        .Parent(behaviour)
        .Method("OnBehaviourPlay", &ClipBehaviour::OnBehaviourPlay)
        .Method("OnBehaviourPause", &ClipBehaviour::OnBehaviourPause);
    ClassBuilder<TestClipAsset>(image, "Tests", "TestClipAsset").Parent(asset);
    ClassBuilder<PlainClipAsset>(image, "Tests", "PlainClipAsset").Parent(asset);
    Class* trackBase = T::TimelineClass("SequenceTrack");
    ClassBuilder<TestTrack>(image, "Tests", "TestTrack").Parent(trackBase);
    ClassBuilder<OtherTrack>(image, "Tests", "OtherTrack").Parent(trackBase);
    ClassBuilder<StreamTrack>(image, "Tests", "StreamTrack").Parent(trackBase);
    T::TrackAttributes test;
    test.clipTypes.push_back(TestClipAsset::StaticClass());
    test.hasChildTracks = true;
    test.childTrackType = TestTrack::StaticClass();
    test.childTrackLevels = 2;
    T::SetTrackAttributes(TestTrack::StaticClass(), test);
    T::TrackAttributes other;
    other.hasMediaKind = true;
    other.mediaKind = T::kMediaAnimation;
    other.hasChildTracks = true;
    other.clipTypes.push_back(PlainClipAsset::StaticClass());
    other.clipTypes.push_back(TestClipAsset::StaticClass());
    T::SetTrackAttributes(OtherTrack::StaticClass(), other);
    T::SetTrackAttributes(StreamTrack::StaticClass(), test);
}
} // namespace support_detail

dynamic_array<uint8_t> WriteStored(managed::Object* object, ManagedScriptCache& entry)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer;
    transfer.GetCachedWriter().InitWrite(cacher);
    TransferManagedObject(kManagedTransferBinaryWrite, &transfer, object, object->GetClass(), &entry);
    transfer.GetCachedWriter().CompleteWriting();
    return bytes;
}

void ReadStored(dynamic_array<uint8_t>& bytes, managed::Object* object, ManagedScriptCache& entry)
{
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    TransferManagedObject(kManagedTransferBinaryRead, &transfer, object, object->GetClass(), &entry);
    transfer.GetCachedReader().End();
}

void EnsureStarted()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        if (beforeStart != nullptr)
            beforeStart();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        RegisterObjectBindings();
        RegisterRuntimeBindings();
        RegisterPlayableScriptingCalls();
        QuarnEngine::Playables::RegisterPlayableScriptingClasses();
        QuarnEngine::Playables::RegisterPlayableAssetClass();
        QuarnEngine::Timeline::RegisterTimelineAssembly();
        managed::AddAssemblyRegistration("Tests.dll", &support_detail::RegisterTests);
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.Timeline.dll")->image);
        ScriptingAddLoadedImage(&managed::OpenAssembly("Tests.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        BuildCoreScriptingClasses();
        InstallObjectModelTransfers();
        InstallManagedTransferCommandProvidersHook();
        ManagedRuntimeManager* runtime = static_cast<ManagedRuntimeManager*>(
            Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        runtime->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll"), core::string("QuarnEngine.Timeline.dll"),
                                               core::string("Tests.dll")};
        ::testing::internal::CaptureStdout();
        runtime->PostLoad(0);
        ::testing::internal::GetCapturedStdout();
        for (managed::Class* klass : {TestTrackClass(), OtherTrackClass(), StreamTrackClass(), TestClipAssetClass(), PlainClipAssetClass(),
                                      GroupTrackClass(), SequenceAssetClass(),
                                      QuarnEngine::Timeline::TimelineClass("PlayableTrack")})
            CreateManagedScriptForClass(klass);
        GetMessageHandler().ResolveCallbacks();
        if (!BehaviourManagersExist())
            CreateBehaviourManagers();
        CreateJobSystem();
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&support_detail::RecordLog);
        return true;
    }();
    (void)started;
}

managed::Class* TestTrackClass() { return TestTrack::StaticClass(); }
managed::Class* OtherTrackClass() { return OtherTrack::StaticClass(); }
managed::Class* StreamTrackClass() { return StreamTrack::StaticClass(); }
managed::Class* TestClipAssetClass() { return TestClipAsset::StaticClass(); }
managed::Class* PlainClipAssetClass() { return PlainClipAsset::StaticClass(); }
managed::Class* GroupTrackClass() { return QuarnEngine::Timeline::GroupTrack::StaticClass(); }
managed::Class* SequenceAssetClass() { return SequenceAsset::StaticClass(); }

TimelineFixture::TimelineFixture() : time((EnsureStarted(), kMemDefault), &support_detail::Clock)
{
    for (auto& slot : PlayerLoopCallbacks.slots)
        slot = nullptr;
    now = 10.0;
    time.Reset();
    time.ResetTime(true);
    SetManagerPtr(kTimeManagerSlot, &time);
    PlayerLoopCallbacks[kUpdateTime] = support_detail::UpdateTime;
    SetPlayerLoopFixedStepQuery(support_detail::StepFixed);
    now += 0.1;
    PlayerLoop();
    now += 0.1;
    PlayerLoop();
    m_Delayed = QUARN_NEW(DelayedCallManager, kMemManager)(kMemManager);
    m_Delayed->SetTimeManager(&time);
    SetManagerPtr(kDelayedCallManagerSlot, m_Delayed);
    RegisterScriptPlayerLoopSlots();
    CreateDirectorManager();
    manager = GetDirectorManagerPtr();
    TestTrack::throwOnCreateClip = false;
    StreamTrack::streamType = QuarnEngine::Playables::kDataStreamTexture;
    Calls().clear();
    Logged().clear();
}

TimelineFixture::~TimelineFixture()
{
    DestroyDirectorManager();
    UnregisterScriptPlayerLoopSlots();
    m_Delayed->ClearAll();
    SetManagerPtr(kDelayedCallManagerSlot, nullptr);
    QUARN_DELETE(m_Delayed, kMemManager);
    PlayerLoopCallbacks[kUpdateTime] = nullptr;
    SetPlayerLoopFixedStepQuery(nullptr);
    SetManagerPtr(kTimeManagerSlot, nullptr);
    for (int32_t id : m_Created)
        if (Object* o = FindObjectInInstanceIDMap(id))
            DestroyObjectImmediate(o);
    m_Owner = nullptr;
    ScriptingGarbageCollect();
    Calls().clear();
}

void TimelineFixture::DestroyLater(managed::Object* object)
{
    if (object != nullptr && ScriptingObjectGetCachedPtr(object) != nullptr)
        m_Created.push_back(ScriptingObjectGetInstanceID(object));
}

managed::Ref<SequenceAsset> TimelineFixture::NewTimeline()
{
    managed::Ref<SequenceAsset> asset = managed::DynamicCast<SequenceAsset>(
        QuarnEngine::Timeline::CreateScriptableObject(SequenceAssetClass()));
    EXPECT_TRUE(asset);
    if (asset)
    {
        asset->m_Tracks = managed::New<SequenceAsset::TrackList>();
        DestroyLater(asset.Get());
    }
    return asset;
}

managed::Ref<TestClipAsset> TimelineFixture::NewClipAsset(const char* tag, int32_t features)
{
    managed::Ref<TestClipAsset> asset =
        managed::DynamicCast<TestClipAsset>(QuarnEngine::Timeline::CreateScriptableObject(TestClipAssetClass()));
    EXPECT_TRUE(asset);
    asset->tag = tag;
    asset->features = features;
    QuarnEngine::Timeline::SetObjectName(asset.Get(), tag);
    DestroyLater(asset.Get());
    return asset;
}

managed::Ref<SequenceTrack> TimelineFixture::AddTrack(SequenceAsset* timeline, managed::Class* klass, const char* name,
                                                      SequenceTrack* parent)
{
    managed::Ref<SequenceTrack> track = timeline->CreateTrack(klass, parent, name);
    DestroyLater(track.Get());
    return track;
}

managed::Ref<SequenceClip> TimelineFixture::AddClip(SequenceTrack* track, const char* tag, double start,
                                                    double duration)
{
    managed::Ref<TestClipAsset> asset = NewClipAsset(tag);
    managed::Ref<SequenceClip> clip = track->CreateClipFromAsset(asset.Get());
    EXPECT_TRUE(clip);
    clip->SetStart(start);
    clip->SetDuration(duration);
    return clip;
}

managed::Object* TimelineFixture::Owner()
{
    if (!m_Owner)
    {
        GameObject* go = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject);
        Object::AllocateInstanceID(go);
        go->SetName("owner");
        m_Created.push_back(go->GetInstanceID());
        m_Owner = managed::Ref<managed::Object>(static_cast<managed::Object*>(GetScriptingWrapperForObject(go)));
    }
    return m_Owner.Get();
}

void TimelineFixture::Frame(double seconds)
{
    now += seconds;
    PlayerLoop();
}
} // namespace timelinetest
