#include <cstdlib>
#include <set>
#include <vector>
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/api/Logger.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "lua/runtime/CString.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LengthStringPool.h"
#include "platform/managed/Boxed.h"
#include "platform/managed/DateTime.h"
#include "tests/lua/runtime/TextHelperFixture.h"

namespace luatexttest
{
using VelmoraLua::Debugger;
using VelmoraLua::LengthStringPool;

namespace debuggertest
{
struct EngineLine
{
    int type;
    std::string text;
};
std::vector<EngineLine>& EngineLog()
{
    static std::vector<EngineLine> lines;
    return lines;
}
void InternalLog(QuarnEngine::LogType t, managed::String* message, QuarnEngine::Object*)
{
    EngineLog().push_back({int(t), U8(message)});
}
int32_t gFrame = 0;
int32_t FrameCount() { return gFrame; }
int64_t gWallClock = 0;
int64_t WallClock() { return gWallClock; }

// 2026-01-01 at h:m:s.ms UTC, in nanoseconds since the Unix epoch.
int64_t At(int h, int m, int s, int ms)
{
    const int64_t days = 20454;
    return ((days * 86400 + h * 3600 + m * 60 + s) * 1000 + ms) * 1000000;
}

struct Entry
{
    std::string line;
    std::string stack;
    int32_t level;
    managed::String* object;
};

class RecordingSink : public VelmoraLua::LogSink
{
public:
    void Write(managed::String* line, managed::String* stackTrace, int32_t level) override
    {
        entries.push_back({U8(line), U8(stackTrace), level, line});
        if (keepLines)
            kept.push_back(managed::Ref<managed::String>(line));
    }
    std::vector<Entry> entries;
    bool keepLines = false;
    std::vector<managed::Ref<managed::String>> kept;
};

// Reads the line and remembers which string objects carried lines, without allocating.
class ReadingSink : public VelmoraLua::LogSink
{
public:
    void Write(managed::String* line, managed::String*, int32_t level) override
    {
        for (int32_t i = 0; i < line->GetLength(); ++i)
            checksum += line->GetChars()[i];
        checksum += uint32_t(level);
        if (count < kMaxSeen)
            seen[count] = line;
        ++count;
    }
    static const int kMaxSeen = 4096;
    managed::String* seen[kMaxSeen];
    int count = 0;
    uint32_t checksum = 0;
};

managed::Class* TestClass()
{
    static managed::Class* c = [] {
        managed::Class* k = managed::CreateClass(managed::GetOrCreateImage("LuaTextTests.dll"), "Game", "Caller");
        k->parent = managed::Corlib().object;
        managed::CreateMethod(k, "Run");
        return k;
    }();
    return c;
}
} // namespace debuggertest

class DebuggerTest : public TextHelperTest
{
protected:
    void SetUp() override
    {
        TextHelperTest::SetUp();
        static bool once = [] {
            QuarnEngine::RegisterScriptingApiFoundations();
            managed::RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_Log", &debuggertest::InternalLog);
            managed::RegisterTypedInternalCall(Debugger::kFrameCountCall, &debuggertest::FrameCount);
            setenv("TZ", "UTC", 1);
            managed::ResetLocalTimeZone();
            return true;
        }();
        (void)once;
        managed::SetWallClock(&debuggertest::WallClock);
        debuggertest::gWallClock = debuggertest::At(9, 5, 7, 4);
        debuggertest::gFrame = 1000;
        debuggertest::EngineLog().clear();
        Debugger::set_toEngineLog(false);
        sink = managed::New<debuggertest::RecordingSink>();
        Debugger::set_logSink(sink.Get());
    }
    void TearDown() override
    {
        Debugger::set_logSink(nullptr);
        Debugger::set_toEngineLog(true);
        managed::SetWallClock(nullptr);
    }
    managed::Ref<debuggertest::RecordingSink> sink;
};

TEST_F(DebuggerTest, LinePrefixCarriesTimeAndFrameFields)
{
    Debugger::Log(S("hello").Get());
    ASSERT_EQ(sink->entries.size(), 1u);
    EXPECT_EQ(sink->entries[0].line, "09:05:07.4 [1] hello");

    struct Case
    {
        int h, m, s, ms, frame;
        const char* line;
    };
    const Case cases[] = {
        {23, 59, 59, 999, 998, "23:59:59.999 [998] x"},
        {0, 0, 0, 0, 999, "00:00:00.0 [0] x"},
        {12, 30, 5, 50, 1997, "12:30:05.50 [998] x"},
        {1, 2, 3, 120, 0, "01:02:03.120 [0] x"},
    };
    for (const Case& c : cases)
    {
        debuggertest::gWallClock = debuggertest::At(c.h, c.m, c.s, c.ms);
        debuggertest::gFrame = c.frame;
        Debugger::Log(S("x").Get());
        EXPECT_EQ(sink->entries.back().line, c.line);
    }
}

TEST_F(DebuggerTest, SinkLevelsAndStackTexts)
{
    managed::LocatedFrameScope frame(managed::FindMethod(debuggertest::TestClass(), "Run", -1), "Game/Caller.cs", 12);
    Debugger::Log(S("a").Get());
    Debugger::LogWarning(S("b").Get());
    Debugger::LogError(S("c").Get());
    ASSERT_EQ(sink->entries.size(), 3u);
    EXPECT_EQ(sink->entries[0].level, 3);
    EXPECT_EQ(sink->entries[0].stack, "");
    EXPECT_EQ(sink->entries[1].level, 2);
    EXPECT_NE(sink->entries[1].stack.find("Game.Caller:Run"), std::string::npos) << sink->entries[1].stack;
    EXPECT_EQ(sink->entries[2].level, 0);
    EXPECT_NE(sink->entries[2].stack.find("Game.Caller:Run"), std::string::npos) << sink->entries[2].stack;

    managed::Ref<managed::Exception> e = managed::NewException(managed::GetCorlib(), "System", "InvalidOperationException", "went wrong");
    e->m_StackTrace = S("at Game.Caller:Run ()");
    Debugger::LogException(e.Get());
    EXPECT_EQ(sink->entries.back().level, 4);
    EXPECT_EQ(sink->entries.back().line, "09:05:07.4 [1] went wrong");
    EXPECT_EQ(sink->entries.back().stack, "at Game.Caller:Run ()");
    EXPECT_EQ(U8(Debugger::get_exceptionStack().Get()), "at Game.Caller:Run ()");
    Debugger::LogException(S("while loading: ").Get(), e.Get());
    EXPECT_EQ(sink->entries.back().line, "09:05:07.4 [1] while loading: went wrong");
    Debugger::LogException(nullptr, e.Get());
    EXPECT_EQ(sink->entries.back().line, "09:05:07.4 [1] went wrong");
    EXPECT_EQ(RaisedClass([] { Debugger::LogException(nullptr); }), "System.NullReferenceException");
}

TEST_F(DebuggerTest, TheSixFormsAndTheirErrors)
{
    managed::Ref<managed::Object> one = managed::Box<int32_t>(1);
    managed::Ref<managed::Object> two = managed::Box<int32_t>(2);
    managed::Ref<managed::Object> three = managed::Box<int32_t>(3);
    Debugger::Log(S("{0}").Get(), one.Get());
    Debugger::LogWarning(S("{0}+{1}").Get(), one.Get(), two.Get());
    Debugger::LogError(S("{2}{1}{0}").Get(), one.Get(), two.Get(), three.Get());
    managed::Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, 2);
    args->SetRef(0, S("p").Get());
    args->SetRef(1, two.Get());
    Debugger::Log(S("{0}/{1}").Get(), args.Get());
    Debugger::Log(static_cast<managed::Object*>(three.Get()));
    ASSERT_EQ(sink->entries.size(), 5u);
    EXPECT_EQ(sink->entries[0].line, "09:05:07.4 [1] 1");
    EXPECT_EQ(sink->entries[1].line, "09:05:07.4 [1] 1+2");
    EXPECT_EQ(sink->entries[2].line, "09:05:07.4 [1] 321");
    EXPECT_EQ(sink->entries[3].line, "09:05:07.4 [1] p/2");
    EXPECT_EQ(sink->entries[4].line, "09:05:07.4 [1] 3");

    EXPECT_EQ(RaisedClass([] { Debugger::Log(static_cast<const managed::String*>(nullptr)); }),
              "System.NullReferenceException");
    EXPECT_EQ(RaisedClass([] { Debugger::LogWarning(static_cast<managed::Object*>(nullptr)); }),
              "System.NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { Debugger::LogError(S("{1}").Get(), one.Get()); }), "System.FormatException");
    EXPECT_EQ(RaisedClass([&] { Debugger::Log(S("{0").Get(), one.Get()); }), "System.FormatException");
    EXPECT_EQ(sink->entries.size(), 5u) << "nothing logged on errors";
    // The next line is whole again.
    Debugger::Log(S("after").Get());
    EXPECT_EQ(sink->entries.back().line, "09:05:07.4 [1] after");
}

TEST_F(DebuggerTest, DestinationsEngineLogSinkOrNowhere)
{
    Debugger::set_toEngineLog(true);
    Debugger::Log(S("to engine").Get());
    Debugger::LogWarning(S("warn").Get());
    Debugger::LogError(S("err").Get());
    managed::Ref<managed::Exception> e = managed::NewException(managed::GetCorlib(), "System", "Exception", "boom");
    e->m_StackTrace = S("trace text");
    Debugger::set_exceptionStack(S("old").Get());
    Debugger::LogException(e.Get());
    EXPECT_TRUE(sink->entries.empty()) << "the engine log wins over the sink";
    std::vector<debuggertest::EngineLine>& log = debuggertest::EngineLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].type, 3);
    EXPECT_EQ(log[0].text, "09:05:07.4 [1] to engine");
    EXPECT_EQ(log[1].type, 2);
    EXPECT_EQ(log[2].type, 0);
    EXPECT_EQ(log[3].type, 0) << "exceptions go to the error log";
    EXPECT_EQ(log[3].text, "09:05:07.4 [1] boom");
    EXPECT_EQ(U8(Debugger::get_exceptionStack().Get()), "trace text");

    Debugger::set_toEngineLog(false);
    Debugger::set_logSink(nullptr);
    Debugger::Log(S("nowhere").Get());
    Debugger::LogError(S("nowhere").Get());
    EXPECT_EQ(log.size(), 4u);
    EXPECT_TRUE(sink->entries.empty());
}

TEST_F(DebuggerTest, LinesReusePooledStringsAndKeptLinesNeverChange)
{
    Debugger::EnsureInitialized();
    // "09:05:07.4 [1] " is 15 characters: a 20-character message makes a 35-character line.
    const int32_t length = 35;
    EXPECT_GE(LengthStringPool::GetPooledCount(length), 8) << "24..69 are preallocated";
    Debugger::Log(S("twenty chars message").Get());
    Debugger::Log(S("twenty chars massage").Get());
    ASSERT_EQ(sink->entries.size(), 2u);
    EXPECT_EQ(sink->entries[0].line.size(), size_t(length));
    // The second line comes from the queue's head, the first went to its tail.
    EXPECT_NE(sink->entries[0].object, sink->entries[1].object);

    // A line of 1024 characters or more is a new string each time.
    std::string longText(1100, 'z');
    Debugger::Log(S(longText.c_str()).Get());
    Debugger::Log(S(longText.c_str()).Get());
    EXPECT_EQ(sink->entries[2].line.size(), longText.size() + 15);
    EXPECT_EQ(LengthStringPool::GetPooledCount(int32_t(longText.size() + 15)), 0);

    // A sink that keeps its lines: their text stays as written, however many lines follow.
    sink->keepLines = true;
    sink->entries.clear();
    for (int i = 0; i < 30; ++i)
    {
        std::string m = "kept line " + std::to_string(100 + i);
        Debugger::Log(S(m.c_str()).Get());
    }
    ASSERT_EQ(sink->kept.size(), 30u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(U8(sink->kept[size_t(i)].Get()), "09:05:07.4 [1] kept line " + std::to_string(100 + i));
}

TEST_F(DebuggerTest, SteadyStateLoggingAllocatesNothing)
{
    managed::Ref<debuggertest::ReadingSink> reader = managed::New<debuggertest::ReadingSink>();
    Debugger::set_logSink(reader.Get());
    const int kLengths = 10;
    managed::Ref<managed::String> messages[kLengths];
    for (int i = 0; i < kLengths; ++i)
        messages[i] = S(std::string(size_t(5 + 4 * i), char('a' + i)).c_str());
    auto round = [&](int lines) {
        for (int i = 0; i < lines; ++i)
        {
            debuggertest::gFrame = 1000 + (i % 3); // frame fields of one width
            debuggertest::gWallClock = debuggertest::At(10, 11, 12, 100 + (i % 800));
            Debugger::Log(messages[i % kLengths].Get());
        }
    };
    round(100);
    std::set<managed::String*> firstRound(reader->seen, reader->seen + reader->count);

    MemoryManager& mm = GetMemoryManager();
    BaseAllocator* heap = mm.GetAllocator(kMemManaged);
    auto liveCount = [&] {
        long total = 0;
        for (int i = 0; i < mm.GetAllocatorCount(); ++i)
            total += mm.GetAllocatorAt(i)->GetNumberOfAllocations();
        return total;
    };
    // Lift the managed heap's total to its peak, so that any allocation made while logging,
    // even one freed again, raises the peak.
    size_t gap = heap->GetPeakAllocatedMemorySize() - heap->GetAllocatedMemorySize();
    void* filler = gap > 0 ? AllocateMemory(gap, 16, kMemManaged, 0, __FILE__, __LINE__) : nullptr;
    size_t peakBefore = heap->GetPeakAllocatedMemorySize();
    size_t bytesBefore = heap->GetAllocatedMemorySize();
    long liveBefore = liveCount();
    reader->count = 0;
    round(1000);
    EXPECT_EQ(heap->GetPeakAllocatedMemorySize(), peakBefore) << "an allocation happened while logging";
    EXPECT_EQ(heap->GetAllocatedMemorySize(), bytesBefore);
    EXPECT_EQ(liveCount(), liveBefore);
    int strangers = 0;
    for (int i = 0; i < reader->count && i < debuggertest::ReadingSink::kMaxSeen; ++i)
        strangers += firstRound.count(reader->seen[i]) == 0;
    EXPECT_EQ(strangers, 0) << "every line rode a string of the first round";
    EXPECT_EQ(reader->count, 1000);
    if (filler != nullptr)
        FreeMemory(filler, kMemManaged);
}
} // namespace luatexttest
