// The terrain module's start-up data: its shader property names resolved in their groups, the
// two module-wide objects registered in order and made and released by their pairs, and the
// gradient noise terrain code uses.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/memory/MemoryPool.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/terrain/TerrainModule.h"

namespace terrainmoduletests
{
TEST(TerrainModuleTest, ShaderPropertyIdsResolveToTheirNames)
{
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    using namespace terrainids;
    // The three "_MainTex" users read the same id.
    EXPECT_NE(kDetailPrototypeMainTex.index, -1);
    EXPECT_EQ(kDetailPrototypeMainTex.index, kDetailMainTex.index);
    EXPECT_EQ(kDetailMainTex.index, kSharedMainTex.index);
    EXPECT_EQ(kSharedMainTex.index, FastPropertyName::FromName("_MainTex"));
    struct Case
    {
        const FastPropertyName* id;
        const char* name;
    };
    const Case cases[] = {{&kDetailCutoff, "_Cutoff"},          {&kDetailWaveAndDistance, "_WaveAndDistance"},
                          {&kDetailCameraUp, "_CameraUp"},      {&kSplatControl, "_Control"},
                          {&kSplatMetallicTex, "_MetallicTex"}, {&kSplat[0], "_Splat0"},
                          {&kSplatNormal[3], "_Normal3"},       {&kSplatSpecular[1], "_Specular1"},
                          {&kSplatMetallic[2], "_Metallic2"},   {&kSplatSmoothness[3], "_Smoothness3"},
                          {&kTreeWind, "_Wind"},                {&kTreeWindQuality, "_WindQuality"}};
    for (const Case& c : cases)
    {
        ASSERT_NE(c.id->index, -1) << c.name;
        EXPECT_STREQ(FastPropertyName::GetName(c.id->index), c.name);
    }
}

TEST(TerrainModuleTest, StartUpPairsAreRegisteredInOrderAndMakeTheirObjects)
{
    namespace d = terrainmodule_detail;
    RuntimeInitializeTable& table = RegisterRuntimeInitializeAndCleanup::GetTable();
    int pool = -1, records = -1;
    for (int32_t i = 0; i < table.GetCount(); ++i)
    {
        const RuntimeInitializeRecord& r = table.GetRecord(i);
        if (r.initialize == &d::CreateNodeRendererPool && r.cleanup == &d::DestroyNodeRendererPool)
        {
            EXPECT_EQ(r.order, -1);
            pool = i;
        }
        if (r.initialize == &d::CreateSmallRecords && r.cleanup == &d::DestroySmallRecords)
        {
            EXPECT_EQ(r.order, 0);
            records = i;
        }
    }
    ASSERT_NE(pool, -1);
    ASSERT_GT(records, pool);

    EXPECT_EQ(GetQuadTreeNodeRendererPool(), nullptr);
    d::CreateNodeRendererPool(nullptr);
    ASSERT_NE(GetQuadTreeNodeRendererPool(), nullptr);
    void* block = GetQuadTreeNodeRendererPool()->Allocate();
    EXPECT_NE(block, nullptr);
    GetQuadTreeNodeRendererPool()->Deallocate(block);
    d::DestroyNodeRendererPool(nullptr);
    EXPECT_EQ(GetQuadTreeNodeRendererPool(), nullptr);

    d::CreateSmallRecords(nullptr);
    for (int i = 0; i < kTerrainSmallRecordCount; ++i)
    {
        ASSERT_NE(GetTerrainSmallRecord(i), nullptr);
        EXPECT_EQ(GetTerrainSmallRecord(i)->value, 0);
        EXPECT_EQ(GetTerrainSmallRecord(i)->data, nullptr);
    }
    EXPECT_EQ(GetTerrainSmallRecord(16), nullptr);
    d::DestroySmallRecords(nullptr);
    EXPECT_EQ(GetTerrainSmallRecord(0), nullptr);
}

TEST(TerrainModuleTest, GradientNoiseIsZeroOnWholeNumbersAndSymmetric)
{
    for (int x = -3; x <= 3; ++x)
        for (int y = -2; y <= 5; ++y)
            EXPECT_EQ(QuarnEngine::ImprovedPerlinNoise2D(float(x), float(y)), 0.0f);
    EXPECT_EQ(QuarnEngine::ImprovedPerlinNoise2D(0.5f, 0.5f), QuarnEngine::ImprovedPerlinNoise2D(-0.5f, -0.5f));
    EXPECT_EQ(QuarnEngine::ImprovedPerlinNoise2D(-1.25f, 3.5f), QuarnEngine::ImprovedPerlinNoise2D(1.25f, 3.5f));
    EXPECT_NE(QuarnEngine::ImprovedPerlinNoise2D(0.3f, 0.7f), 0.0f);
}
} // namespace terrainmoduletests
