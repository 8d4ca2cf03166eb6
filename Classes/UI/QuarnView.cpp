#include "Classes/UI/QuarnView.h"

#include "Classes/EngineEntryPoints.h"
#include "Classes/EngineQueries.h"
#include "Classes/QuarnAppController.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/Quarn/DisplayRenderSurfaces.h"
#include "Classes/Quarn/GlesHelper.h"
#include "Classes/Quarn/RenderPluginDelegate.h"
#include "Classes/Quarn/RenderingAPI.h"
#include "Classes/UI/KeyboardDelegate.h"
#include "Classes/UI/OrientationSupport.h"
#include "engine/core/memory/MemoryManager.h"
#include "platform/pal/Assertion.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/ProcessMemory.h"
#include "platform/pal/Window.h"

#include <mutex>

namespace quarnview_detail
{
const char* const kControllerSource = "Classes/UI/QuarnViewControllerBaseiOS";
int32_t g_LayerAPI = 0;

struct Preferences
{
    bool read = false;
    bool statusBarHidden = true;
    int32_t statusBarStyle = 0;
};
Preferences g_Preferences;

const Preferences& ReadPreferences()
{
    Preferences& p = g_Preferences;
    if (p.read)
        return p;
    p.read = true;
    pal::PlistNode info = pal::GetMainBundle().InfoDictionary();
    bool hidden = true;
    // A value of another type counts as absent.
    p.statusBarHidden = info.Get("UIStatusBarHidden").GetBoolean(&hidden) ? hidden : true;
    std::string style;
    p.statusBarStyle = info.Get("UIStatusBarStyle").GetString(&style) && style == "UIStatusBarStyleLightContent" ? 1 : 0;
    return p;
}

QuarnDisplaySurfaceBase* MainSurface()
{
    DisplayManager* manager = DisplayManager::InstanceIfCreated();
    DisplayConnection* main = manager != nullptr ? manager->MainDisplay() : nullptr;
    return main != nullptr ? main->Surface() : nullptr;
}

// The four surface settings the player wants now.
struct WantedSurface
{
    int32_t width, height, samples, srgb, disableDepth;
};
WantedSurface Wanted()
{
    WantedSurface w;
    GetRenderingResolution(&w.width, &w.height);
    w.samples = QuarnGetAntiAliasing(0);
    w.srgb = QuarnUseLinearColorSpace() ? 1 : 0;
    w.disableDepth = QuarnDisableDepthAndStencilBuffers() ? 1 : 0;
    return w;
}

// The main display's surfaces rebuilt at the wanted size, on the thread that owns the context.
struct SurfaceRebuild
{
    DisplayConnection* main;
    RenderingSurfaceParams params;
};
void RebuildSurface(void* data)
{
    SurfaceRebuild* rebuild = static_cast<SurfaceRebuild*>(data);
    rebuild->main->RecreateSurface(rebuild->params);
}
} // namespace quarnview_detail

// ---- QuarnRenderingView --------------------------------------------------------------------

QuarnRenderingView::QuarnRenderingView(const pal::Rect& frame) : pal::View(frame)
{
    if (quarnview_detail::g_LayerAPI == apiOpenGLES2 || quarnview_detail::g_LayerAPI == apiOpenGLES3)
        MakeGLESLayer();
}

void QuarnRenderingView::InitializeForAPI(int32_t api)
{
    // Metal layers do not exist on this platform: such views get no layer.
    quarnview_detail::g_LayerAPI = api;
}

int32_t QuarnRenderingView::LayerAPI()
{
    return quarnview_detail::g_LayerAPI;
}

// ---- QuarnView -----------------------------------------------------------------------------

QuarnView::QuarnView(const pal::Rect& frame, double scaleFactor) : QuarnRenderingView(frame)
{
    SetMultipleTouchEnabled(true);
    SetExclusiveTouch(true);
    SetContentScaleFactor(scaleFactor);
    OnUpdateSurfaceSize(frame.size);
}

std::unique_ptr<QuarnView> QuarnView::InitFromMainScreen()
{
    pal::Screen* screen = pal::GetMainScreen();
    const pal::Rect bounds = screen != nullptr ? screen->Bounds() : pal::Rect{};
    return std::unique_ptr<QuarnView>(new QuarnView(bounds, QuarnScreenScale(screen)));
}

void QuarnView::OnUpdateSurfaceSize(const pal::Size& points)
{
    m_SurfaceSize = points;
    const double scale = ContentScaleFactor();
    const double w = points.width * scale, h = points.height * scale;
    m_CurOrientation = UpdateScreenSizeAndOrientation(int32_t(w > 0 ? uint32_t(w) : 0u), int32_t(h > 0 ? uint32_t(h) : 0u),
                                                      m_CurOrientation);
}

void QuarnView::LayoutSubviews()
{
    const pal::Size size = Bounds().size;
    if (size != m_SurfaceSize)
        m_RecreateView = true;
    OnUpdateSurfaceSize(size);
    pal::View::LayoutSubviews();
    const std::vector<pal::View*> subviews = Subviews();
    for (pal::View* view : subviews)
        if (QuarnViewLayoutListener* listener = dynamic_cast<QuarnViewLayoutListener*>(view))
            listener->onQuarnUpdateViewLayout();
}

void QuarnView::WillRotateToOrientation(int64_t toOrientation, int64_t fromOrientation)
{
    if (fromOrientation == 0)
        m_CurOrientation = ConvertToQuarnOrientation(toOrientation);
    else
        m_CurOrientation = OrientationAfterTransform(
            m_CurOrientation, TransformBetweenOrientations(ConvertToQuarnOrientation(fromOrientation),
                                                           ConvertToQuarnOrientation(toOrientation)));
    SetAppContentOrientation(m_CurOrientation);
}

void QuarnView::DidRotate()
{
    if (!m_RecreateView)
        return;
    RecreateGLESSurface();
    if (GetQuarnAppFlags().appReady && !QuarnIsPaused())
        if (QuarnAppController* controller = GetQuarnAppController())
            controller->RenderFrame();
}

void QuarnView::RecreateGLESSurfaceIfNeeded()
{
    const quarnview_detail::WantedSurface w = quarnview_detail::Wanted();
    const QuarnDisplaySurfaceBase* surface = quarnview_detail::MainSurface();
    bool rebuild = m_RecreateView || surface == nullptr;
    if (!rebuild)
    {
        rebuild = int32_t(surface->targetW) != w.width || int32_t(surface->targetH) != w.height ||
                  surface->disableDepthAndStencil != w.disableDepth || surface->srgb != w.srgb;
        if (!rebuild && GetGLESDisplayCapabilities().multisampleSupported)
            rebuild = surface->msaaSamples != w.samples;
    }
    if (rebuild)
        RecreateGLESSurface();
}

void QuarnView::RecreateGLESSurface()
{
    QuarnAppFlags& flags = GetQuarnAppFlags();
    QuarnAppController* controller = GetQuarnAppController();
    DisplayManager* manager = DisplayManager::InstanceIfCreated();
    DisplayConnection* main = manager != nullptr ? manager->MainDisplay() : nullptr;
    if (flags.renderingInited && main != nullptr)
    {
        {
            const quarnview_detail::WantedSurface w = quarnview_detail::Wanted();
            RenderingSurfaceParams params = {w.samples, w.width, w.height, w.srgb, w.disableDepth, 0};
            // What the frames drawn at the old size left allocated, and the size drawn next: a
            // resize that keeps memory, or draws at a stale size, shows in the log.
            pal::Log(pal::LogLevel::kInfo, "QuarnView: resizing, engine memory %zu",
                     GetMemoryManager().GetTotalAllocatedMemory());
            PluginListener* renderDelegate = GetAppRenderDelegate();
            if (RespondsToSelector(renderDelegate, PluginSelector::onBeforeMainDisplaySurfaceRecreate))
                renderDelegate->onBeforeMainDisplaySurfaceRecreate(&params);
            // The surfaces are GL objects of the device's context: made on the thread that owns
            // it (a threaded client's render thread) while this one waits. Everything else,
            // the frame below included, goes through the client as every frame does.
            quarnview_detail::SurfaceRebuild rebuild = {main, params};
            RunOnGLContextOwner(&quarnview_detail::RebuildSurface, &rebuild);
            if (QuarnDisplaySurfaceBase* surface = main->Surface())
            {
                pal::Log(pal::LogLevel::kInfo, "QuarnView: drawing at %u x %u", unsigned(surface->targetW),
                         unsigned(surface->targetH));
                DidRecreateMainDisplaySurface(surface->engineColorBuffer, surface->engineDepthBuffer);
            }
            if (RespondsToSelector(renderDelegate, PluginSelector::onAfterMainDisplaySurfaceRecreate))
                renderDelegate->onAfterMainDisplaySurfaceRecreate();
            // The old size's display storage is free now: without this the heap keeps its holes.
            pal::ReturnFreeHeapToSystem();
        }
        if (flags.appReady && controller != nullptr)
        {
            flags.skipPresent = true;
            if (!QuarnIsPaused())
                controller->RenderFrame();
            flags.skipPresent = false;
        }
    }
    m_RecreateView = false;
}

// ---- controllers ---------------------------------------------------------------------------

QuarnViewControllerBase::QuarnViewControllerBase() = default;

bool QuarnViewControllerBase::PrefersStatusBarHidden() const
{
    return quarnview_detail::ReadPreferences().statusBarHidden;
}

int32_t QuarnViewControllerBase::PreferredStatusBarStyle() const
{
    return quarnview_detail::ReadPreferences().statusBarStyle;
}

uint32_t QuarnViewControllerBase::PreferredScreenEdgesDeferringSystemGestures() const
{
    uint32_t edges = 0;
    if (ShouldDeferSystemGesturesTop())
        edges |= 1;
    if (ShouldDeferSystemGesturesLeft())
        edges |= 2;
    if (ShouldDeferSystemGesturesBottom())
        edges |= 4;
    if (ShouldDeferSystemGesturesRight())
        edges |= 8;
    return edges;
}

bool QuarnViewControllerBase::PrefersHomeIndicatorAutoHidden() const
{
    return GetHideHomeButton();
}

void QuarnViewControllerBase::ViewWillTransitionToSize(const pal::Size& size,
                                                       const pal::TransitionCoordinator* coordinator)
{
    const int32_t current = ViewControllerOrientation(this);
    const pal::AffineTransform transform =
        coordinator != nullptr ? coordinator->targetTransform : pal::AffineTransform{0, 0, 0, 0, 0, 0};
    const int32_t target = OrientationAfterTransform(current, transform);
    if ((SupportedInterfaceOrientations() & (1u << uint32_t(target))) != 0)
    {
        QuarnAppController* controller = GetQuarnAppController();
        pal::SetAnimationsEnabled(GetUseOSAutorotation());
        KeyboardDelegate::StartReorientation();
        if (controller != nullptr)
            controller->InterfaceWillChangeOrientationTo(ConvertToIosOrientation(target));
        // The transition completes at once here.
        if (GetView() != nullptr)
            GetView()->SetNeedsLayout();
        if (controller != nullptr)
            controller->InterfaceDidChangeOrientationFrom(ConvertToIosOrientation(current));
        KeyboardDelegate::FinishReorientation();
        pal::SetAnimationsEnabled(true);
    }
    pal::ViewController::ViewWillTransitionToSize(size, coordinator);
}

uint32_t QuarnDefaultViewController::SupportedInterfaceOrientations() const
{
    if (!IsAutorotating())
        pal::ReportAssertionFailure("supportedInterfaceOrientations", quarnview_detail::kControllerSource, __LINE__,
                                    "%s", "QuarnDefaultViewController should be used only if quarn is set to autorotate");
    uint32_t mask = 0;
    if (IsOrientationEnabledForAutorotation(1))
        mask |= 2;
    if (IsOrientationEnabledForAutorotation(2))
        mask |= 4;
    if (IsOrientationEnabledForAutorotation(3))
        mask |= 8;
    if (IsOrientationEnabledForAutorotation(4))
        mask |= 16;
    return mask;
}

void QuarnFixedOrientationViewController::ViewWillAppear(bool animated)
{
    if (QuarnAppController* controller = GetQuarnAppController())
        controller->UpdateAppOrientation(m_Orientation);
    QuarnViewControllerBase::ViewWillAppear(animated);
}

void ResetViewControllerPreferencesForTests()
{
    quarnview_detail::g_Preferences = quarnview_detail::Preferences();
}
