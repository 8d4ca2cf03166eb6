#include "platform/pal/AlertController.h"

#include "platform/pal/Application.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/RunLoop.h"

#include <SDL.h>

#include <atomic>

namespace pal
{
namespace alertcontroller_detail
{
bool ShowSdlMessageBox(const MessageBoxRequest& request, int* chosen)
{
    std::vector<SDL_MessageBoxButtonData> buttons(request.buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i].buttonid = static_cast<int>(i);
        buttons[i].text = request.buttons[i].c_str();
        buttons[i].flags = 0;
        if (static_cast<int>(i) == request.returnKeyButton)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (static_cast<int>(i) == request.escapeKeyButton)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData data{};
    data.flags = (request.warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION) |
                 SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = nullptr;
    data.title = request.title.c_str();
    data.message = request.message.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    data.colorScheme = nullptr;
    int id = -1;
    if (SDL_ShowMessageBox(&data, &id) != 0)
    {
        Log(LogLevel::kWarning, "The message box could not be shown: %s", SDL_GetError());
        return false;
    }
    *chosen = id;
    return true;
}

SdlAlertPresenter g_SdlPresenter;
std::atomic<AlertPresenter*> g_Presenter{&g_SdlPresenter};
} // namespace alertcontroller_detail

std::shared_ptr<AlertController> AlertController::Make(std::string title, std::string message,
                                                       AlertControllerStyle style)
{
    return std::shared_ptr<AlertController>(new AlertController(std::move(title), std::move(message), style));
}

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : m_Title(std::move(title)), m_Message(std::move(message)), m_Style(style)
{
}

bool AlertController::Tap(size_t index)
{
    if (m_Answered || index >= m_Actions.size())
        return false;
    m_Answered = true;
    // Dismissing lets the presentation go; the alert lives on until the handler returned.
    std::shared_ptr<AlertController> self = shared_from_this();
    std::function<void()> handler = m_Actions[index].handler;
    DismissPresented(*this, true);
    if (handler)
        handler();
    return true;
}

void AlertController::Abandon()
{
    if (m_Answered)
        return;
    m_Answered = true;
    std::shared_ptr<AlertController> self = shared_from_this();
    DismissPresented(*this, false);
}

void AlertController::ViewDidAppear(bool animated)
{
    ViewController::ViewDidAppear(animated);
    GetAlertPresenter().Show(shared_from_this());
}

SdlAlertPresenter::SdlAlertPresenter(MessageBoxFunction show)
    : m_Show(show ? std::move(show) : MessageBoxFunction(&alertcontroller_detail::ShowSdlMessageBox))
{
}

MessageBoxRequest SdlAlertPresenter::RequestFor(const AlertController& alert)
{
    MessageBoxRequest request;
    request.title = alert.Title();
    request.message = alert.Message();
    for (size_t i = 0; i < alert.Actions().size(); ++i)
    {
        const AlertAction& action = alert.Actions()[i];
        request.buttons.push_back(action.title);
        int index = static_cast<int>(i);
        if (action.style == AlertActionStyle::kCancel && request.escapeKeyButton < 0)
            request.escapeKeyButton = index;
        if (action.style == AlertActionStyle::kDefault && request.returnKeyButton < 0)
            request.returnKeyButton = index;
        if (action.style == AlertActionStyle::kDestructive)
            request.warning = true;
    }
    return request;
}

int SdlAlertPresenter::ActionForClosedBox(const MessageBoxRequest& request)
{
    if (request.escapeKeyButton >= 0)
        return request.escapeKeyButton;
    return request.buttons.size() == 1 ? 0 : -1;
}

void SdlAlertPresenter::ShowNow(const std::shared_ptr<AlertController>& alert)
{
    if (!alert || alert->Answered())
        return;
    MessageBoxRequest request = RequestFor(*alert);
    int chosen = -1;
    if (!m_Show(request, &chosen))
    {
        alert->Abandon();
        return;
    }
    if (chosen < 0 || chosen >= static_cast<int>(request.buttons.size()))
        chosen = ActionForClosedBox(request);
    if (chosen < 0)
        alert->Abandon();
    else
        alert->Tap(static_cast<size_t>(chosen));
}

void SdlAlertPresenter::Show(std::shared_ptr<AlertController> alert)
{
    Application* application = GetApplication();
    if (!application)
    {
        Log(LogLevel::kWarning, "An alert cannot be shown without the application's main run loop");
        alert->Abandon();
        return;
    }
    // The box waits for the user: run it from the main loop, after the presenting call returned.
    application->MainRunLoop().Post([this, alert] { ShowNow(alert); });
}

AlertPresenter& GetAlertPresenter()
{
    return *alertcontroller_detail::g_Presenter.load();
}

void SetAlertPresenter(AlertPresenter* presenter)
{
    alertcontroller_detail::g_Presenter.store(presenter ? presenter : &alertcontroller_detail::g_SdlPresenter);
}
} // namespace pal
