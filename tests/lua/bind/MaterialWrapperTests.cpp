// Materials, global shader values and variant collections as scripts use them: names become
// ids through "QuarnEngine.Shader::PropertyToID", and the members reach the id-based internal
// calls with the script's values (stand-in calls registered under those names record them).
#include <string>
#include <vector>
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Format.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luamaterialwrappertests
{
typedef managed::Object MObj;
struct Recorded
{
    int32_t colorId = 0;
    QuarnEngine::Color color{};
    int32_t floatId = 0;
    float value = 0.0f;
    std::vector<std::string> keywords;
    int32_t passType = -1;
};
Recorded& R()
{
    static Recorded r;
    return r;
}
int32_t PropertyToID(managed::String* name)
{
    const std::string text = name != nullptr ? managed::Utf8Of(managed::ViewOf(name)) : std::string();
    return text == "_Color" ? 7 : text == "_Glossiness" ? 8 : -1;
}
void SetColor(MObj*, int32_t id, const QuarnEngine::Color* value)
{
    R().colorId = id;
    R().color = *value;
}
void SetFloat(MObj*, int32_t id, float value)
{
    R().floatId = id;
    R().value = value;
}
bool AddVariant(MObj*, MObj*, int32_t passType, managed::Array* keywords)
{
    R().passType = passType;
    R().keywords.clear();
    for (uint64_t i = 0; keywords != nullptr && i < keywords->GetLength(); ++i)
        R().keywords.push_back(managed::Utf8Of(managed::ViewOf(static_cast<managed::String*>(keywords->GetRef(int64_t(i))))));
    return true;
}

class MaterialWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        R() = Recorded();
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterSpatialApiClasses();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Shader::PropertyToID", &PropertyToID);
        RegisterTypedInternalCall("QuarnEngine.Material::INTERNAL_CALL_SetColorImpl", &SetColor);
        RegisterTypedInternalCall("QuarnEngine.Material::SetFloatImpl", &SetFloat);
        RegisterTypedInternalCall("QuarnEngine.ShaderVariantCollection::AddInternal", &AddVariant);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        material = managed::New<QuarnEngine::Material>();
        material->m_CachedPtr = material.Get();
        VelmoraLua::LuaBind::PushObject(L, material.Get());
        lua_setglobal(L, "mat");
        collection = managed::New<QuarnEngine::ShaderVariantCollection>();
        collection->m_CachedPtr = collection.Get();
        VelmoraLua::LuaBind::PushObject(L, collection.Get());
        lua_setglobal(L, "svc");
    }
    void TearDown() override
    {
        material = nullptr;
        collection = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<QuarnEngine::Material> material;
    managed::Ref<QuarnEngine::ShaderVariantCollection> collection;
};
} // namespace luamaterialwrappertests

using luamaterialwrappertests::MaterialWrapperTest;

TEST_F(MaterialWrapperTest, NamesAndIdsReachTheIdCalls)
{
    using luamaterialwrappertests::R;
    Run(L, "mat:SetColor('_Color', Color.New(0.25, 0.5, 0.75, 1))");
    EXPECT_EQ(R().colorId, 7);
    EXPECT_FLOAT_EQ(R().color.b, 0.75f);
    Run(L, "mat:SetColor(42, Color.New(1, 0, 0, 1))");
    EXPECT_EQ(R().colorId, 42) << "a number selects the id overload";
    EXPECT_FLOAT_EQ(R().color.r, 1.0f);
    Run(L, "mat:SetFloat('_Glossiness', 0.5)");
    EXPECT_EQ(R().floatId, 8);
    EXPECT_FLOAT_EQ(R().value, 0.5f);
    Run(L, "mat:SetFloat(7, 2)");
    EXPECT_EQ(R().floatId, 7);
    EXPECT_EQ(Eval("return svc:Add(nil, 3, {'B_KW', 'A_KW'})"), "true");
    EXPECT_EQ(R().passType, 3);
    EXPECT_EQ(R().keywords, (std::vector<std::string>{"B_KW", "A_KW"}));
}
