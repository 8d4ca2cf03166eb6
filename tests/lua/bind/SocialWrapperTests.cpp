// The Game Center platform and its result objects as Lua scripts use them: a Lua function as
// the authentication callback (answered at once without the kit), a leaderboard query's fields
// and text form, an achievement made by the platform.
#include <string>
#include "engine/scripting/api/Logger.h"
#include "engine/social/GameCenterBridge.h"
#include "engine/social/GameCenterPlatform.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/gamekit/GameKit.h"
#include "platform/managed/Class.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luasocialwrappertests
{
// The texture module is not part of this program: a profile's image is made without a native
// texture behind it.
void CreateTexture(managed::Object*, int32_t, int32_t, int32_t, bool, bool, intptr_t) {}
// The platform's diagnostics go nowhere here.
void Log(QuarnEngine::LogType, managed::String*, QuarnEngine::Object*) {}

class SocialWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        if (managed::FindInternalCall("QuarnEngine.Texture2D::Internal_Create") == nullptr)
            managed::RegisterTypedInternalCall("QuarnEngine.Texture2D::Internal_Create", &CreateTexture);
        if (managed::FindInternalCall("QuarnEngine.DebugLogHandler::Internal_Log") == nullptr)
            managed::RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_Log", &Log);
        QuarnEngine::SocialPlatforms::GameCenter::RegisterGameCenterBindings();
        gamekit::Unload();
        QuarnEngine::SocialPlatforms::GameCenter::ResetGameCenterBridgeForTests();
        QuarnEngine::SocialPlatforms::GameCenter::GameCenterPlatform::ResetStatics();
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        QuarnEngine::SocialPlatforms::GameCenter::ResetGameCenterBridgeForTests();
        QuarnEngine::SocialPlatforms::GameCenter::GameCenterPlatform::ResetStatics();
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};
} // namespace luasocialwrappertests

using luasocialwrappertests::SocialWrapperTest;

TEST_F(SocialWrapperTest, AuthenticationAnswersALuaFunction)
{
    EXPECT_EQ(Eval("local p = QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform.New()\n"
                   "local got = 'not called'\n"
                   "p:Authenticate(function(ok, err) got = tostring(ok) .. ':' .. tostring(err) end)\n"
                   "local user = p:GetLocalUser()\n"
                   "return got .. '|' .. tostring(user.authenticated) .. '|' .. user.id"),
              "false:GameCenter is not supported|false|");
    // Not authenticated: the results callback gets an empty array at once.
    EXPECT_EQ(Eval("local p = QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform.New()\n"
                   "local n = -1\n"
                   "p:LoadAchievements(function(list) n = list.Length end)\n"
                   "return n"),
              "0");
}

TEST_F(SocialWrapperTest, AScoreALongCannotHoldIsRefusedNamingTheMember)
{
    for (const char* score : {"0/0", "2^63", "-1e308", "1/0"})
    {
        const std::string answer =
            Eval((std::string("local p = QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform.New()\n"
                              "return select(2, pcall(p.ReportScore, p, ") + score + ", 'board', nil))").c_str());
        EXPECT_EQ(answer, "QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform.ReportScore: Arithmetic operation "
                          "resulted in an overflow.")
            << score;
    }
    // A score it holds reaches the platform (not authenticated: the callback says so).
    EXPECT_EQ(Eval("local p = QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform.New()\n"
                   "local got = 'not called'\n"
                   "p:ReportScore(-9007199254740992, 'board', function(ok) got = tostring(ok) end)\n"
                   "return got"),
              "false");
}

TEST_F(SocialWrapperTest, LeaderboardsAndAchievementsFromThePlatform)
{
    EXPECT_EQ(Eval("local p = QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform.New()\n"
                   "local b = p:CreateLeaderboard()\n"
                   "b.id = 'hi'\n"
                   "b:SetRange(3, 5)\n"
                   "b.timeScope = 1\n"
                   "return b:ToString()"),
              "ID: 'hi' Title: 'Unset' Loading: 'False' Range: [3,5] MaxRange: '0' Scores: '0' UserScope: '0' "
              "TimeScope: '1' UserFilter: '0'");
    EXPECT_EQ(Eval("local p = QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform.New()\n"
                   "local a = p:CreateAchievement()\n"
                   "a.percentCompleted = 40\n"
                   "return a.id .. ' ' .. a.percentCompleted .. ' ' .. tostring(a.completed)"),
              "unnamed 40 false");
}
