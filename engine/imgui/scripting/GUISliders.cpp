// Sliders and scrollbars: the slider handler (thumb and trough hit tests, drags, paging with a
// held-press repeat), repeat buttons, the scrollbar arrows and the scrollbar built from them.
#include <algorithm>
#include <cmath>
#include <string>
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/json/JSONTransferTypes.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace guisliders_detail
{
const ::RectOffset& Padding(GUIStyle* style)
{
    RectOffset* offset = style->get_padding();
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

// Lower bound tested first, so an inverted range gives the lower bound. NaN (a script's 0/0, a
// damaged save) gives the lower bound too: the value is handed back to the script every event,
// and a NaN would stay NaN through every page, step and wheel (its thumb placed nowhere to grab).
float ClampTo(float v, float lo, float hi)
{
    if (v < lo || std::isnan(v))
        return lo;
    if (v > hi)
        return hi;
    return v;
}

// A scrollbar part's style: the skin's style named after the scrollbar plus the suffix.
GUIStyle* PartStyle(GUIStyle* scrollbar, const char* suffix)
{
    if (scrollbar == nullptr)
        managed::ThrowNullReference();
    GUISkin* skin = GUI::GetSkin();
    if (skin == nullptr)
        managed::ThrowNullReference();
    const std::string name = managed::Utf8Of(scrollbar->get_name().Get()) + suffix;
    return skin->GetStyle(managed::String::NewUTF8(name.c_str(), name.size()).Get());
}

const double kFirstRepeatMs = 250;
const double kRepeatMs = 30;
} // namespace guisliders_detail

managed::DateTime GUI::Now()
{
    return nowSource != nullptr ? nowSource() : managed::DateTime::get_Now();
}

// ---- SliderHandler

SliderHandler::SliderHandler(const Rect& position_, float value_, float size_, float start_, float end_,
                             GUIStyle* slider_, GUIStyle* thumb_, bool horizontal_, int32_t id_)
    : position(position_), value(value_), size(size_), start(start_), end(end_), slider(slider_), thumb(thumb_),
      horizontal(horizontal_), id(id_)
{
}

float SliderHandler::Handle()
{
    if (slider == nullptr || thumb == nullptr)
        return value;
    switch (guisliders_detail::Current().GetTypeForControl(id))
    {
        case 0:
            return HandleMouseDown();
        case 1:
            return HandleMouseUp();
        case 3:
            return HandleMouseDrag();
        case 7:
            return HandleRepaint();
        default:
            return value;
    }
}

float SliderHandler::LowerLimit() const
{
    return std::min(start, end);
}

float SliderHandler::UpperLimit() const
{
    return std::max(start, end) - size;
}

float SliderHandler::Clamp(float v) const
{
    return guisliders_detail::ClampTo(v, LowerLimit(), UpperLimit());
}

float SliderHandler::MouseOffset() const
{
    const Vector2 mouse = guisliders_detail::Current().get_mousePosition();
    return horizontal ? mouse.x - position.m_XMin : mouse.y - position.m_YMin;
}

float SliderHandler::ThumbExtent() const
{
    const float fixed = horizontal ? thumb->get_fixedWidth() : thumb->get_fixedHeight();
    if (fixed != 0.0f)
        return fixed;
    const ::RectOffset& pad = guisliders_detail::Padding(thumb);
    return horizontal ? float(pad.left + pad.right) : float(pad.top + pad.bottom);
}

float SliderHandler::PixelsPerUnit() const
{
    const ::RectOffset& pad = guisliders_detail::Padding(slider);
    if (horizontal)
        return (position.m_Width - float(pad.left + pad.right) - ThumbExtent()) / (end - start);
    return (position.m_Height - float(pad.top + pad.bottom) - ThumbExtent()) / (end - start);
}

Rect SliderHandler::ThumbRect() const
{
    const ::RectOffset& pad = guisliders_detail::Padding(slider);
    const float v = PixelsPerUnit();
    const float c = ClampedValue();
    if (horizontal)
    {
        if (start < end)
            return Rect((c - start) * v + position.m_XMin + float(pad.left), position.m_YMin + float(pad.top),
                        size * v + ThumbExtent(), position.m_Height - float(pad.top + pad.bottom));
        return Rect((c + size - start) * v + position.m_XMin + float(pad.left), position.m_YMin, size * -v + ThumbExtent(),
                    position.m_Height);
    }
    if (start < end)
        return Rect(position.m_XMin + float(pad.left), (c - start) * v + position.m_YMin + float(pad.top),
                    position.m_Width - float(pad.left + pad.right), size * v + ThumbExtent());
    return Rect(position.m_XMin + float(pad.left), (c + size - start) * v + position.m_YMin + float(pad.top),
                position.m_Width - float(pad.left + pad.right), size * -v + ThumbExtent());
}

Rect SliderHandler::ThumbHitRect() const
{
    Rect r = ThumbRect();
    if (r.m_Width < 12.0f)
    {
        r.m_XMin -= (12.0f - r.m_Width) / 2.0f;
        r.m_Width = 12.0f;
    }
    if (r.m_Height < 12.0f)
    {
        r.m_YMin -= (12.0f - r.m_Height) / 2.0f;
        r.m_Height = 12.0f;
    }
    return r;
}

int32_t SliderHandler::TroughSideUnderMouse() const
{
    const Vector2 mouse = guisliders_detail::Current().get_mousePosition();
    const Rect r = ThumbRect();
    return (horizontal ? mouse.x > r.m_XMin : mouse.y > r.m_YMin) ? 1 : -1;
}

float SliderHandler::ThumbFarEdge() const
{
    const Rect r = ThumbRect();
    return horizontal ? r.m_XMin + r.m_Width - position.m_XMin : r.m_YMin + r.m_Height - position.m_YMin;
}

float SliderHandler::PagedValue() const
{
    const float sign = start > end ? -1.0f : 1.0f;
    const float step = 0.9f * sign * size;
    return MouseOffset() > ThumbFarEdge() ? Clamp(value + step) : Clamp(value - step);
}

float SliderHandler::ValueUnderMouse() const
{
    const float ppu = PixelsPerUnit();
    // A trough no longer than its paddings and thumb (or an emptied range) has no value scale.
    if (ppu == 0.0f || !std::isfinite(ppu))
        return ClampedValue();
    const Rect r = ThumbRect();
    const float v = (MouseOffset() - (horizontal ? r.m_Width : r.m_Height) * 0.5f) / ppu + start - size * 0.5f;
    return std::isfinite(v) ? v : ClampedValue();
}

bool SliderHandler::CanPage() const
{
    return size != 0.0f && GUI::get_usePageScrollbars();
}

SliderState* SliderHandler::StateFrom(managed::Object* state)
{
    if (state != nullptr && state->GetClass() != SliderState::StaticClass())
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    return static_cast<SliderState*>(state);
}

SliderState* SliderHandler::State() const
{
    return StateFrom(GUIUtility::GetControlState(SliderState::StaticClass(), id));
}

void SliderHandler::BeginDrag(float v) const
{
    SliderState* state = State();
    state->grabPosition = MouseOffset();
    state->grabValue = v;
    state->dragging = true;
}

float SliderHandler::HandleMouseDown()
{
    Event& e = guisliders_detail::Current();
    if (!position.Contains(e.get_mousePosition()) || IsEmptyRange())
        return value;
    GUI::repeatedTroughSide = 0;
    GUIUtility::set_hotControl(id);
    e.Use();
    if (ThumbHitRect().Contains(e.get_mousePosition()))
    {
        BeginDrag(ClampedValue());
        return value;
    }
    GUI::set_changed(true);
    if (CanPage())
    {
        State()->dragging = false;
        GUI::set_nextRepeatTime(GUI::Now().AddMilliseconds(guisliders_detail::kFirstRepeatMs));
        GUI::repeatedTroughSide = TroughSideUnderMouse();
        return PagedValue();
    }
    const float v = ValueUnderMouse();
    BeginDrag(v);
    return Clamp(v);
}

float SliderHandler::HandleMouseDrag()
{
    if (GUIUtility::get_hotControl() != id)
        return value;
    SliderState* state = State();
    if (!state->dragging)
        return value;
    GUI::set_changed(true);
    guisliders_detail::Current().Use();
    const float ppu = PixelsPerUnit();
    if (ppu == 0.0f || !std::isfinite(ppu))
        return ClampedValue();
    const float v = state->grabValue + (MouseOffset() - state->grabPosition) / ppu;
    return std::isfinite(v) ? Clamp(v) : ClampedValue();
}

float SliderHandler::HandleMouseUp()
{
    if (GUIUtility::get_hotControl() == id)
    {
        guisliders_detail::Current().Use();
        GUIUtility::set_hotControl(0);
    }
    return value;
}

float SliderHandler::HandleRepaint()
{
    Event& e = guisliders_detail::Current();
    slider->Draw(position, GUIContent::none(), id);
    if (!IsEmptyRange())
        thumb->Draw(ThumbRect(), GUIContent::none(), id);
    if (GUIUtility::get_hotControl() != id || !position.Contains(e.get_mousePosition()) || IsEmptyRange())
        return value;
    if (ThumbRect().Contains(e.get_mousePosition()))
    {
        if (GUI::repeatedTroughSide != 0)
            GUIUtility::set_hotControl(0);
        return value;
    }
    GUI::InternalRepaintEditorWindow();
    const managed::DateTime now = GUI::Now();
    if (now.get_Ticks() < GUI::nextRepeatTime().get_Ticks() || TroughSideUnderMouse() != GUI::repeatedTroughSide)
        return value;
    GUI::set_nextRepeatTime(now.AddMilliseconds(guisliders_detail::kRepeatMs));
    if (CanPage())
    {
        State()->dragging = false;
        GUI::set_changed(true);
        return PagedValue();
    }
    return ClampedValue();
}

// ---- GUI controls

bool GUI::RepeatButton(const Rect& position, GUIContent* content, GUIStyle* style, int32_t focusType)
{
    GUIUtility::RequireGuiPass();
    const int32_t id = GUIUtility::GetControlID(repeatButtonHint(), focusType, position);
    Event& e = guisliders_detail::Current();
    switch (e.GetTypeForControl(id))
    {
        case 0:
            if (position.Contains(e.get_mousePosition()))
            {
                GUIUtility::set_hotControl(id);
                e.Use();
            }
            return false;
        case 1:
            if (GUIUtility::get_hotControl() != id)
                return false;
            GUIUtility::set_hotControl(0);
            e.Use();
            return position.Contains(e.get_mousePosition());
        case 7:
            if (style == nullptr)
                managed::ThrowNullReference();
            style->Draw(position, content, id, false);
            return id == GUIUtility::get_hotControl() && position.Contains(e.get_mousePosition());
        default:
            return false;
    }
}

float GUI::Slider(const Rect& position, float value, float size, float start, float end, GUIStyle* slider,
                  GUIStyle* thumb, bool horizontal, int32_t id)
{
    GUIUtility::RequireGuiPass();
    if (id == 0)
        id = GUIUtility::GetControlID(sliderHint(), 2, position);
    return SliderHandler(position, value, size, start, end, slider, thumb, horizontal, id).Handle();
}

float GUI::HorizontalSlider(const Rect& position, float value, float leftValue, float rightValue)
{
    GUISkin* skin = GetSkin();
    if (skin == nullptr)
        managed::ThrowNullReference();
    return HorizontalSlider(position, value, leftValue, rightValue, skin->GetSlot(GUISkin::kHorizontalSlider),
                            skin->GetSlot(GUISkin::kHorizontalSliderThumb));
}

float GUI::HorizontalSlider(const Rect& position, float value, float leftValue, float rightValue, GUIStyle* slider,
                            GUIStyle* thumb)
{
    return Slider(position, value, 0, leftValue, rightValue, slider, thumb, true, 0);
}

float GUI::HorizontalScrollbar(const Rect& position, float value, float size, float leftValue, float rightValue,
                               GUIStyle* style)
{
    namespace d = guisliders_detail;
    return ScrollbarCore(position, value, size, leftValue, rightValue, style, d::PartStyle(style, kScrollbarSuffixes[0]),
                         d::PartStyle(style, kScrollbarSuffixes[1]), d::PartStyle(style, kScrollbarSuffixes[2]), true);
}

float GUI::VerticalScrollbar(const Rect& position, float value, float size, float topValue, float bottomValue,
                             GUIStyle* style)
{
    namespace d = guisliders_detail;
    return ScrollbarCore(position, value, size, topValue, bottomValue, style, d::PartStyle(style, kScrollbarSuffixes[0]),
                         d::PartStyle(style, kScrollbarSuffixes[3]), d::PartStyle(style, kScrollbarSuffixes[4]), false);
}

float GUI::ScrollbarCore(const Rect& position, float value, float size, float firstValue, float secondValue,
                         GUIStyle* slider, GUIStyle* thumb, GUIStyle* firstArrow, GUIStyle* secondArrow, bool horizontal)
{
    GUIUtility::RequireGuiPass();
    const int32_t id = GUIUtility::GetControlID(sliderHint(), 2, position);
    if (firstArrow == nullptr || secondArrow == nullptr)
        managed::ThrowNullReference();
    Rect sliderRect, firstRect, secondRect;
    const float x = position.m_XMin, y = position.m_YMin, w = position.m_Width, h = position.m_Height;
    if (horizontal)
    {
        const float fw = firstArrow->get_fixedWidth(), sw = secondArrow->get_fixedWidth();
        sliderRect = Rect(x + fw, y, w - fw - sw, h);
        firstRect = Rect(x, y, fw, h);
        secondRect = Rect(x + w - sw, y, sw, h);
    }
    else
    {
        const float fh = firstArrow->get_fixedHeight(), sh = secondArrow->get_fixedHeight();
        sliderRect = Rect(x, y + fh, w, h - fh - sh);
        firstRect = Rect(x, y, w, fh);
        secondRect = Rect(x, y + h - sh, w, sh);
    }
    value = Slider(sliderRect, value, size, firstValue, secondValue, slider, thumb, horizontal, id);
    const int32_t typeAfterSlider = guisliders_detail::Current().get_type();
    const float direction = firstValue < secondValue ? 1.0f : -1.0f;
    if (ScrollerStepButton(id, firstRect, firstArrow))
        value -= scrollStep * direction;
    if (ScrollerStepButton(id, secondRect, secondArrow))
        value += scrollStep * direction;
    if (typeAfterSlider == 1 && guisliders_detail::Current().get_type() == 12)
        scrollControlId = 0;
    if (firstValue < secondValue)
        return guisliders_detail::ClampTo(value, firstValue, secondValue - size);
    return guisliders_detail::ClampTo(value, secondValue, firstValue - size);
}

bool GUI::ScrollerStepButton(int32_t scrollerID, const Rect& position, GUIStyle* style)
{
    if (!RepeatButton(position, GUIContent::none(), style, 2))
        return false;
    const bool firstPress = scrollControlId != scrollerID;
    scrollControlId = scrollerID;
    const managed::DateTime now = Now();
    bool step;
    if (firstPress)
    {
        step = true;
        set_nextRepeatTime(now.AddMilliseconds(guisliders_detail::kFirstRepeatMs));
    }
    else
    {
        step = now.get_Ticks() >= nextRepeatTime().get_Ticks();
        if (step)
            set_nextRepeatTime(now.AddMilliseconds(guisliders_detail::kRepeatMs));
    }
    if (guisliders_detail::Current().get_type() == 7)
        InternalRepaintEditorWindow();
    return step;
}
} // namespace QuarnEngine

// ---- Scroll views

namespace QuarnEngine
{
namespace guisliders_detail
{
typedef managed::Stack<managed::Ref<managed::Object>> RecordStack;

RecordStack& ScrollViews()
{
    static managed::Ref<RecordStack>* stack = nullptr;
    if (stack == nullptr)
    {
        stack = new managed::Ref<RecordStack>(managed::New<RecordStack>());
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(stack));
    }
    return **stack;
}

const ::RectOffset& Margin(GUIStyle* style)
{
    RectOffset* offset = style->get_margin();
    if (offset == nullptr || offset->m_Ptr == nullptr)
        managed::ThrowNullReference();
    return *static_cast<const ::RectOffset*>(offset->m_Ptr);
}
} // namespace guisliders_detail

int32_t GUI::ScrollViewDepth()
{
    return guisliders_detail::ScrollViews().Count();
}

Vector2 GUI::BeginScrollView(const Rect& position, Vector2 scrollPosition, const Rect& viewRect, bool alwaysShowHorizontal,
                             bool alwaysShowVertical, GUIStyle* horizontalScrollbar, GUIStyle* verticalScrollbar,
                             GUIStyle* background)
{
    namespace d = guisliders_detail;
    GUIUtility::RequireGuiPass();
    const int32_t id = GUIUtility::GetControlID(scrollViewHint(), 2);
    ScrollViewRecord* record =
        static_cast<ScrollViewRecord*>(GUIUtility::GetControlState(ScrollViewRecord::StaticClass(), id));
    if (record->apply)
    {
        scrollPosition = record->scrollPosition;
        record->apply = false;
    }
    record->position = position;
    record->scrollPosition = scrollPosition;
    record->viewRect = viewRect;
    record->visibleRect = Rect(viewRect.m_XMin, viewRect.m_YMin, position.m_Width, position.m_Height);
    d::ScrollViews().Push(managed::Ref<managed::Object>(record));
    Rect clip = position;
    Event& e = d::Current();
    const int32_t type = e.get_type();
    if (type == 8)
    {
        const int32_t hints[6] = {sliderHint(), repeatButtonHint(), repeatButtonHint(),
                                  sliderHint(), repeatButtonHint(), repeatButtonHint()};
        for (int32_t hint : hints)
            (void)GUIUtility::GetControlID(hint, 2);
    }
    else if (type != 12)
    {
        if (horizontalScrollbar == nullptr || verticalScrollbar == nullptr || background == nullptr)
            managed::ThrowNullReference();
        bool needsH = alwaysShowHorizontal, needsV = alwaysShowVertical;
        const float hRoom = horizontalScrollbar->get_fixedHeight() + float(d::Margin(horizontalScrollbar).top);
        const float vRoom = verticalScrollbar->get_fixedWidth() + float(d::Margin(verticalScrollbar).left);
        auto takeHorizontal = [&] {
            record->visibleRect.m_Height = position.m_Height - horizontalScrollbar->get_fixedHeight() +
                                           float(d::Margin(horizontalScrollbar).top);
            clip.m_Height -= hRoom;
            needsH = true;
        };
        if (needsH || viewRect.m_Width > clip.m_Width)
            takeHorizontal();
        if (needsV || viewRect.m_Height > clip.m_Height)
        {
            record->visibleRect.m_Width = position.m_Width - verticalScrollbar->get_fixedWidth() +
                                          float(d::Margin(verticalScrollbar).left);
            clip.m_Width -= vRoom;
            needsV = true;
            if (!needsH && viewRect.m_Width > clip.m_Width)
                takeHorizontal();
        }
        if (type == 7 && background != GUIStyle::none())
            background->Draw(position, position.Contains(e.get_mousePosition()), false, needsH && needsV, false);
        if (needsH && horizontalScrollbar != GUIStyle::none())
            scrollPosition.x = HorizontalScrollbar(
                Rect(position.m_XMin, position.m_YMin + position.m_Height - horizontalScrollbar->get_fixedHeight(),
                     clip.m_Width, horizontalScrollbar->get_fixedHeight()),
                scrollPosition.x, std::min(clip.m_Width, viewRect.m_Width), 0, viewRect.m_Width, horizontalScrollbar);
        else
        {
            (void)GUIUtility::GetControlID(sliderHint(), 2);
            (void)GUIUtility::GetControlID(repeatButtonHint(), 2);
            (void)GUIUtility::GetControlID(repeatButtonHint(), 2);
            scrollPosition.x = horizontalScrollbar != GUIStyle::none()
                                   ? 0.0f
                                   : d::ClampTo(scrollPosition.x, 0, std::max(viewRect.m_Width - position.m_Width, 0.0f));
        }
        if (needsV && verticalScrollbar != GUIStyle::none())
            scrollPosition.y = VerticalScrollbar(
                Rect(clip.m_XMin + clip.m_Width + float(d::Margin(verticalScrollbar).left), clip.m_YMin,
                     verticalScrollbar->get_fixedWidth(), clip.m_Height),
                scrollPosition.y, std::min(clip.m_Height, viewRect.m_Height), 0, viewRect.m_Height, verticalScrollbar);
        else
        {
            (void)GUIUtility::GetControlID(sliderHint(), 2);
            (void)GUIUtility::GetControlID(repeatButtonHint(), 2);
            (void)GUIUtility::GetControlID(repeatButtonHint(), 2);
            scrollPosition.y = verticalScrollbar != GUIStyle::none()
                                   ? 0.0f
                                   : d::ClampTo(scrollPosition.y, 0, std::max(viewRect.m_Height - position.m_Height, 0.0f));
        }
    }
    BeginClip(clip,
              Vector2{std::nearbyint(-scrollPosition.x - viewRect.m_XMin), std::nearbyint(-scrollPosition.y - viewRect.m_YMin)},
              Vector2{0, 0}, false);
    return scrollPosition;
}

void GUI::EndScrollView(bool handleScrollWheel)
{
    namespace d = guisliders_detail;
    GUIUtility::RequireGuiPass();
    ScrollViewRecord* record = static_cast<ScrollViewRecord*>(d::ScrollViews().Peek().Get());
    EndClip();
    managed::Ref<managed::Object> keep = d::ScrollViews().Pop();
    Event& e = d::Current();
    if (!handleScrollWheel || e.get_type() != 6 || !record->position.Contains(e.get_mousePosition()))
        return;
    const Vector2 delta = e.get_delta();
    Vector2& s = record->scrollPosition;
    s.x = d::ClampTo(s.x + delta.x * 20.0f, 0, record->viewRect.m_Width - record->visibleRect.m_Width);
    s.y = d::ClampTo(s.y + delta.y * 20.0f, 0, record->viewRect.m_Height - record->visibleRect.m_Height);
    if (s.x < 0)
        s.x = 0;
    if (s.y < 0)
        s.y = 0;
    record->apply = true;
    e.Use();
}
} // namespace QuarnEngine
