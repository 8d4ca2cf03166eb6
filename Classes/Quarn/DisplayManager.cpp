#include "Classes/Quarn/DisplayManager.h"

#include "Classes/EngineEntryPoints.h"
#include "Classes/Quarn/DisplayRenderSurfaces.h"
#include "Classes/Quarn/GlesHelper.h"
#include "Classes/Quarn/RenderingAPI.h"
#include "platform/pal/Assertion.h"
#include "platform/pal/GLContext.h"
#include "platform/pal/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace displaymanager_detail
{
const char* const kSource = "Classes/Quarn/DisplayManager";
DisplaySurfaceKind* g_Kinds[5] = {};
DisplayManagerHooks g_Hooks;
DisplayManager* g_Instance = nullptr;

// The kind of the surface's API; null when none is installed (Metal on Linux).
DisplaySurfaceKind* KindOf(const QuarnDisplaySurfaceBase* surface)
{
    return surface != nullptr ? GetDisplaySurfaceKind(surface->api) : nullptr;
}

bool ParamsDisableDepth()
{
    if (g_Hooks.disableDepthAndStencilBuffers != nullptr)
        return g_Hooks.disableDepthAndStencilBuffers();
    return QuarnDisableDepthAndStencilBuffers();
}
} // namespace displaymanager_detail

void SetDisplaySurfaceKind(int32_t api, DisplaySurfaceKind* kind)
{
    if (api >= 0 && api < 5)
        displaymanager_detail::g_Kinds[api] = kind;
}

DisplaySurfaceKind* GetDisplaySurfaceKind(int32_t api)
{
    if (api < 0 || api >= 5)
        return nullptr;
    return displaymanager_detail::g_Kinds[api];
}

DisplayManagerHooks& GetDisplayManagerHooks()
{
    return displaymanager_detail::g_Hooks;
}

double QuarnScreenScale(const pal::Screen* screen)
{
    if (screen == nullptr)
        return 1.0;
    double scale = screen->NativeScale();
    if (std::isnan(scale) || scale == 0.0)
        return 1.0;
    return scale;
}

// ---- DisplayConnection ---------------------------------------------------------------------

DisplayConnection::DisplayConnection(pal::Screen* screen) : m_Screen(screen)
{
    if (m_Screen != nullptr)
    {
        m_Screen->SetCurrentMode(m_Screen->PreferredMode());
        m_Screen->SetOverscanCompensation(2);
        m_ScreenSize = m_Screen->CurrentMode().size;
    }
}

DisplayConnection::~DisplayConnection()
{
    if (m_Surface != nullptr)
    {
        DisplaySurfaceKind* kind = displaymanager_detail::KindOf(m_Surface);
        if (kind != nullptr)
        {
            kind->DestroySystemBuffers(*m_Surface);
            kind->DestroyTargetBuffers(*m_Surface);
            kind->DestroyDepthBuffers(*m_Surface);
            kind->DestroyEngineSurfaces(*m_Surface);
            kind->DestroySurfaceRecord(m_Surface);
        }
        m_Surface = nullptr;
    }
    // The view leaves its window before either goes.
    if (m_OwnedView)
        m_OwnedView->RemoveFromSuperview();
    m_OwnedView.reset();
    m_OwnedWindow.reset();
}

void DisplayConnection::CreateWithWindow(pal::Window* window, pal::View* view)
{
    m_Window = window;
    m_View = view;
    if (view != nullptr)
    {
        const double scale = view->ContentScaleFactor();
        const pal::Rect bounds = view->Bounds();
        m_ScreenSize = pal::Size{scale * std::round(bounds.size.width), scale * std::round(bounds.size.height)};
    }
}

void DisplayConnection::CreateView(bool useRenderingView, bool showRightAway)
{
    if (m_Screen == pal::GetMainScreen())
    {
        pal::ReportAssertionFailure("createView:showRightAway:", displaymanager_detail::kSource, __LINE__,
                                    "DisplayConnection for mainScreen should be created with createWithWindow:andView:");
        return;
    }
    if (m_View != nullptr)
        return;
    const pal::Rect bounds = m_Screen != nullptr ? m_Screen->Bounds() : pal::Rect{};
    m_OwnedWindow.reset(new pal::Window(bounds, m_Screen));
    m_OwnedView.reset(new pal::View(bounds));
    if (useRenderingView)
        m_OwnedView->MakeGLESLayer();
    m_OwnedView->SetContentScaleFactor(QuarnScreenScale(m_Screen));
    CreateWithWindow(m_OwnedWindow.get(), m_OwnedView.get());
    if (showRightAway)
    {
        m_OwnedWindow->AddSubview(m_OwnedView.get());
        m_OwnedWindow->MakeKeyAndVisible();
    }
}

void DisplayConnection::ShouldShowWindow(bool show)
{
    if (m_Window == nullptr)
        return;
    m_Window->SetHidden(!show);
    m_Window->SetScreen(show ? m_Screen : nullptr);
}

void DisplayConnection::InitRendering()
{
    if (m_Surface != nullptr)
        return;
    const int32_t api = QuarnSelectedRenderingAPI();
    DisplaySurfaceKind* kind = GetDisplaySurfaceKind(api);
    if (kind == nullptr)
    {
        pal::ReportAssertionFailure("initRendering", displaymanager_detail::kSource, __LINE__,
                                    "no display surface for rendering API %d", int(api));
        return;
    }
    m_Surface = kind->CreateSurfaceRecord(*this);
    if (m_Surface != nullptr)
        m_Surface->api = api;
}

void DisplayConnection::RecreateSurface(const RenderingSurfaceParams& params)
{
    InitRendering();
    QuarnDisplaySurfaceBase* surface = m_Surface;
    DisplaySurfaceKind* kind = displaymanager_detail::KindOf(surface);
    if (surface == nullptr || kind == nullptr)
        return;

    const double scale = QuarnScreenScale(m_Screen);
    const pal::Rect bounds = m_View != nullptr ? m_View->Bounds() : pal::Rect{};
    m_ScreenSize = pal::Size{bounds.size.width * scale, bounds.size.height * scale};
    const uint32_t newSystemW = uint32_t(std::max(0.0, m_ScreenSize.width));
    const uint32_t newSystemH = uint32_t(std::max(0.0, m_ScreenSize.height));

    const bool multisampleSupported = kind->IsMultisampleSupported();
    const bool systemSizeChanged = surface->systemW != newSystemW || surface->systemH != newSystemH;
    const bool msaaChanged = multisampleSupported && surface->msaaSamples != params.msaaSampleCount;
    const bool targetSizeChanged = (params.renderW > 0 && uint32_t(params.renderW) != surface->targetW) ||
                                   (params.renderH > 0 && uint32_t(params.renderH) != surface->targetH) ||
                                   (params.renderW <= 0 && surface->targetW != surface->systemW) ||
                                   (params.renderH <= 0 && surface->targetH != surface->systemH);
    const bool cvTextureCacheChanged = surface->useCVTextureCache != params.useCVTextureCache;
    const bool depthChanged = surface->disableDepthAndStencil != params.disableDepthAndStencil;

    surface->disableDepthAndStencil = params.disableDepthAndStencil;
    surface->systemW = newSystemW;
    surface->systemH = newSystemH;
    surface->targetW = params.renderW > 0 ? uint32_t(params.renderW) : newSystemW;
    surface->targetH = params.renderH > 0 ? uint32_t(params.renderH) : newSystemH;
    surface->msaaSamples = multisampleSupported ? params.msaaSampleCount : 0;
    surface->useCVTextureCache = params.useCVTextureCache;
    surface->srgb = params.srgb;

    bool systemCreated = false;
    if (systemSizeChanged || !kind->HasSystemBuffers(*surface))
    {
        kind->CreateSystemBuffers(*surface);
        systemCreated = true;
    }
    const bool targetRebuild = systemSizeChanged || targetSizeChanged || msaaChanged || cvTextureCacheChanged;
    if (targetRebuild)
        kind->CreateTargetBuffers(*surface);
    if (systemSizeChanged || targetSizeChanged || msaaChanged || depthChanged)
        kind->CreateDepthBuffers(*surface);
    if (systemCreated || targetRebuild)
        kind->CreateEngineSurfaces(*surface);

    InvalidateDisplayInfo(m_Screen);
}

void DisplayConnection::Present()
{
    QuarnDisplaySurfaceBase* surface = m_Surface;
    DisplaySurfaceKind* kind = displaymanager_detail::KindOf(surface);
    if (surface == nullptr || kind == nullptr)
        return;
    kind->PreparePresent(*surface);
    kind->Present(*surface);
    if (m_NeedRecreateSurface)
    {
        RenderingSurfaceParams params = {surface->msaaSamples,
                                         int32_t(m_RequestedRenderingSize.width),
                                         int32_t(m_RequestedRenderingSize.height),
                                         surface->srgb,
                                         surface->disableDepthAndStencil,
                                         surface->cvTextureCache != nullptr ? surface->useCVTextureCache : 0};
        RecreateSurface(params);
        m_NeedRecreateSurface = false;
        m_RequestedRenderingSize = pal::Size{double(m_Surface->targetW), double(m_Surface->targetH)};
    }
}

void DisplayConnection::RequestRenderingResolution(const pal::Size& size)
{
    m_RequestedRenderingSize = size;
    m_NeedRecreateSurface = true;
}

QuarnDisplaySurfaceGLES* DisplayConnection::SurfaceGLES() const
{
    if (m_Surface == nullptr)
        return nullptr;
    if (m_Surface->api == apiMetal)
    {
        pal::ReportAssertionFailure("surfaceGLES", displaymanager_detail::kSource, __LINE__, "%s",
                                    "_surface->api != apiMetal");
        return nullptr;
    }
    return static_cast<QuarnDisplaySurfaceGLES*>(m_Surface);
}

QuarnDisplaySurfaceMTL* DisplayConnection::SurfaceMTL() const
{
    if (m_Surface == nullptr)
        return nullptr;
    if (m_Surface->api != apiMetal)
    {
        pal::ReportAssertionFailure("surfaceMTL", displaymanager_detail::kSource, __LINE__, "%s",
                                    "_surface->api == apiMetal");
        return nullptr;
    }
    return static_cast<QuarnDisplaySurfaceMTL*>(m_Surface);
}

void DisplayConnection::DestroyEngineSurfaces()
{
    DisplaySurfaceKind* kind = displaymanager_detail::KindOf(m_Surface);
    if (kind != nullptr)
        kind->DestroyEngineSurfaces(*m_Surface);
}

// ---- DisplayManager ------------------------------------------------------------------------

void DisplayManager::Initialize()
{
    if (displaymanager_detail::g_Instance != nullptr)
    {
        pal::ReportAssertionFailure("Initialize", displaymanager_detail::kSource, __LINE__, "%s",
                                    "[DisplayManager Initialize] called after creating handler");
        return;
    }
    displaymanager_detail::g_Instance = new DisplayManager();
}

DisplayManager& DisplayManager::Instance()
{
    if (displaymanager_detail::g_Instance == nullptr)
        displaymanager_detail::g_Instance = new DisplayManager();
    return *displaymanager_detail::g_Instance;
}

DisplayManager* DisplayManager::InstanceIfCreated()
{
    return displaymanager_detail::g_Instance;
}

void DisplayManager::DestroyInstance()
{
    delete displaymanager_detail::g_Instance;
    displaymanager_detail::g_Instance = nullptr;
}

DisplayManager::DisplayManager()
{
    pal::NotificationCenter& center = pal::NotificationCenter::Default();
    center.AddObserver(this, pal::kScreenDidConnectNotification, nullptr, [this](const pal::Notification& n) {
        ScreenDidConnect(static_cast<pal::Screen*>(const_cast<void*>(n.object)));
    });
    center.AddObserver(this, pal::kScreenDidDisconnectNotification, nullptr, [this](const pal::Notification& n) {
        ScreenDidDisconnect(static_cast<pal::Screen*>(const_cast<void*>(n.object)));
    });
    for (pal::Screen* screen : pal::GetScreens())
        RegisterScreen(screen);
    m_MainDisplay = Lookup(pal::GetMainScreen());
}

DisplayManager::~DisplayManager()
{
    StopObserving();
    m_MainDisplay = nullptr;
    m_Connections.clear();
}

void DisplayManager::RegisterScreen(pal::Screen* screen)
{
    if (screen == nullptr)
        return;
    std::unique_ptr<DisplayConnection> connection(new DisplayConnection(screen));
    for (auto& entry : m_Connections)
        if (entry.first == screen)
        {
            if (m_MainDisplay == entry.second.get())
                m_MainDisplay = connection.get();
            entry.second = std::move(connection);
            return;
        }
    m_Connections.emplace_back(screen, std::move(connection));
}

DisplayConnection* DisplayManager::Lookup(const void* screen) const
{
    for (const auto& entry : m_Connections)
        if (entry.first == screen)
            return entry.second.get();
    return nullptr;
}

bool DisplayManager::DisplayAvailable(const pal::Screen* screen) const
{
    return Lookup(screen) != nullptr;
}

DisplayConnection* DisplayManager::Display(const pal::Screen* screen) const
{
    return Lookup(screen);
}

DisplayConnection* DisplayManager::operator[](const void* key) const
{
    const std::vector<pal::Screen*> screens = pal::GetScreens();
    const bool isScreen = key != nullptr && (Lookup(key) != nullptr ||
                                             std::find(screens.begin(), screens.end(), key) != screens.end());
    if (!isScreen)
        pal::ReportAssertionFailure("objectForKeyedSubscript:", displaymanager_detail::kSource, __LINE__, "%s",
                                    "DisplayManager allows only UIScreen as subscript");
    return Lookup(key);
}

void DisplayManager::UpdateDisplayListInQuarn()
{
    void* screens[kMaxDisplayRecords];
    int32_t count = 0;
    if (m_MainDisplay != nullptr)
        screens[count++] = m_MainDisplay->Screen();
    for (const auto& entry : m_Connections)
    {
        if (count >= kMaxDisplayRecords)
            break;
        if (entry.second.get() != m_MainDisplay)
            screens[count++] = entry.first;
    }
    UpdateDisplayList(screens, count);
}

void DisplayManager::EnumerateDisplaysWithBlock(const std::function<void(DisplayConnection&)>& block)
{
    for (const auto& entry : m_Connections)
        if (entry.second->Surface() != nullptr)
            block(*entry.second);
}

void DisplayManager::StartFrameRendering()
{
    EnumerateDisplaysWithBlock([](DisplayConnection& connection) {
        if (DisplaySurfaceKind* kind = displaymanager_detail::KindOf(connection.Surface()))
            kind->StartFrame(*connection.Surface());
    });
}

void DisplayManager::EndFrameRendering()
{
    EnumerateDisplaysWithBlock([](DisplayConnection& connection) {
        if (DisplaySurfaceKind* kind = displaymanager_detail::KindOf(connection.Surface()))
            kind->EndFrame(*connection.Surface());
    });
}

void DisplayManager::Present()
{
    EnumerateDisplaysWithBlock([](DisplayConnection& connection) { connection.Present(); });
}

void DisplayManager::ScreenDidConnect(pal::Screen* screen)
{
    RegisterScreen(screen);
    UpdateDisplayListInQuarn();
}

void DisplayManager::ScreenDidDisconnect(pal::Screen* screen)
{
    auto it = std::find_if(m_Connections.begin(), m_Connections.end(),
                           [screen](const auto& entry) { return entry.first == screen; });
    if (it != m_Connections.end())
    {
        QuarnDisplaySurfaceBase* surface = it->second->Surface();
        if (surface != nullptr)
        {
            if (DisplaySurfaceKind* kind = displaymanager_detail::KindOf(surface))
                kind->FinishBeforeDisconnect(*surface);
            if (displaymanager_detail::g_Hooks.resetCamerasTargeting != nullptr)
                displaymanager_detail::g_Hooks.resetCamerasTargeting(surface->engineColorBuffer,
                                                                     surface->engineDepthBuffer);
            else
                ResetCamerasTargeting(surface->engineColorBuffer, surface->engineDepthBuffer);
        }
        if (m_MainDisplay == it->second.get())
            m_MainDisplay = nullptr;
        m_Connections.erase(it);
    }
    UpdateDisplayListInQuarn();
}

// ---- C functions for the engine ------------------------------------------------------------

namespace displaymanager_detail
{
// A secondary display gets its window, view and surface on its first resolution query.
DisplayConnection* EnsureRenderable(void* screen)
{
    DisplayManager& manager = DisplayManager::Instance();
    DisplayConnection* connection = manager.Display(static_cast<pal::Screen*>(screen));
    if (connection == nullptr)
        return nullptr;
    if (connection->View() == nullptr)
        connection->CreateView(true);
    QuarnDisplaySurfaceBase* surface = connection->Surface();
    DisplaySurfaceKind* kind = KindOf(surface);
    if (surface == nullptr || kind == nullptr || !kind->HasSystemBuffers(*surface))
    {
        RenderingSurfaceParams params = {0, -1, -1, 0, ParamsDisableDepth() ? 1 : 0, 0};
        connection->RecreateSurface(params);
        DisplayConnection* main = manager.MainDisplay();
        QuarnDisplaySurfaceBase* mainSurface = main != nullptr ? main->Surface() : nullptr;
        if (DisplaySurfaceKind* current = KindOf(connection->Surface()))
            current->RestoreMainContext(mainSurface);
        if (DisplaySurfaceKind* mainKind = KindOf(mainSurface))
            mainKind->StartFrame(*mainSurface);
    }
    return connection;
}
} // namespace displaymanager_detail

int32_t GetDisplayCount()
{
    return DisplayManager::Instance().DisplayCount();
}

void GetDisplaySystemResolution(void* screen, int32_t* width, int32_t* height)
{
    DisplayConnection* connection = displaymanager_detail::EnsureRenderable(screen);
    const QuarnDisplaySurfaceBase* surface = connection != nullptr ? connection->Surface() : nullptr;
    if (width != nullptr)
        *width = surface != nullptr ? int32_t(surface->systemW) : 0;
    if (height != nullptr)
        *height = surface != nullptr ? int32_t(surface->systemH) : 0;
}

void GetDisplayRenderingResolution(void* screen, int32_t* width, int32_t* height)
{
    DisplayConnection* connection = displaymanager_detail::EnsureRenderable(screen);
    const QuarnDisplaySurfaceBase* surface = connection != nullptr ? connection->Surface() : nullptr;
    if (width != nullptr)
        *width = surface != nullptr ? int32_t(surface->targetW) : 0;
    if (height != nullptr)
        *height = surface != nullptr ? int32_t(surface->targetH) : 0;
}

void StartFrameRendering()
{
    DisplayManager::Instance().StartFrameRendering();
}

void DestroyDisplaySurfaces()
{
    DisplayManager* manager = DisplayManager::InstanceIfCreated();
    if (manager == nullptr)
        return;
    // Objects of the device's context, let go of on the thread that owns it (a threaded
    // client's render thread runs until the device goes).
    RunOnGLContextOwner(
        [](void* data) {
            ReleaseDisplayRenderTargets();
            static_cast<DisplayManager*>(data)->EnumerateDisplaysWithBlock(
                [](DisplayConnection& connection) { connection.DestroyEngineSurfaces(); });
            ReleaseBlitSourceTexture();
        },
        manager);
}

pal::GLContext* GetMainDisplayGLESContext()
{
    DisplayManager* manager = DisplayManager::InstanceIfCreated();
    DisplayConnection* main = manager != nullptr ? manager->MainDisplay() : nullptr;
    if (main == nullptr || main->Surface() == nullptr || main->Surface()->api == apiMetal)
        return nullptr;
    return static_cast<QuarnDisplaySurfaceGLES*>(main->Surface())->context;
}

int32_t GetMainDisplayIndex()
{
    return 0;
}
