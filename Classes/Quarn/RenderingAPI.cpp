#include "Classes/Quarn/RenderingAPI.h"

#include "platform/pal/GLContext.h"

#include <atomic>

namespace renderingapi_detail
{
// Read by the engine from the graphics thread as well.
std::atomic<int32_t> g_SelectedAPI{apiNone};
std::unique_ptr<pal::GLContext> g_GLESContext;
} // namespace renderingapi_detail

int32_t QuarnSelectedRenderingAPI()
{
    return renderingapi_detail::g_SelectedAPI.load(std::memory_order_acquire);
}

void SetQuarnSelectedRenderingAPI(int32_t api)
{
    renderingapi_detail::g_SelectedAPI.store(api, std::memory_order_release);
}

pal::GLContext* GetGLESContext()
{
    return renderingapi_detail::g_GLESContext.get();
}

void SetGLESContext(std::unique_ptr<pal::GLContext> context)
{
    renderingapi_detail::g_GLESContext = std::move(context);
}

void* GetMetalBundle()
{
    return nullptr;
}

void* GetMetalDevice()
{
    return nullptr;
}

void* GetMetalCommandQueue()
{
    return nullptr;
}

void ResetRenderingAPISelection()
{
    SetQuarnSelectedRenderingAPI(apiNone);
    renderingapi_detail::g_GLESContext.reset();
}
