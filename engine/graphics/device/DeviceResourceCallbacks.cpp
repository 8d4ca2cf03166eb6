#include "engine/graphics/device/DeviceResourceCallbacks.h"

namespace deviceresourcecallbacks_detail
{
CallbackArray g_Created;
CallbackArray g_Released;
} // namespace deviceresourcecallbacks_detail

CallbackArray& GetDeviceResourcesCreatedCallbacks()
{
    return deviceresourcecallbacks_detail::g_Created;
}

CallbackArray& GetDeviceResourcesReleasedCallbacks()
{
    return deviceresourcecallbacks_detail::g_Released;
}
