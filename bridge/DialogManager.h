#pragma once
// One- and two-button alerts over the top view controller. The listener of the tapped button
// is called once, on the main thread; without a top view controller nothing is shown and no
// listener is called.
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
};
} // namespace velmoraios
