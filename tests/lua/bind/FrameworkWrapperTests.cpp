// The framework foundation's generated wrappers driven from Lua: log channels (plain,
// formatted, with a context) reaching the listeners, scheduler posts and delays running as Lua
// functions on the drain, frame listeners with their handles, the frame timer, and the TCP
// message client echoing a frame through a loopback server; and a listed class whose module the
// program lacks (the engine's bundle manifest) left out of the binding.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <cstring>
#include "engine/scripting/api/Application.h"
#include "framework/logging/LogChannel.h"
#include "framework/net/ConnectionEvents.h"
#include "framework/net/TcpMessageClient.h"
#include "lua/runtime/LuaStack.h"
#include "platform/managed/Runtime.h"
#include "framework/scheduling/Scheduler.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/ManifestBind.h"
#include "lua/bind/generated/LuaBinder.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

namespace luaframeworkwrappertests
{
float& Realtime()
{
    static float t = 0.0f;
    return t;
}
float GetRealtime()
{
    return Realtime();
}

// Every record that reaches the listeners, as "<channel>|<level>|<message>|<has context>".
class RecordCollector : public VelmoraRuntime::LogListener
{
    MANAGED_OBJECT(RecordCollector)
public:
    void OnLog(VelmoraRuntime::LogItem item) override
    {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(luastatetest::U8(item.ChannelName.Get()) + "|" + std::to_string(int32_t(item.Level)) + "|" +
                       luastatetest::U8(item.Message.Get()) + "|" + (item.Context ? "ctx" : "-"));
    }
    std::mutex lock;
    std::vector<std::string> seen;
};

class FrameworkWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        static bool once = [] {
            if (QuarnEngine::LogCallbackClass() == nullptr)
                QuarnEngine::RegisterApplication(*managed::GetOrCreateImage("QuarnEngine.dll"));
            managed::RegisterTypedInternalCall("QuarnEngine.Time::get_realtimeSinceStartup", &GetRealtime);
            return true;
        }();
        (void)once;
        Realtime() = 0.0f;
        VelmoraRuntime::Scheduler::ClearAll();
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        collector = managed::New<RecordCollector>();
        VelmoraRuntime::LogChannel::ClearListeners();
        VelmoraRuntime::LogChannel::AddListener(collector.Get());
    }
    void TearDown() override
    {
        VelmoraRuntime::Scheduler::ClearAll();
        VelmoraRuntime::LogChannel::ClearListeners();
        collector = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    void Do(const char* chunk) { Run(L, chunk); }
    std::string Records()
    {
        std::string all;
        for (const std::string& s : collector->seen)
            all += s + "\n";
        return all;
    }

    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<RecordCollector> collector;
};

TEST_F(FrameworkWrapperTest, AClassWhoseModuleTheProgramLacksIsLeftOutOfTheBinding)
{
    // This program does not link the engine's bundle module, so the manifest has no class
    // record: the binding (which did not raise in SetUp) leaves it out, the rest stands.
    ASSERT_EQ(nullptr, VelmoraLua::ManifestBind::ManifestClass());
    EXPECT_EQ(Eval("return rawget(QuarnEngine, 'AssetBundleManifest')"), "nil");
    EXPECT_EQ(Eval("return rawget(QuarnEngine, 'GameObject') ~= nil"), "true");
    EXPECT_EQ(Eval("return rawget(VelmoraRuntime, 'AssetManager') ~= nil"), "true");
}

TEST_F(FrameworkWrapperTest, LogChannelCallsFromLuaReachTheListeners)
{
    Do(R"(
        local ch = VelmoraRuntime.LogChannel.Get('Lua.Net')
        same = rawequal(ch, VelmoraRuntime.LogChannel.Get('Lua.Net'))
        name = ch.Name
        ch:Info('plain')
        ch:WarningFormat('{0} of {1}', 3, 'four')
        ch:Log(VelmoraRuntime.LogLevel.Error, 'levelled')
        ch:LogFormat(VelmoraRuntime.LogLevel.Verbose, 'n={0}', 7)
        ch:Error(nil, 'with nil context')
    )");
    EXPECT_EQ(Eval("return name"), "Lua.Net");
    EXPECT_EQ(Eval("return same"), "true");
    EXPECT_EQ(Records(), "Lua.Net|1|plain|-\n"
                         "Lua.Net|2|3 of four|-\n"
                         "Lua.Net|3|levelled|-\n"
                         "Lua.Net|0|n=7|-\n"
                         "Lua.Net|3|with nil context|-\n")
        << Records();
    // A malformed format is the format error, raised in Lua, and logs nothing.
    collector->seen.clear();
    std::string bad = Eval("VelmoraRuntime.LogChannel.Get('Lua.Net'):InfoFormat('{1}', 'only one')");
    EXPECT_NE(bad.find("error"), std::string::npos) << bad;
    EXPECT_TRUE(collector->seen.empty()) << Records();
    // A null name raises instead of making a channel.
    std::string unnamed = Eval("return VelmoraRuntime.LogChannel.Get(nil)");
    EXPECT_NE(unnamed.find("error"), std::string::npos) << unnamed;
}

TEST_F(FrameworkWrapperTest, SchedulerPostsAndDelaysRunLuaFunctionsOnTheDrain)
{
    Do(R"(
        order = {}
        local S = VelmoraRuntime.Scheduler
        S.PostToMainThread(function() order[#order + 1] = 'posted' end)
        S.Delay(function() order[#order + 1] = 'next' end)
        S.Delay(function() order[#order + 1] = 'timed' end, 2.0)
    )");
    EXPECT_EQ(Eval("return #order"), "0");
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return table.concat(order, ',')"), "posted,next");
    Realtime() = 1.5f;
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return #order"), "2");
    Realtime() = 2.0f;
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return table.concat(order, ',')"), "posted,next,timed");

    // A post from another thread (its delegate made from the Lua function on the main
    // thread) runs on the next drain, on the draining thread.
    Do("done = false; function mark() done = true end");
    managed::Class* action = managed::GetOrCreateImage("mscorlib.dll")->FindClass("System", "Action");
    ASSERT_NE(action, nullptr);
    lua_getglobal(L, "mark");
    managed::Ref<managed::Delegate> mark = VelmoraLua::LuaBind::CheckDelegate(L, -1, action);
    lua_settop(L, 0);
    std::thread poster([&] { VelmoraRuntime::Scheduler::PostToMainThreadDelegate(mark.Get()); });
    poster.join();
    EXPECT_EQ(Eval("return done"), "false");
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return done"), "true");

    // A failing Lua function is logged on the scheduler's channel; the next action still runs.
    Do(R"(
        VelmoraRuntime.Scheduler.PostToMainThread(function() error('boom in post') end)
        VelmoraRuntime.Scheduler.PostToMainThread(function() after = true end)
    )");
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return after"), "true");
    EXPECT_NE(Records().find("boom in post"), std::string::npos) << Records();
}
TEST_F(FrameworkWrapperTest, FrameListenersAndTheFrameTimerFromLua)
{
    Do(R"(
        ticks = 0; fired = 0
        handle = VelmoraRuntime.Scheduler.AddFrameListener(function() ticks = ticks + 1 end)
        timer = VelmoraRuntime.FrameTimer.Create(function() fired = fired + 1 end, 1.0)
        timer.Speed = 2
    )");
    EXPECT_EQ(Eval("return timer.Interval .. ':' .. timer.Speed"), "1:2");
    luastatetest::DeltaTime() = 0.25f;
    VelmoraRuntime::Scheduler::Drain(); // 0.5 counted
    EXPECT_EQ(Eval("return ticks .. ':' .. fired"), "1:0");
    VelmoraRuntime::Scheduler::Drain(); // 1.0 counted: fires once
    EXPECT_EQ(Eval("return ticks .. ':' .. fired .. ':' .. timer.TimeLeft"), "2:1:1");
    Do("VelmoraRuntime.Scheduler.RemoveFrameListener(handle); timer:Stop()");
    VelmoraRuntime::Scheduler::Drain();
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return ticks .. ':' .. fired"), "2:1");
    // A handle no longer registered is the list's error, raised in Lua.
    std::string again = Eval("VelmoraRuntime.Scheduler.RemoveFrameListener(handle)");
    EXPECT_NE(again.find("error"), std::string::npos) << again;
}

namespace
{
// One connection on 127.0.0.1: echoes every byte it reads until the peer closes.
struct LuaEchoServer
{
    int listener = -1;
    int port = 0;
    std::thread worker;
    LuaEchoServer()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t n = sizeof(a);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        listen(listener, 1);
        worker = std::thread([this] {
            int c = accept(listener, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[4096];
            for (;;)
            {
                ssize_t got = read(c, buf, sizeof(buf));
                if (got <= 0)
                    break;
                if (write(c, buf, size_t(got)) != got)
                    break;
            }
            close(c);
        });
    }
    ~LuaEchoServer()
    {
        shutdown(listener, SHUT_RDWR);
        close(listener);
        worker.join();
    }
};
} // namespace

TEST_F(FrameworkWrapperTest, TcpClientFromLuaEchoesAFrameOnTheMainThread)
{
    LuaEchoServer server;
    ASSERT_GT(server.port, 0);
    std::string script = R"(
        got = nil; connected = nil; sent = false; closed = false
        client = VelmoraRuntime.TcpMessageClient()
        client.MessageReceived = client.MessageReceived + function(frame, length) got = frame:sub(1, length) end
        client.Closed = client.Closed + function() closed = true end
        -- Before the connection there is no socket to ask (asked here: a loopback connection
        -- may be up by the time the test's next chunk runs).
        local asked, answer = pcall(function() return client.ReceiveTimeout end)
        timeoutBeforeConnect = asked and tostring(answer) or ('error: ' .. tostring(answer))
        client:Connect('127.0.0.1', PORT, function(ok)
            connected = ok
            if ok then
                client.ReceiveTimeout = 5000
                client:BeginReceive()
                client:Send('hello' .. string.char(0) .. 'world', function() sent = true end)
            end
        end)
    )";
    script.replace(script.find("PORT"), 4, std::to_string(server.port));
    Do(script.c_str());
    // The frame limit is readable and stays out of scripts' reach.
    EXPECT_EQ(Eval("return VelmoraRuntime.TcpMessageClient.MaxFrameLength"),
              std::to_string(VelmoraRuntime::TcpMessageClient::MaxFrameLength));
    std::string raise = Eval("VelmoraRuntime.TcpMessageClient.MaxFrameLength = 1");
    EXPECT_NE(raise.find("error"), std::string::npos) << raise;
    EXPECT_EQ(Eval("return VelmoraRuntime.TcpMessageClient.MaxFrameLength"),
              std::to_string(VelmoraRuntime::TcpMessageClient::MaxFrameLength));
    // Before the connection there was no socket to ask.
    const std::string before = Eval("return timeoutBeforeConnect");
    EXPECT_NE(before.find("error"), std::string::npos) << before;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Eval("return got") == "nil" && std::chrono::steady_clock::now() < until)
    {
        VelmoraRuntime::Scheduler::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(Eval("return tostring(connected) .. ':' .. tostring(sent)"), "true:true");
    EXPECT_EQ(Eval("return #got"), "11");
    EXPECT_EQ(Eval("return got == 'hello' .. string.char(0) .. 'world'"), "true");
    EXPECT_EQ(Eval("return client.ReceiveTimeout"), "5000");
    Do("client:Close()");
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return closed"), "true");
}
} // namespace luaframeworkwrappertests

namespace luaframeworkwrappertests
{
TEST_F(FrameworkWrapperTest, ConnectionEventAdaptersHandMessagesToScriptsAsBinaryStrings)
{
    Do(R"(
        got = {}
        client = VelmoraRuntime.TcpMessageClient()
        adapter = VelmoraRuntime.ConnectionEvents.AddMessageListener(client, function(message) got[#got + 1] = message end)
        onClosed = function() end
        closedHandler = VelmoraRuntime.ConnectionEvents.AddClosedListener(client, onClosed)
        same = closedHandler ~= nil
        other = VelmoraRuntime.TcpMessageClient()
        stranger = VelmoraRuntime.ConnectionEvents.AddMessageListener(other, function() end)
    )");
    lua_getglobal(L, "adapter");
    auto* adapter = dynamic_cast<VelmoraRuntime::ConnectionMessageAdapter*>(VelmoraLua::LuaStack::ToObject(L, -1));
    lua_pop(L, 1);
    ASSERT_NE(nullptr, adapter);
    managed::Ref<managed::Array> frame = managed::Array::New(managed::Corlib().byte, 6);
    std::memcpy(frame->Data<uint8_t>(), "ab\0cde", 6);
    adapter->OnMessage(frame.Get(), 4);
    adapter->OnMessage(frame.Get(), 0);
    adapter->OnMessage(frame.Get(), 99);
    EXPECT_EQ(Eval("return #got .. ' ' .. #got[1] .. ' ' .. tostring(got[1] == 'ab\\0c') .. ' ' .. tostring(got[2] == '') .. ' ' .. #got[3]"),
              "3 4 true true 6");
    EXPECT_EQ(Eval("return tostring(same)"), "true");
    // Removing an adapter of another connection, then the real one: only the second unsubscribes.
    Do("VelmoraRuntime.ConnectionEvents.RemoveMessageListener(client, stranger)");
    EXPECT_NE(0u, adapter->handle);
    Do("VelmoraRuntime.ConnectionEvents.RemoveMessageListener(client, adapter) "
       "VelmoraRuntime.ConnectionEvents.RemoveMessageListener(client, adapter) "
       "VelmoraRuntime.ConnectionEvents.RemoveClosedListener(client, closedHandler)");
    EXPECT_EQ(0u, adapter->handle);
}
} // namespace luaframeworkwrappertests
