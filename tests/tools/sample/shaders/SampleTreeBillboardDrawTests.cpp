// The sample's far-tree shader "Hidden/TerrainEngine/BillboardTree" as the generator writes it, run
// on the headless OpenGL ES device over one tree's quad as the terrain's billboard layout writes it:
// the imposter's trunk is drawn at the foot of the quad and its crown above, with nothing beside
// the trunk or above the crown.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/terrain/TreeDatabase.h"
#include "engine/terrain/trees/TreeImposterRenderer.h"
#include "engine/terrain/trees/TreeSpatialTree.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tools/sample/SampleTerrainTrees.h"

namespace sampletreebillboarddraw_tests
{
namespace sc = samplecontent;

struct BillboardSubProgramDeleter
{
    void operator()(SerializedSubProgram* p) const { QUARN_DELETE(p, kMemShader); }
};

// Position, colour, then both texture coordinates, as the billboard shader reads them.
struct BillboardVertex
{
    float x, y, z;
    uint8_t r, g, b, a;
    float u0, v0;
    float u1, v1;
};

// The imposter: a brown trunk in the middle fifth of the slot up to v 0.3, a green crown across
// the slot from there to v 0.95, clear elsewhere (rows bottom first, as the imposter camera
// renders them).
constexpr int kImposterSize = 128;
const uint8_t kTrunk[4] = {120, 70, 30, 255};
const uint8_t kCrown[4] = {40, 170, 60, 255};

std::vector<uint8_t> ImposterTexels(const Rectf& slot)
{
    std::vector<uint8_t> texels(size_t(kImposterSize) * kImposterSize * 4, 0);
    for (int y = 0; y < kImposterSize; ++y)
        for (int x = 0; x < kImposterSize; ++x)
        {
            const float u = (float(x) + 0.5f) / kImposterSize, v = (float(y) + 0.5f) / kImposterSize;
            const float inSlot = (u - slot.x) / slot.width;
            const uint8_t* colour = nullptr;
            if (v < 0.3f && inSlot > 0.4f && inSlot < 0.6f)
                colour = kTrunk;
            else if (v >= 0.3f && v < 0.95f && inSlot > 0.0f && inSlot < 1.0f)
                colour = kCrown;
            if (colour != nullptr)
                std::memcpy(&texels[(size_t(y) * kImposterSize + size_t(x)) * 4], colour, 4);
        }
    return texels;
}

class TreeBillboardShaderDraw : public graphics_tests::GfxTest, public ::testing::WithParamInterface<int32_t>
{
protected:
    static const int kSize = 64;
    void SetUp() override
    {
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(GetParam()));
        ASSERT_NE(device, nullptr);
        SetRealGfxDevice(device);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
    }
    void TearDown() override
    {
        if (mesh != nullptr)
            QUARN_DELETE(mesh, kMemBaseObject);
        if (device)
        {
            if (texture != 0)
                device->DeleteTexture(texture);
            glesdraw_tests::ReleaseDrawObjects(*device, program, params, vertexBuffer, indexBuffer, backBuffer);
            SetRealGfxDevice(nullptr);
            QUARN_DELETE(device, kMemGfxDevice);
        }
        GfxTest::TearDown();
    }

    // The billboard shader's program for this device from the generated program data: the first
    // entry (the vertex stage's) holds the source of both stages.
    void CreateProgram()
    {
        const uint32_t platform = Shader::GetCompilerPlatform(device->GetRenderer());
        const std::vector<uint8_t> data = sc::MakeSampleTreeProgramData(sc::kSampleBillboardTreeShaderLocalID, platform);
        ASSERT_GE(data.size(), 12u) << "no programs for platform " << platform;
        auto word = [&data](size_t at) {
            return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                   uint32_t(data[at + 3]) << 24;
        };
        ASSERT_EQ(word(0), 2u);
        const size_t offset = word(4), size = word(8);
        ASSERT_LE(offset + size, data.size());
        std::unique_ptr<SerializedSubProgram, BillboardSubProgramDeleter> parsed(
            ParseSubProgramBlob(data.data() + offset, data.data() + offset + size));
        ASSERT_NE(parsed, nullptr);
        const std::string code(parsed->m_Code.begin(), parsed->m_Code.end());
        GpuProgramCreateOutput output;
        output.shaderName = "Hidden/TerrainEngine/BillboardTree";
        program = device->CreateGpuProgram(parsed->m_GpuProgramType, code.c_str(), &output);
        params = output.parameters;
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->IsSupported()) << code;
    }

    // One SampleTree-shaped prototype (1.6 high, 0.8 across) and one tree of width scale 2 at the
    // foot of the target, its quad written by the terrain's billboard layout into a mesh and
    // copied into the draw buffers. The quad spans x -0.8 .. 0.8 and y -0.8 .. 0.8 (the identity
    // view and projection), its first coordinates' y +-1.6.
    void MakeQuad(const std::vector<Rectf>& slots)
    {
        TreeDatabase database(nullptr);
        TreeDatabase::Prototype prototype;
        prototype.kind = TreeDatabase::Prototype::kMeshTree;
        prototype.treeHeight = 1.6f;
        prototype.treeVisibleHeight = 1.6f;
        prototype.treeWidth = 0.8f;
        prototype.treeAspectRatio = 0.5f;
        database.m_PreparedPrototypes.push_back(std::move(prototype));
        TreeInstance tree;
        tree.position = Vector3f(0.0f, 0.0f, 0.0f);
        tree.widthScale = 2.0f;
        tree.heightScale = 1.0f;
        tree.index = 0;
        tree.color = tree.lightmapColor = ColorRGBA32(255, 255, 255, 255);
        database.m_TreeInstances.push_back(tree);
        // The program registers no mesh class: the layout's mesh is made directly.
        mesh = QUARN_NEW(Mesh, kMemBaseObject)(kMemBaseObject);
        mesh->Reset();
        const int32_t list[1] = {0};
        ASSERT_EQ(WriteTreeBillboardQuads(*mesh, database, slots, Vector3f(0.0f, -0.8f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f),
                                          list, 1, true, 0),
                  1u);
        StrideIterator pos = mesh->GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
        StrideIterator col = mesh->GetChannelBegin(kShaderChannelColor, kChannelFormatColor, 4);
        StrideIterator uv0 = mesh->GetChannelBegin(kShaderChannelTexCoord0, kChannelFormatFloat, 2);
        StrideIterator uv1 = mesh->GetChannelBegin(kShaderChannelTexCoord1, kChannelFormatFloat, 2);
        BillboardVertex v[4];
        for (int i = 0; i < 4; ++i)
        {
            const Vector3f p = pos.LoadVector3(i);
            v[i].x = p.x;
            v[i].y = p.y;
            v[i].z = p.z;
            std::memcpy(&v[i].r, col.At(i), 4);
            std::memcpy(&v[i].u0, uv0.At(i), 8);
            std::memcpy(&v[i].u1, uv1.At(i), 8);
        }
        // The layout's vertical extent in the first coordinates, beyond 0 .. 1.
        EXPECT_FLOAT_EQ(v[0].v0, -1.6f);
        EXPECT_FLOAT_EQ(v[3].v0, 1.6f);
        dynamic_array<int32_t> triangles(kMemTempAlloc);
        mesh->GetTriangles(triangles, 0);
        ASSERT_EQ(triangles.size(), 6u);
        uint16_t indices[6];
        for (int i = 0; i < 6; ++i)
            indices[i] = uint16_t(triangles[size_t(i)]);
        glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), indices, sizeof(indices), vertexBuffer, indexBuffer);
        ChannelInfo channels[8];
        std::memset(channels, 0, sizeof(channels));
        channels[0] = {0, 0, 0, 3};
        channels[2] = {0, 12, 2, 4};
        channels[3] = {0, 16, 0, 2};
        channels[4] = {0, 24, 0, 2};
        declaration = device->GetVertexDeclaration(channels);
    }

    void MakeTexture(const Rectf& slot)
    {
        texture = device->CreateTextureID();
        const std::vector<uint8_t> texels = ImposterTexels(slot);
        device->UploadTexture2D(texture, 2, texels.data(), int(texels.size()), kImposterSize, kImposterSize,
                                kTexFormatRGBA32, 1, 0, 0);
        GfxTextureSamplingParams sampling;
        std::memset(&sampling, 0, sizeof(sampling));
        sampling.dimension = 2;
        sampling.filterMode = 0;
        sampling.wrapU = sampling.wrapV = sampling.wrapW = 1;
        sampling.anisoLevel = 1;
        sampling.hasMipmaps = false;
        sampling.shadowCompare = 1;
        device->SetTextureSamplingParams(texture, sampling);
    }

    std::vector<uint8_t> Draw()
    {
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        ShaderPropertySheet sheet(kMemGfxDevice);
        const float right[4] = {1.0f, 0.0f, 0.0f, 0.0f}, up[4] = {0.0f, 1.0f, 0.0f, 0.0f};
        sheet.SetVector(FastPropertyName::FromName("_TreeBillboardCameraRight"), right);
        sheet.SetVector(FastPropertyName::FromName("_TreeBillboardCameraUp"), up);
        sheet.SetTexture(FastPropertyName::FromName("_MainTex"), int32_t(texture), 2, 0);
        PrepareValues(*params, &sheet, nullptr, blob, nullptr, nullptr);
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, program, params, blob.data());
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetWorldMatrix(identity);
        glesdraw_tests::SetIdentityViewProjection(*device);
        const VertexStreamSource stream = {vertexBuffer, sizeof(BillboardVertex)};
        const DrawBuffersRange range = glesdraw_tests::TriangleRange(6, 4);
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x1D);
        return glesdraw_tests::ReadBack(*device, kSize);
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GpuProgram* program = nullptr;
    GpuProgramParameters* params = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    TextureID texture = 0;
    Mesh* mesh = nullptr;
};

TEST_P(TreeBillboardShaderDraw, AFarTreeShowsItsTrunkBelowItsCrown)
{
    CreateProgram();
    const float aspect = 0.5f;
    const std::vector<Rectf> slots = ComputeTreeImposterLayout(&aspect, 1).slots;
    ASSERT_EQ(slots.size(), 1u);
    MakeQuad(slots);
    MakeTexture(slots[0]);
    const std::vector<uint8_t> pixels = Draw();
    // Pixel (px, py) lies at quad fractions ((px + 0.5) / 64 * 2 - 0.2) / 1.6 across and up.
    struct Probe
    {
        int x, y;
        const uint8_t* colour; // null: nothing drawn
        const char* where;
    } probes[] = {
        {32, 13, kTrunk, "the trunk, at the quad's foot in its middle"},
        {19, 13, nullptr, "beside the trunk"},
        {19, 29, kCrown, "the crown's lower part, to the side of the trunk's line"},
        {32, 48, kCrown, "the crown's upper middle"},
        {32, 56, nullptr, "above the crown"},
        {3, 32, nullptr, "beside the quad"},
    };
    for (const Probe& p : probes)
    {
        const uint8_t* px = &pixels[(size_t(p.y) * kSize + size_t(p.x)) * 4];
        SCOPED_TRACE(testing::Message() << p.where << " at (" << p.x << ", " << p.y << "): " << int(px[0]) << " "
                                        << int(px[1]) << " " << int(px[2]) << " " << int(px[3]));
        if (p.colour == nullptr)
        {
            EXPECT_EQ(px[3], 0);
            continue;
        }
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(px[c], p.colour[c], 3) << "channel " << c;
        EXPECT_EQ(px[3], 255);
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, TreeBillboardShaderDraw, ::testing::Values(8, 11),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Renderer" + std::to_string(info.param);
                         });
} // namespace sampletreebillboarddraw_tests
