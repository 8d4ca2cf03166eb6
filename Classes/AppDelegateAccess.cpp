#include "Classes/AppDelegateAccess.h"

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

int32_t GetAppContentOrientation()
{
    return appdelegateaccess_detail::g_ContentOrientation.load(std::memory_order_relaxed);
}

void SetAppContentOrientation(int32_t orientation)
{
    appdelegateaccess_detail::g_ContentOrientation.store(orientation, std::memory_order_relaxed);
}
