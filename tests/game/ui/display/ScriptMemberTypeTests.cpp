// What a script hands an object member, on the engine's own objects: a member that takes one class
// refuses an object of another class naming the member and the class it takes (it was kept, as
// an image's sprite kept a camera, or dropped to nil by the engine with no error), and keeps an
// object of its class, read back as the same object. And every event of the lists this program
// binds, written wrong each way a script may, names the event and what was given.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIText.h"
#include "framework/render/MinimapCamera.h"
#include "game/ui/UIParticle.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "tests/game/ui/display/DisplayTestSupport.h"
#include "tests/lua/bind/EventOperandRows.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

namespace scriptmembertypetests
{
namespace dts = displaytestsupport;
using MObj = managed::Object;

class ScriptMemberTypeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VelmoraLua::Debugger::set_toEngineLog(false);
        VelmoraLua::LuaBridgeException::ClearPending();
        state = luabindtest::StartBoundState();
        ASSERT_TRUE(state);
        ASSERT_FALSE(HasFailure());
        L = state->GetNative();
    }
    void TearDown() override
    {
        if (state)
            state->Close();
        state = nullptr;
        VelmoraLua::Debugger::set_toEngineLog(true);
    }
    void Global(const char* name, void* native)
    {
        VelmoraLua::LuaStack::PushObject(L, static_cast<MObj*>(GetScriptingWrapperForObject(static_cast<::Object*>(native))));
        lua_setglobal(L, name);
    }
    void Global(const char* name, MObj* wrapper)
    {
        VelmoraLua::LuaStack::PushObject(L, wrapper);
        lua_setglobal(L, name);
    }
    std::string Eval(const std::string& chunk) { return luabindtest::Eval(L, chunk.c_str()); }

    bool m_Started = (dts::EnsureStarted(), true);
    uicoretest::UIWorld ui;
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
};

// One member: how a value @ is handed to it, how it is read back (empty for a method), an
// object of its class (or nil where this program makes none), one of another engine class and
// the class it takes.
struct Row
{
    const char* member;
    const char* set;
    const char* get;
    const char* right;
    const char* wrong;
    const char* expected;
};

std::string With(std::string text, const std::string& value)
{
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + value.size()))
        text.replace(at, 1, value);
    return text;
}

TEST_F(ScriptMemberTypeTest, EachObjectMemberRefusesAnotherClassNamingItselfAndKeepsItsOwn)
{
    GameObject* cameraObject = dts::MakeObject(ui, "Camera");
    Global("cam", dts::AddCamera(cameraObject));
    GameObject* meshObject = dts::MakeObject(ui, "Mesh");
    Global("mr", dts::AddRenderer(meshObject));
    Object* filter = Object::Produce(&TypeStorage::MeshFilter, 0, kMemBaseObject, kCreateObjectDefault);
    meshObject->AddComponentInternal(static_cast<::Component*>(filter));
    Global("mf", filter);
    Global("raw", static_cast<MObj*>(ui.Add<UICore::RawImage>(ui.MakeUIObject("Raw", nullptr, true))));
    Global("img", static_cast<MObj*>(ui.Add<UICore::Image>(ui.MakeUIObject("Image", nullptr, true))));
    Global("txt", static_cast<MObj*>(ui.Add<UICore::Text>(ui.MakeUIObject("Text", nullptr, true))));
    Global("part", static_cast<MObj*>(ui.Add<VelmoraGame::UIParticle>(ui.MakeUIObject("Particles", nullptr, true))));
    Global("cr", static_cast<MObj*>(uicoretest::UIWorld::Wrap(uicoretest::UIWorld::RendererOf(ui.MakeUIObject("Canvas", nullptr, true)))));
    Global("shader", dts::TextureShader());
    GameObject* minimapObject = dts::MakeObject(ui, "Minimap");
    dts::AddCamera(minimapObject)->SetOrthographic(true); // as the minimap camera wants its camera
    Global("minimap", static_cast<MObj*>(ui.Add<VelmoraRuntime::MinimapCamera>(minimapObject)));
    ASSERT_EQ(Eval("tex = QuarnEngine.Texture2D(8, 8) rt = QuarnEngine.RenderTexture(8, 8, 0) mesh = QuarnEngine.Mesh() "
                   "mat = QuarnEngine.Material(shader) settings = QuarnEngine.TextGenerationSettings() "
                   "return cam and mr and mf and raw and img and txt and part and cr and tex and rt and mesh and mat and 'made'"),
              "made");
    const Row rows[] = {
        {"QuarnEngine.Camera.targetTexture", "cam.targetTexture = @", "cam.targetTexture", "rt", "tex", "RenderTexture"},
        // Made active only on a device (none here): taken, not read back.
        {"QuarnEngine.RenderTexture.active", "QuarnEngine.RenderTexture.active = @", "", "rt", "tex", "RenderTexture"},
        {"QuarnEngine.MeshFilter.sharedMesh", "mf.sharedMesh = @", "mf.sharedMesh", "mesh", "cam", "Mesh"},
        {"QuarnEngine.MeshFilter.mesh", "mf.mesh = @", "mf.sharedMesh", "mesh", "tex", "Mesh"},
        {"QuarnEngine.MeshRenderer.additionalVertexStreams", "mr.additionalVertexStreams = @", "mr.additionalVertexStreams",
         "mesh", "cam", "Mesh"},
        {"QuarnEngine.UI.RawImage.texture", "raw.texture = @", "raw.texture", "tex", "mesh", "Texture"},
        {"QuarnEngine.UI.Image.sprite", "img.sprite = @", "img.sprite", "nil", "cam", "Sprite"},
        {"QuarnEngine.UI.Image.overrideSprite", "img.overrideSprite = @", "img.overrideSprite", "nil", "tex", "Sprite"},
        {"QuarnEngine.UI.Text.font", "txt.font = @", "txt.font", "nil", "cam", "Font"},
        {"Velmora.Game.UIParticle.particleSystem", "part.particleSystem = @", "part.particleSystem", "nil", "cam",
         "ParticleSystem"},
        {"QuarnEngine.TextGenerationSettings.font", "settings.font = @", "settings.font", "nil", "tex", "Font"},
        {"SetTexture", "mat:SetTexture('_MainTex', @)", "mat:GetTexture('_MainTex')", "tex", "mesh", "Texture"},
        {"SetTargetBuffers", "cam:SetTargetBuffers(@, nil)", "", "rt", "tex", "RenderTexture"},
        {"SetReplacementShader", "cam:SetReplacementShader(@, '')", "", "shader", "mesh", "Shader"},
        {"SetTexture", "cr:SetTexture(@)", "", "tex", "mesh", "Texture"},
        {"SetAlphaTexture", "cr:SetAlphaTexture(@)", "", "tex", "cam", "Texture"},
        {"LoadImage", "QuarnEngine.ImageConversion.LoadImage(@, '')", "", "tex", "rt", "Texture2D"},
        {"VelmoraRuntime.MinimapCamera.MapTexture", "minimap.MapTexture = @", "minimap.MapTexture", "rt", "cam", "Texture"},
        {"RenderToCubemap", "cam:RenderToCubemap(@)", "", "nil", "tex", "RenderTexture"},
        {"Blit", "QuarnEngine.Graphics.Blit(@, nil)", "", "nil", "cam", "Texture"},
        {"Blit", "QuarnEngine.Graphics.Blit(@, nil, mat)", "", "nil", "mesh", "Texture"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.set);
        const std::string wrong = Eval(With(row.set, row.wrong) + " return 'kept'");
        EXPECT_NE(wrong.find(row.member), std::string::npos) << wrong;
        EXPECT_NE(wrong.find(std::string(row.expected) + " expected"), std::string::npos) << wrong;
        if (*row.get != '\0')
        {
            // Nothing of the refused object is kept: the member reads what it held before.
            EXPECT_EQ(Eval(std::string("return ") + row.get + " == nil"), "true");
            EXPECT_EQ(Eval(With(row.set, row.right) + " return " + row.get + " == " + row.right), "true");
            EXPECT_EQ(Eval(With(row.set, "nil") + " return " + row.get + " == nil"), "true");
        }
        else
            EXPECT_EQ(Eval(With(row.set, row.right) + " return 'taken'"), "taken");
    }
    Eval("cam:ResetReplacementShader()");
}

// The events of the game's UI classes (bound in this program, not in the bindings' own): each
// operator written wrong names the event and what was given, on either side.
TEST_F(ScriptMemberTypeTest, EveryEventOfTheBoundClassesNamesItselfInItsOperatorsErrors)
{
    namespace r = eventoperandrows;
    std::vector<r::Event> events;
    r::CollectEvents(std::string(QUARN_LUA_SCRIPTS_DIR) + "/../bind/api", events);
    Global("other", dts::TextureShader());
    const std::vector<std::string> ran = r::RunRows(
        events, [&](const r::Event& e) { return Eval("return type(" + e.owner + ")") == "table"; },
        [&](const std::string& chunk) { return Eval(chunk); }, "other", "QuarnEngine.Shader");
    for (const char* event : {"Velmora.Game.CellScroller.onScrolled", "Velmora.Game.CellScroller.onTweeningChanged",
                              "Velmora.Game.PageViewBase.onPageChanged", "Velmora.Game.DragDropItem.onDrop",
                              "QuarnEngine.Camera.onPreCull"})
    {
        SCOPED_TRACE(event);
        EXPECT_NE(std::find(ran.begin(), ran.end(), event), ran.end());
    }
}
} // namespace scriptmembertypetests
