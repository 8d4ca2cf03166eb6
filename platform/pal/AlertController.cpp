#include "platform/pal/AlertController.h"

#include "platform/pal/Application.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/RunLoop.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The box's process: its parent gone, the whole group goes (SDL shows its box from a process
// it forks itself, which the parent-death signal alone would leave behind).
void EndBoxGroup(int)
{
    kill(0, SIGKILL);
}

// Every exit of the box's process (Xlib ends a process whose display went with exit()):
// the client's exit handlers are the client's, and wait on threads this copy does not have.
void ExitAtOnce()
{
    _exit(1);
}

[[noreturn]] void RunBox(const MessageBoxFunction& show, const MessageBoxRequest& request, int fd, pid_t parent)
{
    setpgid(0, 0);
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    for (int signal : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
        sigaction(signal, &byDefault, nullptr);
    struct sigaction gone{};
    gone.sa_handler = &EndBoxGroup;
    sigaction(SIGTERM, &gone, nullptr);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
    std::atexit(&ExitAtOnce);
    int chosen = -1;
    const int answer[2] = {show(request, &chosen) ? 1 : 0, chosen};
    const ssize_t written = ::write(fd, answer, sizeof answer);
    (void)written;
    _exit(0);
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

MessageBoxProcess StartMessageBoxProcess(const MessageBoxFunction& show, const MessageBoxRequest& request)
{
    MessageBoxProcess process;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return process;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
    {
        ::close(fds[0]);
        alertcontroller_detail::RunBox(show, request, fds[1], parent);
    }
    ::close(fds[1]);
    if (pid < 0)
    {
        ::close(fds[0]);
        return process;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    process.pid = pid;
    process.fd = fds[0];
    return process;
}

void EndMessageBoxProcess(MessageBoxProcess& process)
{
    if (process.pid > 0)
    {
        kill(-process.pid, SIGKILL);
        kill(process.pid, SIGKILL);
        while (waitpid(process.pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (process.fd >= 0)
        ::close(process.fd);
    process = MessageBoxProcess{};
}

bool PollMessageBoxProcess(MessageBoxProcess& process, bool* shown, int* chosen)
{
    if (process.fd < 0)
    {
        *shown = false;
        return true;
    }
    int answer[2] = {0, -1};
    const ssize_t got = ::read(process.fd, answer, sizeof answer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    *shown = got == ssize_t(sizeof answer) && answer[0] != 0;
    *chosen = answer[1];
    // Answered (or gone): the process ends now, if it has not.
    EndMessageBoxProcess(process);
    return true;
}

SdlAlertPresenter::SdlAlertPresenter(MessageBoxFunction show, bool inOwnProcess)
    : m_InOwnProcess(inOwnProcess || !show)
{
    // The real box always in its own process; a test's function in place unless asked.
    m_Show = show ? std::move(show) : MessageBoxFunction(&alertcontroller_detail::ShowSdlMessageBox);
}

SdlAlertPresenter::~SdlAlertPresenter()
{
    for (Waiting& waiting : m_Waiting)
        EndMessageBoxProcess(waiting.process);
    if (m_Timer != 0 && m_TimerLoop != nullptr && GetApplication() != nullptr &&
        &GetApplication()->MainRunLoop() == m_TimerLoop)
        m_TimerLoop->InvalidateTimer(m_Timer);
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

void SdlAlertPresenter::Answer(const std::shared_ptr<AlertController>& alert, const MessageBoxRequest& request,
                               bool shown, int chosen)
{
    if (!alert || alert->Answered())
        return;
    if (!shown)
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

void SdlAlertPresenter::ShowNow(const std::shared_ptr<AlertController>& alert)
{
    if (!alert || alert->Answered())
        return;
    MessageBoxRequest request = RequestFor(*alert);
    Application* application = GetApplication();
    if (!m_InOwnProcess || application == nullptr)
    {
        int chosen = -1;
        const bool shown = m_Show(request, &chosen);
        Answer(alert, request, shown, chosen);
        return;
    }
    MessageBoxProcess process = StartMessageBoxProcess(m_Show, request);
    if (process.pid < 0)
    {
        Log(LogLevel::kWarning, "The message box's process could not be started");
        alert->Abandon();
        return;
    }
    m_Waiting.push_back({alert, std::move(request), process});
    RunLoop& loop = application->MainRunLoop();
    if (m_Timer == 0 || m_TimerLoop != &loop || !loop.IsTimerValid(m_Timer))
    {
        m_TimerLoop = &loop;
        m_Timer = loop.AddTimer(1.0 / 60.0, true, [this] { PollWaiting(); });
    }
}

void SdlAlertPresenter::PollWaiting()
{
    // The answers taken first, then handled: a handler may show another alert.
    struct Done
    {
        Waiting waiting;
        bool shown;
        int chosen;
    };
    std::vector<Done> done;
    for (size_t i = 0; i < m_Waiting.size();)
    {
        bool shown = false;
        int chosen = -1;
        if (PollMessageBoxProcess(m_Waiting[i].process, &shown, &chosen))
        {
            done.push_back({std::move(m_Waiting[i]), shown, chosen});
            m_Waiting.erase(m_Waiting.begin() + std::ptrdiff_t(i));
        }
        else
            ++i;
    }
    if (m_Waiting.empty() && m_Timer != 0 && m_TimerLoop != nullptr)
    {
        m_TimerLoop->InvalidateTimer(m_Timer);
        m_Timer = 0;
    }
    for (Done& d : done)
        Answer(d.waiting.alert, d.waiting.request, d.shown, d.chosen);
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
