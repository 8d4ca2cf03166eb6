// The sample's generated material ("Sample Generated Tiles") as the sample's writer stores it,
// loaded back through the persistent manager with the procedural material system on the OpenGL
// ES device (surfaceless Mesa): generated at load (loading behaviour 4), its outputs drawn and
// read back against the package's closed forms, then loaded again from its cache files with
// nothing asked of the kit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "engine/graphics/procedural/ProceduralMaterial.h"
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/procedural/SubstanceSystem.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"
#include "tools/sample/SampleProcedural.h"
#include "tools/sample/SampleProceduralPackage.h"

namespace sampleprocedural_tests
{
// Generation passes, and whether each asked the kit for anything.
struct PassLog
{
    int passes = 0;
    std::vector<size_t> outputs;
    std::vector<bool> fromCacheOnly;
};
PassLog* gPasses = nullptr;

bool CountingGenerate(ProceduralMaterialData& record)
{
    std::map<int32_t, SubstanceOutputImage>& jobs = GetSubstanceSystem()->GetJobOutputs();
    GetSubstanceSystem()->GetOutputMap().clear();
    const bool result = record.Generate(jobs);
    if (gPasses != nullptr)
    {
        ++gPasses->passes;
        gPasses->outputs.push_back(jobs.size());
        gPasses->fromCacheOnly.push_back(GetSubstanceSystem()->GetOutputMap().empty());
    }
    return result;
}

template <class T>
T* ReadAs(long long localID)
{
    PersistentManager& pm = GetPersistentManager();
    Object* o = pm.ReadObject(pm.GetInstanceIDFromPathAndLocalID(samplecontent::kSampleProceduralFile, localID));
    return o != nullptr && o->IsDerivedFrom(TypeOf<T>()) ? static_cast<T*>(o) : nullptr;
}

class SampleGeneratedTiles : public texturedraw_tests::TextureDrawTest
{
protected:
    void SetUp() override
    {
        TextureDrawTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        char pattern[] = "/tmp/quarn-sampleproc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        const std::string data = root + "/Data";
        ASSERT_TRUE(CreateDirectoryRecursive(core::string(data.c_str())));
        // The system made after the device: its worker waits on the device's fences.
        DestroySubstanceSystem();
        CreateSubstanceSystem();
        InstallProceduralMaterialBehaviours();
        GetProceduralMaterialHooks().generate = &CountingGenerate;
        gPasses = &passes;
        SetCacheLibraryPath((root + "/Library").c_str());
        ResetAssetBundleCacheForTests();
        ASSERT_TRUE(samplecontent::WriteSampleProceduralAssets(data));
        GetPersistentManager().AddSearchRoot(data.c_str());
    }
    void TearDown() override
    {
        if (GetSubstanceSystem() != nullptr)
            GetSubstanceSystem()->WaitForAll();
        if (!root.empty())
        {
            GetPersistentManager().UnloadStream(samplecontent::kSampleProceduralFile);
            DestroySubstanceSystem();
            CreateSubstanceSystem();
            GetProceduralMaterialHooks() = ProceduralMaterialHooks();
            InstallProceduralMaterialBehaviours();
            gPasses = nullptr;
            ResetAssetBundleCacheForTests();
            SetCacheLibraryPath("");
            DeleteFileOrDirectory(core::string(root.c_str()));
        }
        TextureDrawTest::TearDown();
    }
    ProceduralTexture* Output(ProceduralMaterial& m, size_t i)
    {
        return i < m.m_Textures.size()
                   ? static_cast<ProceduralTexture*>(FindObjectInInstanceIDMap(m.m_Textures[i].GetInstanceID()))
                   : nullptr;
    }
    // Loads the material (its loading behaviour queues it at once) and waits for its outputs.
    ProceduralMaterial* Load()
    {
        ProceduralMaterial* m = ReadAs<ProceduralMaterial>(samplecontent::kSampleGeneratedMaterialLocalID);
        if (m != nullptr)
            GetSubstanceSystem()->WaitForAll();
        return m;
    }
    // Pixel (x, y) of the 16 x 16 draw shows texel (2x + 1, 2y + 1) of a 32 x 32 output.
    static void ExpectPixel(const std::vector<uint8_t>& pixels, int x, int y, const uint8_t want[3], const char* what)
    {
        const uint8_t* got = &pixels[(size_t(y) * kSize + x) * 4];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(got[c]), int(want[c]), 2) << what << " at " << x << "," << y << " channel " << c;
    }
    // The package's tiles: a checker of 8-texel cells, white where the cell sum is even.
    void ExpectTiles(ProceduralTexture& tiles)
    {
        ASSERT_TRUE(tiles.IsGenerated());
        ASSERT_EQ(tiles.GetDataWidth(), 32);
        const std::vector<uint8_t> pixels = Draw(tiles);
        const uint8_t light[3] = {255, 255, 255}, dark[3] = {96, 96, 120};
        for (int y = 0; y < kSize; y += 3)
            for (int x = 0; x < kSize; x += 3)
                ExpectPixel(pixels, x, y, ((x / 4 + y / 4) & 1) != 0 ? dark : light, "tiles");
    }
    // The tint (1, 0.85, 0.6) times the detail image's stripes (white on the left half, 128
    // grey on the right), away from the stripes' border.
    void ExpectTinted(ProceduralTexture& tinted)
    {
        ASSERT_TRUE(tinted.IsGenerated());
        const std::vector<uint8_t> pixels = Draw(tinted);
        const uint8_t left[3] = {255, 217, 153}, right[3] = {128, 109, 77};
        for (int y = 0; y < kSize; y += 5)
        {
            ExpectPixel(pixels, 1, y, left, "tinted, left");
            ExpectPixel(pixels, 5, y, left, "tinted, left");
            ExpectPixel(pixels, 10, y, right, "tinted, right");
            ExpectPixel(pixels, 14, y, right, "tinted, right");
        }
    }
    std::string root;
    PassLog passes;
};

TEST_F(SampleGeneratedTiles, GeneratesAtLoadAndReadsItsCacheFilesOnTheNextLoad)
{
    ProceduralMaterial* m = Load();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->GetName()), "Sample Generated Tiles");
    ASSERT_EQ(m->m_Textures.size(), 3u);
    ASSERT_EQ(passes.passes, 1);
    EXPECT_FALSE(passes.fromCacheOnly[0]);
    EXPECT_EQ(passes.outputs[0], 3u);
    ExpectTiles(*Output(*m, 0));
    ExpectTinted(*Output(*m, 2));
    // The normal map from the noise: generated at the output size.
    ProceduralTexture* bumps = Output(*m, 1);
    EXPECT_TRUE(bumps->IsGenerated());
    EXPECT_EQ(bumps->GetDataWidth(), 32);
    const std::string folder(m->GetData().CacheFolder().c_str());
    ASSERT_FALSE(folder.empty());
    for (uint32_t output : {sample::kSampleProceduralTilesOutput, sample::kSampleProceduralBumpsOutput,
                            samplecontent::kSampleGeneratedTintedOutput})
    {
        struct stat st;
        EXPECT_EQ(stat((folder + "/" + std::to_string(output) + ".cache").c_str(), &st), 0) << output;
    }

    // The next start: every output comes from its file, the kit computes nothing.
    std::vector<int32_t> ids;
    for (const PPtr<ProceduralTexture>& t : m->m_Textures)
        ids.push_back(t.GetInstanceID());
    ids.push_back(m->GetInstanceID());
    for (int32_t id : ids)
        DeleteObject(FindObjectInInstanceIDMap(id));
    // Forgets the destroyed objects, so they are read from the file again.
    GetPersistentManager().UnloadStream(samplecontent::kSampleProceduralFile);
    passes = PassLog();
    m = Load();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(passes.passes, 1);
    EXPECT_TRUE(passes.fromCacheOnly[0]);
    EXPECT_EQ(passes.outputs[0], 3u);
    ExpectTiles(*Output(*m, 0));
    ExpectTinted(*Output(*m, 2));
}

// The detail texture destroyed before the material binds it: its input feeds transparent black,
// so the tinted output is black while the tiles stay as they are.
TEST_F(SampleGeneratedTiles, ADestroyedDetailImageFeedsTransparentBlack)
{
    Texture2D* detail = ReadAs<Texture2D>(samplecontent::kSampleGeneratedDetailLocalID);
    ASSERT_NE(detail, nullptr);
    DeleteObject(detail);
    ProceduralMaterial* m = Load();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetData().textureInputs.size(), 1u);
    EXPECT_EQ(m->GetData().textureInputs[0].textureID, 0);
    ASSERT_EQ(passes.passes, 1);
    ExpectTiles(*Output(*m, 0));
    const std::vector<uint8_t> pixels = Draw(*Output(*m, 2));
    const uint8_t black[3] = {0, 0, 0};
    for (int y = 1; y < kSize; y += 5)
        for (int x = 1; x < kSize; x += 5)
            ExpectPixel(pixels, x, y, black, "tinted without its image");
}
} // namespace sampleprocedural_tests
