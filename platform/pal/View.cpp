#include "platform/pal/View.h"

#include "platform/pal/GLContext.h"
#include "platform/pal/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace pal
{
namespace view_detail
{
// One axis of autoresizing: the margins and size before, the flexible parts, the change.
void ResizeAxis(double* origin, double* size, double superBefore, double superAfter, bool flexLeading,
                bool flexSize, bool flexTrailing)
{
    double delta = superAfter - superBefore;
    double leading = *origin;
    double trailing = superBefore - *origin - *size;
    double flexibleSpan = (flexLeading ? leading : 0.0) + (flexSize ? *size : 0.0) + (flexTrailing ? trailing : 0.0);
    int flexibleParts = int(flexLeading) + int(flexSize) + int(flexTrailing);
    if (flexibleParts == 0 || delta == 0.0)
        return;
    auto share = [&](bool flexible, double part) {
        if (!flexible)
            return 0.0;
        return flexibleSpan > 0.0 ? delta * part / flexibleSpan : delta / flexibleParts;
    };
    double newLeading = leading + share(flexLeading, leading);
    double newSize = *size + share(flexSize, *size);
    *origin = newLeading;
    *size = std::max(newSize, 0.0);
}

std::atomic<int64_t> g_StatusBarOrientation{kOrientationUnknown};
std::atomic<int64_t> g_DeviceOrientation{kOrientationUnknown};
std::atomic<StatusBarOrientationHook> g_StatusBarHook{nullptr};
std::atomic<int> g_OrientationNotifiers{0};
std::atomic<bool> g_AnimationsEnabled{true};

std::recursive_mutex& DrawnStateMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Quarter turns of each interface orientation from portrait.
int QuarterTurns(int64_t orientation)
{
    switch (orientation)
    {
    case kOrientationPortraitUpsideDown:
        return 2;
    case kOrientationLandscapeRight:
        return 1;
    case kOrientationLandscapeLeft:
        return -1;
    default:
        return 0;
    }
}
} // namespace view_detail

ViewDrawnStateLock::ViewDrawnStateLock()
{
    view_detail::DrawnStateMutex().lock();
}

ViewDrawnStateLock::~ViewDrawnStateLock()
{
    view_detail::DrawnStateMutex().unlock();
}

bool IsLandscape(int64_t orientation)
{
    return orientation == kOrientationLandscapeRight || orientation == kOrientationLandscapeLeft;
}

View::View() : View(ViewKind::kPlain, Rect())
{
}

View::View(const Rect& frame) : View(ViewKind::kPlain, frame)
{
}

View::View(ViewKind kind, const Rect& frame) : m_Kind(kind)
{
    m_Bounds = MakeRect(0.0, 0.0, frame.size.width, frame.size.height);
    m_Center = Point{frame.origin.x + frame.size.width / 2.0, frame.origin.y + frame.size.height / 2.0};
}

View::~View()
{
    if (m_Controller && m_Controller->m_View == this)
        m_Controller->m_View = nullptr;
    ViewDrawnStateLock lock;
    RemoveFromSuperview();
    for (View* child : m_Subviews)
        child->m_Superview = nullptr;
}

Rect View::Frame() const
{
    Rect centred = MakeRect(-m_Bounds.size.width / 2.0, -m_Bounds.size.height / 2.0, m_Bounds.size.width,
                            m_Bounds.size.height);
    Rect r = ApplyTransform(centred, m_Transform);
    r.origin.x += m_Center.x;
    r.origin.y += m_Center.y;
    return r;
}

void View::SetFrame(const Rect& frame)
{
    ViewDrawnStateLock lock;
    m_Center = Point{frame.origin.x + frame.size.width / 2.0, frame.origin.y + frame.size.height / 2.0};
    SetBounds(MakeRect(m_Bounds.origin.x, m_Bounds.origin.y, frame.size.width, frame.size.height));
}

void View::SetBounds(const Rect& bounds)
{
    ViewDrawnStateLock lock;
    Size oldSize = m_Bounds.size;
    m_Bounds = bounds;
    if (oldSize != bounds.size)
    {
        if (m_AutoresizesSubviews)
            ResizeSubviews(oldSize);
        SetNeedsLayout();
    }
}

void View::SetCenter(const Point& center)
{
    ViewDrawnStateLock lock;
    m_Center = center;
}

void View::SetTransform(const AffineTransform& transform)
{
    ViewDrawnStateLock lock;
    m_Transform = transform;
}

void View::SetHidden(bool hidden)
{
    ViewDrawnStateLock lock;
    m_Hidden = hidden;
}

void View::ResizeSubviews(const Size& oldSize)
{
    for (View* child : m_Subviews)
    {
        uint32_t mask = child->m_AutoresizingMask;
        if (mask == kAutoresizingNone)
            continue;
        Rect f = child->Frame();
        view_detail::ResizeAxis(&f.origin.x, &f.size.width, oldSize.width, m_Bounds.size.width,
                                mask & kAutoresizingFlexibleLeftMargin, mask & kAutoresizingFlexibleWidth,
                                mask & kAutoresizingFlexibleRightMargin);
        view_detail::ResizeAxis(&f.origin.y, &f.size.height, oldSize.height, m_Bounds.size.height,
                                mask & kAutoresizingFlexibleTopMargin, mask & kAutoresizingFlexibleHeight,
                                mask & kAutoresizingFlexibleBottomMargin);
        child->SetFrame(f);
    }
}

void View::SetContentScaleFactor(double scale)
{
    if (!(scale > 0.0 && std::isfinite(scale)))
        return;
    ViewDrawnStateLock lock;
    m_ContentScale = scale;
}

void View::AddSubview(View* view)
{
    if (!view || view == this || IsDescendantOf(view))
        return;
    ViewDrawnStateLock lock;
    view->RemoveFromSuperview();
    view->m_Superview = this;
    m_Subviews.push_back(view);
    view->SetNeedsLayout();
}

void View::RemoveFromSuperview()
{
    ViewDrawnStateLock lock;
    if (!m_Superview)
        return;
    auto& siblings = m_Superview->m_Subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_Superview = nullptr;
}

void View::BringSubviewToFront(View* view)
{
    ViewDrawnStateLock lock;
    auto it = std::find(m_Subviews.begin(), m_Subviews.end(), view);
    if (it == m_Subviews.end())
        return;
    m_Subviews.erase(it);
    m_Subviews.push_back(view);
}

Window* View::GetWindow() const
{
    // A present on the render thread finds its window through this.
    ViewDrawnStateLock lock;
    const View* top = this;
    while (top->m_Superview)
        top = top->m_Superview;
    return const_cast<View*>(top)->AsWindow();
}

bool View::IsDescendantOf(const View* ancestor) const
{
    for (const View* v = this; v; v = v->m_Superview)
        if (v == ancestor)
            return true;
    return false;
}

void View::LayoutIfNeeded()
{
    if (m_NeedsLayout)
    {
        m_NeedsLayout = false;
        LayoutSubviews();
    }
    std::vector<View*> children = m_Subviews;
    for (View* child : children)
        if (std::find(m_Subviews.begin(), m_Subviews.end(), child) != m_Subviews.end())
            child->LayoutIfNeeded();
}

void View::LayoutSubviews()
{
    if (m_LayoutCallback)
        m_LayoutCallback(*this);
}

GLESLayer* View::MakeGLESLayer()
{
    if (!m_Layer)
        m_Layer.reset(new GLESLayer(this));
    return m_Layer.get();
}

ViewController::ViewController() = default;

void ViewController::SetView(View* view)
{
    if (m_View && m_View->m_Controller == this)
        m_View->m_Controller = nullptr;
    m_View = view;
    if (view)
        view->m_Controller = this;
}

ViewController::~ViewController()
{
    if (m_View && m_View->m_Controller == this)
        m_View->m_Controller = nullptr;
    if (m_Presenting)
        m_Presenting->m_Presented = nullptr;
    if (m_Presented)
        m_Presented->m_Presenting = nullptr;
}

int64_t ViewController::InterfaceOrientation() const
{
    return GetStatusBarOrientation();
}

void ViewController::ViewWillTransitionToSize(const Size&, const TransitionCoordinator*)
{
}

void ViewController::ViewWillAppear(bool)
{
}

void ViewController::ViewDidAppear(bool)
{
}

void ViewController::ViewWillDisappear(bool)
{
}

void ViewController::ViewDidDisappear(bool)
{
}

void ViewController::PresentViewController(ViewController* controller)
{
    if (controller == this)
        return;
    DismissViewController();
    if (!controller)
        return;
    if (controller->m_Presenting)
        controller->m_Presenting->m_Presented = nullptr;
    m_Presented = controller;
    controller->m_Presenting = this;
}

void ViewController::DismissViewController()
{
    if (m_Presented)
        m_Presented->m_Presenting = nullptr;
    m_Presented = nullptr;
}

int64_t GetStatusBarOrientation()
{
    return view_detail::g_StatusBarOrientation.load();
}

void SetStatusBarOrientation(int64_t orientation)
{
    int64_t old = view_detail::g_StatusBarOrientation.exchange(orientation);
    StatusBarOrientationHook hook = view_detail::g_StatusBarHook.load();
    if (hook && old != orientation)
        hook(old, orientation);
}

StatusBarOrientationHook SetStatusBarOrientationHook(StatusBarOrientationHook hook)
{
    return view_detail::g_StatusBarHook.exchange(hook);
}

int64_t GetDeviceOrientation()
{
    return view_detail::g_DeviceOrientation.load();
}

const char* const kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

void SetDeviceOrientation(int64_t orientation)
{
    int64_t old = view_detail::g_DeviceOrientation.exchange(orientation);
    if (old != orientation && view_detail::g_OrientationNotifiers.load() > 0)
        NotificationCenter::Default().Post(kDeviceOrientationDidChangeNotification);
}

void BeginGeneratingDeviceOrientationNotifications()
{
    ++view_detail::g_OrientationNotifiers;
}

void EndGeneratingDeviceOrientationNotifications()
{
    int count = view_detail::g_OrientationNotifiers.load();
    while (count > 0 && !view_detail::g_OrientationNotifiers.compare_exchange_weak(count, count - 1))
    {
    }
}

bool IsGeneratingDeviceOrientationNotifications()
{
    return view_detail::g_OrientationNotifiers.load() > 0;
}

void SetAnimationsEnabled(bool enabled)
{
    view_detail::g_AnimationsEnabled.store(enabled);
}

bool AreAnimationsEnabled()
{
    return view_detail::g_AnimationsEnabled.load();
}

int64_t OrientationForShape(double width, double height, int64_t current)
{
    bool landscape = width > height;
    if (current >= kOrientationPortrait && current <= kOrientationLandscapeLeft && IsLandscape(current) == landscape)
        return current;
    return landscape ? kOrientationLandscapeRight : kOrientationPortrait;
}

AffineTransform RotationBetweenOrientations(int64_t from, int64_t to)
{
    int turns = view_detail::QuarterTurns(to) - view_detail::QuarterTurns(from);
    turns = ((turns % 4) + 4) % 4; // 0..3
    if (turns == 3)
        turns = -1;
    if (turns == 0)
        return AffineTransform::Identity();
    // Exact values for quarter turns, so that the angle read back is exact.
    AffineTransform t;
    t.a = t.d = turns == 2 ? -1.0 : 0.0;
    t.b = turns == 1 ? 1.0 : turns == -1 ? -1.0 : 0.0;
    t.c = -t.b;
    if (turns == 2)
        t.b = t.c = 0.0;
    return t;
}
} // namespace pal
