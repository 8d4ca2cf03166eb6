#include "bridge/Splash.h"

#include "bridge/GlobalQueue.h"
#include "platform/pal/Image.h"
#include "platform/pal/ImageCodecs.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/PictureWindow.h"

#include <cstdio>

namespace velmoraios
{
namespace splash_detail
{
const double kSecondsPerImage = 2.5;

// The bundle picture "name.ext" decoded, or null when it is missing or cannot be decoded.
std::shared_ptr<pal::Image> LoadSplashImage(const std::string& name)
{
    size_t dot = name.rfind('.');
    std::string base = name.substr(0, dot);
    std::string type = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    std::optional<std::string> path = pal::GetMainBundle().PathForResource(base.c_str(), type.c_str());
    if (!path)
        return nullptr;
    return pal::LoadImageFile(*path);
}
} // namespace splash_detail

uint32_t SplashViewController::SupportedInterfaceOrientations() const
{
    return pal::kOrientationMaskLandscapeLeft | pal::kOrientationMaskLandscapeRight;
}

int SplashViewController::applicationSupportedInterfaceOrientationsForWindow(void*, void*) const
{
    return static_cast<int>(SupportedInterfaceOrientations());
}

std::shared_ptr<Splash> Splash::init()
{
    return std::shared_ptr<Splash>(new Splash());
}

Splash::Splash() : pal::Window(pal::GetMainScreen() ? pal::GetMainScreen()->Bounds() : pal::Rect())
{
    SetWindowLevel(pal::kWindowLevelAlert + 2.0);
    SetRootViewController(&m_Controller);
    SetHidden(true);
}

Splash::~Splash()
{
    StopCountdownForTesting();
    pal::GetPictureWindows().Hide(*this);
}

void Splash::ShowSplash()
{
    if (!m_SplashUiArray.empty() || m_SplashUiView)
        return;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i)
    {
        char png[32];
        char jpg[32];
        std::snprintf(png, sizeof png, "splash_image_%d.png", i);
        std::snprintf(jpg, sizeof jpg, "splash_image_%d.jpg", i);
        // A damaged or oversized picture is left out like a missing one.
        for (const char* name : {png, jpg})
        {
            if (std::shared_ptr<pal::Image> image = splash_detail::LoadSplashImage(name))
            {
                m_Images[name] = std::move(image);
                names.push_back(name);
                break;
            }
        }
    }
    m_SplashUiArray = names;
    if (m_SplashUiArray.empty())
        return;
    SetHidden(false);
    m_SplashUiView = std::make_unique<pal::ImageView>(Frame());
    AddSubview(m_SplashUiView.get());
    ShowImageNamed(m_SplashUiArray.front());
    startCountdown();
}

void Splash::ShowImageNamed(const std::string& name)
{
    if (!m_SplashUiView)
        return;
    auto it = m_Images.find(name);
    std::shared_ptr<pal::Image> image = it == m_Images.end() ? nullptr : it->second;
    m_SplashUiView->SetImage(image);
    m_ShownName = name;
    pal::GetPictureWindows().Show(*this, image, Frame());
}

void Splash::startCountdown()
{
    if (_timeout.load() > 0 || m_SplashUiArray.empty())
        return;
    _timeout.store(static_cast<int32_t>(static_cast<double>(m_SplashUiArray.size()) * splash_detail::kSecondsPerImage));
    pal::RunLoop& queue = GetGlobalQueue().Loop();
    std::weak_ptr<Splash> weak = weak_from_this();
    auto fire = [weak] {
        if (std::shared_ptr<Splash> self = weak.lock())
            self->OnTimerFire();
    };
    // The first firing is now, then one every 2.5 seconds.
    m_Timer.store(queue.AddTimer(splash_detail::kSecondsPerImage, true, fire));
    queue.Post(fire);
}

void Splash::OnTimerFire()
{
    int32_t timeout = _timeout.load();
    if (timeout > 0)
    {
        std::weak_ptr<Splash> weak = weak_from_this();
        PostToMainQueue([weak] {
            std::shared_ptr<Splash> self = weak.lock();
            if (!self || self->m_SplashUiArray.empty())
                return;
            self->ShowImageNamed(self->m_SplashUiArray.front());
            self->m_SplashUiArray.erase(self->m_SplashUiArray.begin());
        });
        _timeout.store(static_cast<int32_t>(static_cast<double>(timeout) - splash_detail::kSecondsPerImage));
    }
    else
    {
        if (uint64_t timer = m_Timer.exchange(0))
            GetGlobalQueue().Loop().InvalidateTimer(timer);
        _timeout.store(0);
    }
}

void Splash::DeleteSplash()
{
    std::weak_ptr<Splash> weak = weak_from_this();
    PostToMainQueue([weak] {
        std::shared_ptr<Splash> self = weak.lock();
        if (!self)
            return;
        self->m_SplashUiArray.clear();
        if (self->m_SplashUiView)
        {
            self->m_SplashUiView->RemoveFromSuperview();
            self->m_SplashUiView.reset();
        }
        self->m_ShownName.clear();
        self->SetHidden(true);
        self->ResignKeyWindow();
        self->RemoveFromSuperview();
        pal::GetPictureWindows().Hide(*self);
    });
}

void Splash::StopCountdownForTesting()
{
    if (uint64_t timer = m_Timer.exchange(0))
        GetGlobalQueue().Loop().InvalidateTimer(timer);
}

SplashView& SplashView::getInstance()
{
    static SplashView* instance = new SplashView();
    return *instance;
}

void SplashView::ShowSplash()
{
    if (!m_Splash)
        m_Splash = Splash::init();
    m_Splash->ShowSplash();
}

void SplashView::DeleteSplash()
{
    if (m_Splash)
        m_Splash->DeleteSplash();
}

void SplashView::ResetForTesting()
{
    if (!m_Splash)
        return;
    m_Splash->StopCountdownForTesting();
    // A firing already under way finishes before the window goes.
    GetGlobalQueue().Flush();
    m_Splash.reset();
}
} // namespace velmoraios
