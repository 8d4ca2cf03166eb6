// The OpenGL ES device's compute on llvmpipe (levels ES31 and ES31AEP, chosen by the platform's
// API value): programs and their reflection into kernel descriptions, uniforms, storage
// buffers filled by a dispatch and read back, counters moving through the shared counter
// buffer, random-write targets, indirect dispatches and the memory-barrier clock.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/log/Log.h"
#include "engine/graphics/device/opengles/BufferGLES.h"
#include "engine/graphics/device/opengles/ComputeGLES.h"
#include "engine/graphics/device/opengles/DataBufferGLES.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace gfxdeviceglescompute_tests
{
using graphics_tests::GfxLogCapture;

GLES_TEST_COUNTER(glMemoryBarrier, void, (GLbitfield bits), (bits))

std::vector<GLbitfield>& Barriers()
{
    static std::vector<GLbitfield> list;
    return list;
}
void GL_APIENTRY RecordBarrier(GLbitfield bits)
{
    Barriers().push_back(bits);
    Count_glMemoryBarrier::real(bits);
}

bool SilentConsole(int, const char*, va_list)
{
    return false;
}

// Fills a storage buffer: values[i] = base + 2 i.
const char* const kFillKernel = "#version 310 es\n"
                                "layout(local_size_x = 4) in;\n"
                                "layout(std430, binding = 0) buffer Data { uint values[]; };\n"
                                "uniform uint base;\n"
                                "void main() { values[gl_GlobalInvocationID.x] = base + gl_GlobalInvocationID.x * 2u; }\n";

// Writes the 32 floats of a two-matrix array out as they arrived.
const char* const kMatrixKernel =
    "#version 310 es\n"
    "layout(local_size_x = 32) in;\n"
    "layout(std430, binding = 1) buffer Out { float values[]; };\n"
    "uniform mat4 m[2];\n"
    "void main() { uint i = gl_GlobalInvocationID.x; values[i] = m[i / 16u][(i / 4u) % 4u][i % 4u]; }\n";

class GLESComputeTest : public graphics_tests::GfxTest, public ::testing::WithParamInterface<int32_t>
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        CreateTextureIdMap();
        headlessgles::Install();
        // The platform's API value picks the level: 4 is ES31, 5 is ES31AEP.
        GfxPlatformFunctions platform = GetGfxPlatformFunctions();
        apiValue = GetParam();
        platform.getSelectedRenderingAPI = &SelectedAPI;
        SetGfxPlatformFunctions(platform);
        SetConsoleHook(&SilentConsole);
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        SetConsoleHook(nullptr);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(GetGraphicsCaps().glLevel, GetParam() - 1);
        if ((GetGraphicsCaps().shaderCaps & kShaderCapsCompute) == 0)
            GTEST_SKIP() << "the driver offers no compute at this level";
        backBuffer = headlessgles::CreateBackBuffer(*device, 8, 8);
        Count_glMemoryBarrier::Install(device->GetApi());
        device->GetApi().gl.glMemoryBarrier = &RecordBarrier;
        Barriers().clear();
        log.Clear();
    }
    void TearDown() override
    {
        if (device)
        {
            for (GfxBuffer* b : buffers)
                device->DeleteBuffer(b);
            for (ComputeProgramHandle& h : programs)
                device->DestroyComputeProgram(h);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            QUARN_DELETE(device, kMemGfxDevice);
        }
        GfxTest::TearDown();
    }
    static int32_t SelectedAPI() { return apiValue; }

    ComputeProgramHandle Program(const char* source)
    {
        ComputeProgramHandle h = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(source), std::strlen(source));
        if (h.IsValid())
            programs.push_back(h);
        return h;
    }
    // A compute buffer of `bytes` with the given kind bits, registered under `id`.
    GfxBuffer* Buffer(ComputeBufferID id, uint32_t bytes, uint32_t kind, const void* data = nullptr)
    {
        GfxBufferDesc desc;
        std::memset(&desc, 0, sizeof(desc));
        desc.size = bytes;
        desc.target = kind;
        desc.stride = 4;
        desc.computeBufferID = id;
        GfxBuffer* b = device->CreateBuffer(desc, data, 0);
        buffers.push_back(b);
        return b;
    }
    static uint32_t ReadWord(DataBufferGLES* data, size_t offset)
    {
        uint32_t value = 0xDEADBEEF;
        if (const void* p = data->Map(offset, 4, GL_MAP_READ_BIT))
        {
            std::memcpy(&value, p, 4);
            data->Unmap();
        }
        return value;
    }
    void BindCounter(ComputeBufferID id, int32_t offset)
    {
        const ComputeBufferBindingGLES binding{id, 0};
        const ComputeBufferCounter counter{0, offset};
        device->UpdateComputeResources(0, nullptr, 0, nullptr, 1, &binding, 0, nullptr, &counter);
    }

    static inline int32_t apiValue = 4;
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GfxLogCapture log;
    std::vector<GfxBuffer*> buffers;
    std::vector<ComputeProgramHandle> programs;
};

TEST_P(GLESComputeTest, AKernelFillsAStorageBufferThatIsReadBackAfterItsBarrier)
{
    ComputeProgramHandle program = Program(kFillKernel);
    ASSERT_TRUE(program.IsValid());
    ComputeKernelDescription kernel;
    ComputeConstantBufferListGLES constantBuffers;
    ComputeUniformListGLES uniforms;
    device->ResolveComputeProgramResources(program, kernel, &constantBuffers, &uniforms, false);
    EXPECT_EQ(kernel.threadGroupSize[0], 4);
    EXPECT_EQ(kernel.threadGroupSize[1], 1);
    EXPECT_EQ(kernel.threadGroupSize[2], 1);
    ASSERT_EQ(kernel.buffers.size(), 1u);
    EXPECT_EQ(kernel.buffers[0].nameId, FastPropertyName("Data").index);
    EXPECT_EQ(kernel.buffers[0].bindingWord, 0u);
    ASSERT_EQ(kernel.bufferCounters.size(), 1u);
    EXPECT_EQ(kernel.bufferCounters[0].bindPoint, -1);
    ASSERT_EQ(uniforms.size(), 1u);
    EXPECT_EQ(uniforms[0].nameId, FastPropertyName("base").index);
    EXPECT_EQ(uniforms[0].type, 2); // unsigned
    EXPECT_EQ(uniforms[0].rows * uniforms[0].columns * uniforms[0].arraySize, 1);

    const uint32_t base = 100;
    device->SetComputeUniform(program, &uniforms[0], 4, &base);
    Buffer(7, 64, 0x4);
    const ComputeRandomWriteBindingGLES target{7, 0, 0};
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 0, nullptr, 1, &target, nullptr);
    device->DispatchComputeProgram(program, 4, 1, 1);
    // Nothing was owed before the dispatch; the read owes the buffer-update barrier.
    EXPECT_TRUE(Barriers().empty());
    uint32_t values[16] = {};
    device->GetComputeBufferData(7, values, sizeof(values), 0);
    ASSERT_EQ(Barriers().size(), 1u);
    EXPECT_EQ(Barriers()[0], GLbitfield(GL_BUFFER_UPDATE_BARRIER_BIT));
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(values[i], 100 + 2 * i) << i;
    // A part of it, from an offset.
    device->GetComputeBufferData(7, values, 8, 8);
    EXPECT_EQ(values[0], 104u);
    EXPECT_EQ(values[1], 106u);

    // The same through an indirect dispatch whose arguments a buffer holds.
    const uint32_t args[3] = {2, 1, 1};
    Buffer(8, sizeof(args), 0x40, args);
    const uint32_t base2 = 7;
    device->SetComputeUniform(program, &uniforms[0], 4, &base2);
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 0, nullptr, 1, &target, nullptr);
    device->DispatchComputeProgramIndirect(program, 8, 0);
    device->GetComputeBufferData(7, values, sizeof(values), 0);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], 7 + 2 * i) << i;
    EXPECT_EQ(values[8], 116u); // beyond the two groups: the earlier dispatch's value
    EXPECT_NE(device->GetNativeComputeBufferPointer(7), nullptr);
    EXPECT_EQ(device->GetNativeComputeBufferPointer(99), nullptr);
}

TEST_P(GLESComputeTest, MatrixArrayUniformsNeedEveryElementAndExcessIsDiscardedWithAWarning)
{
    ComputeProgramHandle program = Program(kMatrixKernel);
    ASSERT_TRUE(program.IsValid());
    ComputeKernelDescription kernel;
    ComputeUniformListGLES uniforms;
    device->ResolveComputeProgramResources(program, kernel, nullptr, &uniforms, false);
    ASSERT_EQ(uniforms.size(), 1u);
    const ComputeUniformGLES& m = uniforms[0];
    EXPECT_EQ(m.rows, 4);
    EXPECT_EQ(m.columns, 4);
    EXPECT_EQ(m.arraySize, 2);
    Buffer(3, 128, 0x4);
    const ComputeRandomWriteBindingGLES target{3, 0, 1};

    float data[36];
    for (int i = 0; i < 36; ++i)
        data[i] = float(i) + 0.5f;
    float out[32] = {};
    // Too few: nothing is set (the program's matrices stay zero).
    device->SetComputeUniform(program, &m, 64, data);
    EXPECT_EQ(GfxLogCapture::Count("ComputeShader: Trying to set uniform with 16 elements whereas 32 were expected. "
                                   "Could not set uniform."),
              1);
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 0, nullptr, 1, &target, nullptr);
    device->DispatchComputeProgram(program, 1, 1, 1);
    device->GetComputeBufferData(3, out, sizeof(out), 0);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);

    // Exactly two matrices: both set.
    device->SetComputeUniform(program, &m, 128, data);
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 0, nullptr, 1, &target, nullptr);
    device->DispatchComputeProgram(program, 1, 1, 1);
    device->GetComputeBufferData(3, out, sizeof(out), 0);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(out[i], float(i) + 0.5f) << i;

    // More than expected: a warning, and the first two matrices are set.
    device->SetComputeUniform(program, &m, sizeof(data), data);
    EXPECT_EQ(GfxLogCapture::Count("ComputeShader: Trying to set uniform with 36 elements whereas only 32 were "
                                   "expected. The excess data is being discarded."),
              1);
    EXPECT_EQ(GfxLogCapture::Entries().back().mode, kLogModeWarning);
}

TEST_P(GLESComputeTest, ProgramsThatDoNotCompileOrLinkGiveNoHandle)
{
    SetConsoleHook(&SilentConsole);
    EXPECT_FALSE(Program("#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() { undefined(); }\n").IsValid());
    EXPECT_EQ(GfxLogCapture::Count("ERROR: Unable to link compute shader!"), 0);
    // Compiles, but a compute program without a work-group size does not link.
    EXPECT_FALSE(Program("#version 310 es\nvoid main() {}\n").IsValid());
    SetConsoleHook(nullptr);
    EXPECT_EQ(GfxLogCapture::Count("ERROR: Unable to link compute shader!"), 1);
    ComputeProgramHandle none;
    device->DispatchComputeProgram(none, 1, 1, 1); // a null handle does nothing
    device->DestroyComputeProgram(none);
}

TEST_P(GLESComputeTest, BarrierClockOwesOnlyNewerWritesAndFlushesOnceWithTheRequiredBits)
{
    GLBarrierClockGLES& clock = device->GetBarrierClock();
    EXPECT_EQ(clock.counter, 1u);
    Buffer(5, 16, 0x4);
    ComputeBufferRecordGLES* record = device->FindComputeBuffer(5);
    ASSERT_NE(record, nullptr);

    // Written by a shader after the last storage barrier: binding it owes that barrier.
    record->writeStamp = 3;
    clock.last[kGLBarrierShaderStorage] = 2;
    const ComputeBufferBindingGLES read{5, 0};
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 1, &read, 0, nullptr, nullptr);
    EXPECT_EQ(clock.pending, uint32_t(GL_SHADER_STORAGE_BARRIER_BIT));
    const uint64_t counter = clock.counter;
    ComputeProgramHandle program = Program(kFillKernel);
    ASSERT_TRUE(program.IsValid());
    device->DispatchComputeProgram(program, 1, 1, 1);
    ASSERT_EQ(Barriers().size(), 1u);
    EXPECT_EQ(Barriers()[0], GLbitfield(GL_SHADER_STORAGE_BARRIER_BIT));
    EXPECT_EQ(clock.last[kGLBarrierShaderStorage], counter);
    EXPECT_EQ(clock.counter, counter + 1);
    EXPECT_EQ(clock.pending, 0u);
    EXPECT_EQ(clock.required, uint32_t(kGLRequiredBarriersAfterFlush));

    // A stamp that is not newer owes nothing; dispatches with nothing pending keep 0x382C.
    record->writeStamp = 1;
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 1, &read, 0, nullptr, nullptr);
    EXPECT_EQ(clock.pending, 0u);
    device->DispatchComputeProgram(program, 1, 1, 1);
    device->DispatchComputeProgram(program, 1, 1, 1);
    EXPECT_EQ(clock.required, uint32_t(kGLRequiredBarriersDispatch));
    EXPECT_EQ(Barriers().size(), 1u);

    // Owed bits outside the required mask stay owed.
    clock.pending = GL_PIXEL_BUFFER_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT;
    device->DispatchComputeProgram(program, 1, 1, 1);
    ASSERT_EQ(Barriers().size(), 2u);
    EXPECT_EQ(Barriers()[1], GLbitfield(GL_TEXTURE_FETCH_BARRIER_BIT));
    EXPECT_EQ(clock.pending, uint32_t(GL_PIXEL_BUFFER_BARRIER_BIT));
}

TEST_P(GLESComputeTest, CountersMoveThroughTheSharedBufferAndGoHomeWhenTheirSlotChangesHands)
{
    Buffer(1, 16, 0x14);
    Buffer(2, 16, 0x14);
    device->SetComputeBufferCounterValue(1, 5);
    device->SetComputeBufferCounterValue(2, 9);
    BindCounter(1, 0);
    ASSERT_NE(device->GetSharedCounterBuffer(), nullptr);
    EXPECT_EQ(device->GetCounterSlotOwner(0), device->FindComputeBuffer(1));
    EXPECT_EQ(ReadWord(device->GetSharedCounterBuffer(), 0), 5u);

    // The shader counts A up to 6 in the shared buffer; B takes the slot: A's value goes home.
    const uint32_t six = 6;
    device->GetSharedCounterBuffer()->Upload(0, 4, &six);
    BindCounter(2, 0);
    EXPECT_EQ(device->GetCounterSlotOwner(0), device->FindComputeBuffer(2));
    EXPECT_EQ(ReadWord(device->FindComputeBuffer(1)->buffer->GetCounter(), 0), 6u);
    EXPECT_EQ(ReadWord(device->GetSharedCounterBuffer(), 0), 9u);
    EXPECT_EQ(device->FindComputeBuffer(1)->counterSlot, -1);

    BindCounter(1, 0);
    EXPECT_EQ(ReadWord(device->GetSharedCounterBuffer(), 0), 6u);
    EXPECT_EQ(ReadWord(device->FindComputeBuffer(2)->buffer->GetCounter(), 0), 9u);

    // A set value reaches the slot while the buffer owns it; the count copies from the slot.
    device->SetComputeBufferCounterValue(1, 42);
    EXPECT_EQ(ReadWord(device->GetSharedCounterBuffer(), 0), 42u);
    Buffer(3, 16, 0x4);
    device->CopyComputeBufferCount(1, 3, 8);
    uint32_t words[4] = {};
    device->GetComputeBufferData(3, words, sizeof(words), 0);
    EXPECT_EQ(words[2], 42u);

    // Moving to another slot carries the value along.
    BindCounter(1, 8);
    EXPECT_EQ(device->GetCounterSlotOwner(2), device->FindComputeBuffer(1));
    EXPECT_EQ(device->GetCounterSlotOwner(0), nullptr);
    EXPECT_EQ(ReadWord(device->GetSharedCounterBuffer(), 8), 42u);

    // A buffer that goes away leaves its slot free for the next one.
    GfxBuffer* third = Buffer(13, 16, 0x14);
    BindCounter(13, 16);
    EXPECT_EQ(device->GetCounterSlotOwner(4), device->FindComputeBuffer(13));
    device->DeleteBuffer(third);
    buffers.pop_back();
    EXPECT_EQ(device->GetCounterSlotOwner(4), nullptr);
    BindCounter(2, 16);
    EXPECT_EQ(device->GetCounterSlotOwner(4), device->FindComputeBuffer(2));

    // An offset past the 256 slots names none: refused.
    BindCounter(2, 1024);
    EXPECT_TRUE(GfxLogCapture::Contains("lies outside the shared counter buffer"));
    EXPECT_EQ(device->FindComputeBuffer(2)->counterOffset, 16);
}

TEST_P(GLESComputeTest, RandomWriteTargetsAndReadsOutsideTheBuffer)
{
    device->SetRandomWriteTargetTexture(8, 11);
    device->SetRandomWriteTargetBuffer(-1, 1);
    EXPECT_EQ(GfxLogCapture::Count("Random write target index out of bounds"), 2);
    EXPECT_EQ(GfxLogCapture::Entries().back().mode, kLogModeWarning);
    EXPECT_FALSE(device->HasActiveRandomWriteTarget());
    device->SetRandomWriteTargetBuffer(2, 4);
    EXPECT_EQ(device->GetRandomWriteHighestIndex(), 2);
    device->SetRandomWriteTargetTexture(1, 12);
    EXPECT_EQ(device->GetRandomWriteHighestIndex(), 2);
    EXPECT_TRUE(device->HasActiveRandomWriteTarget());
    device->ClearRandomWriteTargets();
    EXPECT_FALSE(device->HasActiveRandomWriteTarget());

    // A read past the end copies nothing and says so; unknown ids do nothing.
    Buffer(6, 16, 0x4);
    uint32_t words[8];
    std::memset(words, 0xAB, sizeof(words));
    device->GetComputeBufferData(6, words, 32, 0);
    EXPECT_TRUE(GfxLogCapture::Contains("GetComputeBufferData"));
    EXPECT_EQ(words[0], 0xABABABABu);
    device->GetComputeBufferData(60, words, 4, 0);
    device->SetComputeBufferData(60, words, 4, 0);
    device->DrawWithoutVertexBuffersIndirect(0, 60, 0);
    device->DispatchComputeProgramIndirect(ComputeProgramHandle(), 6, 0);
    EXPECT_EQ(words[0], 0xABABABABu);

    // A partial write keeps the rest of the buffer, even while the GPU may still read it.
    const uint32_t full[4] = {1, 2, 3, 4};
    device->SetComputeBufferData(6, full, 0, 0);
    device->FindComputeBuffer(6)->buffer->GetData()->MarkUsed();
    ASSERT_TRUE(device->FindComputeBuffer(6)->buffer->GetData()->IsInFlight());
    const uint32_t two = 20;
    device->SetComputeBufferData(6, &two, 4, 4);
    device->GetComputeBufferData(6, words, 16, 0);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 20u);
    EXPECT_EQ(words[3], 4u);
}

TEST_P(GLESComputeTest, AnSRGBTextureBindsAsImageOnlyThroughALinearView)
{
    const TextureID id = device->CreateTextureID();
    GLTextureGLES* texture = GetOrCreateGLTexture(id);
    ASSERT_NE(texture, nullptr);
    GLApiGLES& api = device->GetApi();
    texture->name = api.GenTexture();
    texture->target = GL_TEXTURE_2D;
    texture->internalFormat = GL_SRGB8_ALPHA8;
    api.BindTexture(0, texture->name, GL_TEXTURE_2D);
    api.gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, 4, 4);
    GLESCapsData& gles = GetGLESCapsData(GetGraphicsCaps());
    const uint8_t views = gles.hasTextureViews;

    // Without texture views nothing is bound and the texture is not stamped.
    gles.hasTextureViews = 0;
    const ComputeRandomWriteBindingGLES image{0, id, 0x80000000u | 0};
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 0, nullptr, 1, &image, nullptr);
    EXPECT_EQ(texture->linearView, 0u);
    EXPECT_EQ(texture->computeWriteStamp, 0u);

    gles.hasTextureViews = views;
    if (views && api.gl.glTextureView)
    {
        device->UpdateComputeResources(0, nullptr, 0, nullptr, 0, nullptr, 1, &image, nullptr);
        EXPECT_NE(texture->linearView, 0u);
        EXPECT_EQ(texture->computeWriteStamp, device->GetBarrierClock().counter + 1);
        GLint bound = 0;
        api.gl.glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 0, &bound);
        EXPECT_EQ(GLuint(bound), texture->linearView);
        // A second binding owes the image barrier for the first one's writes.
        device->UpdateComputeResources(0, nullptr, 0, nullptr, 0, nullptr, 1, &image, nullptr);
        EXPECT_EQ(device->GetBarrierClock().pending & GL_SHADER_IMAGE_ACCESS_BARRIER_BIT,
                  uint32_t(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT));
    }
    device->DeleteTexture(id);
    device->FreeTextureID(id);
}

TEST_P(GLESComputeTest, TexturesAShaderWroteOweTheFetchAndUpdateBarriers)
{
    const TextureID id = device->CreateTextureID();
    uint8_t pixels[4 * 4 * 4] = {};
    device->UploadTexture2D(id, 2, pixels, sizeof(pixels), 4, 4, 4 /* RGBA32 */, 1, 0, 0);
    GLTextureGLES* texture = FindGLTexture(id);
    ASSERT_NE(texture, nullptr);
    GLBarrierClockGLES& clock = device->GetBarrierClock();
    EXPECT_EQ(clock.pending, 0u); // never written by a shader

    const ComputeRandomWriteBindingGLES image{0, id, 0x80000000u | 1};
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 0, nullptr, 1, &image, nullptr);
    EXPECT_EQ(texture->computeWriteStamp, clock.counter + 1);
    clock.pending = 0;
    const GfxTextureParam sampled{id, 0, -1};
    device->SetTextures(2, 1, &sampled);
    EXPECT_EQ(clock.pending, uint32_t(GL_TEXTURE_FETCH_BARRIER_BIT));
    clock.pending = 0;
    device->UploadTexture2D(id, 2, pixels, sizeof(pixels), 4, 4, 4, 1, 0, 0);
    EXPECT_EQ(clock.pending, uint32_t(GL_TEXTURE_UPDATE_BARRIER_BIT));
    clock.pending = 0;
    // As a compute input too.
    const ComputeTextureBindingGLES input{id, 0xFFFF0000u | 2};
    device->UpdateComputeResources(1, &input, 0, nullptr, 0, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(clock.pending, uint32_t(GL_TEXTURE_FETCH_BARRIER_BIT));
    EXPECT_EQ(device->GetApi().GetBoundTexture(2), texture->name);
    device->DeleteTexture(id);
    device->FreeTextureID(id);
}

// A draw whose fragment stage writes a storage buffer bound as random-write target 0.
const char* const kWritingDraw =
    "#ifdef VERTEX\n#version 310 es\n"
    "void main() { vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)); "
    "gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }\n#endif\n"
    "#ifdef FRAGMENT\n#version 310 es\nprecision highp float;\n"
    "layout(std430, binding = 0) buffer Hits { uint hits[]; };\n"
    "layout(location = 0) out vec4 c;\n"
    "void main() { hits[0] = 7u; c = vec4(1.0); }\n#endif\n";

TEST_P(GLESComputeTest, ARandomWriteBufferIsBoundAtTheDrawAndItsWritesAreReadAfterTheBarrier)
{
    GLint fragmentBlocks = 0;
    device->GetApi().gl.glGetIntegerv(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS, &fragmentBlocks);
    if (fragmentBlocks < 1)
        GTEST_SKIP() << "the driver has no storage blocks in fragment shaders";
    GpuProgramCreateOutput output;
    output.shaderName = "Writes";
    SetConsoleHook(&SilentConsole);
    GlslGpuProgramGLES* program =
        QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, kWritingDraw, std::strlen(kWritingDraw), output);
    SetConsoleHook(nullptr);
    ASSERT_TRUE(program->IsSupported());
    ASSERT_EQ(output.parameters->GetBufferParams().size(), 1u);

    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.color[0] = backBuffer.color;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    device->SetRenderTargets(setup);
    device->SetViewport(RectInt{0, 0, 8, 8});
    GfxDepthState depth = {0, 8}; // no write, always
    device->SetDepthState(device->CreateDepthState(depth));
    GfxRasterState raster = {0, 0, 0.0f}; // no culling
    device->SetRasterState(device->CreateRasterState(raster));
    GpuProgram* programsForPass[kShaderStageCount] = {};
    const GpuProgramParameters* sets[kShaderStageCount] = {};
    const uint8_t* blobs[kShaderStageCount] = {};
    programsForPass[1] = program;
    sets[1] = output.parameters;
    device->SetGpuProgramsForPass(programsForPass, sets, blobs);

    Buffer(4, 16, 0x4);
    device->SetRandomWriteTargetBuffer(0, 4);
    device->DrawWithoutVertexBuffers(0, 3, 1);
    EXPECT_EQ(device->FindComputeBuffer(4)->writeStamp, device->GetBarrierClock().counter + 1);
    uint32_t hits[4] = {};
    device->GetComputeBufferData(4, hits, sizeof(hits), 0);
    EXPECT_EQ(hits[0], 7u);
    ASSERT_FALSE(Barriers().empty());
    EXPECT_EQ(Barriers().back(), GLbitfield(GL_BUFFER_UPDATE_BARRIER_BIT));

    // The same draw with its counts in an arguments buffer; an unknown arguments id draws nothing.
    const uint32_t zero[4] = {};
    device->SetComputeBufferData(4, zero, 0, 0);
    const uint32_t args[4] = {3, 1, 0, 0};
    Buffer(14, sizeof(args), 0x40, args);
    device->DrawWithoutVertexBuffersIndirect(0, 99, 0);
    device->GetComputeBufferData(4, hits, sizeof(hits), 0);
    EXPECT_EQ(hits[0], 0u);
    device->DrawWithoutVertexBuffersIndirect(0, 14, 0);
    EXPECT_EQ(device->GetBarrierClock().required, uint32_t(kGLRequiredBarriersAfterFlush));
    device->GetComputeBufferData(4, hits, sizeof(hits), 0);
    EXPECT_EQ(hits[0], 7u);
    device->ClearRandomWriteTargets();

    GpuProgram* none[kShaderStageCount] = {};
    device->SetGpuProgramsForPass(none, sets, blobs);
    device->DestroyGpuProgram(program);
    DestroyGpuProgramParameters(output.parameters);
}

// Every kind of resource a kernel can name: a uniform block, a sampler, an image, a buffer.
const char* const kResourceKernel =
    "#version 310 es\n"
    "layout(local_size_x = 4, local_size_y = 2) in;\n"
    "layout(std140) uniform Params { uint base; uint scale; };\n"
    "uniform highp sampler2D tex;\n"
    "layout(rgba8, binding = 1) writeonly uniform highp image2D img;\n"
    "layout(std430, binding = 2) buffer Data { uint values[]; };\n"
    "void main() { uint i = gl_GlobalInvocationID.x + 4u * gl_GlobalInvocationID.y;\n"
    "  values[i] = base + i * scale + uint(texelFetch(tex, ivec2(0), 0).r);\n"
    "  imageStore(img, ivec2(gl_GlobalInvocationID.xy), vec4(1.0)); }\n";

TEST_P(GLESComputeTest, KernelDescriptionsFreshAndUpdatedAndConstantBuffersFeedTheDispatch)
{
    ComputeProgramHandle program = Program(kResourceKernel);
    ASSERT_TRUE(program.IsValid());
    ComputeKernelDescription kernel;
    ComputeConstantBufferListGLES constantBuffers;
    ComputeUniformListGLES uniforms;
    device->ResolveComputeProgramResources(program, kernel, &constantBuffers, &uniforms, false);
    EXPECT_EQ(kernel.threadGroupSize[0], 4);
    EXPECT_EQ(kernel.threadGroupSize[1], 2);
    const int32_t params = FastPropertyName("Params").index;
    ASSERT_EQ(kernel.constantBuffers.size(), 1u);
    EXPECT_EQ(kernel.constantBuffers[0].nameId, params);
    EXPECT_EQ(kernel.constantBuffers[0].bindPoint, -1);
    EXPECT_EQ(kernel.constantBuffers[0].size, 16);
    ASSERT_EQ(constantBuffers.size(), 1u);
    EXPECT_EQ(constantBuffers[0].nameId, params);
    ASSERT_EQ(constantBuffers[0].uniforms.size(), 2u);
    EXPECT_EQ(constantBuffers[0].uniforms[1].nameId, FastPropertyName("scale").index);
    EXPECT_EQ(constantBuffers[0].uniforms[1].location, 4); // its offset in the block
    EXPECT_TRUE(uniforms.empty());
    ASSERT_EQ(kernel.textures.size(), 1u);
    EXPECT_EQ(kernel.textures[0].nameId, FastPropertyName("tex").index);
    EXPECT_EQ(kernel.textures[0].binding, 0);
    ASSERT_EQ(kernel.images.size(), 1u);
    EXPECT_EQ(kernel.images[0].nameId, FastPropertyName("img").index);
    EXPECT_EQ(kernel.images[0].binding, 1);
    ASSERT_EQ(kernel.buffers.size(), 1u);
    EXPECT_EQ(kernel.buffers[0].bindingWord, 2u);

    // Updated: bindings are refreshed in place, entries the program no longer has go, and a
    // constant buffer already listed is not listed again.
    kernel.buffers[0].bindingWord = 0x00050009u;
    kernel.buffers.push_back({FastPropertyName("Gone").index, -1, 3});
    kernel.bufferCounters.push_back(ComputeBufferCounter{-1, 0});
    kernel.textures[0].binding = 7;
    device->ResolveComputeProgramResources(program, kernel, &constantBuffers, &uniforms, true);
    ASSERT_EQ(kernel.buffers.size(), 1u);
    ASSERT_EQ(kernel.bufferCounters.size(), 1u);
    EXPECT_EQ(kernel.buffers[0].bindingWord, 0x00050002u);
    EXPECT_EQ(kernel.textures.size(), 1u);
    EXPECT_EQ(kernel.textures[0].binding, 0);
    EXPECT_EQ(kernel.constantBuffers.size(), 1u);
    EXPECT_EQ(constantBuffers.size(), 1u);

    // The constant buffer's values reach the dispatch; a clean buffer is only bound again.
    const uint32_t size = 16;
    ComputeBufferID handle = 0;
    device->CreateComputeConstantBuffers(1, &size, &handle);
    ASSERT_NE(handle, 0u);
    const uint32_t values[4] = {50, 3, 0, 0};
    const uint32_t offset = 0;
    const int bindPoint = 0;
    device->UpdateComputeConstantBuffers(1, &handle, 1, reinterpret_cast<const uint8_t*>(values), &size, &offset,
                                         &bindPoint);
    Buffer(9, 32, 0x4);
    const ComputeRandomWriteBindingGLES target{9, 0, 2};
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 0, nullptr, 1, &target, nullptr);
    device->DispatchComputeProgram(program, 1, 1, 1);
    uint32_t out[8] = {};
    device->GetComputeBufferData(9, out, sizeof(out), 0);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], 50 + 3 * i) << i;
    const uint32_t changed[4] = {1, 1, 0, 0};
    device->UpdateComputeConstantBuffers(1, &handle, 0, reinterpret_cast<const uint8_t*>(changed), &size, &offset,
                                         &bindPoint);
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 0, nullptr, 1, &target, nullptr);
    device->DispatchComputeProgram(program, 1, 1, 1);
    device->GetComputeBufferData(9, out, sizeof(out), 0);
    EXPECT_EQ(out[7], 50u + 21u); // not dirty: the old values stay
    device->DestroyComputeConstantBuffers(1, &handle);
    EXPECT_EQ(handle, 0u);
}

TEST_P(GLESComputeTest, ABufferBoundAsTextureOrImageGetsOneBufferTextureView)
{
    if (!GetGLESCapsData(GetGraphicsCaps()).hasTextureBuffer)
        GTEST_SKIP() << "no texture buffers at this level";
    const uint32_t words[4] = {1, 2, 3, 4};
    Buffer(12, sizeof(words), 0x4, words);
    ComputeBufferRecordGLES* record = device->FindComputeBuffer(12);
    const ComputeBufferBindingGLES sampled{12, 0x80000000u | 3};
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 1, &sampled, 0, nullptr, nullptr);
    ASSERT_NE(record->view, 0u);
    const GLTextureGLES* view = FindGLTexture(record->view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->target, uint32_t(GL_TEXTURE_BUFFER));
    EXPECT_EQ(device->GetApi().GetBoundTexture(3), view->name);
    // As an image it is the same view; the buffer is not bound as a storage buffer then.
    const TextureID first = record->view;
    const ComputeRandomWriteBindingGLES image{12, 0, 0x40000000u | 2};
    device->UpdateComputeResources(0, nullptr, 0, nullptr, 0, nullptr, 1, &image, nullptr);
    EXPECT_EQ(record->view, first);
    GLint bound = 0;
    device->GetApi().gl.glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 2, &bound);
    EXPECT_EQ(GLuint(bound), view->name);
    EXPECT_EQ(record->writeStamp, device->GetBarrierClock().counter + 1);
}

TEST_P(GLESComputeTest, AGrabIntoATextureAShaderWroteIssuesItsBarriersFirst)
{
    RenderSurfaceHandle color = device->CreateRenderColorSurface(device->CreateTextureID(), 4, 4, 1, 1, 2, 0, 0);
    ASSERT_NE(color, nullptr);
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.color[0] = backBuffer.color;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    device->SetRenderTargets(setup);
    GLTextureGLES* texture = FindGLTexture(color->textureID);
    ASSERT_NE(texture, nullptr);
    device->GrabIntoRenderTexture(color, nullptr, 0, 0, 4, 4);
    EXPECT_TRUE(Barriers().empty()); // never written by a shader

    texture->computeWriteStamp = device->GetBarrierClock().counter + 1;
    device->GrabIntoRenderTexture(color, nullptr, 0, 0, 4, 4);
    EXPECT_EQ(Barriers(), (std::vector<GLbitfield>{GL_FRAMEBUFFER_BARRIER_BIT, GL_TEXTURE_UPDATE_BARRIER_BIT}));
    const TextureID id = color->textureID;
    device->DestroyRenderSurface(color);
    device->FreeTextureID(id);
}

INSTANTIATE_TEST_SUITE_P(Levels, GLESComputeTest, ::testing::Values(4, 5),
                         [](const ::testing::TestParamInfo<int32_t>& info)
                         { return info.param == 4 ? std::string("ES31") : std::string("ES31AEP"); });

// Without compute (ES 3.0) every compute creation answers null or zero handles.
class GLESComputeAbsentTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install(); // API 3: OpenGL ES 3.0
        SetConsoleHook(&SilentConsole);
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        SetConsoleHook(nullptr);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        if (device)
            QUARN_DELETE(device, kMemGfxDevice);
        GfxTest::TearDown();
    }
    GfxDeviceGLES* device = nullptr;
};

TEST_F(GLESComputeAbsentTest, ES30HasNoComputeProgramsOrConstantBuffers)
{
    ASSERT_EQ(GetGraphicsCaps().shaderCaps & kShaderCapsCompute, 0u);
    EXPECT_FALSE(device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kFillKernel), std::strlen(kFillKernel))
                     .IsValid());
    const uint32_t sizes[2] = {16, 32};
    ComputeBufferID handles[2] = {77, 78};
    device->CreateComputeConstantBuffers(2, sizes, handles);
    EXPECT_EQ(handles[0], 0u);
    EXPECT_EQ(handles[1], 0u);
    // A compute buffer gets no GL storage and is never a dispatch argument.
    GfxBufferDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.size = 16;
    desc.target = 0x4;
    desc.computeBufferID = 9;
    GfxBuffer* buffer = device->CreateBuffer(desc, nullptr, 0);
    EXPECT_EQ(device->GetNativeComputeBufferPointer(9), nullptr);
    device->DeleteBuffer(buffer);
}
} // namespace gfxdeviceglescompute_tests
