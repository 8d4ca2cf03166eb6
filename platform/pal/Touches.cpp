#include "platform/pal/Touches.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/pal/View.h"
#include "platform/pal/Window.h"

namespace pal
{
namespace touches_detail
{
TouchHandler& Handler()
{
    static TouchHandler handler;
    return handler;
}

bool RectContains(const Rect& r, const Point& p)
{
    return p.x >= r.origin.x && p.y >= r.origin.y && p.x < r.origin.x + r.size.width &&
           p.y < r.origin.y + r.size.height;
}

View* HitTestIn(View& view, const Point& inWindow)
{
    const std::vector<View*>& subviews = view.Subviews();
    // Front-most first: the last subview is drawn on top.
    for (size_t i = subviews.size(); i > 0; --i)
    {
        View* sub = subviews[i - 1];
        if (sub->Hidden())
            continue;
        Point local;
        if (!ConvertFromWindow(*sub, inWindow, &local) || !RectContains(sub->Bounds(), local))
            continue;
        return HitTestIn(*sub, inWindow);
    }
    return &view;
}
} // namespace touches_detail

Point Touch::LocationInView(const View* view) const
{
    Point p = m_Location;
    if (view != nullptr && view->GetWindow() == m_Window && m_Window != nullptr)
        ConvertFromWindow(*view, m_Location, &p);
    return p;
}

Point Touch::PreviousLocationInView(const View* view) const
{
    Point p = m_PreviousLocation;
    if (view != nullptr && view->GetWindow() == m_Window && m_Window != nullptr)
        ConvertFromWindow(*view, m_PreviousLocation, &p);
    return p;
}

void Touch::Begin(Window* window, View* view, const Point& inWindow, double time, int32_t tapCount, int32_t type,
                  double force)
{
    m_Window = window;
    m_View = view;
    m_Location = inWindow;
    m_PreviousLocation = inWindow;
    m_Phase = kTouchPhaseBegan;
    m_Timestamp = time;
    m_TapCount = tapCount;
    m_Type = type;
    m_Force = force;
}

void Touch::Update(int32_t phase, const Point& inWindow, double time, double force)
{
    m_PreviousLocation = m_Location;
    m_Location = inWindow;
    m_Phase = phase;
    m_Timestamp = time;
    m_Force = force;
}

void SetTouchHandler(TouchHandler handler)
{
    touches_detail::Handler() = std::move(handler);
}

bool ConvertFromWindow(const View& view, const Point& inWindow, Point* inBounds)
{
    std::vector<const View*> chain;
    const View* v = &view;
    while (v->Superview())
    {
        chain.push_back(v);
        v = v->Superview();
    }
    if (!const_cast<View*>(v)->AsWindow())
        return false;
    Point p{inWindow.x + v->Bounds().origin.x, inWindow.y + v->Bounds().origin.y};
    // Down from the window: superview space to the view's centred space, through the inverse
    // transform, then to its bounds.
    for (size_t i = chain.size(); i > 0; --i)
    {
        const View* c = chain[i - 1];
        Rect b = c->Bounds();
        Point centred{p.x - c->Center().x, p.y - c->Center().y};
        Point unmoved = ApplyTransform(centred, Invert(c->Transform()));
        p = Point{unmoved.x + b.origin.x + b.size.width / 2.0, unmoved.y + b.origin.y + b.size.height / 2.0};
    }
    *inBounds = p;
    return true;
}

View* HitTest(Window& window, const Point& inWindow)
{
    Rect b = window.Bounds();
    Point local{inWindow.x + b.origin.x, inWindow.y + b.origin.y};
    if (!touches_detail::RectContains(b, local))
        return nullptr;
    return touches_detail::HitTestIn(window, inWindow);
}

// ---- the tracker ----------------------------------------------------------------------------
TouchTracker& GetTouchTracker()
{
    static TouchTracker tracker;
    return tracker;
}

TouchTracker::Live* TouchTracker::Find(int64_t key)
{
    for (Live& l : m_Live)
        if (l.key == key)
            return &l;
    return nullptr;
}

void TouchTracker::Remove(int64_t key)
{
    for (size_t i = 0; i < m_Live.size(); ++i)
        if (m_Live[i].key == key)
        {
            m_Live.erase(m_Live.begin() + ptrdiff_t(i));
            return;
        }
}

void TouchTracker::Deliver(TouchEventKind kind, const TouchRef& touch)
{
    TouchSet touches{touch};
    TouchSet all;
    all.reserve(m_Live.size());
    for (const Live& l : m_Live)
        all.push_back(l.touch);
    // Copied: a handler may replace itself.
    TouchHandler handler = touches_detail::Handler();
    if (handler)
        handler(kind, touches, all);
}

void TouchTracker::PointerDown(Window& window, const Point& inWindow, int32_t clicks, double time)
{
    if (Find(-1) != nullptr)
        return; // already down
    View* view = HitTest(window, inWindow);
    if (view == nullptr)
        return; // outside the window: no touch
    TouchRef touch = std::make_shared<Touch>();
    touch->Begin(&window, view, inWindow, time, clicks < 1 ? 1 : clicks, kTouchTypeDirect, 1.0);
    m_Live.push_back(Live{-1, touch});
    Deliver(TouchEventKind::kBegan, touch);
}

void TouchTracker::PointerMoved(const Point& inWindow, double time)
{
    Live* l = Find(-1);
    if (l == nullptr)
        return; // hovering is not touching
    TouchRef touch = l->touch;
    touch->Update(kTouchPhaseMoved, inWindow, time, 1.0);
    Deliver(TouchEventKind::kMoved, touch);
}

void TouchTracker::PointerUp(const Point& inWindow, double time)
{
    Live* l = Find(-1);
    if (l == nullptr)
        return;
    TouchRef touch = l->touch;
    touch->Update(kTouchPhaseEnded, inWindow, time, 1.0);
    Deliver(TouchEventKind::kEnded, touch);
    Remove(-1);
}

void TouchTracker::FingerDown(int64_t finger, Window& window, const Point& inWindow, double pressure, double time)
{
    if (finger < 0 || Find(finger) != nullptr)
        return;
    View* view = HitTest(window, inWindow);
    if (view == nullptr)
        return;
    TouchRef touch = std::make_shared<Touch>();
    touch->Begin(&window, view, inWindow, time, 1, kTouchTypeDirect, pressure);
    m_Live.push_back(Live{finger, touch});
    Deliver(TouchEventKind::kBegan, touch);
}

void TouchTracker::FingerMoved(int64_t finger, const Point& inWindow, double pressure, double time)
{
    Live* l = Find(finger);
    if (l == nullptr)
        return;
    TouchRef touch = l->touch;
    touch->Update(kTouchPhaseMoved, inWindow, time, pressure);
    Deliver(TouchEventKind::kMoved, touch);
}

void TouchTracker::FingerUp(int64_t finger, const Point& inWindow, double time)
{
    Live* l = Find(finger);
    if (l == nullptr)
        return;
    TouchRef touch = l->touch;
    touch->Update(kTouchPhaseEnded, inWindow, time, touch->Force());
    Deliver(TouchEventKind::kEnded, touch);
    Remove(finger);
}

void TouchTracker::CancelAll(double time)
{
    while (!m_Live.empty())
    {
        Live l = m_Live.back();
        l.touch->Update(kTouchPhaseCancelled, l.touch->LocationInWindow(), time, l.touch->Force());
        Deliver(TouchEventKind::kCancelled, l.touch);
        m_Live.pop_back();
    }
}

// ---- the test backend -----------------------------------------------------------------------
bool ReplayTouchScript(const std::string& script, Window& window, const std::function<void()>& frame,
                       std::string* error)
{
    TouchTracker& tracker = GetTouchTracker();
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream in(line);
        std::string first;
        if (!(in >> first) || first[0] == '#')
            continue;
        if (first == "frame")
        {
            if (frame)
                frame();
            continue;
        }
        char* end = nullptr;
        double time = std::strtod(first.c_str(), &end);
        std::string verb;
        bool ok = end != nullptr && *end == '\0' && bool(in >> verb);
        double x = 0.0, y = 0.0, extra = 0.0;
        int64_t id = 0;
        if (ok && verb == "down")
        {
            ok = bool(in >> x >> y);
            int32_t clicks = 1;
            if (ok && !(in >> clicks))
                clicks = 1;
            if (ok)
                tracker.PointerDown(window, Point{x, y}, clicks, time);
        }
        else if (ok && (verb == "move" || verb == "up"))
        {
            ok = bool(in >> x >> y);
            if (ok && verb == "move")
                tracker.PointerMoved(Point{x, y}, time);
            else if (ok)
                tracker.PointerUp(Point{x, y}, time);
        }
        else if (ok && (verb == "finger-down" || verb == "finger-move"))
        {
            ok = bool(in >> id >> x >> y);
            if (ok && !(in >> extra))
                extra = 1.0;
            if (ok && verb == "finger-down")
                tracker.FingerDown(id, window, Point{x, y}, extra, time);
            else if (ok)
                tracker.FingerMoved(id, Point{x, y}, extra, time);
        }
        else if (ok && verb == "finger-up")
        {
            ok = bool(in >> id >> x >> y);
            if (ok)
                tracker.FingerUp(id, Point{x, y}, time);
        }
        else if (ok && verb == "cancel")
            tracker.CancelAll(time);
        else
            ok = false;
        if (!ok)
        {
            if (error != nullptr)
                *error = line;
            return false;
        }
    }
    return true;
}

bool ReplayTouchFile(const std::string& path, Window& window, const std::function<void()>& frame, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        if (error != nullptr)
            *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ReplayTouchScript(text.str(), window, frame, error);
}
} // namespace pal
