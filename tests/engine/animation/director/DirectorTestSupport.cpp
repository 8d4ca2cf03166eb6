#include "tests/engine/animation/director/DirectorTestSupport.h"

#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/GameManager.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"

namespace directortest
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

int CountLogged(const std::string& text)
{
    int n = 0;
    for (const LoggedEntry& e : Logged())
        if (e.message == text)
            ++n;
    return n;
}

void Thrower::PrepareFrame(PlayableHandle, ScriptFrameInfo)
{
    Calls().push_back("thrower:PrepareFrame");
    managed::RaiseException("System", "InvalidOperationException", "prepare failed");
}

namespace support_detail
{
void RecordLog(const LogEntry& entry, LogType, bool)
{
    Logged().push_back({entry.message.c_str(), entry.mode});
}

double Clock()
{
    return DirectorFixture::now;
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
    Class* behaviour = QuarnEngine::Playables::RegisterPlayableScriptingClasses();
    ClassBuilder<Recorder>(image, "Tests", "Recorder")
        .Parent(behaviour)
        .Method("OnGraphStart", &Recorder::OnGraphStart)
        .Method("OnGraphStop", &Recorder::OnGraphStop)
        .Method("OnPlayableCreate", &Recorder::OnPlayableCreate)
        .Method("OnPlayableDestroy", &Recorder::OnPlayableDestroy)
        .Method("OnBehaviourPlay", &Recorder::OnBehaviourPlay)
        .Method("OnBehaviourPause", &Recorder::OnBehaviourPause)
        .Method("PrepareFrame", &Recorder::PrepareFrame)
        .Method("ProcessFrame", &Recorder::ProcessFrame);
    ClassBuilder<DerivedRecorder>(image, "Tests", "DerivedRecorder").Parent(Recorder::StaticClass());
    ClassBuilder<OnlyProcess>(image, "Tests", "OnlyProcess")
        .Parent(behaviour)
        .Method("ProcessFrame", &OnlyProcess::ProcessFrame);
    ClassBuilder<Silent>(image, "Tests", "Silent").Parent(behaviour);
    ClassBuilder<Thrower>(image, "Tests", "Thrower").Parent(behaviour).Method("PrepareFrame", &Thrower::PrepareFrame);
    ClassBuilder<Pair>(image, "Tests", "Pair").Field("x", &Pair::x).Field("y", &Pair::y);
    ClassBuilder<Fields>(image, "Tests", "Fields")
        .Parent(behaviour)
        .Field("speed", &Fields::speed)
        .Field("weight", &Fields::weight)
        .Field("visible", &Fields::visible)
        .Field("count", &Fields::count)
        .Field("pair", &Fields::pair);
}
} // namespace support_detail

void EnsureStarted()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterObjectClass();
        QuarnEngine::Playables::RegisterPlayableScriptingClasses();
        managed::AddAssemblyRegistration("QuarnEngine.dll", &support_detail::RegisterTests);
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        BuildCoreScriptingClasses();
        CreateJobSystem();
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&support_detail::RecordLog);
        return true;
    }();
    (void)started;
}

managed::Class* RecorderClass() { return Recorder::StaticClass(); }
managed::Class* OnlyProcessClass() { return OnlyProcess::StaticClass(); }
managed::Class* SilentClass() { return Silent::StaticClass(); }
managed::Class* ThrowerClass() { return Thrower::StaticClass(); }
managed::Class* FieldsClass() { return Fields::StaticClass(); }
managed::Class* DerivedRecorderClass() { return DerivedRecorder::StaticClass(); }

ScriptingObjectPtr NewInstance(managed::Class* klass)
{
    return ScriptingObjectNew(klass);
}

Recorder* AsRecorder(ScriptingObjectPtr instance)
{
    return static_cast<Recorder*>(static_cast<managed::Object*>(instance));
}

DirectorFixture::DirectorFixture() : time((EnsureStarted(), kMemDefault), &support_detail::Clock)
{
    for (auto& slot : PlayerLoopCallbacks.slots)
        slot = nullptr;
    now = 10.0;
    time.Reset();
    time.ResetTime(true);
    SetManagerPtr(kTimeManagerSlot, &time);
    PlayerLoopCallbacks[kUpdateTime] = support_detail::UpdateTime;
    SetPlayerLoopFixedStepQuery(support_detail::StepFixed);
    // Two frames settle the clock before the director joins.
    now += 0.1;
    PlayerLoop();
    now += 0.1;
    PlayerLoop();
    CreateDirectorManager();
    manager = GetDirectorManagerPtr();
    Calls().clear();
    Logged().clear();
}

DirectorFixture::~DirectorFixture()
{
    DestroyDirectorManager();
    PlayerLoopCallbacks[kUpdateTime] = nullptr;
    SetPlayerLoopFixedStepQuery(nullptr);
    SetManagerPtr(kTimeManagerSlot, nullptr);
    ScriptingGarbageCollect();
    Calls().clear();
}

void DirectorFixture::Frame(double seconds)
{
    now += seconds;
    PlayerLoop();
}

PlayableGraph* DirectorFixture::MakeGraph(ScriptPlayableOutput** outputOut)
{
    PlayableGraph* graph = PlayableGraph::Create(*manager);
    ScriptPlayableOutput* output = CreateScriptOutput(graph, "out");
    if (outputOut != nullptr)
        *outputOut = output;
    return graph;
}

Playable* DirectorFixture::AddPlayable(PlayableGraph* graph, ScriptingObjectPtr instance, int32_t kind)
{
    Playable* playable = QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kind, instance);
    graph->AddPlayable(playable);
    return playable;
}

Playable* DirectorFixture::AddRecorder(PlayableGraph* graph, const char* tag)
{
    ScriptingObjectPtr instance = NewInstance(RecorderClass());
    AsRecorder(instance)->tag = tag;
    return AddPlayable(graph, instance);
}

void ConfigureTwinPlayable(Playable* playable, int i)
{
    playable->duration = 1.0 + 0.25 * i;
    playable->wrapMode = i % 3 == 0 ? kDirectorWrapLoop : (i % 3 == 1 ? kDirectorWrapHold : kDirectorWrapNone);
    playable->SetSpeed(0.5 + 0.25 * (i % 4));
}

void ExpectSamePlayableState(const Playable* a, const PlayableGraph* graphA, const Playable* b,
                             const PlayableGraph* graphB)
{
    EXPECT_EQ(a->time, b->time);
    EXPECT_EQ(a->previousTime, b->previousTime);
    EXPECT_EQ(a->flags, b->flags);
    EXPECT_EQ(a->lastNotifiedPlayState, b->lastNotifiedPlayState);
    EXPECT_EQ(a->lastFrameId - graphA->frameId, b->lastFrameId - graphB->frameId);
}
} // namespace directortest
