// The native bridge module's generated wrappers driven from Lua against the recording double
// of the bridge: role records built in Lua reach the bridge formatted, event handlers and
// actions written as Lua functions run when the scheduler drains, the safe area arrives as a
// Rect table with its two pixel sizes, and defaults and texts cross as the module says.
#include "engine/scripting/api/Application.h"
#include "framework/native/NativeChannelAgent.h"
#include "framework/native/NativeDeviceServices.h"
#include "framework/scheduling/Scheduler.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/bind/native/generated/LuaNativeBinder.h"
#include "tests/framework/native/NativeTestSupport.h"
#include "tests/framework/native/double/BridgeDouble.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "tests/lua/bind/EventOperandRows.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

namespace luanativewrappertests
{
class NativeWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        nativetest::Start();
        bridgedouble::Reset();
        VelmoraNative::NativeChannelAgent::ClearHandlersForTests();
        VelmoraNative::ResetNativeDeviceServicesForTests();
        // The engine's start-up registers the application class (and its log callback type)
        // before binding; these tests do it once themselves.
        static bool application = [] {
            if (QuarnEngine::LogCallbackClass() == nullptr)
                QuarnEngine::RegisterApplication(*managed::GetOrCreateImage("QuarnEngine.dll"));
            return true;
        }();
        (void)application;
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state, [](VelmoraLua::LuaState* s) {
            LuaNativeBinder::Bind(s);
            LuaNativeBinder::InitDelegates();
        }));
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        VelmoraNative::NativeChannelAgent::ClearHandlersForTests();
        VelmoraNative::ResetNativeDeviceServicesForTests();
        VelmoraRuntime::Scheduler::ClearAll();
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    void Do(const char* chunk) { Run(L, chunk); }
    static std::vector<bridgedouble::Call> CallsNamed(const std::string& name)
    {
        std::vector<bridgedouble::Call> found;
        for (const bridgedouble::Call& c : bridgedouble::Calls())
            if (c.name == name)
                found.push_back(c);
        return found;
    }

    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

// The native list's events written wrong each way a script may: each error names the event and
// what was given, on either side of the operator (every event of the list is bound here).
TEST_F(NativeWrapperTest, EveryNativeEventsOperatorErrorsNameTheEvent)
{
    namespace r = eventoperandrows;
    std::vector<r::Event> events;
    r::CollectEvents(std::string(QUARN_LUA_SCRIPTS_DIR) + "/../bind/api/native", events);
    ASSERT_FALSE(events.empty());
    Do("other = VelmoraNative.ChannelRoleData()");
    const std::vector<std::string> ran = r::RunRows(
        events, [](const r::Event&) { return true; }, [&](const std::string& chunk) { return Eval(chunk.c_str()); },
        "other", "VelmoraNative.ChannelRoleData");
    EXPECT_EQ(ran.size(), events.size());
}

TEST_F(NativeWrapperTest, ARoleRecordBuiltInLuaReachesTheBridgeFormatted)
{
    Do(R"(
        r = VelmoraNative.ChannelRoleData()
        r.ZoneID = 7; r.RoleName = 'Ann "the" \\ Bold'; r.RoleID = int64.new('-1'); r.Extra = nil
        text = r:Format()
        VelmoraNative.NativeChannelAgent.Login(r)
        VelmoraNative.NativeChannelAgent.Pay(r, 'order-1', 'gem', 4.5)
    )");
    // The record's text as Lua saw it is what the bridge got; a quote in a name stays inside
    // its JSON string and the 64-bit id stays bare.
    std::string text = Eval("return text");
    EXPECT_NE(text.find("\"Ann \\\"the\\\" \\\\ Bold\""), std::string::npos) << text;
    EXPECT_NE(text.find("-1"), std::string::npos) << text;
    EXPECT_EQ(Eval("return r.ZoneID .. ':' .. tostring(r.RoleID)"), "7:-1");
    std::vector<bridgedouble::Call> login = CallsNamed("Login");
    ASSERT_EQ(login.size(), 1u);
    ASSERT_TRUE(login[0].texts[0].has_value());
    EXPECT_EQ(*login[0].texts[0], text);
    std::vector<bridgedouble::Call> pay = CallsNamed("Pay");
    ASSERT_EQ(pay.size(), 1u);
    ASSERT_EQ(pay[0].texts.size(), 3u);
    EXPECT_EQ(*pay[0].texts[1], "order-1");
    EXPECT_EQ(*pay[0].texts[2], "gem");
    EXPECT_DOUBLE_EQ(pay[0].number, 4.5);
    // A record of another type is the typed argument error, raised as a Lua error.
    std::string wrong = Eval("return VelmoraNative.NativeChannelAgent.Login('text')");
    EXPECT_NE(wrong.find("error"), std::string::npos) << wrong;
    EXPECT_EQ(CallsNamed("Login").size(), 1u);
}

TEST_F(NativeWrapperTest, EventHandlersInLuaRunOnlyWhenTheSchedulerDrains)
{
    Do(R"(
        got = {}
        local agent = VelmoraNative.NativeChannelAgent
        function onLogin(t) got[#got + 1] = 'login:' .. tostring(t) end
        agent.OnLogin = agent.OnLogin + onLogin
        agent.OnInit = agent.OnInit + function(ok) got[#got + 1] = 'init:' .. tostring(ok) end
        agent.OnExit = agent.OnExit + function() got[#got + 1] = 'exit' end
        agent.Init()
    )");
    bridgedouble::FireText("login", "token-1");
    bridgedouble::FireInit(5);
    bridgedouble::FireVoid("exit");
    // Nothing reaches Lua from the callback itself.
    EXPECT_EQ(Eval("return #got"), "0");
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return table.concat(got, ',')"), "login:token-1,init:true,exit");
    // Removed from Lua: the next callback finds no Lua handler.
    Do("local agent = VelmoraNative.NativeChannelAgent; agent.OnLogin = agent.OnLogin - onLogin");
    bridgedouble::FireText("login", "token-2");
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return #got"), "3");
}

TEST_F(NativeWrapperTest, DeviceFactsActionsAndTheSafeArea)
{
    bridgedouble::SetSafeArea(10.5f, 20, 300, 400.25f, 1170, 2532);
    bridgedouble::SetTextResult("GetVersion", std::string("17.2"));
    bridgedouble::SetTextResult("GetDeviceID", std::nullopt);
    Do(R"(
        local device = VelmoraNative.NativeDevice
        area, w, h = device.GetSafeArea(nil, nil)
        version = device.GetVersion()
        id = device.GetDeviceID()
        unit = device.GetUnitValueA()
    )");
    EXPECT_EQ(Eval("return area.x .. ',' .. area.y .. ',' .. area.width .. ',' .. area.height"), "10.5,20,300,400.25");
    EXPECT_EQ(Eval("return w .. 'x' .. h"), "1170x2532");
    EXPECT_EQ(Eval("return version"), "17.2");
    EXPECT_EQ(Eval("return unit"), "1");
    // A null text from the bridge is nil in Lua.
    EXPECT_EQ(Eval("return type(id)"), "nil");
    // The out placeholders are not read, but a number given for one is one an int holds.
    EXPECT_EQ(Eval("return (select(2, VelmoraNative.NativeDevice.GetSafeArea(0, 0)))"), "1170");
    for (const char* call : {"VelmoraNative.NativeDevice.GetSafeArea(1e308, 0)", "VelmoraNative.NativeDevice.GetSafeArea(0, 0/0)",
                             "VelmoraNative.NativeDevice.GetSafeArea(2^31, nil)"})
    {
        const std::string answer = Eval((std::string("return select(2, pcall(function() return ") + call + " end))").c_str());
        EXPECT_NE(answer.find("VelmoraNative.NativeDevice.GetSafeArea: Arithmetic operation resulted in an overflow."),
                  std::string::npos)
            << call << " answered: " << answer;
    }

    // A dialog's action from Lua runs on the drain after the bridge reports the tap.
    Do("tapped = 0; VelmoraNative.NativeDialogManager.ShowMessage('T', 'M', 'OK', function() tapped = tapped + 1 end)");
    std::vector<bridgedouble::Call> shown = CallsNamed("ShowMessage");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(*shown[0].texts[0], "T");
    EXPECT_EQ(*shown[0].texts[2], "OK");
    bridgedouble::FireVoid("confirm");
    EXPECT_EQ(Eval("return tapped"), "0");
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return tapped"), "1");

    // Picked images: both texts reach the Lua function.
    Do("picked = nil; VelmoraNative.NativeImagePicker.PickFromPhoto(2, 512, function(a, b) picked = a .. '|' .. b end)");
    std::vector<bridgedouble::Call> pick = CallsNamed("PickFromPhoto");
    ASSERT_EQ(pick.size(), 1u);
    EXPECT_EQ(pick[0].first, 2);
    EXPECT_EQ(pick[0].second, 512);
    bridgedouble::FirePicked("/large.png", "/small.png");
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return picked"), "/large.png|/small.png");

    // Playback: the bridge's answer comes back as a boolean, the completion runs on the drain.
    bridgedouble::SetPlayResult(true);
    Do("played = 0; started = VelmoraNative.NativeAudioPlayer.Play('/a.caf', function() played = played + 1 end)");
    EXPECT_EQ(Eval("return started"), "true");
    ASSERT_EQ(CallsNamed("AudioPlayer_Play").size(), 1u);
    EXPECT_EQ(*CallsNamed("AudioPlayer_Play")[0].texts[0], "/a.caf");
    bridgedouble::FireVoid("finished");
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(Eval("return played"), "1");
}
} // namespace luanativewrappertests
