#pragma once
// The display manager: one DisplayConnection per attached screen, each owning (for secondary
// screens) its window and rendering view, and for every screen its display surface - the GPU
// buffers the engine renders into and the system presents. recreateSurface decides which
// buffers a change of size, sample count, depth setting or texture-cache use rebuilds; the
// buffers themselves are made by the surface kind of the selected rendering API
// (DisplaySurfaceKind). Main thread, except the frame start, end and present passes, which run
// on the thread of the real graphics device (the main thread with OpenGL ES).
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/pal/Geometry.h"
#include "platform/pal/NotificationCenter.h"

struct RenderSurfaceBase;

namespace pal
{
class GLContext;
class GLESLayer;
class Screen;
class View;
class Window;
} // namespace pal

// The record shared by both APIs; the GLES and Metal records extend it.
struct QuarnDisplaySurfaceBase
{
    RenderSurfaceBase* engineColorBuffer;
    RenderSurfaceBase* engineDepthBuffer;
    RenderSurfaceBase* systemColorBuffer;
    RenderSurfaceBase* systemDepthBuffer;
    void* cvTextureCache;
    void* cvTextureCacheTexture;
    void* cvPixelBuffer;
    uint32_t targetW, targetH;
    uint32_t systemW, systemH;
    int msaaSamples;
    int useCVTextureCache;
    int srgb;
    int disableDepthAndStencil;
    int allowScreenshot;
    int api;
};

// The OpenGL ES record. Names are GL object names of the surface's own context.
struct QuarnDisplaySurfaceGLES : QuarnDisplaySurfaceBase
{
    pal::GLESLayer* layer;
    pal::GLContext* context; // owned by the record
    uint32_t systemFB;
    uint32_t systemColorRB;
    uint32_t targetFB;
    uint32_t targetColorRT;
    uint32_t msaaFB;
    uint32_t msaaColorRB;
    RenderSurfaceBase* resolvedColorBuffer;
    uint32_t depthRB;
    uint32_t colorFormat;
    uint32_t depthFormat;
};

// The Metal record (never made on Linux: Metal is absent).
struct QuarnDisplaySurfaceMTL : QuarnDisplaySurfaceBase
{
    void* layer;
    void* device;
    void* commandQueue;
    void* drawable;
    void* systemColorRB;
    void* targetColorRT;
    void* targetAAColorRT;
    void* depthRB;
    void* stencilRB;
};

// A width or height of 0 or less means the screen size.
struct RenderingSurfaceParams
{
    int32_t msaaSampleCount;
    int32_t renderW;
    int32_t renderH;
    int32_t srgb;
    int32_t disableDepthAndStencil;
    int32_t useCVTextureCache;
};

class DisplayConnection;

// The API-specific buffer work of one surface kind. The display manager decides what is
// rebuilt; the kind builds it. Each Create first destroys what it replaces.
class DisplaySurfaceKind
{
public:
    virtual ~DisplaySurfaceKind() = default;
    // A zeroed record of this kind for the connection's view (layer, context or device set), or
    // null when the API cannot make one. The manager sets its api field.
    virtual QuarnDisplaySurfaceBase* CreateSurfaceRecord(DisplayConnection& connection) = 0;
    // Releases what CreateSurfaceRecord took (layer, context) and frees the record; the buffers
    // are already destroyed.
    virtual void DestroySurfaceRecord(QuarnDisplaySurfaceBase* surface) = 0;
    virtual bool IsMultisampleSupported() = 0;
    // GLES: a system framebuffer exists; Metal: a system colour texture (and a layer).
    virtual bool HasSystemBuffers(const QuarnDisplaySurfaceBase& surface) = 0;
    virtual void CreateSystemBuffers(QuarnDisplaySurfaceBase& surface) = 0;
    virtual void DestroySystemBuffers(QuarnDisplaySurfaceBase& surface) = 0;
    virtual void CreateTargetBuffers(QuarnDisplaySurfaceBase& surface) = 0;
    virtual void DestroyTargetBuffers(QuarnDisplaySurfaceBase& surface) = 0;
    virtual void CreateDepthBuffers(QuarnDisplaySurfaceBase& surface) = 0;
    virtual void DestroyDepthBuffers(QuarnDisplaySurfaceBase& surface) = 0;
    virtual void CreateEngineSurfaces(QuarnDisplaySurfaceBase& surface) = 0;
    virtual void DestroyEngineSurfaces(QuarnDisplaySurfaceBase& surface) = 0;
    virtual void StartFrame(QuarnDisplaySurfaceBase& surface) = 0;
    virtual void EndFrame(QuarnDisplaySurfaceBase& surface) = 0;
    virtual void PreparePresent(QuarnDisplaySurfaceBase& surface) = 0;
    virtual void Present(QuarnDisplaySurfaceBase& surface) = 0;
    // Before cameras stop rendering into a disconnected screen's surface (glFinish on GLES).
    virtual void FinishBeforeDisconnect(QuarnDisplaySurfaceBase& surface) = 0;
    // After a secondary surface was made: the main display's context is current again.
    virtual void RestoreMainContext(QuarnDisplaySurfaceBase* mainSurface) = 0;
};

// The kind of an API code (2, 3: OpenGL ES; 4: Metal). Null: that API makes no surfaces (Metal
// on Linux). The caller keeps ownership; null uninstalls.
void SetDisplaySurfaceKind(int32_t api, DisplaySurfaceKind* kind);
DisplaySurfaceKind* GetDisplaySurfaceKind(int32_t api);

// Calls into modules built later; null entries take the absent path.
struct DisplayManagerHooks
{
    // Resets every camera that renders into one of the two surfaces to the default target
    // (null: ResetCamerasTargeting of the engine render surfaces).
    void (*resetCamerasTargeting)(RenderSurfaceBase* color, RenderSurfaceBase* depth) = nullptr;
    // Whether the player settings ask for no depth and stencil buffers (null:
    // QuarnDisableDepthAndStencilBuffers).
    bool (*disableDepthAndStencilBuffers)() = nullptr;
};
DisplayManagerHooks& GetDisplayManagerHooks();

// Screen scale: the native scale when it is a number other than 0, else 1.
double QuarnScreenScale(const pal::Screen* screen);

class DisplayConnection
{
public:
    explicit DisplayConnection(pal::Screen* screen);
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    // The main screen: the window and view of the application (not owned).
    void CreateWithWindow(pal::Window* window, pal::View* view);
    // Secondary screens only: a window on the screen and a view (a rendering view when
    // useRenderingView), shown at once when showRightAway.
    void CreateView(bool useRenderingView, bool showRightAway = true);
    void ShouldShowWindow(bool show);
    void InitRendering();
    void RecreateSurface(const RenderingSurfaceParams& params);
    void Present();
    void RequestRenderingResolution(const pal::Size& size);

    pal::Screen* Screen() const { return m_Screen; }
    pal::Window* Window() const { return m_Window; }
    pal::View* View() const { return m_View; }
    pal::Size ScreenSize() const { return m_ScreenSize; }
    pal::Size RequestedRenderingSize() const { return m_RequestedRenderingSize; }
    bool NeedRecreateSurface() const { return m_NeedRecreateSurface; }
    QuarnDisplaySurfaceBase* Surface() const { return m_Surface; }
    // The record seen as the API's extension; asserts the API (null on a mismatch).
    QuarnDisplaySurfaceGLES* SurfaceGLES() const;
    QuarnDisplaySurfaceMTL* SurfaceMTL() const;
    // Releases the engine render surfaces only (engine clean-up).
    void DestroyEngineSurfaces();

private:
    bool m_NeedRecreateSurface = false;
    pal::Size m_RequestedRenderingSize{-1.0, -1.0};
    pal::Screen* m_Screen;
    pal::Window* m_Window = nullptr;
    pal::View* m_View = nullptr;
    pal::Size m_ScreenSize;
    QuarnDisplaySurfaceBase* m_Surface = nullptr;
    std::unique_ptr<pal::Window> m_OwnedWindow;
    std::unique_ptr<pal::View> m_OwnedView;
};

class DisplayManager : public pal::NotificationObserver
{
public:
    // Reports an assertion when the instance exists already and makes no second one.
    static void Initialize();
    static DisplayManager& Instance();
    static DisplayManager* InstanceIfCreated();
    // Tests and the end of the process: destroys the instance and its connections.
    static void DestroyInstance();

    ~DisplayManager() override;

    void RegisterScreen(pal::Screen* screen);
    bool DisplayAvailable(const pal::Screen* screen) const;
    DisplayConnection* Display(const pal::Screen* screen) const;
    // Subscripting by screen: a key that is not a registered screen's (null) is reported and
    // answers null.
    DisplayConnection* operator[](const void* key) const;
    void UpdateDisplayListInQuarn();
    void EnumerateDisplaysWithBlock(const std::function<void(DisplayConnection&)>& block);
    void StartFrameRendering();
    void EndFrameRendering();
    void Present();
    void ScreenDidConnect(pal::Screen* screen);
    void ScreenDidDisconnect(pal::Screen* screen);
    DisplayConnection* MainDisplay() const { return m_MainDisplay; }
    int32_t DisplayCount() const { return int32_t(m_Connections.size()); }

private:
    DisplayManager();
    DisplayConnection* Lookup(const void* screen) const;

    // Registration order (the map's order).
    std::vector<std::pair<pal::Screen*, std::unique_ptr<DisplayConnection>>> m_Connections;
    DisplayConnection* m_MainDisplay = nullptr;
};

// C functions for the engine. `screen` is the native screen pointer of the display list.
int32_t GetDisplayCount();
void GetDisplaySystemResolution(void* screen, int32_t* width, int32_t* height);
void GetDisplayRenderingResolution(void* screen, int32_t* width, int32_t* height);
void StartFrameRendering();
void DestroyDisplaySurfaces();
// The context of the main display's GLES surface; null when there is none.
pal::GLContext* GetMainDisplayGLESContext();
int32_t GetMainDisplayIndex();
