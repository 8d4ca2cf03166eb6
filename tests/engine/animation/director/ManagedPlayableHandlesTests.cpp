// The managed decisions about playable handles: equality, hashes and null values, the input-index
// check and its messages, typed-wrapper casts, and the generic type and validity queries.
#include "engine/animation/director/bindings/ManagedPlayableHandles.h"
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/animation/director/DirectorTestSupport.h"

namespace ManagedPlayableHandlesTests
{
using namespace directortest;
using QuarnEngine::Playables::ManagedHandles;
namespace ops = QuarnEngine::Playables::PlayableOps;

struct Handles : DirectorFixture
{
    void SetUp() override { RegisterPlayableScriptingCalls(); }
    std::string RaisedBy(void (*body)(PlayableHandle), PlayableHandle h, std::string* klass)
    {
        try
        {
            body(h);
        }
        catch (const managed::ManagedExceptionThrow& e)
        {
            *klass = e.exception->GetClass()->name;
            return managed::Utf8Of(managed::ViewOf(e.exception->m_Message.Get()));
        }
        return "";
    }
};

TEST_F(Handles, EqualityHashesAndNullValues)
{
    const PlayableHandle null = ManagedHandles::NullPlayable();
    EXPECT_EQ(null.node, nullptr);
    EXPECT_EQ(null.version, 10);
    EXPECT_FALSE(ManagedHandles::Equals(null, PlayableHandle{nullptr, 0}));
    // The managed null output: pointer 0 and the largest int, invalid, and not the native null.
    EXPECT_EQ(ManagedHandles::NullOutput().node, nullptr);
    EXPECT_EQ(ManagedHandles::NullOutput().version, 2147483647);
    EXPECT_FALSE(ManagedHandles::Equals(ManagedHandles::NullOutput(), PlayableOutputHandle::Null()));
    EXPECT_FALSE(ManagedHandles::IsValid(ManagedHandles::NullOutput()));
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
    PlayableGraph::Create(*manager, graph);
    const PlayableHandle a = ops::Create(graph, 0);
    EXPECT_TRUE(ManagedHandles::Equals(a, a));
    EXPECT_EQ(ManagedHandles::GetHashCode(a), int32_t(uint32_t(reinterpret_cast<uintptr_t>(a.node))) ^ a.version);
    managed::Ref<managed::BoxedValue> boxed = managed::BoxedValue::New(managed::ClassOf<PlayableHandle>(), &a);
    EXPECT_TRUE(ManagedHandles::EqualsObject(a, boxed.Get()));
    const int32_t number = 3;
    managed::Ref<managed::BoxedValue> other = managed::BoxedValue::New(managed::Corlib().int32, &number);
    EXPECT_FALSE(ManagedHandles::EqualsObject(a, other.Get()));
    EXPECT_FALSE(ManagedHandles::EqualsObject(a, nullptr));
    EXPECT_TRUE(ManagedHandles::IsValid(a));
    EXPECT_FALSE(ManagedHandles::IsValid(null));
    PlayableGraph::Destroy(graph);
    manager->ProcessCommands();
    EXPECT_FALSE(ManagedHandles::IsValid(a));
}

TEST_F(Handles, InputIndexCheck)
{
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
    PlayableGraph::Create(*manager, graph);
    static PlayableHandle mixer;
    mixer = ops::Create(graph, 2);
    std::string klass;
    EXPECT_NO_THROW(ManagedHandles::CheckInputIndex(mixer, -1, true));
    EXPECT_NO_THROW(ManagedHandles::CheckInputIndex(mixer, 1));
    EXPECT_EQ(RaisedBy([](PlayableHandle h) { ManagedHandles::CheckInputIndex(h, -1); }, mixer, &klass),
              QuarnEngine::Playables::kInputIndexNegativeMessage);
    EXPECT_EQ(klass, "IndexOutOfRangeException");
    EXPECT_EQ(RaisedBy([](PlayableHandle h) { ManagedHandles::CheckInputIndex(h, 2); }, mixer, &klass),
              "InputIndex 2 is greater than the number of available inputs (2).");
    PlayableGraph::Destroy(graph);
}

TEST_F(Handles, TypedWrappersCheckThePlayableType)
{
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
    PlayableGraph::Create(*manager, graph);
    const PlayableHandle recorder = ops::CreateScriptOfClass(graph, RecorderClass(), 0);
    ASSERT_TRUE(ManagedHandles::IsValid(recorder));
    EXPECT_TRUE(ManagedHandles::IsPlayableOfType(recorder, RecorderClass()));
    EXPECT_FALSE(ManagedHandles::IsPlayableOfType(recorder, SilentClass()));
    EXPECT_NO_THROW(ManagedHandles::CheckWrapperType(recorder, RecorderClass()));
    EXPECT_THROW(ManagedHandles::CheckWrapperType(recorder, SilentClass()), managed::ManagedExceptionThrow);
    // An invalid handle is accepted as it is.
    EXPECT_NO_THROW(ManagedHandles::CheckWrapperType(ManagedHandles::NullPlayable(), SilentClass()));
    const PlayableOutputHandle output = ops::CreateScriptOutput(graph, "out");
    ScriptPlayableOutput* native = HandleTarget<ScriptPlayableOutput>(output);
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(ManagedHandles::IsOutputOfType(output, native->GetScriptingType()));
    EXPECT_THROW(ManagedHandles::CheckOutputWrapperType(output, RecorderClass()), managed::ManagedExceptionThrow);
    // Script playables made from a class get a new behaviour of it; an abstract class makes none.
    EXPECT_NE(dynamic_cast<Recorder*>(ops::GetBehaviour(recorder).Get()), nullptr);
    EXPECT_FALSE(IsPlayableHandleValid(ops::CreateScriptOfClass(graph, QuarnEngine::Playables::PlayableBehaviour::StaticClass(), 0)));
    PlayableGraph::Destroy(graph);
}
TEST_F(Handles, TypedScriptPlayables)
{
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
    PlayableGraph::Create(*manager, graph);
    using QuarnEngine::Playables::ScriptPlayable;
    ScriptPlayable<Recorder> made = ScriptPlayable<Recorder>::Create(graph, 2);
    ASSERT_TRUE(ManagedHandles::IsValid(made.GetHandle()));
    EXPECT_EQ(ops::GetInputCount(made.GetHandle()), 2);
    ASSERT_TRUE(made.GetBehaviour());
    // A derived behaviour converts to its base's typed playable; another class does not.
    const PlayableHandle derived = ops::CreateScriptOfClass(graph, DerivedRecorderClass(), 0);
    EXPECT_TRUE(ScriptPlayable<Recorder>::FromHandle(derived).GetBehaviour());
    EXPECT_THROW(ScriptPlayable<Silent>::FromHandle(derived), managed::ManagedExceptionThrow);
    EXPECT_NO_THROW(ScriptPlayable<Silent>::FromHandle(ManagedHandles::NullPlayable()));
    EXPECT_TRUE(ManagedHandles::Equals(ScriptPlayable<Silent>::Null().GetHandle(), ManagedHandles::NullPlayable()));
    EXPECT_EQ(QuarnEngine::Playables::PlayableOps::FrameDataEvaluationType(0), 1);
    EXPECT_EQ(QuarnEngine::Playables::PlayableOps::FrameDataEvaluationType(kFrameInfoManualEvaluation), 0);
    PlayableGraph::Destroy(graph);
}
} // namespace ManagedPlayableHandlesTests
