#pragma once
// SubstanceArchive (class 184): the named object holding a package's bytes. The bytes live in a
// shared `SubstancePackage` record that every material linked from the package also holds.
#include "engine/graphics/procedural/ProceduralTypes.h"
#include "engine/object/NamedObject.h"

class SubstanceArchive : public NamedObject
{
public:
    explicit SubstanceArchive(MemLabelId label);
    // Drops the archive's reference on its package record first.
    ~SubstanceArchive() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    SubstancePackage* GetPackage() const { return m_Package; }

private:
    template <class TransferFunction>
    void TransferArchive(TransferFunction& transfer);
    SubstancePackage* m_Package;
};

void RegisterSubstanceArchiveClass();
