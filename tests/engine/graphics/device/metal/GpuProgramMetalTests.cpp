#include <cstring>
#include <string>
#include <vector>
#include "engine/core/math/HalfFloat.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/metal/GpuProgramMetal.h"
#include "engine/graphics/device/metal/MetalConstantMemory.h"
#include "tests/engine/graphics/device/metal/MetalProgramTestSupport.h"

namespace metal_program_tests
{
TEST_F(GpuProgramMetalTest, BlobForms)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> blob;
        bool hasFunction;
        bool supported;
    };
    std::vector<uint8_t> offsetAtEnd(12, 0);
    offsetAtEnd[0] = 12;
    std::vector<uint8_t> unterminated = {8, 0, 0, 0, 'a', 'b', 'c', 'd', 'v', 'e', 'r'};
    std::vector<uint8_t> offsetInsideHeader = {2, 0, 0, 0, 'x', 0};
    const Case cases[] = {
        {"source offset at the end", offsetAtEnd, false, true},
        {"shorter than 4 bytes", {1, 0, 0}, false, false},
        {"entry name runs into the source", unterminated, false, false},
        {"source offset inside the header", offsetInsideHeader, false, false},
        {"valid", MakeBlob("vmain", kVertexSource), true, true},
    };
    for (const Case& c : cases)
    {
        GpuProgramMetal* p = Make(kGpuProgramMetalVS, c.blob);
        ASSERT_NE(nullptr, p) << c.what;
        EXPECT_EQ(c.hasFunction, p->GetFunction() != nullptr) << c.what;
        EXPECT_EQ(c.supported, p->IsSupported()) << c.what;
        EXPECT_EQ(2, p->m_Value) << c.what;
    }
}

TEST_F(GpuProgramMetalTest, StageFollowsTypeAndFunctionKind)
{
    GpuProgramMetal* vs = Make(kGpuProgramMetalVS, MakeBlob("vmain", kVertexSource));
    GpuProgramMetal* fs = Make(kGpuProgramMetalFS, MakeBlob("fmain", kFragmentSource));
    EXPECT_EQ(1, vs->GetStage());
    EXPECT_EQ(2, fs->GetStage());
    ASSERT_NE(nullptr, fs->GetFunction());
    EXPECT_EQ(mtl::FunctionTypeFragment, fs->GetFunction()->functionType());
    EXPECT_EQ("fmain", fs->GetFunction()->name());
}

TEST_F(GpuProgramMetalTest, MissingEntryPointIsLoggedAndNotSupported)
{
    GpuProgramMetal* p = Make(kGpuProgramMetalVS, MakeBlob("nope", kVertexSource));
    EXPECT_EQ(nullptr, p->GetFunction());
    EXPECT_FALSE(p->IsSupported());
    EXPECT_EQ(1, m_Log.Count("Metal: Failed to get shader entry point 'nope'\n"));
}

TEST_F(GpuProgramMetalTest, CompileErrorsAndWarningsLogTheSourceLineByLine)
{
    GpuProgramMetal* bad = Make(kGpuProgramMetalVS, MakeBlob("vmain", "int x;\nint y;\n"));
    EXPECT_EQ(nullptr, bad->GetFunction());
    EXPECT_FALSE(bad->IsSupported());
    EXPECT_TRUE(m_Log.Contains("Compilation failed\n"));
    EXPECT_EQ(1, m_Log.Count("int x;"));
    EXPECT_EQ(1, m_Log.Count("int y;"));
    // No entry point message without a library.
    EXPECT_FALSE(m_Log.Contains("Failed to get shader entry point"));

    m_Log.Clear();
    const std::string warned = std::string("#warning half precision\n") + kVertexSource;
    GpuProgramMetal* ok = Make(kGpuProgramMetalVS, MakeBlob("vmain", warned));
    EXPECT_NE(nullptr, ok->GetFunction());
    EXPECT_TRUE(ok->IsSupported());
    EXPECT_EQ(1, m_Log.Count("Compilation succeeded with warnings\n#warning half precision\n\n"));
    EXPECT_EQ(1, m_Log.Count("#warning half precision"));
}

TEST_F(GpuProgramMetalTest, DeviceCreatesMetalProgramsThroughItsFactory)
{
    RegisterGpuProgramMetalFactory();
    std::vector<uint8_t> blob = MakeBlob("vmain", kVertexSource);
    blob.push_back(0); // the slot reads the source as terminated text
    GpuProgramCreateOutput output;
    GpuProgram* p = m_Device->CreateGpuProgram(kGpuProgramMetalVS, reinterpret_cast<const char*>(blob.data()), &output);
    ASSERT_NE(nullptr, p);
    m_Created.push_back(p);
    EXPECT_EQ(2, p->m_Value);
    EXPECT_NE(nullptr, static_cast<GpuProgramMetal*>(p)->GetFunction());
    m_Device->SetGpuProgramName(p, "Hidden/Blit");
    EXPECT_STREQ("Hidden/Blit", static_cast<GpuProgramMetal*>(p)->GetName());
}

TEST_F(GpuProgramMetalTest, ValuesAreConvertedAtTheirOffsets)
{
    GpuProgramMetal* vs = Make(kGpuProgramMetalVS, MakeBlob("vmain", kVertexSource));
    GpuProgramParameters* params = NewParams();
    const int32_t cb = AddConstantBuffer(*params, "Globals", 96, 0, nullptr);
    AddVectorParam(*params, "_F2", 0, 0, 0, 2, cb, nullptr);  // float2
    AddVectorParam(*params, "_F3", 16, 0, 0, 3, cb, nullptr); // float3: four values
    AddVectorParam(*params, "_B", 32, 3, 2, 1, cb, nullptr);  // bool[3]
    AddVectorParam(*params, "_H4", 40, 0, 3, 4, cb, nullptr); // half4
    AddVectorParam(*params, "_I", 48, 0, 1, 1, cb, nullptr);  // int
    AddVectorParam(*params, "_S", 52, 0, 4, 1, cb, nullptr);  // short
    AddVectorParam(*params, "_X", 56, 0, 7, 1, cb, nullptr);  // unknown type: int
    FinishParams(*params);
    const dynamic_array<GpuProgramValueParam>& list = params->GetConstantBuffers()[0].values;

    BlobWriter w;
    w.End(); // globals
    w.Entry(PositionOf(list, 0), 1);
    w.Floats({1.5f, 2.5f, 9.0f, 9.0f});
    w.Entry(PositionOf(list, 16), 1);
    w.Floats({3.0f, 4.0f, 5.0f, 6.0f});
    w.Entry(PositionOf(list, 32), 3);
    w.Floats({0.0f, -2.0f, 0.5f});
    w.Entry(PositionOf(list, 40), 1);
    w.Floats({1.0f, -2.0f, 65536.0f, 0.333f});
    w.Entry(PositionOf(list, 48), 1);
    w.Floats({-7.9f});
    w.Entry(PositionOf(list, 52), 1);
    w.Floats({-3.2f});
    w.Entry(PositionOf(list, 56), 1);
    w.Floats({12.7f});
    w.End();
    w.NoTexturesNoBuffers();

    SetPass(vs, params, w.bytes.data());
    const uint8_t* cbMemory = m_Device->GetConstantMemory().ConstantBufferAddress(1, 0);
    ASSERT_NE(nullptr, cbMemory);
    float f[4];
    std::memcpy(f, cbMemory, 8);
    EXPECT_EQ(1.5f, f[0]);
    EXPECT_EQ(2.5f, f[1]);
    std::memcpy(f, cbMemory + 16, 16);
    EXPECT_EQ(3.0f, f[0]);
    EXPECT_EQ(6.0f, f[3]);
    EXPECT_EQ(0, cbMemory[32]);
    EXPECT_EQ(1, cbMemory[33]);
    EXPECT_EQ(1, cbMemory[34]);
    uint16_t h[4];
    std::memcpy(h, cbMemory + 40, 8);
    EXPECT_EQ(0x3C00, h[0]);
    EXPECT_EQ(0xC000, h[1]);
    EXPECT_EQ(0x7C00, h[2]); // above the half range: infinity
    EXPECT_EQ(FloatToHalf(0.333f), h[3]);
    int32_t i;
    std::memcpy(&i, cbMemory + 48, 4);
    EXPECT_EQ(-7, i);
    int16_t s;
    std::memcpy(&s, cbMemory + 52, 2);
    EXPECT_EQ(-3, s);
    std::memcpy(&i, cbMemory + 56, 4);
    EXPECT_EQ(12, i);
}

TEST_F(GpuProgramMetalTest, ValueOutsideItsConstantBufferIsSkippedWithOneError)
{
    GpuProgramMetal* vs = Make(kGpuProgramMetalVS, MakeBlob("vmain", kVertexSource));
    GpuProgramParameters* params = NewParams();
    const int32_t cb = AddConstantBuffer(*params, "Small", 64, 0, nullptr);
    AddVectorParam(*params, "_Inside", 0, 0, 0, 4, cb, nullptr);
    AddVectorParam(*params, "_Outside", 56, 0, 0, 4, cb, nullptr); // 16 bytes at 56 in 64
    FinishParams(*params);
    const dynamic_array<GpuProgramValueParam>& list = params->GetConstantBuffers()[0].values;
    BlobWriter w;
    w.End();
    w.Entry(PositionOf(list, 56), 1);
    w.Floats({7.0f, 7.0f, 7.0f, 7.0f});
    w.Entry(PositionOf(list, 0), 1);
    w.Floats({1.0f, 2.0f, 3.0f, 4.0f});
    w.End();
    w.NoTexturesNoBuffers();

    // The layout's next buffer would start at 64: a write past the buffer would land there.
    GpuProgramParameters* fparams = NewParams();
    AddConstantBuffer(*fparams, "Next", 64, 0, nullptr);
    FinishParams(*fparams);
    GpuProgramMetal* fs = Make(kGpuProgramMetalFS, MakeBlob("fmain", kFragmentSource));
    SetPass(vs, params, w.bytes.data(), fs, fparams, nullptr);
    uint8_t* next = m_Device->GetConstantMemory().ConstantBufferAddress(2, 0);
    std::memset(next, 0xAB, 64);
    SetPass(vs, params, w.bytes.data(), fs, fparams, nullptr);
    next = m_Device->GetConstantMemory().ConstantBufferAddress(2, 0);
    std::memset(next, 0xAB, 64);
    SetPass(vs, params, w.bytes.data(), fs, fparams, nullptr);

    const uint8_t* cbMemory = m_Device->GetConstantMemory().ConstantBufferAddress(1, 0);
    float f[4];
    std::memcpy(f, cbMemory, 16);
    EXPECT_EQ(4.0f, f[3]); // the entry after the refused one is still written
    next = m_Device->GetConstantMemory().ConstantBufferAddress(2, 0);
    EXPECT_EQ(64u, uint32_t(next - cbMemory));
    int errors = 0;
    for (const auto& e : m_Log.Entries())
        errors += e.message.find("does not fit its constant buffer") != std::string::npos ? 1 : 0;
    EXPECT_EQ(1, errors);
}

// A vertex program reading world and view-projection, a fragment one reading only world.
class MetalMatrixTest : public GpuProgramMetalTest
{
protected:
    void SetUp() override
    {
        GpuProgramMetalTest::SetUp();
        InitBuiltinShaderParamNames();
        vs = Make(kGpuProgramMetalVS, MakeBlob("vmain", kVertexSource));
        fs = Make(kGpuProgramMetalFS, MakeBlob("fmain", kFragmentSource));
        vp = NewParams();
        int32_t cb = AddConstantBuffer(*vp, "VGlobals", 128, 0, nullptr);
        AddMatrixParam(*vp, "quarn_ObjectToWorld", 0, 0, 0, 4, 4, cb, nullptr);
        AddMatrixParam(*vp, "quarn_MatrixVP", 64, 0, 0, 4, 4, cb, nullptr);
        FinishParams(*vp);
        fp = NewParams();
        cb = AddConstantBuffer(*fp, "FGlobals", 128, 0, nullptr);
        AddMatrixParam(*fp, "quarn_ObjectToWorld", 0, 0, 0, 4, 4, cb, nullptr);
        FinishParams(*fp);
        w.End();
        w.End();
        w.NoTexturesNoBuffers();
    }
    void TearDown() override
    {
        GpuProgramMetalTest::TearDown();
        CleanupBuiltinShaderParamNames();
    }
    GpuProgramMetal* vs = nullptr;
    GpuProgramMetal* fs = nullptr;
    GpuProgramParameters* vp = nullptr;
    GpuProgramParameters* fp = nullptr;
    BlobWriter w;
};

TEST_F(MetalMatrixTest, EachDrawKeepsItsOwnConstants)
{
    SetPass(vs, vp, w.bytes.data(), fs, fp, w.bytes.data());
    Matrix4x4f a, b;
    a.SetIdentity();
    a[12] = 5.0f;
    b.SetIdentity();
    b[12] = -3.0f;
    m_Device->SetWorldMatrix(a);
    m_Device->BeforeDrawCall();
    m_Device->SetWorldMatrix(b);
    m_Device->BeforeDrawCall();

    const std::vector<mtl::RecordedCall> vertexBinds = Calls("setVertexBuffer:offset:atIndex:");
    const std::vector<mtl::RecordedCall> fragmentBinds = Calls("setFragmentBuffer:offset:atIndex:");
    ASSERT_EQ(2u, vertexBinds.size());
    ASSERT_EQ(2u, fragmentBinds.size());
    EXPECT_NE(vertexBinds[0].numbers[0], vertexBinds[1].numbers[0]);
    EXPECT_EQ(0.0, vertexBinds[0].numbers[1]);
    // The fragment buffer follows the vertex one in the set (128 bytes, 64-aligned).
    EXPECT_EQ(vertexBinds[0].numbers[0] + 128.0, fragmentBinds[0].numbers[0]);
    float m[16];
    std::memcpy(m, ChunkAt(uint64_t(vertexBinds[0].numbers[0])), 64);
    EXPECT_EQ(5.0f, m[12]);
    std::memcpy(m, ChunkAt(uint64_t(vertexBinds[1].numbers[0])), 64);
    EXPECT_EQ(-3.0f, m[12]);
    std::memcpy(m, ChunkAt(uint64_t(fragmentBinds[0].numbers[0])), 64);
    EXPECT_EQ(5.0f, m[12]);
}

TEST_F(MetalMatrixTest, ViewProjectionWrittenOnlyForTheStagesThatUseIt)
{
    SetPass(vs, vp, w.bytes.data(), fs, fp, w.bytes.data());
    const MetalConstantMemory& constants = m_Device->GetConstantMemory();
    std::memset(constants.ConstantBufferAddress(1, 0), 0, 128);
    std::memset(constants.ConstantBufferAddress(2, 0), 0, 128);
    Matrix4x4f view, projection;
    view.SetIdentity();
    view[14] = -10.0f;
    projection.SetIdentity();
    m_Device->SetProjectionMatrix(projection);
    m_Device->SetViewMatrix(view);
    m_Device->BeforeDrawCall();

    const Matrix4x4f& expected = m_Device->GetState().builtinMatrices[kBuiltinMatrixViewProjection];
    const std::vector<mtl::RecordedCall> vertexBinds = Calls("setVertexBuffer:offset:atIndex:");
    const std::vector<mtl::RecordedCall> fragmentBinds = Calls("setFragmentBuffer:offset:atIndex:");
    ASSERT_EQ(1u, vertexBinds.size());
    ASSERT_EQ(1u, fragmentBinds.size());
    EXPECT_EQ(0, std::memcmp(ChunkAt(uint64_t(vertexBinds[0].numbers[0]) + 64), &expected[0], 64));
    const uint8_t* fragment = ChunkAt(uint64_t(fragmentBinds[0].numbers[0]));
    for (int i = 64; i < 128; ++i)
        ASSERT_EQ(0, fragment[i]) << i;
    EXPECT_EQ(0u, m_Device->GetMatrixChangeBits());
    const GfxDeviceMetal::BuiltinMatrixRow& row = m_Device->GetBuiltinMatrixRow(5);
    EXPECT_EQ(1u, row.stageMask);
}

TEST_F(MetalMatrixTest, CommitInsideAFrameCarriesTheSetToTheNextChunk)
{
    SetPass(vs, vp, w.bytes.data(), fs, fp, w.bytes.data());
    float marker = 42.0f;
    std::memcpy(m_Device->GetConstantMemory().ConstantBufferAddress(2, 0) + 100, &marker, 4);
    Flush();
    EXPECT_EQ(nullptr, m_Device->GetConstantMemory().GetChunk().buffer);
    m_Device->BeforeDrawCall();
    const std::vector<mtl::RecordedCall> fragmentBinds = Calls("setFragmentBuffer:offset:atIndex:");
    ASSERT_EQ(1u, fragmentBinds.size());
    float read;
    std::memcpy(&read, ChunkAt(uint64_t(fragmentBinds[0].numbers[0]) + 100), 4);
    EXPECT_EQ(42.0f, read);
}

TEST_F(GpuProgramMetalTest, DestroyedProgramIsNoLongerActive)
{
    GpuProgramMetal* vs = CreateGpuProgramMetal(kGpuProgramMetalVS, MakeBlob("vmain", kVertexSource).data(),
                                                MakeBlob("vmain", kVertexSource).size());
    SetPass(vs, nullptr, nullptr);
    EXPECT_TRUE(m_Device->IsShaderActive(1));
    EXPECT_FALSE(m_Device->IsShaderActive(2));
    m_Device->DestroyGpuProgram(vs);
    EXPECT_FALSE(m_Device->IsShaderActive(1));
    m_Device->BeforeDrawCall(); // nothing bound, nothing read from the destroyed program
}

TEST_F(GpuProgramMetalTest, RandomWriteTargets)
{
    m_Device->SetRandomWriteTargetTexture(8, 11);
    m_Device->SetRandomWriteTargetBuffer(-1, 3);
    EXPECT_EQ(2, m_Log.Count("Random write target index out of bounds"));
    EXPECT_FALSE(m_Device->HasActiveRandomWriteTarget());
    m_Device->SetRandomWriteTargetBuffer(2, 3);
    EXPECT_TRUE(m_Device->HasActiveRandomWriteTarget());
    m_Device->ClearRandomWriteTargets();
    EXPECT_FALSE(m_Device->HasActiveRandomWriteTarget());
}

// The constant memory on its own scratch buffer.
class MetalConstantMemoryTest : public metal_tests::MetalTest
{
protected:
    MetalScratchBuffer scratch{MetalScratchBuffer::kKindDevice, 0x400000, 16, 4};
};

TEST_F(MetalConstantMemoryTest, LayoutAlignsAndMovesToANewChunkWhenFull)
{
    MetalConstantMemory memory(&scratch);
    memory.BeginConstantFrame();
    EXPECT_EQ(uint32_t(MetalConstantMemory::kChunkGranularity), memory.GetChunk().size);
    memory.BeginLayout();
    memory.AddConstantBuffer(1, 10, 0);
    memory.AddConstantBuffer(2, 100, 3);
    memory.EndLayout();
    EXPECT_EQ(0u, memory.GetTableOffset(1, 0));
    EXPECT_EQ(64u, memory.GetTableOffset(2, 3));
    EXPECT_EQ(192u, memory.GetSetSize());

    memory.BeginLayout();
    memory.AddConstantBuffer(1, 0x30000, 0);
    memory.EndLayout();
    EXPECT_EQ(192u, memory.GetSetOffset());
    const uint8_t* firstChunk = memory.Base();
    memory.BeginLayout();
    memory.AddConstantBuffer(1, 0x20000, 0); // does not fit the rest of the chunk
    memory.EndLayout();
    EXPECT_EQ(0u, memory.GetSetOffset());
    EXPECT_NE(firstChunk, memory.Base());
    memory.EndConstantFrame();
}

TEST_F(MetalConstantMemoryTest, CopyForwardAndSaveRestore)
{
    MetalConstantMemory memory(&scratch);
    memory.BeginConstantFrame();
    memory.BeginLayout();
    memory.AddConstantBuffer(1, 64, 0);
    memory.EndLayout();
    memory.ConstantBufferAddress(1, 0)[0] = 7;
    uint8_t* drawn = memory.ConstantBufferAddress(1, 0);
    memory.CopySetForward();
    EXPECT_EQ(64u, memory.GetSetOffset());
    EXPECT_EQ(7, memory.ConstantBufferAddress(1, 0)[0]);
    memory.ConstantBufferAddress(1, 0)[0] = 8;
    EXPECT_EQ(7, drawn[0]); // the first draw's memory is untouched

    memory.SaveSet();
    memory.BeginLayout();
    memory.AddConstantBuffer(2, 256, 5);
    memory.EndLayout();
    memory.ConstantBufferAddress(2, 5)[0] = 1;
    memory.RestoreSet();
    EXPECT_EQ(64u, memory.GetSetSize());
    EXPECT_EQ(8, memory.ConstantBufferAddress(1, 0)[0]);
    EXPECT_EQ(0u, memory.GetTableOffset(2, 5));
    memory.EndConstantFrame();
}
} // namespace metal_program_tests
