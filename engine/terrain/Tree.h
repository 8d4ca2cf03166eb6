#pragma once
// The tree component: just before its renderer draws, it hands the renderer the tree wind values
// of its wind asset (one master tree per LOD group animates every level of the group), or, without
// a wind asset, the scene's summed zone force as "_Wind" in the tree's local space.
#include <cstdint>
#include "engine/object/Component.h"
#include "engine/terrain/wind/SpeedTreeWindManager.h"

class SpeedTreeWindAsset;
namespace Quarn
{
class Renderer;
}

class Tree : public Component
{
public:
    explicit Tree(MemLabelId label);
    ~Tree() override;
    static void RegisterClass();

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
    // The bit of "OnWillRenderObject" when the renderers' callback tracks it.
    uint32_t GetSupportedMessages() override;
    // The game object (or this component) is going away.
    void WillDestroyComponent() override { PrepareGameObjectDestroy(); }

    void OnWillRenderObject();
    void OnBecameVisible();
    // Clears the mesh renderer's wind and returns the local wind.
    void PrepareGameObjectDestroy();

    int32_t GetWindAssetID() const { return m_SpeedTreeWindAsset; }
    void SetWindAssetID(int32_t id) { m_SpeedTreeWindAsset = id; }
    SpeedTreeWindAsset* GetWindAsset() const;
    float GetLastWindTime() const { return m_LastWindTime; }
    SpeedTreeLocalWind* GetLocalWind() const { return m_LocalWind; }
    const SpeedTreeWindPhase& GetWindPhase() const { return m_WindPhase; }

private:
    // The tree that updates the wind of R's LOD group for asset `assetID`.
    Tree* FindMasterTree(Quarn::Renderer& renderer, int32_t assetID);
    bool UpdateSpeedTreeWind(Quarn::Renderer& renderer, SpeedTreeWindAsset& asset);

    int32_t m_SpeedTreeWindAsset;
    float m_LastWindTime;
    SpeedTreeLocalWind* m_LocalWind;
    SpeedTreeWindPhase m_WindPhase;
};

// The "_WindQuality" saved on a material (false when the material does not load or has none).
bool FindTreeWindQuality(int32_t materialID, float& quality);
// Whether a renderer's first material asks for tree wind ("_WindQuality" present and not 0).
bool TreeWindQualityOn(Quarn::Renderer& renderer);

