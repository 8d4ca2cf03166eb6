#pragma once
// Alert controllers: a title, a message and styled actions, presented modally
// (Presentation.h). When one appears it is handed to the alert presenter: the real one shows an
// SDL message box, from a process of its own started by a task on the main run loop (the
// presenting call returns first, and the game runs on while the box waits), the
// test one records it so that a test can tap an action. A tap closes the alert, then runs the
// action's handler once; an alert answers one tap only. Main thread only.
#include "platform/pal/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pal
{
class RunLoop;

enum class AlertActionStyle
{
    kDefault,
    kCancel,
    kDestructive,
};

enum class AlertControllerStyle
{
    kActionSheet,
    kAlert,
};

struct AlertAction
{
    std::string title;
    AlertActionStyle style = AlertActionStyle::kDefault;
    std::function<void()> handler;
};

class AlertController : public ViewController, public std::enable_shared_from_this<AlertController>
{
public:
    static std::shared_ptr<AlertController> Make(std::string title, std::string message, AlertControllerStyle style);

    const std::string& Title() const { return m_Title; }
    const std::string& Message() const { return m_Message; }
    AlertControllerStyle PreferredStyle() const { return m_Style; }
    void AddAction(AlertAction action) { m_Actions.push_back(std::move(action)); }
    const std::vector<AlertAction>& Actions() const { return m_Actions; }

    // The user chose action `index`: the alert is dismissed, then the handler runs. False when
    // the index is out of range or the alert already answered.
    bool Tap(size_t index);
    bool Answered() const { return m_Answered; }
    // Closes the alert without running any handler (it could not be shown).
    void Abandon();

    void ViewDidAppear(bool animated) override;

private:
    AlertController(std::string title, std::string message, AlertControllerStyle style);

    std::string m_Title;
    std::string m_Message;
    AlertControllerStyle m_Style;
    std::vector<AlertAction> m_Actions;
    bool m_Answered = false;
};

class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    // The alert has appeared over its presenter.
    virtual void Show(std::shared_ptr<AlertController> alert) = 0;
};

// What a message box shows: buttons in action order, their ids their indexes.
struct MessageBoxRequest
{
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    int returnKeyButton = -1; // the first default-style action
    int escapeKeyButton = -1; // the first cancel-style action
    bool warning = false;     // a destructive action is offered
};
// Shows the box and waits for the user; false when it could not be shown. *chosen is the
// button's index, or -1 when the box was closed without a button.
typedef std::function<bool(const MessageBoxRequest& request, int* chosen)> MessageBoxFunction;

// A message box shown by a process of its own (StartMessageBoxProcess): a fork of the client
// that runs `show` and writes its answer to `fd`. It ends with the client whatever happens:
// it dies when the client does (the parent-death signal ends its process group, and so any
// process the box itself forks), it takes the end signals at their default actions with none
// blocked, and every exit of it, an X server's loss included, skips the client's exit handlers.
struct MessageBoxProcess
{
    int pid = -1;
    int fd = -1; // non-blocking: the answer (shown, chosen) once the box is done; EOF if it died
};
MessageBoxProcess StartMessageBoxProcess(const MessageBoxFunction& show, const MessageBoxRequest& request);
// Ends the box's process group and reaps it.
void EndMessageBoxProcess(MessageBoxProcess& process);
// Without waiting: true once the box is done (*shown false when it could not be shown or its
// process died without an answer); the process is reaped then.
bool PollMessageBoxProcess(MessageBoxProcess& process, bool* shown, int* chosen);

// The real backend: SDL_ShowMessageBox, shown by a process of its own so that the game runs on
// while it waits for the user; the main loop polls its answer each frame. A function given for
// tests of the backend is called in place unless `inOwnProcess`.
class SdlAlertPresenter : public AlertPresenter
{
public:
    explicit SdlAlertPresenter(MessageBoxFunction show = nullptr, bool inOwnProcess = false);
    ~SdlAlertPresenter() override;
    void Show(std::shared_ptr<AlertController> alert) override;
    // Shows one alert now, from the calling (main) thread: the box, then the tap once answered.
    void ShowNow(const std::shared_ptr<AlertController>& alert);

    static MessageBoxRequest RequestFor(const AlertController& alert);
    // Which action a closed box means: the escape button, else the only action; -1 for none.
    static int ActionForClosedBox(const MessageBoxRequest& request);

private:
    struct Waiting
    {
        std::shared_ptr<AlertController> alert;
        MessageBoxRequest request;
        MessageBoxProcess process;
    };
    void Answer(const std::shared_ptr<AlertController>& alert, const MessageBoxRequest& request, bool shown, int chosen);
    void PollWaiting();

    MessageBoxFunction m_Show;
    bool m_InOwnProcess;
    std::vector<Waiting> m_Waiting;
    uint64_t m_Timer = 0;
    RunLoop* m_TimerLoop = nullptr;
};

AlertPresenter& GetAlertPresenter();
// Null restores the SDL backend. The caller keeps ownership.
void SetAlertPresenter(AlertPresenter* presenter);
} // namespace pal
