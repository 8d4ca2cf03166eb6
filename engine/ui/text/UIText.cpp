#include "engine/ui/text/UIText.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/core/VertexHelper.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace uitext_detail
{
typedef managed::Object MObj;

bool FontPresent(QuarnEngine::Font* font)
{
    return font != nullptr && QuarnEngine::ObjectIdentity::IsAlive(font);
}

bool FontIsDynamic(QuarnEngine::Font* font)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Font::get_dynamic");
    return call(font);
}

int32_t FontSizeOf(QuarnEngine::Font* font)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Font::get_fontSize");
    return call(font);
}

managed::Ref<MObj> FontMaterial(QuarnEngine::Font* font)
{
    static managed::InternalCall<MObj* (*)(MObj*)> call("QuarnEngine.Font::get_material");
    return managed::Ref<MObj>(call(font));
}

float CanvasScaleFactor(QuarnEngine::Canvas* canvas)
{
    static managed::InternalCall<float (*)(MObj*)> call("QuarnEngine.Canvas::get_scaleFactor");
    return call(reinterpret_cast<MObj*>(canvas));
}

// The material's "_MainTex", or null (also without the shader module's calls).
managed::Ref<QuarnEngine::Texture> MainTextureOf(MObj* material)
{
    typedef MObj* (*GetTextureFn)(MObj*, int32_t);
    typedef int32_t (*ToIdFn)(managed::String*);
    if (material == nullptr || !QuarnEngine::ObjectIdentity::IsAlive(static_cast<QuarnEngine::Object*>(material)))
        return managed::Ref<QuarnEngine::Texture>();
    auto getTexture = reinterpret_cast<GetTextureFn>(
        const_cast<void*>(managed::FindInternalCall("QuarnEngine.Material::GetTextureImpl")));
    auto toId = reinterpret_cast<ToIdFn>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.Shader::PropertyToID")));
    if (getTexture == nullptr || toId == nullptr)
        return managed::Ref<QuarnEngine::Texture>();
    managed::Ref<managed::String> name = managed::String::NewUTF8("_MainTex");
    return managed::Ref<QuarnEngine::Texture>(dynamic_cast<QuarnEngine::Texture*>(getTexture(material, toId(name.Get()))));
}

bool StringsEqual(managed::String* a, managed::String* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return managed::ViewOf(a) == managed::ViewOf(b);
}

bool IsEmpty(managed::String* s)
{
    return s == nullptr || s->GetLength() == 0;
}

uint64_t g_TrackerVisits = 0;

// ---- the tracker's table: fonts in first-tracked order, each with its texts in order.
// A text leaving its font leaves a hole, found through the index, and the holes are closed up
// once they outnumber the texts: enabling and disabling many texts of a font in one frame (a
// rich text's pieces) costs each a fixed work, not a walk of the font's texts.
struct TrackedFont
{
    managed::Ref<QuarnEngine::Font> font;
    // In tracked order; null where a text has left.
    std::vector<managed::Ref<UICore::Text>> texts;
    std::unordered_map<const UICore::Text*, size_t> indexOf;

    void CloseHoles()
    {
        g_TrackerVisits += texts.size();
        size_t kept = 0;
        for (size_t i = 0; i < texts.size(); ++i)
        {
            if (!texts[i])
                continue;
            indexOf[texts[i].Get()] = kept;
            if (kept != i)
                texts[kept] = std::move(texts[i]);
            ++kept;
        }
        texts.resize(kept);
    }
};
std::vector<TrackedFont>& Table()
{
    static std::vector<TrackedFont>* table = new std::vector<TrackedFont>();
    return *table;
}
managed::Ref<managed::Delegate>& Handler()
{
    static managed::Ref<managed::Delegate>* handler = new managed::Ref<managed::Delegate>();
    return *handler;
}
bool g_Subscribed = false;

TrackedFont* Find(QuarnEngine::Font* font)
{
    for (TrackedFont& entry : Table())
        if (entry.font.Get() == font)
            return &entry;
    return nullptr;
}

void Subscribe(bool on)
{
    if (on == g_Subscribed)
        return;
    if (on)
    {
        managed::Method* method = managed::FindMethod(UICore::FontRebuildTracker::StaticClass(), "OnTextureRebuilt", 1);
        managed::Class* type = QuarnEngine::FontTextureRebuiltClass();
        if (method == nullptr)
            return;
        Handler() = managed::Delegate::Create(managed::Ref<managed::Object>(), method, type);
        QuarnEngine::Font::AddTextureRebuilt(Handler());
    }
    else
    {
        QuarnEngine::Font::RemoveTextureRebuilt(Handler());
        Handler() = nullptr;
    }
    g_Subscribed = on;
}
} // namespace uitext_detail

namespace UICore
{
const char* const Text::kBuiltinFontName = "Arial.ttf";
managed::Ref<QuarnEngine::Material> Text::s_DefaultTextMaterial;

// ---- FontSettings ----
managed::Ref<FontSettings> FontSettings::MakeDefault()
{
    return managed::New<FontSettings>();
}

void FontSettings::AfterLoad()
{
    m_FontSize = std::clamp(m_FontSize, 0, 300);
    m_AutoSizeMin = std::clamp(m_AutoSizeMin, 0, m_FontSize);
    m_AutoSizeMax = std::clamp(m_AutoSizeMax, m_FontSize, 300);
}

// ---- Text ----
Text::Text()
{
    m_FontSettings = FontSettings::MakeDefault();
    m_Content = managed::String::NewUTF8("");
    for (QuarnEngine::UIVertex& v : m_QuadScratch)
        v = QuarnEngine::UIVertex::Default();
    // The mesh is built through the vertex helper form.
    m_UseLegacyMeshGeneration = false;
}

Text::~Text() = default;

FontSettings& Text::Settings()
{
    // Loaded data may leave the record out; a text always has one.
    if (!m_FontSettings)
        m_FontSettings = FontSettings::MakeDefault();
    return *m_FontSettings;
}

managed::Ref<QuarnEngine::Font> Text::GetFont()
{
    return Settings().m_Font;
}

void Text::SetFont(QuarnEngine::Font* font)
{
    QuarnEngine::Font* current = Settings().m_Font.Get();
    if (QuarnEngine::ObjectIdentity::op_Equality(current, font))
        return;
    FontRebuildTracker::Untrack(this);
    Settings().m_Font = font;
    // Only an enabled text is tracked again: a disabled one is tracked by its OnEnable, and one
    // destroyed without ever being enabled would otherwise stay in the table for good.
    if (IsActive())
        FontRebuildTracker::Track(this);
    MarkAllDirty();
}

void Text::MarkVerticesThenLayout()
{
    MarkVerticesDirty();
    MarkLayoutDirty();
}

#define UITEXT_SETTER(Name, Field, Type)                                                                              \
    void Text::Set##Name(Type value)                                                                                 \
    {                                                                                                                \
        if (Settings().Field == value)                                                                               \
            return;                                                                                                  \
        Settings().Field = value;                                                                                    \
        MarkVerticesThenLayout();                                                                                    \
    }
UITEXT_SETTER(FontSize, m_FontSize, int32_t)
UITEXT_SETTER(FontStyle, m_FontStyle, int32_t)
UITEXT_SETTER(RichText, m_RichText, bool)
UITEXT_SETTER(AutoSize, m_AutoSize, bool)
UITEXT_SETTER(AutoSizeMin, m_AutoSizeMin, int32_t)
UITEXT_SETTER(AutoSizeMax, m_AutoSizeMax, int32_t)
UITEXT_SETTER(Alignment, m_Alignment, int32_t)
UITEXT_SETTER(HorizontalOverflow, m_HorizontalOverflow, int32_t)
UITEXT_SETTER(VerticalOverflow, m_VerticalOverflow, int32_t)
UITEXT_SETTER(LineSpacing, m_LineSpacing, float)
#undef UITEXT_SETTER

void Text::SetGeometryAlign(bool value)
{
    if (Settings().m_GeometryAlign == value)
        return;
    Settings().m_GeometryAlign = value;
    MarkVerticesDirty();
}

managed::Ref<managed::String> Text::GetContent()
{
    return m_Content;
}

void Text::SetContent(managed::String* content)
{
    namespace d = uitext_detail;
    if (d::IsEmpty(content))
    {
        if (d::IsEmpty(m_Content.Get()))
            return;
        m_Content = managed::String::NewUTF8("");
        MarkVerticesDirty();
        return;
    }
    if (d::StringsEqual(m_Content.Get(), content))
        return;
    m_Content = content;
    MarkVerticesThenLayout();
}

std::string Text::GetContentUtf8()
{
    managed::Ref<managed::String> content = GetContent();
    return content ? managed::Utf8Of(managed::ViewOf(content.Get())) : std::string();
}

void Text::SetContentUtf8(const char* text)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(text != nullptr ? text : "");
    SetContent(s.Get());
}

QuarnEngine::TextGenerator* Text::GetRenderGenerator()
{
    if (!m_RenderGenerator)
    {
        const int32_t length = m_Content ? m_Content->GetLength() : 0;
        // Only the first capacity: the generator's lists grow with a longer text.
        m_RenderGenerator = QuarnEngine::TextGenerator::New(
            length != 0 ? std::min(length, QuarnEngine::TextGenerator::kMaxInitialCapacity)
                        : QuarnEngine::TextGenerator::kDefaultCapacity);
    }
    return m_RenderGenerator.Get();
}

QuarnEngine::TextGenerator* Text::GetMeasureGenerator()
{
    if (!m_MeasureGenerator)
        m_MeasureGenerator = QuarnEngine::TextGenerator::New();
    return m_MeasureGenerator.Get();
}

float Text::GetPixelsPerUnit()
{
    namespace d = uitext_detail;
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    if (!canvas)
        return 1.0f;
    QuarnEngine::Font* font = GetFont().Get();
    if (!d::FontPresent(font) || d::FontIsDynamic(font))
        return d::CanvasScaleFactor(canvas.Get());
    const int32_t fontSize = d::FontSizeOf(font);
    if (Settings().m_FontSize <= 0 || fontSize <= 0)
        return 1.0f;
    return float(fontSize) / float(Settings().m_FontSize);
}

QuarnEngine::TextGenerationSettings Text::MakeGenerationSettings(const QuarnEngine::Vector2& extents)
{
    namespace d = uitext_detail;
    FontSettings& s = Settings();
    QuarnEngine::TextGenerationSettings settings;
    settings.extents = extents;
    QuarnEngine::Font* font = s.m_Font.Get();
    if (d::FontPresent(font) && d::FontIsDynamic(font))
    {
        settings.fontSize = s.m_FontSize;
        settings.bestFitMinSize = s.m_AutoSizeMin;
        settings.bestFitMaxSize = s.m_AutoSizeMax;
    }
    settings.anchor = s.m_Alignment;
    settings.layoutFlagA = s.m_GeometryAlign;
    settings.scaleFactor = GetPixelsPerUnit();
    settings.color = GetColor();
    settings.font = s.m_Font;
    managed::Ref<QuarnEngine::RectTransform> rect = GetRectTransform();
    settings.pivot = rect ? rect->get_pivot() : QuarnEngine::Vector2(0, 0);
    settings.richText = s.m_RichText;
    settings.lineSpacing = s.m_LineSpacing;
    settings.fontStyle = s.m_FontStyle;
    settings.bestFit = s.m_AutoSize;
    settings.updateBounds = false;
    settings.horizontalOverflow = s.m_HorizontalOverflow;
    settings.verticalOverflow = s.m_VerticalOverflow;
    settings.layoutFlagB = false;
    return settings;
}

QuarnEngine::Vector2 Text::AnchorPivot(int32_t anchor)
{
    switch (anchor)
    {
    case 0: return QuarnEngine::Vector2(0, 1);
    case 1: return QuarnEngine::Vector2(0.5f, 1);
    case 2: return QuarnEngine::Vector2(1, 1);
    case 3: return QuarnEngine::Vector2(0, 0.5f);
    case 4: return QuarnEngine::Vector2(0.5f, 0.5f);
    case 5: return QuarnEngine::Vector2(1, 0.5f);
    case 6: return QuarnEngine::Vector2(0, 0);
    case 7: return QuarnEngine::Vector2(0.5f, 0);
    case 8: return QuarnEngine::Vector2(1, 0);
    default: return QuarnEngine::Vector2(0, 0);
    }
}

managed::Ref<QuarnEngine::Texture> Text::GetMainTexture()
{
    namespace d = uitext_detail;
    QuarnEngine::Font* font = GetFont().Get();
    if (d::FontPresent(font))
    {
        managed::Ref<d::MObj> material = d::FontMaterial(font);
        if (managed::Ref<QuarnEngine::Texture> texture = d::MainTextureOf(material.Get()))
            return texture;
    }
    if (m_Material)
    {
        if (managed::Ref<QuarnEngine::Texture> texture = d::MainTextureOf(m_Material.Get()))
            return texture;
    }
    return Graphic::GetMainTexture();
}

void Text::ApplyGeometry()
{
    // Without a font the old mesh stays.
    if (uitext_detail::FontPresent(GetFont().Get()))
        Graphic::ApplyGeometry();
}

void Text::OnPopulateMesh(VertexHelper* vh)
{
    namespace d = uitext_detail;
    if (!d::FontPresent(GetFont().Get()))
        return;
    m_IgnoreFontRebuild = true;
    managed::Ref<QuarnEngine::RectTransform> rect = GetRectTransform();
    const QuarnEngine::Rect area = rect ? rect->get_rect() : QuarnEngine::Rect(0, 0, 0, 0);
    const QuarnEngine::TextGenerationSettings settings =
        MakeGenerationSettings(QuarnEngine::Vector2(area.m_Width, area.m_Height));
    QuarnEngine::TextGenerator* generator = GetRenderGenerator();
    managed::Ref<QuarnEngine::GameObject> owner = QuarnEngine::ComponentAccess::GetGameObject(this);
    generator->PopulateAndReport(m_Content.Get(), settings, owner.Get());

    managed::List<QuarnEngine::UIVertex>* vertices = generator->get_verts();
    const int32_t count = vertices != nullptr ? vertices->Count() : 0;
    vh->Clear();
    // The last four generated vertices are never drawn; with no glyph quads before them (or no
    // vertices at all) the mesh stays empty and no vertex is read.
    if (count <= 4)
    {
        m_IgnoreFontRebuild = false;
        return;
    }
    const float upp = 1.0f / GetPixelsPerUnit();
    const int32_t n = count - 4;
    const QuarnEngine::UIVertex first = vertices->Get(0);
    const QuarnEngine::Vector2 p(first.position.x * upp, first.position.y * upp);
    const QuarnEngine::Vector2 snapped = SnapPointToPixel(p);
    const QuarnEngine::Vector2 offset(snapped.x - p.x, snapped.y - p.y);
    const bool shift = QuarnEngine::Vector2::NotEqual(offset, QuarnEngine::Vector2(0, 0));
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t j = i & 3;
        QuarnEngine::UIVertex& v = m_QuadScratch[j];
        v = vertices->Get(i);
        v.position.x *= upp;
        v.position.y *= upp;
        v.position.z *= upp;
        if (shift)
        {
            v.position.x += offset.x;
            v.position.y += offset.y;
        }
        if (j == 3)
            vh->AddQuad(m_QuadScratch, 4);
    }
    m_IgnoreFontRebuild = false;
}

float Text::PreferredWidth()
{
    const QuarnEngine::TextGenerationSettings settings = MakeGenerationSettings(QuarnEngine::Vector2(0, 0));
    return GetMeasureGenerator()->GetPreferredWidth(m_Content.Get(), settings) / GetPixelsPerUnit();
}

float Text::PreferredHeight()
{
    // A text that overflows its width lays out and bounds the same at any width: it is asked with
    // the preferred width's settings, which the measure generator has usually laid out just before.
    const bool overflows = Settings().m_HorizontalOverflow == int32_t(QuarnEngine::HorizontalWrapMode::Overflow);
    const float width = overflows ? 0.0f : GetPixelSnappedRect().m_Width;
    const QuarnEngine::TextGenerationSettings settings = MakeGenerationSettings(QuarnEngine::Vector2(width, 0));
    return GetMeasureGenerator()->GetPreferredHeight(m_Content.Get(), settings) / GetPixelsPerUnit();
}

void Text::OnFontTextureRebuilt()
{
    if (IsGone() || m_IgnoreFontRebuild)
        return;
    GetRenderGenerator()->Invalidate();
    if (!IsActive())
        return;
    if (CanvasRebuildRegistry::IsGraphicPassRunning() || CanvasRebuildRegistry::IsLayoutPassRunning())
        ApplyGeometry();
    else
        MarkAllDirty();
}

void Text::OnEnable()
{
    ClippableGraphic::OnEnable();
    GetRenderGenerator()->Invalidate();
    FontRebuildTracker::Track(this);
}

void Text::OnDisable()
{
    FontRebuildTracker::Untrack(this);
    ClippableGraphic::OnDisable();
}

void Text::Reset()
{
    // The built-in resources answer through the files module's call; without it there is no
    // built-in font and the text keeps none.
    if (managed::FindInternalCall("QuarnEngine.Resources::GetBuiltinResource") == nullptr)
        return;
    managed::Ref<managed::String> name = managed::String::NewUTF8(kBuiltinFontName);
    managed::Ref<QuarnEngine::Font> font =
        QuarnEngine::ResourcesLookups::GetBuiltinResource<QuarnEngine::Font>(name.Get());
    SetFont(font.Get());
}

// ---- FontRebuildTracker ----
void FontRebuildTracker::Track(Text* text)
{
    namespace d = uitext_detail;
    QuarnEngine::Font* font = text->GetFont().Get();
    if (!d::FontPresent(font))
        return;
    d::TrackedFont* entry = d::Find(font);
    if (entry == nullptr)
    {
        if (d::Table().empty())
            d::Subscribe(true);
        d::Table().push_back(d::TrackedFont{managed::Ref<QuarnEngine::Font>(font), {}, {}});
        entry = &d::Table().back();
    }
    ++d::g_TrackerVisits;
    if (!entry->indexOf.emplace(text, entry->texts.size()).second)
        return;
    entry->texts.emplace_back(text);
}

void FontRebuildTracker::Untrack(Text* text)
{
    namespace d = uitext_detail;
    QuarnEngine::Font* font = text->GetFont().Get();
    if (font == nullptr)
        return;
    d::TrackedFont* entry = d::Find(font);
    if (entry == nullptr)
        return;
    ++d::g_TrackerVisits;
    auto found = entry->indexOf.find(text);
    if (found == entry->indexOf.end())
        return;
    entry->texts[found->second] = managed::Ref<Text>();
    entry->indexOf.erase(found);
    if (!entry->indexOf.empty())
    {
        if (entry->texts.size() > 2 * entry->indexOf.size() + 16)
            entry->CloseHoles();
        return;
    }
    auto& table = d::Table();
    table.erase(table.begin() + (entry - table.data()));
    if (table.empty())
        d::Subscribe(false);
}

void FontRebuildTracker::OnTextureRebuilt(QuarnEngine::Font* font)
{
    namespace d = uitext_detail;
    d::TrackedFont* entry = d::Find(font);
    if (entry == nullptr)
        return;
    // A text may untrack itself (or others) while rebuilding: walk a copy.
    std::vector<managed::Ref<Text>> texts = entry->texts;
    for (const managed::Ref<Text>& text : texts)
        if (text)
            text->OnFontTextureRebuilt();
}

int32_t FontRebuildTracker::FontCount()
{
    return int32_t(uitext_detail::Table().size());
}

int32_t FontRebuildTracker::TextCount(QuarnEngine::Font* font)
{
    uitext_detail::TrackedFont* entry = uitext_detail::Find(font);
    return entry != nullptr ? int32_t(entry->indexOf.size()) : 0;
}

bool FontRebuildTracker::IsSubscribed()
{
    return uitext_detail::g_Subscribed;
}

uint64_t FontRebuildTracker::Visits()
{
    return uitext_detail::g_TrackerVisits;
}
} // namespace UICore
