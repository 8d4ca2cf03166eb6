#pragma once
// The UI's text graphic: Text lays its string out with the engine's TextGenerator inside its rect
// and turns the generated glyph quads into its mesh; FontSettings is its serialized record of font
// and paragraph settings; FontRebuildTracker rebuilds every text of a font whose glyph texture
// the engine rebuilt. Main thread only.
#include <cstdint>
#include <vector>
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/layout/LayoutRebuild.h"
#include "engine/ui/masking/UIMasking.h"
#include "platform/managed/Delegate.h"

namespace managed
{
class Image;
class String;
} // namespace managed
namespace QuarnEngine
{
class TextGenerator;
struct TextGenerationSettings;
} // namespace QuarnEngine

namespace UICore
{
// The text's font and paragraph settings (a serialized reference record). The setters have no
// side effects; Text's setters write through and mark what changed.
class FontSettings : public managed::Object
{
    MANAGED_OBJECT(FontSettings)
public:
    static managed::Ref<FontSettings> MakeDefault();

    managed::Ref<QuarnEngine::Font> GetFont() const { return m_Font; }
    void SetFont(QuarnEngine::Font* font) { m_Font = font; }
    int32_t GetFontSize() const { return m_FontSize; }
    void SetFontSize(int32_t value) { m_FontSize = value; }
    int32_t GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int32_t value) { m_FontStyle = value; }
    bool GetAutoSize() const { return m_AutoSize; }
    void SetAutoSize(bool value) { m_AutoSize = value; }
    int32_t GetAutoSizeMin() const { return m_AutoSizeMin; }
    void SetAutoSizeMin(int32_t value) { m_AutoSizeMin = value; }
    int32_t GetAutoSizeMax() const { return m_AutoSizeMax; }
    void SetAutoSizeMax(int32_t value) { m_AutoSizeMax = value; }
    int32_t GetAlignment() const { return m_Alignment; }
    void SetAlignment(int32_t value) { m_Alignment = value; }
    bool GetGeometryAlign() const { return m_GeometryAlign; }
    void SetGeometryAlign(bool value) { m_GeometryAlign = value; }
    bool GetRichText() const { return m_RichText; }
    void SetRichText(bool value) { m_RichText = value; }
    int32_t GetHorizontalOverflow() const { return m_HorizontalOverflow; }
    void SetHorizontalOverflow(int32_t value) { m_HorizontalOverflow = value; }
    int32_t GetVerticalOverflow() const { return m_VerticalOverflow; }
    void SetVerticalOverflow(int32_t value) { m_VerticalOverflow = value; }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float value) { m_LineSpacing = value; }

    void BeforeSave() {}
    // Clamps the sizes of loaded data: size 0..300, minimum 0..size, maximum size..300.
    void AfterLoad();

    managed::Ref<QuarnEngine::Font> m_Font;
    int32_t m_FontSize = 14;
    int32_t m_FontStyle = 0;
    bool m_AutoSize = false;
    int32_t m_AutoSizeMin = 10;
    int32_t m_AutoSizeMax = 40;
    int32_t m_Alignment = 0;
    bool m_GeometryAlign = false;
    bool m_RichText = true;
    int32_t m_HorizontalOverflow = 0;
    int32_t m_VerticalOverflow = 0;
    float m_LineSpacing = 1.0f;
};

class Text : public ClippableGraphic, public ILayoutSource
{
    MANAGED_OBJECT(Text)
public:
    Text();
    ~Text() override;

    FontSettings& Settings();

    managed::Ref<QuarnEngine::Font> GetFont();
    void SetFont(QuarnEngine::Font* font);
    int32_t GetFontSize() { return Settings().m_FontSize; }
    void SetFontSize(int32_t value);
    int32_t GetFontStyle() { return Settings().m_FontStyle; }
    void SetFontStyle(int32_t value);
    bool GetRichText() { return Settings().m_RichText; }
    void SetRichText(bool value);
    bool GetAutoSize() { return Settings().m_AutoSize; }
    void SetAutoSize(bool value);
    int32_t GetAutoSizeMin() { return Settings().m_AutoSizeMin; }
    void SetAutoSizeMin(int32_t value);
    int32_t GetAutoSizeMax() { return Settings().m_AutoSizeMax; }
    void SetAutoSizeMax(int32_t value);
    int32_t GetAlignment() { return Settings().m_Alignment; }
    void SetAlignment(int32_t value);
    bool GetGeometryAlign() { return Settings().m_GeometryAlign; }
    void SetGeometryAlign(bool value);
    int32_t GetHorizontalOverflow() { return Settings().m_HorizontalOverflow; }
    void SetHorizontalOverflow(int32_t value);
    int32_t GetVerticalOverflow() { return Settings().m_VerticalOverflow; }
    void SetVerticalOverflow(int32_t value);
    float GetLineSpacing() { return Settings().m_LineSpacing; }
    void SetLineSpacing(float value);

    virtual managed::Ref<managed::String> GetContent();
    virtual void SetContent(managed::String* content);
    // UTF-8 conveniences over GetContent / SetContent.
    std::string GetContentUtf8();
    void SetContentUtf8(const char* text);

    QuarnEngine::TextGenerator* GetRenderGenerator();
    QuarnEngine::TextGenerator* GetMeasureGenerator();
    float GetPixelsPerUnit();
    QuarnEngine::TextGenerationSettings MakeGenerationSettings(const QuarnEngine::Vector2& extents);
    static QuarnEngine::Vector2 AnchorPivot(int32_t anchor);
    void OnFontTextureRebuilt();

    // ---- Graphic
    managed::Ref<QuarnEngine::Texture> GetMainTexture() override;
    void ApplyGeometry() override;
    void OnPopulateMesh(VertexHelper* vh) override;
    using Graphic::OnPopulateMesh;
    void OnEnable() override;
    void OnDisable() override;
    // The engine's message when the component is reset: the built-in font.
    void Reset();

    // ---- ILayoutSource
    void MeasureWidth() override {}
    void MeasureHeight() override {}
    float MinWidth() override { return 0; }
    float PreferredWidth() override;
    float FlexibleWidth() override { return -1; }
    float MinHeight() override { return 0; }
    float PreferredHeight() override;
    float FlexibleHeight() override { return -1; }
    int32_t Priority() override { return 0; }

    // The built-in font's resource name.
    static const char* const kBuiltinFontName;

    managed::Ref<FontSettings> m_FontSettings;
    managed::Ref<managed::String> m_Content;
    managed::Ref<QuarnEngine::TextGenerator> m_RenderGenerator;
    managed::Ref<QuarnEngine::TextGenerator> m_MeasureGenerator;
    bool m_IgnoreFontRebuild = false;
    QuarnEngine::UIVertex m_QuadScratch[4];
    // The font the text is tracked under (null while untracked).
    QuarnEngine::Font* m_TrackedFont = nullptr;

    static managed::Ref<QuarnEngine::Material> s_DefaultTextMaterial;

private:
    void MarkVerticesThenLayout();
};

// The fonts in use by enabled texts, so a font texture rebuild reaches every text of that font.
// Subscribed to the engine's font-texture-rebuilt event while it holds any font.
class FontRebuildTracker : public managed::Object
{
    MANAGED_OBJECT(FontRebuildTracker)
public:
    static void Track(Text* text);
    static void Untrack(Text* text);
    static void OnTextureRebuilt(QuarnEngine::Font* font);
    // Inspection for tests: fonts held, texts of a font, whether subscribed.
    static int32_t FontCount();
    static int32_t TextCount(QuarnEngine::Font* font);
    static bool IsSubscribed();
    // The tracker's work so far: a text's entries looked up or moved by tracking and untracking.
    static uint64_t Visits();
};

// Registers FontSettings, Text and FontRebuildTracker in the UI assembly.
void RegisterUITextClasses(managed::Image& image);
} // namespace UICore
