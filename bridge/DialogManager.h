#pragma once
// One- and two-button alerts over the top view controller. The listener of the tapped button
// is called once, on the main thread; without a top view controller nothing is shown and no
// listener is called. An alert asked for while the top controller already presents one (another
// dialog, the picker) waits, and is shown when that one is answered or dismissed: alerts appear
// in the order they were asked for, at most kMaxWaitingDialogs waiting (past that the newest is
// dropped and logged). The avatar picker waits in the same line (one pick at a time, so it is
// always admitted).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace pal
{
class ViewController;
} // namespace pal

namespace velmoraios
{
class DialogManager
{
public:
    typedef std::function<void()> Listener;
    static constexpr size_t kMaxWaitingDialogs = 16;

    static void showMessage(const std::string& title, const std::string& message, const std::string& buttonLabel,
                            Listener buttonListener);
    // Actions in this order: cancel (cancel style), then confirm (default style).
    static void showConfirm(const std::string& title, const std::string& message, const std::string& confirmLabel,
                            Listener confirmListener, const std::string& cancelLabel, Listener cancelListener);
    // Shows the first waiting alert when the top controller presents nothing (the bridge's
    // other modal views call it once they are dismissed).
    static void presentWaiting();
    // The bridge's other modal views: presented now when nothing is up, else in the line.
    static void presentOrWait(std::shared_ptr<pal::ViewController> controller);
    // The client's end (after its presented views were dismissed): what waits is dropped
    // unanswered, and dialogs and picks asked for afterwards (a script's end) are not shown.
    static void endForExit();
    static bool endedForExit();
    static size_t waitingCountForTesting();
    // Tests: waiting alerts dropped, the end undone.
    static void ResetForTesting();
};
} // namespace velmoraios
