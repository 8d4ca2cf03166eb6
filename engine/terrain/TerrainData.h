#pragma once
// The terrain data asset (class 156): its name, splat block, detail block (with the tree store
// inline) and heightmap, moved by the six transfer kinds, and at run time the object that
// prepares its stores after loading (base maps and the detail atlas on the loading thread when
// their textures are there, prototypes and the physics height field on the main thread), keeps
// the sorted list of the game objects whose terrains use it and tells them of changes. After
// every read the heightmap is made consistent before anything reads a table or sample.
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/NamedObject.h"
#include "engine/terrain/DetailDatabase.h"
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

class GameObject;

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
    static void InitializeClass();
    static void CleanupClass();

    // Users are told with flag 256, then the generated textures and material copies go.
    void CleanupBeforeDestroy() override;
    // Main thread after loading: splats, detail prototypes, tree prototypes, the users (flag 8)
    // and the physics height field.
    void PostLoad(int mode) override;
    // Right after the data was read (possibly on the loading thread): the base maps and the
    // detail atlas when every texture they need is loaded.
    void PostLoadThreaded() override;
    // Restores the invariants after a read: a non-finite scale is refused, resolutions clamped,
    // a sample count that does not match its levels is rebuilt with an error naming this object,
    // tables are brought to size, trees and detail layers naming no prototype are removed.
    void CheckConsistency() override;

    // The game objects whose terrains use this data, ascending, without duplicates.
    void AddUser(int32_t gameObjectID);
    void RemoveUser(int32_t gameObjectID);
    const dynamic_array<int32_t>& GetUsers() const { return m_Users; }
    // Hands the flags to each user's terrain component (through the handler its module
    // installs), then sends the user "OnTerrainChanged". Receivers may change the users list.
    void NotifyUsers(int32_t flags);
    using TerrainChangedHandler = void (*)(GameObject& user, int32_t flags);
    static void SetTerrainChangedHandler(TerrainChangedHandler handler);
    static TerrainChangedHandler GetTerrainChangedHandler();

    Heightmap& GetHeightmap() { return m_Heightmap; }
    SplatDatabase& GetSplatDatabase() { return m_SplatDatabase; }
    DetailDatabase& GetDetailDatabase() { return m_DetailDatabase; }
    TreeDatabase& GetTreeStore() { return m_TreeStore; }
    const Vector3f& GetPatchBoundsScale() const { return m_PatchBoundsScale; }

private:
    SplatDatabase m_SplatDatabase;
    TreeDatabase m_TreeStore;
    DetailDatabase m_DetailDatabase;
    Heightmap m_Heightmap;
    dynamic_array<int32_t> m_Users{kMemTerrain};
    Vector3f m_PatchBoundsScale{1.0f, 1.0f, 1.0f};
};

// Destroys every terrain data still alive (the engine's shutdown, after scene objects are gone).
void DestroyRemainingTerrainData();
