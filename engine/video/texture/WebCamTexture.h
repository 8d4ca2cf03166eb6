#pragma once
// WebCamTexture: a video texture whose frames come from a camera through the platform's camera
// capture. It picks the camera by name from the device list, starts, pauses and stops the
// capture, follows the capture's frame size and answers the camera's rotation and mirroring.
// Frames reach the device texture through the platform (pixel-buffer mode is off while
// capturing); `GetImageBuffer` copies the current frame into a CPU buffer once per frame.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/video/texture/BaseVideoTexture.h"

struct WebCamCaptureRecord;

// One camera of the device list: its name, made unique within the list, and whether it faces
// the user.
struct WebCamDevice
{
    core::string name;
    int32_t frontFacing = 0;
};
typedef dynamic_array<WebCamDevice> WebCamDeviceList;

// Empties the list and asks the platform for its cameras, in the platform's order.
void FetchWebCamDeviceList(WebCamDeviceList& list);
// The enumeration callback: appends {name made unique, front facing 1 or 0}.
void AddWebCamDevice(WebCamDeviceList& list, const char* name, int32_t frontFacing);
// Appends " %d" with 1, 2, ... to the name built so far while a listed device has the name.
void MakeWebCamDeviceNameUnique(WebCamDevice& device, const WebCamDeviceList& list);

class BaseWebCamTexture : public BaseVideoTexture
{
public:
    explicit BaseWebCamTexture(MemLabelId label) : BaseVideoTexture(label) {}
    virtual bool IsCaptureStarted() const = 0;

    const core::string& GetDeviceName() const { return m_DeviceName; }
    void SetDeviceName(const char* name) { m_DeviceName = name != nullptr ? name : ""; }
    void SetRequestedWidth(int32_t width) { m_RequestedWidth = width; }
    void SetRequestedHeight(int32_t height) { m_RequestedHeight = height; }
    void SetRequestedFPS(float fps) { m_RequestedFPS = fps; }
    int32_t GetRequestedWidth() const { return m_RequestedWidth; }
    int32_t GetRequestedHeight() const { return m_RequestedHeight; }
    float GetRequestedFPS() const { return m_RequestedFPS; }

protected:
    int32_t m_RequestedWidth = 0;
    int32_t m_RequestedHeight = 0;
    float m_RequestedFPS = 0.0f;
    core::string m_DeviceName;
};

class WebCamTexture : public BaseWebCamTexture
{
public:
    explicit WebCamTexture(MemLabelId label) : BaseWebCamTexture(label) {}
    ~WebCamTexture() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    uint32_t* GetImageBuffer() override;
    void Update() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    int32_t GetVideoRotationAngle() const override;
    bool IsVideoVerticallyMirrored() const override;
    // Bytes blue, green, red, alpha.
    int32_t GetBufferTextureFormat() const override { return 14; }
    bool IsCaptureStarted() const override { return m_CaptureStarted != 0; }

    // Finds the requested device and starts its capture (record replaced, never duplicated).
    void StartCapture();
    // The index of the device of this name in a fresh device list (empty: the first), or -1
    // with the error logged.
    int32_t FindWebCamDeviceIndex(const core::string& name) const;
    const WebCamCaptureRecord* GetCaptureRecord() const { return m_Capture; }

    static void RegisterClass();

private:
    void ReleaseCaptureRecord();
    // Frees the pixel buffer at the address it was allocated at.
    void FreeBuffer() { ReleaseVideoMemory(); }

    uint8_t m_CaptureStarted = 0;
    WebCamCaptureRecord* m_Capture = nullptr;
};

// Registers BaseVideoTexture (abstract) and WebCamTexture with its factory; the audio module's
// class registration runs it. Running it again is harmless.
void RegisterVideoTextureClasses();
