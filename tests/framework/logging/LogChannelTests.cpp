#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/logging/ConsoleLogListener.h"
#include "framework/logging/LogChannel.h"
#include "framework/logging/LogFileRecorder.h"
#include "framework/logging/LogSink.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/Runtime.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace fwlogtests
{
using VelmoraRuntime::LogChannel;
using VelmoraRuntime::LogItem;
using VelmoraRuntime::LogLevel;

// Records what reaches it; may be told to throw.
class Collector : public VelmoraRuntime::LogListener
{
    MANAGED_OBJECT(Collector)
public:
    explicit Collector(std::string tag = "c") : m_Tag(std::move(tag)) {}
    void OnLog(LogItem item) override
    {
        if (throws)
            managed::RaiseException("System", "InvalidOperationException", "listener failed");
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(m_Tag + ":" + fwtest::Utf8(item.ChannelName.Get()) + ":" +
                       std::to_string(int32_t(item.Level)) + ":" + fwtest::Utf8(item.Message.Get()));
        contexts.push_back(item.Context.Get());
    }
    std::mutex lock;
    std::vector<std::string> seen;
    std::vector<managed::Object*> contexts;
    bool throws = false;
    std::string m_Tag;
};

// A context object that is no engine object's wrapper.
managed::Ref<QuarnEngine::Object> MakeContext()
{
    return managed::New<QuarnEngine::Object>();
}

class LogChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::Start();
        LogChannel::ClearListeners();
        LogChannel::ClearLevelFlags();
        channel = LogChannel::Get("Net");
    }
    void TearDown() override { LogChannel::ClearListeners(); }
    managed::Ref<LogChannel> channel;
};

TEST_F(LogChannelTest, OneChannelPerExactName)
{
    managed::Ref<LogChannel> again = LogChannel::Get(fwtest::Str("Net").Get());
    EXPECT_EQ(channel.Get(), again.Get());
    EXPECT_NE(channel.Get(), LogChannel::Get("net").Get());
    EXPECT_EQ("Net", fwtest::Utf8(channel->GetName().Get()));
    EXPECT_EQ(LogChannel::GetSink(), channel->GetDispatcher());
    EXPECT_EQ("ArgumentNullException", fwtest::RaisedClass([] { LogChannel::Get(static_cast<const managed::String*>(nullptr)); }));
}

TEST_F(LogChannelTest, ChannelsFromManyThreadsAreOnePerName)
{
    std::vector<LogChannel*> got(8 * 50);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                got[size_t(t * 50 + i)] = LogChannel::Get(("threaded" + std::to_string(i)).c_str()).Get();
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 1; t < 8; ++t)
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(got[size_t(i)], got[size_t(t * 50 + i)]);
}

TEST_F(LogChannelTest, WithoutListenersTheMessageAndContextGoToTheEngineLog)
{
    managed::Ref<QuarnEngine::Object> context = MakeContext();
    channel->Warning(context.Get(), fwtest::Str("careful").Get());
    channel->Error(fwtest::Str("broken").Get());
    channel->Log(LogLevel(7), fwtest::Str("seven").Get());
    channel->Verbose(fwtest::Str("quiet").Get());
    channel->Log(LogLevel(-1), fwtest::Str("negative").Get());
    ASSERT_EQ(5u, fwtest::EngineLog().size());
    const struct
    {
        int32_t type;
        const char* text;
    } expected[] = {{2, "careful"}, {0, "broken"}, {3, "seven"}, {3, "quiet"}, {3, "negative"}};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(expected[i].type, fwtest::EngineLog()[i].type) << i;
        EXPECT_EQ(expected[i].text, fwtest::EngineLog()[i].text) << i;
    }
    EXPECT_EQ(context.Get(), fwtest::EngineLog()[0].context);
    EXPECT_EQ(nullptr, fwtest::EngineLog()[1].context);
}

TEST_F(LogChannelTest, TheConsoleListenerWritesOneLineWithoutContext)
{
    managed::Ref<VelmoraRuntime::ConsoleLogListener> console = managed::New<VelmoraRuntime::ConsoleLogListener>();
    LogChannel::AddListener(console.Get());
    managed::Ref<QuarnEngine::Object> context = MakeContext();
    channel->Warning(context.Get(), fwtest::Str("careful").Get());
    channel->Info(fwtest::Str("fyi").Get());
    channel->Verbose(fwtest::Str("detail").Get());
    channel->Log(LogLevel(7), fwtest::Str("seven").Get());
    channel->Log(LogLevel(-3), fwtest::Str("minus").Get());
    channel->Error(fwtest::Str("bad").Get());
    ASSERT_EQ(6u, fwtest::EngineLog().size());
    std::regex line(R"(\[Net\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} careful)");
    EXPECT_TRUE(std::regex_match(fwtest::EngineLog()[0].text, line)) << fwtest::EngineLog()[0].text;
    EXPECT_EQ(nullptr, fwtest::EngineLog()[0].context);
    const int32_t types[] = {2, 3, 3, 0, 0, 0};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(types[i], fwtest::EngineLog()[i].type) << fwtest::EngineLog()[i].text;
}

TEST_F(LogChannelTest, TheRecordCarriesTheLocalTime)
{
    managed::Ref<Collector> c = managed::New<Collector>();
    LogChannel::AddListener(c.Get());
    int64_t before = managed::DateTime::get_Now().get_Ticks();
    LogItem seen;
    struct Keep : VelmoraRuntime::LogListener
    {
        LogItem* out;
        explicit Keep(LogItem* o) : out(o) {}
        void OnLog(LogItem item) override { *out = item; }
    };
    managed::Ref<Keep> keep = managed::New<Keep>(&seen);
    LogChannel::AddListener(keep.Get());
    channel->Info(fwtest::Str("now").Get());
    int64_t after = managed::DateTime::get_Now().get_Ticks();
    EXPECT_LE(before, seen.RecordTime.get_Ticks());
    EXPECT_GE(after, seen.RecordTime.get_Ticks());
    EXPECT_EQ(LogLevel::Info, seen.Level);
}

TEST_F(LogChannelTest, ListenersRunInOrderWithDuplicatesAndRemovalTakesTheFirst)
{
    managed::Ref<Collector> a = managed::New<Collector>("a");
    managed::Ref<Collector> b = managed::New<Collector>("b");
    LogChannel::AddListener(a.Get());
    LogChannel::AddListener(b.Get());
    LogChannel::AddListener(a.Get());
    managed::Ref<QuarnEngine::Object> context = MakeContext();
    channel->Info(context.Get(), fwtest::Str("one").Get());
    EXPECT_EQ((std::vector<std::string>{"a:Net:1:one", "a:Net:1:one"}), a->seen);
    EXPECT_EQ((std::vector<std::string>{"b:Net:1:one"}), b->seen);
    EXPECT_EQ(context.Get(), b->contexts[0]);
    EXPECT_TRUE(fwtest::EngineLog().empty());

    EXPECT_TRUE(LogChannel::RemoveListener(a.Get()));
    EXPECT_EQ(2, LogChannel::GetSink()->GetListenerCount());
    EXPECT_TRUE(LogChannel::RemoveListener(a.Get()));
    EXPECT_FALSE(LogChannel::RemoveListener(a.Get()));
    EXPECT_TRUE(LogChannel::RemoveListener(b.Get()));
    channel->Warning(fwtest::Str("alone").Get());
    ASSERT_EQ(1u, fwtest::EngineLog().size());
    EXPECT_EQ("alone", fwtest::EngineLog()[0].text);
}

TEST_F(LogChannelTest, AThrowingListenerStopsTheDeliveryAndReachesTheCaller)
{
    managed::Ref<Collector> first = managed::New<Collector>("first");
    managed::Ref<Collector> failing = managed::New<Collector>("failing");
    managed::Ref<Collector> last = managed::New<Collector>("last");
    failing->throws = true;
    LogChannel::AddListener(first.Get());
    LogChannel::AddListener(failing.Get());
    LogChannel::AddListener(last.Get());
    EXPECT_EQ("InvalidOperationException", fwtest::RaisedClass([&] { channel->Error(fwtest::Str("x").Get()); }));
    EXPECT_EQ(1u, first->seen.size());
    EXPECT_TRUE(last->seen.empty());
}

TEST_F(LogChannelTest, FormatsAndRefusesBadFormats)
{
    managed::Ref<Collector> c = managed::New<Collector>();
    LogChannel::AddListener(c.Get());
    managed::Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, 2);
    args->SetRef(0, fwtest::Str("disk").Get());
    args->SetRef(1, managed::Box<int32_t>(42).Get());
    channel->WarningFormat(fwtest::Str("{0} at {1,4}%").Get(), args.Get());
    channel->ErrorFormat(MakeContext().Get(), fwtest::Str("[{1:D3}]").Get(), args.Get());
    EXPECT_EQ((std::vector<std::string>{"c:Net:2:disk at   42%", "c:Net:3:[042]"}), c->seen);
    EXPECT_EQ("FormatException", fwtest::RaisedClass([&] { channel->InfoFormat(fwtest::Str("{2}").Get(), args.Get()); }));
    EXPECT_EQ("FormatException", fwtest::RaisedClass([&] { channel->InfoFormat(fwtest::Str("{0").Get(), args.Get()); }));
    EXPECT_EQ(2u, c->seen.size());
}

TEST_F(LogChannelTest, ExceptionsAreLoggedWithTheirFullText)
{
    managed::Ref<Collector> c = managed::New<Collector>();
    LogChannel::AddListener(c.Get());
    managed::Ref<managed::Exception> e =
        managed::NewException(managed::GetCorlib(), "System", "ArgumentException", "bad argument");
    channel->Exception(e.Get());
    ASSERT_EQ(1u, c->seen.size());
    EXPECT_EQ("c:Net:3:System.ArgumentException: bad argument", c->seen[0]);
    EXPECT_EQ("NullReferenceException", fwtest::RaisedClass([&] { channel->Exception(nullptr); }));
    EXPECT_EQ(1u, c->seen.size());
}

TEST_F(LogChannelTest, LevelFlagsAreStoredAndFilterNothing)
{
    managed::Ref<Collector> c = managed::New<Collector>();
    LogChannel::AddListener(c.Get());
    EXPECT_FALSE(LogChannel::IsLevelFlagSet(LogLevel::Verbose));
    LogChannel::SetLevelFlag(LogLevel::Verbose, true);
    LogChannel::SetLevelFlag(LogLevel(35), true); // bit 3, as Error
    EXPECT_TRUE(LogChannel::IsLevelFlagSet(LogLevel::Verbose));
    EXPECT_TRUE(LogChannel::IsLevelFlagSet(LogLevel::Error));
    channel->Verbose(fwtest::Str("v").Get());
    channel->Error(fwtest::Str("e").Get());
    LogChannel::SetLevelFlag(LogLevel::Verbose, false);
    EXPECT_FALSE(LogChannel::IsLevelFlagSet(LogLevel::Verbose));
    LogChannel::ClearLevelFlags();
    EXPECT_FALSE(LogChannel::IsLevelFlagSet(LogLevel::Error));
    channel->Verbose(fwtest::Str("v").Get());
    EXPECT_EQ(3u, c->seen.size());
}

// Records come from several threads while listeners are added and removed on this one.
TEST_F(LogChannelTest, RecordsFromManyThreadsWhileListenersChange)
{
    managed::Ref<Collector> steady = managed::New<Collector>("steady");
    LogChannel::AddListener(steady.Get());
    managed::Ref<VelmoraRuntime::LogFileRecorder> recorder =
        VelmoraRuntime::LogFileRecorder::Create(fwtest::Str("/tmp/fw66-unused.log").Get());
    LogChannel::AddListener(recorder.Get());
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            managed::Ref<LogChannel> own = LogChannel::Get(("worker" + std::to_string(t)).c_str());
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 200; ++i)
                own->LogText(LogLevel::Info, "record");
        });
    go = true;
    for (int i = 0; i < 200; ++i)
    {
        managed::Ref<Collector> passing = managed::New<Collector>("passing");
        LogChannel::AddListener(passing.Get());
        EXPECT_TRUE(LogChannel::RemoveListener(passing.Get()));
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(1600u, steady->seen.size());
    EXPECT_EQ(1600u, recorder->GetLines().size());
}

class LogFileRecorderTest : public LogChannelTest
{
protected:
    void SetUp() override
    {
        LogChannelTest::SetUp();
        char pattern[] = "/tmp/fw66-recorderXXXXXX";
        root = mkdtemp(pattern);
        fwtest::Engine().persistentDataPath = root + "/persistent/data";
        VelmoraRuntime::Scheduler::ClearAll();
    }
    void TearDown() override
    {
        VelmoraRuntime::Scheduler::ClearAll();
        LogChannelTest::TearDown();
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Frame(float time)
    {
        fwtest::Engine().time = time;
        VelmoraRuntime::Scheduler::Drain();
    }
    std::string root;
};

TEST_F(LogFileRecorderTest, TheDefaultRecorderRewritesItsFileAtMostOncePerSecond)
{
    managed::Ref<VelmoraRuntime::LogFileRecorder> recorder = VelmoraRuntime::LogFileRecorder::Create();
    std::string path = root + "/persistent/data/Logs/velmora.log";
    EXPECT_EQ(path, fwtest::Utf8(recorder->GetFilePath().Get()));
    struct stat st;
    EXPECT_EQ(0, stat((root + "/persistent/data/Logs").c_str(), &st));
    EXPECT_EQ(1, VelmoraRuntime::Scheduler::GetFrameListenerCount());
    LogChannel::AddListener(recorder.Get());

    channel->Warning(fwtest::Str("first é").Get());
    Frame(0.5f);
    EXPECT_NE(0, access(path.c_str(), F_OK)); // nothing written before a second of game time
    Frame(1.0f);
    std::string first = ReadFile(path);
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(Warning \[Net\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} first é\n)")))
        << first;
    channel->Log(LogLevel(9), fwtest::Str("second").Get());
    Frame(1.9f);
    EXPECT_EQ(first, ReadFile(path));
    Frame(2.0f);
    std::string both = ReadFile(path);
    EXPECT_EQ(0u, both.find(first));
    EXPECT_NE(std::string::npos, both.find("\n9 [Net] "));
    EXPECT_EQ('\n', both.back());
    EXPECT_EQ(2.0f, recorder->GetLastFlushTime());

    recorder->Truncate();
    EXPECT_EQ("", ReadFile(path));
    Frame(3.0f);
    EXPECT_EQ(both, ReadFile(path));
}

TEST_F(LogFileRecorderTest, AFileErrorIsLoggedByTheDrainAndRetriedWhole)
{
    std::string path = root + "/missing/folder/log.txt";
    managed::Ref<VelmoraRuntime::LogFileRecorder> recorder =
        VelmoraRuntime::LogFileRecorder::Create(fwtest::Str(path.c_str()).Get());
    EXPECT_EQ(0, VelmoraRuntime::Scheduler::GetFrameListenerCount());
    recorder->OnLog(LogItem{fwtest::Str("Disk"), LogLevel::Error, managed::DateTime(), fwtest::Str("lost?"), nullptr});
    fwtest::Engine().time = 5;
    EXPECT_EQ("IOException", fwtest::RaisedClass([&] { recorder->Update(); }));
    EXPECT_EQ(0.0f, recorder->GetLastFlushTime());
    EXPECT_EQ("IOException", fwtest::RaisedClass([&] { recorder->Truncate(); }));

    // Through the drain: the error is logged on the scheduler's channel and the listener goes.
    managed::Ref<VelmoraRuntime::LogFileRecorder> held = recorder;
    VelmoraRuntime::Scheduler::AddFrameListener([held] { held->Update(); });
    Frame(5);
    ASSERT_EQ(1u, fwtest::EngineLog().size());
    EXPECT_EQ(0, fwtest::EngineLog()[0].type);
    EXPECT_NE(std::string::npos, fwtest::EngineLog()[0].text.find("System.IO.IOException: Could not open file"));

    ASSERT_EQ(0, system(("mkdir -p '" + root + "/missing/folder'").c_str()));
    recorder->Update();
    EXPECT_EQ("Error [Disk] 0001-01-01 00:00:00.000 lost?\n", ReadFile(path));
    EXPECT_EQ(1u, recorder->GetLines().size());
}

TEST_F(LogFileRecorderTest, TheBaseFolderFollowsThePlatform)
{
    fwtest::Engine().dataPath = root + "/project/Assets";
    fwtest::Engine().platform = 0; // an editor: next to the data folder
    managed::Ref<VelmoraRuntime::LogFileRecorder> editor = VelmoraRuntime::LogFileRecorder::Create();
    EXPECT_EQ(root + "/project/Logs/velmora.log", fwtest::Utf8(editor->GetFilePath().Get()));
    fwtest::Engine().platform = 13; // elsewhere: the working directory
    managed::Ref<VelmoraRuntime::LogFileRecorder> other = VelmoraRuntime::LogFileRecorder::Create();
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    EXPECT_EQ(std::string(cwd) + "/Logs/velmora.log", fwtest::Utf8(other->GetFilePath().Get()));
    rmdir((std::string(cwd) + "/Logs").c_str());
    EXPECT_EQ("/a/c", VelmoraRuntime::LogFileRecorder::FullPath("/a/./b/../c/"));
}
} // namespace fwlogtests
