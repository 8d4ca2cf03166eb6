#include "framework/diagnostics/DiagnosticsGUI.h"

#include <cstdio>
#include <map>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/imgui/scripting/GUILayoutControls.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "framework/scene/TextureFactory.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace diaggui_detail
{
using QuarnEngine::GUISkin;
using QuarnEngine::GUIStyle;
typedef QuarnEngine::GUIStyle::State St;

struct Table
{
    managed::Ref<GUIStyle> styles[DiagnosticsGUI::kStyleCount];
    bool built = false;
};
Table& Styles()
{
    static Table table;
    return table;
}

managed::Ref<QuarnEngine::Texture> Wrap(::Texture2D* texture)
{
    if (texture == nullptr)
        return managed::Ref<QuarnEngine::Texture>();
    // Held only by the caches below, out of the collector's sight: an unused-asset sweep (a
    // scene load's) must not free them.
    texture->SetHideFlags(DiagnosticsGUI::kKeptTextureHideFlags);
    return managed::Ref<QuarnEngine::Texture>(
        static_cast<QuarnEngine::Texture*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(texture))));
}

void Offset(QuarnEngine::RectOffset* offset, int32_t l, int32_t r, int32_t t, int32_t b)
{
    if (offset == nullptr || offset->m_Ptr == nullptr)
        return;
    ::RectOffset& o = *static_cast<::RectOffset*>(offset->m_Ptr);
    o.left = l;
    o.right = r;
    o.top = t;
    o.bottom = b;
}

void Background(GUIStyle* s, int32_t state, float level)
{
    s->GetState(state)->set_background(DiagnosticsGUI::GreyTexture(level));
}

void TextGrey(GUIStyle* s, int32_t state, float level)
{
    s->GetState(state)->set_textColor(QuarnEngine::Color(level, level, level, 1));
}

// Backgrounds of normal, hover and active (the buttons' common three).
void ButtonBackgrounds(GUIStyle* s)
{
    Background(s, St::kNormal, 0.27f);
    Background(s, St::kHover, 0.35f);
    Background(s, St::kActive, 0.55f);
}

void Texts(GUIStyle* s, float off, float on)
{
    for (int32_t st : {int32_t(St::kNormal), int32_t(St::kHover), int32_t(St::kActive)})
        TextGrey(s, st, off);
    for (int32_t st : {int32_t(St::kOnNormal), int32_t(St::kOnHover), int32_t(St::kOnActive)})
        TextGrey(s, st, on);
}

managed::Ref<GUIStyle> CopyOfSlot(GUISkin* skin, int32_t slot)
{
    GUIStyle* source = skin != nullptr ? skin->GetSlot(slot) : nullptr;
    managed::Ref<GUIStyle> copy = source != nullptr ? GUIStyle::CopyOf(source) : managed::New<GUIStyle>();
    // Toolbars look their segment styles up by name: a nameless copy gets the empty one.
    if (!copy->get_name())
        copy->set_name(managed::String::NewUTF8("").Get());
    return copy;
}

void Build(Table& t, GUISkin* skin)
{
    managed::Ref<GUIStyle>* s = t.styles;
    s[0] = CopyOfSlot(skin, GUISkin::kWindow);
    Offset(s[0]->get_padding(), 0, 0, 0, 0);
    Background(s[0].Get(), St::kNormal, 0.114f);

    s[1] = CopyOfSlot(skin, GUISkin::kBox);
    Offset(s[1]->get_border(), 0, 0, 0, 0);
    Offset(s[1]->get_margin(), 0, 0, 0, 10);
    Offset(s[1]->get_padding(), 0, 0, 5, 5);
    Background(s[1].Get(), St::kNormal, 0.215f);

    s[2] = CopyOfSlot(skin, GUISkin::kLabel);
    s[2]->set_alignment(4);
    s[2]->set_fontStyle(1);
    s[2]->set_fontSize(16);
    Offset(s[2]->get_border(), 0, 0, 0, 0);
    Offset(s[2]->get_margin(), 0, 0, 0, 0);
    Offset(s[2]->get_padding(), 0, 0, 2, 0);

    s[3] = CopyOfSlot(skin, GUISkin::kButton);
    ButtonBackgrounds(s[3].Get());
    for (int32_t st : {int32_t(St::kOnNormal), int32_t(St::kOnHover), int32_t(St::kOnActive)})
        Background(s[3].Get(), st, 0.44f);
    Texts(s[3].Get(), 0.6f, 0.95f);

    s[4] = CopyOfSlot(skin, GUISkin::kBox);

    s[5] = CopyOfSlot(skin, GUISkin::kButton);
    ButtonBackgrounds(s[5].Get());
    for (int32_t st : {int32_t(St::kNormal), int32_t(St::kHover), int32_t(St::kActive)})
        TextGrey(s[5].Get(), st, 0.95f);

    s[6] = CopyOfSlot(skin, GUISkin::kButton);
    ButtonBackgrounds(s[6].Get());
    Background(s[6].Get(), St::kOnNormal, 0.8f);
    Background(s[6].Get(), St::kOnHover, 0.9f);
    Background(s[6].Get(), St::kOnActive, 1.0f);
    Texts(s[6].Get(), 0.6f, 0.45f);

    s[7] = CopyOfSlot(skin, GUISkin::kHorizontalSlider);
    Background(s[7].Get(), St::kNormal, 0.33f);

    s[8] = CopyOfSlot(skin, GUISkin::kHorizontalSliderThumb);
    Background(s[8].Get(), St::kNormal, 0.77f);
    Background(s[8].Get(), St::kHover, 0.87f);
    Background(s[8].Get(), St::kActive, 0.97f);

    s[9] = CopyOfSlot(skin, GUISkin::kButton);
    s[9]->set_fixedWidth(22);
    s[9]->set_fixedHeight(22);
    ButtonBackgrounds(s[9].Get());
    for (int32_t st : {int32_t(St::kNormal), int32_t(St::kHover), int32_t(St::kActive)})
        TextGrey(s[9].Get(), st, 0.95f);

    s[10] = CopyOfSlot(skin, GUISkin::kButton);
    Offset(s[10]->get_border(), 0, 0, 0, 0);
    Offset(s[10]->get_margin(), 5, 5, 0, 0);
    Offset(s[10]->get_padding(), 0, 0, 0, 0);
    s[10]->set_fixedWidth(16);
    s[10]->set_fixedHeight(16);
    Background(s[10].Get(), St::kNormal, 0.15f);
    Background(s[10].Get(), St::kHover, 0.25f);
    Background(s[10].Get(), St::kActive, 0.35f);
    Background(s[10].Get(), St::kOnNormal, 0.4f);
    Background(s[10].Get(), St::kOnHover, 0.5f);
    Background(s[10].Get(), St::kOnActive, 0.6f);

    const float labelBacks[3] = {1.0f, 0.25f, 0.5f};
    for (int32_t i = 0; i < 3; ++i)
    {
        managed::Ref<GUIStyle>& l = s[11 + i];
        l = CopyOfSlot(skin, GUISkin::kLabel);
        l->set_imagePosition(2);
        Offset(l->get_border(), 0, 0, 0, 0);
        Offset(l->get_margin(), i < 2 ? 2 : 0, i < 2 ? 2 : 0, 0, 0);
        Offset(l->get_padding(), 0, 0, 0, 0);
        Background(l.Get(), St::kNormal, labelBacks[i]);
    }

    s[14] = CopyOfSlot(skin, GUISkin::kLabel);
    s[14]->set_fontSize(16);
    s[14]->set_fontStyle(1);
    s[15] = CopyOfSlot(skin, GUISkin::kLabel);
    s[15]->set_fontSize(12);
    s[15]->set_alignment(5);
    s[16] = CopyOfSlot(skin, GUISkin::kLabel);
    s[16]->set_fontSize(12);
    s[17] = CopyOfSlot(skin, GUISkin::kLabel);
    s[17]->set_imagePosition(2);
    s[17]->set_contentOffset(QuarnEngine::Vector2{2, 2});
    s[17]->set_fixedHeight(16);
    s[17]->set_fixedWidth(16);

    s[18] = managed::New<GUIStyle>();
    Offset(s[18]->get_border(), 0, 0, 0, 0);
    Background(s[18].Get(), St::kNormal, 0.2f);
    s[19] = managed::New<GUIStyle>();
    Offset(s[19]->get_border(), 0, 0, 0, 0);
    Background(s[19].Get(), St::kNormal, 0.1f);
    t.built = true;
}

managed::String* EmptyText()
{
    static managed::Ref<managed::String> empty = managed::String::NewUTF8("");
    return empty.Get();
}

managed::Ref<managed::Array> TextArray(std::initializer_list<const char*> texts)
{
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().string, int64_t(texts.size()));
    int64_t i = 0;
    for (const char* t : texts)
        a->SetRef(i++, DiagText(t).Get());
    return a;
}
} // namespace diaggui_detail

managed::Ref<managed::String> DiagText(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}

QuarnEngine::GUIStyle* DiagnosticsGUI::GetStyle(int32_t index)
{
    namespace d = diaggui_detail;
    d::Table& t = d::Styles();
    if (!t.built)
        d::Build(t, QuarnEngine::GUI::GetSkin());
    return index >= 0 && index < kStyleCount ? t.styles[index].Get() : nullptr;
}

void DiagnosticsGUI::ResetStyles()
{
    diaggui_detail::Table& t = diaggui_detail::Styles();
    for (auto& s : t.styles)
        s = nullptr;
    t.built = false;
}

managed::Array* DiagnosticsGUI::OnOffTexts()
{
    static managed::Ref<managed::Array> texts = diaggui_detail::TextArray({"On", "Off"});
    return texts.Get();
}

QuarnEngine::Texture* DiagnosticsGUI::CrossTexture()
{
    static managed::Ref<QuarnEngine::Texture> cross = diaggui_detail::Wrap(
        TextureFactory::CreateCross(22, 4, ColorRGBAf(1, 1, 1, 1), ColorRGBAf(0, 0, 0, 0)));
    return cross.Get();
}

managed::Array* DiagnosticsGUI::CornerTextures()
{
    static managed::Ref<managed::Array> corners = [] {
        namespace d = diaggui_detail;
        const ColorRGBAf white(1, 1, 1, 1), clear(0, 0, 0, 0);
        ::Texture2D* made[5] = {TextureFactory::CreateSolid(16, clear),
                                TextureFactory::CreateQuadrantTopLeft(16, white, clear),
                                TextureFactory::CreateQuadrantTopRight(16, white, clear),
                                TextureFactory::CreateQuadrantBottomLeft(16, white, clear),
                                TextureFactory::CreateQuadrantBottomRight(16, white, clear)};
        managed::Ref<managed::Array> a = managed::Array::New(QuarnEngine::Texture::StaticClass(), 5);
        for (int64_t i = 0; i < 5; ++i)
            a->SetRef(i, d::Wrap(made[i]).Get());
        return a;
    }();
    return corners.Get();
}

QuarnEngine::Texture* DiagnosticsGUI::WhiteTexture()
{
    static managed::Ref<QuarnEngine::Texture> white =
        diaggui_detail::Wrap(TextureFactory::CreateSolid(ColorRGBAf(1, 1, 1, 1)));
    return white.Get();
}

QuarnEngine::Texture* DiagnosticsGUI::GreyTexture(float level)
{
    static std::map<float, managed::Ref<QuarnEngine::Texture>> greys;
    managed::Ref<QuarnEngine::Texture>& t = greys[level];
    if (!t)
        t = diaggui_detail::Wrap(TextureFactory::CreateSolid(level));
    return t.Get();
}

int32_t DiagnosticsGUI::ToolbarRow(int32_t selected, managed::String* label, managed::Array* options)
{
    using QuarnEngine::GUILayout;
    GUILayout::BeginHorizontal(nullptr);
    GUILayout::Label(label, nullptr);
    selected = GUILayout::Toolbar(selected, options, GetStyle(kPanelToolbar), nullptr);
    GUILayout::EndHorizontal();
    return selected;
}

void DiagnosticsGUI::Bar(float fill, float width, float height)
{
    using QuarnEngine::GUILayout;
    GUILayout::BeginHorizontal(GetStyle(kRowOdd), GUILayout::Options({GUILayout::Width(width), GUILayout::Height(height)}).Get());
    if (fill > 0)
        GUILayout::Label(diaggui_detail::EmptyText(), GetStyle(kBarLight),
                         GUILayout::Options({GUILayout::Width(fill), GUILayout::Height(height)}).Get());
    if (width - fill > 0)
        GUILayout::Space(width - fill);
    GUILayout::EndHorizontal();
}

void DiagnosticsGUI::DrawBar(float value, float height)
{
    using QuarnEngine::GUILayout;
    GUILayout::BeginVertical(GUILayout::Options({GUILayout::Height(height)}).Get());
    GUILayout::Space(height - value);
    GUILayout::Label(diaggui_detail::EmptyText(), GetStyle(kChartBar), GUILayout::Options({GUILayout::Height(value)}).Get());
    GUILayout::EndVertical();
}

managed::Ref<managed::String> DiagnosticsGUI::FormatValue(float value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", double(value));
    return DiagText(text);
}

float DiagnosticsGUI::SliderRow(managed::String* label, float value, float minimum, float maximum)
{
    using QuarnEngine::GUILayout;
    GUILayout::BeginHorizontal(nullptr);
    GUILayout::Label(label, GUILayout::Options({GUILayout::Width(200)}).Get());
    value = GUILayout::HorizontalSlider(value, minimum, maximum, GetStyle(kSliderTrack), GetStyle(kSliderThumb), nullptr);
    GUILayout::Space(10);
    GUILayout::Label(FormatValue(value).Get(), GUILayout::Options({GUILayout::ExpandWidth(false)}).Get());
    GUILayout::EndHorizontal();
    return value;
}

int32_t DiagnosticsGUI::IconChoiceRow(int32_t selected, managed::String* label)
{
    using QuarnEngine::GUILayout;
    GUILayout::BeginHorizontal(nullptr);
    GUILayout::Label(label, nullptr);
    managed::Array* icons = CornerTextures();
    static managed::Ref<managed::Array> letters = diaggui_detail::TextArray({"-", "TL", "TR", "BL", "BR"});
    const bool haveIcons = icons->GetRef(0) != nullptr;
    selected = GUILayout::Toolbar(selected, haveIcons ? icons : letters.Get(), GetStyle(kIconChoice), nullptr);
    GUILayout::EndHorizontal();
    return selected;
}

bool DiagnosticsGUI::OnOffRow(bool value, managed::String* label)
{
    using QuarnEngine::GUILayout;
    GUILayout::BeginHorizontal(nullptr);
    GUILayout::Label(label, nullptr);
    const int32_t chosen = GUILayout::Toolbar(value ? 0 : 1, OnOffTexts(), GetStyle(kOnOffChoice),
                                              GUILayout::Options({GUILayout::Width(200)}).Get());
    GUILayout::EndHorizontal();
    return chosen == 0;
}
} // namespace VelmoraRuntime
