#include "bridge/DialogManager.h"

#include "bridge/ViewControllerFinder.h"
#include "platform/pal/AlertController.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Presentation.h"

#include <deque>
#include <memory>

namespace velmoraios
{
namespace dialogmanager_detail
{
// Main thread only, as the dialogs are.
bool g_Ended = false;

std::deque<std::shared_ptr<pal::ViewController>>& Waiting()
{
    static auto* waiting = new std::deque<std::shared_ptr<pal::ViewController>>();
    return *waiting;
}

// The listener, then the next waiting alert: the tap has already dismissed this one.
DialogManager::Listener ThenNext(DialogManager::Listener listener)
{
    return [listener = std::move(listener)] {
        if (listener)
            listener();
        DialogManager::presentWaiting();
    };
}

void Present(const std::shared_ptr<pal::AlertController>& alert)
{
    // An alert the platform could not show (or whose box was closed with no button to stand
    // for) answers no listener, but the line goes on.
    alert->SetAbandonedHandler([] { DialogManager::presentWaiting(); });
    if (g_Ended)
    {
        pal::Log(pal::LogLevel::kInfo, "DialogManager: \"%s\" asked for after the client's end is not shown",
                 alert->Title().c_str());
        return;
    }
    if (Waiting().size() >= DialogManager::kMaxWaitingDialogs)
    {
        pal::Log(pal::LogLevel::kWarning, "DialogManager: %zu dialogs already wait; \"%s\" is dropped",
                 Waiting().size(), alert->Title().c_str());
        return;
    }
    DialogManager::presentOrWait(alert);
}
} // namespace dialogmanager_detail

void DialogManager::presentWaiting()
{
    auto& waiting = dialogmanager_detail::Waiting();
    while (!waiting.empty() && !dialogmanager_detail::g_Ended)
    {
        pal::ViewController* top = ViewControllerFinder::findActivityViewController();
        if (!top || top->PresentedViewController())
            return;
        std::shared_ptr<pal::ViewController> next = waiting.front();
        waiting.pop_front();
        // Presenting may answer at once (a backend that cannot show it abandons it): then the
        // one after it is tried.
        pal::PresentModally(*top, next, true);
    }
}

void DialogManager::presentOrWait(std::shared_ptr<pal::ViewController> controller)
{
    pal::ViewController* top = ViewControllerFinder::findActivityViewController();
    if (!top || !controller || dialogmanager_detail::g_Ended)
        return;
    auto& waiting = dialogmanager_detail::Waiting();
    // Behind those already waiting too, so that they appear in the order asked.
    if (top->PresentedViewController() || !waiting.empty())
    {
        waiting.push_back(std::move(controller));
        presentWaiting();
        return;
    }
    pal::PresentModally(*top, std::move(controller), true);
}

size_t DialogManager::waitingCountForTesting()
{
    return dialogmanager_detail::Waiting().size();
}

void DialogManager::endForExit()
{
    dialogmanager_detail::g_Ended = true;
    dialogmanager_detail::Waiting().clear();
}

bool DialogManager::endedForExit()
{
    return dialogmanager_detail::g_Ended;
}

void DialogManager::ResetForTesting()
{
    dialogmanager_detail::Waiting().clear();
    dialogmanager_detail::g_Ended = false;
}

void DialogManager::showMessage(const std::string& title, const std::string& message, const std::string& buttonLabel,
                                Listener buttonListener)
{
    std::shared_ptr<pal::AlertController> alert =
        pal::AlertController::Make(title, message, pal::AlertControllerStyle::kAlert);
    alert->AddAction(pal::AlertAction{buttonLabel, pal::AlertActionStyle::kDefault,
                                      dialogmanager_detail::ThenNext(std::move(buttonListener))});
    dialogmanager_detail::Present(alert);
}

void DialogManager::showConfirm(const std::string& title, const std::string& message, const std::string& confirmLabel,
                                Listener confirmListener, const std::string& cancelLabel, Listener cancelListener)
{
    std::shared_ptr<pal::AlertController> alert =
        pal::AlertController::Make(title, message, pal::AlertControllerStyle::kAlert);
    alert->AddAction(pal::AlertAction{cancelLabel, pal::AlertActionStyle::kCancel,
                                      dialogmanager_detail::ThenNext(std::move(cancelListener))});
    alert->AddAction(pal::AlertAction{confirmLabel, pal::AlertActionStyle::kDefault,
                                      dialogmanager_detail::ThenNext(std::move(confirmListener))});
    dialogmanager_detail::Present(alert);
}
} // namespace velmoraios
