// The managed text generator over stand-in native calls registered under the text layout
// module's names: the layout cache and its key, the settings corrections for non-dynamic fonts,
// the error reports, preferred sizes, the lazily fetched lists and the native generator's life.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/scripting/api/EventsApiRegistration.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/TextGenerator.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/api/ApiTestSupport.h"

namespace textgeneratortests
{
using QuarnEngine::TextGenerationSettings;
using QuarnEngine::TextGenerator;

// What the stand-in layout saw and answers.
struct NativeSide
{
    int inits = 0;
    int disposes = 0;
    int populates = 0;
    int vertexFetches = 0;
    int characterFetches = 0;
    int lineFetches = 0;
    uint32_t answerError = 0;
    bool fontIsDynamic = true;
    int32_t lastFontSize = -1;
    int32_t lastFontStyle = -1;
    bool lastBestFit = false;
    int32_t lastVerticalOverflow = -1;
    int32_t lastHorizontalOverflow = -1;
    bool lastUpdateBounds = false;
    std::string lastText;
};
NativeSide g_Native;
int g_Handle = 0;

TextGenerator* Self(managed::Object* self)
{
    return dynamic_cast<TextGenerator*>(self);
}
void Init(managed::Object* self)
{
    ++g_Native.inits;
    Self(self)->nativeGenerator = reinterpret_cast<intptr_t>(&g_Handle);
}
void DisposeNative(managed::Object* self)
{
    ASSERT_NE(Self(self)->nativeGenerator, 0);
    ++g_Native.disposes;
}
bool Populate(managed::Object*, managed::String* text, managed::Object*, const QuarnEngine::Color*, int32_t fontSize,
              float, float, int32_t fontStyle, bool, bool bestFit, int32_t, int32_t, int32_t verticalOverflow,
              int32_t horizontalOverflow, bool updateBounds, int32_t, float, float, float, float, bool, bool,
              uint32_t* error)
{
    ++g_Native.populates;
    g_Native.lastText = apitest::Utf8(text);
    g_Native.lastFontSize = fontSize;
    g_Native.lastFontStyle = fontStyle;
    g_Native.lastBestFit = bestFit;
    g_Native.lastVerticalOverflow = verticalOverflow;
    g_Native.lastHorizontalOverflow = horizontalOverflow;
    g_Native.lastUpdateBounds = updateBounds;
    *error = g_Native.answerError;
    return g_Native.answerError == 0;
}
// Ten units per character wide, twenty high.
void RectExtents(managed::Object*, QuarnEngine::Rect* out)
{
    const float n = g_Native.lastText == "<null>" ? 0.0f : float(g_Native.lastText.size());
    *out = QuarnEngine::Rect(0.0f, 0.0f, n * 10.0f, 20.0f);
}
int32_t CharacterCount(managed::Object*)
{
    return int32_t(g_Native.lastText.size()) + 1;
}
int32_t LineCount(managed::Object*)
{
    return 1;
}
void Vertices(managed::Object*, managed::Object* list)
{
    ++g_Native.vertexFetches;
    static_cast<managed::List<QuarnEngine::UIVertex>*>(list)->ResizeForFill(int32_t(g_Native.lastText.size()) * 4);
}
void Characters(managed::Object*, managed::Object* list)
{
    ++g_Native.characterFetches;
    auto* l = static_cast<managed::List<QuarnEngine::UICharInfo>*>(list);
    l->ResizeForFill(int32_t(g_Native.lastText.size()) + 1);
    for (int32_t i = 0; i < l->Count(); ++i)
        l->Set(i, QuarnEngine::UICharInfo{QuarnEngine::Vector2(10.0f * float(i), 0.0f), 10.0f});
}
void Lines(managed::Object*, managed::Object* list)
{
    ++g_Native.lineFetches;
    auto* l = static_cast<managed::List<QuarnEngine::UILineInfo>*>(list);
    l->ResizeForFill(1);
    l->Set(0, QuarnEngine::UILineInfo{0, 20, 0.0f, 2.0f});
}
bool FontDynamic(managed::Object*)
{
    return g_Native.fontIsDynamic;
}
managed::String* FontName(managed::Object*)
{
    return managed::KeepLocal(managed::String::NewUTF8("Pixel Font"));
}

class TextGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apitest::EnsureApiStarted();
        static bool registered = [] {
            QuarnEngine::RegisterEventsApiClasses();
            QuarnEngine::RegisterTextGeneratorClasses();
            using managed::RegisterTypedInternalCall;
            RegisterTypedInternalCall("QuarnEngine.TextGenerator::Init", &Init);
            RegisterTypedInternalCall("QuarnEngine.TextGenerator::Dispose_cpp", &DisposeNative);
            RegisterTypedInternalCall("QuarnEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp", &Populate);
            RegisterTypedInternalCall("QuarnEngine.TextGenerator::INTERNAL_get_rectExtents", &RectExtents);
            RegisterTypedInternalCall("QuarnEngine.TextGenerator::get_characterCount", &CharacterCount);
            RegisterTypedInternalCall("QuarnEngine.TextGenerator::get_lineCount", &LineCount);
            RegisterTypedInternalCall("QuarnEngine.TextGenerator::GetVerticesInternal", &Vertices);
            RegisterTypedInternalCall("QuarnEngine.TextGenerator::GetCharactersInternal", &Characters);
            RegisterTypedInternalCall("QuarnEngine.TextGenerator::GetLinesInternal", &Lines);
            RegisterTypedInternalCall("QuarnEngine.Font::get_dynamic", &FontDynamic);
            if (managed::FindInternalCall("QuarnEngine.Object::get_name") == nullptr)
                RegisterTypedInternalCall("QuarnEngine.Object::get_name", &FontName);
            return true;
        }();
        (void)registered;
        g_Native = NativeSide();
        apitest::NativeLog().clear();
        font = managed::New<QuarnEngine::Font>();
        font->m_CachedPtr = &g_Handle; // a live engine object
        settings.font = font;
        settings.color = QuarnEngine::Color(1.0f, 0.5f, 0.25f, 1.0f);
        settings.scaleFactor = 1.0f;
        settings.lineSpacing = 1.0f;
        settings.extents = QuarnEngine::Vector2(200.0f, 50.0f);
        settings.pivot = QuarnEngine::Vector2(0.5f, 0.5f);
        generator = TextGenerator::New();
        text = managed::String::NewUTF8("Hello");
    }
    void TearDown() override
    {
        generator = nullptr;
        settings = TextGenerationSettings();
        font = nullptr;
        managed::CollectGarbage();
    }
    managed::Ref<QuarnEngine::Font> font;
    TextGenerationSettings settings;
    managed::Ref<TextGenerator> generator;
    managed::Ref<managed::String> text;
};

TEST_F(TextGeneratorTest, ListCapacitiesFollowTheExpectedCharacterCount)
{
    EXPECT_EQ(g_Native.inits, 1);
    EXPECT_EQ(generator->vertices->Capacity(), 204);
    EXPECT_EQ(generator->characters->Capacity(), 51);
    EXPECT_EQ(generator->lines->Capacity(), 20);
    managed::Ref<TextGenerator> small = TextGenerator::New(0);
    EXPECT_EQ(small->vertices->Capacity(), 4);
    EXPECT_EQ(small->characters->Capacity(), 1);
    EXPECT_EQ(small->lines->Capacity(), 20);
}

TEST_F(TextGeneratorTest, SameRequestLaysOutOnceAndAnswersTheFirstError)
{
    g_Native.answerError = 0;
    EXPECT_TRUE(generator->Populate(text.Get(), settings));
    g_Native.answerError = 1; // a second layout would now fail
    EXPECT_TRUE(generator->Populate(managed::String::NewUTF8("Hello").Get(), settings));
    EXPECT_EQ(g_Native.populates, 1);
    // Invalidate forces a new layout, which reports the new answer.
    generator->Invalidate();
    EXPECT_FALSE(generator->Populate(text.Get(), settings));
    EXPECT_EQ(g_Native.populates, 2);
    EXPECT_EQ(generator->lastError, 1u);
}

TEST_F(TextGeneratorTest, CacheKeyComparesFloatsApproximatelyAndIgnoresLayoutFlagB)
{
    struct Change
    {
        const char* what;
        void (*apply)(TextGenerationSettings&);
        bool relayout;
    };
    const Change changes[] = {
        {"colour within tolerance", [](TextGenerationSettings& s) { s.color.r += 1e-8f; }, false},
        {"layoutFlagB", [](TextGenerationSettings& s) { s.layoutFlagB = !s.layoutFlagB; }, false},
        {"pivot within tolerance", [](TextGenerationSettings& s) { s.pivot.x += 1e-9f; }, false},
        {"font size + 1", [](TextGenerationSettings& s) { s.fontSize += 1; }, true},
        {"best fit max + 1", [](TextGenerationSettings& s) { s.bestFitMaxSize += 1; }, true},
        {"colour", [](TextGenerationSettings& s) { s.color.g += 0.01f; }, true},
        {"extents", [](TextGenerationSettings& s) { s.extents.y += 1.0f; }, true},
        {"anchor", [](TextGenerationSettings& s) { s.anchor = 4; }, true},
        {"rich text", [](TextGenerationSettings& s) { s.richText = !s.richText; }, true},
        {"layoutFlagA", [](TextGenerationSettings& s) { s.layoutFlagA = !s.layoutFlagA; }, true},
        {"horizontal overflow", [](TextGenerationSettings& s) { s.horizontalOverflow = 1; }, true},
    };
    for (const Change& c : changes)
    {
        generator->Invalidate();
        generator->Populate(text.Get(), settings);
        const int before = g_Native.populates;
        TextGenerationSettings changed = settings;
        c.apply(changed);
        EXPECT_EQ(changed.Equals(settings), !c.relayout) << c.what;
        generator->Populate(text.Get(), changed);
        EXPECT_EQ(g_Native.populates - before, c.relayout ? 1 : 0) << c.what;
    }
    // Another font, or other text, is another layout.
    managed::Ref<QuarnEngine::Font> other = managed::New<QuarnEngine::Font>();
    other->m_CachedPtr = &g_Handle;
    TextGenerationSettings otherFont = settings;
    otherFont.font = other;
    EXPECT_FALSE(otherFont.Equals(settings));
    const int before = g_Native.populates;
    generator->Populate(managed::String::NewUTF8("Hello!").Get(), settings);
    EXPECT_EQ(g_Native.populates, before + 1);
}

TEST_F(TextGeneratorTest, NoFontIsError4WithoutANativeCallOrALogLine)
{
    for (bool destroyed : {false, true})
    {
        TextGenerationSettings s = settings;
        if (destroyed)
            font->m_CachedPtr = nullptr; // the engine object is gone
        else
            s.font = nullptr;
        generator->Invalidate();
        EXPECT_FALSE(generator->Populate(text.Get(), s));
        EXPECT_EQ(generator->lastError, 4u);
        generator->Invalidate();
        EXPECT_FALSE(generator->PopulateAndReport(text.Get(), s, font.Get()));
    }
    EXPECT_EQ(g_Native.populates, 0);
    EXPECT_TRUE(apitest::NativeLog().empty());
}

TEST_F(TextGeneratorTest, NonDynamicFontDropsSizeStyleAndBestFitWithOneWarningEach)
{
    g_Native.fontIsDynamic = false;
    settings.fontSize = 14;
    settings.fontStyle = 1;
    settings.bestFit = true;
    EXPECT_TRUE(generator->Populate(text.Get(), settings));
    EXPECT_EQ(g_Native.lastFontSize, 0);
    EXPECT_EQ(g_Native.lastFontStyle, 0);
    EXPECT_FALSE(g_Native.lastBestFit);
    ASSERT_EQ(apitest::NativeLog().size(), 2u);
    EXPECT_EQ(apitest::NativeLog()[0].type, 2); // warning
    EXPECT_NE(apitest::NativeLog()[0].text.find("Pixel Font"), std::string::npos) << apitest::NativeLog()[0].text;
    EXPECT_EQ(apitest::NativeLog()[0].context, font.Get());
    EXPECT_NE(apitest::NativeLog()[1].text.find("Best fit"), std::string::npos);
    // The cache keys on the request: the same request again warns no more.
    generator->Populate(text.Get(), settings);
    EXPECT_EQ(apitest::NativeLog().size(), 2u);
    EXPECT_EQ(g_Native.populates, 1);
    // A dynamic font gets what was asked for, silently.
    g_Native.fontIsDynamic = true;
    generator->Invalidate();
    generator->Populate(text.Get(), settings);
    EXPECT_EQ(g_Native.lastFontSize, 14);
    EXPECT_TRUE(g_Native.lastBestFit);
    EXPECT_EQ(apitest::NativeLog().size(), 2u);
}

TEST_F(TextGeneratorTest, ReportLogsOneErrorPerBitAgainstTheContext)
{
    managed::Ref<QuarnEngine::Font> context = managed::New<QuarnEngine::Font>();
    g_Native.answerError = 3;
    EXPECT_FALSE(generator->PopulateAndReport(text.Get(), settings, context.Get()));
    ASSERT_EQ(apitest::NativeLog().size(), 2u);
    for (const apitest::NativeLogEntry& e : apitest::NativeLog())
    {
        EXPECT_EQ(e.type, 0); // error
        EXPECT_EQ(e.context, context.Get());
    }
    EXPECT_NE(apitest::NativeLog()[0].text.find("size"), std::string::npos);
    EXPECT_NE(apitest::NativeLog()[1].text.find("style"), std::string::npos);
    apitest::NativeLog().clear();
    g_Native.answerError = 2;
    generator->Invalidate();
    generator->PopulateAndReport(text.Get(), settings, context.Get());
    EXPECT_EQ(apitest::NativeLog().size(), 1u);
    g_Native.answerError = 0;
    generator->Invalidate();
    EXPECT_TRUE(generator->PopulateAndReport(text.Get(), settings, context.Get()));
}

TEST_F(TextGeneratorTest, PreferredSizesOverflowOnTheCallersCopy)
{
    EXPECT_EQ(generator->GetPreferredWidth(text.Get(), settings), 50.0f);
    EXPECT_EQ(g_Native.lastHorizontalOverflow, 1);
    EXPECT_EQ(g_Native.lastVerticalOverflow, 1);
    EXPECT_TRUE(g_Native.lastUpdateBounds);
    EXPECT_EQ(settings.horizontalOverflow, 0); // the caller's settings are untouched
    EXPECT_EQ(generator->GetPreferredHeight(text.Get(), settings), 20.0f);
    EXPECT_EQ(g_Native.lastHorizontalOverflow, 0);
    EXPECT_EQ(g_Native.lastVerticalOverflow, 1);
    // Empty text: the native extents of empty input.
    EXPECT_EQ(generator->GetPreferredWidth(managed::String::NewUTF8("").Get(), settings), 0.0f);
}

TEST_F(TextGeneratorTest, ListsAreFetchedOnFirstReadAfterEachLayout)
{
    generator->Populate(text.Get(), settings);
    EXPECT_EQ(g_Native.vertexFetches, 0);
    EXPECT_EQ(generator->get_verts()->Count(), 20);
    generator->get_verts();
    EXPECT_EQ(g_Native.vertexFetches, 1);
    ASSERT_EQ(generator->get_characters()->Count(), 6);
    EXPECT_EQ(generator->get_characters()->Get(2).position.x, 20.0f);
    EXPECT_EQ(generator->get_lines()->Get(0).height, 20);
    EXPECT_EQ(g_Native.characterFetches, 1);
    EXPECT_EQ(g_Native.lineFetches, 1);
    EXPECT_EQ(generator->get_characterCountVisible(), 5);
    // A cached populate keeps the lists; a fresh one marks all three stale.
    generator->Populate(text.Get(), settings);
    generator->get_verts();
    EXPECT_EQ(g_Native.vertexFetches, 1);
    generator->Populate(managed::String::NewUTF8("Hi").Get(), settings);
    EXPECT_EQ(generator->get_verts()->Count(), 8);
    generator->get_characters();
    generator->get_lines();
    EXPECT_EQ(g_Native.vertexFetches, 2);
    EXPECT_EQ(g_Native.characterFetches, 2);
    EXPECT_EQ(g_Native.lineFetches, 2);
}

TEST_F(TextGeneratorTest, NativeGeneratorIsFreedOnceByDisposeOrTheFinaliser)
{
    generator->Dispose();
    EXPECT_EQ(g_Native.disposes, 1);
    EXPECT_EQ(generator->nativeGenerator, 0);
    generator->Dispose();
    generator = nullptr; // the finaliser finds nothing left to free
    managed::CollectGarbage();
    EXPECT_EQ(g_Native.disposes, 1);
    {
        managed::Ref<TextGenerator> dropped = TextGenerator::New();
    }
    managed::CollectGarbage();
    EXPECT_EQ(g_Native.disposes, 2);
}
} // namespace textgeneratortests
