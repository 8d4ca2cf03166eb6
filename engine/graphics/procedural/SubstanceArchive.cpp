#include "engine/graphics/procedural/SubstanceArchive.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace substancearchive_detail
{
Object* ProduceSubstanceArchive(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) SubstanceArchive(label);
}
} // namespace substancearchive_detail

SubstanceArchive::SubstanceArchive(MemLabelId label) : NamedObject(label), m_Package(SubstancePackage::Create())
{
}

SubstanceArchive::~SubstanceArchive()
{
    if (m_Package != nullptr)
        m_Package->Release();
    m_Package = nullptr;
}

const Type* SubstanceArchive::GetTypeRecord() const
{
    return &TypeStorage::SubstanceArchive;
}

const Type* SubstanceArchive::GetTypeStatic()
{
    return &TypeStorage::SubstanceArchive;
}

template <class TransferFunction>
void SubstanceArchive::TransferArchive(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Package->m_PackageData, "m_PackageData");
    transfer.Align();
    transfer.Align();
}

void SubstanceArchive::Transfer(BinaryWriteTransfer& transfer)
{
    TransferArchive(transfer);
}
void SubstanceArchive::Transfer(BinaryReadTransfer& transfer)
{
    TransferArchive(transfer);
}
void SubstanceArchive::Transfer(PPtrRemapTransfer& transfer)
{
    NamedObject::Transfer(transfer);
}
void SubstanceArchive::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferArchive(transfer);
}
void SubstanceArchive::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferArchive(transfer);
}
void SubstanceArchive::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferArchive(transfer);
}

void RegisterSubstanceArchiveClass()
{
    ClassImplementation implementation;
    implementation.factory = substancearchive_detail::ProduceSubstanceArchive;
    implementation.size = int32_t(sizeof(SubstanceArchive));
    SetClassImplementation(TypeStorage::SubstanceArchive, implementation);
}
