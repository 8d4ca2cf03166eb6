// The internal calls of the managed playable values: checks first, then the operation; the two
// refusal messages of restricted playables.
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Format.h"
#include "tests/engine/animation/director/DirectorTestSupport.h"

namespace PlayableCoreBindingsTests
{
using namespace directortest;

template <typename F>
F Call(const char* name)
{
    const void* function = managed::FindInternalCall(name);
    EXPECT_NE(function, nullptr) << name;
    return reinterpret_cast<F>(const_cast<void*>(function));
}

std::string Raised(void (*body)(void*), void* context, std::string* className = nullptr)
{
    try
    {
        body(context);
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        if (className != nullptr)
            *className = thrown.exception->GetClass()->name;
        return managed::Utf8Of(managed::ViewOf(thrown.exception->m_Message.Get()));
    }
    return "";
}

struct Bindings : DirectorFixture
{
    void SetUp() override { RegisterPlayableScriptingCalls(); }
};

TEST_F(Bindings, ScriptsBuildAndConnectAGraphThroughHandles)
{
    PlayableGraphHandle graph{nullptr, 0};
    Call<void (*)(PlayableGraphHandle&)>("QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_InternalCreate")(graph);
    ASSERT_TRUE(IsPlayableGraphHandleValid(graph));
    auto create = Call<bool (*)(PlayableGraphHandle&, PlayableHandle&)>(
        "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_CreatePlayableHandleInternal");
    PlayableHandle mixer{nullptr, 0}, clip{nullptr, 0};
    ASSERT_TRUE(create(graph, mixer));
    ASSERT_TRUE(create(graph, clip));
    auto connect = Call<bool (*)(PlayableGraphHandle&, PlayableHandle&, int32_t, PlayableHandle&, int32_t)>(
        "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_ConnectInternal");
    EXPECT_TRUE(connect(graph, clip, 0, mixer, -1));
    auto setWeight = Call<void (*)(PlayableHandle&, int32_t, float)>(
        "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_SetInputWeightFromIndexInternal");
    setWeight(mixer, 0, 0.5f);
    EXPECT_EQ(HandleTarget<Playable>(mixer)->GetInputWeight(0), 0.5f);
    PlayableOutputHandle output{nullptr, 0};
    managed::Ref<managed::String> name = managed::String::NewUTF8("out");
    ASSERT_TRUE(Call<bool (*)(PlayableGraphHandle&, managed::String*, PlayableOutputHandle&)>(
        "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_CreateScriptOutputInternal")(graph, name.Get(), output));
    Call<void (*)(PlayableOutputHandle&, PlayableHandle&)>(
        "QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_SetSourcePlayableInternal")(output, mixer);
    EXPECT_EQ(HandleTarget<PlayableOutput>(output)->nameHash, ComputePlayableOutputNameHash("out"));
    EXPECT_EQ(HandleTarget<PlayableOutput>(output)->GetSourcePlayable(), HandleTarget<Playable>(mixer));
    EXPECT_EQ(Call<int32_t (*)(PlayableGraphHandle&)>(
                  "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_GetRootPlayableCountInternal")(graph),
              1);
    // A playable type without a script is the engine's Playable value.
    managed::Object* type = Call<managed::Object* (*)(PlayableHandle&)>(
        "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_GetPlayableTypeOf")(mixer);
    EXPECT_EQ(ScriptingTypeGetClass(type), GetCoreScriptingClasses().Playable);
    // An invalid graph reads as game time.
    auto mode = Call<int32_t (*)(PlayableGraphHandle&)>(
        "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_GetTimeUpdateModeInternal");
    PlayableGraphHandle stale = PlayableGraphHandle::Null();
    EXPECT_EQ(mode(stale), 1);
    EXPECT_EQ(mode(graph), 0);
    Call<void (*)(PlayableGraphHandle&)>("QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_DestroyInternal")(graph);
    EXPECT_FALSE(IsPlayableGraphHandleValid(graph));
}

struct RestrictedInputs
{
    PlayableGraphHandle graph;
    PlayableHandle restricted, other;
};

TEST_F(Bindings, RestrictedPlayablesAndStaleHandlesRaise)
{
    static RestrictedInputs in;
    PlayableGraph* graph = MakeGraph();
    in.graph = graph->GetHandle();
    Playable* restricted = AddPlayable(graph);
    restricted->SetInputCount(1);
    restricted->restrictions = kPlayableCannotChangeInputs | kPlayableCannotSetWeights;
    in.restricted = restricted->GetHandle();
    in.other = AddPlayable(graph)->GetHandle();
    struct Case
    {
        const char* name;
        void (*body)(void*);
        const char* className;
        const char* message;
    };
    const char* inputs = "Cannot change inputs on playables where canChangeInputs is false.";
    const Case cases[] = {
        {"input count", [](void*) {
             Call<void (*)(PlayableHandle&, int32_t)>(
                 "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_SetInputCountInternal")(in.restricted, 3);
         }, "InvalidOperationException", inputs},
        {"negative count", [](void*) {
             Call<void (*)(PlayableHandle&, int32_t)>(
                 "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_SetInputCountInternal")(in.other, -2);
         }, "ArgumentException", "Playable Input Count cannot be a negative number."},
        {"null playable", [](void*) {
             PlayableHandle none = PlayableHandle::Null();
             Call<void (*)(PlayableHandle&, double)>(
                 "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_SetSpeedInternal")(none, 2.0);
         }, "ArgumentNullException", nullptr},
        {"default graph value", [](void*) {
             PlayableGraphHandle none{nullptr, 0};
             Call<void (*)(PlayableGraphHandle&)>("QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_PlayInternal")(
                 none);
         }, "InvalidOperationException",
         "This PlayableGraph is invalid. To create a valid PlayableGraph, please use the CreateGraph method."},
    };
    for (const Case& c : cases)
    {
        std::string className;
        const std::string message = Raised(c.body, nullptr, &className);
        EXPECT_EQ(className, c.className) << c.name;
        if (c.message != nullptr)
        {
            EXPECT_EQ(message, c.message) << c.name;
        }
    }
    EXPECT_EQ(restricted->GetInputCount(), 1);
    EXPECT_EQ(restricted->GetInputWeight(0), 0.0f);
    // Destroying a playable of another graph through this graph does nothing.
    PlayableGraph* otherGraph = MakeGraph();
    PlayableHandle foreign = AddPlayable(otherGraph)->GetHandle();
    Call<void (*)(PlayableGraphHandle&, PlayableHandle&)>(
        "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_DestroyPlayableInternal")(in.graph, foreign);
    EXPECT_FALSE(HandleTarget<Playable>(foreign)->IsDestroyed());
}
// ---- refusals that log, null results written first, unchecked getters ---------------------

std::string LoggedBy(void (*body)(void*), void* context)
{
    ::testing::internal::CaptureStdout();
    body(context);
    return ::testing::internal::GetCapturedStdout();
}

struct LoggedInputs
{
    PlayableGraphHandle graph;
    PlayableHandle restricted, source, other;
    bool connected = true;
};

TEST_F(Bindings, RestrictedPlayablesLogAndRefuseWhileTheHandleWeightPathStillSets)
{
    static LoggedInputs in;
    PlayableGraph* graph = MakeGraph();
    in.graph = graph->GetHandle();
    Playable* restricted = AddPlayable(graph);
    restricted->SetInputCount(2);
    Playable* source = AddPlayable(graph);
    ASSERT_TRUE(Playable::Connect(source, 0, restricted, 0));
    restricted->restrictions = kPlayableCannotChangeInputs | kPlayableCannotSetWeights;
    in.restricted = restricted->GetHandle();
    in.source = source->GetHandle();
    in.other = AddPlayable(graph)->GetHandle();

    const std::string connectLog = LoggedBy([](void*) {
        in.connected = Call<bool (*)(PlayableGraphHandle&, PlayableHandle&, int32_t, PlayableHandle&, int32_t)>(
            "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_ConnectInternal")(in.graph, in.other, 0, in.restricted, 1);
    }, nullptr);
    EXPECT_FALSE(in.connected);
    EXPECT_NE(connectLog.find("Cannot change inputs on playables where canChangeInputs is false."), std::string::npos);
    EXPECT_EQ(restricted->GetInputPlayable(1), nullptr);

    const std::string weightLog = LoggedBy([](void*) {
        Call<void (*)(PlayableHandle&, int32_t, float)>(
            "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_SetInputWeightFromIndexInternal")(in.restricted, 0, 0.5f);
    }, nullptr);
    EXPECT_NE(weightLog.find("Cannot change weights on playables where canSetWeights is false."), std::string::npos);
    EXPECT_EQ(restricted->GetInputWeight(0), 0.0f);

    // By input handle there is no can-set-weights test; an input that is not connected does nothing.
    auto byHandle = Call<void (*)(PlayableHandle&, PlayableHandle&, float)>(
        "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_SetInputWeightInternal");
    byHandle(in.restricted, in.source, 0.75f);
    EXPECT_EQ(restricted->GetInputWeight(0), 0.75f);
    byHandle(in.restricted, in.other, 0.25f);
    EXPECT_EQ(restricted->GetInputWeight(0), 0.75f);
    EXPECT_EQ(restricted->GetInputWeight(1), 0.0f);
}

TEST_F(Bindings, ConnectRefusesPlayablesOfAnotherGraphAndTakesAnInvalidSourceAsNone)
{
    PlayableGraph* graph = MakeGraph();
    PlayableGraph* otherGraph = MakeGraph();
    PlayableGraphHandle g = graph->GetHandle();
    Playable* destination = AddPlayable(graph);
    destination->SetInputCount(1);
    PlayableHandle dest = destination->GetHandle();
    PlayableHandle foreign = AddPlayable(otherGraph)->GetHandle();
    auto connect = Call<bool (*)(PlayableGraphHandle&, PlayableHandle&, int32_t, PlayableHandle&, int32_t)>(
        "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_ConnectInternal");
    EXPECT_FALSE(connect(g, foreign, 0, dest, 0));
    EXPECT_FALSE(connect(g, dest, 0, foreign, 0));
    EXPECT_EQ(destination->GetInputPlayable(0), nullptr);
    PlayableHandle none = PlayableHandle::Null();
    EXPECT_TRUE(connect(g, none, 0, dest, -1));
    EXPECT_EQ(destination->GetInputCount(), 2);
}

struct NullFirst
{
    PlayableGraphHandle graph{nullptr, 0};
    PlayableHandle playable{nullptr, 0};
    PlayableOutputHandle output{nullptr, 0};
    PlayableHandle outPlayable{nullptr, 0};
    PlayableGraphHandle outGraph{nullptr, 0};
};

TEST_F(Bindings, HandleResultsAreNullBeforeTheCheckAndDefaultHandlesRaiseTheirTexts)
{
    static NullFirst in;
    in = NullFirst();
    EXPECT_FALSE(Call<bool (*)(PlayableHandle&)>("QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_IsValidInternal")(in.playable));
    EXPECT_FALSE(Call<bool (*)(PlayableGraphHandle&)>("QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_IsValidInternal")(in.graph));
    EXPECT_FALSE(Call<bool (*)(PlayableOutputHandle&)>(
        "QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_IsValidInternal")(in.output));

    struct Case
    {
        const char* name;
        void (*body)(void*);
        const char* className;
        const char* message;
    };
    const Case cases[] = {
        {"graph of a default playable", [](void*) {
             Call<void (*)(PlayableHandle&, PlayableGraphHandle&)>(
                 "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_GetGraphInternal")(in.playable, in.outGraph);
         }, "ArgumentException",
         "The playable passed as an argument is invalid. To create a valid playable, please use the appropriate Create method"},
        {"script output of a default graph", [](void*) {
             Call<bool (*)(PlayableGraphHandle&, managed::String*, PlayableOutputHandle&)>(
                 "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_CreateScriptOutputInternal")(in.graph, nullptr, in.output);
         }, "InvalidOperationException",
         "This PlayableGraph is invalid. To create a valid PlayableGraph, please use the CreateGraph method."},
        {"root of a null graph", [](void*) {
             PlayableGraphHandle none{nullptr, 5};
             Call<void (*)(int32_t, PlayableGraphHandle&, PlayableHandle&)>(
                 "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_GetRootPlayableInternal")(0, none, in.outPlayable);
         }, "NullReferenceException",
         "This PlayableGraph is null. Call IsValid() on PlayableGraphs to verify that they are valid before calling methods on them."},
        {"default output", [](void*) {
             PlayableOutputHandle none{nullptr, 0};
             Call<void (*)(PlayableOutputHandle&, float)>(
                 "QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_SetWeightInternal")(none, 1.0f);
         }, "InvalidOperationException",
         "This PlayableOutput is invalid. To create a valid PlayableOutput, please use the PlayableGraph.CreateOutput method."},
    };
    for (const Case& c : cases)
    {
        std::string className;
        EXPECT_EQ(Raised(c.body, nullptr, &className), c.message) << c.name;
        EXPECT_EQ(className, c.className) << c.name;
    }
    // The null values were written before the checks raised.
    EXPECT_EQ(in.outGraph.node, nullptr);
    EXPECT_EQ(in.outGraph.version, 69);
    EXPECT_EQ(in.output.version, 69);
    EXPECT_EQ(in.outPlayable.version, 10);
}

struct Stale
{
    PlayableGraphHandle graph;
    PlayableHandle playable;
    PlayableOutputHandle output;
};

TEST_F(Bindings, InputsRootsAndStaleHandlesAfterTheGraphIsDestroyed)
{
    static Stale in;
    ScriptPlayableOutput* scriptOutput = nullptr;
    PlayableGraph* graph = MakeGraph(&scriptOutput);
    in.graph = graph->GetHandle();
    in.output = scriptOutput->GetHandle();
    Playable* root = AddPlayable(graph, managed::New<Recorder>().Get());
    root->SetInputCount(1);
    Playable* child = AddPlayable(graph);
    ASSERT_TRUE(Playable::Connect(child, 0, root, 0));
    in.playable = root->GetHandle();

    auto getInput = Call<void (*)(PlayableHandle&, int32_t, PlayableHandle&)>(
        "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_GetInputInternal");
    const int32_t indices[] = {-1, 1, 7};
    for (int32_t index : indices)
    {
        PlayableHandle out = child->GetHandle();
        getInput(in.playable, index, out);
        EXPECT_EQ(out, PlayableHandle::Null()) << index;
    }
    PlayableHandle first{nullptr, 0};
    getInput(in.playable, 0, first);
    EXPECT_EQ(first, child->GetHandle());

    PlayableHandle rootOut{nullptr, 0};
    Call<void (*)(int32_t, PlayableGraphHandle&, PlayableHandle&)>(
        "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_GetRootPlayableInternal")(0, in.graph, rootOut);
    EXPECT_EQ(rootOut, in.playable);
    EXPECT_EQ(Call<int32_t (*)(PlayableGraphHandle&)>(
                  "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_GetUpdateModeInternal")(in.graph),
              graph->GetTimeUpdateMode());
    managed::Object* type = Call<managed::Object* (*)(PlayableOutputHandle&)>(
        "QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_GetPlayableOutputTypeOf")(in.output);
    auto countByType = Call<int32_t (*)(PlayableGraphHandle&, managed::Object*)>(
        "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_GetOutputCountByTypeInternal");
    EXPECT_EQ(countByType(in.graph, type), 1);
    EXPECT_EQ(countByType(in.graph, nullptr), 0);

    auto scriptInstance = Call<managed::Object* (*)(PlayableHandle&)>(
        "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_GetScriptInstance");
    EXPECT_NE(scriptInstance(in.playable), nullptr);

    PlayableGraph::Destroy(in.graph);
    Frame();
    ASSERT_FALSE(IsPlayableHandleValid(in.playable));

    // The unchecked getter answers null for the stale handle.
    EXPECT_EQ(scriptInstance(in.playable), nullptr);
    PlayableHandle none = PlayableHandle::Null();
    EXPECT_EQ(scriptInstance(none), nullptr);

    struct Case
    {
        const char* name;
        void (*body)(void*);
        const char* message;
    };
    const Case cases[] = {
        {"graph", [](void*) {
             Call<void (*)(PlayableGraphHandle&)>("QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_PlayInternal")(in.graph);
         }, "This PlayableGraph is invalid. It may have been deleted."},
        {"playable", [](void*) {
             Call<void (*)(PlayableHandle&, double)>(
                 "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_SetTimeInternal")(in.playable, 1.0);
         }, "The playable passed as an argument is invalid. It may have been deleted."},
        {"output", [](void*) {
             Call<void (*)(PlayableOutputHandle&, float)>(
                 "QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_SetWeightInternal")(in.output, 1.0f);
         }, "This PlayableOutput is invalid. It may have been deleted."},
    };
    for (const Case& c : cases)
    {
        std::string className;
        EXPECT_EQ(Raised(c.body, nullptr, &className), c.message) << c.name;
        EXPECT_EQ(className, "InvalidOperationException") << c.name;
    }
}

TEST_F(Bindings, AStaleSourcePlayableRaisesBeforeReachingTheOutput)
{
    static Stale in;
    ScriptPlayableOutput* scriptOutput = nullptr;
    PlayableGraph* graph = MakeGraph(&scriptOutput);
    in.output = scriptOutput->GetHandle();
    Playable* doomed = AddPlayable(graph);
    in.playable = doomed->GetHandle();
    graph->DestroyPlayable(in.playable);
    graph->ProcessPendingDestroys();
    ASSERT_FALSE(IsPlayableHandleValid(in.playable));
    std::string className;
    EXPECT_EQ(Raised([](void*) {
                  Call<void (*)(PlayableOutputHandle&, PlayableHandle&)>(
                      "QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_SetSourcePlayableInternal")(in.output,
                                                                                                             in.playable);
              }, nullptr, &className),
              "The playable passed as an argument is invalid. It may have been deleted.");
    EXPECT_EQ(className, "InvalidOperationException");
    EXPECT_EQ(scriptOutput->GetSourcePlayable(), nullptr);
}
} // namespace PlayableCoreBindingsTests

namespace PlayableCoreBindingsTests
{
TEST_F(Bindings, ABehaviourCloneCopiesItsFieldsIntoANewInstanceOfItsClass)
{
    managed::Ref<managed::Object> made(static_cast<managed::Object*>(NewInstance(FieldsClass())));
    auto* original = static_cast<Fields*>(made.Get());
    ASSERT_NE(original, nullptr);
    original->speed = 1.5f;
    original->weight = 0.25;
    original->visible = true;
    original->count = 7;
    original->pair.x = 3.0f;
    original->pair.y = 4.0;
    managed::Ref<managed::Object> copy = original->Clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), made.Get());
    EXPECT_EQ(copy->GetClass(), FieldsClass());
    auto* clone = static_cast<Fields*>(copy.Get());
    EXPECT_EQ(clone->speed, 1.5f);
    EXPECT_EQ(clone->weight, 0.25);
    EXPECT_TRUE(clone->visible);
    EXPECT_EQ(clone->count, 7);
    EXPECT_EQ(clone->pair.x, 3.0f);
    EXPECT_EQ(clone->pair.y, 4.0);
    // Shallow but separate: changing the original leaves the copy as it was.
    original->count = 8;
    original->pair.x = 9.0f;
    EXPECT_EQ(clone->count, 7);
    EXPECT_EQ(clone->pair.x, 3.0f);
}
} // namespace PlayableCoreBindingsTests
