// Native styles: the measures (fixed sizes, empty content, line height, min and max width,
// image fitting), state selection, content placement with every alignment (values outside 0-8
// included), the native button and toggle protocol, cursor queries without a font.
#include <gtest/gtest.h>
#include <cmath>
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/GUIStyle.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/layout/TextRenderingModule.h"
#include "tests/engine/text/FontTestSupport.h"

namespace guistyle_tests
{
GUIContentRecord Text(const char* ascii)
{
    GUIContentRecord c;
    for (const char* p = ascii; *p; ++p)
        c.text.push_back(uint16_t(*p));
    return c;
}

class GUIStyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateGUIStates();
        TextRendering::InitializeTextRenderingModule();
    }
    void TearDown() override
    {
        TextRendering::CleanupTextRenderingModule();
        for (Object* o : made)
            DestroyObjectImmediate(o, true);
        for (TextRendering::Font* f : fonts)
            fonttestsupport::DestroyFont(f);
        SetDefaultGUIFont(0);
        DestroyGUIStates();
    }
    Texture2D* Image(int w, int h)
    {
        Texture2D* t = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        t->InitTexture(w, h, kTexFormatRGBA32, 0, 1, 1, 0);
        made.push_back(t);
        return t;
    }
    TextRendering::Font* DejaVu(int size)
    {
        TextRendering::Font* f = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, size);
        fonts.push_back(f);
        return f;
    }
    std::vector<Object*> made;
    std::vector<TextRendering::Font*> fonts;
};

TEST_F(GUIStyleTest, FixedSizesAreReturnedWithoutAFontAndEmptyContentMeasuresTheLineHeight)
{
    GUIStyle style;
    style.fixedWidth = 30;
    style.fixedHeight = 12;
    const Vector2f fixed = style.CalcSize(Text("anything"));
    EXPECT_EQ(fixed.x, 30.0f);
    EXPECT_EQ(fixed.y, 12.0f);
    TextRendering::Font* font = fonttestsupport::MakeFont(false, 16);
    fonts.push_back(font);
    font->SetLineSpacing(18.4f);
    GUIStyle plain;
    plain.font = font->GetInstanceID();
    plain.padding.top = 2;
    plain.padding.bottom = 3;
    EXPECT_FLOAT_EQ(plain.CalcSize(GUIContentRecord()).y, 18.4f + 5.0f);
    EXPECT_FLOAT_EQ(plain.CalcHeight(GUIContentRecord(), 100), 5.0f);
    // Font size 800 is limited to 500: 500 x 18.4 / 16.
    plain.fontSize = 800;
    EXPECT_NEAR(plain.GetLineHeight(), 575.0f, 1e-3f);
    plain.fontSize = 0;
    EXPECT_FLOAT_EQ(plain.GetLineHeight(), 18.4f);
    // A font whose own size is 0 answers its line spacing.
    font->SetFontSize(0);
    plain.fontSize = 20;
    EXPECT_FLOAT_EQ(plain.GetLineHeight(), 18.4f);
}

TEST_F(GUIStyleTest, WordWrapMinimumIsThirtyTwoAndPaddingIsAddedToBoth)
{
    GUIStyle style;
    style.font = DejaVu(16)->GetInstanceID();
    const GUIContentRecord content = Text("A line of text wider than thirty-two");
    float minW = -1, maxW = -1;
    style.CalcMinMaxWidth(content, minW, maxW);
    ASSERT_GT(maxW, 32.0f);
    EXPECT_EQ(minW, maxW);
    const float unwrapped = maxW;
    style.wordWrap = true;
    style.padding.left = 4;
    style.padding.right = 6;
    style.CalcMinMaxWidth(content, minW, maxW);
    EXPECT_FLOAT_EQ(minW, 32.0f + 10.0f);
    EXPECT_FLOAT_EQ(maxW, unwrapped + 10.0f);
    // The unwrapped size is the generator's; a height for a narrow width grows with wrapping.
    const Vector2f size = style.CalcSize(content);
    EXPECT_GT(size.x, 10.0f);
    EXPECT_GT(style.CalcHeight(content, 60), size.y);
}

TEST_F(GUIStyleTest, ImagesAreFittedToTheConstraints)
{
    GUIStyle style;
    style.padding.left = 1;
    style.padding.right = 2;
    GUIContentRecord content;
    content.image = Image(64, 64)->GetInstanceID();
    Vector2f s = style.CalcSize(content, Vector2f(32, 0));
    EXPECT_FLOAT_EQ(s.x, 32.0f + 3.0f);
    EXPECT_FLOAT_EQ(s.y, 32.0f);
    s = style.CalcSize(content, Vector2f(0, 16));
    EXPECT_FLOAT_EQ(s.x, 16.0f + 3.0f);
    EXPECT_FLOAT_EQ(s.y, 16.0f);
    style.imagePosition = 1;
    s = style.CalcSize(content, Vector2f(0, 20));
    EXPECT_FLOAT_EQ(s.y, 20.0f);
    style.imagePosition = 3; // text only: the image is ignored
    EXPECT_FLOAT_EQ(style.CalcSize(content).x, 3.0f);
    style.imagePosition = 2;
    float minW = 0, maxW = 0;
    style.CalcMinMaxWidth(content, minW, maxW);
    EXPECT_FLOAT_EQ(minW, 64.0f + 3.0f);
    EXPECT_FLOAT_EQ(maxW, 64.0f + 3.0f);
    // Any image position outside 0-3 measures nothing but the padding.
    style.imagePosition = 9;
    EXPECT_FLOAT_EQ(style.CalcSize(content).x, 3.0f);
    EXPECT_FLOAT_EQ(style.CalcHeight(content, 10), 0.0f);
}

TEST(GUIStyleLayoutTest, AnchorFactorsCoverEveryAlignmentAndRejectOutsideValues)
{
    struct Case
    {
        int32_t alignment;
        float fx, fy;
    };
    const Case cases[] = {{0, 0, 0},   {1, 0.5f, 0}, {2, 1, 0},   {3, 0, 0.5f}, {4, 0.5f, 0.5f}, {5, 1, 0.5f},
                          {6, 0, 1},   {7, 0.5f, 1}, {8, 1, 1},   {9, 0, 0},    {-1, 0, 0},      {-2147483647, 0, 0},
                          {1000, 0, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(AnchorFactorX(c.alignment), c.fx) << c.alignment;
        EXPECT_EQ(AnchorFactorY(c.alignment), c.fy) << c.alignment;
    }
}

TEST(GUIStyleLayoutTest, TextStartsOneUnitRightOfTheImageAndCentringUsesTheFreeSpace)
{
    GUIStyle style;
    style.alignment = 4;
    GUIStyle::ContentLayout layout;
    ASSERT_TRUE(style.LayoutContent(Rectf(0, 0, 200, 100), 50, 20, 40, 40, layout));
    EXPECT_FLOAT_EQ(layout.totalWidth, 90.0f);
    EXPECT_FLOAT_EQ(layout.imageRect.x, 55.0f);
    EXPECT_FLOAT_EQ(layout.imageRect.y, 30.0f);
    EXPECT_FLOAT_EQ(layout.textRect.x, 55.0f + 40.0f + 1.0f);
    EXPECT_FLOAT_EQ(layout.textRect.y, 40.0f);
    // An image larger than the room is scaled down: left of text the room is width - text.
    ASSERT_TRUE(style.LayoutContent(Rectf(0, 0, 70, 100), 50, 20, 40, 40, layout));
    EXPECT_FLOAT_EQ(layout.imageRect.width, 20.0f);
    style.imagePosition = 7;
    EXPECT_FALSE(style.LayoutContent(Rectf(0, 0, 70, 100), 50, 20, 40, 40, layout));
    style.imagePosition = 3;
    style.alignment = -5;
    ASSERT_TRUE(style.LayoutContent(Rectf(10, 10, 70, 100), 50, 20, 40, 40, layout));
    EXPECT_FLOAT_EQ(layout.textRect.x, 10.0f);
    EXPECT_FLOAT_EQ(layout.textRect.y, 10.0f);
}

TEST_F(GUIStyleTest, StateSelectionFallsBackToStatesWithBackgrounds)
{
    GUIStyle style;
    const int32_t tex = Image(4, 4)->GetInstanceID();
    style.states[kGUIStateNormal].background = tex;
    style.states[kGUIStateActive].background = tex;
    style.states[kGUIStateFocused].background = tex;
    style.states[kGUIStateOnHover].background = tex;
    DisplayGUIState& s = GetGUIState(0);
    struct Case
    {
        bool hover, active, on, focus, enabled;
        int32_t expected;
    };
    const Case cases[] = {
        {true, false, false, false, true, kGUIStateNormal}, // hover has no background
        {true, true, false, false, true, kGUIStateActive},
        {false, false, false, true, true, kGUIStateFocused},
        {true, true, false, false, false, kGUIStateNormal}, // disabled
        {true, false, true, false, true, kGUIStateOnHover},
        {true, false, true, false, false, kGUIStateNormal}, // disabled on: onNormal has none
        {false, false, true, false, true, kGUIStateNormal},
    };
    for (const Case& c : cases)
    {
        s.enabled = c.enabled;
        EXPECT_EQ(style.SelectState(s, c.hover, c.active, c.on, c.focus), c.expected)
            << c.hover << c.active << c.on << c.focus << c.enabled;
    }
    style.states[kGUIStateOnNormal].background = tex;
    s.enabled = 0;
    EXPECT_EQ(style.SelectState(s, true, false, true, false), kGUIStateOnNormal);
}

class GUIButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateGUIStates();
        state = &GetGUIState(0);
        state->mouseInsideClip = -1;
    }
    void TearDown() override { DestroyGUIStates(); }
    // One GUI call of the button under an event.
    bool Button(int32_t type, const Vector2f& position, uint16_t character = 0)
    {
        state->currentEvent->type = type;
        state->currentEvent->mousePosition = position;
        state->currentEvent->character = character;
        BeginBehaviourGUI(*state, &list);
        const bool clicked = DoButton(*state, Rectf(10, 10, 20, 20), GUIContentRecord(), style);
        EndBehaviourGUI(*state);
        return clicked;
    }
    DisplayGUIState* state = nullptr;
    ControlIdList list;
    GUIStyle style;
};

TEST_F(GUIButtonTest, PressInsideReleaseOutsideReturnsFalseButUsesBothAndGivesUpTheHotControl)
{
    EXPECT_FALSE(Button(0, Vector2f(15, 15)));
    EXPECT_EQ(state->currentEvent->type, 12);
    const int32_t id = list.entries[0].id;
    EXPECT_EQ(state->shared->hotControl, id);
    EXPECT_EQ(list.entries[0].rect, Rectf(-1, -1, -1, -1)) << "focus type 0 records no rectangle";
    EXPECT_FALSE(Button(3, Vector2f(50, 50)));
    EXPECT_EQ(state->currentEvent->type, 12) << "drag used by the hot control";
    state->mouseInsideClip = 0;
    EXPECT_FALSE(Button(1, Vector2f(50, 50)));
    EXPECT_EQ(state->currentEvent->type, 12);
    EXPECT_EQ(state->shared->hotControl, 0);
    EXPECT_EQ(state->changed, 0);
}

TEST_F(GUIButtonTest, PressAndReleaseInsideClickAndSpaceClicksTheFocusedButton)
{
    EXPECT_FALSE(Button(0, Vector2f(15, 15)));
    EXPECT_TRUE(Button(1, Vector2f(16, 16)));
    EXPECT_EQ(state->changed, 1);
    // A press outside does nothing.
    EXPECT_FALSE(Button(0, Vector2f(1, 1)));
    EXPECT_EQ(state->currentEvent->type, 0);
    EXPECT_EQ(state->shared->hotControl, 0);
    state->keyboardControl = list.entries[0].id;
    EXPECT_TRUE(Button(4, Vector2f(0, 0), 32));
    EXPECT_EQ(state->currentEvent->type, 12);
    EXPECT_FALSE(Button(4, Vector2f(0, 0), 'a'));
    // The toggle flips its value where the button would click.
    state->currentEvent->type = 4;
    state->currentEvent->character = 32;
    state->keyboardControl = 77;
    EXPECT_FALSE(DoToggle(*state, Rectf(0, 0, 5, 5), 77, true, GUIContentRecord(), style));
    state->currentEvent->type = 4;
    EXPECT_TRUE(DoToggle(*state, Rectf(0, 0, 5, 5), 78, true, GUIContentRecord(), style)) << "not focused: unchanged";
}

TEST_F(GUIStyleTest, CursorQueriesWithoutAFontAnswerZero)
{
    GUIStyle style;
    // The text module is running but no font resolves (no built-in font in these tests).
    const GUIContentRecord content = Text("abc");
    const Vector2f p = style.CursorPixelPosition(Rectf(0, 0, 50, 20), content, 2);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(style.CursorStringIndex(Rectf(0, 0, 50, 20), content, Vector2f(30, 5)), 0);
    EXPECT_EQ(style.GetLineHeight(), 0.0f);
    EXPECT_EQ(style.CharactersThatFit(content.text.data(), 3, 100), 0);
}

TEST_F(GUIStyleTest, CursorPositionsMoveAlongTheTextWithAFont)
{
    GUIStyle style;
    style.font = DejaVu(16)->GetInstanceID();
    style.padding.left = 3;
    style.contentOffset = Vector2f(2, 0);
    const GUIContentRecord content = Text("abcdef");
    const Vector2f p0 = style.CursorPixelPosition(Rectf(10, 0, 200, 20), content, 0);
    const Vector2f p3 = style.CursorPixelPosition(Rectf(10, 0, 200, 20), content, 3);
    EXPECT_NEAR(p0.x, 10.0f + 3.0f + 2.0f, 1.0f);
    EXPECT_GT(p3.x, p0.x + 10.0f);
    EXPECT_EQ(style.CursorStringIndex(Rectf(10, 0, 200, 20), content, Vector2f(p3.x + 1, p3.y + 2)), 3);
    EXPECT_GT(style.CharactersThatFit(content.text.data(), 6, 1000), 0);
}
} // namespace guistyle_tests

namespace guistyle_tests
{
TEST_F(GUIStyleTest, OutOfRangeStyleFieldsAndDegenerateFontsMeasureAndDrawWithoutHanging)
{
    TextRendering::Font* font = DejaVu(16);
    const GUIContentRecord twoLines = Text("first line\nsecond line\nthird");
    DisplayGUIState& s = GetGUIState(0);
    s.currentEvent->type = 7;
    s.clip.BeginClipFrame(s);
    const int32_t alignments[] = {-2147483647 - 1, -1, 0, 4, 8, 9, 2147483647};
    const int32_t positions[] = {-1, 0, 1, 2, 3, 4, 1000};
    const int32_t fontSizes[] = {-500, -1, 0, 1, 800};
    const float spacings[] = {0.0f, -3.0f, 18.0f};
    GUIContentRecord withImage = twoLines;
    withImage.image = Image(0, 0)->GetInstanceID(); // a zero-sized texture
    for (float spacing : spacings)
        for (int32_t fontSize : fontSizes)
            for (int32_t alignment : alignments)
                for (int32_t position : positions)
                {
                    font->SetLineSpacing(spacing);
                    GUIStyle style;
                    style.font = font->GetInstanceID();
                    style.fontSize = fontSize;
                    style.alignment = alignment;
                    style.imagePosition = position;
                    style.clipping = alignment;
                    style.wordWrap = (alignment & 1) != 0;
                    float lo = 0, hi = 0;
                    style.CalcSize(withImage, Vector2f(30, 10));
                    style.CalcHeight(withImage, 40);
                    style.CalcMinMaxWidth(withImage, lo, hi);
                    style.DrawStyle(s, Rectf(0, 0, 80, 40), withImage, true, true, alignment < 0, true);
                    // The composition underline over three lines with a line height of 0 or less
                    // must still end.
                    style.DrawWithTextSelection(s, Rectf(0, 0, 200, 100), twoLines, 0, int32_t(twoLines.text.size()),
                                                ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1), false, false, false,
                                                true, true);
                    style.DrawWithTextSelection(s, Rectf(0, 0, 200, 100), twoLines, 3, 20, ColorRGBAf(1, 1, 1, 1),
                                                ColorRGBAf(1, 1, 1, 1), false, false, false, true, false);
                }
    s.clip.ResetClipStack();
    EXPECT_EQ(GetGUIState(0).guiDepth, 0);
}

void CollectBar(const Rectf& r, void* user)
{
    static_cast<std::vector<Rectf>*>(user)->push_back(r);
}

TEST(UnderlineBarsTest, OneBarPerLineAndLineHeightsOfZeroOrLessStillEnd)
{
    std::vector<Rectf> bars;
    // Two lines of 20: a bar to the right edge, then the last bar from the left edge.
    EXPECT_EQ(LayOutUnderlineBars(Vector2f(30, 0), Vector2f(50, 20), 20.0f, 10.0f, 110.0f, &CollectBar, &bars), 2);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_FLOAT_EQ(bars[0].x, 30.0f);
    EXPECT_FLOAT_EQ(bars[0].width, 110.0f - 30.0f + 1.0f);
    EXPECT_FLOAT_EQ(bars[0].height, 1.0f);
    EXPECT_FLOAT_EQ(bars[0].y, 20.0f * 0.95f - 1.0f);
    EXPECT_FLOAT_EQ(bars[1].x, 10.0f);
    EXPECT_FLOAT_EQ(bars[1].width, 50.0f - 10.0f + 1.0f);
    // p2 five units below p1 with a line height of 0 or negative: one unit per step.
    for (float lh : {0.0f, -7.5f})
    {
        bars.clear();
        EXPECT_EQ(LayOutUnderlineBars(Vector2f(0, 0), Vector2f(4, 5), lh, 0.0f, 9.0f, &CollectBar, &bars), 6) << lh;
    }
    // On one line: a single bar.
    bars.clear();
    EXPECT_EQ(LayOutUnderlineBars(Vector2f(3, 7), Vector2f(9, 7), 12.0f, 0.0f, 99.0f, &CollectBar, &bars), 1);
    EXPECT_FLOAT_EQ(bars[0].width, 7.0f);
}
} // namespace guistyle_tests
