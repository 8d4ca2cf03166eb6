// The rich text group: the cutter's pieces for fixed advances (rows, reopened tags, line feeds,
// an unclosed '<'), a group on a flow layout with the packaged font, and the expandable toggle's
// instant and animated changes on a clock the test advances.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/components/ExpandableToggle.h"
#include "framework/ui/components/FlowLayoutGroup.h"
#include "framework/ui/components/RichTextGroup.h"
#include "platform/managed/Format.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"
#include "tests/framework/ui/UIBindTestSupport.h"

namespace richtextgroup_tests
{
using namespace VelmoraRuntime;

struct Recorder : RichTextCutSink
{
    std::vector<std::string> events;
    void EmitPiece(const std::u16string& piece) override { events.push_back(managed::Utf8Of(piece)); }
    void LineBreak() override { events.push_back("<br>"); }
    void RowFull() override { events.push_back("|"); }
};

std::vector<std::string> Cut(const char* text, float width, float used = 0, float spacing = 0)
{
    RichTextCutter cutter;
    cutter.fitWidth = width;
    cutter.lastRowWidth = used;
    cutter.spacing = spacing;
    cutter.advance = [](char16_t) { return 10.0f; };
    Recorder r;
    managed::Ref<managed::String> s = managed::String::NewUTF8(text);
    cutter.Cut(std::u16string(managed::ViewOf(s.Get())), r);
    return r.events;
}

float g_Delta = 0.1f;
int32_t g_Frame = 0;
float Delta() { return g_Delta; }
int32_t Frame() { return g_Frame; }
bool Playing() { return true; }
} // namespace richtextgroup_tests

using richtextgroup_tests::Cut;
using Events = std::vector<std::string>;

TEST(RichTextCutter, PiecesFollowTheRowsAndReopenTheOpenTag)
{
    EXPECT_EQ(Cut("word", 100), (Events{"word"})) << "one word that fits: one piece";
    EXPECT_EQ(Cut("ab\ncd", 100), (Events{"ab", "<br>", "cd"}));
    // A red word over three rows of three characters each: every piece opens and closes red.
    EXPECT_EQ(Cut("<color=red>abcdefgh</color>", 35),
              (Events{"<color=red>abc</color>", "|", "<color=red>def</color>", "|", "<color=red>gh</color>"}));
    // A row already full (W - U about 0): the first character has the whole next row; a row
    // with 5 units left cuts before the first character.
    EXPECT_EQ(Cut("abc", 30, 30), (Events{"ab", "|", "c"}));
    EXPECT_EQ(Cut("abc", 30, 25), (Events{"", "|", "ab", "|", "c"}));
    // A line feed inside a tag closes and reopens it around the break.
    EXPECT_EQ(Cut("<b>a\nb</b>", 100), (Events{"<b>a</b>", "<br>", "<b>b</b>"}));
    // A second tag inside an open one is text, measured like its characters.
    EXPECT_EQ(Cut("<b><i>x</i></b>", 1000), (Events{"<b><i>x</i></b>"}));
}

TEST(RichTextCutter, AnUnclosedAngleBracketStartsPlainTextThatIsStillShown)
{
    EXPECT_EQ(Cut("a<b", 100), (Events{"a<b"}));
    EXPECT_EQ(Cut("<color=red>ab</color", 1000), (Events{"<color=red>ab</color"}));
    EXPECT_EQ(Cut("x<yyyy", 35), (Events{"x<y", "|", "yyy"})) << "the rest is measured as characters";
    EXPECT_EQ(Cut("", 10), (Events{}));
}

namespace richtextgroup_tests
{
class RichTextGroupTest : public ::testing::Test
{
protected:
    void SetUp() override { w = std::make_unique<uibindtest::BindWorld>(); }
    void TearDown() override
    {
        w.reset();
        if (font != nullptr)
            uitexttest::DestroyFont(font);
    }
    std::unique_ptr<uibindtest::BindWorld> w;
    TextRendering::Font* font = nullptr;
};
} // namespace richtextgroup_tests
using richtextgroup_tests::RichTextGroupTest;

TEST_F(RichTextGroupTest, AddTextMakesOnePieceObjectPerRowAndClearRemovesThem)
{
    font = uitexttest::MakeFont(true, 16);
    GameObject* group = w->Object("Rich");
    uicoretest::UIWorld::RectOf(group)->set_sizeDelta(QuarnEngine::Vector2(200, 200));
    auto* flow = w->Add<FlowLayoutGroup>(group);
    flow->fitWidth = 60;
    auto* fitter = w->Add<UICore::ContentSizeFitter>(group);
    fitter->SetWidthRule(UICore::kFitPreferred);
    GameObject* templateObject = w->Object("Template", group);
    auto* templ = w->Add<UICore::Text>(templateObject);
    templ->SetFont(uitexttest::Managed(font));
    templ->SetFontSize(16);
    templateObject->Deactivate();
    auto* rich = w->Add<RichTextGroup>(group);
    rich->m_Template = templ;
    rich->AddTextUtf8("<color=#ff0000>mmmmmmmmmm</color>");
    ASSERT_GE(rich->created.size(), 2u) << "ten wide glyphs do not fit 60 units";
    for (const auto& go : rich->created)
    {
        auto* text = QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()).Get();
        ASSERT_NE(text, nullptr);
        const std::string piece = text->GetContentUtf8();
        EXPECT_EQ(piece.rfind("<color=#ff0000>", 0), 0u) << piece;
        EXPECT_NE(piece.find("</color>"), std::string::npos) << piece;
        EXPECT_EQ(text->GetHorizontalOverflow(), 1);
        EXPECT_TRUE(UICore::UIObjectCalls::GetActiveSelf(go.Get())) << "pieces of an inactive template are shown";
    }
    const size_t pieces = rich->created.size();
    rich->AddLineBreak();
    ASSERT_EQ(rich->created.size(), pieces + 1);
    EXPECT_TRUE(QuarnEngine::GameObjectLookups::GetComponent<QuarnEngine::RectTransform>(rich->created.back().Get()))
        << "the line-break filler takes part in the layout";
    rich->Clear();
    EXPECT_TRUE(rich->created.empty());
    EXPECT_EQ(flow->get_LastRowWidth(), 0);
}

TEST_F(RichTextGroupTest, ExpandableTogglesShowAtOnceOrAnimateAndAnInertOneLogs)
{
    namespace t = richtextgroup_tests;
    VelmoraRuntime::ExpandClock& clock = VelmoraRuntime::ExpandClock::Get();
    const VelmoraRuntime::ExpandClock saved = clock;
    clock.deltaTime = &t::Delta;
    clock.frameCount = &t::Frame;
    clock.isPlaying = &t::Playing;

    GameObject* list = w->Object("List");
    GameObject* block = w->Object("Block", list);
    auto* element = w->Add<UICore::LayoutElement>(block);
    auto* column = w->Add<UICore::VerticalLayoutGroup>(block);
    column->SetSpacing(6);
    GameObject* line = w->Object("Line", block);
    auto* lineElement = w->Add<UICore::LayoutElement>(line);
    lineElement->SetPreferredHeight(40);
    GameObject* toggleObject = w->Object("Toggle", list);
    toggleObject->Deactivate();
    auto* toggle = w->controls.Add<VelmoraRuntime::ExpandableToggle>(toggleObject);
    toggle->content = element;
    toggleObject->Activate();
    EXPECT_FALSE(toggle->IsInert());
    EXPECT_FALSE(block->IsActive()) << "off: collapsed";
    EXPECT_EQ(element->GetPreferredHeight(), 0);
    toggle->SetIsOn(true);
    EXPECT_TRUE(block->IsActive()) << "mode 0: shown at once";
    EXPECT_EQ(element->GetPreferredHeight(), -1);

    // Animated over 0.3 s, one frame after the change.
    toggle->SetIsOn(false);
    GameObject* settingsObject = list;
    auto* settings = w->Add<VelmoraRuntime::ExpandSettings>(settingsObject);
    settings->mode = 1;
    settings->duration = 0.3f;
    toggle->m_Settings = settings;
    t::g_Frame = 10;
    toggle->SetIsOn(true);
    EXPECT_TRUE(block->IsActive());
    toggle->Update();
    EXPECT_EQ(element->GetPreferredHeight(), 0) << "waits a frame to measure";
    t::g_Frame = 11;
    // The frame's layout measures the block (40) before the animation reads it.
    column->MeasureWidth();
    column->MeasureHeight();
    toggle->Update();
    EXPECT_NEAR(element->GetPreferredHeight(), 0, 1e-4) << "starts from 0";
    toggle->Update();
    toggle->Update();
    EXPECT_GT(element->GetPreferredHeight(), 0);
    toggle->Update();
    EXPECT_NEAR(element->GetPreferredHeight(), 40, 1e-3) << "ends at the measured height";
    EXPECT_NEAR(column->GetSpacing(), 6, 1e-3);

    // A duration of 0 applies at once instead of dividing by zero.
    settings->duration = 0;
    toggle->SetIsOn(false);
    EXPECT_FALSE(block->IsActive());
    EXPECT_EQ(element->GetPreferredHeight(), 0);

    // No content: an error naming the object, and the toggle stays inert.
    GameObject* bare = w->Object("Bare", list);
    bare->Deactivate();
    auto* inert = w->controls.Add<VelmoraRuntime::ExpandableToggle>(bare);
    bare->Activate();
    EXPECT_TRUE(inert->IsInert());
    EXPECT_GE(uibindtest::ConsoleCount("ExpandableToggle on \"Bare\" has no content with a layout group"), 1);
    inert->SetIsOn(true);
    clock = saved;
}
