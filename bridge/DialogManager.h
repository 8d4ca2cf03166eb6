#pragma once
// One- and two-button alerts over the top view controller. The listener of the tapped button
// is called once, on the main thread; without a top view controller nothing is shown and no
// listener is called. An alert asked for while the top controller already presents one (another
// dialog, the picker) is not shown (logged) and answers no listener, as on the device: the
// script binding keeps only the latest dialog's actions, and the tap of the one up runs them.
#include <functional>
#include <string>

namespace velmoraios
{
class DialogManager
{
public:
    typedef std::function<void()> Listener;

    static void showMessage(const std::string& title, const std::string& message, const std::string& buttonLabel,
                            Listener buttonListener);
    // Actions in this order: cancel (cancel style), then confirm (default style).
    static void showConfirm(const std::string& title, const std::string& message, const std::string& confirmLabel,
                            Listener confirmListener, const std::string& cancelLabel, Listener cancelListener);
    // The client's end (after its presented views were dismissed): dialogs and picks asked for
    // afterwards (a script's end) are not shown.
    static void endForExit();
    static bool endedForExit();
    // Tests: the end undone.
    static void ResetForTesting();
};
} // namespace velmoraios
