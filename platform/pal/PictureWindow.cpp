#include "platform/pal/PictureWindow.h"

#include "platform/pal/Image.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pal
{
struct SdlPictureWindows::Shown
{
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;

    ~Shown()
    {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
    }
};

namespace picturewindow_detail
{
SdlPictureWindows* RealBackend()
{
    // Never destroyed: its SDL windows may outlive static destruction order.
    static SdlPictureWindows* backend = new SdlPictureWindows();
    return backend;
}
std::atomic<PictureWindows*> g_Backend{nullptr};
} // namespace picturewindow_detail

SdlPictureWindows::SdlPictureWindows() = default;

SdlPictureWindows::~SdlPictureWindows()
{
    m_Shown.clear();
    if (m_StartedVideo)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlPictureWindows::Show(const Window& owner, std::shared_ptr<Image> image, const Rect& frame)
{
    if (!image)
    {
        Hide(owner);
        return;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO))
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            Log(LogLevel::kWarning, "No picture window: SDL video could not start: %s", SDL_GetError());
            return;
        }
        m_StartedVideo = true;
    }
    Screen* screen = GetMainScreen();
    double scale = screen ? screen->Scale() : 1.0;
    int width = std::max(1, static_cast<int>(std::lround(frame.size.width * scale)));
    int height = std::max(1, static_cast<int>(std::lround(frame.size.height * scale)));
    std::unique_ptr<Shown>& shown = m_Shown[&owner];
    if (!shown)
    {
        auto made = std::make_unique<Shown>();
        made->window = SDL_CreateWindow("", static_cast<int>(std::lround(frame.origin.x * scale)),
                                        static_cast<int>(std::lround(frame.origin.y * scale)), width, height,
                                        SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
        if (made->window)
            made->renderer = SDL_CreateRenderer(made->window, -1, SDL_RENDERER_SOFTWARE);
        if (!made->window || !made->renderer)
        {
            Log(LogLevel::kWarning, "No picture window: %s", SDL_GetError());
            m_Shown.erase(&owner);
            return;
        }
        shown = std::move(made);
    }
    else
    {
        SDL_SetWindowSize(shown->window, width, height);
    }
    if (shown->texture)
        SDL_DestroyTexture(shown->texture);
    shown->texture = SDL_CreateTexture(shown->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                       image->PixelWidth(), image->PixelHeight());
    if (!shown->texture)
    {
        Log(LogLevel::kWarning, "No picture for the picture window: %s", SDL_GetError());
        return;
    }
    SDL_UpdateTexture(shown->texture, nullptr, image->Pixels().data(), image->PixelWidth() * 4);
    SDL_SetRenderDrawColor(shown->renderer, 0, 0, 0, 255);
    SDL_RenderClear(shown->renderer);
    SDL_RenderCopy(shown->renderer, shown->texture, nullptr, nullptr);
    SDL_RenderPresent(shown->renderer);
    SDL_ShowWindow(shown->window);
    SDL_RaiseWindow(shown->window);
}

void SdlPictureWindows::Hide(const Window& owner)
{
    m_Shown.erase(&owner);
}

bool SdlPictureWindows::IsShowing(const Window& owner) const
{
    return m_Shown.count(&owner) != 0;
}

bool SdlPictureWindows::ReadPixels(const Window& owner, std::vector<uint8_t>* rgba, int* width, int* height)
{
    auto it = m_Shown.find(&owner);
    if (it == m_Shown.end() || !it->second->texture)
        return false;
    Shown& shown = *it->second;
    // Draw again: a software renderer's picture after present is not guaranteed.
    SDL_RenderClear(shown.renderer);
    SDL_RenderCopy(shown.renderer, shown.texture, nullptr, nullptr);
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(shown.renderer, &w, &h) != 0 || w < 1 || h < 1)
        return false;
    rgba->assign(size_t(w) * size_t(h) * 4, 0);
    if (SDL_RenderReadPixels(shown.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba->data(), w * 4) != 0)
        return false;
    SDL_RenderPresent(shown.renderer);
    *width = w;
    *height = h;
    return true;
}

PictureWindows& GetPictureWindows()
{
    PictureWindows* backend = picturewindow_detail::g_Backend.load();
    return backend ? *backend : *picturewindow_detail::RealBackend();
}

void SetPictureWindows(PictureWindows* backend)
{
    picturewindow_detail::g_Backend.store(backend);
}
} // namespace pal
