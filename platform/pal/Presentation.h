#pragma once
// Modal presentation with ownership, as the device's alert controllers and pickers are shown:
// the presented controller is kept alive until it is dismissed, and it hears that it appeared
// (alerts and pickers hand themselves to their backend then). Main thread only.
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
} // namespace pal
