#include "bridge/BridgeWebView.h"

#include "bridge/ViewControllerFinder.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Toolbar.h"
#include "platform/pal/UrlOpener.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"

namespace velmoraios
{
VelmoraIOS_ChannelAgent_WebView& VelmoraIOS_ChannelAgent_WebView::shared()
{
    // Kept for the life of the process, as its views may be.
    static VelmoraIOS_ChannelAgent_WebView* instance = new VelmoraIOS_ChannelAgent_WebView();
    return *instance;
}

void VelmoraIOS_ChannelAgent_WebView::OpenWithUrl(const std::string& url)
{
    if (m_RootView)
        closeWebView();
    pal::Screen* screen = pal::GetMainScreen();
    pal::Rect bounds = screen ? screen->Bounds() : pal::Rect();
    double width = bounds.size.width;
    double height = bounds.size.height;

    m_RootView = std::make_unique<pal::View>(pal::MakeRect(0.0, 0.0, width, height));
    m_WebView = std::make_unique<pal::WebView>(pal::MakeRect(0.0, 50.0, width, height - 50.0));
    m_WebView->SetDelegate(this);
    m_WebView->SetScalesPageToFit(true);
    m_Toolbar = std::make_unique<pal::Toolbar>(pal::MakeRect(0.0, 0.0, width, 50.0));
    m_Toolbar->SetBarStyle(pal::BarStyle::kBlack);
    m_Toolbar->SetBackgroundColor(pal::Color::Black());
    m_BackBtn = std::make_shared<pal::BarButtonItem>("back", pal::BarButtonItemStyle::kPlain,
                                                     [this](pal::BarButtonItem& sender) { backClicked(sender); });
    m_Toolbar->SetItems({m_BackBtn}, true);
    m_RootView->AddSubview(m_Toolbar.get());
    m_RootView->AddSubview(m_WebView.get());

    pal::ViewController* top = ViewControllerFinder::findActivityViewController();
    if (pal::View* view = top ? top->GetView() : nullptr)
        view->AddSubview(m_RootView.get());
    m_WebView->LoadRequest(url);
}

void VelmoraIOS_ChannelAgent_WebView::closeWebView()
{
    if (m_Toolbar)
    {
        m_Toolbar->RemoveFromSuperview();
        m_Toolbar.reset();
    }
    if (m_WebView)
    {
        m_WebView->RemoveFromSuperview();
        m_WebView.reset();
    }
    if (m_RootView)
    {
        m_RootView->RemoveFromSuperview();
        m_RootView.reset();
    }
}

void VelmoraIOS_ChannelAgent_WebView::backClicked(pal::BarButtonItem&)
{
    closeWebView();
}

bool VelmoraIOS_ChannelAgent_WebView::ShouldStartLoad(pal::WebView&, const std::string& url, pal::WebNavigationType)
{
    if (url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0)
        return true;
    // Any other scheme leaves the view. Pages and scripts choose these URLs: the platform layer
    // opens only its allowed schemes (mailto, the application's own; never file) and logs and
    // drops the rest.
    if (!pal::OpenUrlWithSystem(url))
        pal::Log(pal::LogLevel::kWarning, "Web view: a link was not handed to the system");
    return false;
}
} // namespace velmoraios
