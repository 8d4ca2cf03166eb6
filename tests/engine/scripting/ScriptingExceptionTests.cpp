#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/StackTraceUtility.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/scripting/ScriptingTestSupport.h"

using namespace scriptingtest;

namespace
{
struct Entry
{
    std::string message, stripped, trace, file;
    int32_t errorNum, line, mode, instanceID, identifier;
};
std::vector<Entry> gEntries;
void Record(const LogEntry& e, LogType, bool)
{
    gEntries.push_back({e.message.c_str(), e.strippedStackTrace.c_str(), e.stackTrace.c_str(), e.file.c_str(),
                        e.errorNum, e.line, e.mode, e.instanceID, e.identifier});
}

// The engine API's stack-trace utility, as far as the exception log uses it. Until a test
// switches it on it answers what the runtime's own texts would give, so the order of tests
// in one process does not matter.
enum class UtilityMode
{
    Absent,
    Decorate,
    Throw
};
UtilityMode gMode = UtilityMode::Absent;
std::vector<std::string> gProjectFolders;

std::string Utf8(managed::Object* s)
{
    return s != nullptr ? ScriptingStringToCoreString(static_cast<ScriptingStringPtr>(s)).c_str() : "";
}

class StackTraceUtility : public managed::Object
{
    MANAGED_OBJECT(StackTraceUtility)
public:
    static void Extract(managed::Object* e, managed::Object** message, managed::Object** trace)
    {
        auto* exception = static_cast<managed::Exception*>(e);
        if (gMode == UtilityMode::Throw)
            managed::RaiseException("System", "ArgumentException", "no");
        std::string m = Utf8(managed::GetExceptionMessage(exception).Get());
        std::string t = Utf8(exception->m_StackTrace.Get());
        if (gMode == UtilityMode::Decorate)
        {
            m = "[util] " + m;
            t = "[frames]\n" + t;
        }
        *message = ScriptingStringNew(m.c_str());
        *trace = ScriptingStringNew(t.c_str());
    }
    static managed::Ref<managed::String> Postprocess(managed::String* text, bool strip)
    {
        if (gMode == UtilityMode::Throw)
            managed::RaiseException("System", "InvalidOperationException", "no");
        std::string t = Utf8(text);
        if (gMode == UtilityMode::Decorate && strip)
            t = "stripped " + t;
        return managed::String::NewUTF8(t.c_str());
    }
    static void SetProjectFolder(managed::String* folder) { gProjectFolders.push_back(Utf8(folder)); }
    static managed::Ref<managed::String> ExtractStackTrace()
    {
        if (gMode == UtilityMode::Throw)
            managed::RaiseException("System", "InvalidOperationException", "no");
        return managed::String::NewUTF8(gMode == UtilityMode::Absent ? "" : "frames");
    }
};

class ScriptingExceptionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureStarted();
        // The engine's own utility class is registered with the API classes; these tests put
        // their double in its place under the same name and restore it afterwards.
        engineUtility = QuarnEngine::RegisterStackTraceUtility();
        engineUtilityName = engineUtility->name;
        engineUtility->name = "StackTraceUtility (engine's, set aside by the test)";
        gEntries.clear();
        gMode = UtilityMode::Absent;
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&Record);
        camera = ScriptingObjectNew(CameraClass());
    }
    void TearDown() override
    {
        EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&Record);
        gMode = UtilityMode::Absent;
        ScriptingGarbageCollect();
        engineUtility->name = engineUtilityName;
    }
    ScriptingExceptionPtr Explode()
    {
        ScriptingInvocation call(camera, "Explode");
        call.logException = false;
        ScriptingExceptionPtr ex = nullptr;
        call.Invoke(&ex, false);
        return ex;
    }
    static void RegisterUtility()
    {
        if (StackTraceUtility::StaticClass() != nullptr)
            return;
        managed::ClassBuilder<StackTraceUtility>(*managed::GetOrCreateImage("QuarnEngine.dll"), "QuarnEngine",
                                                 "StackTraceUtility")
            .Method("ExtractStringFromExceptionInternal", &StackTraceUtility::Extract)
            .Method("PostprocessStacktrace", &StackTraceUtility::Postprocess)
            .Method("SetProjectFolder", &StackTraceUtility::SetProjectFolder)
            .Method("ExtractStackTrace", &StackTraceUtility::ExtractStackTrace);
    }
    ScriptingObjectPtr camera = nullptr;
    managed::Class* engineUtility = nullptr;
    const char* engineUtilityName = nullptr;
};
} // namespace

TEST_F(ScriptingExceptionTest, OneExceptionEntryWithTheRuntimesTextsWhenNoUtilityIsRegistered)
{
    if (StackTraceUtility::StaticClass() != nullptr)
        GTEST_SKIP() << "the utility class was registered by an earlier test in this process";
    // Even a log type that asks for full traces does not replace the exception's own.
    StackTraceLogType saved = GetStackTraceLogType(LogType_Exception);
    SetStackTraceLogType(LogType_Exception, kStackTraceLogFull);
    ScriptingExceptionPtr ex = Explode();
    ASSERT_NE(ex, nullptr);
    std::string console = CaptureLogOf([&] { LogManagedException(ex, 77, "while testing: "); });
    SetStackTraceLogType(LogType_Exception, saved);

    ASSERT_EQ(gEntries.size(), 1u);
    const Entry& e = gEntries[0];
    EXPECT_EQ(e.message, "while testing: System.InvalidOperationException: boom");
    EXPECT_EQ(e.trace, "Tests.Camera:Explode ()\n");
    EXPECT_EQ(e.stripped, e.trace);
    EXPECT_EQ(e.file, "File information is not available");
    EXPECT_EQ(e.line, -1);
    EXPECT_EQ(e.mode, 0x20100);
    EXPECT_EQ(e.errorNum, 0);
    EXPECT_EQ(e.instanceID, 77);
    EXPECT_EQ(e.identifier, 0);
    EXPECT_NE(console.find("while testing: System.InvalidOperationException: boom\nTests.Camera:Explode ()"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("Stacktrace is not supported"), std::string::npos) << console;

    // No extra text, no prefix; a null exception logs nothing.
    LogManagedException(ex, 0, nullptr);
    ASSERT_EQ(gEntries.size(), 2u);
    EXPECT_EQ(gEntries[1].message, "System.InvalidOperationException: boom");
    LogManagedException(nullptr, 0, nullptr);
    EXPECT_EQ(gEntries.size(), 2u);
}

TEST_F(ScriptingExceptionTest, TheUtilityClassGivesTheTextsAndItsFailuresNeverRaise)
{
    RegisterUtility();
    ScriptingExceptionPtr ex = Explode();
    ASSERT_NE(ex, nullptr);

    gMode = UtilityMode::Decorate;
    LogManagedException(ex, 5, nullptr);
    ASSERT_EQ(gEntries.size(), 1u);
    EXPECT_EQ(gEntries[0].message, "[util] System.InvalidOperationException: boom");
    EXPECT_EQ(gEntries[0].trace, "[frames]\nTests.Camera:Explode ()\n");
    EXPECT_EQ(gEntries[0].stripped, "stripped [frames]\nTests.Camera:Explode ()\n");
    EXPECT_EQ(gEntries[0].mode, 0x20100);
    EXPECT_EQ(gEntries[0].instanceID, 5);
    // The project folder is offered once per process, at the first post-processing (which an
    // earlier test in the same process may have done before the class existed).
    size_t folders = gProjectFolders.size();
    EXPECT_LE(folders, 1u);
    LogManagedException(ex, 5, nullptr);
    EXPECT_EQ(gProjectFolders.size(), folders);

    // The utility throws: an error names the new exception's class, the entry is still written
    // with an empty record, nothing unwinds into native code.
    gEntries.clear();
    gMode = UtilityMode::Throw;
    LogManagedException(ex, 9, "extra ");
    ASSERT_EQ(gEntries.size(), 2u);
    EXPECT_EQ(gEntries[0].message, "Couldn't extract exception string from exception (another exception of class "
                                   "'ArgumentException' was thrown while processing the stack trace)");
    EXPECT_EQ(gEntries[0].mode, 1);
    EXPECT_EQ(gEntries[1].message, "extra ");
    EXPECT_EQ(gEntries[1].trace, "");
    EXPECT_EQ(gEntries[1].mode, 0x20100);
    EXPECT_EQ(gEntries[1].instanceID, 9);

    // Post-processing that throws leaves the output as it was and says so on the console.
    core::string out("kept");
    std::string console = CaptureLogOf([&] { PostprocessStackTrace("a\nb\n", out); });
    EXPECT_EQ(std::string(out.c_str()), "kept");
    EXPECT_NE(console.find("Failed to postprocess stacktrace\n"), std::string::npos) << console;
}

TEST_F(ScriptingExceptionTest, LogLinesTakeTheManagedStackTraceUnlessTheModeOrThreadSaysNo)
{
    RegisterUtility();
    gMode = UtilityMode::Decorate;
    struct Case
    {
        int32_t mode;
        const char* trace;
        const char* stripped;
    };
    const Case cases[] = {
        {kLogModeError, "frames\n[Player.cpp line 12]", "stripped frames\n[Player.cpp line 12]"},
        {kLogModeError | 0x4000, "frames", "stripped frames"},
        {kLogModeError | kLogModeNoStackTrace, "", ""},
    };
    for (const Case& c : cases)
    {
        core::string stripped(kMemString), trace(kMemString), file("Player.cpp", kMemString);
        int32_t line = 12;
        LogStackTraceCallback("message", stripped, trace, 0, file, line, c.mode, 0);
        EXPECT_STREQ(trace.c_str(), c.trace) << c.mode;
        EXPECT_STREQ(stripped.c_str(), c.stripped) << c.mode;
    }

    // A thread not attached to the runtime gets nothing.
    core::string stripped(kMemString), trace(kMemString), file("Worker.cpp", kMemString);
    std::thread worker([&] {
        int32_t line = 3;
        LogStackTraceCallback("message", stripped, trace, 0, file, line, kLogModeError, 0);
    });
    worker.join();
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(stripped.empty());

    // A failing extraction prints one console line and leaves both traces alone.
    gMode = UtilityMode::Throw;
    int32_t line = 1;
    std::string out = CaptureLogOf([&] { LogStackTraceCallback("m", stripped, trace, 0, file, line, kLogModeError, 0); });
    EXPECT_TRUE(trace.empty());
    EXPECT_NE(out.find("Failed to extract the managed stack trace"), std::string::npos) << out;
}

namespace
{
bool OneFixedStep()
{
    static int asked = 0;
    return asked++ % 2 == 0;
}
void RaiseManagedFromSlot()
{
    managed::RaiseException("System", "InvalidOperationException", "slot boom");
}
void RaiseCppFromSlot()
{
    throw std::runtime_error("slot gone wrong");
}
int gSlotsAfter = 0;
} // namespace

// The scripting runtime's slot guard owns what any player-loop slot raises: a managed exception
// is logged with the slot prefix, a C++ one too, and the frame goes on with the next slot; a row
// per kind of slot call (before, inside and after the fixed block, an extra slot, a display slot).
TEST_F(ScriptingExceptionTest, APlayerLoopSlotThatRaisesIsLoggedAndTheFrameGoesOn)
{
    PlayerLoopCallbacksRecord saved = PlayerLoopCallbacks;
    PlayerLoopSlotGuard savedGuard = GetPlayerLoopSlotGuard();
    for (auto& slot : PlayerLoopCallbacks.slots)
        slot = nullptr;
    InstallPlayerLoopSlotGuard();
    SetPlayerLoopFixedStepQuery(&OneFixedStep);
    gSlotsAfter = 0;
    PlayerLoopCallbacks[0] = &RaiseManagedFromSlot;
    PlayerLoopCallbacks[37] = &RaiseCppFromSlot;
    PlayerLoopCallbacks[kScriptUpdate] = [] {
        CallPlayerLoopSlot(kSpareSlot123);
        ++gSlotsAfter;
    };
    PlayerLoopCallbacks[kSpareSlot123] = &RaiseManagedFromSlot;
    PlayerLoopCallbacks[110] = [] { ++gSlotsAfter; };
    SetPlayerLoopDisplaySlot(kCanvasRenderDisplay, [](int32_t) { RaiseManagedFromSlot(); });
    gEntries.clear();
    std::string console = CaptureLogOf([] {
        EXPECT_NO_THROW(PlayerLoop());
        EXPECT_NO_THROW(CallPlayerLoopDisplaySlot(kCanvasRenderDisplay, 0));
    });
    PlayerLoopCallbacks = saved;
    SetPlayerLoopSlotGuard(savedGuard);
    SetPlayerLoopFixedStepQuery(nullptr);

    EXPECT_EQ(gSlotsAfter, 2) << "the core slot and a later one still ran";
    std::vector<std::string> messages;
    for (const Entry& e : gEntries)
        messages.push_back(e.message);
    const std::string managedLine = "A player-loop slot raised and the frame goes on: System.InvalidOperationException: slot boom";
    const std::string cppLine = "A player-loop slot raised and the frame goes on: slot gone wrong";
    EXPECT_EQ(messages, (std::vector<std::string>{managedLine, cppLine, managedLine, managedLine})) << console;
}
