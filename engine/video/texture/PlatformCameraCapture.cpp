#include "engine/video/texture/PlatformCameraCapture.h"

namespace
{
PlatformCameraCapture g_CameraCapture;
}

void SetPlatformCameraCapture(const PlatformCameraCapture& calls)
{
    g_CameraCapture = calls;
}

const PlatformCameraCapture& GetPlatformCameraCapture()
{
    return g_CameraCapture;
}

void EnumerateCaptureDevices(void* list, CaptureDeviceCallback callback)
{
    if (g_CameraCapture.enumerateCaptureDevices != nullptr && callback != nullptr)
        g_CameraCapture.enumerateCaptureDevices(list, callback);
}

void* StartCameraCapture(int32_t device, int32_t width, int32_t height, int32_t frameRate,
                         WebCamCaptureRecord* record)
{
    if (g_CameraCapture.startCameraCapture == nullptr)
        return nullptr;
    return g_CameraCapture.startCameraCapture(device, width, height, frameRate, record);
}

void ResumeCameraCapture(void* capture)
{
    if (g_CameraCapture.resumeCameraCapture != nullptr)
        g_CameraCapture.resumeCameraCapture(capture);
}

void PauseCameraCapture(void* capture)
{
    if (g_CameraCapture.pauseCameraCapture != nullptr)
        g_CameraCapture.pauseCameraCapture(capture);
}

void StopCameraCapture(void* capture)
{
    if (g_CameraCapture.stopCameraCapture != nullptr)
        g_CameraCapture.stopCameraCapture(capture);
}

void GetCameraFrameSize(void* capture, int32_t* width, int32_t* height)
{
    if (g_CameraCapture.getCameraFrameSize != nullptr)
        g_CameraCapture.getCameraFrameSize(capture, width, height);
}

void CopyCameraFrame(void* capture, uint32_t* buffer, int32_t width, int32_t height)
{
    if (g_CameraCapture.copyCameraFrame != nullptr)
        g_CameraCapture.copyCameraFrame(capture, buffer, width, height);
}

int32_t GetCameraRotationAngle(void* capture)
{
    return g_CameraCapture.getCameraRotationAngle != nullptr ? g_CameraCapture.getCameraRotationAngle(capture) : 0;
}

bool IsCameraVerticallyMirrored(void* capture)
{
    return g_CameraCapture.isCameraVerticallyMirrored != nullptr &&
           g_CameraCapture.isCameraVerticallyMirrored(capture);
}
