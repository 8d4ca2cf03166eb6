#pragma once
// A web page loader that records the pages web views loaded instead of opening a browser.
#include "platform/pal/WebView.h"

#include <string>
#include <vector>

namespace pal
{
class RecordingWebPageLoader : public WebPageLoader
{
public:
    struct PageLoad
    {
        WebView* webView;
        std::string url;
    };
    RecordingWebPageLoader() { SetWebPageLoader(this); }
    ~RecordingWebPageLoader() override { SetWebPageLoader(nullptr); }

    void Load(WebView& webView, const std::string& url) override { m_Loads.push_back({&webView, url}); }
    const std::vector<PageLoad>& Loads() const { return m_Loads; }

private:
    std::vector<PageLoad> m_Loads;
};
} // namespace pal
