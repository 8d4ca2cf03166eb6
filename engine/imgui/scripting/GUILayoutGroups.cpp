// Layout groups (a column or a row of entries) and the scroll group of a scroll view: measuring
// bottom-up, placing top-down, handing the children out again in the later events of a pass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/json/JSONTransferTypes.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace guilayoutgroups_detail
{
const ::RectOffset& Off(RectOffset* offset)
{
    if (offset == nullptr || offset->m_Ptr == nullptr)
        managed::ThrowNullReference();
    return *static_cast<const ::RectOffset*>(offset->m_Ptr);
}

::RectOffset& OffMut(RectOffset* offset)
{
    return const_cast<::RectOffset&>(Off(offset));
}

bool IsSpace(const LayoutEntry* e)
{
    return e->m_Style.Get() == GUILayoutUtility::spaceStyle();
}

float Clamp(float v, float lo, float hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

float Lerp(float a, float b, float t)
{
    return a + (b - a) * Clamp(t, 0.0f, 1.0f);
}

// Halves go to the even neighbour (the default rounding mode).
float RoundEven(float v)
{
    return std::nearbyint(v);
}

// The fraction of the way from the children's minima to their maxima that `avail` allows.
float Fraction(float avail, float childMin, float childMax)
{
    if (childMin == childMax)
        return 0.0f;
    return Clamp((avail - childMin) / (childMax - childMin), 0.0f, 1.0f);
}

// The room a scrollbar style takes across the client area: its fixed size plus its margin on the
// client's side (none for a scroll group whose styles were never set).
float VerticalBarRoom(GUIStyle* bar)
{
    return bar != nullptr ? bar->get_fixedWidth() + float(Off(bar->get_margin()).left) : 0.0f;
}

float HorizontalBarRoom(GUIStyle* bar)
{
    return bar != nullptr ? bar->get_fixedHeight() + float(Off(bar->get_margin()).top) : 0.0f;
}
} // namespace guilayoutgroups_detail

const char* const LayoutGroupEntry::kGetNextMessage = "Getting control %d's position in a group with only %d controls when doing %s\nAborting";

LayoutGroupEntry::LayoutGroupEntry() : LayoutEntry(0, 0, 0, 0, NoStyleTag{})
{
    ownMargin = managed::New<RectOffset>();
    set_style(GUIStyle::none());
}

void LayoutGroupEntry::Add(LayoutEntry* entry)
{
    entries.push_back(managed::Ref<LayoutEntry>(entry));
}

LayoutEntry* LayoutGroupEntry::GetNext()
{
    if (cursor < int32_t(entries.size()))
        return entries[size_t(cursor++)].Get();
    Event* e = Event::get_current();
    const std::string raw = e != nullptr ? std::to_string(e->get_rawType()) : std::string("(no event)");
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), kGetNextMessage, cursor, int32_t(entries.size()), raw.c_str());
    managed::RaiseException("System", "ArgumentException", buffer);
    return nullptr;
}

void LayoutGroupEntry::ApplyStyleSettings(GUIStyle* style)
{
    LayoutEntry::ApplyStyleSettings(style);
    const ::RectOffset& m = guilayoutgroups_detail::Off(style->get_margin());
    ::RectOffset& own = guilayoutgroups_detail::OffMut(ownMargin.Get());
    own.left = m.left;
    own.right = m.right;
    own.top = m.top;
    own.bottom = m.bottom;
}

void LayoutGroupEntry::ApplyOptions(managed::Array* options)
{
    if (options == nullptr)
        return;
    LayoutEntry::ApplyOptions(options);
    for (uint64_t i = 0; i < options->GetLength(); ++i)
    {
        const LayoutOption* option = static_cast<const LayoutOption*>(options->GetRef(int64_t(i)));
        if (option == nullptr)
            managed::ThrowNullReference();
        switch (option->type)
        {
            case LayoutOption::kFixedWidth:
            case LayoutOption::kMinWidth:
            case LayoutOption::kMaxWidth:
                widthOptionGiven = true;
                break;
            case LayoutOption::kFixedHeight:
            case LayoutOption::kMinHeight:
            case LayoutOption::kMaxHeight:
                heightOptionGiven = true;
                break;
            case LayoutOption::kSpacing:
                spacing = float(option->IntValue());
                break;
            default:
                break;
        }
    }
}

void LayoutGroupEntry::CalcWidth()
{
    namespace d = guilayoutgroups_detail;
    const ::RectOffset& pad = d::Off(m_Style->get_padding());
    if (entries.empty())
    {
        maxWidth = minWidth = float(pad.left + pad.right);
        return;
    }
    childMinWidth = childMaxWidth = 0;
    stretchCountX = 0;
    int32_t left = 0, right = 0;
    bool first = true;
    if (isVertical)
    {
        for (const managed::Ref<LayoutEntry>& e : entries)
        {
            e->CalcWidth();
            const ::RectOffset& m = d::Off(e->get_margin());
            if (!d::IsSpace(e.Get()))
            {
                if (first)
                {
                    left = m.left;
                    right = m.right;
                }
                else
                {
                    left = std::min(m.left, left);
                    right = std::min(m.right, right);
                }
                childMinWidth = std::max(e->minWidth + float(m.left + m.right), childMinWidth);
                childMaxWidth = std::max(e->maxWidth + float(m.left + m.right), childMaxWidth);
                first = false;
            }
            stretchCountX += e->stretchWidth;
        }
        childMinWidth -= float(left + right);
        childMaxWidth -= float(left + right);
    }
    else
    {
        int32_t last = 0;
        for (const managed::Ref<LayoutEntry>& e : entries)
        {
            e->CalcWidth();
            const ::RectOffset& m = d::Off(e->get_margin());
            if (!d::IsSpace(e.Get()))
            {
                const int32_t gap = first ? 0 : std::max(last, m.left);
                childMinWidth += e->minWidth + spacing + float(gap);
                childMaxWidth += e->maxWidth + spacing + float(gap);
                last = m.right;
                first = false;
            }
            else
            {
                childMinWidth += e->minWidth;
                childMaxWidth += e->maxWidth;
            }
            stretchCountX += e->stretchWidth;
        }
        childMinWidth -= spacing;
        childMaxWidth -= spacing;
        left = d::Off(entries.front()->get_margin()).left;
        right = last;
    }
    float padLeft = 0, padRight = 0;
    if (m_Style.Get() != GUIStyle::none() || heightOptionGiven)
    {
        padLeft = float(std::max(pad.left, left));
        padRight = float(std::max(pad.right, right));
    }
    else
    {
        ::RectOffset& own = d::OffMut(ownMargin.Get());
        own.left = left;
        own.right = right;
    }
    minWidth = std::max(minWidth, childMinWidth + padLeft + padRight);
    if (maxWidth == 0.0f)
    {
        stretchWidth += stretchCountX + (m_Style->get_stretchWidth() ? 1 : 0);
        maxWidth = childMaxWidth + padLeft + padRight;
    }
    else
        stretchWidth = 0;
    maxWidth = std::max(maxWidth, minWidth);
    if (m_Style->get_fixedWidth() != 0.0f)
    {
        maxWidth = minWidth = m_Style->get_fixedWidth();
        stretchWidth = 0;
    }
}

void LayoutGroupEntry::CalcHeight()
{
    namespace d = guilayoutgroups_detail;
    const ::RectOffset& pad = d::Off(m_Style->get_padding());
    if (entries.empty())
    {
        maxHeight = minHeight = float(pad.top + pad.bottom);
        return;
    }
    childMinHeight = childMaxHeight = 0;
    stretchCountY = 0;
    int32_t top = 0, bottom = 0;
    bool first = true;
    if (isVertical)
    {
        int32_t last = 0;
        for (const managed::Ref<LayoutEntry>& e : entries)
        {
            e->CalcHeight();
            const ::RectOffset& m = d::Off(e->get_margin());
            if (!d::IsSpace(e.Get()))
            {
                const int32_t gap = first ? 0 : std::max(last, m.top);
                childMinHeight += e->minHeight + spacing + float(gap);
                childMaxHeight += e->maxHeight + spacing + float(gap);
                last = m.bottom;
                first = false;
            }
            else
            {
                childMinHeight += e->minHeight;
                childMaxHeight += e->maxHeight;
            }
            stretchCountY += e->stretchHeight;
        }
        childMinHeight -= spacing;
        childMaxHeight -= spacing;
        top = d::Off(entries.front()->get_margin()).top;
        bottom = last;
    }
    else
    {
        for (const managed::Ref<LayoutEntry>& e : entries)
        {
            e->CalcHeight();
            const ::RectOffset& m = d::Off(e->get_margin());
            if (!d::IsSpace(e.Get()))
            {
                if (first)
                {
                    top = m.top;
                    bottom = m.bottom;
                }
                else
                {
                    top = std::min(m.top, top);
                    bottom = std::min(m.bottom, bottom);
                }
                childMinHeight = std::max(e->minHeight, childMinHeight);
                childMaxHeight = std::max(e->maxHeight, childMaxHeight);
                first = false;
            }
            stretchCountY += e->stretchHeight;
        }
    }
    float padTop = 0, padBottom = 0;
    if (m_Style.Get() != GUIStyle::none() || widthOptionGiven)
    {
        padTop = float(std::max(pad.top, top));
        padBottom = float(std::max(pad.bottom, bottom));
    }
    else
    {
        ::RectOffset& own = d::OffMut(ownMargin.Get());
        own.top = top;
        own.bottom = bottom;
    }
    minHeight = std::max(minHeight, childMinHeight + padTop + padBottom);
    if (maxHeight == 0.0f)
    {
        stretchHeight += stretchCountY + (m_Style->get_stretchHeight() ? 1 : 0);
        maxHeight = childMaxHeight + padTop + padBottom;
    }
    else
        stretchHeight = 0;
    maxHeight = std::max(maxHeight, minHeight);
    if (m_Style->get_fixedHeight() != 0.0f)
    {
        maxHeight = minHeight = m_Style->get_fixedHeight();
        stretchHeight = 0;
    }
}

void LayoutGroupEntry::SetHorizontal(float x, float width)
{
    namespace d = guilayoutgroups_detail;
    LayoutEntry::SetHorizontal(x, width);
    const ::RectOffset& pad = d::Off(m_Style->get_padding());
    if (resetCoords)
        x = 0;
    if (isVertical)
    {
        if (m_Style.Get() == GUIStyle::none())
        {
            const ::RectOffset& own = d::Off(get_margin());
            const float x2 = x - float(own.left);
            const float w2 = width + float(own.left + own.right);
            for (const managed::Ref<LayoutEntry>& e : entries)
            {
                const ::RectOffset& m = d::Off(e->get_margin());
                float w = w2 - float(m.left + m.right);
                if (e->stretchWidth == 0)
                    w = d::Clamp(w, e->minWidth, e->maxWidth);
                e->SetHorizontal(x2 + float(m.left), w);
            }
        }
        else
        {
            for (const managed::Ref<LayoutEntry>& e : entries)
            {
                const ::RectOffset& m = d::Off(e->get_margin());
                const float l = float(std::max(m.left, pad.left));
                float w = width - float(std::max(m.right, pad.right)) - l;
                if (e->stretchWidth == 0)
                    w = d::Clamp(w, e->minWidth, e->maxWidth);
                e->SetHorizontal(x + l, w);
            }
        }
        return;
    }
    if (m_Style.Get() != GUIStyle::none())
    {
        int32_t pl = pad.left, pr = pad.right;
        if (!entries.empty())
        {
            pl = std::max(pl, d::Off(entries.front()->get_margin()).left);
            pr = std::max(pr, d::Off(entries.back()->get_margin()).right);
        }
        x += float(pl);
        width -= float(pl + pr);
    }
    const float avail = width - spacing * float(int32_t(entries.size()) - 1);
    const float t = d::Fraction(avail, childMinWidth, childMaxWidth);
    float extra = 0;
    if (avail > childMaxWidth && stretchCountX > 0)
        extra = (avail - childMaxWidth) / float(stretchCountX);
    int32_t last = 0;
    bool first = true;
    for (const managed::Ref<LayoutEntry>& e : entries)
    {
        const float w = d::Lerp(e->minWidth, e->maxWidth, t) + extra * float(e->stretchWidth);
        if (!d::IsSpace(e.Get()))
        {
            const ::RectOffset& m = d::Off(e->get_margin());
            x += float(std::max(first ? 0 : m.left, last));
            last = m.right;
            first = false;
        }
        e->SetHorizontal(d::RoundEven(x), d::RoundEven(w));
        x += w + spacing;
    }
}

void LayoutGroupEntry::SetVertical(float y, float height)
{
    namespace d = guilayoutgroups_detail;
    LayoutEntry::SetVertical(y, height);
    if (entries.empty())
        return;
    const ::RectOffset& pad = d::Off(m_Style->get_padding());
    if (resetCoords)
        y = 0;
    if (!isVertical)
    {
        if (m_Style.Get() == GUIStyle::none())
        {
            const ::RectOffset& own = d::Off(get_margin());
            const float y2 = y - float(own.top);
            const float h2 = height + float(own.top + own.bottom);
            for (const managed::Ref<LayoutEntry>& e : entries)
            {
                const ::RectOffset& m = d::Off(e->get_margin());
                float h = h2 - float(m.top + m.bottom);
                if (e->stretchHeight == 0)
                    h = d::Clamp(h, e->minHeight, e->maxHeight);
                e->SetVertical(y2 + float(m.top), h);
            }
        }
        else
        {
            for (const managed::Ref<LayoutEntry>& e : entries)
            {
                const ::RectOffset& m = d::Off(e->get_margin());
                const float tp = float(std::max(m.top, pad.top));
                float h = height - float(std::max(m.bottom, pad.bottom)) - tp;
                if (e->stretchHeight == 0)
                    h = d::Clamp(h, e->minHeight, e->maxHeight);
                e->SetVertical(y + tp, h);
            }
        }
        return;
    }
    if (m_Style.Get() != GUIStyle::none())
    {
        int32_t pt = pad.top, pb = pad.bottom;
        pt = std::max(pt, d::Off(entries.front()->get_margin()).top);
        pb = std::max(pb, d::Off(entries.back()->get_margin()).bottom);
        y += float(pt);
        height -= float(pt + pb);
    }
    const float avail = height - spacing * float(int32_t(entries.size()) - 1);
    const float t = d::Fraction(avail, childMinHeight, childMaxHeight);
    float extra = 0;
    if (avail > childMaxHeight && stretchCountY > 0)
        extra = (avail - childMaxHeight) / float(stretchCountY);
    int32_t last = 0;
    bool first = true;
    for (const managed::Ref<LayoutEntry>& e : entries)
    {
        const float h = d::Lerp(e->minHeight, e->maxHeight, t) + extra * float(e->stretchHeight);
        if (!d::IsSpace(e.Get()))
        {
            const ::RectOffset& m = d::Off(e->get_margin());
            y += float(std::max(first ? 0 : m.top, last));
            last = m.bottom;
            first = false;
        }
        e->SetVertical(d::RoundEven(y), d::RoundEven(h));
        y += h + spacing;
    }
}

managed::Ref<managed::String> LayoutGroupEntry::ToString() const
{
    std::string out = managed::Utf8Of(LayoutEntry::ToString().Get());
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), " margins: %g {\n", double(childMinHeight));
    out += buffer;
    std::string indentation;
    for (int32_t i = 0; i < indent; ++i)
        indentation += " ";
    indent += 4;
    for (const managed::Ref<LayoutEntry>& e : entries)
        out += managed::Utf8Of(e->ToString().Get()) + "\n";
    out += indentation + "}";
    indent -= 4;
    return managed::String::NewUTF8(out.c_str(), out.size());
}

// ---- ScrollGroupEntry

void ScrollGroupEntry::CalcWidth()
{
    const float savedMin = minWidth, savedMax = maxWidth;
    if (allowHorizontalScroll)
        minWidth = maxWidth = 0;
    LayoutGroupEntry::CalcWidth();
    calcMinWidth = minWidth;
    calcMaxWidth = maxWidth;
    if (!allowHorizontalScroll)
        return;
    if (savedMin != 0.0f)
        minWidth = savedMin;
    else if (minWidth > kMinScrollSize)
        minWidth = kMinScrollSize;
    if (savedMax != 0.0f)
    {
        maxWidth = savedMax;
        stretchWidth = 0;
    }
}

void ScrollGroupEntry::SetHorizontal(float x, float width)
{
    float w = width;
    if (needsVerticalScrollbar)
        w = width - guilayoutgroups_detail::VerticalBarRoom(verticalScrollbar.Get());
    if (allowHorizontalScroll && w < calcMinWidth)
    {
        needsHorizontalScrollbar = true;
        minWidth = calcMinWidth;
        maxWidth = calcMaxWidth;
        LayoutGroupEntry::SetHorizontal(x, calcMinWidth);
        rect.m_Width = width;
        clientWidth = calcMinWidth;
        return;
    }
    needsHorizontalScrollbar = false;
    if (allowHorizontalScroll)
    {
        minWidth = calcMinWidth;
        maxWidth = calcMaxWidth;
    }
    LayoutGroupEntry::SetHorizontal(x, w);
    rect.m_Width = width;
    clientWidth = w;
}

void ScrollGroupEntry::CalcHeight()
{
    const float savedMin = minHeight, savedMax = maxHeight;
    if (allowVerticalScroll)
        minHeight = maxHeight = 0;
    LayoutGroupEntry::CalcHeight();
    calcMinHeight = minHeight;
    calcMaxHeight = maxHeight;
    if (needsHorizontalScrollbar)
    {
        const float s = guilayoutgroups_detail::HorizontalBarRoom(horizontalScrollbar.Get());
        minHeight += s;
        maxHeight += s;
    }
    if (!allowVerticalScroll)
        return;
    if (savedMin != 0.0f)
        minHeight = savedMin;
    else if (minHeight > kMinScrollSize)
        minHeight = kMinScrollSize;
    if (savedMax != 0.0f)
    {
        maxHeight = savedMax;
        stretchHeight = 0;
    }
}

void ScrollGroupEntry::SetVertical(float y, float height)
{
    float h = height;
    if (needsHorizontalScrollbar)
        h = height - guilayoutgroups_detail::HorizontalBarRoom(horizontalScrollbar.Get());
    if (allowVerticalScroll && h < calcMinHeight)
    {
        if (!needsHorizontalScrollbar && !needsVerticalScrollbar)
        {
            clientWidth = rect.m_Width - guilayoutgroups_detail::VerticalBarRoom(verticalScrollbar.Get());
            if (clientWidth < calcMinWidth)
                clientWidth = calcMinWidth;
            const float outerWidth = rect.m_Width;
            SetHorizontal(rect.m_XMin, clientWidth);
            CalcHeight();
            rect.m_Width = outerWidth;
        }
        const float keptMin = minHeight, keptMax = maxHeight;
        minHeight = calcMinHeight;
        maxHeight = calcMaxHeight;
        LayoutGroupEntry::SetVertical(y, calcMinHeight);
        minHeight = keptMin;
        maxHeight = keptMax;
        rect.m_Height = height;
        clientHeight = calcMinHeight;
        return;
    }
    if (allowVerticalScroll)
    {
        minHeight = calcMinHeight;
        maxHeight = calcMaxHeight;
    }
    LayoutGroupEntry::SetVertical(y, h);
    rect.m_Height = height;
    clientHeight = h;
}
} // namespace QuarnEngine
