#pragma once
// Start-up of the playables tests (object model, managed runtime with the playables' classes and
// a set of test behaviours, the job system) and a fixture that owns a director manager and steps
// real player-loop frames on a clock the test advances.
#include <cstdint>
#include <string>
#include <vector>
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/player/input/TimeManager.h"
#include "platform/managed/Runtime.h"
#include <gtest/gtest.h>

namespace directortest
{
// Every callback appends "<tag>:<method>" here; Take() joins them with spaces and clears.
std::vector<std::string>& Calls();
std::string Take();

// Overrides all eight callbacks.
class Recorder : public QuarnEngine::Playables::PlayableBehaviour
{
    MANAGED_OBJECT(Recorder)
public:
    std::string tag = "r";
    ScriptFrameInfo lastInfo{};
    ScriptFrameInfo prepareInfo{};
    PlayableHandle lastHandle{};
    managed::Object* lastPlayerData = nullptr;
    int32_t processFrames = 0;
    void Note(const char* what) { Calls().push_back(tag + ":" + what); }
    void OnGraphStart(PlayableHandle h) { lastHandle = h; Note("OnGraphStart"); }
    void OnGraphStop(PlayableHandle h) { lastHandle = h; Note("OnGraphStop"); }
    void OnPlayableCreate(PlayableHandle h) { lastHandle = h; Note("OnPlayableCreate"); }
    void OnPlayableDestroy(PlayableHandle h) { lastHandle = h; Note("OnPlayableDestroy"); }
    void OnBehaviourPlay(PlayableHandle h, ScriptFrameInfo info) { lastHandle = h; lastInfo = info; Note("OnBehaviourPlay"); }
    void OnBehaviourPause(PlayableHandle h, ScriptFrameInfo info) { lastHandle = h; lastInfo = info; Note("OnBehaviourPause"); }
    void PrepareFrame(PlayableHandle h, ScriptFrameInfo info)
    {
        lastHandle = h;
        lastInfo = prepareInfo = info;
        Note("PrepareFrame");
    }
    void ProcessFrame(PlayableHandle h, ScriptFrameInfo info, managed::Object* data)
    {
        lastHandle = h;
        lastInfo = info;
        lastPlayerData = data;
        ++processFrames;
        Note("ProcessFrame");
    }
};

// Declares only ProcessFrame.
class OnlyProcess : public QuarnEngine::Playables::PlayableBehaviour
{
    MANAGED_OBJECT(OnlyProcess)
public:
    void ProcessFrame(PlayableHandle, ScriptFrameInfo, managed::Object*) { Calls().push_back("only:ProcessFrame"); }
};

// Declares none of the callbacks (PlayableBehaviour's own are never called).
class Silent : public QuarnEngine::Playables::PlayableBehaviour
{
    MANAGED_OBJECT(Silent)
};

// Raises from PrepareFrame; the evaluation goes on.
class Thrower : public QuarnEngine::Playables::PlayableBehaviour
{
    MANAGED_OBJECT(Thrower)
public:
    void PrepareFrame(PlayableHandle, ScriptFrameInfo);
};

// Fields bound by BindScriptField.
struct Pair
{
    float x = 0;
    double y = 0;
};
class Fields : public QuarnEngine::Playables::PlayableBehaviour
{
    MANAGED_OBJECT(Fields)
public:
    float speed = 0;
    double weight = 0;
    bool visible = false;
    int32_t count = 0;
    Pair pair;
};

// A derived class of Recorder that adds nothing: its callbacks come from its base.
class DerivedRecorder : public Recorder
{
    MANAGED_OBJECT(DerivedRecorder)
};

managed::Class* RecorderClass();
managed::Class* OnlyProcessClass();
managed::Class* SilentClass();
managed::Class* ThrowerClass();
managed::Class* FieldsClass();
managed::Class* DerivedRecorderClass();

struct LoggedEntry
{
    std::string message;
    int32_t mode;
};
std::vector<LoggedEntry>& Logged();
int CountLogged(const std::string& text);

void EnsureStarted();

// A new managed instance of a test class (kept alive by the caller's playable).
ScriptingObjectPtr NewInstance(managed::Class* klass);
Recorder* AsRecorder(ScriptingObjectPtr instance);

// A fixture with a director manager, a time manager on a test clock and the real player loop.
class DirectorFixture : public ::testing::Test
{
public:
    // The test clock the time manager reads.
    static inline double now = 0;

protected:
    DirectorFixture();
    ~DirectorFixture() override;

    // One PlayerLoop frame after advancing the clock.
    void Frame(double seconds = 0.1);
    // A graph with one script output whose source is the given playable (may be null).
    PlayableGraph* MakeGraph(ScriptPlayableOutput** outputOut = nullptr);
    Playable* AddPlayable(PlayableGraph* graph, ScriptingObjectPtr instance = nullptr, int32_t kind = kPlayableKindAny);
    Playable* AddRecorder(PlayableGraph* graph, const char* tag);

    DirectorManager* manager = nullptr;
    TimeManager time;
};

// Twin graphs that compare two walks: playable `i` of each gets the same duration, wrap mode
// and speed, and after each pass the same state.
void ConfigureTwinPlayable(Playable* playable, int i);
void ExpectSamePlayableState(const Playable* a, const PlayableGraph* graphA, const Playable* b,
                             const PlayableGraph* graphB);
} // namespace directortest
