#pragma once
// The terrain data asset (class 156): its name, splat block, detail block (with the tree store
// inline) and heightmap, moved by the six transfer kinds. This is the stored shell; the run-time
// assembly of its stores comes later. After every read the heightmap is made consistent before
// anything reads a table or sample.
#include "engine/object/NamedObject.h"
#include "engine/terrain/Heightmap.h"
#include "engine/terrain/SplatDatabase.h"
#include "engine/terrain/TerrainDataFormat.h"
#include "engine/terrain/TreeDatabase.h"

// What changed in a terrain data, handed to its users and sent with "OnTerrainChanged".
enum TerrainChangedFlags : int32_t
{
    kTerrainChangedHeightmap = 1,
    kTerrainChangedTreeInstances = 2,
    kTerrainChangedDelayedHeightmapUpdate = 4,
    kTerrainChangedFlushEverythingImmediately = 8,
    kTerrainChangedRemoveDirtyDetailsImmediately = 16,
    kTerrainChangedWillBeDestroyed = 256,
};

class TerrainData : public NamedObject
{
public:
    explicit TerrainData(MemLabelId label);
    ~TerrainData() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    static void RegisterClassImplementation();
    // The prepared trees' material copies go with the data.
    void CleanupBeforeDestroy() override;

    // Tells the data's users of a change through the hook the run-time terrain data installs
    // (nothing is told while none is installed).
    using NotifyUsersHook = void (*)(TerrainData& data, int32_t flags);
    static void SetNotifyUsersHook(NotifyUsersHook hook);
    void NotifyUsers(int32_t flags);

    Heightmap& GetHeightmap() { return m_Heightmap; }
    SplatDatabase& GetSplatDatabase() { return m_SplatDatabase; }
    DetailDatabaseData& GetDetailDatabase() { return m_DetailDatabase; }
    TreeDatabase& GetTreeStore() { return m_TreeStore; }

    // Restores the heightmap's invariants after a read: a non-finite scale is refused, a sample
    // count that does not match its levels is rebuilt with an error naming this object, tables are
    // brought to size, and data that needed conversion gets its tables recomputed.
    void CheckConsistency();

private:
    SplatDatabase m_SplatDatabase;
    DetailDatabaseData m_DetailDatabase;
    TreeDatabase m_TreeStore;
    Heightmap m_Heightmap;
};
