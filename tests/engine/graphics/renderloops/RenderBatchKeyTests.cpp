// The batch key comparison the render loops close batches on.
#include <gtest/gtest.h>
#include "engine/graphics/renderloops/RenderBatchKey.h"

namespace renderbatchkey_tests
{
// Distinct addresses standing for materials, passes and meshes.
int g_Anchors[6];
int& kMaterialA = g_Anchors[0];
int& kMaterialB = g_Anchors[1];
int& kPassA = g_Anchors[2];
int& kPassB = g_Anchors[3];
int& kMeshA = g_Anchors[4];
int& kMeshB = g_Anchors[5];

RenderBatchKey Key(const void* material, const void* mesh, const void* pass, uint32_t state, uint32_t second)
{
    RenderBatchKey k;
    k.materialEntry = material;
    k.meshData = mesh;
    k.shaderPass = pass;
    k.stateWord = state;
    k.secondStateWord = second;
    return k;
}

TEST(RenderBatchKeyTest, FirstDifferenceGivesTheReason)
{
    const RenderBatchKey base = Key(&kMaterialA, &kMeshA, &kPassA, 0x10005u, 7);
    struct Case
    {
        RenderBatchKey next;
        int32_t reason;
    };
    const Case cases[] = {
        {base, 0},
        // The mesh data is not compared.
        {Key(&kMaterialA, &kMeshB, &kPassA, 0x10005u, 7), 0},
        // Material before pass, pass before state.
        {Key(&kMaterialB, &kMeshA, &kPassB, 0x18005u, 8), 3},
        {Key(&kMaterialA, &kMeshA, &kPassB, 0x18005u, 8), 4},
        // Mirroring before bit 18, both before the other bits.
        {Key(&kMaterialA, &kMeshA, &kPassA, 0x10005u ^ 0x48000u, 7), 5},
        {Key(&kMaterialA, &kMeshA, &kPassA, 0x10005u ^ 0x40001u, 7), 6},
        {Key(&kMaterialA, &kMeshA, &kPassA, 0x10006u, 7), 1},
        {Key(&kMaterialA, &kMeshA, &kPassA, 0x30005u, 7), 1},
        // Second words only count when the state words are equal.
        {Key(&kMaterialA, &kMeshA, &kPassA, 0x10005u, 8), 14},
        {Key(&kMaterialA, &kMeshA, &kPassA, 0x10004u, 8), 1},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(CompareBatchKeys(cases[i].next, base), cases[i].reason) << "case " << i;
}
} // namespace renderbatchkey_tests
