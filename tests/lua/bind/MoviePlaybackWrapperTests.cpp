// The full-screen movie call driven from Lua: the wrapper hands path, colour and both modes to
// the platform layer's internal call and answers its result.
#include <string>

#include "engine/scripting/api/Color.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Runtime.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luamovieplaybackwrappertests
{
struct Call
{
    std::string path;
    QuarnEngine::Color colour{0, 0, 0, 0};
    int32_t control = -1, scaling = -1;
    int count = 0;
};
Call g_Call;

bool PlayFullScreen(managed::String* path, QuarnEngine::Color colour, int32_t control, int32_t scaling)
{
    g_Call.path = path != nullptr ? ScriptingStringToCoreString(path).c_str() : "(null)";
    g_Call.colour = colour;
    g_Call.control = control;
    g_Call.scaling = scaling;
    ++g_Call.count;
    return g_Call.path == "Data/samplemovie.mp4";
}

class MoviePlaybackWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        RegisterInternalCall("QuarnEngine.iOS.MoviePlayback::PlayFullScreen",
                             reinterpret_cast<const void*>(&PlayFullScreen));
        g_Call = Call{};
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};
} // namespace luamovieplaybackwrappertests

using luamovieplaybackwrappertests::MoviePlaybackWrapperTest;

TEST_F(MoviePlaybackWrapperTest, ScriptsPlayAMovieWithItsColourAndModes)
{
    namespace d = luamovieplaybackwrappertests;
    EXPECT_EQ(Eval("return tostring(QuarnEngine.iOS.MoviePlayback.PlayFullScreen('Data/samplemovie.mp4', "
                   "Color.New(0.25, 0.5, 0.75, 1), 2, 1))"),
              "true");
    EXPECT_EQ(d::g_Call.count, 1);
    EXPECT_EQ(d::g_Call.path, "Data/samplemovie.mp4");
    EXPECT_FLOAT_EQ(d::g_Call.colour.r, 0.25f);
    EXPECT_FLOAT_EQ(d::g_Call.colour.g, 0.5f);
    EXPECT_FLOAT_EQ(d::g_Call.colour.b, 0.75f);
    EXPECT_EQ(d::g_Call.control, 2);
    EXPECT_EQ(d::g_Call.scaling, 1);
    EXPECT_EQ(
        Eval("return tostring(QuarnEngine.iOS.MoviePlayback.PlayFullScreen('other.mp4', Color.New(0, 0, 0, 1), 0, 3))"),
        "false");
    // Arguments of the wrong kind raise before the call.
    EXPECT_EQ(Eval("return tostring((pcall(QuarnEngine.iOS.MoviePlayback.PlayFullScreen, 'x', 5, 0, 0)))"), "false");
    EXPECT_EQ(d::g_Call.count, 2);
}
