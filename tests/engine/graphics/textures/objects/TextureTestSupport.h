#pragma once
// Shared by the texture object tests: the object model, the texture classes, the serializers
// and a persistent manager, set up once per program; a recording device that keeps the last
// sampler settings of each texture id; and a fixture that installs it.
#include <gtest/gtest.h>
#include <map>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace texture_tests
{
class SamplerRecordingDevice : public RecordingGfxDevice
{
public:
    SamplerRecordingDevice() : RecordingGfxDevice(kGfxRendererMetal) {}
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) override
    {
        sampling[texture] = params;
        ++samplingCalls;
        RecordingGfxDevice::SetTextureSamplingParams(texture, params);
    }
    std::map<TextureID, GfxTextureSamplingParams> sampling;
    int samplingCalls = 0;
};

// A texture made through the class registry (reset, as the engine makes them).
Texture2D* NewTexture2D();
void DestroyTexture(Texture2D*& texture);

// Each test starts with the recording device as the global device, default caps and texture
// policies, and ends with every texture it made destroyed.
class TextureTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Texture::ResetGlobalStateForTests();
        GetTextureFormatDeviceCaps() = TextureFormatDeviceCaps();
        // The device layer's hooks were reset: the texture module fills its entries again.
        RegisterTextureClasses();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 4; };
        SetGfxPlatformFunctions(platform);
        RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* {
            return QUARN_NEW(SamplerRecordingDevice, kMemGfxDevice)();
        });
        device = static_cast<SamplerRecordingDevice*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        log.Clear();
    }
    void TearDown() override
    {
        for (Texture2D*& t : made)
            DestroyTexture(t);
        made.clear();
        device = nullptr;
        Texture::ResetGlobalStateForTests();
        GetTextureFormatDeviceCaps() = TextureFormatDeviceCaps();
        GfxTest::TearDown();
    }
    Texture2D* Make()
    {
        Texture2D* t = NewTexture2D();
        made.push_back(t);
        return t;
    }
    SamplerRecordingDevice* device = nullptr;
    graphics_tests::GfxLogCapture log;
    std::vector<Texture2D*> made;
};
} // namespace texture_tests
