#include "engine/scripting/TextAsset.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

TextAsset::TextAsset(MemLabelId label) : NamedObject(label), m_Script(kMemString)
{
}

TextAsset::~TextAsset() = default;

const Type* TextAsset::GetTypeRecord() const
{
    return &TypeStorage::TextAsset;
}

const Type* TextAsset::GetTypeStatic()
{
    return &TypeStorage::TextAsset;
}

template <class TransferFunction>
void TextAsset::TransferTextAssetFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    // Read straight into the field: an absent field (type-tree read) leaves it as it is.
    transfer.Transfer(m_Script, "m_Script", kScriptMetaFlags);
}

void TextAsset::Transfer(BinaryWriteTransfer& transfer)
{
    TransferTextAssetFields(transfer);
}
void TextAsset::Transfer(BinaryReadTransfer& transfer)
{
    TransferTextAssetFields(transfer);
}
void TextAsset::Transfer(PPtrRemapTransfer& transfer)
{
    // A text holds no reference.
    NamedObject::Transfer(transfer);
}
void TextAsset::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferTextAssetFields(transfer);
}
void TextAsset::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferTextAssetFields(transfer);
}
void TextAsset::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferTextAssetFields(transfer);
}
