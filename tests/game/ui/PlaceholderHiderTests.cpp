// The placeholder hider: hidden while the field edits, shown again once it is left empty, left
// alone while it holds text; and the four-float setter that stores only a change.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIText.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "game/ui/InputFieldPlaceholderHider.h"
#include "game/ui/SafeAreaAdapter.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace placeholderhidertests
{
class PlaceholderHiderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = [] {
            managed::Image& image = *managed::GetOrCreateImage("VelmoraGame.dll");
            VelmoraGame::RegisterGameUIClasses(image);
            managed::OpenAssembly("VelmoraGame.dll");
            CreateManagedScriptForClass(VelmoraGame::InputFieldPlaceholderHider::StaticClass());
            CreateManagedScriptForClass(UICore::InputField::StaticClass());
            return true;
        }();
        (void)registered;
    }
    uicoretest::UIWorld ui;
};
} // namespace placeholderhidertests

using placeholderhidertests::PlaceholderHiderTest;

TEST_F(PlaceholderHiderTest, HiddenWhileEditingShownWhenLeftEmpty)
{
    GameObject* go = ui.MakeUIObject("Field");
    GameObject* hintObject = ui.MakeUIObject("Hint", go, true);
    auto* hint = ui.Add<uicoretest::PlainGraphic>(hintObject);
    go->Deactivate();
    auto* field = ui.Add<UICore::InputField>(go);
    field->SetHintGraphic(hint);
    auto* hider = ui.Add<VelmoraGame::InputFieldPlaceholderHider>(go);
    go->Activate();
    auto enabled = [&] { return UICore::UIObjectCalls::GetEnabled(hint); };
    ui.Frame();
    ASSERT_EQ(field, hider->inputField.Get());
    // Editing in place (the field ends an edit it is not selected for at its next frame, so the
    // hider's frame step runs directly).
    field->m_IsEditing = true;
    hider->Update();
    EXPECT_FALSE(enabled());
    // Left with text: stays hidden.
    field->m_IsEditing = false;
    field->m_TextValue = managed::String::NewUTF8("name");
    hider->Update();
    EXPECT_FALSE(enabled());
    // Left empty: shown again.
    field->m_TextValue = managed::String::NewUTF8("");
    hider->Update();
    EXPECT_TRUE(enabled());
}

TEST(PlaceholderHiderSetter, StoresOnlyAChange)
{
    QuarnEngine::Vector4 v(1, 2, 3, 4);
    EXPECT_FALSE(VelmoraGame::InputFieldPlaceholderHider::SetIfChanged(v, QuarnEngine::Vector4(1, 2, 3, 4)));
    EXPECT_TRUE(VelmoraGame::InputFieldPlaceholderHider::SetIfChanged(v, QuarnEngine::Vector4(1, 2, 3, 5)));
    EXPECT_EQ(5.0f, v.w);
}
