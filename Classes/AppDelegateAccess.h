#pragma once
// What the platform layer asks of the application delegate: its main view and the content
// orientation. The application shell installs its delegate; tests install one with a pal view.
#include <cstdint>

class PluginListener;
struct QuarnDisplaySurfaceBase;

namespace pal
{
class View;
class ViewController;
} // namespace pal

class QuarnAppDelegate
{
public:
    virtual ~QuarnAppDelegate() = default;
    // The main (rendering) view; null before the view exists.
    virtual pal::View* MainView() const = 0;
    // The window's root view controller; null before it exists.
    virtual pal::ViewController* RootViewController() const { return nullptr; }
    // The render delegate (null when none is attached).
    virtual PluginListener* RenderDelegate() const { return nullptr; }
    // The engine presented a frame (record not read).
    virtual void CallbackPresent(const void* /*frameStats*/) {}
};

// Main thread; null uninstalls.
void SetQuarnAppDelegate(QuarnAppDelegate* delegate);
QuarnAppDelegate* GetQuarnAppDelegate();

// The delegate's main view, or null when there is no delegate.
pal::View* GetAppMainView();
// The delegate's root view controller, or null.
pal::ViewController* GetAppRootViewController();
// The delegate's render delegate, or null.
PluginListener* GetAppRenderDelegate();
// Posts name on the default notification centre with the root view controller as object.
void PostNotificationWithRootViewController(const char* name);
// The content (interface) orientation the delegate last reported: 0 unknown, 1 portrait,
// 2 portrait upside down, 3 and 4 landscape. A relaxed atomic: the motion queue reads it.
int32_t GetAppContentOrientation();
void SetAppContentOrientation(int32_t orientation);
