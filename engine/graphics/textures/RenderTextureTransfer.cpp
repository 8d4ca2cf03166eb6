// The serialized form of RenderTexture: the descriptor's stored fields and the sampler
// settings; the three mode bools are flag bits 0, 1 and 2.
#include "engine/graphics/textures/GLTextureSettingsTransfer.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace rendertexturetransfer_detail
{
bool Bit(uint32_t flags, uint32_t bit)
{
    return (flags & bit) != 0;
}
uint32_t WithBit(uint32_t flags, uint32_t bit, bool on)
{
    return on ? (flags | bit) : (flags & ~bit);
}
} // namespace rendertexturetransfer_detail

template <typename TransferFunction>
void RenderTexture::TransferRenderTexture(TransferFunction& transfer)
{
    namespace d = rendertexturetransfer_detail;
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_AntiAliasing, "m_AntiAliasing");
    transfer.Transfer(m_DepthFormat, "m_DepthFormat");
    transfer.Transfer(m_ColorFormat, "m_ColorFormat");
    bool mipMap = d::Bit(m_Flags, kRTFlagMipMap);
    bool generateMips = d::Bit(m_Flags, kRTFlagAutoGenerateMips);
    bool srgb = d::Bit(m_Flags, kRTFlagSRGB);
    transfer.Transfer(mipMap, "m_MipMap");
    transfer.Transfer(generateMips, "m_GenerateMips");
    transfer.Transfer(srgb, "m_SRGB");
    transfer.Align();
    m_Flags = d::WithBit(m_Flags, kRTFlagMipMap, mipMap);
    m_Flags = d::WithBit(m_Flags, kRTFlagAutoGenerateMips, generateMips);
    m_Flags = d::WithBit(m_Flags, kRTFlagSRGB, srgb);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_Dimension, "m_Dimension");
    transfer.Transfer(m_VolumeDepth, "m_VolumeDepth");
}

void RenderTexture::Transfer(BinaryWriteTransfer& transfer)
{
    TransferRenderTexture(transfer);
}
void RenderTexture::Transfer(BinaryReadTransfer& transfer)
{
    TransferRenderTexture(transfer);
}
void RenderTexture::Transfer(PPtrRemapTransfer& transfer)
{
    // Nothing of its own refers to other objects.
    NamedObject::Transfer(transfer);
}
void RenderTexture::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferRenderTexture(transfer);
}
void RenderTexture::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferRenderTexture(transfer);
}
void RenderTexture::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferRenderTexture(transfer);
}
