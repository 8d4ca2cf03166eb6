#pragma once
// The stored form of an older terrain data (detail prototypes and detail block of version 1, a
// heightmap of version 1): only the fields the upgrades look at. Shared by the transfer tests and
// the terrain-data fuzz target's version-1 selector.
#include <cstdint>
#include <vector>
#include "engine/core/containers/String.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/terrain/TerrainDataFormat.h"

namespace terrainversionone
{
struct OldDetailPrototype
{
    int32_t prototype = 0;
    float minWidth = 3.0f;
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
    int32_t version = 1;
    std::vector<OldDetailPrototype> prototypes;
    std::vector<TreeInstance> trees;
    static const char* GetTypeString() { return "DetailDatabase"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(prototypes, "m_DetailPrototypes");
        transfer.Transfer(trees, "m_TreeInstances");
    }
};

struct OldHeightmap
{
    int32_t version = 1;
    std::vector<int16_t> heights;
    std::vector<float> errors;
    int32_t levels = 0;
    Vector3f scale{1, 1, 1};
    static const char* GetTypeString() { return "Heightmap"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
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
} // namespace terrainversionone
