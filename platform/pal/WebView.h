#pragma once
// The web view: a view that loads one URL at a time after asking its delegate's navigation
// policy. Pages are not drawn inside the game: the page loader shows a loaded http or https
// page in the desktop's browser (xdg-open through the URL opener, no shell); the test loader
// records it. A test (or the browser integration) asks for a navigation with RequestNavigation,
// as a tapped link would. Main thread only.
#include "platform/pal/View.h"

#include <string>
#include <vector>

namespace pal
{
enum class WebNavigationType
{
    kLinkClicked,
    kFormSubmitted,
    kBackForward,
    kReload,
    kFormResubmitted,
    kOther,
};

class WebView;

class WebViewDelegate
{
public:
    virtual ~WebViewDelegate() = default;
    // The navigation policy: true lets the load happen.
    virtual bool ShouldStartLoad(WebView& webView, const std::string& url, WebNavigationType type) = 0;
};

class WebView : public View
{
public:
    explicit WebView(const Rect& frame);
    ~WebView() override;

    // Not owned.
    void SetDelegate(WebViewDelegate* delegate) { m_Delegate = delegate; }
    WebViewDelegate* Delegate() const { return m_Delegate; }
    bool ScalesPageToFit() const { return m_ScalesPageToFit; }
    void SetScalesPageToFit(bool on) { m_ScalesPageToFit = on; }

    // Loads a request for the URL (navigation type "other").
    bool LoadRequest(const std::string& url) { return RequestNavigation(url, WebNavigationType::kOther); }
    // Asks the policy; when it allows, the page becomes the current one and the loader shows it.
    // False when the load was refused.
    bool RequestNavigation(const std::string& url, WebNavigationType type);
    // The page shown; empty before the first allowed load.
    const std::string& CurrentUrl() const { return m_Url; }

private:
    WebViewDelegate* m_Delegate = nullptr;
    bool m_ScalesPageToFit = false;
    std::string m_Url;
};

class WebPageLoader
{
public:
    virtual ~WebPageLoader() = default;
    // A web view has started loading url.
    virtual void Load(WebView& webView, const std::string& url) = 0;
};

// The Linux loader: http and https pages open in the desktop's browser (OpenUrlWithSystem);
// other URLs (a policy that lets them through) are logged and not opened.
class BrowserPageLoader : public WebPageLoader
{
public:
    void Load(WebView& webView, const std::string& url) override;
};

WebPageLoader& GetWebPageLoader();
// Null restores the browser loader. The caller keeps ownership.
void SetWebPageLoader(WebPageLoader* loader);
} // namespace pal
