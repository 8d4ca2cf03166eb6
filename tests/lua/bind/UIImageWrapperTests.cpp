// The UI image's members as scripts use them: the wrappers of the "QuarnEngine.UI.dll" classes
// reach the "QuarnEngine.UI.Image::..." and "QuarnEngine.UI.Shadow::..." internal calls, over
// stand-in classes and calls registered under those names (this program does not link the UI).
#include <string>
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Vector2.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luauiimagewrappertests
{
class StandInImage : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInImage)
};
class StandInShadow : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInShadow)
};

float g_Fill = 1.0f;
int32_t g_Mode = 0;
QuarnEngine::Vector2 g_Distance(1, -1);

float GetFill(managed::Object*)
{
    return g_Fill;
}
void SetFill(managed::Object*, float v)
{
    g_Fill = v < 0 ? 0 : (v > 1 ? 1 : v);
}
int32_t GetMode(managed::Object*)
{
    return g_Mode;
}
void SetMode(managed::Object*, int32_t v)
{
    g_Mode = v;
}
void GetDistance(managed::Object*, QuarnEngine::Vector2* out)
{
    *out = g_Distance;
}
void SetDistance(managed::Object*, const QuarnEngine::Vector2* v)
{
    g_Distance = *v;
}

void RegisterStandIns(managed::Image& image)
{
    managed::Class* behaviour = QuarnEngine::RegisterBehaviourClass();
    managed::Class* graphic = managed::CreateClass(&image, "QuarnEngine.UI", "Graphic");
    graphic->parent = behaviour;
    managed::Class* clippable = managed::CreateClass(&image, "QuarnEngine.UI", "ClippableGraphic");
    clippable->parent = graphic;
    managed::ClassBuilder<StandInImage>(image, "QuarnEngine.UI", "Image").Parent(clippable);
    managed::ClassBuilder<StandInShadow>(image, "QuarnEngine.UI", "Shadow").Parent(behaviour);
}

class UIImageWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        static bool once = [] {
            managed::AddAssemblyRegistration("QuarnEngine.UI.dll", &RegisterStandIns);
            managed::OpenAssembly("QuarnEngine.UI.dll");
            return true;
        }();
        (void)once;
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.UI.Image::get_fillFraction", &GetFill);
        RegisterTypedInternalCall("QuarnEngine.UI.Image::set_fillFraction", &SetFill);
        RegisterTypedInternalCall("QuarnEngine.UI.Image::get_drawMode", &GetMode);
        RegisterTypedInternalCall("QuarnEngine.UI.Image::set_drawMode", &SetMode);
        RegisterTypedInternalCall("QuarnEngine.UI.Shadow::INTERNAL_get_effectDistance", &GetDistance);
        RegisterTypedInternalCall("QuarnEngine.UI.Shadow::INTERNAL_set_effectDistance", &SetDistance);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        image = managed::New<StandInImage>();
        image->m_CachedPtr = &g_Fill;
        VelmoraLua::LuaBind::PushObject(L, image.Get());
        lua_setglobal(L, "image");
        shadow = managed::New<StandInShadow>();
        shadow->m_CachedPtr = &g_Distance;
        VelmoraLua::LuaBind::PushObject(L, shadow.Get());
        lua_setglobal(L, "shadow");
    }
    void TearDown() override
    {
        image = nullptr;
        shadow = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<StandInImage> image;
    managed::Ref<StandInShadow> shadow;
};
} // namespace luauiimagewrappertests

using luauiimagewrappertests::UIImageWrapperTest;

TEST_F(UIImageWrapperTest, AScriptSetsTheFillAndTheDrawModeAndAShadowOffset)
{
    Run(L, "image.drawMode = 3");
    EXPECT_EQ(Eval("return image.drawMode"), "3");
    Run(L, "image.fillFraction = 0.25");
    EXPECT_EQ(Eval("return image.fillFraction"), "0.25");
    Run(L, "image.fillFraction = 1.5");
    EXPECT_EQ(Eval("return image.fillFraction"), "1");
    Run(L, "shadow.effectDistance = Vector2.New(2, -3)");
    EXPECT_EQ(Eval("local d = shadow.effectDistance return d.x .. ',' .. d.y"), "2,-3");
}

// The sprite members take a sprite or nil: an object of another class (the image itself) is
// refused naming the member, where it was kept and read back as that object.
TEST_F(UIImageWrapperTest, TheSpriteMembersRefuseAnObjectThatIsNoSprite)
{
    for (const char* member : {"sprite", "overrideSprite"})
    {
        SCOPED_TRACE(member);
        const std::string error = Eval((std::string("image.") + member + " = image return 'kept'").c_str());
        EXPECT_NE(error.find(std::string("QuarnEngine.UI.Image.") + member), std::string::npos) << error;
        EXPECT_NE(error.find("Sprite expected"), std::string::npos) << error;
    }
}
