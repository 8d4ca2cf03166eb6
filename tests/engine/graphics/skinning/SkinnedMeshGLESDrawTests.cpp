// A skinned bar drawn on the OpenGL ES device (llvmpipe, surfaceless): the upper bone turned a
// quarter clockwise bends the top of the bar to the right, and the pixels read back show it
// there and not above the middle. The first draw skins the renderer alone (its first draw); a
// later frame is skinned by the frame's batch into the mapped buffer and drawn after the write ends.
// Several renderers skinned on worker threads while the main thread refreshes bounds on jobs
// and draws them one by one (the run under the thread sanitizer covers these hand-offs).
#include <gtest/gtest.h>
#include <cmath>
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
#include "engine/graphics/renderer/RendererUpdateTable.h"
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
        SetProcessorCountOverride(4); // three workers, whatever the machine has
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
            SetProcessorCountOverride(0);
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

TEST_F(SkinnedMeshGLESDrawTest, BatchOnWorkersWritesEveryRendererWhileTheMainThreadDraws)
{
    ASSERT_GE(GetJobQueueThreadCount(), 2u);
    skinning_support::SkinnedWorld world;
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    const int kRigs = 12;
    std::vector<skinning_support::SkinnedWorld::Rig> rigs;
    for (int i = 0; i < kRigs; ++i)
    {
        rigs.push_back(world.MakeRig());
        rigs.back().renderer->GetTransformInfo().worldMatrix.SetIdentity();
        rigs.back().renderer->SetUpdateWhenOffscreen(true); // exact bounds from the bones
        manager->RegisterRenderer(*rigs.back().renderer);
        manager->SetVisible(*rigs.back().renderer, true);
    }
    const RendererUpdateEntry& entry = RendererUpdateTable::Get()->GetEntry(kRendererSkinnedMesh);
    ASSERT_NE(entry.frameHook, nullptr);
    SetPlayerRenderingEnabled(true);
    for (int frame = 0; frame < 4; ++frame)
    {
        // Every other rig bent, alternating by frame.
        for (int i = 0; i < kRigs; ++i)
            rigs[size_t(i)].bone1->QueryComponent<Transform>()->SetLocalRotation(
                (i + frame) % 2 == 0 ? skinning_support::TurnClockwise() : Quaternionf(0, 0, 0, 1));
        // The frame's renderer update first (bounds on the workers once the renderers have
        // records; the skinned buffers swap for motion vectors), then the skin batch, then the draws.
        entry.frameHook(nullptr, 20 + frame);
        RendererUpdateContext* context = entry.createContext(nullptr, kMemRenderer);
        context->frame = 20 + frame;
        entry.destroyContext(context, kMemRenderer);
        UpdateAllSkinnedMeshes();
        for (int i = 0; i < kRigs; ++i)
            EXPECT_NE(rigs[size_t(i)].renderer->GetWriteHandle(), 0u) << i;
        for (int i = 0; i < kRigs; ++i)
        {
            bool emitted = false;
            std::vector<uint8_t> pixels = Draw(*rigs[size_t(i)].renderer, emitted);
            ASSERT_TRUE(emitted);
            EXPECT_EQ(rigs[size_t(i)].renderer->GetWriteHandle(), 0u);
            const bool bent = (i + frame) % 2 == 0;
            EXPECT_TRUE(Green(pixels, 0.0f, -0.5f)) << frame << " " << i;
            EXPECT_EQ(Green(pixels, 0.65f, 0.0f), bent) << frame << " " << i;
            EXPECT_EQ(Green(pixels, 0.0f, 0.6f), !bent) << frame << " " << i;
        }
        if (frame > 0) // bent rigs reach x = 0.8 in the bounds refreshed on the jobs
            for (int i = 0; i < kRigs; ++i)
            {
                const AABB& box = rigs[size_t(i)].renderer->GetTransformInfo().worldAABB;
                EXPECT_NEAR(box.center.x + box.extent.x, (i + frame) % 2 == 0 ? 0.8f : 0.1f, 1e-4f) << frame << " " << i;
            }
    }
    // Freed in reverse, so that the next test's renderers get the lowest indices again.
    for (size_t i = rigs.size(); i > 0; --i)
        manager->UnregisterRenderer(*rigs[i - 1].renderer);
    for (auto& rig : rigs)
    {
        DestroyObjectImmediate(rig.root, true);
        rig.mesh->UnloadFromGfxDevice();
    }
}

// A blend shape moving the bar's top row 0.6 to the right, weighted by a script from 0 to past
// 100 and NaN, skinned by the frame's batch on the workers: the pixels show the top sheared by
// the weight's fraction (at most the whole shape), the lower half where it was.
TEST_F(SkinnedMeshGLESDrawTest, BlendShapeWeightsShearTheBarByTheirFractionOnTheWorkers)
{
    skinning_support::SkinnedWorld world;
    auto rig = world.MakeRig();
    BlendShapeData& shapes = rig.mesh->GetBlendShapeDataForWrite();
    for (uint32_t v : {4u, 5u})
        shapes.vertices.push_back(BlendShapeVertex{Vector3f(0.6f, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0), v});
    shapes.shapes.push_back(MeshBlendShape{0, 2, false, false});
    shapes.fullWeights.push_back(100.0f);
    MeshBlendShapeChannel channel;
    channel.name = "lean";
    channel.nameHash = 0;
    channel.frameIndex = 0;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    rig.renderer->SetMesh(rig.mesh);
    rig.renderer->GetTransformInfo().worldMatrix.SetIdentity();
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    manager->RegisterRenderer(*rig.renderer);
    manager->SetVisible(*rig.renderer, true);
    SetPlayerRenderingEnabled(true);
    struct Row
    {
        float weight;
        float shift; // of the top row
    };
    const Row rows[] = {{0, 0}, {100, 0.6f}, {50, 0.3f}, {250, 0.6f}, {-50, 0}, {std::nanf(""), 0}, {75, 0.45f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.weight);
        rig.renderer->SetBlendShapeWeight(0, row.weight);
        UpdateAllSkinnedMeshes();
        EXPECT_NE(rig.renderer->GetWriteHandle(), 0u); // a CPU skin is pending
        bool emitted = false;
        std::vector<uint8_t> pixels = Draw(*rig.renderer, emitted);
        ASSERT_TRUE(emitted);
        EXPECT_TRUE(Green(pixels, 0.0f, -0.5f));
        // At y = 0.7 the bar's middle is at 7/8 of the top's shift.
        const float x = row.shift * 0.875f;
        EXPECT_TRUE(Green(pixels, x, 0.7f)) << "the bar's top at x = " << x;
        EXPECT_FALSE(Green(pixels, row.shift > 0.25f ? 0.0f : 0.45f, 0.7f));
    }
    manager->UnregisterRenderer(*rig.renderer);
    DestroyObjectImmediate(rig.root, true);
    rig.mesh->UnloadFromGfxDevice();
}

// A crowd: more renderers in one batch than the batch keeps on its stack (41), each bent or
// straight by its own bone and shape, each drawn as its own pose.
TEST_F(SkinnedMeshGLESDrawTest, ACrowdLargerThanTheBatchsStackRecordsDrawsEachItsOwnPose)
{
    skinning_support::SkinnedWorld world;
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    SetPlayerRenderingEnabled(true);
    for (int crowd : {41, 42, 120})
    {
        SCOPED_TRACE(crowd);
        std::vector<skinning_support::SkinnedWorld::Rig> rigs;
        for (int i = 0; i < crowd; ++i)
        {
            rigs.push_back(world.MakeRig());
            auto& rig = rigs.back();
            rig.renderer->GetTransformInfo().worldMatrix.SetIdentity();
            manager->RegisterRenderer(*rig.renderer);
            manager->SetVisible(*rig.renderer, true);
            rig.bone1->QueryComponent<Transform>()->SetLocalRotation(i % 3 == 0 ? skinning_support::TurnClockwise()
                                                                                : Quaternionf(0, 0, 0, 1));
        }
        // The first draw of each skins it alone; the frame after is the batch's.
        for (auto& rig : rigs)
        {
            bool emitted = false;
            Draw(*rig.renderer, emitted);
            ASSERT_TRUE(emitted);
        }
        for (int i = 0; i < crowd; ++i)
            rigs[size_t(i)].bone1->QueryComponent<Transform>()->SetLocalRotation(
                i % 3 == 1 ? skinning_support::TurnClockwise() : Quaternionf(0, 0, 0, 1));
        UpdateAllSkinnedMeshes();
        for (int i = 0; i < crowd; ++i)
        {
            EXPECT_NE(rigs[size_t(i)].renderer->GetWriteHandle(), 0u) << i;
            bool emitted = false;
            std::vector<uint8_t> pixels = Draw(*rigs[size_t(i)].renderer, emitted);
            ASSERT_TRUE(emitted);
            const bool bent = i % 3 == 1;
            EXPECT_TRUE(Green(pixels, 0.0f, -0.5f)) << i;
            EXPECT_EQ(Green(pixels, 0.65f, 0.0f), bent) << i;
            EXPECT_EQ(Green(pixels, 0.0f, 0.6f), !bent) << i;
        }
        for (size_t i = rigs.size(); i > 0; --i)
            manager->UnregisterRenderer(*rigs[i - 1].renderer);
        for (auto& rig : rigs)
        {
            DestroyObjectImmediate(rig.root, true);
            rig.mesh->UnloadFromGfxDevice();
        }
    }
}
