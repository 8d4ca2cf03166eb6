#include "engine/graphics/procedural/ProceduralTypes.h"
#include <cfloat>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

// The input's set of altered output uids travels as an ordered array under the type name "set".
struct SerializedUIDSet : dynamic_array<uint32_t>
{
};
template <>
struct SerializeTraits<SerializedUIDSet> : SerializeContainerTraits<SerializedUIDSet>
{
    static const char* GetTypeString() { return "set"; }
};

template <class TransferFunction>
void TextureParameters::Transfer(TransferFunction& transfer)
{
    TRANSFER(width);
    TRANSFER(height);
    TRANSFER(mipLevels);
    TRANSFER(textureFormat);
}

template <class TransferFunction>
void SubstanceValue::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(scalar[0], "scalar[0]");
    transfer.Transfer(scalar[1], "scalar[1]");
    transfer.Transfer(scalar[2], "scalar[2]");
    transfer.Transfer(scalar[3], "scalar[3]");
    TRANSFER(texture);
}

template <class TransferFunction>
void SubstanceEnumItem::Transfer(TransferFunction& transfer)
{
    TRANSFER(value);
    TRANSFER(text);
}

SubstanceInput::SubstanceInput() : minimum(-FLT_MAX), maximum(FLT_MAX)
{
}

template <class TransferFunction>
void SubstanceInput::Transfer(TransferFunction& transfer)
{
    TRANSFER(name);
    TRANSFER(label);
    TRANSFER(group);
    TRANSFER(visibleIf);
    TRANSFER(type);
    TRANSFER(value);
    TRANSFER(internalType);
    TRANSFER(internalIndex);
    TRANSFER(internalIdentifier);
    TRANSFER(componentLabels);
    transfer.Align();
    TRANSFER(minimum);
    TRANSFER(maximum);
    TRANSFER(step);
    TRANSFER(flags);
    SerializedUIDSet uids;
    if (!transfer.IsReading())
        for (uint32_t uid : alteredTexturesUID)
            uids.push_back(uid);
    transfer.Transfer(uids, "alteredTexturesUID");
    if (transfer.IsReading())
    {
        // Duplicates in the data collapse; the set is always ascending.
        alteredTexturesUID.clear();
        for (uint32_t uid : uids)
            alteredTexturesUID.insert(uid);
    }
    TRANSFER(enumValues);
    transfer.Align();
    // Every loaded input is applied on the next generation; its hint-always bit is not kept.
    if (transfer.IsReading())
        flags = (flags & ~uint32_t(kSubstanceInputHintAlways | kSubstanceInputApplyAlways)) | kSubstanceInputApplyAlways;
}

INSTANTIATE_TEMPLATE_TRANSFER(TextureParameters)
INSTANTIATE_TEMPLATE_TRANSFER(SubstanceValue)
INSTANTIATE_TEMPLATE_TRANSFER(SubstanceEnumItem)
INSTANTIATE_TEMPLATE_TRANSFER(SubstanceInput)

SubstancePackage* SubstancePackage::Create()
{
    SubstancePackage* p = QUARN_NEW_ALIGNED(SubstancePackage, kMemSubstance, 16)();
    p->memoryLabel = kMemSubstance;
    return p;
}

void SubstancePackage::Release()
{
    if (referenceCount.fetch_sub(1, std::memory_order_seq_cst) != 1)
        return;
    for (std::pair<const core::string, void*>& blob : linkedBlobs)
        QUARN_FREE(kMemSubstance, blob.second);
    linkedBlobs.clear();
    const MemLabelId label = MemLabelId(memoryLabel);
    QuarnDeleteObject(this, label);
}
