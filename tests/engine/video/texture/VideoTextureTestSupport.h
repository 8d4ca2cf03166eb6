#pragma once
// Shared by the video texture tests: textures made through the class registry, a recording
// device that keeps each texture's last sampler settings and uploads, and a scripted camera
// capture filling the platform's capture table.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/video/texture/PlatformCameraCapture.h"
#include "engine/video/texture/WebCamTexture.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace videotexture_tests
{
// A scripted camera set: named devices, a frame size that can change, a start that may answer
// no handle, and a delivery that marks the record's new frame as the platform does.
struct ScriptedCameras
{
    struct Device
    {
        std::string name;
        int32_t frontFacing;
    };
    struct Capture
    {
        int32_t device = 0;
        int32_t width = 0, height = 0, frameRate = 0;
        WebCamCaptureRecord* record = nullptr;
        int resumes = 0, pauses = 0, stops = 0;
    };
    std::vector<Device> devices;
    bool refuseStart = false;
    int32_t frameWidth = 0, frameHeight = 0;
    uint32_t frameColor = 0xFF0000FFu;
    int copies = 0;
    int starts = 0;
    std::vector<Capture*> captures;
    int32_t rotation = 90;
    bool mirrored = true;

    static ScriptedCameras*& Current()
    {
        static ScriptedCameras* current = nullptr;
        return current;
    }
    void Install()
    {
        Current() = this;
        PlatformCameraCapture calls;
        calls.enumerateCaptureDevices = [](void* list, CaptureDeviceCallback callback) {
            for (const Device& d : Current()->devices)
                callback(list, d.name.c_str(), d.frontFacing);
        };
        calls.startCameraCapture = [](int32_t device, int32_t width, int32_t height, int32_t rate,
                                      WebCamCaptureRecord* record) -> void* {
            ScriptedCameras& c = *Current();
            ++c.starts;
            if (c.refuseStart)
                return nullptr;
            Capture* capture = new Capture;
            capture->device = device;
            capture->width = width;
            capture->height = height;
            capture->frameRate = rate;
            capture->record = record;
            c.captures.push_back(capture);
            if (c.frameWidth == 0)
            {
                c.frameWidth = width;
                c.frameHeight = height;
            }
            return capture;
        };
        calls.resumeCameraCapture = [](void* capture) { ++static_cast<Capture*>(capture)->resumes; };
        calls.pauseCameraCapture = [](void* capture) { ++static_cast<Capture*>(capture)->pauses; };
        calls.stopCameraCapture = [](void* capture) {
            Capture* c = static_cast<Capture*>(capture);
            ++c->stops;
            c->record = nullptr;
        };
        calls.getCameraFrameSize = [](void*, int32_t* width, int32_t* height) {
            *width = Current()->frameWidth;
            *height = Current()->frameHeight;
        };
        calls.copyCameraFrame = [](void*, uint32_t* buffer, int32_t width, int32_t height) {
            ++Current()->copies;
            std::fill(buffer, buffer + size_t(width) * size_t(height), Current()->frameColor);
        };
        calls.getCameraRotationAngle = [](void*) { return Current()->rotation; };
        calls.isCameraVerticallyMirrored = [](void*) { return Current()->mirrored; };
        SetPlatformCameraCapture(calls);
    }
    // Marks a frame delivered to the newest capture's record.
    void Deliver()
    {
        ASSERT_FALSE(captures.empty());
        ASSERT_NE(captures.back()->record, nullptr);
        captures.back()->record->newFrame.store(1);
    }
    ~ScriptedCameras()
    {
        SetPlatformCameraCapture(PlatformCameraCapture());
        Current() = nullptr;
        for (Capture* c : captures)
            delete c;
    }
};

template <typename T>
T* NewVideoTexture(const Type* type)
{
    Object* o = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    if (o == nullptr)
        return nullptr;
    o->Reset();
    return static_cast<T*>(o);
}

inline void DestroyVideoTexture(Object* texture)
{
    if (texture != nullptr && FindObjectInInstanceIDMap(texture->GetInstanceID()) == texture)
        DeleteObject(texture);
}
} // namespace videotexture_tests
