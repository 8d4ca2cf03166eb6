#pragma once
// The platform's camera-capture calls, as the webcam texture makes them. The client fills the
// table at start-up from the platform layer's camera capture; tests fill it themselves. A null
// entry is the empty operation: no camera is reported, no capture starts, queries leave their
// outputs untouched and answer 0 or false.
#include <atomic>
#include <cstdint>

// The texture's record of one capture attempt. The platform receives it at start and, while
// capturing, sets `newFrame` once a frame has reached the record's device texture (from its own
// delivery context); the texture clears it in its per-frame update.
struct WebCamCaptureRecord
{
    void* captureHandle = nullptr; // null: the platform did not start the capture
    uint64_t reserved = 0;
    uint32_t textureID = 0;
    std::atomic<uint8_t> newFrame{0};
    uint8_t frameCopied = 0;
};

// Called once per camera by the enumeration: (list, UTF-8 name, front facing).
typedef void (*CaptureDeviceCallback)(void* list, const char* name, int32_t frontFacing);

struct PlatformCameraCapture
{
    void (*enumerateCaptureDevices)(void* list, CaptureDeviceCallback callback) = nullptr;
    // (device index, width, height, frame rate, record) -> capture handle, null when none started.
    void* (*startCameraCapture)(int32_t device, int32_t width, int32_t height, int32_t frameRate,
                                WebCamCaptureRecord* record) = nullptr;
    void (*resumeCameraCapture)(void* capture) = nullptr;
    void (*pauseCameraCapture)(void* capture) = nullptr;
    void (*stopCameraCapture)(void* capture) = nullptr;
    // Leaves the outputs untouched when it has no frame size.
    void (*getCameraFrameSize)(void* capture, int32_t* width, int32_t* height) = nullptr;
    // Copies the current frame (width x height BGRA pixels) into the buffer.
    void (*copyCameraFrame)(void* capture, uint32_t* buffer, int32_t width, int32_t height) = nullptr;
    int32_t (*getCameraRotationAngle)(void* capture) = nullptr;
    bool (*isCameraVerticallyMirrored)(void* capture) = nullptr;
};

void SetPlatformCameraCapture(const PlatformCameraCapture& calls);
const PlatformCameraCapture& GetPlatformCameraCapture();

// The calls with the empty operation behind each null entry.
void EnumerateCaptureDevices(void* list, CaptureDeviceCallback callback);
void* StartCameraCapture(int32_t device, int32_t width, int32_t height, int32_t frameRate,
                         WebCamCaptureRecord* record);
void ResumeCameraCapture(void* capture);
void PauseCameraCapture(void* capture);
void StopCameraCapture(void* capture);
void GetCameraFrameSize(void* capture, int32_t* width, int32_t* height);
void CopyCameraFrame(void* capture, uint32_t* buffer, int32_t width, int32_t height);
int32_t GetCameraRotationAngle(void* capture);
bool IsCameraVerticallyMirrored(void* capture);
