// Playable base: defaults, the time step with its wrap modes, connections with their pooled
// records and error texts, weights, set-time propagation, script fields.
#include <cfloat>
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Format.h"
#include "tests/engine/animation/director/DirectorTestSupport.h"

namespace PlayableTests
{
using namespace directortest;

struct PlayableBase : DirectorFixture
{
    PlayableGraph* graph = nullptr;
    void SetUp() override { graph = MakeGraph(); }
    Playable* Make() { return AddPlayable(graph); }
};

TEST_F(PlayableBase, NewPlayableHasTheDocumentedDefaults)
{
    Playable* p = Make();
    EXPECT_EQ(p->GetInputCount(), 0);
    EXPECT_EQ(p->GetOutputCount(), 1);
    EXPECT_EQ(p->speed, 1.0);
    EXPECT_EQ(p->GetPlayState(), kPlayStatePlaying);
    EXPECT_EQ(p->wrapMode, kDirectorWrapNone);
    EXPECT_EQ(p->duration, DBL_MAX);
    EXPECT_EQ(p->time, 0.0);
    EXPECT_EQ(p->flags, uint32_t(kPlayableConnectionsChanged));
    EXPECT_EQ(p->lastNotifiedPlayState, -1);
    EXPECT_EQ(p->lastFrameId, ~uint64_t(0));
    EXPECT_EQ(p->callbackIndex, 0);
    EXPECT_TRUE(p->CanRunOnWorkerThread());
    EXPECT_EQ(p->connections->sizeClass, 0);
    EXPECT_EQ(graph->GetPlayableCount(), 1);
    EXPECT_EQ(p->graph, graph);
}

TEST_F(PlayableBase, AClassGivenAtCreationMakesTheInstance)
{
    Playable* p = QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kPlayableKindAny, RecorderClass());
    graph->AddPlayable(p);
    ASSERT_NE(p->GetScriptInstance(), nullptr);
    EXPECT_EQ(ScriptingObjectGetClass(p->GetScriptInstance()), RecorderClass());
    EXPECT_GT(p->callbackIndex, 0);
    EXPECT_FALSE(p->IsPlainPlayable() && p->CanRunOnWorkerThread());
    EXPECT_EQ(graph->flags & kGraphThreadable, 0);
    EXPECT_TRUE(Make()->IsPlainPlayable());
}

TEST_F(PlayableBase, TimeStepFollowsTheWrapMode)
{
    struct Case
    {
        const char* name;
        int32_t wrap;
        double duration, start, delta;
        double expected;
        uint32_t set, clear;
    };
    const Case cases[] = {
        {"loop wraps", kDirectorWrapLoop, 2.0, 1.5, 1.0, 0.5, kPlayableLooped, kPlayableDone},
        {"loop inside", kDirectorWrapLoop, 2.0, 0.5, 1.0, 1.5, 0, kPlayableLooped},
        {"loop of zero duration", kDirectorWrapLoop, 0.0, 1.5, 1.0, 0.0, kPlayableLooped, 0},
        {"none reaches the end", kDirectorWrapNone, 2.0, 1.5, 1.0, 2.0, kPlayableDone, 0},
        {"none inside", kDirectorWrapNone, 2.0, 0.5, 1.0, 1.5, 0, kPlayableDone},
        {"hold reaches the end", kDirectorWrapHold, 2.0, 1.5, 1.0, 2.0, kPlayableReachedDurationHold, kPlayableDone},
        {"hold inside", kDirectorWrapHold, 2.0, 0.5, 1.0, 1.5, 0, kPlayableReachedDurationHold},
        {"unknown mode adds", 7, 2.0, 1.5, 1.0, 2.5, 0, kPlayableDone | kPlayableLooped},
    };
    for (const Case& c : cases)
    {
        Playable* p = Make();
        p->wrapMode = c.wrap;
        p->duration = c.duration;
        p->time = c.start;
        p->ProcessTime(c.delta);
        EXPECT_DOUBLE_EQ(p->time, c.expected) << c.name;
        EXPECT_DOUBLE_EQ(p->previousTime, c.start) << c.name;
        EXPECT_EQ(p->flags & c.set, c.set) << c.name;
        EXPECT_EQ(p->flags & c.clear, 0u) << c.name;
        EXPECT_NE(p->flags & kPlayableNoSeek, 0u) << c.name;
    }
}

TEST_F(PlayableBase, SetTimeBeforeAStepKeepsTheTimeAndMarksASeek)
{
    Playable* p = Make();
    p->wrapMode = kDirectorWrapLoop;
    p->duration = 2.0;
    p->SetTime(1.9);
    p->ProcessTime(1.0);
    EXPECT_DOUBLE_EQ(p->time, 1.9);
    EXPECT_EQ(p->flags & (kPlayableNoSeek | kPlayableTimeWasSet | kPlayableLooped), 0u);
    // The next step moves again and reports no seek.
    p->ProcessTime(0.2);
    EXPECT_NEAR(p->time, 0.1, 1e-12);
    EXPECT_NE(p->flags & kPlayableNoSeek, 0u);
    EXPECT_NE(p->flags & kPlayableLooped, 0u);
}

TEST_F(PlayableBase, SetTimePropagatesThroughInputsThatAskForIt)
{
    Playable* root = Make();
    Playable* child = Make();
    Playable* grandchild = Make();
    ASSERT_TRUE(Playable::Connect(child, 0, root, -1));
    ASSERT_TRUE(Playable::Connect(grandchild, 0, child, -1));
    root->SetPropagateSetTime(true);
    root->SetTime(3.0);
    EXPECT_EQ(child->time, 3.0);
    EXPECT_EQ(grandchild->time, 0.0); // the child does not propagate
    child->SetPropagateSetTime(true);
    root->SetTime(4.0);
    EXPECT_EQ(grandchild->time, 4.0);
    EXPECT_NE(grandchild->flags & kPlayableTimeWasSet, 0u);
}

TEST_F(PlayableBase, AppendingMovesTheRecordUpASizeClassBeforeItFills)
{
    Playable* mixer = Make();
    std::vector<Playable*> inputs;
    for (int i = 0; i < 3; ++i)
    {
        inputs.push_back(Make());
        ASSERT_TRUE(Playable::Connect(inputs.back(), 0, mixer, -1));
    }
    EXPECT_EQ(mixer->connections->sizeClass, 0);
    inputs.push_back(Make());
    ASSERT_TRUE(Playable::Connect(inputs.back(), 0, mixer, -1));
    EXPECT_EQ(mixer->connections->sizeClass, 1);
    ASSERT_EQ(mixer->GetInputCount(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(mixer->GetInputPlayable(i), inputs[size_t(i)]);
        EXPECT_EQ(mixer->GetInputWeight(i), 1.0f);
    }
    EXPECT_EQ(mixer->GetOutputCount(), 1); // the outputs moved with it
    // Up to the largest class, then the arrays double in place.
    for (int i = 4; i < 100; ++i)
        ASSERT_TRUE(Playable::Connect(Make(), 0, mixer, -1));
    EXPECT_EQ(mixer->connections->sizeClass, 4);
    EXPECT_EQ(mixer->GetInputCount(), 100);
    EXPECT_GE(mixer->connections->inputs.capacity(), 100u);
    EXPECT_EQ(GetPlayableConnectionPoolStats(1).inUse, 0); // the class-1 record went back
}

TEST_F(PlayableBase, WeightsIgnoreNegativeValuesAndOutOfRangeIndices)
{
    Playable* p = Make();
    p->SetInputCount(2);
    p->SetInputWeight(0, 0.25f);
    struct Case
    {
        int32_t index;
        float weight;
    };
    for (const Case& c : {Case{0, -0.5f}, Case{2, 0.5f}, Case{-1, 0.5f}, Case{0, std::nanf("")}})
        p->SetInputWeight(c.index, c.weight);
    EXPECT_EQ(p->GetInputWeight(0), 0.25f);
    EXPECT_EQ(p->GetInputWeight(1), 0.0f);
    EXPECT_EQ(p->GetInputWeight(5), -1.0f);
    EXPECT_EQ(p->GetInputWeight(-1), -1.0f);
    EXPECT_EQ(p->GetInput(1), PlayableHandle::Null());
    EXPECT_EQ(p->GetInput(7), PlayableHandle::Null());
}

TEST_F(PlayableBase, NegativeCountsRaiseArgumentExceptions)
{
    Playable* p = Make();
    struct Case
    {
        void (Playable::*set)(int32_t);
        const char* message;
    };
    for (const Case& c : {Case{&Playable::SetInputCount, "Playable Input Count cannot be a negative number."},
                          Case{&Playable::SetOutputCount, "Playable Output Count cannot be a negative number."}})
    {
        try
        {
            (p->*c.set)(-1);
            ADD_FAILURE() << c.message;
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            EXPECT_STREQ(thrown.exception->GetClass()->name, "ArgumentException");
            EXPECT_EQ(managed::Utf8Of(managed::ViewOf(thrown.exception->m_Message.Get())), c.message);
        }
    }
    EXPECT_EQ(p->GetInputCount(), 0);
    EXPECT_EQ(p->GetOutputCount(), 1);
}

TEST_F(PlayableBase, ConnectionErrorsAreLoggedAndLeaveBothSidesUnchanged)
{
    Playable* a = Make();
    Playable* b = Make();
    Playable* c = Make();
    ASSERT_TRUE(Playable::Connect(a, 0, b, -1));
    Logged().clear();
    // The output entry of a is taken.
    EXPECT_FALSE(Playable::Connect(a, 0, c, -1));
    EXPECT_EQ(CountLogged("Cannot connect output 0, it is already connected, the tree topology will be invalid. "
                          "Disconnect it first"),
              1);
    EXPECT_EQ(c->GetInputCount(), 0);
    EXPECT_EQ(a->GetOutputPlayable(0), b);
    // A port the source does not have.
    EXPECT_FALSE(Playable::Connect(c, 3, b, -1));
    EXPECT_EQ(CountLogged("attempting to explicitely set an output connection to a non-existing port"), 1);
    // The destination refuses the input index: the source's entry ends empty again.
    EXPECT_FALSE(Playable::Connect(c, 0, b, 5));
    EXPECT_EQ(c->GetOutputPlayable(0), nullptr);
    EXPECT_EQ(b->GetInputCount(), 1);
    // A null destination is a successful no-op.
    EXPECT_TRUE(Playable::Connect(c, 0, nullptr, 0));
    EXPECT_EQ(c->GetOutputPlayable(0), nullptr);
}

TEST_F(PlayableBase, DisconnectClearsBothSidesAndReportsBadIndices)
{
    Playable* a = Make();
    Playable* b = Make();
    ASSERT_TRUE(Playable::Connect(a, 0, b, -1));
    b->SetInputWeight(0, 0.5f);
    b->flags &= ~kPlayableConnectionsChanged;
    graph->flags &= ~kGraphTopologyChanged;
    Playable::Disconnect(b, 0);
    EXPECT_EQ(b->GetInputPlayable(0), nullptr);
    EXPECT_EQ(b->GetInputWeight(0), 1.0f);
    EXPECT_EQ(a->GetOutputPlayable(0), nullptr);
    EXPECT_NE(b->flags & kPlayableConnectionsChanged, 0u);
    EXPECT_NE(graph->flags & kGraphTopologyChanged, 0);
    Logged().clear();
    Playable::Disconnect(b, 3);
    b->DisconnectOutput(2);
    b->DisconnectInput(-1);
    EXPECT_EQ(CountLogged("Attempt to disconnect invalid input (3)"), 1);
    EXPECT_EQ(CountLogged("Attempt to disconnect invalid output (2)"), 1);
    EXPECT_EQ(CountLogged("Attempt to disconnect invalid input (-1)"), 1);
    for (const LoggedEntry& e : Logged())
        EXPECT_EQ(e.mode, 1);
}

TEST_F(PlayableBase, ScriptInstancesRefuseWorkerThreadsAndDisableGraphThreading)
{
    Playable* plain = Make();
    EXPECT_NE(graph->flags & kGraphThreadable, 0);
    plain->SetScriptInstance(NewInstance(SilentClass()));
    EXPECT_EQ(plain->callbackIndex, -1);
    EXPECT_FALSE(plain->CanRunOnWorkerThread());
    EXPECT_EQ(graph->flags & kGraphThreadable, 0);
    EXPECT_EQ(plain->GetScriptingClass(), SilentClass());
    EXPECT_TRUE(plain->IsOfType(SilentClass()));
    Playable* other = Make();
    EXPECT_EQ(other->GetScriptingClass(), GetCoreScriptingClasses().Playable);
}

TEST_F(PlayableBase, ScriptFieldsBindByPathAndWriteByType)
{
    ScriptingObjectPtr instance = NewInstance(FieldsClass());
    Fields* fields = static_cast<Fields*>(static_cast<managed::Object*>(instance));
    struct Case
    {
        const char* path;
        int32_t type;
        float value;
    };
    const Case bound[] = {
        {"speed", kScriptFieldFloat, 2.5f},
        {"weight", kScriptFieldDouble, 0.75f},
        {"visible", kScriptFieldBool, 0.01f},
        {"pair.x", kScriptFieldFloat, 4.0f},
        {"pair.y", kScriptFieldDouble, -3.0f},
    };
    for (const Case& c : bound)
    {
        ScriptFieldBinding binding = Playable::BindScriptField(c.path, instance);
        ASSERT_EQ(binding.valueType, c.type) << c.path;
        Playable::WriteScriptField(binding, instance, c.value);
    }
    EXPECT_EQ(fields->speed, 2.5f);
    EXPECT_EQ(fields->weight, 0.75);
    EXPECT_TRUE(fields->visible);
    EXPECT_EQ(fields->pair.x, 4.0f);
    EXPECT_EQ(fields->pair.y, -3.0);
    // Small values count as false.
    Playable::WriteScriptField(Playable::BindScriptField("visible", instance), instance, 0.0005f);
    EXPECT_FALSE(fields->visible);
    for (const char* path : {"count", "pair", "missing", "pair.z", "", "speed.x", "pair."})
        EXPECT_EQ(Playable::BindScriptField(path, instance).valueType, kScriptFieldNone) << path;
}

struct EvaluatorLog
{
    static inline int created = 0, evaluated = 0, destroyed = 0;
    static inline float lastTime = -1;
};

TEST_F(PlayableBase, AnimatedPropertiesGoThroughTheAnimationModuleWhenPresent)
{
    // Absent module: no evaluator.
    Playable* p = AddPlayable(graph, NewInstance(FieldsClass()));
    p->SetAnimatedProperties(nullptr);
    EXPECT_EQ(p->animatedProperties, nullptr);

    PlayableAnimationHooks saved = GetPlayableAnimationHooks();
    PlayableAnimationHooks& hooks = GetPlayableAnimationHooks();
    hooks.createEvaluator = [](AnimationClip*, ScriptingObjectPtr instance) {
        ++EvaluatorLog::created;
        return instance != nullptr ? reinterpret_cast<AnimatedPropertyEvaluator*>(&EvaluatorLog::created) : nullptr;
    };
    hooks.evaluate = [](AnimatedPropertyEvaluator*, ScriptingObjectPtr, float t) {
        ++EvaluatorLog::evaluated;
        EvaluatorLog::lastTime = t;
    };
    hooks.destroyEvaluator = [](AnimatedPropertyEvaluator*) { ++EvaluatorLog::destroyed; };
    p->SetAnimatedProperties(nullptr);
    ASSERT_NE(p->animatedProperties, nullptr);
    p->time = 1.25;
    p->PrepareFrame(EvaluationFrame());
    EXPECT_EQ(EvaluatorLog::evaluated, 1);
    EXPECT_EQ(EvaluatorLog::lastTime, 1.25f);
    // Replacing releases the old one; clean-up releases the last.
    p->SetAnimatedProperties(nullptr);
    EXPECT_EQ(EvaluatorLog::destroyed, 1);
    p->Cleanup();
    EXPECT_EQ(EvaluatorLog::destroyed, 2);
    EXPECT_EQ(p->animatedProperties, nullptr);
    // A playable without an instance asks for none.
    Playable* plain = Make();
    plain->SetAnimatedProperties(nullptr);
    EXPECT_EQ(plain->animatedProperties, nullptr);
    EXPECT_EQ(EvaluatorLog::created, 2);
    GetPlayableAnimationHooks() = saved;
}
} // namespace PlayableTests
