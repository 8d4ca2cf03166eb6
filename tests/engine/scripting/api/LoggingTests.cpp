#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/Logger.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/scripting/api/ApiTestSupport.h"

using QuarnEngine::Debug;
using QuarnEngine::Logger;
using QLogType = QuarnEngine::LogType;

namespace loggingtests
{
struct Entry
{
    std::string kind;
    int type;
    std::string text;
    managed::Object* context;
    managed::Object* format;
    managed::Object* args;
};
std::vector<Entry> g_Entries;

// A handler that records what reaches it.
class RecordingHandler : public QuarnEngine::LogHandler
{
    MANAGED_OBJECT(RecordingHandler)
public:
    void LogFormat(QLogType t, QuarnEngine::Object* context, managed::String* format, managed::Array* args) override
    {
        std::string first = args != nullptr && args->GetLength() > 0 && args->GetRef(0) != nullptr
                                ? apitest::Utf8(static_cast<managed::String*>(args->GetRef(0)))
                                : "";
        g_Entries.push_back({"format", int(t), apitest::Utf8(format) + "|" + first, context, format, args});
    }
    void LogException(managed::Exception* e, QuarnEngine::Object* context) override
    {
        g_Entries.push_back({"exception", 4, e != nullptr ? apitest::Utf8(e->m_Message.Get()) : "", context, nullptr,
                             nullptr});
    }
};

// The line drawing's native side, recorded.
struct Line
{
    QuarnEngine::Vector3 start, end;
    QuarnEngine::Color color;
    float duration;
    bool depthTest;
};
std::vector<Line> g_Lines;
void DrawLine(const QuarnEngine::Vector3* s, const QuarnEngine::Vector3* e, const QuarnEngine::Color* c, float d, bool t)
{
    g_Lines.push_back({*s, *e, *c, d, t});
}
int g_Breaks = 0;
void Break() { ++g_Breaks; }
bool IsDebugBuild() { return true; }

class LoggingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apitest::EnsureApiStarted();
        static bool registered = [] {
            managed::Image* tests = managed::GetOrCreateImage("QuarnEngineApiTests.dll");
            managed::ClassBuilder<RecordingHandler>(*tests, "ApiTests", "RecordingHandler")
                .Interface(QuarnEngine::LogHandler::StaticClass());
            managed::RegisterTypedInternalCall("QuarnEngine.Debug::INTERNAL_CALL_DrawLine", &DrawLine);
            managed::RegisterTypedInternalCall("QuarnEngine.Debug::Break", &Break);
            managed::RegisterTypedInternalCall("QuarnEngine.Debug::get_isDebugBuild", &IsDebugBuild);
            return true;
        }();
        (void)registered;
        g_Entries.clear();
        apitest::NativeLog().clear();
        g_Lines.clear();
        handler = managed::New<RecordingHandler>();
        logger = managed::New<Logger>(handler.Get());
    }
    managed::Ref<RecordingHandler> handler;
    managed::Ref<Logger> logger;
};

managed::Ref<managed::Exception> MakeException(const char* message)
{
    return managed::NewException(managed::GetCorlib(), "System", "InvalidOperationException", message);
}
} // namespace loggingtests

using loggingtests::g_Entries;
using loggingtests::LoggingTest;

TEST_F(LoggingTest, AfterConstructionEveryTypePasses)
{
    EXPECT_TRUE(logger->get_logEnabled());
    EXPECT_EQ(logger->get_filterLogType(), QLogType::Log);
    managed::Ref<managed::String> m = managed::String::NewUTF8("hi");
    for (int t = 0; t <= 4; ++t)
        logger->Log(QLogType(t), m.Get());
    ASSERT_EQ(g_Entries.size(), 5u);
    for (int t = 0; t <= 4; ++t)
    {
        EXPECT_EQ(g_Entries[size_t(t)].type, t);
        EXPECT_EQ(g_Entries[size_t(t)].text, "{0}|hi");
        EXPECT_EQ(g_Entries[size_t(t)].context, nullptr);
    }
}

TEST_F(LoggingTest, TheFilterPassesTypesUpToItsValueAndExceptionsAlways)
{
    struct Row
    {
        QLogType filter;
        bool enabled;
        const char* passes; // one letter per type 0..4
    } rows[] = {
        {QLogType::Log, true, "yyyyy"},     {QLogType::Warning, true, "yyynY"}, {QLogType::Error, true, "ynnnY"},
        {QLogType::Exception, true, "nnnnY"}, {QLogType::Log, false, "nnnnn"},
    };
    for (const Row& r : rows)
    {
        logger->set_filterLogType(r.filter);
        logger->set_logEnabled(r.enabled);
        for (int t = 0; t <= 4; ++t)
            EXPECT_EQ(logger->IsLogTypeAllowed(QLogType(t)), r.passes[t] != 'n') << int(r.filter) << " " << t;
    }
    // The exception operation follows the enabled flag only.
    logger->set_filterLogType(QLogType::Exception);
    logger->set_logEnabled(true);
    managed::Ref<managed::Exception> e = loggingtests::MakeException("bad");
    logger->LogException(e.Get(), nullptr);
    logger->Log(QLogType::Error, nullptr);
    ASSERT_EQ(g_Entries.size(), 1u);
    EXPECT_EQ(g_Entries[0].kind, "exception");
    logger->set_logEnabled(false);
    logger->LogException(e.Get(), nullptr);
    logger->Log(QLogType::Exception, nullptr);
    EXPECT_EQ(g_Entries.size(), 1u);
}

TEST_F(LoggingTest, ANullMessageBecomesTheNullTextAndFormatFormsPassTheirArrayUnchanged)
{
    logger->Log(QLogType::Log, nullptr);
    ASSERT_EQ(g_Entries.size(), 1u);
    EXPECT_EQ(g_Entries[0].text, "{0}|Null");
    managed::Ref<managed::String> f = managed::String::NewUTF8("{0}-{1}");
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().object, 2);
    managed::Ref<QuarnEngine::Object> ctx = managed::New<QuarnEngine::Object>();
    logger->LogFormat(QLogType::Warning, f.Get(), a.Get());
    logger->LogFormat(QLogType::Error, ctx.Get(), f.Get(), a.Get());
    ASSERT_EQ(g_Entries.size(), 3u);
    EXPECT_EQ(g_Entries[1].args, a.Get());
    EXPECT_EQ(g_Entries[1].format, f.Get());
    EXPECT_EQ(g_Entries[2].context, ctx.Get());
    // A boxed number's own text.
    managed::Ref<managed::BoxedValue> n = managed::Box(int32_t(42));
    logger->Log(QLogType::Log, n.Get(), ctx.Get());
    EXPECT_EQ(g_Entries[3].text, "{0}|42");
    EXPECT_EQ(g_Entries[3].context, ctx.Get());
}

TEST_F(LoggingTest, ANullHandlerRaisesOnTheFirstEntryThatPasses)
{
    logger->set_logHandler(nullptr);
    logger->set_logEnabled(false);
    EXPECT_EQ(apitest::RaisedClass([&] { logger->Log(QLogType::Log, nullptr); }), "");
    logger->set_logEnabled(true);
    EXPECT_EQ(apitest::RaisedClass([&] { logger->Log(QLogType::Log, nullptr); }), "NullReferenceException");
}

TEST_F(LoggingTest, DebugEntryPointsUseTheirLogTypes)
{
    Logger* defaultLogger = Debug::GetLogger();
    ASSERT_NE(defaultLogger, nullptr);
    EXPECT_EQ(Debug::GetLogger(), defaultLogger);
    managed::Ref<managed::String> m = managed::String::NewUTF8("m");
    managed::Ref<managed::String> f = managed::String::NewUTF8("<{0}>");
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().object, 1);
    a->SetRef(0, m.Get());
    managed::Ref<QuarnEngine::Object> ctx = managed::New<QuarnEngine::Object>();
    Debug::Log(m.Get());
    Debug::LogWithContext(m.Get(), ctx.Get());
    Debug::LogFormat(f.Get(), a.Get());
    Debug::LogFormatWithContext(ctx.Get(), f.Get(), a.Get());
    Debug::LogError(m.Get());
    Debug::LogErrorWithContext(m.Get(), ctx.Get());
    Debug::LogErrorFormat(f.Get(), a.Get());
    Debug::LogErrorFormatWithContext(ctx.Get(), f.Get(), a.Get());
    Debug::LogWarning(m.Get());
    Debug::LogWarningWithContext(m.Get(), ctx.Get());
    Debug::LogWarningFormat(f.Get(), a.Get());
    Debug::LogWarningFormatWithContext(ctx.Get(), f.Get(), a.Get());
    Debug::LogAssertion(m.Get());
    managed::Ref<managed::Exception> e = loggingtests::MakeException("oops");
    Debug::LogException(e.Get());
    Debug::LogExceptionWithContext(e.Get(), ctx.Get());
    const int types[] = {3, 3, 3, 3, 0, 0, 0, 0, 2, 2, 2, 2, 1, 4, 4};
    const bool withContext[] = {false, true, false, true, false, true, false, true,
                                false, true, false, true, false, false, true};
    auto& log = apitest::NativeLog();
    ASSERT_EQ(log.size(), 15u);
    for (size_t i = 0; i < 15; ++i)
    {
        EXPECT_EQ(log[i].type, types[i]) << i;
        EXPECT_EQ(log[i].context, withContext[i] ? ctx.Get() : nullptr) << i;
    }
    EXPECT_EQ(log[0].kind, "log");
    EXPECT_EQ(log[0].text, "m");
    EXPECT_EQ(log[2].text, "<m>");
    EXPECT_EQ(log[13].kind, "exception");
    EXPECT_EQ(log[13].text, "oops");

    // The logger's filter applies to the entry points.
    defaultLogger->set_filterLogType(QLogType::Error);
    Debug::Log(m.Get());
    Debug::LogFormatWithContext(ctx.Get(), f.Get(), a.Get());
    Debug::LogError(nullptr);
    defaultLogger->set_filterLogType(QLogType::Log);
    ASSERT_EQ(log.size(), 16u);
    EXPECT_EQ(log[15].text, "Null");
}

TEST_F(LoggingTest, ABadFormatRaisesTheFormatError)
{
    managed::Ref<managed::String> f = managed::String::NewUTF8("{1}");
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().object, 1);
    EXPECT_EQ(apitest::RaisedClass([&] { Debug::LogFormat(f.Get(), a.Get()); }), "FormatException");
    EXPECT_TRUE(apitest::NativeLog().empty());
}

TEST_F(LoggingTest, DebugLinesFillTheirDefaults)
{
    using QuarnEngine::Color;
    using QuarnEngine::Vector3;
    Debug::DrawRay(Vector3(1, 2, 3), Vector3(1, 1, 1));
    Debug::DrawLine(Vector3(0, 0, 0), Vector3(1, 0, 0));
    Debug::DrawLine(Vector3(0, 0, 0), Vector3(1, 0, 0), Color::get_red());
    Debug::DrawLine(Vector3(0, 0, 0), Vector3(1, 0, 0), Color::get_red(), 2);
    Debug::DrawRay(Vector3(0, 0, 0), Vector3(0, 1, 0), Color::get_green(), 3, false);
    Debug::DrawRay(Vector3(0, 0, 0), Vector3(0, 1, 0), Color::get_green(), 3);
    Debug::DrawRay(Vector3(0, 0, 0), Vector3(0, 1, 0), Color::get_green());
    auto& lines = loggingtests::g_Lines;
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].end.x, 2.0f);
    EXPECT_EQ(lines[0].end.z, 4.0f);
    EXPECT_EQ(lines[0].color.r, 1.0f);
    EXPECT_EQ(lines[0].color.b, 1.0f);
    EXPECT_EQ(lines[0].duration, 0.0f);
    EXPECT_TRUE(lines[0].depthTest);
    EXPECT_EQ(lines[1].color.g, 1.0f);
    EXPECT_EQ(lines[2].color.g, 0.0f);
    EXPECT_EQ(lines[3].duration, 2.0f);
    EXPECT_TRUE(lines[3].depthTest);
    EXPECT_FALSE(lines[4].depthTest);
    EXPECT_EQ(lines[4].end.y, 1.0f);
    EXPECT_TRUE(lines[5].depthTest);
    EXPECT_EQ(lines[6].duration, 0.0f);
    int breaks = loggingtests::g_Breaks;
    Debug::Break();
    EXPECT_EQ(loggingtests::g_Breaks, breaks + 1);
    EXPECT_TRUE(Debug::get_isDebugBuild());
    // A binding the native side does not provide raises the missing-method error.
    EXPECT_EQ(apitest::RaisedClass([] { Debug::ClearDeveloperConsole(); }), "MissingMethodException");
}
