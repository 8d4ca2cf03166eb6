// Compute shaders on the object model: their stored form (layout, names, thread-group lists,
// refused counts), the choice of variant, kernels and their bindings, the dispatch checks and
// messages on a recording device, compute-buffer counters, and a real kernel on the OpenGL ES
// device of llvmpipe filling a buffer that is read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <cstdlib>
#include <unistd.h>
#include "engine/core/log/Log.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tools/sample/SampleCompute.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/compute/ComputeBuffer.h"
#include "engine/graphics/compute/ComputeShader.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace computeshader_tests
{
class ComputeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        RegisterComputeShaderClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
    }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ComputeEnvironment);

int32_t Id(const char* name)
{
    int32_t id = -1;
    FastPropertyName::Init(id, name);
    return id;
}

// A recording device whose compute programs are valid handles, and which remembers the dirty
// masks of constant-buffer uploads and the counter copies.
class ComputeRecordingDevice : public RecordingGfxDevice
{
public:
    explicit ComputeRecordingDevice(int32_t renderer) : RecordingGfxDevice(renderer) {}
    ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t size) override
    {
        RecordingGfxDevice::CreateComputeProgram(code, size);
        ComputeProgramHandle h;
        if (size != 0)
            h.object = reinterpret_cast<void*>(uintptr_t(0x1000 + 16 * ++programs));
        return h;
    }
    void DestroyComputeProgram(ComputeProgramHandle& h) override { h.object = nullptr; }
    void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask, const uint8_t* data,
                                      const uint32_t* sizes, const uint32_t* offsets, const int* bindPoints) override
    {
        RecordingGfxDevice::UpdateComputeConstantBuffers(count, buffers, dirtyMask, data, sizes, offsets, bindPoints);
        uploads.push_back(dirtyMask);
    }
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset) override
    {
        RecordingGfxDevice::CopyComputeBufferCount(source, destination, offset);
        counterCopies.push_back(offset);
    }
    int programs = 0;
    std::vector<uint32_t> uploads;
    std::vector<uint32_t> counterCopies;
};

// A little-endian stream of the binary form, written by hand.
struct Stream
{
    std::vector<uint8_t> bytes;
    void I32(int32_t v)
    {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void Pad()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    void Str(const char* s)
    {
        I32(int32_t(std::strlen(s)));
        bytes.insert(bytes.end(), s, s + std::strlen(s));
        Pad();
    }
    dynamic_array<uint8_t> Array() const
    {
        dynamic_array<uint8_t> a(kMemTempAlloc);
        a.assign(bytes.data(), bytes.data() + bytes.size());
        return a;
    }
};

// A shader of one variant with one kernel whose thread-group list holds `values`.
Stream ShaderWithGroupList(const std::vector<uint32_t>& values, int32_t trailing)
{
    Stream s;
    s.Str("cs");
    s.I32(1); // variants
    s.I32(17);
    s.I32(5);
    s.I32(1); // kernels
    s.Str("Main");
    for (int i = 0; i < 5; ++i)
        s.I32(0); // five empty resource lists
    s.I32(0);     // no code
    s.I32(int32_t(values.size()));
    for (uint32_t v : values)
        s.I32(int32_t(v));
    s.I32(0); // constant buffers
    s.bytes.push_back(1); // resources resolved
    s.Pad();
    s.I32(trailing); // not part of the shader: must stay unread
    return s;
}

// "type name;" of every node below `node`, depth first, with the code array's meta flag.
void Describe(const TypeTreeIterator& node, std::string& out)
{
    for (TypeTreeIterator c = node.Children(); !c.IsNull(); c = c.Next())
    {
        out += std::string(c.Type()) + " " + c.Name();
        if (c.GetNode().m_MetaFlag & 1)
            out += " [1]";
        out += ";";
        Describe(c, out);
    }
}

class ComputeShaderTest : public graphics_tests::GfxTest
{
protected:
    void TearDown() override
    {
        for (ComputeShader* s : made)
            DestroyObjectImmediate(s, true);
        made.clear();
        GfxTest::TearDown();
    }
    ComputeShader* Make(const char* name)
    {
        ComputeShader* s = static_cast<ComputeShader*>(
            Object::Produce(&TypeStorage::ComputeShader, 0, kMemBaseObject, kCreateObjectDefault));
        s->SetName(name);
        made.push_back(s);
        return s;
    }
    // Installs a recording device with the given renderer as the global device.
    ComputeRecordingDevice* UseRecordingDevice(int32_t renderer, bool compute = true)
    {
        static int32_t s_Renderer = 0;
        s_Renderer = renderer;
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 2; };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t) -> GfxDevice*
                                  { return QUARN_NEW(ComputeRecordingDevice, kMemGfxDevice)(s_Renderer); });
        ComputeRecordingDevice* device = static_cast<ComputeRecordingDevice*>(InitializeGfxDevice(0));
        if (compute)
            GetGraphicsCaps().shaderCaps |= kShaderCapsCompute;
        else
            GetGraphicsCaps().shaderCaps &= ~uint32_t(kShaderCapsCompute);
        return device;
    }
    // A variant of `renderer` with one kernel "Main" using constant buffer "Globals" (64 bytes):
    // a float[4] at 0 and a float4 at `vectorOffset`.
    static ComputeShaderVariant MetalVariant(int32_t vectorOffset)
    {
        ComputeShaderVariant v;
        v.targetRenderer = kGfxRendererMetal;
        v.resourcesResolved = true;
        ComputeShaderCB cb;
        cb.name = Id("Globals");
        cb.byteSize = 64;
        ComputeShaderParam array;
        array.name = Id("weights");
        array.arraySize = 4;
        array.rowCount = 1;
        array.colCount = 1;
        cb.params.push_back(array);
        ComputeShaderParam vec;
        vec.name = Id("tint");
        vec.offset = vectorOffset;
        vec.rowCount = 1;
        vec.colCount = 4;
        cb.params.push_back(vec);
        v.constantBuffers.push_back(cb);
        ComputeShaderKernel k;
        k.name = Id("Main");
        k.code.push_back(1);
        ComputeShaderResource use;
        use.name = Id("Globals");
        use.bindPoint = 2;
        k.cbs.push_back(use);
        ComputeShaderResource out;
        out.name = Id("Result");
        out.bindPoint = 1;
        k.outBuffers.push_back(out);
        ComputeShaderResource in;
        in.name = Id("Result");
        in.bindPoint = 3;
        k.inBuffers.push_back(in);
        ComputeShaderResource tex;
        tex.name = Id("Source");
        tex.bindPoint = 4;
        k.textures.push_back(tex);
        v.kernels.push_back(k);
        return v;
    }

    std::vector<ComputeShader*> made;
    graphics_tests::GfxLogCapture log;
};

TEST_F(ComputeShaderTest, StoredFormRoundTripsWithItsLayoutRules)
{
    ComputeShader* shader = Make("Blur");
    ComputeShaderVariant v;
    v.targetRenderer = 11;
    v.targetLevel = 3;
    v.resourcesResolved = true;
    ComputeShaderKernel k;
    k.name = Id("CSMain");
    ComputeShaderResource r;
    r.name = Id("Output");
    r.bindPoint = 7;
    r.counter = {2, 12};
    k.outBuffers.push_back(r); // generatedName never set
    ComputeShaderBuiltinSampler sampler;
    sampler.sampler = 0x21;
    sampler.bindPoint = 3;
    k.builtinSamplers.push_back(sampler);
    k.threadGroupSize[0] = 8;
    k.threadGroupSize[1] = 4;
    k.threadGroupSize[2] = 1;
    v.kernels.push_back(k);
    ComputeShaderCB cb;
    cb.name = Id("Params");
    cb.byteSize = 32;
    ComputeShaderParam p;
    p.name = Id("scale");
    p.type = 5;
    p.offset = 16;
    p.arraySize = 2;
    p.rowCount = 1;
    p.colCount = 3;
    cb.params.push_back(p);
    v.constantBuffers.push_back(cb);
    shader->GetVariants().push_back(v);
    ComputeShaderVariant second;
    second.targetRenderer = 16;
    shader->GetVariants().push_back(second);

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*shader, bytes);
    // The empty code array writes only its count; the thread-group list its count 3 and values;
    // the resources-resolved byte is followed by three padding bytes.
    Stream expected;
    expected.Str("Blur");
    expected.I32(2);
    expected.I32(11);
    expected.I32(3);
    expected.I32(1);
    expected.Str("CSMain");
    expected.I32(0); // cbs
    expected.I32(0); // textures
    expected.I32(1); // builtin samplers
    expected.I32(0x21);
    expected.I32(3);
    expected.I32(0); // in buffers
    expected.I32(1); // out buffers
    expected.Str("Output");
    expected.Str("<noninit>");
    expected.I32(7);
    expected.I32(2);
    expected.I32(12);
    expected.I32(0); // code
    expected.I32(3);
    expected.I32(8);
    expected.I32(4);
    expected.I32(1);
    expected.I32(1); // constant buffers
    expected.Str("Params");
    expected.I32(32);
    expected.I32(1);
    expected.Str("scale");
    for (int32_t x : {5, 16, 2, 1, 3})
        expected.I32(x);
    expected.bytes.insert(expected.bytes.end(), {1, 0, 0, 0});
    expected.I32(16);
    expected.I32(0);
    expected.I32(0);
    expected.I32(0);
    expected.bytes.insert(expected.bytes.end(), {0, 0, 0, 0});
    ASSERT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected.bytes);

    ComputeShader* copy = Make("");
    ReadObjectFromBuffer(*copy, bytes);
    ASSERT_EQ(copy->GetVariants().size(), 2u);
    const ComputeShaderVariant& read = copy->GetVariants()[0];
    EXPECT_EQ(read.targetRenderer, 11);
    EXPECT_EQ(read.targetLevel, 3);
    EXPECT_TRUE(read.resourcesResolved);
    ASSERT_EQ(read.kernels.size(), 1u);
    const ComputeShaderKernel& rk = read.kernels[0];
    EXPECT_EQ(rk.name, Id("CSMain"));
    ASSERT_EQ(rk.outBuffers.size(), 1u);
    EXPECT_EQ(rk.outBuffers[0].name, Id("Output"));
    EXPECT_EQ(rk.outBuffers[0].generatedName, -1);
    EXPECT_EQ(rk.outBuffers[0].counter.bindPoint, 2);
    EXPECT_EQ(rk.outBuffers[0].counter.offset, 12);
    EXPECT_EQ(rk.builtinSamplers[0].sampler, 0x21u);
    EXPECT_EQ(rk.threadGroupSize[0], 8u);
    EXPECT_EQ(rk.threadGroupSize[1], 4u);
    EXPECT_EQ(rk.threadGroupSize[2], 1u);
    ASSERT_EQ(read.constantBuffers.size(), 1u);
    EXPECT_EQ(read.constantBuffers[0].params[0].offset, 16);
    EXPECT_EQ(read.constantBuffers[0].params[0].colCount, 3);
    EXPECT_EQ(copy->GetVariants()[1].targetRenderer, 16);

    // The type tree names the thread-group list a "staticvector" and the code a flagged vector.
    TypeTree tree(kMemTempAlloc);
    GenerateTypeTree(*shader, tree, 0);
    std::string dump;
    Describe(tree.Root(), dump);
    EXPECT_NE(dump.find("staticvector threadGroupSize"), std::string::npos) << dump;
    EXPECT_NE(dump.find("vector code [1]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("ComputeBufferCounter counter"), std::string::npos) << dump;
}

TEST_F(ComputeShaderTest, ThreadGroupListsOfOtherLengthsKeepTheFirstThreeAndConsumeTheRest)
{
    struct Case
    {
        std::vector<uint32_t> stored;
        uint32_t expected[3];
    } cases[] = {
        {{2, 3}, {2, 3, 0}},
        {{9, 8, 7, 6, 5}, {9, 8, 7}},
        {{}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        Stream s = ShaderWithGroupList(c.stored, 0x5151);
        dynamic_array<uint8_t> bytes = s.Array();
        bytes.resize_uninitialized(bytes.size() - 4);
        ComputeShader* shader = Make("");
        log.Clear();
        ReadObjectFromBuffer(*shader, bytes);
        EXPECT_FALSE(log.Contains("Error while reading")) << c.stored.size();
        ASSERT_EQ(shader->GetVariants().size(), 1u);
        ASSERT_EQ(shader->GetVariants()[0].kernels.size(), 1u);
        const ComputeShaderKernel& k = shader->GetVariants()[0].kernels[0];
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(k.threadGroupSize[i], c.expected[i]) << c.stored.size() << " " << i;
        // The fields after the list were read from their own place.
        EXPECT_TRUE(shader->GetVariants()[0].resourcesResolved);
        EXPECT_EQ(k.name, Id("Main"));
    }
}

TEST_F(ComputeShaderTest, StoredCountsLargerThanTheDataAreRefused)
{
    // A variant count no stream could hold, then a kernel count beyond the data.
    for (int which = 0; which < 2; ++which)
    {
        Stream s;
        s.Str("bad");
        if (which == 0)
            s.I32(0x7FFFFFFF);
        else
        {
            s.I32(1);
            s.I32(17);
            s.I32(5);
            s.I32(50000000);
        }
        dynamic_array<uint8_t> bytes = s.Array();
        ComputeShader* shader = Make("");
        log.Clear();
        ReadObjectFromBuffer(*shader, bytes);
        EXPECT_TRUE(log.Contains("Error while reading serialized data.")) << which;
        size_t kernels = 0;
        for (const ComputeShaderVariant& v : shader->GetVariants())
            kernels += v.kernels.size();
        EXPECT_EQ(kernels, 0u) << which;
    }
}

TEST_F(ComputeShaderTest, RunningDeviceVariantFallsBackInsideItsLevelFamily)
{
    UseRecordingDevice(kGfxRendererGLES3);
    GetGraphicsCaps().glLevel = 4;
    ComputeShader* shader = Make("pick");
    for (int32_t level : {1, 3, 6})
    {
        ComputeShaderVariant v;
        v.targetRenderer = kGfxRendererGLES3;
        v.targetLevel = level;
        shader->GetVariants().push_back(v);
    }
    EXPECT_EQ(shader->GetCompatibleVariant(23, 0).targetLevel, 3);
    // An explicit renderer has no fallback: nothing fits, so an empty variant is appended.
    ComputeShaderVariant& appended = shader->GetCompatibleVariant(kGfxRendererGLES3, 4);
    EXPECT_EQ(appended.targetLevel, 4);
    EXPECT_TRUE(appended.kernels.empty());
    EXPECT_EQ(shader->GetVariants().size(), 4u);
    // Now the exact level exists.
    EXPECT_EQ(&shader->GetCompatibleVariant(23, 0), &shader->GetVariants()[3]);
    // Other renderers ignore the level.
    ComputeShaderVariant metal;
    metal.targetRenderer = kGfxRendererMetal;
    metal.targetLevel = 9;
    shader->GetVariants().push_back(metal);
    EXPECT_EQ(shader->GetCompatibleVariant(kGfxRendererMetal, 0).targetLevel, 9);
}

TEST_F(ComputeShaderTest, ValueParamsCopyTheirSizeClampedToTheBuffer)
{
    UseRecordingDevice(kGfxRendererMetal);
    ComputeShader* shader = Make("values");
    shader->GetVariants().push_back(MetalVariant(60));
    shader->CreateKernels();
    ASSERT_EQ(shader->GetKernelCount(), 1);
    ASSERT_EQ(shader->GetConstantBufferCount(), 1);
    float data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = float(i + 1);
    // A float array of 4 elements takes 16 bytes per element: 64 bytes.
    EXPECT_TRUE(shader->SetValueParam(Id("weights"), 80, data));
    const float* cb = reinterpret_cast<const float*>(shader->GetConstantBufferData());
    EXPECT_EQ(cb[15], 16.0f);
    EXPECT_EQ(shader->GetDirtyMask(), 1u);
    // Only 8 bytes given: 8 copied.
    const float two[2] = {-1.0f, -2.0f};
    shader->SetValueParam(Id("weights"), 8, two);
    EXPECT_EQ(cb[0], -1.0f);
    EXPECT_EQ(cb[1], -2.0f);
    EXPECT_EQ(cb[2], 3.0f);
    // A vector stored at offset 60 of a 64-byte buffer: only its first 4 bytes fit.
    const float tint[4] = {7, 8, 9, 10};
    EXPECT_TRUE(shader->SetValueParam(Id("tint"), 16, tint));
    EXPECT_EQ(cb[15], 7.0f);
    // An unknown name goes to the kernels' own parameters (none here) and still answers true.
    EXPECT_TRUE(shader->SetValueParam(Id("nothing"), 4, tint));
}

TEST_F(ComputeShaderTest, KernelsBindTheirResourcesAndDispatchUploadsDirtyBuffersOnce)
{
    ComputeRecordingDevice* device = UseRecordingDevice(kGfxRendererMetal);
    ComputeShader* shader = Make("Blur");
    shader->GetVariants().push_back(MetalVariant(16));
    shader->CreateKernels();
    EXPECT_NE(device->LastCallOf("SetComputeProgramName").find("Blur.Main"), std::string::npos)
        << device->LastCallOf("SetComputeProgramName").c_str();
    const ComputeKernelState* state = shader->GetKernelState(0);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->cbBindPoints[0], 2);
    EXPECT_EQ(state->cbBindPoints[1], -1);
    EXPECT_EQ(shader->FindKernel(Id("Main")), 0);

    EXPECT_TRUE(shader->SetBufferParam(0, Id("Result"), 42));
    EXPECT_EQ(state->inBuffers[0], 42u);
    EXPECT_EQ(state->outBuffers[0], 42u);
    EXPECT_EQ(state->outBindPoints[0] & 0x80000000u, 0u);
    EXPECT_TRUE(shader->SetTextureParam(0, Id("Source"), 9, 3));
    EXPECT_EQ(state->textureIDs[0], 9u);
    EXPECT_EQ(state->textureDimensions[0], 3);
    // A texture on the output slot marks it.
    EXPECT_TRUE(shader->SetTextureParam(0, Id("Result"), 5, 2));
    EXPECT_NE(state->outBindPoints[0] & 0x80000000u, 0u);
    EXPECT_FALSE(shader->SetTextureParam(3, Id("Source"), 9, 2));

    const float w[4] = {1, 2, 3, 4};
    shader->SetValueParam(Id("weights"), 16, w);
    EXPECT_TRUE(shader->DispatchComputeShader(0, 2, 3, 4));
    EXPECT_TRUE(shader->DispatchComputeShader(0, 2, 3, 4));
    ASSERT_EQ(device->uploads.size(), 2u);
    EXPECT_EQ(device->uploads[0], 1u);
    EXPECT_EQ(device->uploads[1], 0u); // nothing changed: nothing is uploaded again
    EXPECT_EQ(device->CountCalls("DispatchComputeProgram"), 2);
    EXPECT_TRUE(shader->DispatchComputeShaderIndirect(0, 77, 12));
    EXPECT_EQ(device->CountCalls("DispatchComputeProgramIndirect"), 1);
}

TEST_F(ComputeShaderTest, DispatchChecksReportTheirMessages)
{
    ComputeRecordingDevice* device = UseRecordingDevice(kGfxRendererMetal, false);
    ComputeShader* shader = Make("checks");
    ComputeShaderVariant v = MetalVariant(0);
    ComputeShaderKernel empty; // no code: the device makes no program
    empty.name = Id("Empty");
    v.kernels.push_back(empty);
    shader->GetVariants().push_back(v);
    shader->CreateKernels();
    EXPECT_FALSE(shader->DispatchComputeShader(0, 1, 1, 1));
    EXPECT_EQ(log.Count("Platform does not support compute shaders"), 1);
    GetGraphicsCaps().shaderCaps |= kShaderCapsCompute;
    EXPECT_FALSE(shader->DispatchComputeShader(2, 1, 1, 1));
    EXPECT_EQ(log.Count("Kernel index (2) out of range"), 1);
    EXPECT_FALSE(shader->DispatchComputeShaderIndirect(1, 5, 0));
    EXPECT_EQ(log.Count("Kernel at index (1) is invalid"), 1);
    EXPECT_FALSE(shader->SetBufferParam(-1, Id("Result"), 1));
    EXPECT_EQ(log.Count("Kernel index (-1) out of range"), 1);
    EXPECT_EQ(device->CountCalls("DispatchComputeProgram"), 0);
    EXPECT_EQ(device->CountCalls("DispatchComputeProgramIndirect"), 0);

    // Data for no device of this kind: no kernels, every dispatch is out of range.
    ComputeShader* other = Make("other");
    ComputeShaderVariant gl;
    gl.targetRenderer = kGfxRendererGLES3;
    gl.kernels.push_back(empty);
    other->GetVariants().push_back(gl);
    other->CreateKernels();
    EXPECT_EQ(other->GetKernelCount(), 0);
    EXPECT_FALSE(other->DispatchComputeShader(0, 1, 1, 1));
    EXPECT_EQ(log.Count("Kernel index (0) out of range"), 1);
}

TEST_F(ComputeShaderTest, KernelsWithMoreResourcesThanAStateHoldsAreInvalid)
{
    UseRecordingDevice(kGfxRendererMetal);
    // Seventeen textures on one kernel, then seventeen constant buffers on a variant.
    for (int which = 0; which < 2; ++which)
    {
        ComputeShader* shader = Make("many");
        ComputeShaderVariant v = MetalVariant(0);
        for (int i = 0; i < 17; ++i)
        {
            ComputeShaderResource r;
            r.name = Id(("t" + std::to_string(i)).c_str());
            r.bindPoint = i;
            ComputeShaderCB cb;
            cb.name = r.name;
            cb.byteSize = 16;
            if (which == 0)
                v.kernels[0].textures.push_back(r);
            else
                v.constantBuffers.push_back(cb);
        }
        shader->GetVariants().push_back(v);
        log.Clear();
        shader->CreateKernels();
        EXPECT_EQ(log.Entries().size(), 1u) << which;
        EXPECT_FALSE(shader->DispatchComputeShader(0, 1, 1, 1));
        EXPECT_EQ(log.Count("Kernel at index (0) is invalid"), 1) << which;
        // Values still land inside the shader's own memory only.
        const float f[4] = {1, 2, 3, 4};
        EXPECT_TRUE(shader->SetValueParam(Id("t3"), 16, f));
    }
}

TEST_F(ComputeShaderTest, CopyCountWarnsOnUnalignedOffsetsAndCopiesOnlyCountedBuffers)
{
    ComputeRecordingDevice* device = UseRecordingDevice(kGfxRendererMetal);
    ComputeBuffer append(16, 4, kComputeBufferAppend);
    ComputeBuffer plain(16, 4, 0);
    ComputeBuffer args(4, 4, kComputeBufferIndirectArgs);
    ASSERT_NE(append.GetBufferHandle(), 0u);
    EXPECT_EQ(ComputeBuffer::GetFirst(), &args);
    ComputeBuffer::CopyCount(&append, &args, 6);
    EXPECT_EQ(log.Count("dstOffsetBytes must be a multiple of 4"), 1);
    ASSERT_EQ(device->counterCopies.size(), 1u);
    EXPECT_EQ(device->counterCopies[0], 6u);
    ComputeBuffer::CopyCount(&plain, &args, 4);
    ComputeBuffer::CopyCount(nullptr, &args, 4);
    EXPECT_EQ(device->counterCopies.size(), 1u);
    plain.Release();
    EXPECT_EQ(plain.GetBufferHandle(), 0u);
    ComputeBuffer::CopyCount(&append, &plain, 4);
    EXPECT_EQ(device->counterCopies.size(), 1u);
}

// ---- A real kernel on the OpenGL ES device

const char* const kFillKernel = "#version 310 es\n"
                                "layout(local_size_x = 4) in;\n"
                                "layout(std430, binding = 0) buffer Data { uint values[]; };\n"
                                "uniform uint base;\n"
                                "void main() { values[gl_GlobalInvocationID.x] = base + gl_GlobalInvocationID.x * 3u; }\n";

TEST_F(ComputeShaderTest, AStoredGLESKernelFillsABufferReadBackOnTheCpu)
{
    gles_tests::Egl();
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    CreateTextureIdMap();
    headlessgles::Install();
    GfxPlatformFunctions platform = GetGfxPlatformFunctions();
    // API value 4 makes the OpenGL ES device take level ES 3.1; device selection maps that
    // value to another back end, whose factory here makes the OpenGL ES device.
    platform.getSelectedRenderingAPI = [] { return 4; };
    SetGfxPlatformFunctions(platform);
    RegisterMetalDeviceFactory([](int32_t) { return CreateGLESGfxDevice(kGfxRendererGLES3); });
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
    ASSERT_NE(device, nullptr);
    if ((GetGraphicsCaps().shaderCaps & kShaderCapsCompute) == 0)
        GTEST_SKIP() << "the driver offers no compute at this level";
    headlessgles::BackBuffer backBuffer = headlessgles::CreateBackBuffer(*device, 4, 4);
    {
        ComputeShader* shader = Make("Fill");
        ComputeShaderVariant v;
        v.targetRenderer = device->GetRenderer();
        v.targetLevel = GetGraphicsCaps().glLevel;
        v.resourcesResolved = true;
        ComputeShaderKernel k;
        k.name = Id("FillMain");
        k.code.assign(reinterpret_cast<const uint8_t*>(kFillKernel),
                      reinterpret_cast<const uint8_t*>(kFillKernel) + std::strlen(kFillKernel));
        ComputeShaderResource out;
        out.name = Id("Data");
        out.bindPoint = 0;
        out.counter = {-1, 0};
        k.outBuffers.push_back(out);
        v.kernels.push_back(k);
        // A level above the device's, which the running device must not pick.
        ComputeShaderVariant later = v;
        later.targetLevel = 12;
        later.kernels[0].code.clear();
        shader->GetVariants().push_back(later);
        shader->GetVariants().push_back(v);
        shader->CreateKernels();
        ASSERT_EQ(shader->GetKernelCount(), 1);
        ASSERT_TRUE(shader->GetKernelState(0)->program.IsValid());
        EXPECT_EQ(shader->GetKernelState(0)->resolve->threadGroupSize[0], 4);

        ComputeBuffer buffer(16, 4, 0);
        const uint32_t base = 1000;
        EXPECT_TRUE(shader->SetValueParam(Id("base"), 4, &base));
        EXPECT_TRUE(shader->SetBufferParam(0, Id("Data"), buffer.GetBufferHandle()));
        EXPECT_TRUE(shader->DispatchComputeShader(0, 4, 1, 1));
        uint32_t values[16] = {};
        buffer.GetData(values, sizeof(values), 0);
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(values[i], 1000 + 3 * i) << i;
        shader->DestroyRuntimeData();
        EXPECT_FALSE(shader->GetKernelState(0)->program.IsValid());
    }
    for (ComputeShader* s : made)
        DestroyObjectImmediate(s, true);
    made.clear();
    headlessgles::DestroyBackBuffer(*device, backBuffer);
}

TEST_F(ComputeShaderTest, TheSampleComputeShaderFillsABufferOnTheGLESDevice)
{
    gles_tests::Egl();
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    char pattern[] = "/tmp/samplecomputeXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ASSERT_TRUE(samplecontent::WriteSampleComputeShaders(folder));
    CreateTextureIdMap();
    headlessgles::Install();
    GfxPlatformFunctions platform = GetGfxPlatformFunctions();
    platform.getSelectedRenderingAPI = [] { return 4; };
    SetGfxPlatformFunctions(platform);
    RegisterMetalDeviceFactory([](int32_t) { return CreateGLESGfxDevice(kGfxRendererGLES3); });
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
    ASSERT_NE(device, nullptr);
    headlessgles::BackBuffer backBuffer = headlessgles::CreateBackBuffer(*device, 4, 4);
    if ((GetGraphicsCaps().shaderCaps & kShaderCapsCompute) != 0)
    {
        // Read as the player reads it: the stored object, then its post-load step.
        ComputeShader* shader = Make("");
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        const std::string path = folder + "/" + samplecontent::kSampleComputeFile;
        bool read = false;
        if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 &&
            file->IsAvailable(samplecontent::kSampleFillShaderLocalID))
        {
            file->ReadObject(samplecontent::kSampleFillShaderLocalID, false, *shader);
            read = true;
        }
        file->Release();
        ASSERT_TRUE(read);
        shader->PostLoad(0);
        EXPECT_STREQ(shader->GetName(), samplecontent::kSampleFillShaderName);
        const int32_t kernel = shader->FindKernel(Id(samplecontent::kSampleFillKernel));
        ASSERT_EQ(kernel, 0);
        ComputeBuffer buffer(32, 4, 0);
        const uint32_t base = 7, step = 5;
        shader->SetValueParam(Id("base"), 4, &base);
        shader->SetValueParam(Id("step"), 4, &step);
        shader->SetBufferParam(kernel, Id("Data"), buffer.GetBufferHandle());
        EXPECT_TRUE(shader->DispatchComputeShader(kernel, 32 / samplecontent::kSampleFillGroupSize, 1, 1));
        uint32_t values[32] = {};
        buffer.GetData(values, sizeof(values), 0);
        for (uint32_t i = 0; i < 32; ++i)
            EXPECT_EQ(values[i], base + i * step) << i;
        for (ComputeShader* s : made)
            DestroyObjectImmediate(s, true);
        made.clear();
    }
    headlessgles::DestroyBackBuffer(*device, backBuffer);
    unlink((folder + "/" + samplecontent::kSampleComputeFile).c_str());
    rmdir(folder.c_str());
}
} // namespace computeshader_tests
