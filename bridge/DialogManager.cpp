#include "bridge/DialogManager.h"

#include "bridge/ViewControllerFinder.h"
#include "platform/pal/AlertController.h"
#include "platform/pal/Presentation.h"

namespace velmoraios
{
namespace dialogmanager_detail
{
void Present(const std::shared_ptr<pal::AlertController>& alert)
{
    pal::ViewController* top = ViewControllerFinder::findActivityViewController();
    if (!top)
        return;
    pal::PresentModally(*top, alert, true);
}
} // namespace dialogmanager_detail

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
