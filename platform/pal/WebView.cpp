#include "platform/pal/WebView.h"

#include "platform/pal/PalLog.h"
#include "platform/pal/UrlOpener.h"

#include <atomic>

namespace pal
{
namespace webview_detail
{
BrowserPageLoader g_BrowserLoader;
std::atomic<WebPageLoader*> g_Loader{&g_BrowserLoader};
} // namespace webview_detail

WebView::WebView(const Rect& frame) : View(frame)
{
}

WebView::~WebView() = default;

bool WebView::RequestNavigation(const std::string& url, WebNavigationType type)
{
    if (m_Delegate && !m_Delegate->ShouldStartLoad(*this, url, type))
        return false;
    m_Url = url;
    GetWebPageLoader().Load(*this, url);
    return true;
}

void BrowserPageLoader::Load(WebView&, const std::string& url)
{
    if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0)
    {
        Log(LogLevel::kWarning, "Web view: only http and https pages are shown");
        return;
    }
    OpenUrlWithSystem(url);
}

WebPageLoader& GetWebPageLoader()
{
    return *webview_detail::g_Loader.load();
}

void SetWebPageLoader(WebPageLoader* loader)
{
    webview_detail::g_Loader.store(loader ? loader : &webview_detail::g_BrowserLoader);
}
} // namespace pal
