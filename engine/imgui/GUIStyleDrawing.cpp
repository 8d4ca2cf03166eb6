// Style drawing (state selection, nine-slice background, content placement, text clipping,
// text), the native label, button and toggle, and the text cursor, selection and composition
// underline.
#include <algorithm>
#include <cmath>
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIMaterials.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/GUIStyle.h"
#include "engine/object/Object.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/layout/TextComponents.h"
#include "engine/text/layout/TextRenderingModule.h"

namespace guistyledrawing_detail
{
Texture* TextureOf(int32_t id)
{
    return id != 0 ? PPtr<Texture>(id).Dereference() : nullptr;
}

bool Has(const GUIStyle& style, int32_t state)
{
    return TextureOf(style.states[state].background) != nullptr;
}

ColorRGBAf Multiply(const ColorRGBAf& a, const ColorRGBAf& b)
{
    return ColorRGBAf(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

ColorRGBAf Disabled(const DisplayGUIState& s, ColorRGBAf c)
{
    if (!s.enabled)
        c.a *= 0.5f;
    return c;
}

bool Inside(const Rectf& r, const Vector2f& p)
{
    return r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height;
}

Rectf Intersect(const Rectf& a, const Rectf& b)
{
    const float x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const float w = std::max(0.0f, std::min(a.x + a.width, b.x + b.width) - x);
    const float h = std::max(0.0f, std::min(a.y + a.height, b.y + b.height) - y);
    return Rectf(x, y, w, h);
}

void Bar(const Rectf& r, const ColorRGBAf& color)
{
    Texture* white = GetWhiteTexture();
    Material* clip = GetGUIClipMaterial();
    if (white == nullptr || clip == nullptr)
        return;
    DrawGUITexture(r, white, 0, 0, 0, 0, ColorRGBA32(color), clip, 1.0f, -1);
}

// The style's rectangle with its fixed sizes, aligned to device pixels.
Rectf FixedRect(const GUIStyle& style, const Rectf& rect)
{
    return SnapRectToPixels(Rectf(rect.x, rect.y, style.fixedWidth != 0.0f ? style.fixedWidth : rect.width,
                                  style.fixedHeight != 0.0f ? style.fixedHeight : rect.height));
}

void DrawText(const GUIStyle& style, const Rectf& textRect, const TextRendering::GeneratedTextMesh& generator)
{
    GfxDevice* device = GetGfxDevice();
    Material* material = GetGUIClipTextMaterial();
    if (device == nullptr || material == nullptr || generator.mesh == nullptr)
        return;
    static const int32_t colorID = FastPropertyName::FromName("_Color");
    static const int32_t mainTexID = FastPropertyName::FromName("_MainTex");
    material->SetColor(colorID, Vector4f(1, 1, 1, 1));
    if (TextRendering::Font* font = GetStyleFont(style))
        if (Texture* texture = font->GetTexturePtr())
            material->SetTexture(mainTexID, texture);
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    const Matrix4x4f savedView = device->GetViewMatrix();
    const float th = generator.GetTextHeight();
    const int32_t a = generator.anchor;
    Vector2f origin(0.0f, 0.0f);
    if (a >= 0 && a <= 8)
    {
        origin.x = textRect.x + AnchorFactorX(a) * textRect.width;
        origin.y = a <= 2 ? textRect.y
                 : a <= 5 ? (2.0f * textRect.y + textRect.height - th) * 0.5f
                          : textRect.y + textRect.height - th;
    }
    origin = SnapPointToPixels(origin);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(origin.x, origin.y, 0.0f));
    device->SetViewMatrix(view);
    GlobalShaderState* globals = GlobalShaderState::Get();
    const int32_t passes = material->GetPassCount();
    for (int32_t p = 0; p < passes && globals != nullptr; ++p)
    {
        if (material->SetPass(p, *globals) < 0)
            continue;
        TextRendering::DrawTextMesh(*device, *generator.mesh);
    }
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

} // namespace guistyledrawing_detail

int32_t GUIStyle::SelectState(const DisplayGUIState& state, bool isHover, bool isActive, bool on,
                              bool hasKeyboardFocus) const
{
    namespace d = guistyledrawing_detail;
    const int32_t base = on ? kGUIStateOnNormal : kGUIStateNormal;
    const int32_t hover = base + 1, active = base + 2, focused = base + 3;
    int32_t c = -1;
    if (isHover && d::Has(*this, hover))
        c = hover;
    if (hasKeyboardFocus)
    {
        if (d::Has(*this, focused))
            c = focused;
        else if (d::Has(*this, hover))
            c = hover;
    }
    if (isHover && isActive && d::Has(*this, active))
        c = active;
    if (!on)
    {
        if (!state.enabled)
            c = kGUIStateNormal;
        if (c < 0 || !d::Has(*this, c))
            c = kGUIStateNormal;
        return c;
    }
    if (!state.enabled || c < 0 || !d::Has(*this, c))
        c = kGUIStateOnNormal;
    if (!d::Has(*this, kGUIStateOnNormal) && c == kGUIStateOnNormal)
        c = kGUIStateNormal;
    return c;
}

bool GUIStyle::LayoutContent(const Rectf& cr, float tw, float th, float iw, float ih, ContentLayout& out) const
{
    if (iw > 0.0f && ih > 0.0f)
    {
        float s = 1.0f;
        if (imagePosition == 0)
            s = std::clamp(std::min((cr.width - tw) / iw, cr.height / ih), 0.0f, 1.0f);
        else if (imagePosition == 1)
            s = std::clamp(std::min((cr.height - th) / ih, cr.width / iw), 0.0f, 1.0f);
        else if (imagePosition == 2)
            s = std::min(std::min(cr.width / iw, cr.height / ih), 1.0f);
        iw = std::floor(iw * s + 0.5f);
        ih = std::floor(ih * s + 0.5f);
    }
    float totalW, totalH;
    if (!CombinedContentSize(imagePosition, tw, th, iw, ih, totalW, totalH))
        return false;
    out.totalWidth = totalW;
    out.totalHeight = totalH;
    const float bx = contentOffset.x + cr.x + AnchorFactorX(alignment) * (cr.width - totalW);
    const float by = contentOffset.y + cr.y + AnchorFactorY(alignment) * (cr.height - totalH);
    out.imageRect = Rectf();
    out.textRect = Rectf();
    switch (imagePosition)
    {
    case 0:
        if (iw > 0.0f)
            out.imageRect = Rectf(bx, by + (totalH - ih) * 0.5f, iw, ih);
        if (tw > 0.0f)
            out.textRect = Rectf(iw > 0.0f ? bx + iw + 1.0f : bx, by + (totalH - th) * 0.5f, tw, th);
        break;
    case 1:
        if (iw > 0.0f)
            out.imageRect = Rectf(std::floor(bx + (totalW - iw) * 0.5f + 0.5f), by, iw, ih);
        if (tw > 0.0f)
            out.textRect = Rectf(bx + (totalW - tw) * 0.5f, by + ih, tw, th);
        break;
    case 2:
        out.imageRect = Rectf(std::floor(bx + (totalW - iw) * 0.5f + 0.5f), by, iw, ih);
        break;
    default:
        if (tw > 0.0f)
            out.textRect = Rectf(bx, by, tw, th);
        break;
    }
    if (out.textRect.width != 0.0f)
        out.textRect = SnapRectToPixels(out.textRect);
    return true;
}

void GUIStyle::DrawBackground(DisplayGUIState& state, const Rectf& r, int32_t chosen) const
{
    namespace d = guistyledrawing_detail;
    SetClipTextureRect(state.clip.GetVisibleRect());
    Texture* background = d::TextureOf(states[chosen].background);
    if (background == nullptr)
        return;
    Material* clip = GetGUIClipMaterial();
    if (clip == nullptr)
        return;
    const ColorRGBAf color = d::Disabled(state, d::Multiply(state.color, state.backgroundColor));
    const Rectf grown(r.x - float(overflow.left), r.y - float(overflow.top),
                      r.width + float(overflow.left + overflow.right), r.height + float(overflow.top + overflow.bottom));
    DrawGUITexture(grown, background, border.left, border.right, border.top, border.bottom, ColorRGBA32(color), clip,
                   1.0f, -1);
}

void GUIStyle::DrawContent(DisplayGUIState& state, const Rectf& r, const GUIContentRecord& content,
                           int32_t chosen) const
{
    namespace d = guistyledrawing_detail;
    const ColorRGBAf imageColor = d::Disabled(state, d::Multiply(state.color, state.contentColor));
    const ColorRGBAf textColor = d::Disabled(state, d::Multiply(states[chosen].textColor, d::Multiply(state.color, state.contentColor)));
    TextRendering::GeneratedTextMesh* generator = nullptr;
    float tw = 0.0f, th = 0.0f;
    if (imagePosition != 2 && !content.text.empty())
    {
        generator = RequestText(r, content, ColorRGBA32(textColor));
        if (generator != nullptr)
        {
            tw = generator->GetTextWidth();
            th = generator->GetTextHeight();
        }
    }
    Texture* image = imagePosition != 3 ? d::TextureOf(content.image) : nullptr;
    const float iw = image != nullptr ? float(image->GetDataWidth()) : 0.0f;
    const float ih = image != nullptr ? float(image->GetDataHeight()) : 0.0f;
    const Rectf cr = PaddedRect(r);
    ContentLayout layout;
    if (!LayoutContent(cr, tw, th, iw, ih, layout))
        return;
    const Rectf& visible = state.clip.GetVisibleRect();
    bool narrowed = false;
    if (clipping != 0 && (layout.totalWidth > cr.width || layout.totalHeight > cr.height))
    {
        const Rectf c = d::Intersect(Rectf(cr.x + contentOffset.x + clipOffset.x, cr.y + contentOffset.y + clipOffset.y,
                                           cr.width, cr.height),
                                     visible);
        if (c.width <= 0.0f || c.height <= 0.0f)
            return;
        SetClipTextureRect(c);
        narrowed = true;
    }
    else
        SetClipTextureRect(visible);
    if (generator != nullptr && layout.textRect.width != 0.0f)
        d::DrawText(*this, layout.textRect, *generator);
    if (image != nullptr && layout.imageRect.width != 0.0f)
        if (Material* clip = GetGUIClipMaterial())
            DrawGUITexture(layout.imageRect, image, 0, 0, 0, 0, ColorRGBA32(imageColor), clip, 1.0f, -1);
    if (narrowed)
        SetClipTextureRect(visible);
}

void GUIStyle::DrawStyle(DisplayGUIState& state, const Rectf& rect, const GUIContentRecord& content, bool isHover,
                         bool isActive, bool on, bool hasKeyboardFocus) const
{
    const Rectf r = guistyledrawing_detail::FixedRect(*this, rect);
    const int32_t chosen = SelectState(state, isHover, isActive, on, hasKeyboardFocus);
    DrawBackground(state, r, chosen);
    DrawContent(state, r, content, chosen);
}

void GUIStyle::DrawControl(DisplayGUIState& state, const Rectf& r, const GUIContentRecord& content, int32_t id,
                           bool on) const
{
    const int32_t hot = state.shared != nullptr ? state.shared->hotControl : 0;
    const Vector2f p = state.currentEvent != nullptr ? state.currentEvent->mousePosition : Vector2f(0, 0);
    const bool inside = guistyledrawing_detail::Inside(r, p);
    bool isHover = false, tooltipHover = false;
    if (inside && state.mouseInsideClip)
    {
        state.mouseUsed = 1;
        isHover = id == hot || hot == 0;
        tooltipHover = true;
    }
    const bool hasKeyboardFocus = id == state.keyboardControl && state.enabled;
    const bool isActive = id == hot && inside && state.enabled;
    DrawStyle(state, r, content, isHover, isActive, on, hasKeyboardFocus);
    if (!content.tooltip.empty())
    {
        if (id == hot || tooltipHover)
            SetMouseTooltip(state, content.tooltip.data(), int32_t(content.tooltip.size()));
        if (hasKeyboardFocus)
            SetKeyboardTooltip(state, content.tooltip.data(), int32_t(content.tooltip.size()));
    }
}

void DoLabel(DisplayGUIState& state, const Rectf& rect, const GUIContentRecord& content, const GUIStyle& style)
{
    namespace d = guistyledrawing_detail;
    if (state.currentEvent == nullptr || state.currentEvent->type != 7)
        return;
    style.DrawStyle(state, rect, content, false, false, false, false);
    const Vector2f p = state.currentEvent->mousePosition;
    if (!content.tooltip.empty() && d::Inside(rect, p) && d::Inside(state.clip.GetVisibleRect(), p))
        SetMouseTooltip(state, content.tooltip.data(), int32_t(content.tooltip.size()));
}

namespace guistyledrawing_detail
{
// The button protocol shared by the button and the toggle; true where the button reports a click.
bool ButtonProtocol(DisplayGUIState& state, const Rectf& rect, int32_t id, const GUIContentRecord& content,
                    const GUIStyle& style, bool on)
{
    GUIEventRecord* event = state.currentEvent;
    if (event == nullptr)
        return false;
    const int32_t hot = state.shared != nullptr ? state.shared->hotControl : 0;
    switch (GetEventTypeForControl(state, *event, id))
    {
    case 0:
        if (Inside(rect, event->mousePosition))
        {
            SetHotControl(state, id);
            event->type = 12;
        }
        return false;
    case 1:
        if (id == hot)
        {
            SetHotControl(state, 0);
            event->type = 12;
            if (Inside(rect, event->mousePosition))
            {
                state.changed = 1;
                return true;
            }
        }
        return false;
    case 3:
        if (id == hot)
            event->type = 12;
        return false;
    case 4:
        if (event->character == 32 && id == state.keyboardControl)
        {
            event->type = 12;
            state.changed = 1;
            return true;
        }
        return false;
    case 7:
        style.DrawControl(state, rect, content, id, on);
        return false;
    default:
        return false;
    }
}
} // namespace guistyledrawing_detail

bool DoButton(DisplayGUIState& state, const Rectf& rect, const GUIContentRecord& content, const GUIStyle& style)
{
    const int32_t id = GetControlID(state, kButtonControlHint, 0, &rect);
    return guistyledrawing_detail::ButtonProtocol(state, rect, id, content, style, false);
}

bool DoToggle(DisplayGUIState& state, const Rectf& rect, int32_t controlId, bool value,
              const GUIContentRecord& content, const GUIStyle& style)
{
    return guistyledrawing_detail::ButtonProtocol(state, rect, controlId, content, style, value) ? !value : value;
}

// ---- Text cursor, selection and composition

int32_t LayOutUnderlineBars(const Vector2f& p1, const Vector2f& p2, float lh, float lineLeft, float lineRight,
                            void (*bar)(const Rectf& rect, void* user), void* user)
{
    const float t = std::max(lh * 0.03f, 1.0f);
    const float drop = lh * 0.95f - t;
    // At least one unit per line: a line height of 0 or less would never reach p2.
    const float advance = std::max(std::ceil(lh), 1.0f);
    int32_t count = 0;
    float x = p1.x, y = p1.y;
    while (y < p2.y - 0.01f)
    {
        bar(Rectf(x, y + drop, lineRight - x + 1.0f, t), user);
        ++count;
        y += advance;
        x = lineLeft;
    }
    bar(Rectf(x, y + drop, p2.x - x + 1.0f, t), user);
    return count + 1;
}

Vector2f GUIStyle::CursorPixelPosition(const Rectf& rect, const GUIContentRecord& content, int32_t index) const
{
    TextRendering::TextRenderingModule* module = TextRendering::GetTextRenderingModule();
    TextRendering::GeneratedTextMesh* g = RequestText(rect, content, MeasureColor());
    if (module == nullptr || g == nullptr)
        return Vector2f(0.0f, 0.0f);
    const Vector2f p = module->GetCursorPosition(*g, PaddedRect(rect), index);
    return Vector2f(p.x + contentOffset.x + clipOffset.x, p.y + contentOffset.y + clipOffset.y);
}

int32_t GUIStyle::CursorStringIndex(const Rectf& rect, const GUIContentRecord& content, const Vector2f& point) const
{
    TextRendering::TextRenderingModule* module = TextRendering::GetTextRenderingModule();
    TextRendering::GeneratedTextMesh* g = RequestText(rect, content, MeasureColor());
    if (module == nullptr || g == nullptr)
        return 0;
    const Vector2f local(point.x - contentOffset.x - clipOffset.x, point.y - contentOffset.y - clipOffset.y);
    return module->GetCursorIndexAtPosition(*g, PaddedRect(rect), local);
}

void GUIStyle::DrawWithTextSelection(DisplayGUIState& state, const Rectf& position, const GUIContentRecord& content,
                                     int32_t firstPos, int32_t lastPos, const ColorRGBAf& cursorColor,
                                     const ColorRGBAf& selectionColor, bool isHover, bool isActive, bool on,
                                     bool hasKeyboardFocus, bool drawSelectionAsComposition) const
{
    namespace d = guistyledrawing_detail;
    const Rectf r = d::FixedRect(*this, position);
    const int32_t chosen = SelectState(state, isHover, isActive, on, hasKeyboardFocus);
    DrawBackground(state, r, chosen);
    if (hasKeyboardFocus && state.enabled)
    {
        const float lh = GetLineHeight();
        const Rectf& visible = state.clip.GetVisibleRect();
        const Vector2f shift(contentOffset.x + clipOffset.x, contentOffset.y + clipOffset.y);
        int32_t a = firstPos;
        const int32_t b = lastPos;
        if (drawSelectionAsComposition)
        {
            Rectf cr = PaddedRect(r);
            SetClipTextureRect(visible);
            if (clipping != 0)
            {
                cr = d::Intersect(cr, visible);
                cr.x += shift.x;
                cr.y += shift.y;
                SetClipTextureRect(cr);
            }
            const ColorRGBAf colour = d::Multiply(states[chosen].textColor, d::Multiply(state.color, state.contentColor));
            Vector2f p1 = CursorPixelPosition(r, content, std::min(a, b));
            Vector2f p2 = CursorPixelPosition(r, content, std::max(a, b));
            p1 = Vector2f(p1.x - clipOffset.x, p1.y - clipOffset.y);
            p2 = Vector2f(p2.x - clipOffset.x, p2.y - clipOffset.y);
            struct UnderlineColour
            {
                ColorRGBAf colour;
                static void Draw(const Rectf& r, void* user) { d::Bar(r, static_cast<UnderlineColour*>(user)->colour); }
            } underline{colour};
            LayOutUnderlineBars(p1, p2, lh, cr.x, cr.x + cr.width, &UnderlineColour::Draw, &underline);
            if (clipping != 0)
                SetClipTextureRect(visible);
            a = b;
        }
        Rectf cr = PaddedRect(r);
        SetClipTextureRect(visible);
        if (clipping != 0)
        {
            cr.x += shift.x;
            cr.y += shift.y;
            cr = d::Intersect(cr, visible);
            SetClipTextureRect(cr);
        }
        if (a == b)
        {
            const ColorRGBAf colour = d::Multiply(cursorColor, state.color);
            Vector2f p = CursorPixelPosition(r, content, a);
            p.x -= clipOffset.x;
            p.y -= clipOffset.y;
            if (a == int32_t(content.text.size()) && p.x >= r.x + r.width)
                p.x -= 1.0f;
            d::Bar(Rectf(p.x, p.y, 1.0f, lh), colour);
        }
        else
        {
            const ColorRGBAf colour = d::Multiply(selectionColor, state.color);
            Vector2f p1 = CursorPixelPosition(r, content, std::min(a, b));
            Vector2f p2 = CursorPixelPosition(r, content, std::max(a, b));
            p1 = Vector2f(p1.x - clipOffset.x, p1.y - clipOffset.y);
            p2 = Vector2f(p2.x - clipOffset.x, p2.y - clipOffset.y);
            if (p1.y != p2.y)
            {
                d::Bar(Rectf(p1.x, p1.y, cr.x + cr.width - p1.x, lh), colour);
                d::Bar(Rectf(cr.x, p1.y + lh, cr.width, p2.y - p1.y - lh), colour);
                if (p2.x != cr.x)
                    d::Bar(Rectf(cr.x, p2.y, p2.x - cr.x + 1.0f, lh), colour);
            }
            else
                d::Bar(Rectf(p1.x, p1.y, p2.x - p1.x + 1.0f, lh), colour);
        }
        if (clipping != 0)
            SetClipTextureRect(visible);
    }
    DrawContent(state, r, content, chosen);
}

void GUIStyle::DrawCursor(DisplayGUIState& state, const Rectf& rect, const GUIContentRecord& content,
                          int32_t cursorIndex, const ColorRGBAf& cursorColor) const
{
    if (!state.enabled)
        return;
    Vector2f p = CursorPixelPosition(rect, content, cursorIndex);
    p.x -= clipOffset.x;
    p.y -= clipOffset.y;
    guistyledrawing_detail::Bar(Rectf(p.x, p.y, 1.0f, GetLineHeight()),
                                guistyledrawing_detail::Multiply(cursorColor, state.color));
}
