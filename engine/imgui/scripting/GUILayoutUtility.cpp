// The automatic layout: per behaviour and per window caches of layout trees, recorded in the
// layout event, measured and placed after it and read back in every later event of the pass.
#include <algorithm>
#include <cstdio>
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/scripting/api/Input.h"
#include "platform/managed/Class.h"
#include "platform/managed/Dictionary.h"

namespace QuarnEngine
{
namespace guilayoututility_detail
{
typedef managed::Dictionary<int32_t, managed::Ref<LayoutCache>> CacheMap;

// The class data, kept alive as static roots for the whole program.
struct LayoutData
{
    managed::Ref<CacheMap> storedLayouts;
    managed::Ref<CacheMap> storedWindows;
    managed::Ref<LayoutCache> current;
    managed::Ref<GUIStyle> spaceStyle;
};

LayoutData& Data()
{
    static LayoutData* data = nullptr;
    if (data == nullptr)
    {
        data = new LayoutData();
        data->storedLayouts = managed::New<CacheMap>();
        data->storedWindows = managed::New<CacheMap>();
        data->current = managed::New<LayoutCache>();
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&data->storedLayouts));
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&data->storedWindows));
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&data->current));
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&data->spaceStyle));
    }
    return *data;
}

int32_t CurrentEventType()
{
    Event* e = Event::get_current();
    if (e == nullptr)
        managed::ThrowNullReference();
    return e->get_type();
}

LayoutGroupEntry* TopOf(LayoutCache::GroupStack& stack)
{
    managed::Object* top = stack.Peek().Get();
    if (top != nullptr && !top->GetClass()->IsSubclassOf(LayoutGroupEntry::StaticClass(), false))
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    return static_cast<LayoutGroupEntry*>(top);
}

LayoutGroupEntry* Top()
{
    LayoutGroupEntry* top = GUILayoutUtility::current()->topLevel.Get();
    if (top == nullptr)
        managed::ThrowNullReference();
    return top;
}

const int32_t kLayout = 8;
const int32_t kUsed = 12;
} // namespace guilayoututility_detail

const char* const GUILayoutUtility::kNotAGroupMessage =
    "GUILayout: Mismatched LayoutGroup.%d (a group was recorded where a control is asked for)";
const char* const GUILayoutUtility::kBadKindMessage = "Group kind must be a layout group";

LayoutCache::LayoutCache()
{
    topLevel = managed::New<LayoutGroupEntry>();
    layoutGroups = managed::New<GroupStack>();
    windows = managed::New<LayoutGroupEntry>();
    layoutGroups->Push(managed::Ref<managed::Object>(topLevel.Get()));
}

LayoutCache* GUILayoutUtility::current()
{
    return guilayoututility_detail::Data().current.Get();
}

GUIStyle* GUILayoutUtility::spaceStyle()
{
    managed::Ref<GUIStyle>& style = guilayoututility_detail::Data().spaceStyle;
    if (!style)
        style = managed::New<GUIStyle>();
    style->set_stretchWidth(false);
    return style.Get();
}

Vector2 GUILayoutUtility::ScreenSizeInPoints()
{
    if (screenSizeSource != nullptr)
        return screenSizeSource();
    const float ppp = GUIUtility::get_pixelsPerPoint();
    return Vector2{float(Screen::get_width()) / ppp, float(Screen::get_height()) / ppp};
}

LayoutCache* GUILayoutUtility::SelectCache(int32_t id, bool isWindow)
{
    guilayoututility_detail::LayoutData& data = guilayoututility_detail::Data();
    guilayoututility_detail::CacheMap& map = isWindow ? *data.storedWindows : *data.storedLayouts;
    managed::Ref<LayoutCache> cache;
    if (!map.TryGetValue(id, cache))
    {
        cache = managed::New<LayoutCache>();
        map.Set(id, cache);
    }
    LayoutCache* c = current();
    c->topLevel = cache->topLevel;
    c->layoutGroups = cache->layoutGroups;
    c->windows = cache->windows;
    return cache.Get();
}

namespace guilayoututility_detail
{
// The common begin of a behaviour's or a window's pass; `prepare` dresses the new top-level
// group of a layout event before it is pushed.
template <typename Prepare>
void BeginCache(LayoutCache* cache, Prepare&& prepare)
{
    LayoutCache* c = GUILayoutUtility::current();
    if (CurrentEventType() == kLayout)
    {
        managed::Ref<LayoutGroupEntry> top = managed::New<LayoutGroupEntry>();
        prepare(top.Get());
        c->topLevel = cache->topLevel = top;
        c->layoutGroups->Clear();
        c->layoutGroups->Push(managed::Ref<managed::Object>(top.Get()));
        c->windows = cache->windows = managed::New<LayoutGroupEntry>();
    }
    else
    {
        c->topLevel = cache->topLevel;
        c->layoutGroups = cache->layoutGroups;
        c->windows = cache->windows;
    }
}
} // namespace guilayoututility_detail

void GUILayoutUtility::Begin(int32_t instanceID)
{
    guilayoututility_detail::BeginCache(SelectCache(instanceID, false), [](LayoutGroupEntry*) {});
}

void GUILayoutUtility::BeginWindowLayout(int32_t windowID, GUIStyle* style, managed::Array* options)
{
    guilayoututility_detail::BeginCache(SelectCache(windowID, true), [&](LayoutGroupEntry* top) {
        top->set_style(style);
        top->windowId = windowID;
        if (options != nullptr)
            top->ApplyOptions(options);
    });
}

void GUILayoutUtility::LayoutPass()
{
    LayoutCache* c = current();
    LayoutGroupEntry* t = guilayoututility_detail::Top();
    if (t->windowId == -1)
    {
        const Vector2 screen = ScreenSizeInPoints();
        t->CalcWidth();
        t->SetHorizontal(0, std::min(screen.x, t->maxWidth));
        t->CalcHeight();
        t->SetVertical(0, std::min(screen.y, t->maxHeight));
    }
    else
        LayoutWindowGroup(t);
    LayoutWindows(c->windows.Get());
}

void GUILayoutUtility::LayoutToScreen()
{
    LayoutCache* c = current();
    LayoutGroupEntry* t = guilayoututility_detail::Top();
    const Vector2 screen = ScreenSizeInPoints();
    t->CalcWidth();
    t->SetHorizontal(0, screen.x);
    t->CalcHeight();
    t->SetVertical(0, screen.y);
    LayoutWindows(c->windows.Get());
}

void GUILayoutUtility::LayoutWindows(LayoutGroupEntry* windows)
{
    if (windows == nullptr)
        managed::ThrowNullReference();
    for (const managed::Ref<LayoutEntry>& e : windows->entries)
    {
        if (e && !e->GetClass()->IsSubclassOf(LayoutGroupEntry::StaticClass(), false))
            managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
        if (!e)
            managed::ThrowNullReference();
        LayoutWindowGroup(static_cast<LayoutGroupEntry*>(e.Get()));
    }
    windows->ResetCursor();
}

void GUILayoutUtility::LayoutWindowGroup(LayoutGroupEntry* g)
{
    auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
    const float minW = g->minWidth, maxW = g->maxWidth;
    g->CalcWidth();
    g->SetHorizontal(g->rect.m_XMin, clamp(g->maxWidth, minW, maxW));
    const float minH = g->minHeight, maxH = g->maxHeight;
    g->CalcHeight();
    g->SetVertical(g->rect.m_YMin, clamp(g->maxHeight, minH, maxH));
}

managed::Ref<LayoutGroupEntry> GUILayoutUtility::CreateGroup(managed::Class* kind)
{
    if (kind == nullptr || !kind->IsSubclassOf(LayoutGroupEntry::StaticClass(), false))
        managed::RaiseException("System", "ArgumentException", kBadKindMessage);
    managed::Ref<managed::Object> made = kind->CreateInstance();
    if (!made)
        managed::RaiseException("System", "ArgumentException", kBadKindMessage);
    return managed::Ref<LayoutGroupEntry>(static_cast<LayoutGroupEntry*>(made.Get()));
}

namespace guilayoututility_detail
{
// Opens a group recorded in (or read back from) `parent`: the innermost group for BeginGroup,
// the free-floating groups for BeginArea.
LayoutGroupEntry* OpenGroup(bool inWindows, GUIStyle* style, managed::Array* options, managed::Class* kind)
{
    LayoutCache* c = GUILayoutUtility::current();
    const int32_t type = CurrentEventType();
    managed::Ref<LayoutGroupEntry> g;
    if (type == kLayout || type == kUsed)
    {
        g = GUILayoutUtility::CreateGroup(kind);
        g->set_style(style);
        if (options != nullptr)
            g->ApplyOptions(options);
        (inWindows ? c->windows.Get() : Top())->Add(g.Get());
    }
    else
    {
        LayoutGroupEntry* from = inWindows ? c->windows.Get() : Top();
        if (from == nullptr)
            managed::ThrowNullReference();
        LayoutEntry* next = from->GetNext();
        if (next == nullptr || !next->GetClass()->IsSubclassOf(LayoutGroupEntry::StaticClass(), false))
        {
            char buffer[160];
            std::snprintf(buffer, sizeof(buffer), GUILayoutUtility::kNotAGroupMessage, type);
            managed::RaiseException("System", "ArgumentException", buffer);
        }
        g = managed::Ref<LayoutGroupEntry>(static_cast<LayoutGroupEntry*>(next));
        g->ResetCursor();
    }
    c->layoutGroups->Push(managed::Ref<managed::Object>(g.Get()));
    c->topLevel = g;
    return g.Get();
}
} // namespace guilayoututility_detail

LayoutGroupEntry* GUILayoutUtility::BeginGroup(GUIStyle* style, managed::Array* options, managed::Class* kind)
{
    return guilayoututility_detail::OpenGroup(false, style, options, kind);
}

LayoutGroupEntry* GUILayoutUtility::BeginArea(GUIStyle* style, managed::Class* kind)
{
    return guilayoututility_detail::OpenGroup(true, style, nullptr, kind);
}

void GUILayoutUtility::EndGroup()
{
    (void)guilayoututility_detail::CurrentEventType();
    LayoutCache* c = current();
    c->layoutGroups->Pop();
    if (c->layoutGroups->Count() > 0)
        c->topLevel = managed::Ref<LayoutGroupEntry>(guilayoututility_detail::TopOf(*c->layoutGroups));
    else
        c->topLevel = nullptr;
}

Rect GUILayoutUtility::GetRect(GUIContent* content, GUIStyle* style, managed::Array* options)
{
    namespace d = guilayoututility_detail;
    GUIUtility::RequireGuiPass();
    const int32_t type = d::CurrentEventType();
    if (type == d::kLayout)
    {
        if (style == nullptr)
            managed::ThrowNullReference();
        if (style->get_isHeightDependantOnWidth())
            d::Top()->Add(managed::New<WordWrapEntry>(style, content, options).Get());
        else
        {
            Vector2 constraints{0, 0};
            if (options != nullptr)
                for (uint64_t i = 0; i < options->GetLength(); ++i)
                {
                    const LayoutOption* option = static_cast<const LayoutOption*>(options->GetRef(int64_t(i)));
                    if (option == nullptr)
                        managed::ThrowNullReference();
                    if (option->type == LayoutOption::kMaxWidth)
                        constraints.x = option->FloatValue();
                    else if (option->type == LayoutOption::kMaxHeight)
                        constraints.y = option->FloatValue();
                }
            const Vector2 size = style->CalcSizeWithConstraints(content, constraints);
            d::Top()->Add(managed::New<LayoutEntry>(size.x, size.x, size.y, size.y, style, options).Get());
        }
        return placeholderRect();
    }
    if (type == d::kUsed)
        return placeholderRect();
    return d::Top()->GetNext()->rect;
}

Rect GUILayoutUtility::GetRect(float width, float height, GUIStyle* style, managed::Array* options)
{
    return RequestRect(width, width, height, height, style, options);
}

Rect GUILayoutUtility::RequestRect(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle* style,
                                   managed::Array* options)
{
    namespace d = guilayoututility_detail;
    const int32_t type = d::CurrentEventType();
    if (type == d::kLayout)
    {
        d::Top()->Add(managed::New<LayoutEntry>(minWidth, maxWidth, minHeight, maxHeight, style, options).Get());
        return placeholderRect();
    }
    if (type == d::kUsed)
        return placeholderRect();
    return d::Top()->GetNext()->rect;
}
} // namespace QuarnEngine
