#pragma once
// The bridge's full-screen web overlay (VelmoraIOS_ChannelAgent_WebView): a root view with a
// 50-point black toolbar holding one plain "back" button and the web view below it, attached to
// the top view controller's view. Its navigation policy keeps http and https pages in the view
// and hands every other URL to the system: only schemes the platform layer allows (mailto, the
// application's own schemes; never file) are opened, the rest are logged and dropped. Main
// thread only.
#include "platform/pal/WebView.h"

#include <memory>
#include <string>

namespace pal
{
class BarButtonItem;
class Toolbar;
class View;
} // namespace pal

namespace velmoraios
{
class VelmoraIOS_ChannelAgent_WebView : public pal::WebViewDelegate
{
public:
    static VelmoraIOS_ChannelAgent_WebView& shared();

    void OpenWithUrl(const std::string& url);
    void closeWebView();
    void backClicked(pal::BarButtonItem& sender);
    bool ShouldStartLoad(pal::WebView& webView, const std::string& url, pal::WebNavigationType type) override;

    // The overlay's parts; null while closed (the button stays once made).
    pal::View* rootview() const { return m_RootView.get(); }
    pal::WebView* webview() const { return m_WebView.get(); }
    pal::Toolbar* toolbar() const { return m_Toolbar.get(); }
    pal::BarButtonItem* backBtn() const { return m_BackBtn.get(); }

private:
    std::unique_ptr<pal::View> m_RootView;
    std::unique_ptr<pal::WebView> m_WebView;
    std::unique_ptr<pal::Toolbar> m_Toolbar;
    std::shared_ptr<pal::BarButtonItem> m_BackBtn;
};
} // namespace velmoraios
