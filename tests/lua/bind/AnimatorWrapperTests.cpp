// The animator's IK goal and look-at positions as scripts set them: the Vector3 reaches the
// "QuarnEngine.Animator::..." internal calls by address, over stand-in calls and a stand-in
// animator class registered under the engine's names.
#include <string>
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/Vector3.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaanimatorwrappertests
{
class StandInAnimator : public QuarnEngine::Behaviour
{
    MANAGED_OBJECT(StandInAnimator)
};

QuarnEngine::Vector3 g_Goals[4];
QuarnEngine::Vector3 g_LookAt{0, 0, 0};

void GetIKPosition(managed::Object*, int32_t goal, QuarnEngine::Vector3* out)
{
    *out = goal >= 0 && goal < 4 ? g_Goals[goal] : QuarnEngine::Vector3{0, 0, 0};
}
void SetIKPosition(managed::Object*, int32_t goal, const QuarnEngine::Vector3* position)
{
    if (goal >= 0 && goal < 4)
        g_Goals[goal] = *position;
}
void SetLookAtPosition(managed::Object*, const QuarnEngine::Vector3* position)
{
    g_LookAt = *position;
}

class AnimatorWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Animator::INTERNAL_CALL_GetIKPositionInternal", &GetIKPosition);
        RegisterTypedInternalCall("QuarnEngine.Animator::INTERNAL_CALL_SetIKPositionInternal", &SetIKPosition);
        RegisterTypedInternalCall("QuarnEngine.Animator::INTERNAL_CALL_SetLookAtPositionInternal", &SetLookAtPosition);
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        if (image->FindClass("QuarnEngine", "Animator") == nullptr)
            managed::ClassBuilder<StandInAnimator>(*image, "QuarnEngine", "Animator")
                .Parent(QuarnEngine::RegisterBehaviourClass());
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        managed::Ref<StandInAnimator> made = managed::New<StandInAnimator>();
        made->m_CachedPtr = &m_Native; // a live native object: engine objects without one read as nil
        animator = made;
        VelmoraLua::LuaBind::PushObject(L, animator.Get());
        lua_setglobal(L, "animator");
    }
    void TearDown() override
    {
        animator = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<managed::Object> animator;
    int m_Native = 0;
};
} // namespace luaanimatorwrappertests

using luaanimatorwrappertests::AnimatorWrapperTest;

TEST_F(AnimatorWrapperTest, IKGoalAndLookAtPositionsReachTheAnimatorCalls)
{
    namespace d = luaanimatorwrappertests;
    Run(L, "animator:SetIKPosition(2, Vector3.New(1.5, -2, 3))\n"
           "animator:SetIKPosition(0, Vector3.New(4, 5, 6))\n"
           "animator:SetLookAtPosition(Vector3.New(0, 1.75, 10))");
    EXPECT_EQ(d::g_Goals[2].x, 1.5f);
    EXPECT_EQ(d::g_Goals[2].y, -2.0f);
    EXPECT_EQ(d::g_Goals[2].z, 3.0f);
    EXPECT_EQ(d::g_Goals[0].z, 6.0f);
    EXPECT_EQ(d::g_LookAt.y, 1.75f);
    EXPECT_EQ(d::g_LookAt.z, 10.0f);
    EXPECT_EQ(Eval("local p = animator:GetIKPosition(2) return p.x .. ' ' .. p.y .. ' ' .. p.z"), "1.5 -2 3");
    // A goal position must be a Vector3.
    EXPECT_EQ(Eval("return (pcall(function() animator:SetIKPosition(1, 5) end))"), "false");
}
