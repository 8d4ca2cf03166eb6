#pragma once
// A simple in-game browser page: a web view above a "Close" button, laid over the key window.
// The client has no HTML engine: the web view keeps its state, a page it is asked to load goes
// to the desktop's browser, and an error page's text is logged. Closing the page resumes the
// player. Offered to plug-ins; nothing in the client makes one. Main thread only.
#include "platform/pal/View.h"

#include <functional>
#include <memory>
#include <string>

class WebViewController;

// The web view's state: settings, the page asked for and the HTML text shown.
class QuarnWebView : public pal::View
{
public:
    explicit QuarnWebView(const pal::Rect& frame);

    bool whiteBackground = false;
    bool scalesPageToFit = false;
    WebViewController* delegate = nullptr; // not owned
    std::string requestedUrl;
    std::string loadedHtml;
    bool hasBaseUrl = false;

    // Hands the page to the desktop's browser; a URL that cannot be opened fails the load.
    void LoadRequest(const std::string& url);
    void LoadHTMLString(const std::string& html);
};

// A button's state: type, title of the normal state, background and its touch-up-inside action.
class QuarnButton : public pal::View
{
public:
    QuarnButton(int32_t buttonType, const pal::Rect& frame);

    int32_t buttonType;
    std::string normalTitle;
    bool clearBackground = false;
    uint32_t actionEvents = 0;
    std::function<void(QuarnButton*)> action;

    // Fires the action for control event 64 (touch up inside).
    void SendActionsForControlEvents(uint32_t events);
};

class WebViewController : public pal::ViewController
{
public:
    static constexpr uint32_t kControlEventTouchUpInside = 64;

    // init: makes and sets up the web view and the button.
    WebViewController();
    // Removes both views from their parents.
    ~WebViewController() override;

    void Load(const std::string& url);
    void Action(void* sender);
    void WebViewDidStartLoad(QuarnWebView* webView);
    void WebViewDidFinishLoad(QuarnWebView* webView);
    void WebViewDidFailLoadWithError(QuarnWebView* webView, const std::string& localizedDescription);

    QuarnWebView* WebView() const { return m_webView.get(); }
    QuarnButton* CloseButton() const { return m_closeButton.get(); }

    // The status bar as the page leaves it: shown while the page is up.
    static bool StatusBarHidden();
    static void SetStatusBarHidden(bool hidden);

private:
    std::unique_ptr<QuarnWebView> m_webView;
    std::unique_ptr<QuarnButton> m_closeButton;
};
