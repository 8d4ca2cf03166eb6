#pragma once
// What the platform layer asks of the application delegate: its main view and the content
// orientation. The application shell installs its delegate; tests install one with a pal view.
#include <cstdint>

namespace pal
{
class View;
}

class QuarnAppDelegate
{
public:
    virtual ~QuarnAppDelegate() = default;
    // The main (rendering) view; null before the view exists.
    virtual pal::View* MainView() const = 0;
};

// Main thread; null uninstalls.
void SetQuarnAppDelegate(QuarnAppDelegate* delegate);
QuarnAppDelegate* GetQuarnAppDelegate();

// The delegate's main view, or null when there is no delegate.
pal::View* GetAppMainView();
// The content (interface) orientation the delegate last reported: 0 unknown, 1 portrait,
// 2 portrait upside down, 3 and 4 landscape. A relaxed atomic: the motion queue reads it.
int32_t GetAppContentOrientation();
void SetAppContentOrientation(int32_t orientation);
