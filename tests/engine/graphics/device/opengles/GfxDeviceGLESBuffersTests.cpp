// Device buffers of the OpenGL ES device on llvmpipe: data-buffer usage by descriptor, whole
// uploads, mapped and shadow-copy writes (read back from GL), refused writes and statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/opengles/BufferGLES.h"
#include "engine/graphics/device/opengles/DataBufferGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace gfxdeviceglesbuffers_tests
{
using graphics_tests::GfxLogCapture;

GfxBufferDesc Desc(uint64_t size, uint32_t target, uint32_t mode)
{
    GfxBufferDesc d;
    std::memset(&d, 0, sizeof(d));
    d.size = size;
    d.target = target;
    d.usage = mode;
    return d;
}

TEST(BufferGLESUsage, DataBufferUsageFollowsTheDescriptor)
{
    struct Case
    {
        uint32_t target, mode, usage;
    } cases[] = {
        {kGfxBufferTargetVertex, 0, 0}, {kGfxBufferTargetVertex, 2, 2}, {kGfxBufferTargetVertex, 3, 3},
        {kGfxBufferTargetVertex, 5, 1}, {kGfxBufferTargetIndex, 0, 4},  {kGfxBufferTargetIndex, 2, 6},
        {kGfxBufferTargetIndex, 3, 5},  {0x4, 0, 9},                    {kGfxBufferTargetIndex | 0x8, 1, 9},
        {0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BufferGLES::ChooseDataUsage(Desc(16, c.target, c.mode)), c.usage) << c.target << " " << c.mode;
}

class GLESBufferTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        SetConsoleHook([](int, const char*, va_list) { return true; });
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        SetConsoleHook(nullptr);
        ASSERT_NE(device, nullptr);
        log.Clear();
    }
    void TearDown() override
    {
        if (device)
            QUARN_DELETE(device, kMemGfxDevice);
        GfxTest::TearDown();
    }
    std::vector<uint8_t> Contents(GfxBuffer* buffer)
    {
        DataBufferGLES* data = static_cast<BufferGLES*>(buffer)->GetData();
        const size_t size = data->GetSize();
        std::vector<uint8_t> out(size, 0xCD);
        GLApiGLES& api = device->GetApi();
        const void* p = api.MapBuffer(data->GetName(), data->UploadTarget(), 0, size, GL_MAP_READ_BIT);
        if (p)
            std::memcpy(out.data(), p, size);
        api.UnmapBuffer(data->GetName(), data->UploadTarget());
        return out;
    }
    GfxDeviceGLES* device = nullptr;
    GfxLogCapture log;
};

TEST_F(GLESBufferTest, CreateAndUpdateUploadWholeContentsAndCount)
{
    std::vector<uint8_t> bytes(96);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 3);
    const size_t linked = device->GetLinkedBufferCount();
    GfxBuffer* vb = device->CreateBuffer(Desc(96, kGfxBufferTargetVertex, 0), bytes.data(), 0);
    EXPECT_EQ(device->GetLinkedBufferCount(), linked + 1);
    EXPECT_EQ(device->GetFrameStats().vertexUploads, 1u);
    EXPECT_EQ(device->GetFrameStats().vertexUploadBytes, 96u);
    const std::vector<uint8_t> vbContents = Contents(vb);
    EXPECT_EQ(std::vector<uint8_t>(vbContents.begin(), vbContents.begin() + 96), bytes);

    GfxBuffer* ib = device->CreateBuffer(Desc(32, kGfxBufferTargetIndex, 1), nullptr, 0);
    EXPECT_EQ(device->GetFrameStats().indexUploads, 0u);
    std::vector<uint8_t> indices(32, 7);
    device->UpdateBuffer(ib, indices.data(), 0);
    EXPECT_EQ(device->GetFrameStats().indexUploads, 1u);
    EXPECT_EQ(device->GetFrameStats().indexUploadBytes, 32u);
    const std::vector<uint8_t> ibContents = Contents(ib);
    EXPECT_EQ(std::vector<uint8_t>(ibContents.begin(), ibContents.begin() + 32), indices);
    device->DeleteBuffer(vb);
    device->DeleteBuffer(ib);
    EXPECT_EQ(device->GetLinkedBufferCount(), linked);
}

TEST_F(GLESBufferTest, MappedWritesOfDynamicAndStreamingBuffers)
{
    ASSERT_TRUE(device->GetApi().GetGLESCaps().hasMapBufferRange);
    GfxBuffer* dynamicBuffer = device->CreateBuffer(Desc(64, kGfxBufferTargetVertex, 1), nullptr, 0);
    // Size 0 maps from the offset to the end.
    uint8_t* p = static_cast<uint8_t*>(device->BeginBufferWrite(dynamicBuffer, 16, 0));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 48);
    device->EndBufferWrite(dynamicBuffer, 48);
    const std::vector<uint8_t> c = Contents(dynamicBuffer);
    EXPECT_EQ(c[16], 0xAB);
    EXPECT_EQ(c[63], 0xAB);

    GfxBuffer* stream = device->CreateBuffer(Desc(32, kGfxBufferTargetVertex, 2), nullptr, 0);
    p = static_cast<uint8_t*>(device->BeginBufferWrite(stream, 0, 32));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 32; ++i)
        p[i] = uint8_t(i);
    device->EndBufferWrite(stream, 32);
    EXPECT_EQ(Contents(stream)[31], 31);

    // A static buffer cannot be mapped for writing.
    GfxBuffer* fixed = device->CreateBuffer(Desc(32, kGfxBufferTargetVertex, 0), nullptr, 0);
    EXPECT_EQ(device->BeginBufferWrite(fixed, 0, 32), nullptr);
    device->DeleteBuffer(dynamicBuffer);
    device->DeleteBuffer(stream);
    device->DeleteBuffer(fixed);
}

TEST_F(GLESBufferTest, ShadowCopyUploadsExactlyTheWrittenRange)
{
    GetGLESCapsData(GetGraphicsCaps()).hasMapBufferRange = 0;
    std::vector<uint8_t> zeros(128, 0);
    GfxBuffer* b = device->CreateBuffer(Desc(128, kGfxBufferTargetVertex, 0), zeros.data(), 0);
    uint8_t* p = static_cast<uint8_t*>(device->BeginBufferWrite(b, 64, 16));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, 16);
    device->EndBufferWrite(b, 16);
    const std::vector<uint8_t> c = Contents(b);
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(c[i], (i >= 64 && i < 80) ? 0x5A : 0) << i;
    EXPECT_TRUE(static_cast<BufferGLES*>(b)->shadow.empty()) << "a static buffer frees its shadow copy";
    device->DeleteBuffer(b);
}

TEST_F(GLESBufferTest, WritesOutsideTheBufferAreRefused)
{
    for (int mapRange = 0; mapRange < 2; ++mapRange)
    {
        GetGLESCapsData(GetGraphicsCaps()).hasMapBufferRange = uint8_t(mapRange);
        GfxBuffer* b = device->CreateBuffer(Desc(64, kGfxBufferTargetVertex, 1), nullptr, 0);
        log.Clear();
        EXPECT_EQ(device->BeginBufferWrite(b, 60, 8), nullptr);
        EXPECT_EQ(device->BeginBufferWrite(b, 65, 0), nullptr);
        EXPECT_EQ(device->BeginBufferWrite(b, 8, ~size_t(0)), nullptr);
        EXPECT_EQ(GfxLogCapture::Count("Illegal offset/size in BeginBufferWrite()"), 3);
        device->DeleteBuffer(b);
    }
}
} // namespace gfxdeviceglesbuffers_tests
