#include "Classes/UI/SplashScreen.h"

#include "Classes/EngineEntryPoints.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/QuarnAppController.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/UI/QuarnView.h"
#include "engine/core/utility/StringUtils.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/Image.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/Window.h"

#include <memory>

namespace splashscreen_detail
{
int32_t g_Idiom = kSplashIdiomUnspecified;
SplashFlags g_Flags = {true, false, false, false, false, false, 1};

class SplashScreenController : public QuarnViewControllerBase
{
public:
    uint32_t SupportedInterfaceOrientations() const override { return SplashControllerSupportedOrientations(); }
    void ViewWillTransitionToSize(const pal::Size& size, const pal::TransitionCoordinator* coordinator) override;
};

class SplashScreen : public pal::ImageView
{
public:
    explicit SplashScreen(const pal::Rect& frame) : pal::ImageView(frame) {}
    ~SplashScreen() override { FreeSubviews(); }
    void UpdateOrientation(int32_t orientation);
    void LayoutSubviews() override
    {
        if (m_ImageView)
            m_ImageView->SetFrame(Bounds());
        pal::ImageView::LayoutSubviews();
    }
    void FreeSubviews()
    {
        if (m_ImageView)
            m_ImageView->RemoveFromSuperview();
        m_ImageView.reset();
    }
    bool HasImage() const { return m_ImageView && m_ImageView->GetImage() != nullptr; }

private:
    // Linux bundles have no nib files, so the launch image is always the one shown.
    std::unique_ptr<pal::ImageView> m_ImageView;
};

class ActivityIndicator : public pal::ActivityIndicatorView
{
public:
    explicit ActivityIndicator(int style) : pal::ActivityIndicatorView(style) {}
    void Show(pal::View* parent)
    {
        m_Parent = parent;
        if (parent != nullptr)
            parent->AddSubview(this);
        StartAnimating();
    }
    void LayoutSubviews() override
    {
        if (m_Parent != nullptr)
        {
            const pal::Rect bounds = m_Parent->Bounds();
            SetCenter(pal::Point{bounds.size.width / 2.0, bounds.size.height / 2.0});
        }
        pal::ActivityIndicatorView::LayoutSubviews();
    }

private:
    pal::View* m_Parent = nullptr;
};

std::unique_ptr<SplashScreen> g_Splash;
std::unique_ptr<SplashScreenController> g_Controller;
std::unique_ptr<ActivityIndicator> g_Indicator;

double MainScale()
{
    pal::Screen* screen = pal::GetMainScreen();
    return screen != nullptr ? screen->Scale() : 1.0;
}

pal::Size MainBounds()
{
    pal::Screen* screen = pal::GetMainScreen();
    return screen != nullptr ? screen->Bounds().size : pal::Size{};
}

bool HasSize(double points)
{
    const pal::Size b = MainBounds();
    return b.width == points || b.height == points;
}

void SplashScreen::UpdateOrientation(int32_t orientation)
{
    const double scale = MainScale();
    const pal::Rect bounds = Bounds();
    UpdateScreenSizeAndOrientation(int32_t(bounds.size.width * scale), int32_t(bounds.size.height * scale), orientation);

    LaunchImageQuery query;
    query.idiom = g_Idiom;
    query.boundsWidth = MainBounds().width;
    query.boundsHeight = MainBounds().height;
    query.scale = scale;
    query.ios70 = pal::FeatureVersionAtLeast("7.0");
    query.rotatesWithDevice = g_Flags.rotatesWithDevice;
    query.portraitAllowed = g_Flags.portraitAllowed || g_Flags.upsideDownAllowed;
    query.landscapeAllowed = g_Flags.landscapeLeftAllowed || g_Flags.landscapeRightAllowed;
    query.orientation = orientation;
    std::shared_ptr<pal::Image> image;
    const std::string asset = LaunchImageAssetName(query);
    if (!asset.empty())
        image = pal::Image::Named(asset.c_str());
    if (!image)
    {
        const std::string file = LaunchImageFileName(query);
        if (std::optional<std::string> path = pal::GetMainBundle().PathForResource(file.c_str(), "png"))
            image = pal::Image::LoadPNGFile(*path, scale);
    }
    // A missing or unreadable picture leaves the splash blank.
    if (!m_ImageView)
    {
        m_ImageView.reset(new pal::ImageView(Bounds()));
        AddSubview(m_ImageView.get());
    }
    m_ImageView->SetImage(image);
}

void SplashScreenController::ViewWillTransitionToSize(const pal::Size& size,
                                                      const pal::TransitionCoordinator* coordinator)
{
    const int32_t current = ViewControllerOrientation(this);
    const pal::AffineTransform transform =
        coordinator != nullptr ? coordinator->targetTransform : pal::AffineTransform{0, 0, 0, 0, 0, 0};
    const int32_t target = OrientationAfterTransform(current, transform);
    if (g_Flags.rotatesWithDevice && g_Splash)
        g_Splash->UpdateOrientation(target);
    if (!g_Flags.rotatesWithDevice && g_Splash)
        OrientView(this, g_Splash.get(), g_Flags.splashOrientation);
    pal::ViewController::ViewWillTransitionToSize(size, coordinator);
}

bool InfoArrayContains(const char* key, const char* value)
{
    pal::PlistNode array = pal::GetMainBundle().InfoDictionary().Get(key);
    for (size_t i = 0; i < array.Count(); ++i)
    {
        std::string text;
        if (array.At(i).GetString(&text) && text == value)
            return true;
    }
    return false;
}
} // namespace splashscreen_detail

std::string LaunchNibName(int32_t idiom)
{
    if (idiom == kSplashIdiomPhone)
        return "LaunchScreen-iPhone";
    if (idiom == kSplashIdiomPad)
        return "LaunchScreen-iPad";
    return std::string();
}

std::string LaunchImageAssetName(const LaunchImageQuery& q)
{
    if (!q.ios70)
        return std::string();
    if (q.idiom == kSplashIdiomPad)
        return "LaunchImage~iPad";
    if (q.idiom != kSplashIdiomPhone)
        return "LaunchImage";
    auto has = [&q](double points) { return q.boundsWidth == points || q.boundsHeight == points; };
    if (has(568))
        return "LaunchImage~568h";
    if (has(667))
        return "LaunchImage~667h";
    if (has(736))
        return "LaunchImage~736h";
    return "LaunchImage";
}

std::string LaunchImageFileName(const LaunchImageQuery& q)
{
    auto has = [&q](double points) { return q.boundsWidth == points || q.boundsHeight == points; };
    std::string osSuffix = q.ios70 ? "-700" : "";
    std::string orientationSuffix;
    if (q.rotatesWithDevice)
    {
        if ((q.orientation == 1 || q.orientation == 2) && q.portraitAllowed)
            orientationSuffix = "-Portrait";
        else if ((q.orientation == 3 || q.orientation == 4) && q.landscapeAllowed)
            orientationSuffix = "-Landscape";
        else
            orientationSuffix = q.portraitAllowed ? "-Portrait" : "-Landscape";
    }
    auto scaleSuffix = [](double scale) { return scale > 2.0 ? "@3x" : (scale > 1.0 ? "@2x" : ""); };
    if (q.idiom == kSplashIdiomPad)
        return Format("LaunchImage%s%s%s~ipad", osSuffix.c_str(), orientationSuffix.c_str(),
                      scaleSuffix(q.scale > 2.0 ? 2.0 : q.scale))
            .c_str();
    std::string sizeSuffix;
    std::string scale = scaleSuffix(q.scale > 3.0 ? 3.0 : q.scale);
    if (has(568))
        sizeSuffix = "-568h";
    else if (has(667))
    {
        sizeSuffix = "-667h";
        osSuffix = "-800";
        if (q.scale > 2.0)
            scale = "@2x";
    }
    else if (has(736))
    {
        sizeSuffix = "-736h";
        osSuffix = "-800";
    }
    return Format("LaunchImage%s%s%s%s", osSuffix.c_str(), orientationSuffix.c_str(), sizeSuffix.c_str(), scale.c_str())
        .c_str();
}

int32_t GetSplashDeviceIdiom()
{
    return splashscreen_detail::g_Idiom;
}

void SetSplashDeviceIdiomForTests(int32_t idiom)
{
    splashscreen_detail::g_Idiom = idiom;
}

SplashFlags GetSplashFlags()
{
    return splashscreen_detail::g_Flags;
}

uint32_t SplashControllerSupportedOrientations()
{
    const SplashFlags& f = splashscreen_detail::g_Flags;
    uint32_t mask = 0;
    if (f.portraitAllowed)
        mask |= 2;
    if (f.upsideDownAllowed)
        mask |= 4;
    if (f.landscapeRightAllowed)
        mask |= 8;
    if (f.landscapeLeftAllowed)
        mask |= 16;
    return mask;
}

void ShowSplashScreen(pal::Window* window)
{
    namespace d = splashscreen_detail;
    if (window == nullptr)
        return;
    HideSplashScreen();
    SplashFlags& f = d::g_Flags;
    f.portraitAllowed = d::InfoArrayContains("UISupportedInterfaceOrientations", "UIInterfaceOrientationPortrait");
    f.upsideDownAllowed =
        d::InfoArrayContains("UISupportedInterfaceOrientations", "UIInterfaceOrientationPortraitUpsideDown");
    f.landscapeRightAllowed =
        d::InfoArrayContains("UISupportedInterfaceOrientations", "UIInterfaceOrientationLandscapeRight");
    f.landscapeLeftAllowed =
        d::InfoArrayContains("UISupportedInterfaceOrientations", "UIInterfaceOrientationLandscapeLeft");
    f.rotatesWithDevice = d::g_Idiom != kSplashIdiomPhone || d::HasSize(736);
    const char* storyboard = GetLaunchStoryboardName();
    const std::string nib = LaunchNibName(d::g_Idiom);
    f.useLaunchNib = pal::FeatureVersionAtLeast("8.0") && storyboard != nullptr && !nib.empty() && nib == storyboard;
    f.splashOrientation = (!f.useLaunchNib || f.portraitAllowed || f.upsideDownAllowed) ? 1 : 3;

    pal::Screen* screen = pal::GetMainScreen();
    d::g_Controller.reset(new d::SplashScreenController());
    d::g_Splash.reset(new d::SplashScreen(screen != nullptr ? screen->Bounds() : pal::Rect{}));
    d::g_Splash->SetContentScaleFactor(d::MainScale());
    if (f.rotatesWithDevice)
    {
        d::g_Splash->SetAutoresizingMask(pal::kAutoresizingFlexibleWidth | pal::kAutoresizingFlexibleHeight);
        d::g_Splash->SetAutoresizesSubviews(true);
    }
    else
    {
        if (f.portraitAllowed || f.upsideDownAllowed)
            f.landscapeLeftAllowed = f.landscapeRightAllowed = false;
        if (f.landscapeLeftAllowed && f.useLaunchNib)
        {
            if (f.landscapeRightAllowed)
                f.landscapeLeftAllowed = false;
            else
                f.splashOrientation = 4;
        }
    }
    d::g_Controller->SetView(d::g_Splash.get());
    window->AddSubview(d::g_Splash.get());
    window->SetRootViewController(d::g_Controller.get());
    window->BringSubviewToFront(d::g_Splash.get());
    const int32_t orientation = ViewControllerOrientation(d::g_Controller.get());
    d::g_Splash->UpdateOrientation(orientation);
    OrientView(d::g_Controller.get(), d::g_Splash.get(), f.rotatesWithDevice ? orientation : f.splashOrientation);
}

void HideSplashScreen()
{
    namespace d = splashscreen_detail;
    if (d::g_Splash)
    {
        pal::Window* window = d::g_Splash->GetWindow();
        if (window != nullptr && window->RootViewController() == d::g_Controller.get())
            window->SetRootViewController(nullptr);
        d::g_Splash->RemoveFromSuperview();
        d::g_Splash->FreeSubviews();
    }
    if (d::g_Controller)
        d::g_Controller->SetView(nullptr);
    d::g_Splash.reset();
    d::g_Controller.reset();
}

pal::View* GetSplashScreenView()
{
    return splashscreen_detail::g_Splash.get();
}

bool SplashScreenHasImage()
{
    return splashscreen_detail::g_Splash && splashscreen_detail::g_Splash->HasImage();
}

void ShowActivityIndicator(pal::View* parent, int32_t style)
{
    namespace d = splashscreen_detail;
    if (d::g_Indicator || style < 0)
        return;
    d::g_Indicator.reset(new d::ActivityIndicator(style));
    d::g_Indicator->SetContentScaleFactor(d::MainScale());
    d::g_Indicator->Show(parent);
}

void HideActivityIndicator()
{
    namespace d = splashscreen_detail;
    if (!d::g_Indicator)
        return;
    d::g_Indicator->StopAnimating();
    d::g_Indicator->RemoveFromSuperview();
    d::g_Indicator.reset();
}

pal::View* GetActivityIndicatorView()
{
    return splashscreen_detail::g_Indicator.get();
}
