#include "engine/graphics/textures/LowerResBlitTexture.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/textures/GLTextureSettingsTransfer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace lowerresblittexture_detail
{
int32_t g_InstanceID = 0;

Object* Produce(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) LowerResBlitTexture(label);
}
} // namespace lowerresblittexture_detail

const Type* LowerResBlitTexture::GetTypeRecord() const
{
    return &TypeStorage::LowerResBlitTexture;
}

const Type* LowerResBlitTexture::GetTypeStatic()
{
    return &TypeStorage::LowerResBlitTexture;
}

void LowerResBlitTexture::CleanupBeforeDestroy()
{
    if (TextureIdMap* map = GetTextureIdMap())
    {
        ReadWriteSpinLock& lock = GetTextureIdMapLock();
        lock.WriteLock();
        map->erase(m_TexID);
        lock.WriteUnlock();
    }
    if (lowerresblittexture_detail::g_InstanceID == GetInstanceID())
        lowerresblittexture_detail::g_InstanceID = 0;
    Texture::CleanupBeforeDestroy();
}

void LowerResBlitTexture::SetDisplaySurface(int32_t width, int32_t height, bool flipped, intptr_t nativeTexture)
{
    m_Width = width;
    m_Height = height;
    if (width > 0 && height > 0)
        m_TexelSize = Vector2f(1.0f / float(width), (flipped ? -1.0f : 1.0f) / float(height));
    if (nativeTexture != 0)
        if (GfxDevice* device = GetGfxDevice())
            device->RegisterNativeTexture(m_TexID, nativeTexture, 2);
}

void LowerResBlitTexture::RegisterClass()
{
    ClassImplementation impl;
    impl.factory = lowerresblittexture_detail::Produce;
    impl.size = int32_t(sizeof(LowerResBlitTexture));
    SetClassImplementation(TypeStorage::LowerResBlitTexture, impl);
}

LowerResBlitTexture* EnsureLowerResBlitTexture()
{
    namespace d = lowerresblittexture_detail;
    if (d::g_InstanceID != 0)
        if (Object* o = FindObjectInInstanceIDMap(d::g_InstanceID))
            return static_cast<LowerResBlitTexture*>(o);
    Object* o = Object::Produce(&TypeStorage::LowerResBlitTexture, 0, kMemBaseObject, kCreateObjectDefault);
    if (o == nullptr)
        return nullptr;
    o->Reset();
    o->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    o->SetHideFlags(61);
    d::g_InstanceID = o->GetInstanceID();
    return static_cast<LowerResBlitTexture*>(o);
}

void DestroyLowerResBlitTexture()
{
    namespace d = lowerresblittexture_detail;
    if (d::g_InstanceID != 0)
        if (Object* o = FindObjectInInstanceIDMap(d::g_InstanceID))
            DeleteObject(o);
    d::g_InstanceID = 0;
}

template <typename TransferFunction>
void SparseTextureRecord::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Name, "m_Name");
    TransferSparseTextureFields(transfer, m_Width, m_Height, m_MipCount, m_Format, m_ColorSpace, m_TextureSettings);
}

INSTANTIATE_TEMPLATE_TRANSFER(SparseTextureRecord)
