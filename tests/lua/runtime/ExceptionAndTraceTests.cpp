#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/StackTraceUtility.h"
#include "platform/managed/Class.h"
#include "tests/lua/runtime/RuntimeFixture.h"

namespace luaruntimetest
{
using QuarnEngine::StackTraceUtility;
using VelmoraLua::LuaBridgeException;

namespace tracetest
{
struct Records
{
    managed::Class* frames;
    managed::Method* outer;  // Tests.Frames:Outer (Int32)
    managed::Method* inner;  // Tests.Frames:Inner ()
    managed::Method* global; // Plain:Run () in the empty namespace
    managed::Method* instantiate;
    managed::Method* debugLog; // QuarnEngine.Debug:Log (String): shows no location
};

const Records& Get()
{
    static Records r = [] {
        Records x{};
        managed::Image* image = managed::GetOrCreateImage("LuaRuntimeTests.dll");
        x.frames = managed::CreateClass(image, "Tests", "Frames");
        x.outer = managed::CreateMethod(x.frames, "Outer");
        x.outer->parameters.push_back(managed::Corlib().int32);
        x.inner = managed::CreateMethod(x.frames, "Inner");
        managed::Class* plain = managed::CreateClass(image, "", "Plain");
        x.global = managed::CreateMethod(plain, "Run");
        managed::Class* object = managed::CreateClass(image, "QuarnEngine", "Object");
        x.instantiate = managed::CreateMethod(object, "Instantiate");
        managed::Class* debug = managed::CreateClass(image, "QuarnEngine", "Debug");
        x.debugLog = managed::CreateMethod(debug, "Log");
        x.debugLog->parameters.push_back(managed::Corlib().string);
        return x;
    }();
    return r;
}

managed::Ref<managed::Exception> MakeException(const char* nameSpace, const char* name, const char* message,
                                               const char* trace, managed::Exception* inner)
{
    managed::Ref<managed::Exception> e = managed::NewException(managed::GetCorlib(), nameSpace, name, message);
    if (trace != nullptr)
        e->m_StackTrace = S(trace);
    e->m_InnerException = inner;
    return e;
}
} // namespace tracetest

class TraceTest : public LuaRuntimeTest
{
protected:
    void SetUp() override
    {
        LuaRuntimeTest::SetUp();
        StackTraceUtility::SetProjectFolder(S("C:\\proj\\").Get());
        LuaBridgeException::Init(L);
    }
    void TearDown() override
    {
        StackTraceUtility::projectFolder = S("");
        LuaBridgeException::Init(L);
        LuaRuntimeTest::TearDown();
    }
};

TEST_F(TraceTest, BridgeStackTextStartsAtTheConstructingMethodWithRelativePaths)
{
    const tracetest::Records& r = tracetest::Get();
    EXPECT_EQ(U8(LuaBridgeException::GetProjectFolder()), "C:/proj/");
    managed::LocatedFrameScope outer(r.outer, "C:\\proj\\Assets\\Outer.cs", 10);
    managed::LocatedFrameScope global(r.global, "/elsewhere/Run.cs", 3);
    managed::FrameScope inner(r.inner);
    managed::Ref<LuaBridgeException> e = managed::New<LuaBridgeException>(S("boom").Get(), nullptr, 1);
    EXPECT_EQ(U8(e->get_StackTrace()),
              "Tests.Frames:Inner ()\n"
              "Plain:Run () (at /elsewhere/Run.cs:3)\n"
              "Tests.Frames:Outer (Int32) (at Assets/Outer.cs:10)");
    EXPECT_EQ(e->m_StackTrace.Get(), e->get_StackTrace());
    EXPECT_EQ(U8(e->m_Message.Get()), "boom");

    // Wrapped again and again, the text passes on unchanged.
    managed::Ref<LuaBridgeException> again = managed::New<LuaBridgeException>(S("outer").Get(), e.Get(), 1);
    managed::Ref<LuaBridgeException> third = managed::New<LuaBridgeException>(S("third").Get(), again.Get(), 2);
    EXPECT_EQ(U8(third->get_StackTrace()), U8(e->get_StackTrace()));
}

TEST_F(TraceTest, StopRulesEndTheTextAtAnEngineCallUnlessOneIsRunningFromLua)
{
    const tracetest::Records& r = tracetest::Get();
    managed::FrameScope outer(r.outer);
    managed::FrameScope inst(r.instantiate);
    managed::FrameScope inner(r.inner);
    managed::Ref<LuaBridgeException> cut = managed::New<LuaBridgeException>(S("x").Get(), nullptr, 1);
    EXPECT_EQ(U8(cut->get_StackTrace()), "Tests.Frames:Inner ()\n");
    {
        VelmoraLua::LuaCountedEngineCall counted(L, LuaBridgeException::s_InstantiationDepth);
        EXPECT_EQ(LuaBridgeException::s_InstantiationDepth, 1);
        managed::Ref<LuaBridgeException> whole = managed::New<LuaBridgeException>(S("x").Get(), nullptr, 1);
        EXPECT_EQ(U8(whole->get_StackTrace()),
                  "Tests.Frames:Inner ()\nQuarnEngine.Object:Instantiate ()\nTests.Frames:Outer (Int32)");
    }
    EXPECT_EQ(LuaBridgeException::s_InstantiationDepth, 0);
    EXPECT_EQ(LuaBridgeException::GetCurrentState(), L);
}

TEST_F(TraceTest, ACaughtManagedExceptionsTraceComesFirst)
{
    const tracetest::Records& r = tracetest::Get();
    managed::FrameScope outer(r.outer);
    managed::Ref<managed::Exception> caught =
        tracetest::MakeException("System", "ArgumentException", "bad", "Deep:Throw ()\n", nullptr);
    managed::Ref<LuaBridgeException> e = managed::New<LuaBridgeException>(S("wrapped").Get(), caught.Get(), 1);
    EXPECT_EQ(U8(e->get_StackTrace()), "Deep:Throw ()\nTests.Frames:Outer (Int32)");
    EXPECT_EQ(e->m_InnerException.Get(), caught.Get());
}

TEST_F(TraceTest, InitRefusesAFolderFieldThatHoldsNoText)
{
    managed::Ref<managed::String> saved = StackTraceUtility::projectFolder;
    // Written through the field record, as the reflection path would.
    managed::Field* f = QuarnEngine::RegisterStackTraceUtility()->GetFieldByName("projectFolder");
    ASSERT_NE(f, nullptr);
    *static_cast<managed::Ref<managed::Object>*>(f->staticAddress) = managed::Box<int32_t>(5);
    EXPECT_THROW(LuaBridgeException::Init(L), managed::ManagedExceptionThrow);
    StackTraceUtility::projectFolder = saved;
}

TEST_F(TraceTest, FormatStackFramesCases)
{
    const tracetest::Records& r = tracetest::Get();
    managed::Method orphan; // no declaring type
    const managed::CapturedFrame frames[] = {
        {nullptr, "x.cs", 1},
        {&orphan, "x.cs", 1},
        {r.inner, nullptr, 0},
        {r.outer, "C:\\proj\\A\\B.cs", 7},
        {r.global, "D:\\other\\C.cs", 9},
        {r.debugLog, "C:/proj/Debug.cs", 4},
    };
    EXPECT_EQ(U8(StackTraceUtility::FormatStackFrames(frames, 6).Get()),
              "Tests.Frames:Inner ()\n"
              "Tests.Frames:Outer (Int32) (at A\\B.cs:7)\n"
              "Plain:Run () (at D:\\other\\C.cs:9)\n"
              "QuarnEngine.Debug:Log (String)\n");
    EXPECT_EQ(U8(StackTraceUtility::FormatStackFrames(frames, 0).Get()), "");
}

TEST_F(TraceTest, ExtractStackTraceLeavesOutItsOwnFrame)
{
    const tracetest::Records& r = tracetest::Get();
    managed::LocatedFrameScope outer(r.outer, "C:/proj/Assets/Outer.cs", 10);
    EXPECT_EQ(U8(StackTraceUtility::ExtractStackTrace().Get()), "Tests.Frames:Outer (Int32) (at Assets/Outer.cs:10)\n");
    // Invoked by name, as the native side does: the invoker's frame for it is left out too.
    managed::Method* extract = managed::FindMethod(QuarnEngine::RegisterStackTraceUtility(), "ExtractStackTrace", 0);
    ASSERT_NE(extract, nullptr);
    managed::Ref<managed::Exception> failure;
    managed::Ref<managed::Object> text = extract->Invoke(nullptr, nullptr, failure);
    ASSERT_EQ(failure.Get(), nullptr);
    EXPECT_EQ(U8(static_cast<managed::String*>(text.Get())), "Tests.Frames:Outer (Int32) (at Assets/Outer.cs:10)\n");
}

TEST_F(TraceTest, ExceptionTextsChainFromTheInnermost)
{
    managed::Ref<managed::Exception> b = tracetest::MakeException("System", "InvalidOperationException", "B failed", "B-stack", nullptr);
    managed::Ref<managed::Exception> a = tracetest::MakeException("System", "ArgumentException", "  ", "A-stack", b.Get());
    managed::Ref<managed::Exception> o = tracetest::MakeException("System", "Exception", "outer", "O-stack", a.Get());
    managed::Object* message = nullptr;
    managed::Object* trace = nullptr;
    StackTraceUtility::ExtractStringFromExceptionInternal(o.Get(), &message, &trace);
    EXPECT_EQ(U8(static_cast<managed::String*>(message)), "InvalidOperationException: B failed");
    EXPECT_EQ(U8(static_cast<managed::String*>(trace)),
              "B-stack\nRethrow as ArgumentException\nA-stack\nRethrow as Exception: outer\nO-stack\n");

    message = nullptr;
    StackTraceUtility::ExtractStringFromExceptionInternal(a.Get(), &message, &trace);
    EXPECT_EQ(U8(static_cast<managed::String*>(message)), "InvalidOperationException: B failed");
    StackTraceUtility::ExtractStringFromExceptionInternal(b.Get(), &message, &trace);
    EXPECT_EQ(U8(static_cast<managed::String*>(message)), "InvalidOperationException: B failed");
    managed::Ref<managed::Exception> blank = tracetest::MakeException("System", "ArgumentException", " \t", nullptr, nullptr);
    StackTraceUtility::ExtractStringFromExceptionInternal(blank.Get(), &message, &trace);
    EXPECT_EQ(U8(static_cast<managed::String*>(message)), "ArgumentException");

    message = nullptr;
    EXPECT_THROW(StackTraceUtility::ExtractStringFromExceptionInternal(nullptr, &message, &trace), managed::ManagedExceptionThrow);
    EXPECT_THROW(StackTraceUtility::ExtractStringFromExceptionInternal(S("no").Get(), &message, &trace),
                 managed::ManagedExceptionThrow);
    EXPECT_EQ(message, nullptr);
}

TEST_F(TraceTest, PostprocessCleansLinesAndStopsWhenStripping)
{
    EXPECT_EQ(U8(StackTraceUtility::PostprocessStacktrace(nullptr, true).Get()), "");
    EXPECT_EQ(U8(StackTraceUtility::PostprocessStacktrace(S("\n\n\n").Get(), true).Get()), "");
    const char* text =
        "  at Game.Hero:Hit () [0x0001f] in: C:\\proj\\Hero.cs:12  \n"
        "(wrapper managed-to-native) Foo:Bar ()\n"
        "System.Array:Sort ()\n"
        "System.Array:Copy () (at x)\n"
        "Game.Main:Run () <filename unknown>\n"
        "QuarnEngine.SetupCoroutine:InvokeMoveNext ()\n"
        "Game.After:Never ()\n";
    EXPECT_EQ(U8(StackTraceUtility::PostprocessStacktrace(S(text).Get(), true).Get()),
              "Game.Hero:Hit ()  (at Hero.cs:12)\n"
              "System.Array:Copy ()\n"
              "Game.Main:Run () \n");
    // Without strip the stop prefix and the system-frame rule do nothing.
    EXPECT_EQ(U8(StackTraceUtility::PostprocessStacktrace(S("System.A:B ()\nSystem.C:D ()\nQuarnEngine.SetupCoroutine:X ()").Get(), false).Get()),
              "System.A:B ()\nSystem.C:D ()\nQuarnEngine.SetupCoroutine:X ()\n");
    // The last line is never dropped by the system-frame rule.
    EXPECT_EQ(U8(StackTraceUtility::PostprocessStacktrace(S("System.A:B ()\nSystem.C:D ()").Get(), true).Get()),
              "System.C:D ()\n");
}

TEST_F(TraceTest, PostprocessBeforeAFolderIsSetKeepsTheText)
{
    StackTraceUtility::projectFolder = S("");
    EXPECT_EQ(U8(StackTraceUtility::PostprocessStacktrace(S("Game.A:B () in: C:\\x.cs:1").Get(), true).Get()),
              "Game.A:B () (at C:/x.cs:1)\n");
    EXPECT_THROW(StackTraceUtility::SetProjectFolder(nullptr), managed::ManagedExceptionThrow);
    EXPECT_TRUE(StackTraceUtility::IsSystemFrameLine(S("Managed.X").Get()));
    EXPECT_FALSE(StackTraceUtility::IsSystemFrameLine(S("Game.X").Get()));
    EXPECT_THROW(StackTraceUtility::IsSystemFrameLine(managed::Box<int32_t>(1).Get()), managed::ManagedExceptionThrow);
}

TEST_F(TraceTest, TheExceptionLogTakesItsTextsFromTheUtility)
{
    // The scripting start-up loads the engine's image; a test does it itself, once.
    static bool loaded = [] {
        ScriptingAddLoadedImage(managed::GetOrCreateImage("QuarnEngine.dll"));
        return true;
    }();
    (void)loaded;
    ASSERT_NE(FindScriptingMethodByNameInAssemblies("QuarnEngine.dll", "QuarnEngine", "StackTraceUtility",
                                                    "ExtractStringFromExceptionInternal"),
              nullptr);
    managed::Ref<managed::Exception> e = tracetest::MakeException("System", "ArgumentException", "logged", "Deep:Throw ()\n", nullptr);
    ScriptingExceptionInfo info;
    ExtractExceptionInfo(e.Get(), info);
    EXPECT_STREQ(info.message.c_str(), "ArgumentException: logged");
    EXPECT_EQ(std::string(info.stackTrace.c_str()).rfind("Deep:Throw ()\n", 0), 0u) << info.stackTrace.c_str();
}
} // namespace luaruntimetest
