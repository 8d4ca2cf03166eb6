#include "engine/video/texture/WebCamTexture.h"

#include <algorithm>
#include <cstdio>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/object/ClassTypes.h"
#include "engine/video/texture/PlatformCameraCapture.h"

namespace webcamtexture_detail
{
Object* Produce(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) WebCamTexture(label);
}

void AddDeviceCallback(void* list, const char* name, int32_t frontFacing)
{
    AddWebCamDevice(*static_cast<WebCamDeviceList*>(list), name, frontFacing);
}

bool IsListed(const WebCamDeviceList& list, const core::string& name)
{
    for (const WebCamDevice& d : list)
        if (d.name == name)
            return true;
    return false;
}
} // namespace webcamtexture_detail

void MakeWebCamDeviceNameUnique(WebCamDevice& device, const WebCamDeviceList& list)
{
    // The suffixes accumulate: a third camera of one name becomes "name 1 2".
    int32_t suffix = 1;
    while (webcamtexture_detail::IsListed(list, device.name))
    {
        char text[16];
        std::snprintf(text, sizeof(text), " %d", suffix++);
        device.name += text;
    }
}

void AddWebCamDevice(WebCamDeviceList& list, const char* name, int32_t frontFacing)
{
    WebCamDevice device;
    device.name = name != nullptr ? name : "";
    device.frontFacing = frontFacing != 0 ? 1 : 0;
    MakeWebCamDeviceNameUnique(device, list);
    list.push_back(device);
}

void FetchWebCamDeviceList(WebCamDeviceList& list)
{
    list.clear();
    EnumerateCaptureDevices(&list, &webcamtexture_detail::AddDeviceCallback);
}

WebCamTexture::~WebCamTexture()
{
    if (m_Capture != nullptr)
    {
        if (m_CaptureStarted != 0)
            StopCameraCapture(m_Capture->captureHandle);
        ReleaseCaptureRecord();
    }
    FreeBuffer();
}

const Type* WebCamTexture::GetTypeRecord() const
{
    return &TypeStorage::WebCamTexture;
}

const Type* WebCamTexture::GetTypeStatic()
{
    return &TypeStorage::WebCamTexture;
}

void WebCamTexture::ReleaseCaptureRecord()
{
    QUARN_DELETE(m_Capture, kMemWebCam);
    m_Capture = nullptr;
}

int32_t WebCamTexture::FindWebCamDeviceIndex(const core::string& name) const
{
    WebCamDeviceList list(kMemWebCam);
    FetchWebCamDeviceList(list);
    if (!name.empty())
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name)
                return int32_t(i);
        core::string message = "Cannot find webcam device ";
        message += name;
        message += ".";
        WriteLogEntry(message.c_str(), 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return -1;
    }
    if (!list.empty())
        return 0;
    WriteLogEntry("No available webcams are found. Either there is no webcam connected, or they are all in use by "
                  "other applications (like Skype).",
                  0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
    return -1;
}

void WebCamTexture::StartCapture()
{
    SetPixelBufferMode(false);
    const int32_t index = FindWebCamDeviceIndex(m_DeviceName);
    if (index == -1)
        return;
    ReleaseCaptureRecord();
    m_Capture = QUARN_NEW(WebCamCaptureRecord, kMemWebCam)();
    void* handle = StartCameraCapture(index, m_RequestedWidth, m_RequestedHeight, int32_t(m_RequestedFPS), m_Capture);
    m_Capture->captureHandle = handle;
    m_Capture->textureID = m_TexID;
    m_CaptureStarted = handle != nullptr ? 1 : 0;
    if (handle == nullptr)
        Stop();
}

void WebCamTexture::Play()
{
    if (m_CaptureStarted == 0)
        StartCapture();
    if (m_CaptureStarted != 0)
        ResumeCameraCapture(m_Capture->captureHandle);
    m_Playing = 1;
}

void WebCamTexture::Pause()
{
    if (m_CaptureStarted != 0)
        PauseCameraCapture(m_Capture->captureHandle);
    m_Playing = 0;
}

void WebCamTexture::Stop()
{
    if (m_CaptureStarted != 0)
    {
        StopCameraCapture(m_Capture->captureHandle);
        ReleaseCaptureRecord();
        m_CaptureStarted = 0;
        FreeBuffer();
    }
    m_Playing = 0;
}

void WebCamTexture::Update()
{
    if (m_CaptureStarted == 0 || m_Capture == nullptr || m_Capture->newFrame.load(std::memory_order_acquire) == 0)
        return;
    int32_t width = m_Width, height = m_Height;
    GetCameraFrameSize(m_Capture->captureHandle, &width, &height);
    if (width != m_Width || height != m_Height)
    {
        FreeBuffer();
        m_Capture->frameCopied = 0;
        SetSizeAndTexelSize(width, height);
    }
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr && device->GetRenderer() != kGfxRendererMetal)
    {
        const GfxTextureParam unit0 = {m_TexID, 0, -1};
        device->SetTextures(ShaderStage(1), 1, &unit0); // the fragment stage
        ApplyVideoSamplerSettings(0);
    }
    m_UpdatedThisFrame = 1;
    // A new frame may be copied again.
    m_Capture->frameCopied = 0;
    m_Capture->newFrame.store(0, std::memory_order_release);
}

uint32_t* WebCamTexture::GetImageBuffer()
{
    if (m_Capture == nullptr)
        return m_PixelBuffer;
    if (m_Capture->frameCopied != 0)
        return m_PixelBuffer;
    int32_t width = -1, height = -1;
    GetCameraFrameSize(m_Capture->captureHandle, &width, &height);
    if (width == m_Width && height == m_Height && width > 0 && height > 0)
    {
        if (m_PixelBuffer == nullptr)
        {
            void* block = QUARN_MALLOC_NULL(GetMemoryLabel(), size_t(width) * size_t(height) * 4, 16);
            if (block == nullptr)
                return nullptr;
            m_PixelBlock = block;
            m_PixelBuffer = static_cast<uint32_t*>(block);
        }
        CopyCameraFrame(m_Capture->captureHandle, m_PixelBuffer, width, height);
        m_Capture->frameCopied = 1;
    }
    return m_PixelBuffer;
}

int32_t WebCamTexture::GetVideoRotationAngle() const
{
    if (m_Capture == nullptr)
    {
        WriteLogEntry("Accesing WebCamTexture.videoRotationAngle before it is fully inited. Returning 0", 0, __FILE__,
                      __LINE__, kLogModeError, GetInstanceID());
        return 0;
    }
    return GetCameraRotationAngle(m_Capture->captureHandle);
}

bool WebCamTexture::IsVideoVerticallyMirrored() const
{
    if (m_Capture == nullptr)
    {
        WriteLogEntry("Accesing WebCamTexture.videoVerticallyMirrored before it is fully inited. Returning false", 0,
                      __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return false;
    }
    return IsCameraVerticallyMirrored(m_Capture->captureHandle);
}

void WebCamTexture::RegisterClass()
{
    ClassImplementation impl;
    impl.factory = webcamtexture_detail::Produce;
    impl.size = int32_t(sizeof(WebCamTexture));
    SetClassImplementation(TypeStorage::WebCamTexture, impl);
}

void RegisterVideoTextureClasses()
{
    BaseVideoTexture::RegisterClass();
    WebCamTexture::RegisterClass();
}
