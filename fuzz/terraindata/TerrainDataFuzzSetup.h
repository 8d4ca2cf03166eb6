#pragma once
// Shared by the terrain-data fuzz target and its seed maker: the process start-up, the selector
// byte (0 binary, 1 swapped binary, 2 type tree of the current form, 3 type tree of the version-1
// form below) and that version-1 form.
#include <cstdint>
#include <vector>
#include "engine/core/containers/String.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/terrain/TerrainDataFormat.h"

namespace terraindatafuzz
{
void InitializeOnce();
constexpr int kSelectorCount = 4;

struct OldDetailPrototype
{
    int32_t prototype = 0;
    float minWidth = 1.5f;
    static const char* GetTypeString() { return "DetailPrototype"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        terrainfields::TransferReference<TransferFunction, terrainfields::kGameObjectReference>(transfer, prototype,
                                                                                                "prototype");
        transfer.Transfer(minWidth, "minWidth");
    }
};

struct OldDetailDatabase
{
    std::vector<OldDetailPrototype> prototypes;
    std::vector<TreeInstance> trees;
    static const char* GetTypeString() { return "DetailDatabase"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(prototypes, "m_DetailPrototypes");
        transfer.Transfer(trees, "m_TreeInstances");
    }
};

struct OldHeightmap
{
    std::vector<int16_t> heights;
    std::vector<float> errors;
    int32_t levels = 0;
    Vector3f scale{1, 1, 1};
    static const char* GetTypeString() { return "Heightmap"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(heights, "m_Heights");
        transfer.Align();
        transfer.Transfer(errors, "m_PrecomputedError");
        transfer.Transfer(levels, "m_Levels");
        transfer.Transfer(scale, "m_Scale");
    }
};

struct OldTerrainData
{
    core::string name{"Old"};
    OldDetailDatabase details;
    OldHeightmap heightmap;
    static const char* GetTypeString() { return "TerrainData"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(details, "m_DetailDatabase", kHideInEditorMask);
        transfer.Transfer(heightmap, "m_Heightmap", kHideInEditorMask);
    }
};
} // namespace terraindatafuzz
