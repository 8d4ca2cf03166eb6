#include "engine/graphics/device/threaded/GfxDeviceThreadingHooks.h"

namespace gfxdevicethreadinghooks_detail
{
GfxDeviceThreadingHooks g_Hooks;
} // namespace gfxdevicethreadinghooks_detail

void SetGfxDeviceThreadingHooks(const GfxDeviceThreadingHooks& hooks)
{
    gfxdevicethreadinghooks_detail::g_Hooks = hooks;
}

const GfxDeviceThreadingHooks& GetGfxDeviceThreadingHooks()
{
    return gfxdevicethreadinghooks_detail::g_Hooks;
}
