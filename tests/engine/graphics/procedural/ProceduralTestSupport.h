#pragma once
// Shared by the procedural-material tests: the object model with the shader, texture and
// procedural classes (started once per program), a recording device whose fence waits are
// counted atomically (the worker thread waits on them), and a fixture that installs it.
#include <gtest/gtest.h>
#include <atomic>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/procedural/ProceduralMaterial.h"
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/procedural/SubstanceArchive.h"
#include "engine/graphics/procedural/SubstanceSystem.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ObjectModel.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace procedural_tests
{
class FenceCountingDevice : public RecordingGfxDevice
{
public:
    FenceCountingDevice() : RecordingGfxDevice(kGfxRendererMetal) {}
    uint32_t InsertCPUFence() override { return uint32_t(++inserted); }
    // Called on the worker thread: no recording (the call list belongs to the main thread).
    void WaitOnCPUFence(uint32_t fence) override { lastWaited.store(int32_t(fence)); ++waited; }
    std::atomic<int32_t> inserted{0};
    std::atomic<int32_t> waited{0};
    std::atomic<int32_t> lastWaited{0};
};

template <class T>
T* NewObject(const Type& type)
{
    Object* o = Object::Produce(&type, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    return static_cast<T*>(o);
}

class ProceduralTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Texture::ResetGlobalStateForTests();
        GetTextureFormatDeviceCaps() = TextureFormatDeviceCaps();
        RegisterTextureClasses();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 4; };
        SetGfxPlatformFunctions(platform);
        RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(FenceCountingDevice, kMemGfxDevice)(); });
        device = static_cast<FenceCountingDevice*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        GetProceduralMaterialHooks() = ProceduralMaterialHooks();
        log.Clear();
    }
    void TearDown() override
    {
        // By id: a test may have destroyed an object itself.
        for (int32_t id : made)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DeleteObject(o);
        made.clear();
        GetProceduralMaterialHooks() = ProceduralMaterialHooks();
        device = nullptr;
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }
    template <class T>
    T* Make()
    {
        T* o = NewObject<T>(*T::GetTypeStatic());
        made.push_back(o->GetInstanceID());
        return o;
    }
    FenceCountingDevice* device = nullptr;
    graphics_tests::GfxLogCapture log;
    std::vector<int32_t> made;
};
} // namespace procedural_tests
