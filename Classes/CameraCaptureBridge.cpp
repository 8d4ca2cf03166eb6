#include "Classes/CameraCaptureBridge.h"

#include <algorithm>
#include <memory>
#include <vector>
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/video/texture/PlatformCameraCapture.h"
#include "platform/pal/CameraCapture.h"

namespace
{
struct BridgeCapture
{
    std::unique_ptr<pal::CameraSession> session;
    WebCamCaptureRecord* record = nullptr;
    uint64_t deliveredFrame = 0;
    int32_t uploadedWidth = 0, uploadedHeight = 0;
    std::vector<uint32_t> staging;
};

// Main thread only: started, delivered and stopped by the player loop and the textures.
std::vector<BridgeCapture*> g_Captures;

void EnumerateDevices(void* list, CaptureDeviceCallback callback)
{
    for (const pal::CameraDevice& device : pal::GetCameraCapture().Devices())
        callback(list, device.name.c_str(), device.frontFacing ? 1 : 0);
}

void* StartCapture(int32_t index, int32_t width, int32_t height, int32_t frameRate, WebCamCaptureRecord* record)
{
    std::unique_ptr<pal::CameraSession> session = pal::GetCameraCapture().Start(index, width, height, frameRate);
    if (!session)
        return nullptr;
    BridgeCapture* capture = new BridgeCapture;
    capture->session = std::move(session);
    capture->record = record;
    g_Captures.push_back(capture);
    return capture;
}

BridgeCapture* AsCapture(void* handle)
{
    return static_cast<BridgeCapture*>(handle);
}

void StopCapture(void* handle)
{
    BridgeCapture* capture = AsCapture(handle);
    if (capture == nullptr)
        return;
    g_Captures.erase(std::remove(g_Captures.begin(), g_Captures.end(), capture), g_Captures.end());
    delete capture;
}

void FrameSize(void* handle, int32_t* width, int32_t* height)
{
    if (BridgeCapture* capture = AsCapture(handle))
    {
        int32_t w = 0, h = 0;
        capture->session->FrameSize(w, h);
        if (pal::IsAcceptableCameraFrameSize(w, h))
        {
            *width = w;
            *height = h;
        }
    }
}

void CopyFrame(void* handle, uint32_t* buffer, int32_t width, int32_t height)
{
    if (BridgeCapture* capture = AsCapture(handle))
        capture->session->CopyFrame(buffer, width, height);
}
} // namespace

void InstallCameraCapture()
{
    PlatformCameraCapture calls = GetPlatformCameraCapture();
    if (calls.enumerateCaptureDevices == nullptr)
        calls.enumerateCaptureDevices = &EnumerateDevices;
    if (calls.startCameraCapture == nullptr)
        calls.startCameraCapture = &StartCapture;
    if (calls.resumeCameraCapture == nullptr)
        calls.resumeCameraCapture = [](void* h) {
            if (BridgeCapture* c = AsCapture(h))
                c->session->Resume();
        };
    if (calls.pauseCameraCapture == nullptr)
        calls.pauseCameraCapture = [](void* h) {
            if (BridgeCapture* c = AsCapture(h))
                c->session->Pause();
        };
    if (calls.stopCameraCapture == nullptr)
        calls.stopCameraCapture = &StopCapture;
    if (calls.getCameraFrameSize == nullptr)
        calls.getCameraFrameSize = &FrameSize;
    if (calls.copyCameraFrame == nullptr)
        calls.copyCameraFrame = &CopyFrame;
    if (calls.getCameraRotationAngle == nullptr)
        calls.getCameraRotationAngle = [](void* h) -> int32_t {
            BridgeCapture* c = AsCapture(h);
            return c != nullptr ? c->session->RotationAngle() : 0;
        };
    if (calls.isCameraVerticallyMirrored == nullptr)
        calls.isCameraVerticallyMirrored = [](void* h) {
            BridgeCapture* c = AsCapture(h);
            return c != nullptr && c->session->VerticallyMirrored();
        };
    SetPlatformCameraCapture(calls);
}

void DeliverCameraFrames()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    for (BridgeCapture* capture : g_Captures)
    {
        const uint64_t frame = capture->session->FrameNumber();
        if (frame == capture->deliveredFrame || capture->record == nullptr)
            continue;
        int32_t width = 0, height = 0;
        capture->session->FrameSize(width, height);
        if (!pal::IsAcceptableCameraFrameSize(width, height))
            continue;
        capture->staging.resize(size_t(width) * size_t(height));
        if (!capture->session->CopyFrame(capture->staging.data(), width, height))
            continue; // the size moved on between the two calls: the next frame brings it
        const uint8_t* pixels = reinterpret_cast<const uint8_t*>(capture->staging.data());
        const int bytes = width * height * 4;
        if (width != capture->uploadedWidth || height != capture->uploadedHeight)
        {
            device->UploadTexture2D(capture->record->textureID, kTextureDimension2D, pixels, bytes, width, height,
                                    kTexFormatBGRA32, 1, 0, 0);
            capture->uploadedWidth = width;
            capture->uploadedHeight = height;
        }
        else
            device->UploadTextureSubData2D(capture->record->textureID, pixels, bytes, 0, 0, 0, width, height,
                                           kTexFormatBGRA32);
        capture->deliveredFrame = frame;
        capture->record->newFrame.store(1, std::memory_order_release);
    }
}

int GetActiveCameraCaptureCount()
{
    return int(g_Captures.size());
}
