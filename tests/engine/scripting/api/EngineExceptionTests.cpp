#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/FormatHelper.h"
#include "engine/scripting/api/QuarnException.h"
#include "engine/scripting/api/QuarnLogWriter.h"
#include "engine/scripting/api/UnhandledExceptionHandler.h"
#include "platform/managed/AppDomain.h"
#include "platform/managed/Console.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/ThreadingThread.h"
#include "tests/engine/scripting/api/ApiTestSupport.h"

namespace engineexceptiontests
{
std::vector<std::string> g_Written;
std::vector<std::string> g_Reports;

void WriteStringToLog(managed::String* s) { g_Written.push_back(s != nullptr ? apitest::Utf8(s) : "<null>"); }
void NativeReport(managed::String* type, managed::String* message, managed::String* stack)
{
    g_Reports.push_back(apitest::Utf8(type) + "|" + apitest::Utf8(message) + "|" + (stack != nullptr ? "stack" : "<null>"));
}

class EngineExceptionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apitest::EnsureApiStarted();
        static bool registered = [] {
            managed::RegisterTypedInternalCall("QuarnEngine.QuarnLogWriter::WriteStringToQuarnLog", &WriteStringToLog);
            managed::RegisterTypedInternalCall("QuarnEngine.UnhandledExceptionHandler::NativeUnhandledExceptionHandler",
                                               &NativeReport);
            return true;
        }();
        (void)registered;
        g_Written.clear();
        apitest::NativeLog().clear();
        g_Reports.clear();
    }
};

managed::Ref<managed::Exception> Nested()
{
    managed::Ref<managed::Exception> inner2 =
        managed::NewException(managed::GetCorlib(), "System", "ArgumentException", "innermost");
    managed::Ref<managed::Exception> inner1 =
        managed::NewException(managed::GetCorlib(), "System", "InvalidOperationException", "middle");
    inner1->m_InnerException = inner2;
    managed::Ref<managed::String> m = managed::String::NewUTF8("outer");
    managed::Ref<QuarnEngine::QuarnException> outer = managed::New<QuarnEngine::QuarnException>(m.Get(), inner1.Get());
    outer->m_StackTrace = managed::String::NewUTF8("QuarnEngine.Tests:Run ()");
    return managed::Ref<managed::Exception>(outer.Get());
}
void ThreadBody()
{
    managed::Ref<managed::String> m = managed::String::NewUTF8("from a thread");
    managed::Raise(managed::New<QuarnEngine::QuarnException>(m.Get()));
}
} // namespace engineexceptiontests

using engineexceptiontests::EngineExceptionTest;

TEST_F(EngineExceptionTest, QuarnExceptionCarriesItsResultCodeAndDefaultMessage)
{
    managed::Ref<QuarnEngine::QuarnException> e = managed::New<QuarnEngine::QuarnException>();
    EXPECT_EQ(e->get_HResult(), -2147467261);
    EXPECT_EQ(uint32_t(e->get_HResult()), 0x80004003u);
    EXPECT_EQ(apitest::Utf8(e->m_Message.Get()), QuarnEngine::QuarnException::kDefaultMessage);
    EXPECT_STREQ(e->GetClass()->name, "QuarnException");
    EXPECT_STREQ(e->GetClass()->parent->name, "SystemException");
    EXPECT_TRUE(e->GetClass()->IsSubclassOf(managed::Corlib().exception));
    std::string text = apitest::Utf8(e->ToString().Get());
    EXPECT_EQ(text.rfind("QuarnEngine.QuarnException: ", 0), 0u) << text;
    // Raised and caught as a managed exception.
    EXPECT_EQ(apitest::RaisedClass([] { managed::Raise(managed::New<QuarnEngine::QuarnException>()); }),
              "QuarnException");
}

TEST_F(EngineExceptionTest, ConsoleWritesReachTheEngineLogOneCallEach)
{
    managed::Ref<managed::TextWriter> previous = managed::Console::get_Out();
    ScriptingMethodPtr init =
        GetScriptingMethodByName("QuarnEngine.dll", "QuarnEngine", "ClassLibraryInitializer", "Init");
    ASSERT_NE(init, nullptr);
    managed::Ref<managed::Exception> ex;
    init->Invoke(nullptr, nullptr, ex);
    ASSERT_FALSE(ex);
    managed::Ref<managed::TextWriter> out = managed::Console::get_Out();
    EXPECT_EQ(out->GetClass(), QuarnEngine::QuarnLogWriter::StaticClass());

    managed::Ref<managed::String> a = managed::String::NewUTF8("first");
    managed::Console::WriteString(a.Get());
    out->WriteChar(u'x');
    out->WriteString(nullptr);
    out->WriteInt32(42);
    ASSERT_EQ(engineexceptiontests::g_Written.size(), 4u);
    EXPECT_EQ(engineexceptiontests::g_Written[0], "first");
    EXPECT_EQ(engineexceptiontests::g_Written[1], "x");
    EXPECT_EQ(engineexceptiontests::g_Written[2], "<null>");
    EXPECT_EQ(engineexceptiontests::g_Written[3], "42");
    managed::Console::SetOut(previous.Get());
}

TEST_F(EngineExceptionTest, AnUncaughtExceptionIsLoggedWithItsInnerExceptionsThenReported)
{
    ScriptingMethodPtr reg =
        GetScriptingMethodByName("QuarnEngine.dll", "QuarnEngine", "UnhandledExceptionHandler", "RegisterUECatcher");
    ASSERT_NE(reg, nullptr);
    managed::Ref<managed::Exception> ex;
    reg->Invoke(nullptr, nullptr, ex);
    ASSERT_FALSE(ex);
    managed::Delegate* cached = QuarnEngine::UnhandledExceptionHandler::GetCachedHandler();
    ASSERT_NE(cached, nullptr);

    managed::Ref<managed::Exception> e = engineexceptiontests::Nested();
    EXPECT_TRUE(managed::AppDomain::ReportUnhandledException(e.Get(), false));
    auto& log = apitest::NativeLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].text, "outer");
    EXPECT_EQ(log[1].text, "middle");
    EXPECT_EQ(log[2].text, "innermost");
    EXPECT_EQ(log[0].kind, "exception");
    EXPECT_EQ(log[0].context, nullptr);
    ASSERT_EQ(engineexceptiontests::g_Reports.size(), 1u);
    EXPECT_EQ(engineexceptiontests::g_Reports[0], "QuarnEngine.QuarnException|outer|stack");

    // A thrown object that is not an exception: three nulls, nothing logged.
    engineexceptiontests::g_Reports.clear();
    log.clear();
    managed::Ref<managed::String> notAnException = managed::String::NewUTF8("thrown");
    managed::AppDomain::ReportUnhandledException(notAnException.Get(), false);
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(engineexceptiontests::g_Reports.size(), 1u);
    EXPECT_EQ(engineexceptiontests::g_Reports[0], "<null>|<null>|<null>");

    // Registering again adds the same cached delegate again.
    reg->Invoke(nullptr, nullptr, ex);
    EXPECT_EQ(QuarnEngine::UnhandledExceptionHandler::GetCachedHandler(), cached);
    engineexceptiontests::g_Reports.clear();
    managed::AppDomain::ReportUnhandledException(notAnException.Get(), false);
    EXPECT_EQ(engineexceptiontests::g_Reports.size(), 2u);
    managed::AppDomain::get_CurrentDomain()->remove_UnhandledException(cached);
    managed::AppDomain::get_CurrentDomain()->remove_UnhandledException(cached);

    EXPECT_EQ(apitest::RaisedClass([] { QuarnEngine::UnhandledExceptionHandler::HandleUnhandledException(nullptr, nullptr); }),
              "NullReferenceException");
}

TEST_F(EngineExceptionTest, AnExceptionLeavingAManagedThreadReachesTheCatcher)
{
    managed::Image* tests = managed::GetOrCreateImage("QuarnEngineApiTests.dll");
    managed::Class* holder = managed::CreateClass(tests, "ApiTests", "ThreadBodies");
    holder->parent = managed::Corlib().object;
    managed::Method* body = managed::AddMethod(holder, "Run", &engineexceptiontests::ThreadBody);
    QuarnEngine::UnhandledExceptionHandler::RegisterUECatcher();
    {
        managed::Ref<managed::Delegate> start = managed::Delegate::Create(nullptr, body);
        managed::Ref<managed::ManagedThread> thread = managed::ManagedThread::Create(start.Get());
        thread->Start();
        thread->Join();
    }
    managed::AppDomain::get_CurrentDomain()->remove_UnhandledException(
        QuarnEngine::UnhandledExceptionHandler::GetCachedHandler());
    auto& log = apitest::NativeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "from a thread");
    ASSERT_EQ(engineexceptiontests::g_Reports.size(), 1u);
    EXPECT_EQ(engineexceptiontests::g_Reports[0], "QuarnEngine.QuarnException|from a thread|stack");
}

TEST_F(EngineExceptionTest, PrintExceptionLogsOutermostFirstWithoutReporting)
{
    managed::Ref<managed::Exception> e = engineexceptiontests::Nested();
    QuarnEngine::UnhandledExceptionHandler::PrintException(nullptr, e.Get());
    auto& log = apitest::NativeLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].text, "outer");
    EXPECT_EQ(log[2].text, "innermost");
    EXPECT_TRUE(engineexceptiontests::g_Reports.empty());
}

TEST_F(EngineExceptionTest, FormatHelperForwardsToCompositeFormatting)
{
    managed::Ref<managed::BoxedValue> f = managed::Box(1.5f);
    managed::Ref<managed::String> name = managed::String::NewUTF8("n");
    managed::Object* args[] = {f.Get(), name.Get()};
    EXPECT_EQ(apitest::Utf8(QuarnEngine::FormatHelper::Format(u"{0:F2}|{1,3}|{{x}}|{0}", args, 2).Get()),
              "1.50|  n|{x}|1.5");
    struct Bad
    {
        const char16_t* text;
    } bad[] = {{u"{2}"}, {u"{0"}, {u"}"}, {u"{-1}"}, {u"{0,}"}, {u"{a}"}};
    for (const Bad& b : bad)
        EXPECT_EQ(apitest::RaisedClass([&] { QuarnEngine::FormatHelper::Format(b.text, args, 2); }), "FormatException")
            << apitest::Utf8(managed::NewString(b.text).Get());
    managed::Ref<managed::String> fmt = managed::String::NewUTF8("{0}");
    EXPECT_EQ(apitest::RaisedClass([&] { QuarnEngine::FormatHelper::Format(fmt.Get(), nullptr); }),
              "ArgumentNullException");
}
