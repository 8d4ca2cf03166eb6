// The first scene's GI folder: every file the sample writes is read back by the run time's readers,
// and the system it describes solves: light on the floor reaches the ceiling after two updates.
#include <gtest/gtest.h>
#include "engine/files/FileSystem.h"
#include "engine/lighting/gi/GIDataFiles.h"
#include "engine/lighting/gi/GIDataStore.h"
#include "engine/lighting/gi/GIKitGlue.h"
#include "engine/lighting/gi/QuarnGPUTexture.h"
#include "platform/gikit/GiData.h"
#include "platform/gikit/GiSolver.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tools/sample/SampleGI.h"

namespace
{
TEST(SampleGI, FirstSceneGIFolderLoadsAndSolves)
{
    // Run alone, no engine has made the file registry yet.
    const bool ownFileSystem = GetFileSystemPointer() == nullptr;
    if (ownFileSystem)
        CreateFileSystem();
    GIKitAllocator allocator;
    InstallGIKit(&allocator);
    sampletest::TempFolder folder;
    ASSERT_TRUE(samplecontent::WriteSampleGIData(folder.Root()));
    const core::string gi = (folder.Root() + "/" + samplecontent::kSampleGIFolder).c_str();
    {
        GIDataStore store;
        for (GIDataKind kind : {kGIInputWorkspace, kGIVisibility, kGISystemCore, kGIRGBXTexture, kGITexelGrid, kGIMaterialData})
            EXPECT_TRUE(ReadGIDataFile(store, kind, gi, samplecontent::SampleGISystemHash())) << kind;
        for (GIDataKind kind : {kGIProbeSetCore, kGIProbePositions})
            EXPECT_TRUE(ReadGIDataFile(store, kind, gi, samplecontent::SampleGIProbeSetHash())) << kind;
        RadiosityData& r = store.m_RadiosityData[samplecontent::SampleGISystemHash()];
        ASSERT_TRUE(AllocateRadiosityBuffers(r));
        EXPECT_EQ(r.radSystemCore->GetFields().guid.A, samplecontent::SampleGIInputSystemHash().hashData.u64[0]);
        EXPECT_EQ(store.m_ProbeSetData[samplecontent::SampleGIProbeSetHash()].positions->positions.size(), 2u);

        std::vector<uint32_t> image(8 * 4, 0);
        Enlighten::UpdateManagerProperties properties;
        auto* manager = Geo::GeoNew<Enlighten::CpuUpdateManager>("SampleGIManager", properties);
        QuarnGPUTexture* irradiance = CreateGPUTexture(QuarnGPUTextureUpdater::Create(11, 32, 8, 4, image.data(), 1, 0, nullptr));
        Enlighten::IGpuTexture* textures[2] = {irradiance, nullptr};
        Enlighten::SystemSolutionSpace* space =
            manager->AllocateSystemSolutionSpace(r.radSystemCore, textures, Enlighten::kIrradianceOutputRGB9E5);
        Enlighten::BaseSystem* system = manager->AllocateSystem(space, r.inputWorkspace, r.visibilityData);
        ASSERT_NE(system, nullptr);
        manager->EnqueueAddSystem(system);
        Enlighten::UpdateAlbedoBuffer(r.dynamicMaterialWorkspace, nullptr, 0, 0, r.albedoBuffer);
        manager->Enqueue<Enlighten::SetParameterCommand<Enlighten::BaseSystem, Enlighten::SystemAlbedoData>>(
            system->GetGuid(), &Enlighten::SetSystemAlbedoDataOperation,
            Enlighten::SystemAlbedoData{nullptr, nullptr, r.albedoBuffer, r.emissiveBuffer, 0, 1});
        Enlighten::DirectionalLight sun{{0, -1, 0, 0}, {1, 1, 1, 1}, -1};
        manager->Enqueue<Enlighten::UpdateLightCommandGeneric<Enlighten::DirectionalLight>>(sun, Geo::GeoGuid{1, 1}, uint8_t(1));
        manager->Update();
        manager->Update();
        float ceiling[3], floor[3];
        Enlighten::DecodeRGB9E5(image[1 * 8 + 5], ceiling); // the ceiling's texels are x 4..7
        Enlighten::DecodeRGB9E5(image[1 * 8 + 1], floor);
        EXPECT_GT(ceiling[0], 0.01f);
        EXPECT_GT(ceiling[0], ceiling[2]); // the warm floor's colour
        EXPECT_EQ(floor[0], 0.0f);         // nothing lit the ceiling in the first update
        manager->Release();
        irradiance->Release();
    }
    RemoveGIKit();
    if (ownFileSystem)
        DestroyFileSystem();
}
} // namespace
