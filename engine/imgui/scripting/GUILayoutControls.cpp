// GUILayout's controls, spaces, groups, areas and scroll views, and the window function call.
#include "engine/imgui/scripting/GUILayoutControls.h"

#include <algorithm>
#include <string>
#include "engine/imgui/scripting/TextFieldEditor.h"
#include "engine/json/JSONTransferTypes.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
const char* const GUILayout::kSliderMeasureText = "mmmm";
const char* const GUILayout::kVerticalScrollbarSuffix = "VerticalScrollbar";
const char* const GUILayout::kHorizontalScrollbarSuffix = "HorizontalScrollbar";

namespace guilayoutcontrols_detail
{
GUISkin* Skin()
{
    GUISkin* skin = GUI::GetSkin();
    if (skin == nullptr)
        managed::ThrowNullReference();
    return skin;
}

int32_t EventType()
{
    Event* e = Event::get_current();
    if (e == nullptr)
        managed::ThrowNullReference();
    return e->get_type();
}

const ::RectOffset& Margin(GUIStyle* style)
{
    return *static_cast<const ::RectOffset*>(style->get_margin()->m_Ptr);
}

void BeginLayoutGroup(GUIContent* content, GUIStyle* style, managed::Array* options, bool vertical)
{
    LayoutGroupEntry* g = GUILayoutUtility::BeginGroup(style, options, LayoutGroupEntry::StaticClass());
    g->isVertical = vertical;
    if (style != GUIStyle::none() || content != GUIContent::none())
        GUI::Box(g->rect, content, style);
}
} // namespace guilayoutcontrols_detail

// ---- Option makers

managed::Ref<LayoutOption> GUILayout::Width(float width)
{
    return managed::New<LayoutOption>(int32_t(LayoutOption::kFixedWidth), managed::Box(width).Get());
}
managed::Ref<LayoutOption> GUILayout::Height(float height)
{
    return managed::New<LayoutOption>(int32_t(LayoutOption::kFixedHeight), managed::Box(height).Get());
}
managed::Ref<LayoutOption> GUILayout::ExpandWidth(bool expand)
{
    return managed::New<LayoutOption>(int32_t(LayoutOption::kStretchWidth), managed::Box(int32_t(expand ? 1 : 0)).Get());
}
managed::Ref<LayoutOption> GUILayout::ExpandHeight(bool expand)
{
    return managed::New<LayoutOption>(int32_t(LayoutOption::kStretchHeight), managed::Box(int32_t(expand ? 1 : 0)).Get());
}
managed::Ref<managed::Array> GUILayout::Options(std::initializer_list<managed::Ref<LayoutOption>> options)
{
    managed::Ref<managed::Array> a = managed::Array::New(LayoutOption::StaticClass(), options.size());
    int64_t i = 0;
    for (const managed::Ref<LayoutOption>& o : options)
        a->SetRef(i++, o.Get());
    return a;
}

managed::Ref<managed::Array> GUILayout::ScriptOptions(managed::Array* objects)
{
    if (objects == nullptr || objects->GetLength() == 0)
        return managed::Ref<managed::Array>();
    managed::Ref<managed::Array> a = managed::Array::New(LayoutOption::StaticClass(), objects->GetLength());
    for (uint64_t i = 0; i < objects->GetLength(); ++i)
    {
        managed::Object* o = objects->GetRef(int64_t(i));
        if (o == nullptr || o->GetClass() != LayoutOption::StaticClass())
            managed::RaiseException("System", "ArgumentException", "GUILayout options must be GUILayoutOption objects");
        a->SetRef(int64_t(i), o);
    }
    return a;
}

// ---- Controls

void GUILayout::Label(managed::String* text, managed::Array* options)
{
    Label(GUIContent::Temp(text), guilayoutcontrols_detail::Skin()->get_label(), options);
}
void GUILayout::Label(Texture* image, GUIStyle* style, managed::Array* options)
{
    Label(GUIContent::Temp(image), style, options);
}
void GUILayout::Label(managed::String* text, GUIStyle* style, managed::Array* options)
{
    Label(GUIContent::Temp(text), style, options);
}
void GUILayout::Label(GUIContent* content, GUIStyle* style, managed::Array* options)
{
    GUI::Label(GUILayoutUtility::GetRect(content, style, options), content, style);
}

bool GUILayout::Button(managed::String* text, managed::Array* options)
{
    return Button(GUIContent::Temp(text), guilayoutcontrols_detail::Skin()->get_button(), options);
}
bool GUILayout::Button(Texture* image, GUIStyle* style, managed::Array* options)
{
    return Button(GUIContent::Temp(image), style, options);
}
bool GUILayout::Button(managed::String* text, GUIStyle* style, managed::Array* options)
{
    return Button(GUIContent::Temp(text), style, options);
}
bool GUILayout::Button(GUIContent* content, GUIStyle* style, managed::Array* options)
{
    return GUI::Button(GUILayoutUtility::GetRect(content, style, options), content, style);
}

bool GUILayout::Toggle(bool value, managed::String* text, GUIStyle* style, managed::Array* options)
{
    return Toggle(value, GUIContent::Temp(text), style, options);
}
bool GUILayout::Toggle(bool value, GUIContent* content, GUIStyle* style, managed::Array* options)
{
    return GUI::Toggle(GUILayoutUtility::GetRect(content, style, options), value, content, style);
}

managed::Ref<managed::String> GUILayout::TextField(managed::String* text, managed::Array* options)
{
    return DoTextField(text, -1, false, guilayoutcontrols_detail::Skin()->GetSlot(GUISkin::kTextField), options);
}

managed::Ref<managed::String> GUILayout::DoTextField(managed::String* text, int32_t maxLength, bool multiline,
                                                     GUIStyle* style, managed::Array* options)
{
    const int32_t id = GUIUtility::GetControlID(1);
    GUIContent* content = GUIContent::Temp(text);
    const bool focused = GUIUtility::get_keyboardControl() == id;
    if (focused)
    {
        // Sized for what is being typed: the text followed by the pending composition.
        std::u16string sized = text != nullptr ? std::u16string(text->GetChars(), size_t(text->GetLength())) : u"";
        sized += GUICompositionString();
        content = GUIContent::Temp(managed::String::NewUTF16(sized.data(), int32_t(sized.size())).Get());
    }
    const Rect rect = GUILayoutUtility::GetRect(content, style, options);
    if (focused)
        content = GUIContent::Temp(text);
    // The scratch content is shared: keep the edited text alive past the call.
    managed::Ref<GUIContent> held(content);
    GUI::TextFieldCore(rect, id, content, multiline, maxLength, style);
    return content->get_text();
}

float GUILayout::HorizontalSlider(float value, float leftValue, float rightValue, GUIStyle* slider, GUIStyle* thumb,
                                  managed::Array* options)
{
    managed::Ref<managed::String> measure = managed::String::NewUTF8(kSliderMeasureText);
    const Rect rect = GUILayoutUtility::GetRect(GUIContent::Temp(measure.Get()), slider, options);
    return GUI::HorizontalSlider(rect, value, leftValue, rightValue, slider, thumb);
}

int32_t GUILayout::Toolbar(int32_t selected, managed::Array* items, GUIStyle* style, managed::Array* options)
{
    namespace d = guilayoutcontrols_detail;
    if (items == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Array> contents(items);
    if (items->GetElementClass() != GUIContent::StaticClass())
        contents = GUIContent::Temp(items);
    GUIStyle *first = nullptr, *mid = nullptr, *last = nullptr;
    GUI::FindSegmentStyles(style, first, mid, last, GUI::kToolbarSuffixes[0], GUI::kToolbarSuffixes[1],
                           GUI::kToolbarSuffixes[2]);
    const int32_t n = int32_t(contents->GetLength());
    GUIStyle *current = style, *next = style, *lastStyle = style;
    if (n >= 2)
    {
        current = first;
        next = mid;
        lastStyle = last;
    }
    float total = float(d::Margin(current).left);
    float maxWidth = 0, maxHeight = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        if (i == n - 2)
        {
            current = next;
            next = lastStyle;
        }
        if (i == n - 1)
            current = lastStyle;
        const Vector2 size = current->CalcSize(static_cast<GUIContent*>(contents->GetRef(i)));
        maxWidth = std::max(maxWidth, size.x);
        maxHeight = std::max(maxHeight, size.y);
        if (i == n - 1)
            total += float(d::Margin(current).right);
        else
            total += float(std::max(d::Margin(current).right, d::Margin(next).left));
    }
    const Rect rect = GUILayoutUtility::GetRect(maxWidth * float(n) + total, maxHeight, style, options);
    return GUI::Toolbar(rect, selected, contents.Get(), style);
}

// ---- Spaces

void GUILayout::Space(float pixels)
{
    GUIUtility::RequireGuiPass();
    LayoutGroupEntry* top = GUILayoutUtility::current()->topLevel.Get();
    if (top == nullptr)
        managed::ThrowNullReference();
    if (top->isVertical)
        (void)GUILayoutUtility::GetRect(0, pixels, GUILayoutUtility::spaceStyle(), Options({Height(pixels)}).Get());
    else
        (void)GUILayoutUtility::GetRect(pixels, 0, GUILayoutUtility::spaceStyle(), Options({Width(pixels)}).Get());
}

void GUILayout::FlexibleSpace()
{
    GUIUtility::RequireGuiPass();
    LayoutGroupEntry* top = GUILayoutUtility::current()->topLevel.Get();
    if (top == nullptr)
        managed::ThrowNullReference();
    managed::Ref<LayoutOption> option = top->isVertical ? ExpandHeight(true) : ExpandWidth(true);
    option->value = managed::Box(int32_t(kFlexibleSpaceWeight));
    (void)GUILayoutUtility::GetRect(0, 0, GUILayoutUtility::spaceStyle(), Options({option}).Get());
}

// ---- Groups

void GUILayout::BeginHorizontal(managed::Array* options)
{
    BeginHorizontal(GUIContent::none(), GUIStyle::none(), options);
}
void GUILayout::BeginHorizontal(GUIStyle* style, managed::Array* options)
{
    BeginHorizontal(GUIContent::none(), style, options);
}
void GUILayout::BeginHorizontal(GUIContent* content, GUIStyle* style, managed::Array* options)
{
    guilayoutcontrols_detail::BeginLayoutGroup(content, style, options, false);
}
void GUILayout::EndHorizontal()
{
    GUILayoutUtility::EndGroup();
}
void GUILayout::BeginVertical(managed::Array* options)
{
    BeginVertical(GUIContent::none(), GUIStyle::none(), options);
}
void GUILayout::BeginVertical(GUIStyle* style, managed::Array* options)
{
    BeginVertical(GUIContent::none(), style, options);
}
void GUILayout::BeginVertical(GUIContent* content, GUIStyle* style, managed::Array* options)
{
    guilayoutcontrols_detail::BeginLayoutGroup(content, style, options, true);
}
void GUILayout::EndVertical()
{
    GUILayoutUtility::EndGroup();
}

void GUILayout::BeginArea(const Rect& screenRect)
{
    BeginArea(screenRect, GUIContent::none(), GUIStyle::none());
}
void GUILayout::BeginArea(const Rect& screenRect, GUIStyle* style)
{
    BeginArea(screenRect, GUIContent::none(), style);
}
void GUILayout::BeginArea(const Rect& screenRect, GUIContent* content, GUIStyle* style)
{
    GUIUtility::RequireGuiPass();
    LayoutGroupEntry* g = GUILayoutUtility::BeginArea(style, LayoutGroupEntry::StaticClass());
    if (guilayoutcontrols_detail::EventType() == 8)
    {
        g->resetCoords = true;
        g->minWidth = g->maxWidth = screenRect.m_Width;
        g->minHeight = g->maxHeight = screenRect.m_Height;
        const float xMax = g->rect.m_XMin + g->rect.m_Width, yMax = g->rect.m_YMin + g->rect.m_Height;
        g->rect = Rect(screenRect.m_XMin, screenRect.m_YMin, xMax - screenRect.m_XMin, yMax - screenRect.m_YMin);
    }
    GUI::BeginGroup(g->rect, content, style);
}

void GUILayout::EndArea()
{
    GUIUtility::RequireGuiPass();
    if (guilayoutcontrols_detail::EventType() == 12)
        return;
    GUILayoutUtility::EndGroup();
    GUI::EndGroup();
}

Vector2 GUILayout::BeginScrollView(Vector2 scrollPosition, managed::Array* options)
{
    GUISkin* skin = guilayoutcontrols_detail::Skin();
    return BeginScrollView(scrollPosition, false, false, skin->GetSlot(GUISkin::kHorizontalScrollbar),
                           skin->GetSlot(GUISkin::kVerticalScrollbar), skin->GetSlot(GUISkin::kScrollView), options);
}

Vector2 GUILayout::BeginScrollView(Vector2 scrollPosition, GUIStyle* style, managed::Array* options)
{
    if (style == nullptr)
        managed::ThrowNullReference();
    GUISkin* skin = guilayoutcontrols_detail::Skin();
    const std::string name = managed::Utf8Of(style->get_name().Get());
    managed::Ref<managed::String> verticalName = managed::String::NewUTF8((name + kVerticalScrollbarSuffix).c_str());
    managed::Ref<managed::String> horizontalName = managed::String::NewUTF8((name + kHorizontalScrollbarSuffix).c_str());
    GUIStyle* vertical = skin->FindStyle(verticalName.Get());
    if (vertical == nullptr)
        vertical = skin->GetSlot(GUISkin::kVerticalScrollbar);
    GUIStyle* horizontal = skin->FindStyle(horizontalName.Get());
    if (horizontal == nullptr)
        horizontal = skin->GetSlot(GUISkin::kHorizontalScrollbar);
    return BeginScrollView(scrollPosition, false, false, horizontal, vertical, style, options);
}

Vector2 GUILayout::BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical,
                                   GUIStyle* horizontalScrollbar, GUIStyle* verticalScrollbar, GUIStyle* background,
                                   managed::Array* options)
{
    GUIUtility::RequireGuiPass();
    LayoutGroupEntry* entry = GUILayoutUtility::BeginGroup(background, nullptr, ScrollGroupEntry::StaticClass());
    if (entry == nullptr || entry->GetClass() != ScrollGroupEntry::StaticClass())
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    ScrollGroupEntry* g = static_cast<ScrollGroupEntry*>(entry);
    if (guilayoutcontrols_detail::EventType() == 8)
    {
        g->resetCoords = true;
        g->isVertical = true;
        g->stretchWidth = 1;
        g->stretchHeight = 1;
        g->horizontalScrollbar = managed::Ref<GUIStyle>(horizontalScrollbar);
        g->verticalScrollbar = managed::Ref<GUIStyle>(verticalScrollbar);
        g->needsHorizontalScrollbar = alwaysShowHorizontal;
        g->needsVerticalScrollbar = alwaysShowVertical;
        g->ApplyOptions(options);
    }
    return GUI::BeginScrollView(g->rect, scrollPosition, Rect(0, 0, g->clientWidth, g->clientHeight),
                                alwaysShowHorizontal, alwaysShowVertical, horizontalScrollbar, verticalScrollbar,
                                background);
}

void GUILayout::EndScrollView()
{
    EndScrollView(true);
}

void GUILayout::EndScrollView(bool handleScrollWheel)
{
    GUILayoutUtility::EndGroup();
    GUI::EndScrollView(handleScrollWheel);
}

// ---- The window function call

void GUI::CallWindowDelegate(managed::Delegate* function, int32_t id, int32_t, GUISkin* skin, int32_t forceRect,
                             float width, float height, GUIStyle* style)
{
    GUILayoutUtility::SelectCache(id, true);
    managed::Ref<GUISkin> remembered(GetSkin());
    if (guilayoutcontrols_detail::EventType() == 8)
    {
        if (forceRect != 0)
            GUILayoutUtility::BeginWindowLayout(
                id, style, GUILayout::Options({GUILayout::Width(width), GUILayout::Height(height)}).Get());
        else
            GUILayoutUtility::BeginWindowLayout(id, style, nullptr);
    }
    else
        GUILayoutUtility::BeginWindowLayout(id, GUIStyle::none(), nullptr);
    SetSkin(skin);
    if (function == nullptr)
        managed::ThrowNullReference();
    int32_t windowId = id;
    void* args[1] = {&windowId};
    (void)function->Call(args);
    if (guilayoutcontrols_detail::EventType() == 8)
        GUILayoutUtility::LayoutPass();
    SetSkin(remembered.Get());
}
} // namespace QuarnEngine
