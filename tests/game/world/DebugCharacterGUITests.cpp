// The debug character controller's GUI pass through the GUI module's real dispatch: a click on
// the left panel's button jumps (the button then lands), the right panel's up and down
// buttons answer only while flying and not rising, and the speed slider spans 5 to 20.
#include <gtest/gtest.h>

#include "engine/core/math/Rectf.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "engine/imgui/IMGUIModule.h"
#include "engine/imgui/bindings/IMGUIBindings.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/InputManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "game/GameNames.h"
#include "game/world/DebugCharacterController.h"
#include "game/world/GroundMover.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "tests/game/world/WorldTestSupport.h"

namespace debugcharacterguitests
{
using QuarnEngine::GUI;
using QuarnEngine::GUISkin;
using VelmoraGame::DebugCharacterController;
typedef QuarnEngine::GUIStyle MStyle;

// The skin the controller draws with, answered as the default skin: the built-in resources that
// hold the real one are not loaded here.
struct TestSkin
{
    static inline managed::Ref<GUISkin> skin;
    static managed::Object* Default(int32_t) { return skin.Get(); }
};

QuarnEngine::Vector2 Screen400()
{
    return QuarnEngine::Vector2{400, 300};
}

// Every slot of a fixed height with margins 4; labels 20, buttons 24 high.
managed::Ref<GUISkin> FixedSkin(std::vector<int32_t>& made)
{
    ScriptingObjectPtr object = CreateScriptableObjectFromType(ScriptingClassGetTypeObject(GUISkin::StaticClass()), true);
    managed::Ref<GUISkin> skin(static_cast<GUISkin*>(static_cast<managed::Object*>(object)));
    made.push_back(static_cast<::Object*>(skin->m_CachedPtr)->GetInstanceID());
    for (int32_t slot = 0; slot < GUISkin::kSlotCount; ++slot)
    {
        managed::Ref<MStyle> style = managed::New<MStyle>();
        style->set_name(managed::String::NewUTF8(GUISkin::kSlotNames[slot]).Get());
        ::RectOffset& margin = *static_cast<::RectOffset*>(style->get_margin()->m_Ptr);
        margin.left = margin.right = margin.top = margin.bottom = 4;
        skin->m_Slots[slot] = style;
    }
    skin->m_Slots[GUISkin::kLabel]->set_fixedHeight(20);
    skin->m_Slots[GUISkin::kButton]->set_fixedHeight(24);
    skin->m_Slots[GUISkin::kHorizontalSlider]->set_fixedHeight(12);
    skin->m_Slots[GUISkin::kHorizontalSliderThumb]->set_fixedWidth(10);
    skin->m_Slots[GUISkin::kHorizontalSliderThumb]->set_fixedHeight(12);
    skin->m_CustomStyles = managed::Array::New(MStyle::StaticClass(), 0);
    skin->Apply();
    return skin;
}

// The screen's side as the controller reads it (0 without the screen's script calls).
int32_t ScreenSide(bool width)
{
    managed::OptionalInternalCall<int32_t (*)()> call(width ? "QuarnEngine.Screen::get_width" : "QuarnEngine.Screen::get_height");
    return call.Get() != nullptr ? call.Get()() : 0;
}

GUIEventRecord Mouse(int32_t type, float x, float y)
{
    GUIEventRecord e(0);
    e.type = type;
    e.mousePosition = Vector2f(x, y);
    return e;
}

class DebugCharacterGUITest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    DebugCharacterGUITest()
    {
        static bool registered = [] {
            RegisterIMGUIScriptingCalls();
            QuarnEngine::RegisterIMGUIScriptingClasses(*managed::GetOrCreateImage("QuarnEngine.dll"));
            managed::RegisterTypedInternalCall("QuarnEngine.GUIUtility::Internal_GetDefaultSkin", &TestSkin::Default);
            CreateManagedScriptForClass(GUISkin::StaticClass());
            return true;
        }();
        (void)registered;
        InitializeIMGUIModule();
        QuarnEngine::InstallIMGUIManagedHooks();
        QuarnEngine::GUILayoutUtility::screenSizeSource = &Screen400;
        GetIMGUIManagedHooks().setMouseMoved = [] {};
        TestSkin::skin = FixedSkin(made);
        worldtestsupport::Ground().push_back({gamenames::kGroundLayerIndex, 0.0f, -100, 100, -100, 100});
        SetManagerPtr(kInputManagerSlot, &input);
        prefab = Make("Debug Character Prefab", Vector3f(50, 0, 50));
        DebugCharacterController::CharacterLoader() = [this](const VelmoraRuntime::AssetID&,
                                                             std::function<void(QuarnEngine::Object*)> done) {
            done(static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(prefab)));
        };
    }
    ~DebugCharacterGUITest() override
    {
        DebugCharacterController::CharacterLoader() = nullptr;
        SetManagerPtr(kInputManagerSlot, nullptr);
        QuarnEngine::GUILayoutUtility::screenSizeSource = nullptr;
        TestSkin::skin = nullptr;
        QuarnEngine::ControlStateCache::Clear();
        QuarnEngine::GUISkin::ResetStatics();
        for (int32_t id : made)
            if (::Object* native = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(native, true);
        GetIMGUIManagedHooks() = IMGUIManagedHooks();
        CleanupIMGUIModule();
        GetGUIEventQueue().Clear();
        worldtestsupport::Ground().clear();
    }
    // A press and release at the point, dispatched as a frame's queued input, then a repaint.
    void Click(float x, float y)
    {
        GetGUIEventQueue().Push(Mouse(0, x, y));
        GetGUIEventQueue().Push(Mouse(1, x, y));
        ProcessQueuedInput();
        // Records no control used wait for the next frame's dispatch: a click drawn on nothing
        // is dropped here, as a real pointer would have moved on.
        GetGUIEventQueue().Clear();
        RepaintDisplay(0);
    }

    InputManager input{kMemDefault};
    GameObject* prefab = nullptr;
    std::vector<int32_t> made;
};

TEST_F(DebugCharacterGUITest, TheLeftPanelJumpsAndLandsAndTheRightPanelShowsWhileFlying)
{
    DebugCharacterController* c = Add<DebugCharacterController>(Make("Debug Walk"));
    Frame(0.1);
    ASSERT_TRUE(c->mover);
    RepaintDisplay(0);
    // The panels stand on the screen's bottom corners (0 x 0 where this program has no screen
    // calls). Each area holds its caption label (20 high) and below it, after the margin of 4,
    // its buttons (24 high, 4 apart).
    const float w = float(ScreenSide(true)), h = float(ScreenSide(false));
    const float firstButton = h - 100 + 24 + 12, secondButton = firstButton + 28;
    Click(50, firstButton);
    EXPECT_TRUE(c->flying) << "the jump button";
    EXPECT_TRUE(c->rising);
    const float height = c->flyHeight;
    // While rising the right panel is not drawn: a click where its up button would be does
    // nothing.
    Click(w - 50, firstButton);
    Frames(3);
    EXPECT_EQ(c->flyHeight, height);
    Frames(22); // past the 2 s rise
    ASSERT_FALSE(c->rising);
    // Flying: the right panel's up button raises the flying height by 2 over 0.2 s.
    Click(w - 50, firstButton);
    Frames(3);
    EXPECT_NEAR(c->flyHeight, height + 2.0f, 1e-3f) << "the up button";
    // Its down button, 28 lower, brings it back.
    Click(w - 50, secondButton);
    Frames(3);
    EXPECT_NEAR(c->flyHeight, height, 1e-3f) << "the down button";
    // The left panel's button is now the land button.
    Click(50, firstButton);
    EXPECT_TRUE(c->landing) << "the land button";
    Frames(25);
    EXPECT_FALSE(c->flying);
    EXPECT_EQ(c->moveSpeed, DebugCharacterController::kWalkSpeed);
}
TEST_F(DebugCharacterGUITest, TheSpeedSliderSetsTheWalkingSpeedWithinFiveToTwenty)
{
    DebugCharacterController* c = Add<DebugCharacterController>(Make("Debug Walk"));
    Frame(0.1);
    ASSERT_TRUE(c->mover);
    RepaintDisplay(0);
    // The slider at (50, 10), 100 wide, its thumb 10 wide at the left end for the speed 5: the
    // thumb dragged past the right end gives the largest speed, then back to the middle.
    GetGUIEventQueue().Push(Mouse(0, 55, 16));
    GetGUIEventQueue().Push(Mouse(3, 200, 16));
    ProcessQueuedInput();
    GetGUIEventQueue().Clear();
    EXPECT_FLOAT_EQ(c->moveSpeed, 20.0f);
    GetGUIEventQueue().Push(Mouse(3, 100, 16));
    GetGUIEventQueue().Push(Mouse(1, 100, 16));
    ProcessQueuedInput();
    GetGUIEventQueue().Clear();
    EXPECT_GT(c->moveSpeed, 5.0f);
    EXPECT_LT(c->moveSpeed, 20.0f);
}
} // namespace debugcharacterguitests
