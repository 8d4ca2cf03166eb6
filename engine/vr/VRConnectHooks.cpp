#include "engine/vr/VRConnectHooks.h"
#include "engine/connect/ConnectPlatform.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/vr/VRDevice.h"

namespace vrconnect_detail
{
using QuarnEngine::Connect::VRAspectRatioCallback;
using QuarnEngine::Connect::VRControllersCallback;

// The connected services register one function of each kind; a few slots leave room.
const int kMaxKept = 8;
VRAspectRatioCallback g_Aspect[kMaxKept] = {};
int g_AspectCount = 0;
VRControllersCallback g_Controllers[kMaxKept] = {};
int g_ControllersCount = 0;

template <typename Function>
bool Keep(Function* list, int& count, Function function)
{
    for (int i = 0; i < count; ++i)
        if (list[i] == function)
            return true;
    if (count == kMaxKept)
        return false;
    list[count++] = function;
    return true;
}

template <typename Function>
void Forget(Function* list, int& count, Function function)
{
    for (int i = 0; i < count; ++i)
        if (list[i] == function)
        {
            for (int j = i + 1; j < count; ++j)
                list[j - 1] = list[j];
            --count;
            return;
        }
}

// Registers a plain function unless the array already holds it (a device made before the
// notification was kept gets it both ways).
template <typename Function>
void RegisterOnce(CallbackArray& callbacks, Function function)
{
    void* raw = reinterpret_cast<void*>(function);
    for (uint32_t i = 0; i < callbacks.GetCount(); ++i)
    {
        const CallbackArray::Entry& entry = callbacks.GetEntry(i);
        if (!entry.hasUserData && entry.function == raw && entry.userData == nullptr)
            return;
    }
    callbacks.Register(function);
}

CallbackArray* ControllerCallbacksOf(VRDevice* device)
{
    return device != nullptr && device->HasNodeTracker() ? device->GetControllerNamesCallbacks() : nullptr;
}

bool DeviceExists()
{
    return GetVRDevice() != nullptr;
}
bool DeviceActive()
{
    VRDevice* device = GetVRDevice();
    return device != nullptr && device->IsActive();
}
bool SupportsControllers()
{
    VRDevice* device = GetVRDevice();
    return device != nullptr && device->HasNodeTracker();
}
void DeviceName(core::string& out)
{
    if (VRDevice* device = GetVRDevice())
        out = device->GetDeviceName();
}
void DeviceModel(core::string& out)
{
    if (VRDevice* device = GetVRDevice())
        out = device->GetDeviceModel();
}
void FillXRValues(QuarnEngine::Connect::XRDeviceValues& values)
{
    VRDevice* device = GetVRDevice();
    if (device == nullptr)
        return;
    values.name = device->GetDeviceName();
    values.model = device->GetDeviceModel();
    values.refreshRate = device->GetRefreshRate();
    values.playAreaDimension = device->GetPlayAreaDimension();
    values.trackedAreaDimension = device->GetTrackedAreaDimension();
    dynamic_array<Vector3f, 4> points(kMemTempAlloc);
    device->GetPlayAreaGeometry(points);
    for (const Vector3f& p : points)
        values.playAreaGeometry.push_back(p);
    points.clear_dealloc();
    device->GetTrackedAreaGeometry(points);
    for (const Vector3f& p : points)
        values.trackedAreaGeometry.push_back(p);
    values.renderScale = device->GetRenderScale();
    values.aspectRatio = device->GetAspectRatio();
    values.fieldOfView = device->GetFieldOfView();
}
void RegisterAspect(VRAspectRatioCallback callback)
{
    Keep(g_Aspect, g_AspectCount, callback);
    if (VRDevice* device = GetVRDevice())
        RegisterOnce(*device->GetAspectRatioCallbacks(), callback);
}
void UnregisterAspect(VRAspectRatioCallback callback)
{
    Forget(g_Aspect, g_AspectCount, callback);
    if (VRDevice* device = GetVRDevice())
        device->GetAspectRatioCallbacks()->Unregister(callback);
}
void RegisterControllers(VRControllersCallback callback)
{
    Keep(g_Controllers, g_ControllersCount, callback);
    if (CallbackArray* callbacks = ControllerCallbacksOf(GetVRDevice()))
        RegisterOnce(*callbacks, callback);
}
void UnregisterControllers(VRControllersCallback callback)
{
    Forget(g_Controllers, g_ControllersCount, callback);
    if (CallbackArray* callbacks = ControllerCallbacksOf(GetVRDevice()))
        callbacks->Unregister(callback);
}
} // namespace vrconnect_detail

void InstallVRConnectHooks()
{
    namespace d = vrconnect_detail;
    QuarnEngine::Connect::ConnectVRHooks hooks;
    hooks.deviceExists = &d::DeviceExists;
    hooks.deviceActive = &d::DeviceActive;
    hooks.supportsControllers = &d::SupportsControllers;
    hooks.deviceName = &d::DeviceName;
    hooks.deviceModel = &d::DeviceModel;
    hooks.fillXRValues = &d::FillXRValues;
    hooks.registerAspectRatioChanged = &d::RegisterAspect;
    hooks.unregisterAspectRatioChanged = &d::UnregisterAspect;
    hooks.registerControllersChanged = &d::RegisterControllers;
    hooks.unregisterControllersChanged = &d::UnregisterControllers;
    QuarnEngine::Connect::SetConnectVRHooks(hooks);
}

void RemoveVRConnectHooks()
{
    QuarnEngine::Connect::SetConnectVRHooks(QuarnEngine::Connect::ConnectVRHooks());
    vrconnect_detail::g_AspectCount = 0;
    vrconnect_detail::g_ControllersCount = 0;
}

void AttachVRConnectCallbacks(VRDevice& device)
{
    namespace d = vrconnect_detail;
    for (int i = 0; i < d::g_AspectCount; ++i)
        d::RegisterOnce(*device.GetAspectRatioCallbacks(), d::g_Aspect[i]);
    if (CallbackArray* callbacks = d::ControllerCallbacksOf(&device))
        for (int i = 0; i < d::g_ControllersCount; ++i)
            d::RegisterOnce(*callbacks, d::g_Controllers[i]);
}
