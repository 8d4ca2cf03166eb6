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

// A message box shown by a program of its own (quarn_message_box, beside this library),
// started by StartMessageBoxProcess as a tied child (TiedChild.h): its own process group, ended
// with the client however the client ends, and ending itself when its X server goes. It is
// given the request as its arguments (`program`, then TITLE MESSAGE RETURN_KEY ESCAPE_KEY
// WARNING BUTTON...) and writes its answer to descriptor 3, one line "SHOWN CHOSEN".
struct MessageBoxProcess
{
    int pid = -1;
    int fd = -1; // non-blocking: the answer once the box is done; EOF if it died
    std::string answer; // what has come of the answer so far
};
// The box's program: quarn_message_box in this library's folder.
const std::string& MessageBoxProgram();
MessageBoxProcess StartMessageBoxProcess(const std::vector<std::string>& program, const MessageBoxRequest& request);
// Ends the box's process group and reaps it.
void EndMessageBoxProcess(MessageBoxProcess& process);
// Without waiting: true once the box is done (*shown false when it could not be shown or its
// process ended without a well-formed answer); the process is ended and reaped then.
bool PollMessageBoxProcess(MessageBoxProcess& process, bool* shown, int* chosen);

// The real backend: the SDL message box, shown by a program of its own so that the game runs on
// while it waits for the user; the main loop polls its answer each frame and taps the chosen
// action then, on the main thread, in a later frame. Alerts shown together (over different
// controllers: a second over one already presenting is refused, Presentation.h) each have their
// box at once, the last shown over the others. Without a display the box cannot show: the alert is closed without a handler, as one
// that could not be shown. A function given for tests of the backend is called in place; a
// program given for them replaces quarn_message_box.
class SdlAlertPresenter : public AlertPresenter
{
public:
    explicit SdlAlertPresenter(MessageBoxFunction show = nullptr);
    explicit SdlAlertPresenter(std::vector<std::string> program);
    ~SdlAlertPresenter() override;
    void Show(std::shared_ptr<AlertController> alert) override;
    // Shows one alert now, from the calling (main) thread: its box started, or the function's
    // answer tapped.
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
    std::vector<std::string> m_Program;
    std::vector<Waiting> m_Waiting;
    uint64_t m_Timer = 0;
    RunLoop* m_TimerLoop = nullptr;
};

AlertPresenter& GetAlertPresenter();
// Null restores the SDL backend. The caller keeps ownership.
void SetAlertPresenter(AlertPresenter* presenter);
} // namespace pal
