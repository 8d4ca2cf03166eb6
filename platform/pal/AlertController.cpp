#include "platform/pal/AlertController.h"

#include "platform/pal/Application.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/RunLoop.h"

#include "platform/pal/TiedChild.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace pal
{
namespace alertcontroller_detail
{
// The box's program lies beside this library (both are built, and shipped, into one folder).
std::string HelperBesideLibrary()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HelperBesideLibrary), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash + 1) + "quarn_message_box";
}

// A text as the box shows it: its lines wrapped at `columns` characters and at most `lines` of
// them, the rest cut with an ellipsis. SDL's box neither wraps nor scrolls (a long line or many
// lines make a window it cannot make, and no box shows), and the program takes its texts as
// arguments, which the system bounds. Characters are counted by their first bytes, so a cut never
// splits one; bytes that are not UTF-8 count one each, and a line holds at most four bytes a
// character.
std::string BoxText(const std::string& text, size_t columns, size_t lines)
{
    std::string out;
    size_t line = 1, column = 0, bytes = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const bool starts = (byte & 0xC0) != 0x80;
        if (byte == '\n' || (starts && column == columns) || bytes == 4 * columns)
        {
            if (line == lines)
            {
                out += "\xE2\x80\xA6";
                break;
            }
            ++line;
            column = 0;
            bytes = 0;
            out += '\n';
            if (byte == '\n')
                continue;
        }
        if (starts)
            ++column;
        ++bytes;
        out += char(byte);
    }
    return out;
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

const std::string& MessageBoxProgram()
{
    static const std::string path = alertcontroller_detail::HelperBesideLibrary();
    return path;
}

MessageBoxProcess StartMessageBoxProcess(const std::vector<std::string>& program, const MessageBoxRequest& request)
{
    MessageBoxProcess process;
    if (program.empty())
        return process;
    namespace d = alertcontroller_detail;
    std::vector<std::string> argv = program;
    argv.insert(argv.end(), {d::BoxText(request.title, 100, 1), d::BoxText(request.message, 100, 30),
                             std::to_string(request.returnKeyButton), std::to_string(request.escapeKeyButton),
                             request.warning ? "1" : "0"});
    for (const std::string& button : request.buttons)
        argv.push_back(d::BoxText(button, 40, 1));
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return process;
    // The parent-death signal is the end signal, which the box's program takes to end its group.
    const pid_t pid = StartTiedChild(argv, {{fds[1], 3}}, SIGTERM);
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
    EndTiedChild(process.pid);
    if (process.fd >= 0)
        ::close(process.fd);
    process = MessageBoxProcess{};
}

bool PollMessageBoxProcess(MessageBoxProcess& process, bool* shown, int* chosen)
{
    *shown = false;
    *chosen = -1;
    if (process.fd < 0)
        return true;
    char buffer[64];
    for (;;)
    {
        const ssize_t got = ::read(process.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return false;
        if (got > 0)
        {
            // One short line; anything longer is not an answer.
            if (process.answer.size() + size_t(got) > 64)
                break;
            process.answer.append(buffer, size_t(got));
            if (process.answer.find('\n') == std::string::npos)
                continue;
        }
        break;
    }
    int shownValue = 0, chosenValue = -1;
    char end = 0;
    if (std::sscanf(process.answer.c_str(), "%d %d%c", &shownValue, &chosenValue, &end) == 3 && end == '\n' &&
        (shownValue == 0 || shownValue == 1))
    {
        *shown = shownValue == 1;
        *chosen = chosenValue;
    }
    // Answered (or gone): the process ends now, if it has not.
    EndMessageBoxProcess(process);
    return true;
}

SdlAlertPresenter::SdlAlertPresenter(MessageBoxFunction show) : m_Show(std::move(show))
{
}

SdlAlertPresenter::SdlAlertPresenter(std::vector<std::string> program) : m_Program(std::move(program))
{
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
        Log(LogLevel::kWarning, "The message box could not be shown");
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
    if (m_Show)
    {
        int chosen = -1;
        const bool shown = m_Show(request, &chosen);
        Answer(alert, request, shown, chosen);
        return;
    }
    if (application == nullptr)
    {
        Log(LogLevel::kWarning, "An alert cannot be shown without the application's main run loop");
        alert->Abandon();
        return;
    }
    const std::vector<std::string> program =
        m_Program.empty() ? std::vector<std::string>{MessageBoxProgram()} : m_Program;
    MessageBoxProcess process = StartMessageBoxProcess(program, request);
    if (process.pid < 0)
    {
        Log(LogLevel::kWarning, "The message box's process could not be started (%s)", program.front().c_str());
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
