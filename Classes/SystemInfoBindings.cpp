// QuarnEngine.SystemInfo: the device facts of the platform layer and the graphics
// capabilities. Values the shared capability record has no field for come from the OpenGL ES
// back end's driver facts and block, zero while no such device was made.
#include "Classes/EngineQueries.h"
#include "Classes/MotionSensors.h"
#include "Classes/PlatformQueries.h"
#include "Classes/ScreenInputBindings.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"

namespace systeminfobindings_detail
{
typedef managed::String MString;

SystemInfoHooks g_Hooks;

// Render texture format 13 is the motion-vector target's.
const int32_t kMotionVectorRenderTextureFormat = 13;
// The shadow-map render texture format.
const int32_t kShadowmapRenderTextureFormat = 3;

MString* Text(const core::string& text)
{
    return ScriptingStringNewLength(text.c_str(), int(text.size()));
}

float BatteryLevel()
{
    return GetBatteryLevel();
}
int32_t BatteryStatus()
{
    return GetBatteryStatus();
}
MString* OperatingSystem()
{
    return Text(GetOperatingSystemString());
}
int32_t Zero()
{
    return 0;
}
MString* ProcessorType()
{
    return Text(GetProcessorType());
}
int32_t ProcessorCount()
{
    static const int32_t count = GetProcessorCount();
    return count;
}
int32_t SystemMemorySize()
{
    return GetPhysicalMemoryMB();
}
int32_t GraphicsMemorySize()
{
    return int32_t(GetGLESDriverInfo().videoMemoryMB);
}
MString* GraphicsDeviceName()
{
    return Text(GetGraphicsCaps().rendererString);
}
MString* GraphicsDeviceVendor()
{
    return Text(GetGraphicsCaps().vendorString);
}
MString* GraphicsDeviceVersion()
{
    return Text(GetGLESDriverInfo().fullVersionString);
}
int32_t GraphicsDeviceID()
{
    return GetGLESDriverInfo().rendererID;
}
int32_t GraphicsDeviceVendorID()
{
    return GetGLESDriverInfo().vendorID;
}
int32_t GraphicsDeviceType()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device->GetRenderer() : 0;
}
bool UVStartsAtTop()
{
    return !GetGLESDriverInfo().uvOriginAtBottom;
}
int32_t ShaderLevel()
{
    return GetGraphicsShaderLevel(GetGraphicsCaps().shaderCaps);
}
bool MultiThreaded()
{
    return GetGfxThreadingMode() == kGfxThreadingModeMultiThreaded;
}
// The three capability flags shadows need: depth textures, shadow maps and the shadow-map
// render texture format.
bool CapsSupportShadows()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const GLESCapsData& gles = GetGLESCapsData(caps);
    return gles.hasDepthTextures != 0 && gles.hasShadowMaps != 0 &&
           caps.supportsRenderTextureFormat[kShadowmapRenderTextureFormat];
}
bool SupportsShadows()
{
    const BuildSettings* build = GetBuildSettings();
    return build != nullptr && build->hasShadows && CapsSupportShadows();
}
bool SupportsRawShadowDepthSampling()
{
    return GetGLESCapsData(GetGraphicsCaps()).hasRawShadowDepthSampling != 0 && SupportsShadows();
}
bool SupportsMotionVectors()
{
    return g_Hooks.motionVectorShaderSupported != nullptr && g_Hooks.motionVectorShaderSupported() &&
           GetGraphicsCaps().supportsRenderTextureFormat[kMotionVectorRenderTextureFormat];
}
bool SupportsRenderToCubemap()
{
    // Render targets exist whenever there is a device; cube faces are attachable on every level.
    return GetGraphicsCaps().maxCubeMapSize > 0;
}
bool SupportsImageEffects()
{
    return GetGLESDriverInfo().imageEffectsSupport > 0;
}
bool Supports3DTextures()
{
    return GetGLESCapsData(GetGraphicsCaps()).has3DTextures != 0;
}
bool Supports3DRenderTextures()
{
    return GetGLESCapsData(GetGraphicsCaps()).has3DRenderTextures != 0;
}
template <uint32_t Bit>
bool ShaderFeatureBit()
{
    return (GetGraphicsCaps().shaderCaps & (1u << Bit)) != 0;
}
int32_t CopyTextureSupport()
{
    return GetGLESDriverInfo().copyTextureSupport;
}
bool SupportsSparseTextures()
{
    return GetGLESDriverInfo().hasSparseTextures != 0;
}
int32_t RenderTargetCount()
{
    return GetGraphicsCaps().maxMRTs;
}
bool ReversedZ()
{
    return GetGraphicsCaps().usesReverseZ;
}
bool SupportsRenderTextureFormat(int32_t format)
{
    if (format < 0 || format >= kRenderTextureFormatCount)
        RaiseArgumentException("Failed SupportsRenderTextureFormat; format is not a valid RenderTextureFormat");
    return GetGraphicsCaps().supportsRenderTextureFormat[format];
}
bool SupportsTextureFormat(int32_t format)
{
    if (format < 1 || format >= kTextureFormatCount)
        RaiseArgumentException("Failed SupportsTextureFormat; format is not a valid TextureFormat");
    return GetGraphicsCaps().supportsTextureFormat[format];
}
int32_t NPOTSupport()
{
    return GetGLESDriverInfo().npotSupport;
}
MString* DeviceUniqueIdentifier()
{
    return Text(GetDeviceUniqueIdentifier());
}
MString* DeviceName()
{
    return Text(GetDeviceName());
}
MString* DeviceModel()
{
    return Text(GetDeviceModel());
}
bool AnswerTrue()
{
    return true;
}
bool SupportsGyroscope()
{
    return IsGyroAvailable();
}
bool Vibration()
{
    return SupportsVibration();
}
int32_t DeviceTypeHandheld()
{
    return 1;
}
int32_t MaxTextureSize()
{
    return GetGraphicsCaps().maxTextureSize;
}
int32_t MaxCubemapSize()
{
    return GetGraphicsCaps().maxCubeMapSize;
}
} // namespace systeminfobindings_detail

SystemInfoHooks& GetSystemInfoHooks()
{
    return systeminfobindings_detail::g_Hooks;
}

void RegisterSystemInfoBindings()
{
    namespace d = systeminfobindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_batteryLevel", &d::BatteryLevel);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_batteryStatus", &d::BatteryStatus);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_operatingSystem", &d::OperatingSystem);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_operatingSystemFamily", &d::Zero);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_processorType", &d::ProcessorType);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_processorFrequency", &d::Zero);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_processorCount", &d::ProcessorCount);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_systemMemorySize", &d::SystemMemorySize);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_graphicsMemorySize", &d::GraphicsMemorySize);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_graphicsDeviceName", &d::GraphicsDeviceName);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_graphicsDeviceVendor", &d::GraphicsDeviceVendor);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_graphicsDeviceID", &d::GraphicsDeviceID);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_graphicsDeviceVendorID", &d::GraphicsDeviceVendorID);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_graphicsDeviceType", &d::GraphicsDeviceType);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_graphicsUVStartsAtTop", &d::UVStartsAtTop);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_graphicsDeviceVersion", &d::GraphicsDeviceVersion);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_graphicsShaderLevel", &d::ShaderLevel);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_graphicsMultiThreaded", &d::MultiThreaded);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsShadows", &d::SupportsShadows);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsRawShadowDepthSampling",
                              &d::SupportsRawShadowDepthSampling);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsMotionVectors", &d::SupportsMotionVectors);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsRenderToCubemap", &d::SupportsRenderToCubemap);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsImageEffects", &d::SupportsImageEffects);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supports3DTextures", &d::Supports3DTextures);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supports2DArrayTextures", &d::ShaderFeatureBit<10>);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supports3DRenderTextures", &d::Supports3DRenderTextures);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsCubemapArrayTextures", &d::ShaderFeatureBit<13>);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_copyTextureSupport", &d::CopyTextureSupport);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsComputeShaders", &d::ShaderFeatureBit<14>);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsInstancing", &d::ShaderFeatureBit<11>);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsSparseTextures", &d::SupportsSparseTextures);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportedRenderTargetCount", &d::RenderTargetCount);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_usesReversedZBuffer", &d::ReversedZ);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::SupportsRenderTextureFormat", &d::SupportsRenderTextureFormat);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::SupportsTextureFormat", &d::SupportsTextureFormat);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_npotSupport", &d::NPOTSupport);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_deviceUniqueIdentifier", &d::DeviceUniqueIdentifier);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_deviceName", &d::DeviceName);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_deviceModel", &d::DeviceModel);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsAccelerometer", &d::AnswerTrue);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsGyroscope", &d::SupportsGyroscope);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsLocationService", &d::AnswerTrue);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsVibration", &d::Vibration);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsAudio", &d::AnswerTrue);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_deviceType", &d::DeviceTypeHandheld);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_maxTextureSize", &d::MaxTextureSize);
    RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_maxCubemapSize", &d::MaxCubemapSize);
}
