// A skinned bar drawn on the OpenGL ES device (llvmpipe, surfaceless): the upper bone turned a
// quarter clockwise bends the top of the bar to the right, and the pixels read back show it
// there and not above the middle. The first draw skins the renderer alone (its first draw); a
// later frame is skinned by the frame's batch into the mapped buffer and drawn after the write ends.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/skinning/SkinningDispatch.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/skinning/SkinningTestSupport.h"

namespace skinnedmeshglesdraw_tests
{
// Positions as given (the skin is already in drawing space and the view is identity); green.
const char* const kProgram = "#ifdef VERTEX\n#version 300 es\n"
                             "in highp vec4 in_POSITION0;\n"
                             "void main() { gl_Position = vec4(in_POSITION0.xyz, 1.0); }\n#endif\n"
                             "#ifdef FRAGMENT\n#version 300 es\nlayout(location = 0) out mediump vec4 c;\n"
                             "void main() { c = vec4(0.0, 1.0, 0.0, 1.0); }\n#endif\n";
} // namespace skinnedmeshglesdraw_tests

class SkinnedMeshGLESDrawTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 64;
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
        CreateJobSystem();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "SkinnedBar";
        const char* source = skinnedmeshglesdraw_tests::kProgram;
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source, std::strlen(source), output);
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
            DestroyJobSystem();
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        GfxTest::TearDown();
    }

    // Emits the renderer's node, draws it into a cleared target and reads it back.
    std::vector<uint8_t> Draw(SkinnedMeshRenderer& renderer, bool& emitted)
    {
        LinearPageAllocator allocator(kMemRenderer);
        RenderNode node;
        std::memset(static_cast<void*>(&node), 0, sizeof(node));
        RenderNodeSource source{&renderer, 0.0f, 0, &allocator};
        emitted = renderer.AddAsRenderNode(&node, source) >= 0;
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
        glesdraw_tests::SetIdentityViewProjection(*device);
        if (emitted)
        {
            RenderNodeDrawContext context;
            context.device = device;
            context.channelMask = 1; // position
            node.drawSingle(node, &context);
            BaseRenderer::ReleaseRenderNode(node);
            node.cleanupCustomData(node);
        }
        return glesdraw_tests::ReadBack(*device, kSize);
    }
    static bool Green(const std::vector<uint8_t>& pixels, float x, float y)
    {
        const int px = int((x + 1.0f) * 0.5f * kSize);
        const int py = int((y + 1.0f) * 0.5f * kSize);
        const size_t i = (size_t(py) * kSize + size_t(px)) * 4;
        return pixels[i] < 16 && pixels[i + 1] > 240 && pixels[i + 3] > 240;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
};

TEST_F(SkinnedMeshGLESDrawTest, TurnedBoneBendsTheBarWhereThePixelsShowIt)
{
    skinning_support::SkinnedWorld world;
    auto rig = world.MakeRig();
    rig.renderer->GetTransformInfo().worldMatrix.SetIdentity();
    rig.bone1->QueryComponent<Transform>()->SetLocalRotation(skinning_support::TurnClockwise());

    bool emitted = false;
    std::vector<uint8_t> bent = Draw(*rig.renderer, emitted);
    ASSERT_TRUE(emitted);
    ASSERT_NE(rig.renderer->GetSkinnedBuffer(), nullptr);
    EXPECT_EQ(rig.renderer->GetWriteHandle(), 0u); // the write ended before the draw
    EXPECT_TRUE(Green(bent, 0.0f, -0.5f));  // the lower half stays
    EXPECT_TRUE(Green(bent, 0.65f, 0.0f));  // the top now points right
    EXPECT_FALSE(Green(bent, 0.0f, 0.6f));  // and is gone from above

    // The next frame: the bone turns back; the frame's batch skins the visible renderer into
    // its mapped buffer and the draw ends the write first.
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    manager->RegisterRenderer(*rig.renderer);
    manager->SetVisible(*rig.renderer, true);
    rig.bone1->QueryComponent<Transform>()->SetLocalRotation(Quaternionf(0, 0, 0, 1));
    SetPlayerRenderingEnabled(true);
    UpdateAllSkinnedMeshes();
    EXPECT_NE(rig.renderer->GetWriteHandle(), 0u); // a CPU skin is pending on the device
    std::vector<uint8_t> straight = Draw(*rig.renderer, emitted);
    ASSERT_TRUE(emitted);
    EXPECT_TRUE(Green(straight, 0.0f, -0.5f));
    EXPECT_TRUE(Green(straight, 0.0f, 0.6f));
    EXPECT_FALSE(Green(straight, 0.65f, 0.0f));

    manager->UnregisterRenderer(*rig.renderer);
    // The renderer goes (and its buffer with it) while the device still exists.
    DestroyObjectImmediate(rig.root, true);
    rig.mesh->UnloadFromGfxDevice();
}
