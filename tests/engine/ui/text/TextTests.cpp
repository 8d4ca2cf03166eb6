// The Text graphic on the UI core world with a real dynamic font (DejaVu Sans) and one with fixed
// glyph bitmaps: the settings record, dirty marking of the setters, pixels per unit, the
// generation settings, the glyph mesh (trailing quad, empty output, pixel offset), preferred
// sizes, and the font rebuild tracker with the engine's font-texture event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/text/fonts/Font.h"
#include "engine/ui/canvas/Canvas.h"
#include "platform/managed/Format.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"

namespace texttests
{
// A text that counts what it marks dirty.
class CountingText : public UICore::Text
{
    MANAGED_OBJECT(CountingText)
public:
    int vertices = 0, layout = 0, all = 0;
    void MarkVerticesDirty() override
    {
        ++vertices;
        Text::MarkVerticesDirty();
    }
    void MarkLayoutDirty() override
    {
        ++layout;
        Text::MarkLayoutDirty();
    }
    void MarkAllDirty() override
    {
        ++all;
        if (marked != nullptr)
            marked->push_back(this);
        Text::MarkAllDirty();
    }
    // Where set, every text marked dirty is added, in order.
    static inline std::vector<const CountingText*>* marked = nullptr;
    void Clear() { vertices = layout = all = 0; }
};

class TextTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &uitexttest::RegisterUITextNativeClasses; }

    void SetUp() override
    {
        ui = std::make_unique<uicoretest::UIWorld>();
        uitexttest::EnsureTextScripting();
        static bool registered = [] {
            managed::Image& image = *managed::GetOrCreateImage("UITextTests.dll");
            managed::ClassBuilder<CountingText>(image, "UITests", "CountingText").Parent(UICore::Text::StaticClass());
            CreateManagedScriptForClass(CountingText::StaticClass());
            return true;
        }();
        (void)registered;
        dynamicFont = uitexttest::MakeFont(true, 16);
        bitmapFont = uitexttest::MakeFont(false, 32);
    }
    void TearDown() override
    {
        ui.reset();
        managed::CollectGarbage();
        uitexttest::DestroyFont(dynamicFont);
        uitexttest::DestroyFont(bitmapFont);
    }

    GameObject* MakeCanvasRoot()
    {
        GameObject* root = ui->MakeUIObject("Canvas");
        canvas = ui->AddCanvas(root);
        canvas->SetRenderMode(UI::kScreenSpaceOverlay);
        return root;
    }
    CountingText* MakeText(GameObject* parent, const char* content, float w = 200, float h = 50)
    {
        GameObject* go = ui->MakeUIObject("Text", parent, true);
        CountingText* text = ui->Add<CountingText>(go);
        uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(w, h));
        text->SetContentUtf8(content);
        return text;
    }
    int32_t BuildMesh(UICore::Text* text, managed::Ref<UICore::VertexHelper>& vh)
    {
        vh = managed::New<UICore::VertexHelper>();
        text->OnPopulateMesh(vh.Get());
        return vh->GetVertexCount();
    }
    // Makes the render generator answer the given vertices for the text's next mesh build.
    void InjectVertices(UICore::Text* text, const std::vector<QuarnEngine::UIVertex>& vertices)
    {
        QuarnEngine::TextGenerator* generator = text->GetRenderGenerator();
        const QuarnEngine::Rect area = text->GetRectTransform()->get_rect();
        generator->Invalidate();
        generator->Populate(text->GetContent().Get(),
                            text->MakeGenerationSettings(QuarnEngine::Vector2(area.m_Width, area.m_Height)));
        generator->vertices = managed::New<managed::List<QuarnEngine::UIVertex>>();
        for (const QuarnEngine::UIVertex& v : vertices)
            generator->vertices->Add(v);
        generator->verticesCached = true;
    }

    std::unique_ptr<uicoretest::UIWorld> ui;
    UI::Canvas* canvas = nullptr;
    TextRendering::Font* dynamicFont = nullptr;
    TextRendering::Font* bitmapFont = nullptr;
};
} // namespace texttests

using texttests::CountingText;
using texttests::TextTest;

TEST_F(TextTest, SettingsDefaultsClampingAndAnchorPivots)
{
    managed::Ref<UICore::FontSettings> s = UICore::FontSettings::MakeDefault();
    EXPECT_EQ(s->GetFontSize(), 14);
    EXPECT_EQ(s->GetAutoSizeMin(), 10);
    EXPECT_EQ(s->GetAutoSizeMax(), 40);
    EXPECT_TRUE(s->GetRichText());
    EXPECT_EQ(s->GetLineSpacing(), 1.0f);
    // Loaded out-of-range sizes: clamped in order, size first.
    s->SetFontSize(500);
    s->SetAutoSizeMin(600);
    s->SetAutoSizeMax(20);
    s->AfterLoad();
    EXPECT_EQ(s->GetFontSize(), 300);
    EXPECT_EQ(s->GetAutoSizeMin(), 300);
    EXPECT_EQ(s->GetAutoSizeMax(), 300);
    s->SetFontSize(-4);
    s->SetAutoSizeMin(-1);
    s->SetAutoSizeMax(400);
    s->AfterLoad();
    EXPECT_EQ(s->GetFontSize(), 0);
    EXPECT_EQ(s->GetAutoSizeMin(), 0);
    EXPECT_EQ(s->GetAutoSizeMax(), 300);

    const float expected[10][2] = {{0, 1}, {0.5f, 1}, {1, 1}, {0, 0.5f}, {0.5f, 0.5f}, {1, 0.5f}, {0, 0}, {0.5f, 0}, {1, 0}, {0, 0}};
    for (int anchor = 0; anchor < 10; ++anchor)
    {
        const QuarnEngine::Vector2 p = UICore::Text::AnchorPivot(anchor);
        EXPECT_EQ(p.x, expected[anchor][0]) << anchor;
        EXPECT_EQ(p.y, expected[anchor][1]) << anchor;
    }
    EXPECT_EQ(UICore::Text::AnchorPivot(-1).x, 0.0f);
}

TEST_F(TextTest, SettersMarkOnlyOnChangeAndEmptyContentMarksOnlyVertices)
{
    GameObject* root = MakeCanvasRoot();
    CountingText* text = MakeText(root, "Hello");
    root->Activate();
    ui->Frame();
    text->Clear();

    text->SetContentUtf8("Hello");
    EXPECT_EQ(text->vertices + text->layout, 0) << "the same string changes nothing";
    text->SetContentUtf8("World");
    EXPECT_EQ(text->vertices, 1);
    EXPECT_EQ(text->layout, 1);
    text->Clear();
    text->SetContentUtf8("");
    EXPECT_EQ(text->vertices, 1);
    EXPECT_EQ(text->layout, 0) << "an emptied text does not mark its layout";
    text->SetContent(nullptr);
    EXPECT_EQ(text->vertices, 1) << "already empty";
    EXPECT_EQ(text->GetContentUtf8(), "");

    text->Clear();
    text->SetFontSize(14);
    text->SetLineSpacing(1.0f);
    text->SetRichText(true);
    EXPECT_EQ(text->vertices + text->layout, 0) << "unchanged values";
    text->SetFontSize(20);
    text->SetAlignment(4);
    text->SetLineSpacing(1.5f);
    EXPECT_EQ(text->vertices, 3);
    EXPECT_EQ(text->layout, 3);
    EXPECT_EQ(text->Settings().m_FontSize, 20) << "written through into the record";
    text->Clear();
    text->SetGeometryAlign(true);
    EXPECT_EQ(text->vertices, 1);
    EXPECT_EQ(text->layout, 0) << "geometry alignment marks only the vertices";

    text->Clear();
    text->SetFont(uitexttest::Managed(dynamicFont));
    EXPECT_EQ(text->all, 1);
    text->SetFont(uitexttest::Managed(dynamicFont));
    EXPECT_EQ(text->all, 1) << "the same font";
}

TEST_F(TextTest, PixelsPerUnitFollowTheCanvasForDynamicFontsAndTheFontSizeOtherwise)
{
    // Without a canvas: 1.
    GameObject* loose = ui->MakeUIObject("Loose", nullptr, true);
    CountingText* alone = ui->Add<CountingText>(loose);
    alone->SetFont(uitexttest::Managed(dynamicFont));
    loose->Activate();
    EXPECT_EQ(alone->GetPixelsPerUnit(), 1.0f);

    GameObject* root = MakeCanvasRoot();
    CountingText* text = MakeText(root, "Hi");
    root->Activate();
    canvas->SetScaleFactor(2.0f);
    EXPECT_EQ(text->GetPixelsPerUnit(), 2.0f) << "no font: the canvas's scale";
    text->SetFont(uitexttest::Managed(dynamicFont));
    text->SetFontSize(18);
    text->SetAutoSizeMin(8);
    text->SetColor(QuarnEngine::Color(1, 0, 0, 1));
    EXPECT_EQ(text->GetPixelsPerUnit(), 2.0f);
    QuarnEngine::TextGenerationSettings s = text->MakeGenerationSettings(QuarnEngine::Vector2(30, 40));
    EXPECT_EQ(s.scaleFactor, 2.0f);
    EXPECT_EQ(s.fontSize, 18);
    EXPECT_EQ(s.bestFitMinSize, 8);
    EXPECT_EQ(s.bestFitMaxSize, 40);
    EXPECT_EQ(s.extents.x, 30.0f);
    EXPECT_EQ(s.extents.y, 40.0f);
    EXPECT_EQ(s.color.r, 1.0f);
    EXPECT_EQ(s.color.g, 0.0f);
    EXPECT_EQ(s.pivot.x, 0.5f);
    EXPECT_TRUE(s.richText);
    EXPECT_FALSE(s.updateBounds);

    // A font of fixed glyph bitmaps made at 32, asked for 16: 2 whatever the canvas; the sizes
    // are not handed to the generator.
    text->SetFont(uitexttest::Managed(bitmapFont));
    text->SetFontSize(16);
    canvas->SetScaleFactor(3.0f);
    EXPECT_EQ(text->GetPixelsPerUnit(), 2.0f);
    s = text->MakeGenerationSettings(QuarnEngine::Vector2(0, 0));
    EXPECT_EQ(s.fontSize, 0);
    EXPECT_EQ(s.bestFitMinSize, 0);
    EXPECT_EQ(s.bestFitMaxSize, 0);
    text->SetFontSize(0);
    EXPECT_EQ(text->GetPixelsPerUnit(), 1.0f) << "a size of 0 cannot divide";
}

TEST_F(TextTest, TheMeshHasOneQuadPerGlyphScaledBackByThePixelsPerUnit)
{
    GameObject* root = MakeCanvasRoot();
    CountingText* text = MakeText(root, "AB");
    root->Activate();
    managed::Ref<UICore::VertexHelper> vh;
    EXPECT_EQ(BuildMesh(text, vh), 0) << "no font: the helper is left alone";

    text->SetFont(uitexttest::Managed(dynamicFont));
    text->SetFontSize(20);
    ASSERT_EQ(BuildMesh(text, vh), 8) << "two glyph quads; the trailing four vertices are not drawn";
    EXPECT_EQ(vh->GetIndexCount(), 12);
    float width1 = 0;
    {
        QuarnEngine::UIVertex a, b;
        vh->ReadVertex(a, 0);
        vh->ReadVertex(b, 7);
        width1 = std::fabs(b.position.x - a.position.x);
    }
    EXPECT_GT(width1, 10.0f);
    // At scale 2 the generator lays out twice as large and the mesh is divided back.
    canvas->SetScaleFactor(2.0f);
    ASSERT_EQ(BuildMesh(text, vh), 8);
    QuarnEngine::UIVertex a, b;
    vh->ReadVertex(a, 0);
    vh->ReadVertex(b, 7);
    EXPECT_NEAR(std::fabs(b.position.x - a.position.x), width1, 1.5f);
    EXPECT_FALSE(text->m_IgnoreFontRebuild);

    // An empty string: only the trailing four; the mesh is emptied.
    text->SetContentUtf8("");
    EXPECT_EQ(BuildMesh(text, vh), 0);
}

TEST_F(TextTest, AGeneratedListWithNoVerticesBuildsAnEmptyMesh)
{
    GameObject* root = MakeCanvasRoot();
    CountingText* text = MakeText(root, "AB");
    text->SetFont(uitexttest::Managed(dynamicFont));
    root->Activate();
    InjectVertices(text, {});
    managed::Ref<UICore::VertexHelper> vh = managed::New<UICore::VertexHelper>();
    QuarnEngine::UIVertex stale = QuarnEngine::UIVertex::Default();
    vh->AddVertex(stale);
    text->OnPopulateMesh(vh.Get());
    EXPECT_EQ(vh->GetVertexCount(), 0);
    EXPECT_FALSE(text->m_IgnoreFontRebuild);
}

TEST_F(TextTest, TheFirstGlyphCornerIsSnappedAndEveryVertexMovesWithIt)
{
    GameObject* root = MakeCanvasRoot();
    canvas->SetPixelPerfect(true);
    CountingText* text = MakeText(root, "A");
    text->SetFont(uitexttest::Managed(dynamicFont));
    root->Activate();
    ui->Frame();
    std::vector<QuarnEngine::UIVertex> generated(8, QuarnEngine::UIVertex::Default());
    const float xs[4] = {10.3f, 20.3f, 20.3f, 10.3f};
    const float ys[4] = {5.0f, 5.0f, 15.0f, 15.0f};
    for (int i = 0; i < 4; ++i)
        generated[size_t(i)].position = QuarnEngine::Vector3(xs[i], ys[i], 0);
    InjectVertices(text, generated);
    const QuarnEngine::Vector2 snapped = text->SnapPointToPixel(QuarnEngine::Vector2(10.3f, 5.0f));
    managed::Ref<UICore::VertexHelper> vh = managed::New<UICore::VertexHelper>();
    text->OnPopulateMesh(vh.Get());
    ASSERT_EQ(vh->GetVertexCount(), 4);
    for (int i = 0; i < 4; ++i)
    {
        QuarnEngine::UIVertex v;
        vh->ReadVertex(v, i);
        EXPECT_NEAR(v.position.x, xs[i] + (snapped.x - 10.3f), 1e-4f) << i;
        EXPECT_NEAR(v.position.y, ys[i] + (snapped.y - 5.0f), 1e-4f) << i;
    }
    EXPECT_NEAR(snapped.x - std::floor(snapped.x + 0.5f), snapped.x - std::round(snapped.x), 1e-6f);
}

TEST_F(TextTest, PreferredSizesMeasureUnboundedAndWrapAtTheRectWidth)
{
    GameObject* root = MakeCanvasRoot();
    CountingText* text = MakeText(root, "Hello", 30, 20);
    text->SetFont(uitexttest::Managed(dynamicFont));
    root->Activate();
    ui->Frame();
    const float one = text->PreferredWidth();
    EXPECT_GT(one, 20.0f);
    text->SetContentUtf8("Hello Hello");
    const float two = text->PreferredWidth();
    EXPECT_GT(two, 2 * one);
    EXPECT_LT(two, 2 * one + 10.0f);
    // Wrapped in the 30-unit rect, the two words take two lines.
    text->SetContentUtf8("Hello");
    const float singleLine = text->PreferredHeight();
    text->SetContentUtf8("Hello Hello");
    EXPECT_GT(text->PreferredHeight(), 1.5f * singleLine);
    EXPECT_EQ(text->MinWidth(), 0.0f);
    EXPECT_EQ(text->FlexibleHeight(), -1.0f);
    // At scale 2 the sizes stay in canvas units.
    canvas->SetScaleFactor(2.0f);
    EXPECT_NEAR(text->PreferredWidth(), two, 4.0f);
}

// The preferred height is the text's height laid out at its rect's width (an overflowing text is
// asked without it, as its layout never reads it): against a generator of its own given the
// rect's width, wrapping and overflowing, over alignments, pivots, line spacings, best fit and
// geometry alignment.
TEST_F(TextTest, ThePreferredHeightIsTheHeightAtTheRectWidthWhetherTheTextWrapsOrOverflows)
{
    GameObject* root = MakeCanvasRoot();
    CountingText* text = MakeText(root, "", 30, 20);
    text->SetFont(uitexttest::Managed(dynamicFont));
    root->Activate();
    ui->Frame();
    struct Row
    {
        const char* content;
        float width;
        int32_t overflow, alignment;
        QuarnEngine::Vector2 pivot;
        float lineSpacing;
        bool autoSize, geometryAlign;
    } rows[] = {
        {"Hello Hello Hello", 30, 0, 0, {0.5f, 0.5f}, 1, false, false},
        {"Hello Hello Hello", 30, 1, 0, {0.5f, 0.5f}, 1, false, false},
        {"Hello Hello Hello", 1000, 1, 4, {0, 0}, 1, false, false},
        {"Hello\nHello <b>Hello</b>", 47.5f, 1, 8, {1, 1}, 1.5f, false, false},
        {"Hello\nHello <b>Hello</b>", 47.5f, 0, 8, {1, 1}, 1.5f, false, false},
        {"<size=30>Hi</size> there", 13, 1, 5, {0.25f, 0.75f}, 0.5f, false, true},
        {"<size=30>Hi</size> there", 13, 0, 5, {0.25f, 0.75f}, 0.5f, false, true},
        {"Hello Hello Hello", 30, 1, 2, {0.5f, 0.5f}, 1, true, false},
        {"Hello Hello Hello", 30, 0, 2, {0.5f, 0.5f}, 1, true, false},
        {"Hello\nHello", 200, 1, 7, {0, 1}, 2, true, true},
    };
    float wrappedHeight = 0, overflowHeight = 0;
    for (const Row& row : rows)
    {
        const std::string what = std::string(row.content) + " at " + std::to_string(row.width) +
                                 (row.overflow == 1 ? " overflowing" : " wrapping") + (row.autoSize ? ", best fit" : "");
        text->SetContentUtf8(row.content);
        text->SetHorizontalOverflow(row.overflow);
        text->SetAlignment(row.alignment);
        text->SetLineSpacing(row.lineSpacing);
        text->SetAutoSize(row.autoSize);
        text->SetAutoSizeMin(4);
        text->SetAutoSizeMax(40);
        text->SetGeometryAlign(row.geometryAlign);
        QuarnEngine::RectTransform* rect = text->GetRectTransform().Get();
        rect->set_sizeDelta(QuarnEngine::Vector2(row.width, 20));
        rect->set_pivot(row.pivot);
        const float width = text->GetPixelSnappedRect().m_Width;
        managed::Ref<QuarnEngine::TextGenerator> own = QuarnEngine::TextGenerator::New(64);
        const float expected =
            own->GetPreferredHeight(text->GetContent().Get(), text->MakeGenerationSettings(QuarnEngine::Vector2(width, 0))) /
            text->GetPixelsPerUnit();
        // Asked after the width, as layout passes do, and alone.
        text->PreferredWidth();
        EXPECT_EQ(text->PreferredHeight(), expected) << what;
        text->GetMeasureGenerator()->Invalidate();
        EXPECT_EQ(text->PreferredHeight(), expected) << what;
        EXPECT_GT(expected, 0.0f) << what;
        if (row.width == 30 && !row.autoSize)
            (row.overflow == 1 ? overflowHeight : wrappedHeight) = expected;
    }
    // The wrapping rows read their width: three lines against one.
    EXPECT_GT(wrappedHeight, 2.5f * overflowHeight);
}

TEST_F(TextTest, TheTrackerSubscribesOnceAndRebuildsTheTextsOfARebuiltFont)
{
    ASSERT_FALSE(UICore::FontRebuildTracker::IsSubscribed());
    GameObject* root = MakeCanvasRoot();
    CountingText* first = MakeText(root, "One");
    CountingText* second = MakeText(root, "Two");
    CountingText* other = MakeText(root, "Three");
    QuarnEngine::Font* font = uitexttest::Managed(dynamicFont);
    first->SetFont(font);
    second->SetFont(font);
    other->SetFont(uitexttest::Managed(bitmapFont));
    EXPECT_EQ(UICore::FontRebuildTracker::FontCount(), 0) << "disabled texts are not tracked, not even by SetFont";
    root->Activate();
    EXPECT_TRUE(UICore::FontRebuildTracker::IsSubscribed());
    EXPECT_EQ(UICore::FontRebuildTracker::FontCount(), 2);
    EXPECT_EQ(UICore::FontRebuildTracker::TextCount(font), 2);
    ui->Frame();

    // The engine's event for the dynamic font reaches its two texts only.
    first->Clear();
    second->Clear();
    other->Clear();
    first->GetRenderGenerator()->hasGenerated = true;
    QuarnEngine::Font::InvokeTextureRebuilt_Internal(font);
    EXPECT_EQ(first->all, 1);
    EXPECT_EQ(second->all, 1);
    EXPECT_EQ(other->all, 0);
    EXPECT_FALSE(first->GetRenderGenerator()->hasGenerated) << "the layout is redone";
    // A text in the middle of its own mesh build ignores the notice.
    first->m_IgnoreFontRebuild = true;
    UICore::FontRebuildTracker::OnTextureRebuilt(font);
    EXPECT_EQ(first->all, 1);
    EXPECT_EQ(second->all, 2);
    first->m_IgnoreFontRebuild = false;

    // A font change moves the text to the new font's set.
    second->SetFont(uitexttest::Managed(bitmapFont));
    EXPECT_EQ(UICore::FontRebuildTracker::TextCount(font), 1);
    EXPECT_EQ(UICore::FontRebuildTracker::TextCount(uitexttest::Managed(bitmapFont)), 2);

    // Disabling every text empties the table and unsubscribes.
    root->Deactivate();
    EXPECT_EQ(UICore::FontRebuildTracker::FontCount(), 0);
    EXPECT_FALSE(UICore::FontRebuildTracker::IsSubscribed());
    QuarnEngine::Font::InvokeTextureRebuilt_Internal(font);
    EXPECT_EQ(first->all, 1);
}

// Many texts of one font leave and come back in one frame (a rich text's pieces parked and
// reused): a font rebuild reaches the tracked texts each once, in the order they were tracked,
// through any number of holes left and closed up; and the tracker's work is a fixed amount a
// text, so it grows with the texts, not their square.
TEST_F(TextTest, TheTrackerKeepsItsTextsInTrackedOrderAsManyLeaveAndReturn)
{
    QuarnEngine::Font* font = uitexttest::Managed(dynamicFont);
    auto work = [&](size_t count) -> double {
        GameObject* root = MakeCanvasRoot();
        std::vector<CountingText*> texts;
        for (size_t i = 0; i < count; ++i)
        {
            texts.push_back(MakeText(root, "piece"));
            texts.back()->SetFont(font);
        }
        const uint64_t before = UICore::FontRebuildTracker::Visits();
        // Enabled in order: each tracked as it is enabled.
        root->Activate();
        // The tracker as it was, in order: a text tracked again goes last.
        std::vector<const CountingText*> model(texts.begin(), texts.end());
        auto track = [&](CountingText* t) {
            UICore::FontRebuildTracker::Track(t);
            if (std::find(model.begin(), model.end(), t) == model.end())
                model.push_back(t);
        };
        auto untrack = [&](CountingText* t) {
            UICore::FontRebuildTracker::Untrack(t);
            model.erase(std::remove(model.begin(), model.end(), t), model.end());
        };
        auto check = [&](const char* phase) {
            EXPECT_EQ(UICore::FontRebuildTracker::TextCount(font), int32_t(model.size())) << phase << ", " << count;
            std::vector<const CountingText*> reached;
            CountingText::marked = &reached;
            UICore::FontRebuildTracker::OnTextureRebuilt(font);
            CountingText::marked = nullptr;
            EXPECT_TRUE(reached == model) << phase << ", " << count << " texts: " << reached.size() << " reached of "
                                          << model.size();
        };
        track(texts[count / 2]);
        check("all tracked");
        // Two thirds leave, from the front: holes, then closed up.
        for (size_t i = 0; i < count; ++i)
            if (i % 3 != 0)
                untrack(texts[i]);
        check("two thirds gone");
        // Some come back (last), in another order; one left already leaves again.
        for (size_t i = count; i-- > 0;)
            if (i % 3 == 1 && i % 2 == 0)
                track(texts[i]);
        untrack(texts[1]);
        check("some back");
        // Disabled in order: each leaves.
        root->Deactivate();
        EXPECT_EQ(UICore::FontRebuildTracker::TextCount(font), 0) << count;
        return double(UICore::FontRebuildTracker::Visits() - before);
    };
    const double small = work(60), large = work(960);
    ASSERT_GT(small, 0.0);
    EXPECT_LE(large / small, 16.0 * 1.25) << small << " entries looked at for 60 texts, " << large << " for 960";
}

TEST_F(TextTest, ARebuiltFontTextureRebuildsATextDuringTheRebuildPassAtOnce)
{
    GameObject* root = MakeCanvasRoot();
    CountingText* text = MakeText(root, "Glyphs");
    text->SetFont(uitexttest::Managed(dynamicFont));
    root->Activate();
    ui->Frame();
    text->Clear();
    // Outside a pass the text is queued; the next registry update builds it.
    text->OnFontTextureRebuilt();
    EXPECT_EQ(text->all, 1);
    EXPECT_TRUE(text->m_VerticesDirty);
    UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    EXPECT_FALSE(text->m_VerticesDirty);
    // An inactive text only forgets its layout.
    root->Deactivate();
    text->Clear();
    text->OnFontTextureRebuilt();
    EXPECT_EQ(text->all, 0);
}

namespace texttests
{
managed::Object* g_BuiltinFont = nullptr;
std::string g_AskedName;
managed::Object* BuiltinResource(managed::TypeObject*, managed::String* name)
{
    g_AskedName = managed::Utf8Of(managed::ViewOf(name));
    return g_AskedName == "Arial.ttf" ? g_BuiltinFont : nullptr;
}
} // namespace texttests

TEST_F(TextTest, ResetTakesTheBuiltInFont)
{
    // Without the files module's call there is no built-in font: the text keeps none.
    GameObject* root = MakeCanvasRoot();
    CountingText* text = MakeText(root, "Hi");
    root->Activate();
    if (managed::FindInternalCall("QuarnEngine.Resources::GetBuiltinResource") == nullptr)
    {
        text->Reset();
        EXPECT_FALSE(text->GetFont());
        managed::RegisterTypedInternalCall("QuarnEngine.Resources::GetBuiltinResource", &texttests::BuiltinResource);
    }
    texttests::g_BuiltinFont = uitexttest::Managed(dynamicFont);
    text->Reset();
    EXPECT_EQ(texttests::g_AskedName, "Arial.ttf");
    EXPECT_EQ(text->GetFont().Get(), uitexttest::Managed(dynamicFont));
    EXPECT_EQ(UICore::FontRebuildTracker::TextCount(uitexttest::Managed(dynamicFont)), 1) << "tracked under it";
    texttests::g_BuiltinFont = nullptr;
}
