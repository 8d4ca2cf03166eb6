// The scripts' small UI utilities: hex recolouring keeping each graphic's alpha (both kinds
// needed, six hex characters read within the text), the sibling raiser's moves, and the gated
// objects without a UI3D display above them.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/ui/images/UIImages.h"
#include "game/ui/SafeAreaAdapter.h"
#include "game/ui/UIScriptUtilities.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace uiscriptutilitiestests
{

class UIScriptUtilitiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = [] {
            managed::Image& image = *managed::GetOrCreateImage("VelmoraGame.dll");
            VelmoraGame::RegisterGameUIClasses(image);
            managed::OpenAssembly("VelmoraGame.dll");
            for (managed::Class* k : {VelmoraGame::SiblingRaiser::StaticClass(), VelmoraGame::ParentGatedObjects::StaticClass(),
                                      UICore::Image::StaticClass(), UICore::RawImage::StaticClass()})
                CreateManagedScriptForClass(k);
            return true;
        }();
        (void)registered;
    }
    static QuarnEngine::GameObject* M(GameObject* go) { return dynamic_cast<QuarnEngine::GameObject*>(uicoretest::UIWorld::Wrap(go)); }
    uicoretest::UIWorld ui;
};
} // namespace uiscriptutilitiestests

using uiscriptutilitiestests::UIScriptUtilitiesTest;

TEST_F(UIScriptUtilitiesTest, HexColoursKeepAlphaNeedBothKindsAndSixDigits)
{
    GameObject* root = ui.MakeUIObject("Root", nullptr, true);
    GameObject* child = ui.MakeUIObject("Child", root, true);
    auto* image = ui.Add<UICore::Image>(root);
    image->SetColor(QuarnEngine::Color(0.1f, 0.1f, 0.1f, 0.5f));
    // Only images: nothing changes.
    VelmoraGame::UIScriptUtilities::SetColorHex(M(root), managed::String::NewUTF8("ff8000").Get());
    EXPECT_FLOAT_EQ(0.1f, image->GetColor().r);
    auto* raw = ui.Add<UICore::RawImage>(child);
    raw->SetColor(QuarnEngine::Color(0, 0, 0, 0.25f));
    VelmoraGame::UIScriptUtilities::SetColorHex(M(root), managed::String::NewUTF8("Ff8000 and more").Get());
    EXPECT_FLOAT_EQ(1.0f, image->GetColor().r);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, image->GetColor().g);
    EXPECT_FLOAT_EQ(0.0f, image->GetColor().b);
    EXPECT_FLOAT_EQ(0.5f, image->GetColor().a);
    EXPECT_FLOAT_EQ(1.0f, raw->GetColor().r);
    EXPECT_FLOAT_EQ(0.25f, raw->GetColor().a);
    // Too short or not hex: the conversion error, nothing recoloured.
    for (const char* bad : {"12", "zz0000", ""})
    {
        EXPECT_THROW(VelmoraGame::UIScriptUtilities::SetColorHex(M(root), managed::String::NewUTF8(bad).Get()),
                     managed::ManagedExceptionThrow)
            << bad;
        EXPECT_FLOAT_EQ(1.0f, image->GetColor().r) << bad;
    }
    // A null object is nothing.
    VelmoraGame::UIScriptUtilities::SetColorHex(nullptr, managed::String::NewUTF8("000000").Get());
    EXPECT_THROW(VelmoraGame::UIScriptUtilities::AddEndEditListener(nullptr, nullptr), managed::ManagedExceptionThrow);
}

TEST_F(UIScriptUtilitiesTest, SiblingRaiserMovesAndReturns)
{
    GameObject* parent = ui.MakeUIObject("Parent");
    GameObject* kids[4];
    for (int i = 0; i < 4; ++i)
        kids[i] = ui.MakeUIObject("Kid", parent);
    auto* r = ui.Add<VelmoraGame::SiblingRaiser>(kids[1]);
    auto index = [&] { return kids[1]->GetTransform().GetSiblingIndex(); };
    r->Restore(); // without a capture: home index 0
    EXPECT_EQ(0, index());
    kids[1]->GetTransform().SetSiblingIndex(1, true);
    r->Capture();
    EXPECT_EQ(4, r->siblingCount);
    EXPECT_EQ(1, r->homeIndex);
    r->Raise();
    EXPECT_EQ(3, index());
    r->RestoreIfRaised();
    EXPECT_EQ(1, index());
    EXPECT_TRUE(r->raised);
    r->Reraise();
    EXPECT_EQ(3, index());
    r->RestoreAndClear();
    EXPECT_EQ(1, index());
    EXPECT_FALSE(r->raised);
    r->Reraise();
    EXPECT_EQ(1, index()) << "not raised: stays";
}

TEST_F(UIScriptUtilitiesTest, GatedObjectsHideWithoutADisplayAbove)
{
    GameObject* holder = ui.MakeUIObject("Holder");
    GameObject* a = ui.MakeUIObject("A");
    GameObject* b = ui.MakeUIObject("B");
    holder->Deactivate();
    auto* gate = ui.Add<VelmoraGame::ParentGatedObjects>(holder);
    gate->targets = managed::Array::New(QuarnEngine::RegisterGameObjectClass(), 3);
    gate->targets->SetRef(0, M(a));
    gate->targets->SetRef(2, M(b)); // slot 1 empty
    holder->Activate();
    ui.Frame();
    EXPECT_FALSE(a->IsActive());
    EXPECT_FALSE(b->IsActive());
}
