// Particle geometry jobs behind the threaded device: the batch's jobs are scheduled through the
// command stream and run on job workers for the worker thread's device; the geometry drawn is
// byte for byte what the direct device draws, and the jobs give every buffer reference back.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/object/ClassTypes.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/device/threaded/ThreadedTestSupport.h"
#include "tests/engine/particles/render/ParticleRenderTestSupport.h"

namespace particlethreadedgeometrytests
{
int32_t MetalAPI()
{
    return 4;
}
int32_t FourProcessors()
{
    return 4;
}

class ParticleThreadedGeometryTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        CreateJobSystem();
    }
    void TearDown() override
    {
        for (ParticleSystemRenderer* r : renderers)
            particlerender_tests::DestroyObjectOf(r);
        DestroyJobSystem();
        GfxTest::TearDown();
    }
    // Three billboard systems of 5, 20000 and 7 particles and a mesh-mode system of 3000 (two
    // vertex chunks of a 24-vertex mesh), made anew (renderers keep vertex formats of the format
    // table, which is remade for every device), drawn through a device of the mode; answers the
    // geometry the recording device drew.
    std::vector<std::string> DrawnWith(GfxThreadingMode mode)
    {
        const size_t counts[4] = {5, 20000, 7, 3000};
        for (size_t k = 0; k < 4; ++k)
        {
            ParticleSystemRenderer* r = particlerender_tests::MakeSystemObject("Threaded");
            renderers.push_back(r);
            std::vector<Vector3f> positions;
            for (size_t i = 0; i < counts[k]; ++i)
                positions.push_back(Vector3f(float(i % 100) * 0.1f - 5.0f, float(i / 100) * 0.05f - 5.0f, float(k)));
            particlerender_tests::SetParticles(*particlerender_tests::SystemOf(*r), positions.size(), positions.data(),
                                               0.1f + 0.05f * float(k), ColorRGBA32(uint8_t(80 * k), 100, 200, 255));
        }
        renderers[1]->GetSettings().m_RenderMode = kParticleRenderStretched;
        renderers[2]->GetSettings().m_SortMode = 1;
        std::vector<Vector3f> box;
        std::vector<uint16_t> triangles;
        for (int i = 0; i < 24; ++i)
            box.push_back(Vector3f(float(i % 2), float(i / 2 % 2), float(i / 4) * 0.2f));
        for (int i = 0; i < 36; ++i)
            triangles.push_back(uint16_t((i * 5) % 24));
        mesh = static_cast<Mesh*>(particlerender_tests::Produce(TypeStorage::Mesh));
        mesh->SetVertices(box.data(), box.size());
        mesh->SetSubMeshCount(1, false);
        mesh->SetIndicesFrom16(triangles.data(), 36, 0, kMeshTopologyTriangles, true);
        renderers[3]->SetMeshID(0, mesh->GetInstanceID());
        renderers[3]->UpdateCachedMeshes();
        renderers[3]->GetSettings().m_RenderMode = kParticleRenderMesh;
        renderers[3]->GetSettings().m_SortMode = 1;
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = &MetalAPI;
        platform.getProcessorCount = &FourProcessors;
        SetGfxPlatformFunctions(platform);
        RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* {
            threaded_tests::DataRecordingDevice* d = QUARN_NEW(threaded_tests::DataRecordingDevice, kMemGfxDevice)();
            d->noteDrawnGeometry = true;
            return d;
        });
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        FillMeshModuleHooks(hooks);
        FillGfxDeviceClientModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        SetGfxThreadingMode(mode);
        GfxDevice* device = InitializeGfxDevice(0);
        EXPECT_NE(device, nullptr);
        if (device == nullptr)
            return {};
        std::vector<BaseRenderer*> nodes(renderers.begin(), renderers.end());
        Matrix4x4f view;
        view.SetIdentity();
        view.Get(2, 2) = -1.0f;
        view.Get(2, 3) = -5.0f;
        ParticleBatchCamera camera;
        camera.orthographic = true;
        camera.farClip = 100.0f;
        camera.farPlaneWidth = 20.0f;
        PrepareParticleBatchWithView(nodes.data(), int(nodes.size()), camera, view);
        std::vector<RenderNode> renderNodes(renderers.size());
        std::vector<ParticleNodeData> data(renderers.size());
        std::vector<uint32_t> indices(renderers.size()), subsets(renderers.size(), 0);
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            std::memset(static_cast<void*>(&renderNodes[i]), 0, sizeof(RenderNode));
            renderers[i]->FillNodeData(renderNodes[i], &data[i]);
            indices[i] = uint32_t(i);
        }
        RenderNodeDrawContext ctx;
        ctx.device = device;
        ctx.channelMask = 0x0D;
        ctx.subMeshes = subsets.data();
        renderNodes[0].drawBatch(renderNodes.data(), indices.data(), 3, &ctx);
        renderNodes[3].drawBatch(renderNodes.data(), indices.data() + 3, 1, &ctx);
        EXPECT_EQ(GetParticleDrawCounters().drawCalls, 2u);
        // Waits until the worker replayed everything (a direct device flushes at once).
        device->FlushRendering();
        WaitForParticleGeometryJobs();
        threaded_tests::DataRecordingDevice* real = static_cast<threaded_tests::DataRecordingDevice*>(GetRealGfxDevice());
        std::vector<std::string> drawn;
        for (const std::string& line : real->DataLog())
            if (line.rfind("Drawn:", 0) == 0)
                drawn.push_back(line);
        device->CompletePendingDynamicVBOGeometryJob();
        // Every job handed its buffer reference back.
        for (ParticleSystemRenderer* r : renderers)
        {
            EXPECT_EQ(particlerender_tests::SystemOf(*r)->GetParticles().refCount.load(), 1);
            particlerender_tests::DestroyObjectOf(r);
        }
        renderers.clear();
        // The jobs gave the mesh's shared data back too.
        EXPECT_EQ(mesh->GetSharedData().refCount.load(), 1);
        particlerender_tests::Destroy(mesh);
        mesh = nullptr;
        CleanupMeshVertexFormatManager();
        InitializeMeshVertexFormatManager();
        DestroyGfxDevice();
        ResetGfxDeviceGlobalsForTests();
        return drawn;
    }
    std::vector<ParticleSystemRenderer*> renderers;
    Mesh* mesh = nullptr;
};
} // namespace particlethreadedgeometrytests

using particlethreadedgeometrytests::ParticleThreadedGeometryTest;

TEST_F(ParticleThreadedGeometryTest, ThreadedDeviceDrawsTheSameGeometryAsTheDirectOne)
{
    const std::vector<std::string> direct = DrawnWith(kGfxThreadingModeDirect);
    ASSERT_FALSE(direct.empty());
    for (int pass = 0; pass < 3; ++pass)
    {
        const std::vector<std::string> threaded = DrawnWith(kGfxThreadingModeMultiThreaded);
        EXPECT_EQ(threaded, direct) << pass;
    }
}
