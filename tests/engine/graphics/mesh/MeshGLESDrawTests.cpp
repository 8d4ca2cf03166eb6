// A mesh uploaded through the OpenGL ES device on llvmpipe and drawn from its draw record:
// the pixels read back show its triangles and the triangle-list copy of a quad sub-mesh.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"

namespace meshglesdraw_tests
{
typedef std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> MeshPtr;

// Object space straight to clip space; the colour from the vertices.
const char* const kProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec4 vs_COLOR0;\n"
    "void main() { gl_Position = vec4(in_POSITION0.xyz, 1.0); vs_COLOR0 = in_COLOR0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nin mediump vec4 vs_COLOR0;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vs_COLOR0; }\n#endif\n";

class MeshGLESDrawTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 16;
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
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        FillMeshModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        RegisterGLESDeviceFactory([](int32_t renderer) { return CreateGLESGfxDevice(renderer); });
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(GetGfxDevice(), device);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "MeshColours";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, kProgram, std::strlen(kProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            device->DestroyGpuProgram(program);
            if (params)
                DestroyGpuProgramParameters(params);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
        }
        GfxTest::TearDown();
    }
    void BindPass()
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
    }
    std::vector<uint8_t> Pixel(int x, int y) { return glesdraw_tests::ReadPixel(*device, kSize, x, y); }
    bool Near(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        for (size_t i = 0; i < 4; ++i)
            if (std::abs(int(a[i]) - int(b[i])) > 2)
                return false;
        return true;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
};

TEST_F(MeshGLESDrawTest, AnUploadedQuadMeshDrawsThroughItsRecord)
{
    MeshPtr mesh(mesh_helpers::NewMesh());
    // A red quad over the middle; a green quad-topology sub-mesh over the lower left corner.
    const Vector3f v[8] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.5f, 0),
                           Vector3f(-0.5f, 0.5f, 0),  Vector3f(-1, -1, 0),        Vector3f(-0.6f, -1, 0),
                           Vector3f(-0.6f, -0.6f, 0), Vector3f(-1, -0.6f, 0)};
    mesh->SetVertices(v, 8);
    const ColorRGBA32 red(255, 0, 0, 255), green(0, 255, 0, 255);
    const ColorRGBA32 c[8] = {red, red, red, red, green, green, green, green};
    mesh->SetColors32(c, 8);
    mesh->SetSubMeshCount(2, false);
    const int32_t tris[6] = {0, 1, 2, 0, 2, 3};
    const int32_t quad[4] = {4, 5, 6, 7};
    ASSERT_TRUE(mesh->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true));
    ASSERT_TRUE(mesh->SetIndicesFrom32(quad, 4, 1, kMeshTopologyQuads, true));
    mesh->UploadMeshData(true); // not readable: the CPU copies go, the device buffers stay
    EXPECT_EQ(mesh->GetSharedData().vertexData.GetDataPtr(), nullptr);

    MeshRenderingData record;
    record.Init(*mesh, nullptr, 1, nullptr, nullptr);
    BindPass();
    for (int subMesh = 0; subMesh < 2; ++subMesh)
    {
        MeshDrawStreams streams;
        DrawBuffersRange range;
        ASSERT_TRUE(record.PrepareDraw(0x05, subMesh, streams, range));
        ASSERT_NE(streams.vertexDeclaration, nullptr);
        device->DrawBuffers(streams.indexBuffer, streams.streams, streams.streamCount, &range, 1,
                            streams.vertexDeclaration, 0x05);
    }
    record.Release();
    EXPECT_TRUE(Near(Pixel(kSize / 2, kSize / 2), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(1, 1), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(Pixel(kSize - 1, kSize - 1), {0, 0, 0, 0}));
    EXPECT_TRUE(Near(Pixel(kSize - 1, 1), {0, 0, 0, 0}));
    mesh->UnloadFromGfxDevice();
}
} // namespace meshglesdraw_tests
