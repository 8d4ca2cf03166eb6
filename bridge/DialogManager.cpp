#include "bridge/DialogManager.h"

#include "bridge/ViewControllerFinder.h"
#include "platform/pal/AlertController.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Presentation.h"

#include <memory>

namespace velmoraios
{
namespace dialogmanager_detail
{
// Main thread only, as the dialogs are.
bool g_Ended = false;

void Present(const std::shared_ptr<pal::AlertController>& alert)
{
    if (g_Ended)
    {
        pal::Log(pal::LogLevel::kInfo, "DialogManager: \"%s\" asked for after the client's end is not shown",
                 alert->Title().c_str());
        return;
    }
    pal::ViewController* top = ViewControllerFinder::findActivityViewController();
    if (!top)
        return;
    // Over a controller that already presents one (another dialog, the picker) the presentation
    // refuses it, logged: the script's binding keeps only the latest dialog's actions, which the
    // tap of the one up already runs, so a dialog shown later would answer them a second time.
    pal::PresentModally(*top, alert, true);
}
} // namespace dialogmanager_detail

void DialogManager::endForExit()
{
    dialogmanager_detail::g_Ended = true;
}

bool DialogManager::endedForExit()
{
    return dialogmanager_detail::g_Ended;
}

void DialogManager::ResetForTesting()
{
    dialogmanager_detail::g_Ended = false;
}

void DialogManager::showMessage(const std::string& title, const std::string& message, const std::string& buttonLabel,
                                Listener buttonListener)
{
    std::shared_ptr<pal::AlertController> alert =
        pal::AlertController::Make(title, message, pal::AlertControllerStyle::kAlert);
    alert->AddAction(pal::AlertAction{buttonLabel, pal::AlertActionStyle::kDefault, std::move(buttonListener)});
    dialogmanager_detail::Present(alert);
}

void DialogManager::showConfirm(const std::string& title, const std::string& message, const std::string& confirmLabel,
                                Listener confirmListener, const std::string& cancelLabel, Listener cancelListener)
{
    std::shared_ptr<pal::AlertController> alert =
        pal::AlertController::Make(title, message, pal::AlertControllerStyle::kAlert);
    alert->AddAction(pal::AlertAction{cancelLabel, pal::AlertActionStyle::kCancel, std::move(cancelListener)});
    alert->AddAction(pal::AlertAction{confirmLabel, pal::AlertActionStyle::kDefault, std::move(confirmListener)});
    dialogmanager_detail::Present(alert);
}
} // namespace velmoraios
