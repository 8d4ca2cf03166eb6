// Style data, fonts and measuring.
#include "engine/imgui/GUIStyle.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/imgui/GUIState.h"
#include "engine/object/Object.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/layout/TextRenderingModule.h"

namespace guistyle_detail
{
int32_t g_DefaultFontOverride = 0;
int32_t g_BuiltinFontID = 0;

Texture* ImageOf(int32_t id)
{
    return id != 0 ? PPtr<Texture>(id).Dereference() : nullptr;
}
} // namespace guistyle_detail

bool CombinedContentSize(int32_t imagePosition, float tw, float th, float iw, float ih, float& width, float& height)
{
    switch (imagePosition)
    {
    case 0:
        width = iw + tw;
        height = std::max(th, ih);
        return true;
    case 1:
        width = std::max(tw, iw);
        height = ih + th;
        return true;
    case 2:
        width = iw;
        height = ih;
        return true;
    case 3:
        width = tw;
        height = th;
        return true;
    default:
        width = height = 0.0f;
        return false;
    }
}

float AnchorFactorX(int32_t alignment)
{
    static const float kFactors[9] = {0, 0.5f, 1, 0, 0.5f, 1, 0, 0.5f, 1};
    return alignment >= 0 && alignment <= 8 ? kFactors[alignment] : 0.0f;
}

float AnchorFactorY(int32_t alignment)
{
    static const float kFactors[9] = {0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1};
    return alignment >= 0 && alignment <= 8 ? kFactors[alignment] : 0.0f;
}

void SetDefaultGUIFont(int32_t fontInstanceID)
{
    guistyle_detail::g_DefaultFontOverride = fontInstanceID;
}

int32_t GetDefaultGUIFont()
{
    return guistyle_detail::g_DefaultFontOverride;
}

TextRendering::Font* GetBuiltinDefaultFont()
{
    namespace d = guistyle_detail;
    TextRendering::Font* font = d::g_BuiltinFontID != 0 ? PPtr<TextRendering::Font>(d::g_BuiltinFontID).Dereference() : nullptr;
    if (font != nullptr)
        return font;
    font = TextRendering::GetBuiltinFont();
    if (font == nullptr)
    {
        WriteLogEntry("Couldn't load default font or font material!", 0, __FILE__, __LINE__, kLogModeLog, 0);
        return nullptr;
    }
    d::g_BuiltinFontID = font->GetInstanceID();
    return font;
}

TextRendering::Font* GetStyleFont(const GUIStyle& style)
{
    if (style.font != 0)
        if (TextRendering::Font* f = PPtr<TextRendering::Font>(style.font).Dereference())
            return f;
    if (guistyle_detail::g_DefaultFontOverride != 0)
        if (TextRendering::Font* f = PPtr<TextRendering::Font>(guistyle_detail::g_DefaultFontOverride).Dereference())
            return f;
    return GetBuiltinDefaultFont();
}

RectOffset& GUIStyle::GetRectOffset(int32_t index)
{
    switch (index)
    {
    case 1:
        return margin;
    case 2:
        return padding;
    case 3:
        return overflow;
    default:
        return border;
    }
}

Rectf GUIStyle::PaddedRect(const Rectf& r) const
{
    const float x = r.x + float(padding.left), y = r.y + float(padding.top);
    const float right = r.x + r.width - float(padding.right), bottom = r.y + r.height - float(padding.bottom);
    return Rectf(x, y, right - x, bottom - y);
}

float GUIStyle::GetLineHeight() const
{
    const TextRendering::Font* font = GetStyleFont(*this);
    if (font == nullptr)
        return 0.0f;
    if (fontSize != 0 && font->GetFontSize() != 0)
        return float(std::min(fontSize, 500)) * font->GetLineSpacing() / float(font->GetFontSize());
    return font->GetLineSpacing();
}

ColorRGBA32 GUIStyle::MeasureColor() const
{
    const DisplayGUIState& s = GetCurrentGUIState();
    const ColorRGBAf& t = states[kGUIStateNormal].textColor;
    ColorRGBAf c(s.color.r * s.contentColor.r * t.r, s.color.g * s.contentColor.g * t.g,
                 s.color.b * s.contentColor.b * t.b, s.color.a * s.contentColor.a * t.a);
    if (!s.enabled)
        c.a *= 0.5f;
    return ColorRGBA32(c);
}

TextRendering::GeneratedTextMesh* GUIStyle::RequestText(const Rectf& rect, const GUIContentRecord& content,
                                                        const ColorRGBA32& color) const
{
    TextRendering::TextRenderingModule* module = TextRendering::GetTextRenderingModule();
    TextRendering::Font* font = GetStyleFont(*this);
    if (module == nullptr || font == nullptr)
        return nullptr;
    const DisplayGUIState& s = GetCurrentGUIState();
    const Rectf r = SnapRectToPixels(PaddedRect(rect));
    const float scale = s.pixelsPerPoint * s.clip.GetTopScale();
    float wrapWidth = 0.0f;
    if (wordWrap)
    {
        if (imagePosition == 2)
            return nullptr;
        wrapWidth = r.width;
        if (imagePosition == 0)
            if (const Texture* image = guistyle_detail::ImageOf(content.image))
            {
                const float iw = float(image->GetDataWidth()), ih = float(image->GetDataHeight());
                if (iw > 0.0f && ih > 0.0f)
                {
                    const float k = std::clamp(std::min(rect.width / iw, rect.height / ih), 0.0f, 1.0f);
                    wrapWidth -= std::floor(iw * k + 0.5f);
                }
            }
    }
    return module->GetGenerator(content.text.data(), int32_t(content.text.size()), font, alignment, 3, richText, true,
                                color, wrapWidth, 16.0f, 1.0f, scale, fontSize, fontStyle);
}

Vector2f GUIStyle::CalcSize(const GUIContentRecord& content, const Vector2f& constraints) const
{
    if (fixedWidth != 0.0f && fixedHeight != 0.0f)
        return Vector2f(fixedWidth, fixedHeight);
    float tw = 0.0f, th = 0.0f, iw = 0.0f, ih = 0.0f;
    const bool hasText = !content.text.empty();
    if (hasText && imagePosition != 2)
        if (TextRendering::GeneratedTextMesh* g = RequestText(Rectf(0, 0, 0, 0), content, MeasureColor()))
        {
            tw = g->GetTextWidth();
            th = g->GetTextHeight();
        }
    const Texture* image = guistyle_detail::ImageOf(content.image);
    if (image != nullptr && imagePosition != 3)
    {
        iw = float(image->GetDataWidth());
        ih = float(image->GetDataHeight());
    }
    const float maxW = constraints.x, maxH = constraints.y;
    float width = 0.0f, height = 0.0f;
    switch (imagePosition)
    {
    case 0:
    {
        if (iw > 0.0f)
        {
            auto fitWidth = [&]() {
                const float newWidth = maxW - tw;
                ih *= newWidth / iw;
                iw = newWidth;
            };
            if (maxH > 0.0f && ih > maxH)
            {
                if (maxW > 0.0f && tw + iw > maxW && maxW / iw <= maxH / ih)
                    fitWidth();
                else
                {
                    iw = iw * maxH / ih;
                    ih = maxH;
                }
            }
            else if (maxW > 0.0f && maxW < tw + iw)
                fitWidth();
        }
        break;
    }
    case 1:
    {
        if (ih > 0.0f)
        {
            auto fitWidth = [&]() {
                ih *= maxW / iw;
                iw = maxW;
            };
            if (maxH > 0.0f && th + ih > maxH)
            {
                if (maxW > 0.0f && iw > maxW && maxW / iw <= maxH / ih)
                    fitWidth();
                else
                {
                    iw = iw * (maxH - th) / ih;
                    ih = maxH - th;
                }
            }
            else if (maxW > 0.0f && maxW < tw && iw > 0.0f)
                fitWidth();
        }
        break;
    }
    default:
        break;
    }
    CombinedContentSize(imagePosition, tw, th, iw, ih, width, height);
    if (imagePosition != 2 && image == nullptr && !hasText)
        height = GetLineHeight();
    width = fixedWidth != 0.0f ? fixedWidth : width + float(padding.left + padding.right);
    height = fixedHeight != 0.0f ? fixedHeight : height + float(padding.top + padding.bottom);
    return Vector2f(width, height);
}

float GUIStyle::CalcHeight(const GUIContentRecord& content, float width) const
{
    if (fixedHeight != 0.0f)
        return fixedHeight;
    const Texture* image = guistyle_detail::ImageOf(content.image);
    const float ih = image != nullptr ? float(image->GetDataHeight()) : 0.0f;
    float th = 0.0f;
    if (!content.text.empty())
        if (TextRendering::GeneratedTextMesh* g = RequestText(Rectf(0, 0, width, 1000), content, MeasureColor()))
            th = g->GetTextHeight();
    float h = 0.0f;
    switch (imagePosition)
    {
    case 0:
        h = std::max(ih, th);
        break;
    case 1:
        h = ih + th;
        break;
    case 2:
        h = ih;
        break;
    case 3:
        h = th;
        break;
    default:
        break;
    }
    return h + float(padding.top + padding.bottom);
}

void GUIStyle::CalcMinMaxWidth(const GUIContentRecord& content, float& minWidth, float& maxWidth) const
{
    if (fixedWidth != 0.0f)
    {
        minWidth = maxWidth = fixedWidth;
        return;
    }
    TextRendering::TextRenderingModule* module = TextRendering::GetTextRenderingModule();
    if (module == nullptr)
        return;
    float textWidth = 0.0f;
    TextRendering::Font* font = GetStyleFont(*this);
    if (font != nullptr && !content.text.empty())
    {
        const DisplayGUIState& s = GetCurrentGUIState();
        if (TextRendering::GeneratedTextMesh* g =
                module->GetGenerator(content.text.data(), int32_t(content.text.size()), font, alignment, 3, richText,
                                     true, ColorRGBA32(255, 255, 255, 255), 0.0f, 16.0f, 1.0f, s.pixelsPerPoint,
                                     fontSize, fontStyle))
            textWidth = g->GetTextWidth();
    }
    maxWidth = textWidth;
    minWidth = wordWrap ? std::min(maxWidth, 32.0f) : maxWidth;
    if (const Texture* image = guistyle_detail::ImageOf(content.image))
    {
        const float iw = float(image->GetDataWidth());
        if (imagePosition == 2)
            minWidth = maxWidth = iw;
        else if (imagePosition == 1)
        {
            minWidth = std::max(minWidth, iw);
            maxWidth = std::max(maxWidth, iw);
        }
        else if (imagePosition == 0)
        {
            minWidth += iw;
            maxWidth += iw;
        }
    }
    minWidth += float(padding.left + padding.right);
    maxWidth += float(padding.left + padding.right);
}

int32_t GUIStyle::CharactersThatFit(const uint16_t* text, int32_t length, float width) const
{
    TextRendering::TextRenderingModule* module = TextRendering::GetTextRenderingModule();
    TextRendering::Font* font = GetStyleFont(*this);
    if (module == nullptr || font == nullptr)
        return 0;
    return module->GetCharacterIndexAtPosition(*font, text, length, fontSize, fontStyle,
                                               width - float(padding.left + padding.right));
}
