#pragma once
// The wind settings of one tree model. While loaded, its wind takes part in the per-frame wind
// (registered on load, once; unregistered on destruction).
#include "engine/object/NamedObject.h"
#include "engine/terrain/wind/SpeedTreeWind.h"

class SpeedTreeWindAsset : public NamedObject
{
public:
    explicit SpeedTreeWindAsset(MemLabelId label);
    ~SpeedTreeWindAsset() override;
    static void RegisterClass();

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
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

    SpeedTreeWind& GetWind() { return m_Wind; }
    const SpeedTreeWind& GetWind() const { return m_Wind; }

private:
    SpeedTreeWind m_Wind;
};
