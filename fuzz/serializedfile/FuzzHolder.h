#pragma once
// The object the fuzz target reads every stored object into, and the seed maker writes.
#include "engine/object/BaseClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

// A class layout with the usual field kinds: scalars, an array, a string, references.
class FuzzHolder : public EditorExtension
{
public:
    explicit FuzzHolder(MemLabelId label) : EditorExtension(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::GameObject; }

    void Transfer(BinaryWriteTransfer& t) override { TransferImpl(t); }
    void Transfer(BinaryReadTransfer& t) override { TransferImpl(t); }
    void Transfer(PPtrRemapTransfer& t) override { TransferImpl(t); }
    void Transfer(TypeTreeBuildTransfer& t) override { TransferImpl(t); }
    void Transfer(SwappedBinaryReadTransfer& t) override { TransferImpl(t); }
    void Transfer(TypeTreeReadTransfer& t) override { TransferImpl(t); }

    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer)
    {
        TRANSFER(m_Value);
        TRANSFER(m_Flag);
        transfer.Align();
        TRANSFER(m_Ref);
        TRANSFER(m_Name);
        TRANSFER(m_Values);
        TRANSFER(m_Big);
    }

    int32_t m_Value = 0;
    uint8_t m_Flag = 0;
    PPtr<Object> m_Ref;
    core::string m_Name;
    dynamic_array<float> m_Values;
    int64_t m_Big = 0;
};
