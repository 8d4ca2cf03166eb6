// With real pixels on the OpenGL ES device (llvmpipe, surfaceless): a quad drawn by a shader that
// moves its vertices by "_Wind".xyz, with the values a tree component put into its renderer's
// sheet, stays put without wind and shifts right when a zone blows along +x.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/terrain/Tree.h"
#include "engine/terrain/wind/SpeedTreeWindManager.h"
#include "engine/terrain/wind/WindModule.h"
#include "engine/terrain/wind/WindZone.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace treewindglestests
{
// The vertex moves by half of the wind's x and y; the quad is white.
const char* const kProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform highp vec4 _Wind;\nin highp vec4 in_POSITION0;\n"
    "void main() { gl_Position = vec4(in_POSITION0.xy + 0.5 * _Wind.xy, 0.0, 1.0); }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vec4(1.0); }\n#endif\n";

struct Vertex
{
    float x, y, z;
};

class TreeWindGLESTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 32;
    void SetUp() override
    {
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        InitializeWindPropertyIds();
        CreateWindZoneList();
        InitializeSpeedTreeWindRuntime();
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
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "TreeWind";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, kProgram, std::strlen(kProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        // A quad over x in [-0.75, -0.25], the full height.
        const Vertex v[4] = {{-0.75f, -1, 0}, {-0.25f, -1, 0}, {-0.25f, 1, 0}, {-0.75f, 1, 0}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), indices, sizeof(indices), vertexBuffer, indexBuffer);
        declaration = glesdraw_tests::DeclareVertex(*device, false, false);
    }
    void TearDown() override
    {
        for (WindZone* zone : zones)
            zone->RemoveFromManager();
        terraintestsupport::DestroyObjects(ids);
        if (device != nullptr)
            glesdraw_tests::ReleaseDrawObjects(*device, program, params, vertexBuffer, indexBuffer, backBuffer);
        CleanupSpeedTreeWindRuntime();
        DestroyWindZoneList();
        GfxTest::TearDown();
    }
    // The lit columns of the middle row after drawing with the renderer's sheet.
    std::vector<int> LitColumns(const ShaderPropertySheet* sheet)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        bool missing = false;
        PrepareValues(*params, nullptr, sheet, blob, nullptr, &missing);
        glesdraw_tests::SetPassProgram(*device, program, params, blob.data());
        const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
        const DrawBuffersRange range = glesdraw_tests::TriangleRange(6, 4);
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x1);
        const std::vector<uint8_t> pixels = glesdraw_tests::ReadBack(*device, kSize);
        std::vector<int> lit;
        const int row = kSize / 2;
        for (int x = 0; x < kSize; ++x)
        {
            const uint8_t* px = &pixels[(size_t(row) * kSize + size_t(x)) * 4];
            if (px[0] > 200 && px[3] > 200)
                lit.push_back(x);
        }
        return lit;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    std::vector<int32_t> ids;
    std::vector<WindZone*> zones;
};

TEST_F(TreeWindGLESTest, QuadShiftsRightWhenAZoneBlowsAlongX)
{
    GameObject* treeObject = terraintestsupport::MakeGameObject("tree");
    ids.push_back(treeObject->GetInstanceID());
    MeshRenderer* renderer =
        static_cast<MeshRenderer*>(AddComponent(*treeObject, MeshRenderer::GetTypeStatic(), nullptr, nullptr));
    Tree* tree = static_cast<Tree*>(AddComponent(*treeObject, Tree::GetTypeStatic(), nullptr, nullptr));

    tree->OnWillRenderObject();
    const std::vector<int> calm = LitColumns(renderer->GetCustomProperties());
    ASSERT_FALSE(calm.empty());
    // Columns 4..11 of 32: x from -0.75 to -0.25.
    EXPECT_GE(calm.front(), 3);
    EXPECT_LE(calm.back(), 12);

    GameObject* windObject = terraintestsupport::MakeGameObject("wind");
    ids.push_back(windObject->GetInstanceID());
    windObject->QueryTransform()->SetRotation(EulerToQuaternion(Vector3f(0.0f, 1.5707964f, 0.0f)));
    WindZone* zone = static_cast<WindZone*>(AddComponent(*windObject, WindZone::GetTypeStatic(), nullptr, nullptr));
    zone->SetWindPulseMagnitude(0.0f);
    zone->SetWindMain(1.0f);
    if (!zone->GetLink().IsLinked())
        zone->AddToManager();
    zones.push_back(zone);

    tree->OnWillRenderObject();
    const std::vector<int> windy = LitColumns(renderer->GetCustomProperties());
    ASSERT_FALSE(windy.empty());
    // Half of the wind's x (1) moves the quad by 0.5, a quarter of the target: 8 columns.
    EXPECT_NEAR(windy.front() - calm.front(), 8, 1);
    EXPECT_NEAR(windy.back() - calm.back(), 8, 1);
    EXPECT_EQ(windy.size(), calm.size());
}
} // namespace treewindglestests
