#include "engine/graphics/textures/SparseTexture.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/textures/GLTextureSettingsTransfer.h"
#include "engine/graphics/textures/LowerResBlitTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace sparsetexture_detail
{
Object* ProduceSparseTexture(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) SparseTexture(label);
}
} // namespace sparsetexture_detail

SparseTexture::SparseTexture(MemLabelId label) : Texture(label) {}

SparseTexture::~SparseTexture()
{
    ReleaseDeviceStorage();
}

void SparseTexture::CleanupBeforeDestroy()
{
    ReleaseDeviceStorage();
    Texture::CleanupBeforeDestroy();
}

void SparseTexture::ReleaseDeviceStorage()
{
    if (!m_DeviceStorageCreated)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(m_TexID);
    m_DeviceStorageCreated = false;
}

const Type* SparseTexture::GetTypeRecord() const
{
    return &TypeStorage::SparseTexture;
}

const Type* SparseTexture::GetTypeStatic()
{
    return &TypeStorage::SparseTexture;
}

// The stored record: the texture base's name, then the record's fields over this object's.
template <class TransferFunction>
void SparseTexture::TransferSparseTexture(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    int32_t width = int32_t(m_Width), height = int32_t(m_Height);
    TransferSparseTextureFields(transfer, width, height, m_MipCount, m_Format, m_ColorSpace, m_TextureSettings);
    if (transfer.IsReading())
    {
        m_Width = uint32_t(width < 0 ? 0 : width);
        m_Height = uint32_t(height < 0 ? 0 : height);
    }
}

void SparseTexture::Transfer(BinaryWriteTransfer& transfer)
{
    TransferSparseTexture(transfer);
}
void SparseTexture::Transfer(BinaryReadTransfer& transfer)
{
    TransferSparseTexture(transfer);
}
void SparseTexture::Transfer(PPtrRemapTransfer& transfer)
{
    TransferSparseTexture(transfer);
}
void SparseTexture::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferSparseTexture(transfer);
}
void SparseTexture::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferSparseTexture(transfer);
}
void SparseTexture::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferSparseTexture(transfer);
}

void SparseTexture::RegisterClass()
{
    ClassImplementation impl;
    impl.factory = sparsetexture_detail::ProduceSparseTexture;
    impl.size = int32_t(sizeof(SparseTexture));
    SetClassImplementation(TypeStorage::SparseTexture, impl);
}
