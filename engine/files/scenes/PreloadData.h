#pragma once
// Object 1 of every shared-assets file: the assets a scene needs before its own objects, and
// the asset bundles those come from.
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/InternedString.h"
#include "engine/object/NamedObject.h"
#include "engine/object/Object.h"

class PreloadData : public NamedObject
{
public:
    explicit PreloadData(MemLabelId label);
    ~PreloadData() override;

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

    dynamic_array<PPtr<Object>> m_Assets;
    dynamic_array<InternedString> m_Dependencies;
};

// The class's factory (run by the start-up registration; tests may call it again).
void RegisterPreloadDataClass();
