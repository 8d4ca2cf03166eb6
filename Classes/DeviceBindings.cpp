#include "Classes/DeviceBindings.h"

#include "Classes/DeviceInfo.h"
#include "Classes/FileLocations.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"

#include <mutex>

namespace
{
int32_t Device_get_generation()
{
    return QuarnDeviceGeneration();
}

ScriptingStringPtr Device_get_systemVersion()
{
    // A device that cannot tell gives a null managed string rather than a crash.
    return ScriptingStringNew(QuarnSystemVersion());
}

// A null or empty path never reaches the file system: there is nothing to mark.
void SetBackupMark(ScriptingStringPtr path, bool flag)
{
    if (path == nullptr)
        return;
    core::string text = ScriptingStringToCoreString(path);
    if (text.empty())
        return;
    QuarnSetNoBackupFlag(text.c_str(), flag);
}

void Device_SetNoBackupFlag(ScriptingStringPtr path)
{
    SetBackupMark(path, true);
}

void Device_ResetNoBackupFlag(ScriptingStringPtr path)
{
    SetBackupMark(path, false);
}

ScriptingStringPtr Device_get_vendorIdentifier()
{
    return ScriptingStringNew(QuarnVendorIdentifier());
}

ScriptingStringPtr Device_GetAdvertisingIdentifier()
{
    const char* identifier = QuarnAdvertisingIdentifier();
    return identifier != nullptr ? ScriptingStringNew(identifier) : nullptr;
}

bool Device_get_advertisingTrackingEnabled()
{
    return QuarnAdvertisingTrackingEnabled() != 0;
}

void RegisterOnOpen(managed::Image&)
{
    RegisterDeviceBindings();
}
} // namespace

void RegisterDeviceBindings()
{
    RegisterInternalCall("QuarnEngine.iOS.Device::get_generation", reinterpret_cast<const void*>(&Device_get_generation));
    RegisterInternalCall("QuarnEngine.iOS.Device::get_systemVersion",
                         reinterpret_cast<const void*>(&Device_get_systemVersion));
    RegisterInternalCall("QuarnEngine.iOS.Device::SetNoBackupFlag", reinterpret_cast<const void*>(&Device_SetNoBackupFlag));
    RegisterInternalCall("QuarnEngine.iOS.Device::ResetNoBackupFlag",
                         reinterpret_cast<const void*>(&Device_ResetNoBackupFlag));
    RegisterInternalCall("QuarnEngine.iOS.Device::get_vendorIdentifier",
                         reinterpret_cast<const void*>(&Device_get_vendorIdentifier));
    RegisterInternalCall("QuarnEngine.iOS.Device::GetAdvertisingIdentifier",
                         reinterpret_cast<const void*>(&Device_GetAdvertisingIdentifier));
    RegisterInternalCall("QuarnEngine.iOS.Device::get_advertisingTrackingEnabled",
                         reinterpret_cast<const void*>(&Device_get_advertisingTrackingEnabled));
}

void AddDeviceBindingsRegistration()
{
    // Start-up may run more than once in tests; one queued list is enough.
    static std::once_flag once;
    std::call_once(once, [] { managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterOnOpen); });
}
