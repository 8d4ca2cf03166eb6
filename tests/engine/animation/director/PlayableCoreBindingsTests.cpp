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
    const char* weights = "Cannot change weights on playables where canSetWeights is false.";
    const Case cases[] = {
        {"connect", [](void*) {
             Call<bool (*)(PlayableGraphHandle&, PlayableHandle&, int32_t, PlayableHandle&, int32_t)>(
                 "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_ConnectInternal")(in.graph, in.other, 0,
                                                                                       in.restricted, 0);
         }, "InvalidOperationException", inputs},
        {"input count", [](void*) {
             Call<void (*)(PlayableHandle&, int32_t)>(
                 "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_SetInputCountInternal")(in.restricted, 3);
         }, "InvalidOperationException", inputs},
        {"weight", [](void*) {
             Call<void (*)(PlayableHandle&, int32_t, float)>(
                 "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_SetInputWeightFromIndexInternal")(in.restricted,
                                                                                                       0, 0.5f);
         }, "InvalidOperationException", weights},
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
} // namespace PlayableCoreBindingsTests
