// The view handling of the application delegate: the main view, the root controllers (one
// autorotating, four fixed), switching between them and carrying out the engine's orientation
// requests.
#include "Classes/QuarnAppController.h"

#include "Classes/EngineEntryPoints.h"
#include "Classes/UI/KeyboardDelegate.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/UI/QuarnView.h"
#include "platform/pal/Assertion.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"

namespace quarnappcontrollerviewhandling_detail
{
const char* const kSource = "Classes/UI/QuarnAppController+ViewHandling";
} // namespace quarnappcontrollerviewhandling_detail

std::unique_ptr<QuarnView> QuarnAppController::CreateQuarnView()
{
    return QuarnView::InitFromMainScreen();
}

pal::ViewController* QuarnAppController::CreateAutorotatingQuarnViewController()
{
    m_ViewControllerForOrientation[0].reset(new QuarnDefaultViewController());
    return m_ViewControllerForOrientation[0].get();
}

std::unique_ptr<pal::ViewController> QuarnAppController::CreateQuarnViewControllerForOrientation(int64_t orientation)
{
    if (orientation < 1 || orientation > 4)
    {
        pal::ReportAssertionFailure("createQuarnViewControllerForOrientation:",
                                    quarnappcontrollerviewhandling_detail::kSource, __LINE__, "%s",
                                    "bad UIInterfaceOrientation provided");
        return nullptr;
    }
    return std::unique_ptr<pal::ViewController>(new QuarnFixedOrientationViewController(orientation));
}

pal::ViewController* QuarnAppController::CreateRootViewControllerForOrientation(int64_t orientation)
{
    if (orientation == 0)
    {
        pal::ReportAssertionFailure("createRootViewControllerForOrientation:",
                                    quarnappcontrollerviewhandling_detail::kSource, __LINE__, "%s",
                                    "Bad UIInterfaceOrientation provided");
        // The window still needs a root controller: the autorotating one.
        if (!m_ViewControllerForOrientation[0])
            CreateAutorotatingQuarnViewController();
        return m_ViewControllerForOrientation[0].get();
    }
    if (orientation < 0 || orientation > 4)
        return nullptr;
    if (!m_ViewControllerForOrientation[orientation])
        m_ViewControllerForOrientation[orientation] = CreateQuarnViewControllerForOrientation(orientation);
    return m_ViewControllerForOrientation[orientation].get();
}

pal::ViewController* QuarnAppController::CreateRootViewController()
{
    pal::ViewController* controller = nullptr;
    if (IsAutorotating())
    {
        if (!m_ViewControllerForOrientation[0])
            CreateAutorotatingQuarnViewController();
        controller = m_ViewControllerForOrientation[0].get();
    }
    else
    {
        controller = CreateRootViewControllerForOrientation(ConvertToIosOrientation(GetRequestedOrientation()));
    }
    if (m_CurOrientation == 0 && controller != nullptr)
        UpdateAppOrientation(controller->InterfaceOrientation());
    return controller;
}

pal::ViewController* QuarnAppController::CreateSecondaryAutorotatingViewController()
{
    if (!m_SecondaryAutorotatingViewController)
        m_SecondaryAutorotatingViewController.reset(new QuarnDefaultViewController());
    std::swap(m_SecondaryAutorotatingViewController, m_ViewControllerForOrientation[0]);
    return m_ViewControllerForOrientation[0].get();
}

pal::ViewController* QuarnAppController::ControllerForOrientation(int64_t orientation) const
{
    return orientation >= 0 && orientation <= 4 ? m_ViewControllerForOrientation[orientation].get() : nullptr;
}

pal::ViewController* QuarnAppController::TopMostController() const
{
    pal::ViewController* top = m_Window ? m_Window->RootViewController() : nullptr;
    while (top != nullptr && top->PresentedViewController() != nullptr)
        top = top->PresentedViewController();
    return top;
}

void QuarnAppController::WillStartWithViewController(pal::ViewController* controller)
{
    if (m_QuarnView)
    {
        pal::Screen* screen = pal::GetMainScreen();
        m_QuarnView->SetContentScaleFactor(screen != nullptr ? screen->Scale() : 1.0);
        m_QuarnView->SetAutoresizingMask(pal::kAutoresizingFlexibleWidth | pal::kAutoresizingFlexibleHeight);
    }
    m_RootView = m_QuarnView.get();
    m_RootController = controller;
    if (controller != nullptr)
        controller->SetView(m_RootView);
}

void QuarnAppController::TransitionToViewController(pal::ViewController* controller)
{
    WillTransitionToViewController(controller, m_RootController);
    if (m_Window)
        m_Window->SetHidden(true);
    if (m_RootController != nullptr)
        m_RootController->SetView(nullptr);
    if (m_Window)
        m_Window->SetRootViewController(nullptr);
    if (m_Window)
        m_Window->SetRootViewController(controller);
    m_RootController = controller;
    if (controller != nullptr)
    {
        controller->SetView(m_RootView);
        controller->ViewWillAppear(false);
    }
    if (m_Window)
    {
        m_Window->SetHidden(false);
        m_Window->MakeKeyAndVisible();
        m_Window->LayoutSubviews();
    }
}

void QuarnAppController::InterfaceWillChangeOrientationTo(int64_t orientation)
{
    const int64_t old = m_CurOrientation;
    m_CurOrientation = orientation;
    if (m_QuarnView)
        m_QuarnView->WillRotateToOrientation(orientation, old);
}

void QuarnAppController::InterfaceDidChangeOrientationFrom(int64_t)
{
    if (m_QuarnView)
        m_QuarnView->DidRotate();
}

void QuarnAppController::UpdateAppOrientation(int64_t orientation)
{
    m_CurOrientation = orientation;
    if (m_QuarnView)
    {
        m_QuarnView->WillRotateToOrientation(orientation, 0);
        m_QuarnView->DidRotate();
    }
}

void QuarnAppController::OrientInterface(int64_t orientation)
{
    const int64_t old = m_CurOrientation;
    if (orientation == old && m_RootController != m_ViewControllerForOrientation[0].get())
        return;
    if (GetQuarnAppFlags().appReady)
        PrepareForReorientation();
    KeyboardDelegate::StartReorientation();
    InterfaceWillChangeOrientationTo(orientation);
    TransitionToViewController(CreateRootViewControllerForOrientation(orientation));
    InterfaceDidChangeOrientationFrom(old);
    // The window takes the new orientation's shape.
    pal::SetStatusBarOrientation(orientation);
    KeyboardDelegate::FinishReorientation();
}

bool QuarnAppController::IsCurrentInterfaceOrientationDisabled() const
{
    if (!IsAutorotating())
        return false;
    return !IsOrientationEnabledForAutorotation(ConvertToQuarnOrientation(m_CurOrientation));
}

void QuarnAppController::ForceAutorotatingControllerToRefreshEnabledOrientationsIfNeeded()
{
    if (!IsAutorotating())
        return;
    if (!IsCurrentInterfaceOrientationDisabled())
        return; // the window system asks the controller again on the next rotation
    TransitionToViewController(CreateSecondaryAutorotatingViewController());
}

void QuarnAppController::CheckOrientationRequest()
{
    if (!IsOrientationRequestPending())
        return;
    if (IsAutorotating())
    {
        if (m_RootController == m_ViewControllerForOrientation[0].get() && m_RootController != nullptr)
            ForceAutorotatingControllerToRefreshEnabledOrientationsIfNeeded();
        else
            TransitionToViewController(CreateRootViewController());
    }
    else
    {
        OrientQuarn(ConvertToIosOrientation(GetRequestedOrientation()));
    }
    ClearOrientationRequest();
}
