#include "engine/files/scenes/PreloadData.h"

#include <type_traits>
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace preloaddata_detail
{
template <typename Kind>
constexpr bool kIsReading = std::is_same_v<Kind, BinaryReadTransfer> ||
                            std::is_same_v<Kind, SwappedBinaryReadTransfer> ||
                            std::is_same_v<Kind, TypeTreeReadTransfer>;

Object* ProducePreloadData(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) PreloadData(label);
}
} // namespace preloaddata_detail

PreloadData::PreloadData(MemLabelId label) : NamedObject(label), m_Assets(label), m_Dependencies(label) {}

PreloadData::~PreloadData() = default;

const Type* PreloadData::GetTypeRecord() const
{
    return &TypeStorage::PreloadData;
}

const Type* PreloadData::GetTypeStatic()
{
    return &TypeStorage::PreloadData;
}

template <class TransferFunction>
void PreloadData::TransferFields(TransferFunction& transfer)
{
    constexpr bool kReading = preloaddata_detail::kIsReading<TransferFunction>;
    constexpr bool kRemap = std::is_same_v<TransferFunction, PPtrRemapTransfer>;
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Assets, "m_Assets");
    transfer.Align();
    if constexpr (!kRemap)
    {
        dynamic_array<core::string> names(kMemTempAlloc);
        if constexpr (!kReading)
            for (const InternedString& d : m_Dependencies)
                names.push_back(core::string(d.c_str(), kMemTempAlloc));
        transfer.Transfer(names, "m_Dependencies");
        transfer.Align();
        if constexpr (kReading)
        {
            m_Dependencies.clear();
            for (const core::string& d : names)
                m_Dependencies.push_back(InternedString(d.c_str(), kMemString));
        }
    }
}

void PreloadData::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void PreloadData::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void PreloadData::Transfer(PPtrRemapTransfer& transfer)
{
    TransferFields(transfer);
}
void PreloadData::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void PreloadData::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void PreloadData::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

void RegisterPreloadDataClass()
{
    ClassImplementation impl;
    impl.factory = preloaddata_detail::ProducePreloadData;
    impl.size = int32_t(sizeof(PreloadData));
    SetClassImplementation(TypeStorage::PreloadData, impl);
}

namespace preloaddata_detail
{
void RegisterAtStartUp(void*)
{
    RegisterPreloadDataClass();
}
RegisterRuntimeInitializeAndCleanup gPreloadDataRegistration(RegisterAtStartUp, nullptr);
} // namespace preloaddata_detail
