#include "Classes/Quarn/WebViewController.h"

#include "engine/core/log/Log.h"
#include "engine/player/services/PlayerPause.h"
#include "platform/pal/UrlConnection.h"
#include "platform/pal/UrlOpener.h"
#include "platform/pal/Window.h"

#include <atomic>

namespace webviewcontroller_detail
{
std::atomic<bool> g_StatusBarHidden{false};
constexpr int32_t kButtonTypeRoundedRect = 1;
} // namespace webviewcontroller_detail

QuarnWebView::QuarnWebView(const pal::Rect& frame) : pal::View(frame) {}

void QuarnWebView::LoadRequest(const std::string& url)
{
    requestedUrl = url;
    if (delegate)
        delegate->WebViewDidStartLoad(this);
    if (pal::OpenUrlWithSystem(url))
    {
        if (delegate)
            delegate->WebViewDidFinishLoad(this);
    }
    else if (delegate)
        delegate->WebViewDidFailLoadWithError(this, pal::UrlErrorDescription(pal::kUrlErrorUnsupportedURL));
}

void QuarnWebView::LoadHTMLString(const std::string& html)
{
    loadedHtml = html;
    hasBaseUrl = false;
    // Nothing draws HTML here: the text goes to the log.
    WriteLogEntry(html.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
}

QuarnButton::QuarnButton(int32_t type, const pal::Rect& frame) : pal::View(frame), buttonType(type) {}

void QuarnButton::SendActionsForControlEvents(uint32_t events)
{
    if ((events & actionEvents) != 0 && action)
        action(this);
}

WebViewController::WebViewController()
{
    m_webView = std::make_unique<QuarnWebView>(pal::Rect{{0, 16}, {320, 432}});
    m_webView->whiteBackground = true;
    m_webView->scalesPageToFit = true;
    m_webView->delegate = this;

    m_closeButton = std::make_unique<QuarnButton>(webviewcontroller_detail::kButtonTypeRoundedRect,
                                                  pal::Rect{{0, 448}, {320, 32}});
    m_closeButton->normalTitle = "Close";
    m_closeButton->clearBackground = true;
    m_closeButton->actionEvents = kControlEventTouchUpInside;
    m_closeButton->action = [this](QuarnButton* sender) { Action(sender); };
}

WebViewController::~WebViewController()
{
    m_webView->RemoveFromSuperview();
    m_closeButton->RemoveFromSuperview();
}

void WebViewController::Load(const std::string& url)
{
    if (pal::Window* window = pal::Window::KeyWindow())
    {
        window->AddSubview(m_webView.get());
        window->AddSubview(m_closeButton.get());
    }
    SetStatusBarHidden(false);
    m_webView->LoadRequest(url);
}

void WebViewController::Action(void*)
{
    m_webView->RemoveFromSuperview();
    m_closeButton->RemoveFromSuperview();
    SetStatusBarHidden(true);
    SetPlayerPause(kPlayerRunning, true);
}

void WebViewController::WebViewDidStartLoad(QuarnWebView*) {}

void WebViewController::WebViewDidFinishLoad(QuarnWebView*) {}

void WebViewController::WebViewDidFailLoadWithError(QuarnWebView* webView, const std::string& localizedDescription)
{
    webView->LoadHTMLString("<html><center><font size=+5 color='red'>An error occurred:<br>" + localizedDescription +
                            "</font></center></html>");
}

bool WebViewController::StatusBarHidden()
{
    return webviewcontroller_detail::g_StatusBarHidden.load();
}

void WebViewController::SetStatusBarHidden(bool hidden)
{
    webviewcontroller_detail::g_StatusBarHidden.store(hidden);
}
