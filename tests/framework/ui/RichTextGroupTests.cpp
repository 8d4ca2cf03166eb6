// The rich text group: the cutter's pieces for fixed advances (rows, reopened tags, line feeds,
// an unclosed '<'), a group on a flow layout with the packaged font, and the expandable toggle's
// instant and animated changes on a clock the test advances.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/ui/layout/LayoutRebuild.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/components/ExpandableToggle.h"
#include "framework/ui/components/FlowLayoutGroup.h"
#include "framework/ui/components/RichTextGroup.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "platform/managed/Format.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"
#include "tests/framework/ui/UIBindTestSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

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

// The units the group asks the font for: the text's own, each once, with its surrogates where
// they were, so that the request's pairing (a pair is one glyph, a lone half a replacement
// character) makes the same set of characters as the whole text does.
TEST(RichTextRequestUnits, AskForEveryCharacterOfTheTextOnceAndPairSurrogatesAsTheTextDoes)
{
    const char16_t hi = 0xD83D, lo = 0xDE00, lo2 = 0xDE01;
    struct Row
    {
        std::u16string text, units;
    } rows[] = {
        {u"", u""},
        {u"aab", u"ab"},
        {u"<color=red>aa</color>", u"<colr=ed>a/"},
        // Pairs are kept whole, repeated or not.
        {std::u16string{hi, lo, hi, lo, 'x', 'x'}, std::u16string{hi, lo, hi, lo, 'x'}},
        {std::u16string{hi, lo, hi, lo2}, std::u16string{hi, lo, hi, lo2}},
        // A repeated character between two halves stays, or the halves would pair.
        {std::u16string{'a', hi, 'a', lo}, std::u16string{'a', hi, 'a', lo}},
        {std::u16string{'a', hi, 'a', 'a', lo}, std::u16string{'a', hi, 'a', lo}},
        {std::u16string{lo, hi}, std::u16string{lo, hi}},
    };
    // The font's request reads the text through UTF-8 and collects its units into a set.
    auto requested = [](const std::u16string& text) {
        const std::u16string read = managed::U16(managed::Utf8Of(text));
        return std::set<char16_t>(read.begin(), read.end());
    };
    for (const Row& row : rows)
    {
        const std::u16string units = VelmoraRuntime::RichTextRequestUnits(row.text.data(), row.text.size());
        EXPECT_EQ(units, row.units) << managed::Utf8Of(row.text);
        EXPECT_EQ(requested(units), requested(row.text)) << managed::Utf8Of(row.text);
    }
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


namespace richtextgroup_tests
{
// What a script can read of a group's shown pieces, child by child.
struct Shown
{
    std::string name, content;
    const void* font = nullptr;
    int32_t fontSize = 0, overflow = 0;
    float red = 0, anchorX = 0, sizeX = 0, positionX = 0;
    bool active = false;
    bool operator==(const Shown& o) const
    {
        return name == o.name && content == o.content && font == o.font && fontSize == o.fontSize &&
               overflow == o.overflow && red == o.red && anchorX == o.anchorX && sizeX == o.sizeX &&
               positionX == o.positionX && active == o.active;
    }
};

std::vector<Shown> ShownOf(RichTextGroup* rich)
{
    std::vector<Shown> out;
    managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(rich);
    for (int32_t i = 0; i < own->get_childCount(); ++i)
    {
        managed::Ref<QuarnEngine::Transform> child = own->GetChild(i);
        managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(child.Get());
        Shown s;
        managed::Ref<managed::String> name = UICore::UIObjectCalls::GetName(go.Get());
        s.name = managed::Utf8Of(managed::ViewOf(name.Get()));
        s.active = UICore::UIObjectCalls::GetActiveSelf(go.Get());
        if (auto* text = QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()).Get())
        {
            s.content = text->GetContentUtf8();
            s.font = text->GetFont().Get();
            s.fontSize = text->GetFontSize();
            s.overflow = text->GetHorizontalOverflow() * 10 + text->GetVerticalOverflow();
            s.red = text->GetColor().r;
            managed::Ref<QuarnEngine::RectTransform> rect = text->GetRectTransform();
            s.anchorX = rect->get_anchorMin().x;
            s.sizeX = rect->get_sizeDelta().x;
            s.positionX = rect->get_anchoredPosition().x;
        }
        out.push_back(s);
    }
    return out;
}

// A flow-laid group whose template waits inactive outside it.
struct RichScene
{
    uibindtest::BindWorld& w;
    UICore::Text* templ = nullptr;
    RichScene(uibindtest::BindWorld& world, TextRendering::Font* font) : w(world)
    {
        GameObject* templateObject = w.Object("Piece");
        templ = w.Add<UICore::Text>(templateObject);
        templ->SetFont(uitexttest::Managed(font));
        templ->SetFontSize(16);
        templateObject->Deactivate();
    }
    RichTextGroup* Group(const char* name, float width)
    {
        GameObject* group = w.Object(name);
        uicoretest::UIWorld::RectOf(group)->set_sizeDelta(QuarnEngine::Vector2(200, 200));
        auto* flow = w.Add<FlowLayoutGroup>(group);
        flow->fitWidth = width;
        w.Add<UICore::ContentSizeFitter>(group)->SetWidthRule(UICore::kFitPreferred);
        auto* rich = w.Add<RichTextGroup>(group);
        rich->m_Template = templ;
        return rich;
    }
};
// The group with a Lua state whose scripts reach its pieces through the generated wrappers.
class RichTextGroupLuaTest : public RichTextGroupTest
{
protected:
    static void SetUpTestSuite() { uibindtest::EnsureBindStarted(); }
    void SetUp() override
    {
        RichTextGroupTest::SetUp();
        VelmoraLua::Debugger::set_toEngineLog(false);
        VelmoraLua::LuaBridgeException::ClearPending();
        state = managed::New<VelmoraLua::LuaState>();
        state->AddScriptPath(managed::String::NewUTF8(luastatetest::ScriptsFolder().c_str()).Get());
        state->StartScripts();
        LuaBinder::Bind(state.Get());
        VelmoraLua::DelegateFactory::Init();
        L = state->GetNative();
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        state->Close();
        state = nullptr;
        VelmoraLua::Debugger::set_toEngineLog(true);
        RichTextGroupTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    void Global(const char* name, managed::Object* o)
    {
        VelmoraLua::LuaStack::PushObject(L, o);
        lua_setglobal(L, name);
    }
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
};

UICore::Text* TextOf(const managed::Ref<QuarnEngine::GameObject>& go)
{
    return QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()).Get();
}
} // namespace richtextgroup_tests
using richtextgroup_tests::RichTextGroupLuaTest;

TEST_F(RichTextGroupTest, PooledPiecesShowWhatFreshClonesShow)
{
    namespace t = richtextgroup_tests;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    RichTextGroup* pooled = scene.Group("Pooled", 60);
    const char* longText = "<color=#ff0000>mmmmmmmmmmmm</color>\nmm";
    pooled->AddTextUtf8(longText);
    const size_t firstCount = pooled->created.size();
    ASSERT_GE(firstCount, 4u);
    // The frame's layout moves the pieces, and a script recolours one, before the group is cleared.
    managed::Ref<FlowLayoutGroup> flow = pooled->GetLayout();
    flow->SetLayoutHorizontal();
    flow->SetLayoutVertical();
    auto* first = QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(pooled->created[0].Get()).Get();
    first->SetColor(QuarnEngine::Color(0, 1, 0, 1));
    pooled->Clear();
    // Left in place for a next call, they are parked before the frame's layout.
    w->controls.ui.Frame();
    EXPECT_TRUE(t::ShownOf(pooled).empty()) << "cleared pieces leave the group";
    EXPECT_EQ(pooled->PooledCount(), firstCount - 1) << "every text piece waits in the pool; the line-break filler goes";

    struct Case
    {
        const char* label;
        const char* text;
        QuarnEngine::Color colour;
        int32_t alignment;
    };
    const Case cases[] = {
        {"the same text again", longText, QuarnEngine::Color(1, 1, 1, 1), 0},
        {"fewer pieces than before", "mm", QuarnEngine::Color(1, 1, 1, 1), 0},
        {"another template colour and alignment", "<b>mmmmmmm</b>", QuarnEngine::Color(0.25f, 0.5f, 1, 1), 4},
        {"more pieces than the pool holds", "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", QuarnEngine::Color(1, 1, 1, 1), 0},
    };
    int round = 0;
    for (const Case& c : cases)
    {
        scene.templ->SetColor(c.colour);
        scene.templ->SetAlignment(c.alignment);
        pooled->Clear();
        pooled->AddTextUtf8(c.text);
        // A group made now has an empty pool: every piece is a fresh clone.
        RichTextGroup* fresh = scene.Group(("Fresh" + std::to_string(round++)).c_str(), 60);
        fresh->AddTextUtf8(c.text);
        const std::vector<t::Shown> got = t::ShownOf(pooled), want = t::ShownOf(fresh);
        ASSERT_EQ(got.size(), want.size()) << c.label;
        ASSERT_FALSE(got.empty()) << c.label;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i] == want[i]) << c.label << ", child " << i << ": " << got[i].name << " '" << got[i].content
                                          << "' red " << got[i].red << " vs '" << want[i].content << "' red "
                                          << want[i].red;
        EXPECT_EQ(pooled->GetLayout()->get_LastRowWidth(), fresh->GetLayout()->get_LastRowWidth()) << c.label;
        if (c.text[2] == 0)
        {
            EXPECT_GT(pooled->PooledCount(), 0u) << "the short text left pieces in the pool";
        }
    }

    // The pool goes with the group.
    managed::Ref<QuarnEngine::GameObject> parked = pooled->created[0];
    pooled->Clear();
    ASSERT_GT(pooled->PooledCount(), 0u);
    w->controls.ui.Frame();
    EXPECT_FALSE(UICore::UIObjectCalls::GetActiveSelf(parked.Get())) << "a parked piece is hidden";
    EXPECT_FALSE(UICore::UIObjectCalls::ParentOf(UICore::UIObjectCalls::TransformOf(parked.Get()).Get()))
        << "and out of the group";
    UICore::UIObjectCalls::DestroyImmediate(pooled);
    w->controls.ui.Frame();
    EXPECT_FALSE(UICore::UIObjectCalls::IsAlive(parked.Get()));
}

TEST_F(RichTextGroupTest, TheGroupsMeasuresFollowTheirPiecesTextFontAndFontTexture)
{
    namespace t = richtextgroup_tests;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    RichTextGroup* rich = scene.Group("Rich", 1000);
    rich->AddTextUtf8("ab");
    ASSERT_EQ(rich->created.size(), 1u);
    auto* piece = QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(rich->created[0].Get()).Get();
    managed::Ref<QuarnEngine::RectTransform> rect = piece->GetRectTransform();
    // A script gives the piece a font of its own: its measure is taken again.
    piece->SetFont(uitexttest::Managed(font));
    piece->SetFontSize(16);
    managed::Ref<FlowLayoutGroup> flow = rich->GetLayout();
    uint64_t measures = rich->MeasureCount();
    auto expectMeasured = [&](const char* what, bool again) {
        rich->RunInputPasses();
        EXPECT_EQ(rich->MeasureCount(), measures + (again ? 1 : 0)) << what;
        measures = rich->MeasureCount();
        const float width = UICore::LayoutQuery::PreferredWidth(rect.Get());
        EXPECT_GT(width, 0) << what;
        EXPECT_EQ(flow->get_LastRowWidth(), width) << what << ": the row holds the piece's current width";
        return width;
    };
    const float two = expectMeasured("a new font", true);
    EXPECT_EQ(expectMeasured("nothing changed", false), two) << "answered from the cache";
    piece->SetContentUtf8("abcd");
    const float four = expectMeasured("longer text", true);
    EXPECT_GT(four, two);
    piece->SetFontSize(32);
    EXPECT_GT(expectMeasured("a larger font size", true), four);
    piece->SetFontStyle(1);
    expectMeasured("another style", true);
    QuarnEngine::Font::InvokeTextureRebuilt_Internal(uitexttest::Managed(font));
    expectMeasured("the font texture rebuilt", true);
    expectMeasured("nothing changed since", false);
    // The group's own calls check again too: a line break after a change sizes its filler from
    // the piece's current width.
    piece->SetContentUtf8("a");
    rich->AddLineBreak();
    EXPECT_EQ(rich->MeasureCount(), measures + 1);
    auto* filler =
        QuarnEngine::GameObjectLookups::GetComponent<UICore::LayoutElement>(rich->created.back().Get()).Get();
    ASSERT_NE(filler, nullptr);
    EXPECT_FLOAT_EQ(filler->GetPreferredWidth(), 1000 - UICore::LayoutQuery::PreferredWidth(rect.Get()) - 0.001f);
}

TEST_F(RichTextGroupTest, RepeatedCharactersCutAlike)
{
    namespace t = richtextgroup_tests;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    // Rows of 40 units: "mm" (32) fits, a third m does not; every repeat of a character cuts alike.
    RichTextGroup* rich = scene.Group("Rich", 40);
    rich->AddTextUtf8("mmmmmm");
    std::vector<std::string> pieces;
    for (const auto& go : rich->created)
        pieces.push_back(QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get())->GetContentUtf8());
    EXPECT_EQ(pieces, (std::vector<std::string>{"mm", "mm", "mm"}));
}

TEST_F(RichTextGroupTest, AMissingGlyphIsReportedEveryTimeItComes)
{
    namespace t = richtextgroup_tests;
    // A font with no characters of its own: every glyph is missing, each occurrence reported.
    font = uitexttest::MakeFont(false, 16);
    t::RichScene scene(*w, font);
    RichTextGroup* rich = scene.Group("Rich", 40);
    const std::string missing = "has no glyph for 'q'";
    const int before = uibindtest::ConsoleCount(missing);
    rich->AddTextUtf8("qxq");
    EXPECT_EQ(uibindtest::ConsoleCount(missing) - before, 2);
    ASSERT_EQ(rich->created.size(), 1u) << "missing glyphs have no advance";
    EXPECT_EQ(QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(rich->created[0].Get())->GetContentUtf8(), "qxq");
}

TEST_F(RichTextGroupLuaTest, APieceHeldAcrossClearIsNeverHandedOutAgainAndReusedOnesAreWhole)
{
    namespace t = richtextgroup_tests;
    using QuarnEngine::Vector3;
    static managed::InternalCall<void (*)(managed::Object*, Vector3*)> getScale("QuarnEngine.Transform::INTERNAL_get_localScale");
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*)> setScale(
        "QuarnEngine.Transform::INTERNAL_set_localScale");
    static managed::InternalCall<void (*)(managed::Object*, Vector3*)> getPos("QuarnEngine.Transform::INTERNAL_get_localPosition");
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*)> setPos(
        "QuarnEngine.Transform::INTERNAL_set_localPosition");
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    RichTextGroup* group = scene.Group("Held", 60);
    group->AddTextUtf8("mmmmmmmmmmmmmmmmmmmmmmmm");
    w->controls.ui.Frame();
    std::vector<UICore::Text*> before;
    for (const auto& go : group->created)
        before.push_back(QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()).Get());
    ASSERT_GE(before.size(), 3u);
    // A script keeps the first piece's text; it scaled and lifted the others while they showed.
    managed::Ref<UICore::Text> kept(before[0]);
    Global("kept", kept.Get());
    const std::string keptContent = kept->GetContentUtf8();
    for (size_t i = 1; i < before.size(); ++i)
    {
        managed::Ref<QuarnEngine::RectTransform> rect = before[i]->GetRectTransform();
        const Vector3 scale(2, 3, 4), lifted(5, 6, 7);
        setScale(rect.Get(), &scale);
        setPos(rect.Get(), &lifted);
    }
    group->Clear();
    w->controls.ui.Frame();
    group->AddTextUtf8("nnnnnnnnnnnnnnnnnnnnnnnn");
    w->controls.ui.Frame();

    EXPECT_EQ(kept->GetContentUtf8(), keptContent) << "the kept piece is not given the new text";
    EXPECT_FALSE(UICore::UIObjectCalls::GetActiveSelf(QuarnEngine::ComponentAccess::GetGameObject(kept.Get()).Get()));
    size_t reused = 0;
    for (const auto& go : group->created)
    {
        auto* text = QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()).Get();
        ASSERT_NE(text, nullptr);
        EXPECT_NE(text, kept.Get());
        reused += std::find(before.begin(), before.end(), text) != before.end() ? 1 : 0;
        managed::Ref<QuarnEngine::RectTransform> rect = text->GetRectTransform();
        Vector3 scale(0, 0, 0), at(0, 0, 0);
        getScale(rect.Get(), &scale);
        getPos(rect.Get(), &at);
        EXPECT_EQ(scale.x, 1.0f);
        EXPECT_EQ(scale.y, 1.0f);
        EXPECT_EQ(scale.z, 1.0f);
        EXPECT_EQ(at.z, 0.0f) << "the template's depth";
    }
    EXPECT_EQ(reused, std::min(group->created.size(), before.size() - 1)) << "every piece no script holds is reused";
    EXPECT_EQ(group->HeldCount(), 1u);
    // The kept piece goes with the group's pool.
    UICore::UIObjectCalls::DestroyImmediate(group);
    w->controls.ui.Frame();
    EXPECT_FALSE(UICore::UIObjectCalls::IsAlive(kept.Get()));
}

TEST_F(RichTextGroupLuaTest, ClearAndAddTextEachFrameReusesEveryFreePieceAndKeepsThePoolBounded)
{
    // A ticker clears its group and adds the same text in one frame, over and over. Whatever a
    // script does with the shown pieces, only one it still refers to is kept from reuse: the
    // pieces ever made stay what is shown plus what scripts hold, and the pool stays bounded.
    namespace t = richtextgroup_tests;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    enum class Script
    {
        None,            // nothing touches the pieces
        RecolourCollect, // recolours a piece and lets it go, collected before the Clear
        RecolourLater,   // the same, collected only after the Clear
        KeepOne,         // keeps the first round's first piece for good
    };
    const struct
    {
        const char* label;
        Script script;
        size_t extraObjects; // pieces made beyond the shown ones
        size_t maxHeld;
    } cases[] = {
        {"no script", Script::None, 0, 0},
        {"a script recolours a piece, collected before Clear", Script::RecolourCollect, 0, 0},
        {"a script recolours a piece, collected after Clear", Script::RecolourLater, 1, 1},
        {"a script keeps one piece", Script::KeepOne, 1, 1},
    };
    const char* text = "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmm";
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        RichTextGroup* group = scene.Group(("Ticker" + std::to_string(round++)).c_str(), 60);
        group->AddTextUtf8(text);
        const size_t shown = group->created.size();
        ASSERT_GE(shown, 4u);
        std::set<const QuarnEngine::GameObject*> made;
        for (int frame = 0; frame < 100; ++frame)
        {
            for (const auto& go : group->created)
                made.insert(go.Get());
            if (c.script == Script::RecolourCollect || c.script == Script::RecolourLater)
            {
                Global("piece", t::TextOf(group->created[size_t(frame) % shown]));
                ASSERT_EQ(Eval("piece.color = Color.New(0, 1, 0, 1) piece = nil return 'ok'"), "ok");
                if (c.script == Script::RecolourCollect)
                    lua_gc(L, LUA_GCCOLLECT, 0);
            }
            if (c.script == Script::KeepOne && frame == 0)
                Global("kept", t::TextOf(group->created[0]));
            group->Clear();
            group->AddTextUtf8(text);
            if (c.script == Script::RecolourLater)
                lua_gc(L, LUA_GCCOLLECT, 0);
            w->controls.ui.Frame();
            ASSERT_EQ(group->created.size(), shown) << "frame " << frame;
            EXPECT_LE(group->PooledCount(), RichTextGroup::kPoolSpare) << "frame " << frame;
            EXPECT_LE(group->HeldCount(), c.maxHeld) << "frame " << frame;
            for (const auto& go : group->created)
                EXPECT_EQ(t::TextOf(go)->GetColor().g, scene.templ->GetColor().g) << "a reused piece has the template's colour";
        }
        for (const auto& go : group->created)
            made.insert(go.Get());
        EXPECT_EQ(made.size(), shown + c.extraObjects);
        UICore::UIObjectCalls::DestroyImmediate(group);
        w->controls.ui.Frame();
        lua_pushnil(L);
        lua_setglobal(L, "kept");
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
}

TEST_F(RichTextGroupTest, ThePoolKeepsWhatTheLastClearParkedAndASmallSpare)
{
    // A long text then short ones: the pieces the short ones leave unused do not pile up.
    namespace t = richtextgroup_tests;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    RichTextGroup* group = scene.Group("Shrinking", 60);
    group->AddTextUtf8(std::string(200, 'm').c_str());
    const size_t longCount = group->created.size();
    ASSERT_GT(longCount, RichTextGroup::kPoolSpare + 4);
    group->Clear();
    EXPECT_EQ(group->PooledCount(), longCount);
    group->AddTextUtf8("mm");
    ASSERT_EQ(group->created.size(), 1u);
    EXPECT_EQ(group->PooledCount(), longCount - 1);
    group->Clear();
    EXPECT_EQ(group->PooledCount(), RichTextGroup::kPoolSpare + 1) << "the shown piece and the spare";
}

namespace richtextgroup_tests
{
// What a group shows after a layout: each child's place and size, and for a piece its text and
// the place of every glyph corner of its own layout, in the group's space.
struct Laid
{
    std::string content;
    float x = 0, y = 0, width = 0, height = 0;
    std::vector<float> glyphs;
    bool operator==(const Laid& o) const
    {
        return content == o.content && x == o.x && y == o.y && width == o.width && height == o.height &&
               glyphs == o.glyphs;
    }
};

std::vector<Laid> LaidOf(RichTextGroup* rich)
{
    std::vector<Laid> out;
    managed::Ref<QuarnEngine::RectTransform> own = rich->GetLayout()->GetRect();
    UICore::LayoutRebuildTask::RebuildNow(own.Get());
    for (int32_t i = 0; i < own->get_childCount(); ++i)
    {
        managed::Ref<QuarnEngine::Transform> child = own->GetChild(i);
        auto* rect = dynamic_cast<QuarnEngine::RectTransform*>(child.Get());
        if (rect == nullptr)
            continue;
        Laid laid;
        laid.x = rect->get_anchoredPosition().x;
        laid.y = rect->get_anchoredPosition().y;
        laid.width = rect->get_sizeDelta().x;
        laid.height = rect->get_sizeDelta().y;
        managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(rect);
        if (auto* text = QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()).Get())
        {
            laid.content = text->GetContentUtf8();
            managed::Ref<QuarnEngine::TextGenerator> generator = QuarnEngine::TextGenerator::New(64);
            generator->PopulateFresh(text->GetContent().Get(),
                                     text->MakeGenerationSettings(QuarnEngine::Vector2(laid.width, laid.height)));
            managed::List<QuarnEngine::UIVertex>* verts = generator->get_verts();
            for (int32_t v = 0; verts != nullptr && v < verts->Count(); ++v)
            {
                laid.glyphs.push_back(verts->Get(v).position.x + laid.x);
                laid.glyphs.push_back(verts->Get(v).position.y + laid.y);
            }
        }
        out.push_back(laid);
    }
    return out;
}

// The flow's measures after a call of the group's.
struct FlowState
{
    float lastRow = 0, widest = 0, preferredHeight = 0;
    size_t children = 0;
    uint64_t measures = 0;
    bool operator==(const FlowState& o) const
    {
        return lastRow == o.lastRow && widest == o.widest && preferredHeight == o.preferredHeight &&
               children == o.children && measures == o.measures;
    }
};

std::ostream& operator<<(std::ostream& out, const FlowState& s)
{
    return out << "last row " << s.lastRow << ", widest " << s.widest << ", preferred height " << s.preferredHeight
               << ", " << s.children << " children, " << s.measures << " measures";
}

FlowState StateOf(RichTextGroup* rich)
{
    managed::Ref<FlowLayoutGroup> flow = rich->GetLayout();
    return FlowState{flow->get_LastRowWidth(), flow->widestRow, flow->GetTotalPreferred(1), flow->GetChildren().size(),
                     rich->MeasureCount()};
}
} // namespace richtextgroup_tests

// Within one call the group lays each row once (a pass takes in only what the call added since
// its last); its rows, the flow's measures after every call and every glyph's place are those of
// the same calls with every pass over all pieces, for a table of texts and layouts.
TEST_F(RichTextGroupTest, EachRowLaidOnceLaysOutAsPassesOverEveryPiece)
{
    namespace t = richtextgroup_tests;
    font = uitexttest::MakeFont(true, 16);
    std::string words, longWord = "a ", sizes, feeds;
    for (int i = 0; i < 8; ++i)
        words += "the quick <color=#ff0000>brown</color> fox jumps over the lazy dog ";
    longWord += std::string(70, 'm') + " b " + std::string(30, 'w') + " end";
    for (int i = 0; i < 5; ++i)
        sizes += "small <size=30>big words here</size> small again <size=8>tiny</size> ";
    for (int i = 0; i < 4; ++i)
        feeds += "one\ntwo three four five six\n\nseven eight nine ten\n";
    enum Kind
    {
        kText,
        kBreak,
        kObject,
        kClear,
        kWidth,  // the row width set to `text` between calls
        kDisable, // the first child made inactive between calls
        kPadding  // the flow's padding set to `text` (left right top bottom) between calls
    };
    struct Step
    {
        Kind kind;
        std::string text;
    };
    struct Row
    {
        const char* what;
        float width;
        int32_t alignment;
        QuarnEngine::Vector2 spacing;
        std::vector<Step> steps;
    } rows[] = {
        {"words wrapping", 120, 0, {0, 0}, {{kText, words}}},
        {"words in two calls", 130, 0, {0, 0}, {{kText, words}, {kText, words}}},
        {"words longer than a row", 100, 0, {0, 0}, {{kText, longWord}}},
        {"mixed sizes", 150, 0, {0, 0}, {{kText, sizes}}},
        {"line feeds and breaks", 90, 0, {0, 0}, {{kText, feeds}, {kBreak, ""}, {kText, feeds}}},
        {"inserted objects", 110, 0, {0, 0}, {{kText, words}, {kObject, ""}, {kText, words}, {kObject, ""}}},
        {"spacing, centred rows", 125, 4, {4, 3}, {{kText, words + feeds}}},
        {"right-aligned rows", 140, 2, {2, 0}, {{kText, sizes + longWord}}},
        {"lower rows (each pass over all)", 120, 7, {1, 1}, {{kText, words}}},
        {"pieces from the pool", 95, 0, {0, 0}, {{kText, words}, {kClear, ""}, {kText, feeds + words}}},
        {"empty texts and empty tags", 100, 0, {0, 0},
         {{kText, ""}, {kText, words}, {kText, ""}, {kText, "<color=#00ff00></color>" + words + "<b></b>"}}},
        {"only spaces", 80, 0, {2, 0}, {{kText, std::string(200, ' ')}, {kText, words}, {kText, "   \n   \n"}}},
        {"glyphs wider than the row", 6, 0, {0, 0}, {{kText, "m w m " + words}}},
        {"a zero-width row", 0, 0, {1, 1}, {{kText, words}}},
        {"the width changed between calls", 150, 0, {0, 0},
         {{kText, words}, {kWidth, "60"}, {kText, words}, {kWidth, "200"}, {kText, feeds}}},
        {"text after an object first", 120, 0, {0, 0}, {{kObject, ""}, {kText, words}, {kObject, ""}, {kText, feeds}}},
        {"a child disabled between calls", 110, 0, {0, 0}, {{kText, words}, {kDisable, ""}, {kText, words}}},
        {"padding set and changed between calls", 120, 4, {2, 1},
         {{kPadding, "5 7 3 9"}, {kText, words}, {kPadding, "0 0 8 0"}, {kText, feeds}}},
        {"right-to-left letters", 100, 2, {0, 0},
         {{kText, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d " + words}}},
    };
    for (const Row& row : rows)
    {
        t::RichScene scene(*w, font);
        RichTextGroup* groups[2] = {scene.Group("Reference", row.width), scene.Group("Rich", row.width)};
        groups[0]->everyPassInFull = true;
        for (RichTextGroup* rich : groups)
        {
            rich->GetLayout()->SetContentAlignment(row.alignment);
            rich->GetLayout()->spacing = row.spacing;
        }
        size_t rowsAtLeast = 0;
        uint64_t calls = 0;
        for (size_t s = 0; s < row.steps.size(); ++s)
        {
            const Step& step = row.steps[s];
            calls += step.kind == kText || step.kind == kBreak ? 1 : 0;
            for (RichTextGroup* rich : groups)
            {
                if (step.kind == kText)
                    rich->AddTextUtf8(step.text.c_str());
                else if (step.kind == kBreak)
                    rich->AddLineBreak();
                else if (step.kind == kClear)
                    rich->Clear();
                else if (step.kind == kWidth)
                    rich->GetLayout()->fitWidth = std::stof(step.text);
                else if (step.kind == kPadding)
                {
                    int32_t inset[4] = {0, 0, 0, 0};
                    std::sscanf(step.text.c_str(), "%d %d %d %d", &inset[0], &inset[1], &inset[2], &inset[3]);
                    managed::Ref<QuarnEngine::RectOffset> padding = managed::New<QuarnEngine::RectOffset>();
                    static managed::InternalCall<void (*)(void*, int32_t)> setters[4] = {
                        managed::InternalCall<void (*)(void*, int32_t)>("QuarnEngine.RectOffset::set_left"),
                        managed::InternalCall<void (*)(void*, int32_t)>("QuarnEngine.RectOffset::set_right"),
                        managed::InternalCall<void (*)(void*, int32_t)>("QuarnEngine.RectOffset::set_top"),
                        managed::InternalCall<void (*)(void*, int32_t)>("QuarnEngine.RectOffset::set_bottom")};
                    for (int i = 0; i < 4; ++i)
                        setters[i](padding.Get(), inset[i]);
                    rich->GetLayout()->SetPadding(padding.Get());
                }
                else if (step.kind == kDisable)
                {
                    managed::Ref<QuarnEngine::RectTransform> own = rich->GetLayout()->GetRect();
                    managed::Ref<QuarnEngine::Transform> child = own->GetChild(0);
                    UICore::UIObjectCalls::SetActive(QuarnEngine::ComponentAccess::GetGameObject(child.Get()).Get(), false);
                }
                else
                {
                    // An image-sized object between the texts.
                    GameObject* image = w->Object("Image");
                    auto* element = w->Add<UICore::LayoutElement>(image);
                    element->SetPreferredWidth(40);
                    element->SetPreferredHeight(24);
                    rich->AddObject(QuarnEngine::ComponentAccess::GetGameObject(element).Get());
                }
            }
            EXPECT_EQ(t::StateOf(groups[1]), t::StateOf(groups[0])) << row.what << ", step " << s;
            rowsAtLeast = groups[1]->created.size();
        }
        EXPECT_GE(rowsAtLeast, 4u) << row.what << ": the text fills several rows";
        // One pass over every child per call, at its start, but where rows start from the last child.
        EXPECT_GE(groups[0]->FullPassCount(), calls + 3) << row.what << ": the reference walks all at every row";
        if (row.alignment < 6)
        {
            EXPECT_EQ(groups[1]->FullPassCount(), calls) << row.what;
        }
        const std::vector<t::Laid> reference = t::LaidOf(groups[0]);
        const std::vector<t::Laid> laid = t::LaidOf(groups[1]);
        ASSERT_EQ(laid.size(), reference.size()) << row.what;
        for (size_t i = 0; i < laid.size(); ++i)
            EXPECT_TRUE(laid[i] == reference[i])
                << row.what << ", child " << i << ": '" << laid[i].content << "' at " << laid[i].x << ", " << laid[i].y
                << " size " << laid[i].width << " x " << laid[i].height << " against '" << reference[i].content
                << "' at " << reference[i].x << ", " << reference[i].y << " size " << reference[i].width << " x "
                << reference[i].height;
    }
}

namespace richtextgroup_tests
{
// Every child of the group after a layout: its name, whether shown, its place and size, a
// piece's text and a filler's layout element.
struct Placed
{
    std::string name, content;
    bool active = false;
    float x = 0, y = 0, width = 0, height = 0;
    float preferred = 0, minWidth = 0;
    bool operator==(const Placed& o) const
    {
        return name == o.name && content == o.content && active == o.active && x == o.x && y == o.y &&
               width == o.width && height == o.height && preferred == o.preferred && minWidth == o.minWidth;
    }
};

std::vector<Placed> PlacedOf(RichTextGroup* rich)
{
    managed::Ref<FlowLayoutGroup> flow = rich->GetLayout();
    flow->SetLayoutHorizontal();
    flow->SetLayoutVertical();
    std::vector<Placed> out;
    managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(rich);
    for (int32_t i = 0; i < own->get_childCount(); ++i)
    {
        managed::Ref<QuarnEngine::GameObject> go =
            QuarnEngine::ComponentAccess::GetGameObject(own->GetChild(i).Get());
        Placed p;
        p.name = managed::Utf8Of(managed::ViewOf(UICore::UIObjectCalls::GetName(go.Get()).Get()));
        p.active = UICore::UIObjectCalls::GetActiveSelf(go.Get());
        managed::Ref<QuarnEngine::RectTransform> rect(
            dynamic_cast<QuarnEngine::RectTransform*>(UICore::UIObjectCalls::TransformOf(go.Get()).Get()));
        p.x = rect->get_anchoredPosition().x;
        p.y = rect->get_anchoredPosition().y;
        p.width = rect->get_sizeDelta().x;
        p.height = rect->get_sizeDelta().y;
        if (auto* text = QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()).Get())
            p.content = text->GetContentUtf8();
        if (auto* element = QuarnEngine::GameObjectLookups::GetComponent<UICore::LayoutElement>(go.Get()).Get())
        {
            p.preferred = element->GetPreferredWidth();
            p.minWidth = element->GetMinWidth();
        }
        out.push_back(p);
    }
    return out;
}

// The line-break fillers of the group's children.
std::vector<managed::Ref<QuarnEngine::GameObject>> FillersOf(RichTextGroup* rich)
{
    std::vector<managed::Ref<QuarnEngine::GameObject>> out;
    for (const managed::Ref<QuarnEngine::GameObject>& go : rich->created)
        if (managed::Utf8Of(managed::ViewOf(UICore::UIObjectCalls::GetName(go.Get()).Get())) ==
            RichTextGroup::kLineBreakName)
            out.push_back(go);
    return out;
}
} // namespace richtextgroup_tests

// Line-break fillers are parked on Clear and reused by later breaks: a group cleared and given
// another text lays it out as a fresh group does (fewer, more and empty lines, breaks after a
// wrapped row), a filler a script changed while parked is put back as fresh or, renamed, never
// shown again, and the parked fillers go with the group.
TEST_F(RichTextGroupTest, PooledLineBreaksLayOutAsFreshOnes)
{
    namespace t = richtextgroup_tests;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    RichTextGroup* pooled = scene.Group("Pooled", 60);
    pooled->AddTextUtf8("a\nb\nc\nd");
    const std::vector<managed::Ref<QuarnEngine::GameObject>> first = t::FillersOf(pooled);
    ASSERT_EQ(first.size(), 3u);
    t::PlacedOf(pooled);
    pooled->Clear();
    EXPECT_EQ(pooled->PooledBreakCount(), 3u);
    w->controls.ui.Frame();
    EXPECT_EQ(pooled->PooledBreakCount(), 3u);
    EXPECT_FALSE(UICore::UIObjectCalls::GetActiveSelf(first[0].Get())) << "a parked filler is hidden";
    EXPECT_FALSE(UICore::UIObjectCalls::ParentOf(UICore::UIObjectCalls::TransformOf(first[0].Get()).Get()))
        << "and out of the group";
    pooled->AddTextUtf8("x\ny");
    const std::vector<managed::Ref<QuarnEngine::GameObject>> again = t::FillersOf(pooled);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(std::find(first.begin(), first.end(), again[0]), first.end()) << "a parked filler is reused";

    const char* const texts[] = {"mm\n\nmm", "mmmmmmmmmmmm\nm", "w\nw\nw\nw\nw\nw\nw\nw\nw\nw\nw\nw\nw\nw\nw", "\n", "m"};
    int round = 0;
    for (const char* text : texts)
    {
        // A script sets a parked filler's minimum width: a reused filler carries none of it.
        pooled->Clear();
        if (UICore::UIObjectCalls::IsAlive(first[0].Get()))
            if (auto* element = QuarnEngine::GameObjectLookups::GetComponent<UICore::LayoutElement>(first[0].Get()).Get())
                element->SetMinWidth(50);
        pooled->AddTextUtf8(text);
        RichTextGroup* fresh = scene.Group(("Fresh" + std::to_string(round++)).c_str(), 60);
        fresh->AddTextUtf8(text);
        const std::vector<t::Placed> got = t::PlacedOf(pooled), want = t::PlacedOf(fresh);
        ASSERT_EQ(got.size(), want.size()) << text;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i] == want[i]) << text << ", child " << i << ": " << got[i].name << " '"
                                          << got[i].content << "' at " << got[i].x << "," << got[i].y
                                          << " preferred " << got[i].preferred << " min " << got[i].minWidth
                                          << " against " << want[i].x << "," << want[i].y << " preferred "
                                          << want[i].preferred << " min " << want[i].minWidth;
    }

    // Renamed while parked: destroyed when next asked for, never shown.
    pooled->Clear();
    pooled->AddTextUtf8("a\nb\nc\nd\ne");
    std::vector<managed::Ref<QuarnEngine::GameObject>> parked = t::FillersOf(pooled);
    pooled->Clear();
    ASSERT_GE(pooled->PooledBreakCount(), 4u);
    managed::Ref<managed::String> other = managed::String::NewUTF8("Renamed");
    for (const managed::Ref<QuarnEngine::GameObject>& go : parked)
        UICore::UIObjectCalls::SetName(go.Get(), other.Get());
    pooled->AddTextUtf8("a\nb");
    for (const managed::Ref<QuarnEngine::GameObject>& go : t::FillersOf(pooled))
        EXPECT_EQ(std::find(parked.begin(), parked.end(), go), parked.end()) << "a renamed filler came back";
    w->controls.ui.Frame();
    EXPECT_FALSE(UICore::UIObjectCalls::IsAlive(parked.back().Get())) << "a renamed filler is destroyed";

    // The parked fillers go with the group.
    pooled->Clear();
    ASSERT_GT(pooled->PooledBreakCount(), 0u);
    parked = std::vector<managed::Ref<QuarnEngine::GameObject>>();
    managed::Ref<QuarnEngine::GameObject> kept;
    pooled->AddTextUtf8("a\nb");
    kept = t::FillersOf(pooled)[0];
    pooled->Clear();
    UICore::UIObjectCalls::DestroyImmediate(pooled);
    w->controls.ui.Frame();
    EXPECT_FALSE(UICore::UIObjectCalls::IsAlive(kept.Get()));
}

// A parked piece or filler given a component or a child while parked is no longer what the
// group makes: it never comes back, and the others of its kind and of the other kind still do.
TEST_F(RichTextGroupTest, AParkedObjectGivenAComponentOrAChildIsNeverHandedOut)
{
    namespace t = richtextgroup_tests;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    struct Row
    {
        const char* what;
        bool filler; // the changed object is a filler, else a piece
        bool child;  // given a child, else a component
    };
    const Row rows[] = {
        {"a piece given a component", false, false},
        {"a filler given a component", true, false},
        {"a piece given a child", false, true},
        {"a filler given a child", true, true},
    };
    auto piecesOf = [](RichTextGroup* rich) {
        std::vector<managed::Ref<QuarnEngine::GameObject>> out;
        for (const managed::Ref<QuarnEngine::GameObject>& go : rich->created)
            if (QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()))
                out.push_back(go);
        return out;
    };
    auto in = [](const std::vector<managed::Ref<QuarnEngine::GameObject>>& list, const managed::Ref<QuarnEngine::GameObject>& go) {
        return std::find(list.begin(), list.end(), go) != list.end();
    };
    int round = 0;
    for (const Row& row : rows)
    {
        RichTextGroup* group = scene.Group(("Changed" + std::to_string(round++)).c_str(), 60);
        group->AddTextUtf8("a\nb\nc");
        const std::vector<managed::Ref<QuarnEngine::GameObject>> pieces = piecesOf(group), fillers = t::FillersOf(group);
        ASSERT_EQ(pieces.size(), 3u) << row.what;
        ASSERT_EQ(fillers.size(), 2u) << row.what;
        group->Clear();
        const managed::Ref<QuarnEngine::GameObject> changed = row.filler ? fillers[1] : pieces[2];
        if (row.child)
        {
            managed::Ref<QuarnEngine::GameObject> child = UICore::UIObjectCalls::CreateGameObject("Child");
            UICore::UIObjectCalls::AddComponent(child.Get(), QuarnEngine::RectTransform::StaticClass());
            UICore::UIObjectCalls::SetParent(UICore::UIObjectCalls::TransformOf(child.Get()).Get(),
                                             UICore::UIObjectCalls::TransformOf(changed.Get()).Get(), false);
        }
        else
            UICore::UIObjectCalls::AddComponent(changed.Get(), UICore::ContentSizeFitter::StaticClass());
        group->AddTextUtf8("x\ny\nz");
        const std::vector<managed::Ref<QuarnEngine::GameObject>> pieces2 = piecesOf(group), fillers2 = t::FillersOf(group);
        ASSERT_EQ(pieces2.size(), 3u) << row.what;
        ASSERT_EQ(fillers2.size(), 2u) << row.what;
        EXPECT_FALSE(in(pieces2, changed) || in(fillers2, changed)) << row.what << " came back";
        size_t reusedPieces = 0, reusedFillers = 0;
        for (const managed::Ref<QuarnEngine::GameObject>& go : pieces2)
            reusedPieces += in(pieces, go) ? 1 : 0;
        for (const managed::Ref<QuarnEngine::GameObject>& go : fillers2)
            reusedFillers += in(fillers, go) ? 1 : 0;
        EXPECT_EQ(reusedPieces, row.filler ? 3u : 2u) << row.what << ": every unchanged piece is reused";
        EXPECT_EQ(reusedFillers, row.filler ? 1u : 2u) << row.what << ": every unchanged filler is reused";
    }
}

// What a script does to a parked piece or filler and whether it may come back: a change undone
// (a component added then taken off, a child added then moved away, a name changed and changed
// back, the object shown and hidden) leaves it reusable; a change still on it (a component
// added, even one whose destroy is pending; a child; another name or layer; a parent, such as
// another group's row) keeps it out, as does a destroy of the object itself still pending.
TEST_F(RichTextGroupTest, AParkedObjectComesBackOnlyAsTheGroupLeftIt)
{
    namespace t = richtextgroup_tests;
    using GoRef = managed::Ref<QuarnEngine::GameObject>;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    auto transformOf = [](const GoRef& go) { return UICore::UIObjectCalls::TransformOf(go.Get()); };
    auto rename = [](const GoRef& go, const std::u16string& name) {
        managed::Ref<managed::String> s = managed::String::NewUTF16(name.data(), int32_t(name.size()));
        UICore::UIObjectCalls::SetName(go.Get(), s.Get());
    };
    auto nameOf = [](const GoRef& go) {
        return managed::Utf8Of(managed::ViewOf(UICore::UIObjectCalls::GetName(go.Get()).Get()));
    };
    auto addFitter = [](const GoRef& go) {
        return managed::Ref<QuarnEngine::Object>(dynamic_cast<QuarnEngine::Object*>(
            UICore::UIObjectCalls::AddComponent(go.Get(), UICore::ContentSizeFitter::StaticClass()).Get()));
    };
    RichTextGroup* other = scene.Group("Other", 60);
    GoRef elsewhere = UICore::UIObjectCalls::CreateGameObject("Elsewhere");
    UICore::UIObjectCalls::AddComponent(elsewhere.Get(), QuarnEngine::RectTransform::StaticClass());
    struct Row
    {
        const char* what;
        bool filler; // the changed object is a filler, else a piece
        std::function<void(const GoRef&)> change;
        bool reused;
    };
    const std::vector<Row> rows = {
        {"a piece left alone", false, [](const GoRef&) {}, true},
        {"a filler left alone", true, [](const GoRef&) {}, true},
        {"a piece given a component taken off again", false,
         [&](const GoRef& go) { UICore::UIObjectCalls::DestroyImmediate(addFitter(go).Get()); }, true},
        {"a filler given a component taken off again", true,
         [&](const GoRef& go) { UICore::UIObjectCalls::DestroyImmediate(addFitter(go).Get()); }, true},
        {"a piece given a component whose destroy is pending", false,
         [&](const GoRef& go) { UICore::UIObjectCalls::Destroy(addFitter(go).Get()); }, false},
        {"a filler given a component whose destroy is pending", true,
         [&](const GoRef& go) { UICore::UIObjectCalls::Destroy(addFitter(go).Get()); }, false},
        {"a piece given a child moved away again", false,
         [&](const GoRef& go) {
             GoRef child = UICore::UIObjectCalls::CreateGameObject("Child");
             UICore::UIObjectCalls::SetParent(transformOf(child).Get(), transformOf(go).Get(), false);
             UICore::UIObjectCalls::SetParent(transformOf(child).Get(), nullptr, false);
         },
         true},
        {"a filler given a child moved away again", true,
         [&](const GoRef& go) {
             GoRef child = UICore::UIObjectCalls::CreateGameObject("Child");
             UICore::UIObjectCalls::SetParent(transformOf(child).Get(), transformOf(go).Get(), false);
             UICore::UIObjectCalls::SetParent(transformOf(child).Get(), nullptr, false);
         },
         true},
        {"a filler given a child", true,
         [&](const GoRef& go) {
             GoRef child = UICore::UIObjectCalls::CreateGameObject("Child");
             UICore::UIObjectCalls::SetParent(transformOf(child).Get(), transformOf(go).Get(), false);
         },
         false},
        {"a filler renamed", true, [&](const GoRef& go) { rename(go, u"LineBreak2"); }, false},
        {"a filler renamed to a non-ASCII name", true, [&](const GoRef& go) { rename(go, u"LineBr\u00e9ak"); }, false},
        {"a filler renamed and back", true,
         [&](const GoRef& go) {
             const std::string before = nameOf(go);
             rename(go, u"Other \u4e2d");
             rename(go, std::u16string(before.begin(), before.end()));
         },
         true},
        {"a piece renamed (its name is the template's again when reused)", false,
         [&](const GoRef& go) { rename(go, u"Other"); }, true},
        {"a filler shown and hidden again", true,
         [](const GoRef& go) {
             UICore::UIObjectCalls::SetActive(go.Get(), true);
             UICore::UIObjectCalls::SetActive(go.Get(), false);
         },
         true},
        {"a piece shown and hidden again", false,
         [](const GoRef& go) {
             UICore::UIObjectCalls::SetActive(go.Get(), true);
             UICore::UIObjectCalls::SetActive(go.Get(), false);
         },
         true},
        {"a piece moved under another parent", false,
         [&](const GoRef& go) { UICore::UIObjectCalls::SetParent(transformOf(go).Get(), transformOf(elsewhere).Get(), false); },
         false},
        {"a filler moved under another parent", true,
         [&](const GoRef& go) { UICore::UIObjectCalls::SetParent(transformOf(go).Get(), transformOf(elsewhere).Get(), false); },
         false},
        {"a filler renamed with its name before an embedded NUL (the name kept ends there)", true,
         [&](const GoRef& go) {
             const std::string before = nameOf(go);
             std::u16string name(before.begin(), before.end());
             name += u'\0';
             name += u"x";
             rename(go, name);
         },
         true},
        {"a piece whose destroy is pending", false, [](const GoRef& go) { UICore::UIObjectCalls::Destroy(go.Get()); }, false},
        {"a filler whose destroy is pending", true, [](const GoRef& go) { UICore::UIObjectCalls::Destroy(go.Get()); }, false},
        {"a piece whose text's destroy is pending", false,
         [](const GoRef& go) { UICore::UIObjectCalls::Destroy(t::TextOf(go)); }, false},
        {"a filler whose layout element's destroy is pending", true,
         [](const GoRef& go) {
             UICore::UIObjectCalls::Destroy(QuarnEngine::GameObjectLookups::GetComponent<UICore::LayoutElement>(go.Get()).Get());
         },
         false},
        {"a piece whose destroy is pending a while", false, [](const GoRef& go) { UICore::UIObjectCalls::Destroy(go.Get(), 30.0f); }, false},
        {"a piece another group took", false, [&](const GoRef& go) { other->AddObject(go.Get()); }, false},
        {"a filler another group took", true, [&](const GoRef& go) { other->AddObject(go.Get()); }, false},
        {"a piece another group took and cleared away", false,
         [&](const GoRef& go) {
             other->AddObject(go.Get());
             other->Clear();
         },
         false},
        {"a filler on another layer", true, [](const GoRef& go) { UICore::UIObjectCalls::SetLayer(go.Get(), 5); }, false},
    };
    auto piecesOf = [](RichTextGroup* rich) {
        std::vector<GoRef> out;
        for (const GoRef& go : rich->created)
            if (QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()))
                out.push_back(go);
        return out;
    };
    auto in = [](const std::vector<GoRef>& list, const GoRef& go) { return std::find(list.begin(), list.end(), go) != list.end(); };
    int round = 0;
    for (const Row& row : rows)
    {
        RichTextGroup* group = scene.Group(("Parked" + std::to_string(round++)).c_str(), 60);
        group->AddTextUtf8("a\nb");
        const std::vector<GoRef> pieces = piecesOf(group), fillers = t::FillersOf(group);
        ASSERT_EQ(pieces.size(), 2u) << row.what;
        ASSERT_EQ(fillers.size(), 1u) << row.what;
        group->Clear();
        const GoRef changed = row.filler ? fillers[0] : pieces[0];
        row.change(changed);
        group->AddTextUtf8("x\ny");
        const std::vector<GoRef> pieces2 = piecesOf(group), fillers2 = t::FillersOf(group);
        ASSERT_EQ(pieces2.size(), 2u) << row.what;
        ASSERT_EQ(fillers2.size(), 1u) << row.what;
        const bool back = in(pieces2, changed) || in(fillers2, changed);
        EXPECT_EQ(back, row.reused) << row.what;
        if (std::find(other->created.begin(), other->created.end(), changed) != other->created.end())
        {
            w->controls.ui.Frame();
            EXPECT_TRUE(UICore::UIObjectCalls::IsAlive(changed.Get())) << row.what << ": what the other group shows stays";
            // Also when the group that made it trims its pool and when it goes.
            group->Clear();
            group->Clear();
            UICore::UIObjectCalls::DestroyImmediate(group);
            w->controls.ui.Frame();
            EXPECT_TRUE(UICore::UIObjectCalls::IsAlive(changed.Get())) << row.what << ": and stays after its maker went";
            EXPECT_EQ(UICore::UIObjectCalls::ParentOf(transformOf(changed).Get()).Get(),
                      QuarnEngine::ComponentAccess::GetTransform(other->GetLayout().Get()).Get())
                << row.what;
        }
        if (back)
        {
            EXPECT_EQ(UICore::UIObjectCalls::ParentOf(transformOf(changed).Get()).Get(),
                      UICore::UIObjectCalls::ParentOf(transformOf(row.filler ? fillers2[0] : pieces2[1]).Get()).Get())
                << row.what << ": a reused object is in the group";
        }
    }
}

// Clear leaves the shown pieces and fillers where they are, and the next call takes them up in
// order for the same kind: what it does not take is parked by the end of the call, or before the
// next frame's layout when no call comes. Whatever stayed, the group's children are then what it
// shows, in the order shown, laid out as a fresh group lays out the same text.
TEST_F(RichTextGroupTest, ClearLeavesShownObjectsInPlaceForTheNextCallOfTheSameKinds)
{
    namespace t = richtextgroup_tests;
    using GoRef = managed::Ref<QuarnEngine::GameObject>;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    auto transformOf = [](const GoRef& go) { return UICore::UIObjectCalls::TransformOf(go.Get()); };
    struct Row
    {
        const char* what;
        const char* first;
        const char* second;
        std::function<void(const std::vector<GoRef>&)> change; // between Clear and the next call
        bool frameBetween;
        size_t inPlace; // objects of the first call taken up where they are
    };
    const std::vector<Row> rows = {
        {"the same number of lines", "a\nb\nc", "x\ny\nz", nullptr, false, 5},
        {"fewer lines", "a\nb\nc", "x\ny", nullptr, false, 3},
        {"more lines", "a\nb", "x\ny\nz\nw", nullptr, false, 3},
        {"a filler where a piece was", "a\nb", "\nx\ny", nullptr, false, 0},
        {"a piece where a filler was", "a\nb", "xy", nullptr, false, 1},
        {"other tags", "<b>a</b>\n<i>b</i>\nc", "<color=#ff0000>x</color>\n<size=24>y</size>\n<b><i>z</i></b>", nullptr,
         false, 5},
        {"no call before a frame", "a\nb", "x\ny", nullptr, true, 0},
        {"a shown piece's destroy pending", "a\nb\nc", "x\ny\nz",
         [](const std::vector<GoRef>& made) { UICore::UIObjectCalls::Destroy(made[2].Get()); }, false, 2},
        // The objects left no longer follow each other as the flow's last children: all are parked.
        {"a shown filler destroyed at once", "a\nb\nc", "x\ny\nz",
         [](const std::vector<GoRef>& made) { UICore::UIObjectCalls::DestroyImmediate(made[1].Get()); }, false, 0},
        {"the last shown piece moved to the front", "a\nb", "x\ny",
         [&](const std::vector<GoRef>& made) { UICore::UIObjectCalls::SetAsFirstSibling(transformOf(made[2]).Get()); },
         false, 0},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        RichTextGroup* group = scene.Group(("InPlace" + std::to_string(round)).c_str(), 60);
        managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(group);
        auto children = [&] {
            std::vector<GoRef> out;
            for (int32_t i = 0; i < own->get_childCount(); ++i)
                out.push_back(QuarnEngine::ComponentAccess::GetGameObject(own->GetChild(i).Get()));
            return out;
        };
        group->AddTextUtf8(row.first);
        const std::vector<GoRef> made = group->created;
        group->Clear();
        EXPECT_TRUE(group->created.empty()) << row.what;
        EXPECT_EQ(children(), made) << row.what << ": a Clear leaves them where they are";
        for (const GoRef& go : made)
        {
            EXPECT_TRUE(UICore::UIObjectCalls::GetActiveSelf(go.Get())) << row.what;
            if (UICore::Text* text = t::TextOf(go))
            {
                EXPECT_FALSE(text->GetRaycastTarget()) << row.what << ": a cleared piece takes no pointer";
            }
        }
        if (row.change)
            row.change(made);
        if (row.frameBetween)
        {
            behaviourtest::Logged().clear();
            w->controls.ui.Frame();
            EXPECT_TRUE(children().empty()) << row.what << ": parked before the frame's layout";
            // Hidden before the layout pass, not within it (which refuses to let a text go).
            EXPECT_FALSE(behaviourtest::LogContains("refused")) << row.what;
            EXPECT_EQ(group->InPlaceCount(), 0u) << row.what;
        }
        group->AddTextUtf8(row.second);
        const std::vector<GoRef> shown = group->created;
        EXPECT_EQ(children(), shown) << row.what << ": the group's children are what it shows, in order";
        size_t same = 0;
        while (same < shown.size() && same < made.size() && shown[same] == made[same])
            ++same;
        EXPECT_EQ(same, row.inPlace) << row.what;
        EXPECT_EQ(group->InPlaceCount(), 0u) << row.what;
        for (const GoRef& go : shown)
        {
            EXPECT_TRUE(UICore::UIObjectCalls::GetActiveSelf(go.Get())) << row.what;
            if (UICore::Text* text = t::TextOf(go))
            {
                EXPECT_EQ(text->GetRaycastTarget(), scene.templ->GetRaycastTarget()) << row.what;
            }
        }
        for (const GoRef& go : made)
            if (std::find(shown.begin(), shown.end(), go) == shown.end() && UICore::UIObjectCalls::IsAlive(go.Get()))
            {
                EXPECT_FALSE(UICore::UIObjectCalls::GetActiveSelf(go.Get())) << row.what << ": one not taken up is parked";
                EXPECT_FALSE(UICore::UIObjectCalls::ParentOf(transformOf(go).Get())) << row.what;
            }
        RichTextGroup* fresh = scene.Group(("Fresh" + std::to_string(round++)).c_str(), 60);
        fresh->AddTextUtf8(row.second);
        const std::vector<t::Laid> got = t::LaidOf(group), want = t::LaidOf(fresh);
        EXPECT_EQ(got.size(), want.size()) << row.what;
        for (size_t i = 0; i < got.size() && i < want.size(); ++i)
            EXPECT_TRUE(got[i] == want[i]) << row.what << ", child " << i << ": '" << got[i].content << "' at "
                                          << got[i].x << "," << got[i].y << " against '" << want[i].content
                                          << "' at " << want[i].x << "," << want[i].y;
        w->controls.ui.Frame();
        for (const GoRef& go : made)
        {
            if (std::find(shown.begin(), shown.end(), go) == shown.end())
            {
                EXPECT_FALSE(UICore::UIObjectCalls::IsAlive(go.Get()) &&
                             UICore::UIObjectCalls::ParentOf(transformOf(go).Get()).Get() == own.Get())
                    << row.what << ": one not taken up is not shown after the frame";
            }
        }
    }
}

// Between a Clear and the next call the group measures as empty: a script that rebuilds the
// layout at once or asks the flow to measure (to shrink a panel to the cleared text) sees no
// trace of what the Clear left in place, as it sees none for an object already parked.
TEST_F(RichTextGroupTest, AClearedGroupMeasuresEmptyBeforeTheNextCall)
{
    namespace t = richtextgroup_tests;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    struct Row
    {
        const char* what;
        const char* text;
        std::function<void(RichTextGroup*)> measure;
        bool drives; // the rect is sized too, not only measured
    };
    auto rectOf = [](RichTextGroup* group) { return group->GetLayout()->GetRect(); };
    const std::vector<Row> rows = {
        {"an immediate layout rebuild", "a\nb\nc",
         [&](RichTextGroup* group) { UICore::LayoutRebuildTask::RebuildNow(rectOf(group).Get()); }, true},
        {"the flow's own measuring", "a\nb\nc",
         [](RichTextGroup* group) {
             group->GetLayout()->MeasureWidth();
             group->GetLayout()->MeasureHeight();
         },
         false},
        {"only line breaks", "\n\n\n",
         [&](RichTextGroup* group) { UICore::LayoutRebuildTask::RebuildNow(rectOf(group).Get()); }, true},
        {"a long wrapped text", "one two three four five six seven eight nine ten",
         [&](RichTextGroup* group) { UICore::LayoutRebuildTask::RebuildNow(rectOf(group).Get()); }, true},
        // No longer the flow's last children in order.
        {"the last left moved to the front", "a\nb\nc",
         [&](RichTextGroup* group) {
             managed::Ref<QuarnEngine::RectTransform> rect = rectOf(group);
             if (rect->get_childCount() > 1)
                 UICore::UIObjectCalls::SetAsFirstSibling(rect->GetChild(rect->get_childCount() - 1).Get());
             UICore::LayoutRebuildTask::RebuildNow(rect.Get());
         },
         true},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        RichTextGroup* group = scene.Group(("Measured" + std::to_string(round)).c_str(), 60);
        RichTextGroup* empty = scene.Group(("Empty" + std::to_string(round++)).c_str(), 60);
        group->AddTextUtf8(row.text);
        w->controls.ui.Frame();
        ASSERT_GT(UICore::LayoutQuery::PreferredWidth(rectOf(group).Get()), 0) << row.what;
        group->Clear();
        row.measure(group);
        row.measure(empty);
        EXPECT_EQ(UICore::LayoutQuery::PreferredHeight(rectOf(group).Get()),
                  UICore::LayoutQuery::PreferredHeight(rectOf(empty).Get()))
            << row.what;
        EXPECT_EQ(UICore::LayoutQuery::PreferredWidth(rectOf(group).Get()),
                  UICore::LayoutQuery::PreferredWidth(rectOf(empty).Get()))
            << row.what;
        if (row.drives)
        {
            EXPECT_EQ(rectOf(group)->get_rect().m_Height, rectOf(empty)->get_rect().m_Height) << row.what;
            EXPECT_EQ(rectOf(group)->get_rect().m_Width, rectOf(empty)->get_rect().m_Width) << row.what;
        }
        // What follows still takes them up and lays out as a fresh group.
        group->AddTextUtf8(row.text);
        RichTextGroup* fresh = scene.Group(("Fresh" + std::to_string(round)).c_str(), 60);
        fresh->AddTextUtf8(row.text);
        const std::vector<t::Laid> got = t::LaidOf(group), want = t::LaidOf(fresh);
        ASSERT_EQ(got.size(), want.size()) << row.what;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i] == want[i]) << row.what << ", child " << i;
    }
}

// A piece taken up where it was draws what a fresh group's piece of the same text draws, also when
// a script changed how it drew before the Clear and the text is the same (nothing else asks for its
// mesh to be made again).
TEST_F(RichTextGroupTest, APieceTakenUpInPlaceDrawsAsAFreshOne)
{
    namespace t = richtextgroup_tests;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    struct Row
    {
        const char* what;
        std::function<void(UICore::Text*)> change; // on the first piece, drawn a frame
    };
    const std::vector<Row> rows = {
        {"its colour", [](UICore::Text* text) { text->SetColor(QuarnEngine::Color(1, 0, 0, 1)); }},
        {"its font size", [](UICore::Text* text) { text->SetFontSize(24); }},
        {"its line spacing", [](UICore::Text* text) { text->SetLineSpacing(2); }},
        {"nothing", [](UICore::Text*) {}},
    };
    auto verticesOf = [](UICore::Text* text) {
        std::vector<std::string> out;
        managed::List<QuarnEngine::UIVertex>* verts = text->GetRenderGenerator()->get_verts();
        for (int32_t i = 0; i < verts->Count(); ++i)
        {
            const QuarnEngine::UIVertex& v = (*verts)[i];
            out.push_back(std::to_string(v.position.x) + " " + std::to_string(v.position.y) + " " +
                          std::to_string(int(v.color.r)) + " " + std::to_string(int(v.color.g)) + " " +
                          std::to_string(int(v.color.b)) + " " + std::to_string(int(v.color.a)));
        }
        return out;
    };
    int round = 0;
    for (const Row& row : rows)
    {
        RichTextGroup* group = scene.Group(("Drawn" + std::to_string(round)).c_str(), 200);
        group->AddTextUtf8("ab cd");
        w->controls.ui.Frame();
        UICore::Text* first = t::TextOf(group->created[0]);
        ASSERT_NE(first, nullptr);
        row.change(first);
        w->controls.ui.Frame();
        group->Clear();
        group->AddTextUtf8("ab cd");
        ASSERT_EQ(t::TextOf(group->created[0]), first) << row.what << ": taken up where it was";
        RichTextGroup* fresh = scene.Group(("FreshDrawn" + std::to_string(round++)).c_str(), 200);
        fresh->AddTextUtf8("ab cd");
        w->controls.ui.Frame();
        ASSERT_EQ(group->created.size(), fresh->created.size()) << row.what;
        for (size_t i = 0; i < group->created.size(); ++i)
        {
            UICore::Text* got = t::TextOf(group->created[i]);
            UICore::Text* want = t::TextOf(fresh->created[i]);
            ASSERT_TRUE(got != nullptr && want != nullptr) << row.what;
            EXPECT_FALSE(verticesOf(want).empty()) << row.what;
            EXPECT_EQ(verticesOf(got), verticesOf(want)) << row.what << ", piece " << i;
        }
    }
}

// Between a Clear and the frame the group may go or be switched off: what it left in place goes
// with it or is parked at the frame as ever, and nothing it left shows under a living group.
TEST_F(RichTextGroupTest, WhatAClearLeftInPlaceOutlivesNoGroupAndShowsUnderNoneSwitchedOff)
{
    namespace t = richtextgroup_tests;
    using GoRef = managed::Ref<QuarnEngine::GameObject>;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    struct Row
    {
        const char* what;
        std::function<void(RichTextGroup*, const GoRef&)> change; // the group, its object
        bool groupGoes;
    };
    const std::vector<Row> rows = {
        {"the object destroyed at once",
         [](RichTextGroup*, const GoRef& go) { UICore::UIObjectCalls::DestroyImmediate(go.Get()); }, true},
        {"the object destroyed", [](RichTextGroup*, const GoRef& go) { UICore::UIObjectCalls::Destroy(go.Get()); },
         true},
        {"the group destroyed at once",
         [](RichTextGroup* group, const GoRef&) { UICore::UIObjectCalls::DestroyImmediate(group); }, true},
        {"the group destroyed", [](RichTextGroup* group, const GoRef&) { UICore::UIObjectCalls::Destroy(group); },
         true},
        {"the object hidden", [](RichTextGroup*, const GoRef& go) { UICore::UIObjectCalls::SetActive(go.Get(), false); },
         false},
        {"the group switched off",
         [](RichTextGroup* group, const GoRef&) { UICore::UIObjectCalls::SetEnabled(group, false); }, false},
        {"the group's layout destroyed at once",
         [](RichTextGroup* group, const GoRef&) { UICore::UIObjectCalls::DestroyImmediate(group->GetLayout().Get()); },
         false},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        RichTextGroup* group = scene.Group(("Going" + std::to_string(round++)).c_str(), 60);
        GoRef own = QuarnEngine::ComponentAccess::GetGameObject(group);
        managed::Ref<QuarnEngine::Transform> ownTransform = UICore::UIObjectCalls::TransformOf(own.Get());
        group->AddTextUtf8("a\nb\nc");
        const std::vector<GoRef> made = group->created;
        group->Clear();
        ASSERT_GT(group->InPlaceCount(), 0u) << row.what;
        row.change(group, own);
        w->controls.ui.Frame();
        w->controls.ui.Frame();
        if (row.groupGoes)
        {
            for (const GoRef& go : made)
            {
                EXPECT_FALSE(UICore::UIObjectCalls::IsAlive(go.Get())) << row.what << ": gone with the group";
            }
        }
        if (UICore::UIObjectCalls::IsAlive(own.Get()))
        {
            UICore::UIObjectCalls::SetActive(own.Get(), true);
            if (UICore::UIObjectCalls::IsAlive(group))
                UICore::UIObjectCalls::SetEnabled(group, true);
            for (int32_t i = 0; i < ownTransform->get_childCount(); ++i)
            {
                GoRef child = QuarnEngine::ComponentAccess::GetGameObject(ownTransform->GetChild(i).Get());
                EXPECT_FALSE(UICore::UIObjectCalls::GetActiveSelf(child.Get()))
                    << row.what << ": child " << i << " of what was cleared still shown";
            }
        }
    }
}

// An object a Clear left in place that a script finds among the children and adds to a group with
// AddObject is added as it is shown: not hidden, and taking pointers as it did before the Clear.
TEST_F(RichTextGroupTest, AnObjectLeftInPlaceAddedAsAnObjectStaysShown)
{
    namespace t = richtextgroup_tests;
    using GoRef = managed::Ref<QuarnEngine::GameObject>;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    ASSERT_TRUE(scene.templ->GetRaycastTarget());
    struct Row
    {
        const char* what;
        bool otherGroup;
        int32_t child; // of the cleared group's children
    };
    const std::vector<Row> rows = {
        {"the first piece, to its own group", false, 0},
        {"the last piece, to its own group", false, 4},
        {"a filler, to its own group", false, 1},
        {"the first piece, to another group", true, 0},
        {"the last piece, to another group", true, 4},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        RichTextGroup* group = scene.Group(("Cleared" + std::to_string(round)).c_str(), 60);
        RichTextGroup* other = scene.Group(("Adder" + std::to_string(round++)).c_str(), 60);
        RichTextGroup* adder = row.otherGroup ? other : group;
        managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(group);
        managed::Ref<QuarnEngine::Transform> adderOwn = QuarnEngine::ComponentAccess::GetTransform(adder);
        group->AddTextUtf8("a\nb\nc");
        group->Clear();
        ASSERT_EQ(own->get_childCount(), 5) << row.what;
        GoRef found = QuarnEngine::ComponentAccess::GetGameObject(own->GetChild(row.child).Get());
        UICore::Text* text = t::TextOf(found);
        adder->AddObject(found.Get());
        auto expectShown = [&](const char* when) {
            EXPECT_TRUE(UICore::UIObjectCalls::IsAlive(found.Get())) << row.what << ", " << when;
            EXPECT_TRUE(UICore::UIObjectCalls::GetActiveSelf(found.Get())) << row.what << ", " << when;
            EXPECT_EQ(UICore::UIObjectCalls::ParentOf(UICore::UIObjectCalls::TransformOf(found.Get()).Get()).Get(),
                      adderOwn.Get())
                << row.what << ", " << when;
            // Given to another group, it takes pointers once its own group lets it go (its next
            // call or the frame's canvas update).
            if (text != nullptr && (!row.otherGroup || std::string(when) != "added"))
            {
                EXPECT_TRUE(text->GetRaycastTarget()) << row.what << ", " << when;
            }
        };
        expectShown("added");
        group->AddTextUtf8("x\ny");
        expectShown("after the cleared group's next text");
        w->controls.ui.Frame();
        expectShown("after the frame");
        std::vector<GoRef> children;
        for (int32_t i = 0; i < own->get_childCount(); ++i)
            children.push_back(QuarnEngine::ComponentAccess::GetGameObject(own->GetChild(i).Get()));
        EXPECT_EQ(children, group->created) << row.what << ": the cleared group shows what it made and was given";
    }
}

// Many rounds of Clear and a text of another length, with a frame now and then, hold no more
// objects alive in the tenth round than in the first: nothing a Clear left in place piles up.
TEST_F(RichTextGroupTest, RoundsOfClearAndTextsOfOtherLengthsHoldNoMoreObjects)
{
    namespace t = richtextgroup_tests;
    using GoRef = managed::Ref<QuarnEngine::GameObject>;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    const std::vector<std::string> texts = {"a\nb\nc", "one two three four five six\nseven", "", "x", "\n\n\n",
                                            "a b\nc d\ne f\ng h\ni j", "z\n", "\nq"};
    RichTextGroup* group = scene.Group("Rounds", 60);
    managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(group);
    std::vector<GoRef> seen;
    auto aliveCount = [&] {
        size_t n = 0;
        for (const GoRef& go : seen)
            n += UICore::UIObjectCalls::IsAlive(go.Get()) ? 1 : 0;
        return n;
    };
    size_t firstRound = 0;
    for (int round = 0; round < 10; ++round)
    {
        for (size_t i = 0; i < texts.size(); ++i)
        {
            group->Clear();
            if ((i + size_t(round)) % 3 == 0)
                w->controls.ui.Frame(); // a Clear with no call before the frame, now and then
            group->AddTextUtf8(texts[i].c_str());
            for (const GoRef& go : group->created)
                if (std::find(seen.begin(), seen.end(), go) == seen.end())
                    seen.push_back(go);
            std::vector<GoRef> children;
            for (int32_t c = 0; c < own->get_childCount(); ++c)
                children.push_back(QuarnEngine::ComponentAccess::GetGameObject(own->GetChild(c).Get()));
            ASSERT_EQ(children, group->created) << "round " << round << ", text " << i;
            if (i % 2 == 0)
                w->controls.ui.Frame();
        }
        w->controls.ui.Frame();
        if (round == 0)
            firstRound = aliveCount();
    }
    EXPECT_EQ(aliveCount(), firstRound);
    EXPECT_LE(group->PooledCount() + group->PooledBreakCount(), seen.size());
    EXPECT_EQ(group->HeldCount(), 0u);
}

// A Clear made while the canvas update runs its layout or graphic phases (a callback there empties
// the group) comes after that update's turn for what was left in place: nothing is left in place
// then, so the frame draws nothing of the cleared text.
TEST_F(RichTextGroupTest, AClearWithinTheCanvasUpdateLeavesNothingInPlace)
{
    namespace t = richtextgroup_tests;
    using GoRef = managed::Ref<QuarnEngine::GameObject>;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    static RichTextGroup* s_Cleared = nullptr;
    static int32_t s_Phase = -1;
    struct Row
    {
        const char* what;
        bool graphics;
        UICore::RebuildPhase phase;
    };
    const std::vector<Row> rows = {
        {"before the layout", false, UICore::kRebuildBeforeLayout},
        {"after the layout", false, UICore::kRebuildAfterLayout},
        {"before the render", true, UICore::kRebuildBeforeRender},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        RichTextGroup* group = scene.Group(("InPass" + std::to_string(round++)).c_str(), 60);
        managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(group);
        group->AddTextUtf8("a\nb\nc");
        w->controls.ui.Frame();
        managed::Ref<uicoretest::RecordingTarget> target = uicoretest::MakeTarget("clearing");
        target->transform = own;
        s_Cleared = group;
        s_Phase = int32_t(row.phase);
        target->onPhase = [](uicoretest::RecordingTarget*, UICore::RebuildPhase phase) {
            if (int32_t(phase) == s_Phase)
                s_Cleared->Clear();
        };
        if (row.graphics)
            UICore::CanvasRebuildRegistry::RegisterForGraphics(target.Get());
        else
            UICore::CanvasRebuildRegistry::RegisterForLayout(target.Get());
        w->controls.ui.Frame();
        EXPECT_EQ(group->InPlaceCount(), 0u) << row.what;
        for (int32_t i = 0; i < own->get_childCount(); ++i)
        {
            GoRef child = QuarnEngine::ComponentAccess::GetGameObject(own->GetChild(i).Get());
            EXPECT_FALSE(UICore::UIObjectCalls::GetActiveSelf(child.Get())) << row.what << ": child " << i << " drawn";
        }
        s_Cleared = nullptr;
    }
}

// A group on an object never shown (not woken) that is cleared and then destroyed leaves its flow
// measuring safely: the flow's filter keeps what it reads alive.
TEST_F(RichTextGroupTest, AClearedGroupNeverWokenDestroyedLeavesItsFlowMeasuringSafely)
{
    font = uitexttest::MakeFont(true, 16);
    richtextgroup_tests::RichScene scene(*w, font);
    GameObject* object = w->Object("Unwoken");
    uicoretest::UIWorld::RectOf(object)->set_sizeDelta(QuarnEngine::Vector2(200, 200));
    object->Deactivate();
    auto* flow = w->Add<FlowLayoutGroup>(object);
    flow->fitWidth = 60;
    auto* group = w->Add<RichTextGroup>(object);
    group->m_Template = scene.templ;
    group->AddTextUtf8("a\nb\nc");
    group->Clear();
    UICore::UIObjectCalls::DestroyImmediate(group);
    managed::CollectGarbage();
    managed::CollectGarbage();
    flow->MeasureWidth();
    flow->MeasureHeight();
    w->controls.ui.Frame();
    object->Activate();
    w->controls.ui.Frame();
    flow->MeasureWidth();
    EXPECT_TRUE(UICore::UIObjectCalls::IsAlive(flow));
}

// A script that reaches a piece or filler (the object, its rect, its text or layout element)
// keeps it out while it holds it, also once it dropped the name and the wrapper is not yet
// collected. Reached when the group clears it, a piece is set aside and comes back after a later
// Clear once collected, a filler goes; reached only while parked, either comes back once collected.
TEST_F(RichTextGroupLuaTest, AParkedObjectAScriptReachesComesBackOnlyOnceTheScriptLetGo)
{
    namespace t = richtextgroup_tests;
    using GoRef = managed::Ref<QuarnEngine::GameObject>;
    font = uitexttest::MakeFont(true, 16);
    t::RichScene scene(*w, font);
    enum What { kObject, kRect, kOwn }; // kOwn: a piece's text, a filler's layout element
    enum Drop { kKept, kDropped, kCollected };
    struct Row
    {
        bool filler;
        bool whileShown; // reached before the Clear, else only while parked
        What what;
        Drop drop;
        bool reused;
    };
    const Row rows[] = {
        {false, true, kObject, kKept, false},    {false, true, kRect, kKept, false},
        {false, true, kOwn, kKept, false},       {true, true, kObject, kKept, false},
        {true, true, kRect, kKept, false},       {true, true, kOwn, kKept, false},
        {false, true, kRect, kDropped, false},   {true, true, kOwn, kDropped, false},
        {false, true, kObject, kCollected, true}, {false, true, kRect, kCollected, true},
        {false, true, kOwn, kCollected, true},   {true, true, kRect, kCollected, false},
        {true, true, kOwn, kCollected, false},   {false, false, kOwn, kKept, false},
        {true, false, kOwn, kKept, false},       {false, false, kRect, kDropped, false},
        {true, false, kRect, kDropped, false},   {false, false, kOwn, kCollected, true},
        {true, false, kOwn, kCollected, true},   {true, false, kObject, kCollected, true},
    };
    auto piecesOf = [](RichTextGroup* rich) {
        std::vector<GoRef> out;
        for (const GoRef& go : rich->created)
            if (QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()))
                out.push_back(go);
        return out;
    };
    auto in = [](const std::vector<GoRef>& list, const GoRef& go) { return std::find(list.begin(), list.end(), go) != list.end(); };
    int round = 0;
    for (const Row& row : rows)
    {
        const std::string label = std::string(row.filler ? "filler" : "piece") + (row.whileShown ? " shown" : " parked") +
                                  " what " + std::to_string(int(row.what)) + " drop " + std::to_string(int(row.drop));
        RichTextGroup* group = scene.Group(("Reached" + std::to_string(round++)).c_str(), 60);
        group->AddTextUtf8("a\nb");
        const std::vector<GoRef> pieces = piecesOf(group), fillers = t::FillersOf(group);
        ASSERT_EQ(pieces.size(), 2u) << label;
        ASSERT_EQ(fillers.size(), 1u) << label;
        const GoRef changed = row.filler ? fillers[0] : pieces[0];
        auto reach = [&] {
            managed::Ref<managed::Object> reached;
            if (row.what == kObject)
                reached = managed::Ref<managed::Object>(changed.Get());
            else if (row.what == kRect)
                reached = managed::Ref<managed::Object>(UICore::UIObjectCalls::TransformOf(changed.Get()).Get());
            else if (row.filler)
                reached = managed::Ref<managed::Object>(
                    QuarnEngine::GameObjectLookups::GetComponent<UICore::LayoutElement>(changed.Get()).Get());
            else
                reached = managed::Ref<managed::Object>(t::TextOf(changed));
            ASSERT_TRUE(reached) << label;
            Global("reached", reached.Get());
        };
        if (row.whileShown)
            reach();
        group->Clear();
        if (!row.whileShown)
            reach();
        if (row.drop != kKept)
            Eval("reached = nil");
        if (row.drop == kCollected)
            Eval("collectgarbage() collectgarbage()");
        group->AddTextUtf8("x\ny");
        bool back = in(piecesOf(group), changed) || in(t::FillersOf(group), changed);
        // A piece back in the pool is taken once the text needs more than stayed in place.
        group->Clear();
        group->AddTextUtf8("x\ny\nz");
        back = back || in(piecesOf(group), changed) || in(t::FillersOf(group), changed);
        EXPECT_EQ(back, row.reused) << label;
        Eval("reached = nil collectgarbage()");
    }
}
