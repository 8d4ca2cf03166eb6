#pragma once
// A recording device installed as the OpenGL ES renderer (API 3) for the terrain tests that count
// what reaches the device, with the texture id map and the built-in shader names; and its removal.
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

namespace terraintestsupport
{
inline RecordingGfxDevice* InstallRecordingDevice()
{
    if (!AreBuiltinShaderParamNamesInitialized())
        InitBuiltinShaderParamNames();
    CreateTextureIdMap();
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return 3; };
    SetGfxPlatformFunctions(platform);
    RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                              { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer); });
    return static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
}

inline void RemoveRecordingDevice()
{
    DestroyGfxDevice();
    RegisterGLESDeviceFactory(nullptr);
    SetGfxPlatformFunctions(GfxPlatformFunctions());
    DestroyTextureIdMap();
    GetGraphicsCaps().ResetToDefaults();
}
} // namespace terraintestsupport
