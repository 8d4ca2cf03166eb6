#include "engine/graphics/procedural/ProceduralMaterial.h"
#include <type_traits>
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/procedural/SubstanceArchive.h"
#include "engine/graphics/procedural/SubstanceSystem.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace proceduralmaterial_detail
{
ProceduralMaterialHooks g_Hooks;

Object* ProduceProceduralMaterial(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ProceduralMaterial(label);
}

template <class T>
constexpr bool kIsBinaryRead = std::is_same_v<T, BinaryReadTransfer> || std::is_same_v<T, SwappedBinaryReadTransfer>;
template <class T>
constexpr bool kIsTypeTreeRead = std::is_same_v<T, TypeTreeReadTransfer>;
} // namespace proceduralmaterial_detail

ProceduralMaterialHooks& GetProceduralMaterialHooks()
{
    return proceduralmaterial_detail::g_Hooks;
}

ProceduralMaterial::ProceduralMaterial(MemLabelId label) : Material(label), m_Textures(kMemSubstance)
{
}

ProceduralMaterial::~ProceduralMaterial()
{
    m_Data.ReleaseReferences();
}

void ProceduralMaterial::PostLoad(int mode)
{
    Material::PostLoad(mode);
    if (GetProceduralMaterialHooks().postLoad != nullptr)
        GetProceduralMaterialHooks().postLoad(*this);
}

void ProceduralMaterial::CleanupBeforeDestroy()
{
    Material::CleanupBeforeDestroy();
    if (GetProceduralMaterialHooks().cleanupBeforeDestroy != nullptr)
        GetProceduralMaterialHooks().cleanupBeforeDestroy(*this);
}

const Type* ProceduralMaterial::GetTypeRecord() const
{
    return &TypeStorage::ProceduralMaterial;
}

const Type* ProceduralMaterial::GetTypeStatic()
{
    return &TypeStorage::ProceduralMaterial;
}

template <class TransferFunction>
void ProceduralMaterial::TransferProcedural(TransferFunction& transfer)
{
    namespace d = proceduralmaterial_detail;
    Material::Transfer(transfer);
    if constexpr (d::kIsTypeTreeRead<TransferFunction>)
    {
        if (transfer.IsVersionAtMost(2))
        {
            int32_t maximumSize = 0;
            transfer.Transfer(maximumSize, "m_MaximumSize");
            if (transfer.DidReadLastProperty())
                m_Width = m_Height = maximumSize;
        }
        else
        {
            TRANSFER(m_Width);
            TRANSFER(m_Height);
        }
        TRANSFER(m_GenerateMipmaps);
        if (!transfer.DidReadLastProperty())
            m_GenerateMipmaps = true;
    }
    else
    {
        TRANSFER(m_Width);
        TRANSFER(m_Height);
        TRANSFER(m_GenerateMipmaps);
    }
    transfer.Align();
    TRANSFER(m_Textures);
    transfer.Align();
    transfer.Transfer(m_Data.m_Flags, "m_Flags");
    if (transfer.IsReading())
    {
        // Older data keeps bit 0 of its flag word as the loading behaviour.
        m_Data.m_LoadingBehavior = int32_t(m_Data.m_Flags & kProceduralFlagLoadingBit);
        m_Data.m_Flags &= ~uint32_t(kProceduralFlagLoadingBit | kProceduralFlagTransient);
    }
    else if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        // The transient bit is written as held, then dropped from memory.
        m_Data.m_Flags &= ~uint32_t(kProceduralFlagTransient);
    }
    transfer.Transfer(m_Data.m_LoadingBehavior, "m_LoadingBehavior");
    TRANSFER(m_SubstancePackage);
    transfer.Transfer(m_Data.m_Inputs, "m_Inputs");
    transfer.Align();
    transfer.Transfer(m_Data.m_PrototypeName, "m_PrototypeName");
    if (m_Data.m_PrototypeName.empty())
        m_Data.m_PrototypeName = GetName();
    TRANSFER(m_AnimationUpdateRate);
    transfer.Transfer(m_Data.m_Hash, "m_Hash");
}

void ProceduralMaterial::Transfer(BinaryWriteTransfer& transfer)
{
    TransferProcedural(transfer);
}
void ProceduralMaterial::Transfer(BinaryReadTransfer& transfer)
{
    TransferProcedural(transfer);
}
void ProceduralMaterial::Transfer(PPtrRemapTransfer& transfer)
{
    TransferProcedural(transfer);
}
void ProceduralMaterial::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferProcedural(transfer);
}
void ProceduralMaterial::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferProcedural(transfer);
}
void ProceduralMaterial::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferProcedural(transfer);
}

void RegisterProceduralMaterialClass()
{
    namespace d = proceduralmaterial_detail;
    ClassImplementation implementation;
    implementation.factory = d::ProduceProceduralMaterial;
    implementation.size = int32_t(sizeof(ProceduralMaterial));
    implementation.initializeClass = &CreateSubstanceSystem;
    implementation.cleanupClass = &DestroySubstanceSystem;
    SetClassImplementation(TypeStorage::ProceduralMaterial, implementation);
}
