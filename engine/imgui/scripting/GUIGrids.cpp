// Toolbars and button grids: segment styles found by name, rows of buttons with their margins as
// gaps, the nearest button answering a release, the selected button drawn last.
#include <algorithm>
#include <cmath>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/json/JSONTransferTypes.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace guigrids_detail
{
const ::RectOffset& Margin(GUIStyle* style)
{
    if (style == nullptr)
        managed::ThrowNullReference();
    RectOffset* offset = style->get_margin();
    if (offset == nullptr || offset->m_Ptr == nullptr)
        managed::ThrowNullReference();
    return *static_cast<const ::RectOffset*>(offset->m_Ptr);
}

Event& Current()
{
    Event* e = Event::get_current();
    if (e == nullptr)
        managed::ThrowNullReference();
    return *e;
}

GUIContent* ContentAt(managed::Array* contents, int32_t i)
{
    GUIContent* c = static_cast<GUIContent*>(contents->GetRef(int64_t(i)));
    if (c == nullptr)
        managed::ThrowNullReference();
    return c;
}

GUIStyle* Lookup(GUISkin* skin, const std::string& name)
{
    return skin->FindStyle(managed::String::NewUTF8(name.c_str(), name.size()).Get());
}
} // namespace guigrids_detail

const char* const GUI::kGridPerRowWarning = "You are trying to create a button grid with zero or fewer buttons per row.";

void GUI::FindSegmentStyles(GUIStyle*& style, GUIStyle*& first, GUIStyle*& mid, GUIStyle*& last, const char* firstSuffix,
                            const char* midSuffix, const char* lastSuffix)
{
    GUISkin* skin = GetSkin();
    if (skin == nullptr)
        managed::ThrowNullReference();
    if (style == nullptr)
        style = skin->get_button();
    if (style == nullptr)
        managed::ThrowNullReference();
    const std::string name = managed::Utf8Of(style->get_name().Get());
    mid = guigrids_detail::Lookup(skin, name + midSuffix);
    if (mid == nullptr)
        mid = style;
    first = guigrids_detail::Lookup(skin, name + firstSuffix);
    if (first == nullptr)
        first = mid;
    last = guigrids_detail::Lookup(skin, name + lastSuffix);
    if (last == nullptr)
        last = mid;
}

int32_t GUI::Toolbar(const Rect& position, int32_t selected, managed::Array* contents, GUIStyle* style)
{
    GUIUtility::RequireGuiPass();
    if (contents == nullptr)
        managed::ThrowNullReference();
    GUIStyle *first = nullptr, *mid = nullptr, *last = nullptr;
    FindSegmentStyles(style, first, mid, last, kToolbarSuffixes[0], kToolbarSuffixes[1], kToolbarSuffixes[2]);
    return ButtonGrid(position, selected, contents, int32_t(contents->GetLength()), style, first, mid, last);
}

int32_t GUI::GridSpacingX(int32_t perRow, GUIStyle* style, GUIStyle* first, GUIStyle* mid, GUIStyle* last)
{
    namespace d = guigrids_detail;
    (void)style;
    if (perRow < 2)
        return 0;
    if (perRow == 2)
        return std::max(d::Margin(first).right, d::Margin(last).left);
    const int32_t midMargin = std::max(d::Margin(mid).left, d::Margin(mid).right);
    return (perRow - 3) * midMargin + std::max(d::Margin(first).right, d::Margin(mid).left) +
           std::max(d::Margin(mid).right, d::Margin(last).left);
}

std::vector<Rect> GUI::GridButtonRects(const Rect& position, int32_t count, int32_t perRow, float width, float height,
                                       GUIStyle* style, GUIStyle* first, GUIStyle* mid, GUIStyle* last, bool addBorders)
{
    namespace d = guigrids_detail;
    std::vector<Rect> rects;
    if (count <= 0)
        return rects;
    rects.reserve(size_t(count));
    float x = position.m_XMin, y = position.m_YMin;
    GUIStyle* current = count < 2 ? style : first;
    const float rowGap = float(std::max(d::Margin(style).top, d::Margin(style).bottom));
    int32_t column = 0;
    for (int32_t j = 0; j < count; ++j)
    {
        Rect r(x, y, width, height);
        if (addBorders)
        {
            const ::RectOffset& m = d::Margin(current);
            r = Rect(r.m_XMin - float(m.left), r.m_YMin - float(m.top), r.m_Width + float(m.left + m.right),
                     r.m_Height + float(m.top + m.bottom));
        }
        const float left = std::nearbyint(r.m_XMin);
        r.m_Width = std::nearbyint(r.m_XMin + r.m_Width) - left;
        r.m_XMin = left;
        rects.push_back(r);
        GUIStyle* next = j == count - 2 ? last : mid;
        const float gap = float(std::max(d::Margin(current).right, d::Margin(next).left));
        if (++column < perRow)
            x += width + gap;
        else
        {
            column = 0;
            x = position.m_XMin;
            y += height + rowGap;
        }
    }
    return rects;
}

int32_t GUI::GridButtonAt(const std::vector<Rect>& rects, Vector2 point, bool findNearest)
{
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].Contains(point))
            return int32_t(i);
    if (!findNearest)
        return -1;
    float best = 10000000.0f;
    int32_t index = -1;
    for (size_t i = 0; i < rects.size(); ++i)
    {
        const Rect& r = rects[i];
        const float cx = std::clamp(point.x, r.m_XMin, r.m_XMin + r.m_Width);
        const float cy = std::clamp(point.y, r.m_YMin, r.m_YMin + r.m_Height);
        const float dist = (point.x - cx) * (point.x - cx) + (point.y - cy) * (point.y - cy);
        if (dist < best)
        {
            best = dist;
            index = int32_t(i);
        }
    }
    return index;
}

int32_t GUI::ButtonGrid(const Rect& position, int32_t selected, managed::Array* contents, int32_t perRow,
                        GUIStyle* style, GUIStyle* first, GUIStyle* mid, GUIStyle* last)
{
    namespace d = guigrids_detail;
    GUIUtility::RequireGuiPass();
    if (contents == nullptr || style == nullptr || first == nullptr || mid == nullptr || last == nullptr)
        managed::ThrowNullReference();
    const int32_t count = int32_t(contents->GetLength());
    if (count == 0)
        return selected;
    if (perRow <= 0)
    {
        WarningString(kGridPerRowWarning);
        return selected;
    }
    const int32_t id = GUIUtility::GetControlID(buttonGridHint(), 2, position);
    const int32_t rows = count / perRow + (count % perRow != 0 ? 1 : 0);
    const float spacingX = float(GridSpacingX(perRow, style, first, mid, last));
    const float spacingY = float(std::max(d::Margin(style).top, d::Margin(style).bottom) * (rows - 1));
    const float width =
        style->get_fixedWidth() != 0.0f ? style->get_fixedWidth() : (position.m_Width - spacingX) / float(perRow);
    const float height =
        style->get_fixedHeight() != 0.0f ? style->get_fixedHeight() : (position.m_Height - spacingY) / float(rows);
    Event& e = d::Current();
    switch (e.GetTypeForControl(id))
    {
        case 0:
            if (position.Contains(e.get_mousePosition()))
            {
                const std::vector<Rect> rects =
                    GridButtonRects(position, count, perRow, width, height, style, first, mid, last, false);
                if (GridButtonAt(rects, e.get_mousePosition(), true) != -1)
                {
                    GUIUtility::set_hotControl(id);
                    e.Use();
                }
            }
            return selected;
        case 1:
            if (GUIUtility::get_hotControl() != id)
                return selected;
            {
                GUIUtility::set_hotControl(0);
                e.Use();
                const std::vector<Rect> rects =
                    GridButtonRects(position, count, perRow, width, height, style, first, mid, last, false);
                set_changed(true);
                return GridButtonAt(rects, e.get_mousePosition(), true);
            }
        case 3:
            if (GUIUtility::get_hotControl() == id)
                e.Use();
            return selected;
        case 7:
            break;
        default:
            return selected;
    }
    BeginClip(position, Vector2{0, 0}, Vector2{0, 0}, false);
    const Rect local(0, 0, position.m_Width, position.m_Height);
    const std::vector<Rect> rects = GridButtonRects(local, count, perRow, width, height, style, first, mid, last, false);
    const int32_t hot = GUIUtility::get_hotControl();
    const Vector2 mouse = e.get_mousePosition();
    const int32_t hover = GridButtonAt(rects, mouse, hot == id);
    if (GUIUtility::get_mouseUsed() || local.Contains(mouse))
        GUIUtility::set_mouseUsed(true);
    const bool enabled = get_enabled();
    auto styleOf = [&](int32_t i) { return count == 1 ? style : (i == count - 1 ? last : (i == 0 ? first : mid)); };
    auto hovered = [&](int32_t i) { return i == hover && (enabled || id == hot) && (id == hot || hot == 0); };
    for (int32_t i = 0; i < count; ++i)
        if (i != selected)
            styleOf(i)->Draw(rects[size_t(i)], d::ContentAt(contents, i), hovered(i), id == hot && enabled, false, false);
    if (selected >= 0 && selected < count)
        styleOf(selected)->Draw(rects[size_t(selected)], d::ContentAt(contents, selected), hovered(selected), id == hot,
                                true, false);
    if (hover >= 0)
    {
        managed::String* tip = d::ContentAt(contents, hover)->m_Tooltip.Get();
        if (tip != nullptr && tip->GetLength() > 0)
            SetMouseTooltip(GetCurrentGUIState(), reinterpret_cast<const uint16_t*>(tip->GetChars()), tip->GetLength());
    }
    EndClip();
    return selected;
}
} // namespace QuarnEngine
