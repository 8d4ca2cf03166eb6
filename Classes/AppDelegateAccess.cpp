#include "Classes/AppDelegateAccess.h"

#include "platform/pal/NotificationCenter.h"

#include <atomic>

namespace appdelegateaccess_detail
{
QuarnAppDelegate* g_Delegate = nullptr;
std::atomic<int32_t> g_ContentOrientation{0};
} // namespace appdelegateaccess_detail

void SetQuarnAppDelegate(QuarnAppDelegate* delegate)
{
    appdelegateaccess_detail::g_Delegate = delegate;
}

QuarnAppDelegate* GetQuarnAppDelegate()
{
    return appdelegateaccess_detail::g_Delegate;
}

pal::View* GetAppMainView()
{
    QuarnAppDelegate* delegate = appdelegateaccess_detail::g_Delegate;
    return delegate != nullptr ? delegate->MainView() : nullptr;
}

pal::ViewController* GetAppRootViewController()
{
    QuarnAppDelegate* delegate = appdelegateaccess_detail::g_Delegate;
    return delegate != nullptr ? delegate->RootViewController() : nullptr;
}

PluginListener* GetAppRenderDelegate()
{
    QuarnAppDelegate* delegate = appdelegateaccess_detail::g_Delegate;
    return delegate != nullptr ? delegate->RenderDelegate() : nullptr;
}

void PostNotificationWithRootViewController(const char* name)
{
    if (name == nullptr)
        return;
    pal::NotificationCenter::Default().Post(name, GetAppRootViewController());
}

int32_t GetAppContentOrientation()
{
    return appdelegateaccess_detail::g_ContentOrientation.load(std::memory_order_relaxed);
}

void SetAppContentOrientation(int32_t orientation)
{
    appdelegateaccess_detail::g_ContentOrientation.store(orientation, std::memory_order_relaxed);
}
