#pragma once
// Modal presentation with ownership, as the device's alert controllers and pickers are shown:
// the presented controller is kept alive until it is dismissed, and it hears that it appeared
// (alerts and pickers hand themselves to their backend then). Main thread only.
#include <functional>
#include <memory>

namespace pal
{
class ViewController;

// Presents the controller over the presenter. False (logged, nothing shown) when the presenter
// already presents a controller or the controller is null.
bool PresentModally(ViewController& presenter, std::shared_ptr<ViewController> controller, bool animated);
// Dismisses what the presenter presents and lets it go; nothing when it presents nothing.
void DismissModally(ViewController& presenter, bool animated);
// Dismisses the controller from the one presenting it.
void DismissPresented(ViewController& presented, bool animated);
// How many controllers are kept presented (tests).
size_t ModallyPresentedCount();
// A presented controller the player can close from the window (the Escape key): its handler
// runs instead of the key's usual meaning. Kept until the controller is dismissed; ignored for a
// controller that is not presented.
void SetPresentedCloseHandler(ViewController& controller, std::function<void()> close);
// Runs the close handler of the topmost presented controller; false (nothing run) when that
// controller has none or nothing is presented.
bool ClosePresentedFromWindow();
// Dismisses every kept controller, topmost first: the application's end, while the window and
// the loop their views use still stand.
void DismissAllModally();
} // namespace pal
