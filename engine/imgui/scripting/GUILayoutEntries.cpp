// Layout entries (the leaf of the automatic layout's tree), their options and the entry of
// word-wrapped text whose height follows its width.
#include <cmath>
#include <cstdio>
#include <string>
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/json/JSONTransferTypes.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
LayoutOption::LayoutOption(int32_t kind, managed::Object* v) : type(kind), value(v) {}

float LayoutOption::FloatValue() const
{
    if (!value || value->GetClass() != managed::Corlib().single)
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    return *static_cast<const float*>(managed::ValueAddress(value.Get()));
}

int32_t LayoutOption::IntValue() const
{
    if (!value || value->GetClass() != managed::Corlib().int32)
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    return *static_cast<const int32_t*>(managed::ValueAddress(value.Get()));
}

LayoutEntry::LayoutEntry(float minW, float maxW, float minH, float maxH, NoStyleTag)
    : minWidth(minW), maxWidth(maxW), minHeight(minH), maxHeight(maxH)
{
}

LayoutEntry::LayoutEntry(float minW, float maxW, float minH, float maxH, GUIStyle* style)
    : LayoutEntry(minW, maxW, minH, maxH, NoStyleTag{})
{
    set_style(style != nullptr ? style : GUIStyle::none());
}

// A class that overrides ApplyStyleSettings or ApplyOptions builds with the tag constructor and
// runs set_style and ApplyOptions itself: a C++ base constructor reaches only its own versions.
LayoutEntry::LayoutEntry(float minW, float maxW, float minH, float maxH, GUIStyle* style, managed::Array* options)
    : LayoutEntry(minW, maxW, minH, maxH, NoStyleTag{})
{
    set_style(style);
    ApplyOptions(options);
}

RectOffset* LayoutEntry::get_margin()
{
    if (!m_Style)
        managed::ThrowNullReference();
    return m_Style->get_margin();
}

void LayoutEntry::SetHorizontal(float x, float width)
{
    rect.m_XMin = x;
    rect.m_Width = width;
}

void LayoutEntry::SetVertical(float y, float height)
{
    rect.m_YMin = y;
    rect.m_Height = height;
}

void LayoutEntry::ApplyStyleSettings(GUIStyle* style)
{
    if (style == nullptr)
        managed::ThrowNullReference();
    stretchWidth = style->get_fixedWidth() == 0.0f && style->get_stretchWidth() ? 1 : 0;
    stretchHeight = style->get_fixedHeight() == 0.0f && style->get_stretchHeight() ? 1 : 0;
    m_Style = managed::Ref<GUIStyle>(style);
}

void LayoutEntry::set_style(GUIStyle* style)
{
    m_Style = managed::Ref<GUIStyle>(style);
    ApplyStyleSettings(style);
}

void LayoutEntry::ApplyOptions(managed::Array* options)
{
    if (options == nullptr)
        return;
    for (uint64_t i = 0; i < options->GetLength(); ++i)
    {
        const LayoutOption* option = static_cast<const LayoutOption*>(options->GetRef(int64_t(i)));
        if (option == nullptr)
            managed::ThrowNullReference();
        // A size of no finite number (a script's 0/0 or 1/0) is as if not given: it would make
        // the group's totals and shares, and so every neighbour's rect, NaN.
        if (option->type >= LayoutOption::kFixedWidth && option->type <= LayoutOption::kMaxHeight &&
            !std::isfinite(option->FloatValue()))
            continue;
        switch (option->type)
        {
            case LayoutOption::kFixedWidth:
                minWidth = maxWidth = option->FloatValue();
                stretchWidth = 0;
                break;
            case LayoutOption::kFixedHeight:
                minHeight = maxHeight = option->FloatValue();
                stretchHeight = 0;
                break;
            case LayoutOption::kMinWidth:
                minWidth = option->FloatValue();
                if (maxWidth < minWidth)
                    maxWidth = minWidth;
                break;
            case LayoutOption::kMaxWidth:
                maxWidth = option->FloatValue();
                if (minWidth > maxWidth)
                    minWidth = maxWidth;
                stretchWidth = 0;
                break;
            case LayoutOption::kMinHeight:
                minHeight = option->FloatValue();
                if (maxHeight < minHeight)
                    maxHeight = minHeight;
                break;
            case LayoutOption::kMaxHeight:
                maxHeight = option->FloatValue();
                if (minHeight > maxHeight)
                    minHeight = maxHeight;
                stretchHeight = 0;
                break;
            case LayoutOption::kStretchWidth:
                stretchWidth = option->IntValue();
                break;
            case LayoutOption::kStretchHeight:
                stretchHeight = option->IntValue();
                break;
            case LayoutOption::kSpacing:
                (void)option->IntValue();
                break;
            default:
                break;
        }
    }
    if (maxWidth != 0.0f && maxWidth < minWidth)
        maxWidth = minWidth;
    if (maxHeight != 0.0f && maxHeight < minHeight)
        maxHeight = minHeight;
}

managed::Ref<managed::String> LayoutEntry::ToString() const
{
    std::string out;
    for (int32_t i = 0; i < indent; ++i)
        out += " ";
    const std::string styleName = m_Style ? managed::Utf8Of(m_Style->get_name().Get()) : std::string("NULL");
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%s %s (%g,%g,%g,%g) [%g - %g]%s, [%g - %g]%s", styleName.c_str(),
                  GetClass() != nullptr ? GetClass()->name : "LayoutEntry", double(rect.m_XMin),
                  double(rect.m_XMin + rect.m_Width), double(rect.m_YMin), double(rect.m_YMin + rect.m_Height),
                  double(minWidth), double(maxWidth), stretchWidth != 0 ? "+" : "", double(minHeight),
                  double(maxHeight), stretchHeight != 0 ? "+" : "");
    out += buffer;
    return managed::String::NewUTF8(out.c_str(), out.size());
}

WordWrapEntry::WordWrapEntry(GUIStyle* style, GUIContent* content, managed::Array* options)
    : LayoutEntry(0, 0, 0, 0, style, options)
{
    m_Content = GUIContent::Copy(content);
    m_ForcedMinHeight = minHeight;
    m_ForcedMaxHeight = maxHeight;
}

void WordWrapEntry::CalcWidth()
{
    if (minWidth != 0.0f && maxWidth != 0.0f)
        return;
    float lo = 0.0f, hi = 0.0f;
    m_Style->CalcMinMaxWidth(m_Content.Get(), lo, hi);
    if (minWidth == 0.0f)
        minWidth = lo;
    if (maxWidth == 0.0f)
        maxWidth = hi;
}

void WordWrapEntry::CalcHeight()
{
    if (m_ForcedMinHeight != 0.0f && m_ForcedMaxHeight != 0.0f)
        return;
    const float h = m_Style->CalcHeight(m_Content.Get(), rect.m_Width);
    minHeight = m_ForcedMinHeight != 0.0f ? m_ForcedMinHeight : h;
    maxHeight = m_ForcedMaxHeight != 0.0f ? m_ForcedMaxHeight : h;
}
} // namespace QuarnEngine
