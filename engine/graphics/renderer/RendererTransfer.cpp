// The stored block every renderer kind starts with: enabled flag, the five small settings
// (stored as whole bytes, masked to their widths when read), lightmap placement, materials,
// static batch placement, probe references and sorting.
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/renderer/RendererFieldProxies.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace renderertransfer_detail
{
using TransformReference = rendererfields::ReferenceField<rendererfields::kTransformReference>;
using GameObjectReference = rendererfields::ReferenceField<rendererfields::kGameObjectReference>;
using rendererfields::Vector4Field;

struct StaticBatchInfoField
{
    uint16_t* firstSubMesh;
    uint16_t* subMeshCount;
    static const char* GetTypeString() { return "StaticBatchInfo"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(*firstSubMesh, "firstSubMesh");
        transfer.Transfer(*subMeshCount, "subMeshCount");
    }
};

// One of the flag word's small fields as one stored byte: the current value goes in, the read
// value comes back masked to the field's width; the other bits stay.
template <class TransferFunction>
void TransferFlagField(TransferFunction& transfer, uint32_t& flags, uint32_t shift, uint32_t widthMask,
                       const char* name, uint32_t metaFlags)
{
    uint8_t value = uint8_t((flags >> shift) & widthMask);
    transfer.Transfer(value, name, metaFlags);
    flags = (flags & ~(widthMask << shift)) | ((uint32_t(value) & widthMask) << shift);
}
} // namespace renderertransfer_detail

namespace Quarn
{
template <class TransferFunction>
void Renderer::TransferRendererFields(TransferFunction& transfer)
{
    namespace d = renderertransfer_detail;
    Component::Transfer(transfer);
    bool enabled = m_Enabled != 0;
    transfer.Transfer(enabled, "m_Enabled", 1);
    m_Enabled = enabled ? 1 : 0;
    uint32_t& flags = m_Data.flags;
    d::TransferFlagField(transfer, flags, kRendererShadowCastingShift, 3u, "m_CastShadows", 0);
    d::TransferFlagField(transfer, flags, 8, 1u, "m_ReceiveShadows", 256);
    d::TransferFlagField(transfer, flags, kRendererMotionVectorShift, 3u, "m_MotionVectors", 0);
    d::TransferFlagField(transfer, flags, kRendererLightProbeShift, 3u, "m_LightProbeUsage", 0);
    d::TransferFlagField(transfer, flags, kRendererReflectionProbeShift, 3u, "m_ReflectionProbeUsage", 0);
    transfer.Align();
    transfer.Transfer(m_Data.lightmapIndex, "m_LightmapIndex", 0x800001);
    transfer.Transfer(m_Data.dynamicLightmapIndex, "m_LightmapIndexDynamic", 0x800001);
    d::Vector4Field st{&m_Data.lightmapST};
    transfer.Transfer(st, "m_LightmapTilingOffset", 0x800001);
    d::Vector4Field dynamicST{&m_Data.dynamicLightmapST};
    transfer.Transfer(dynamicST, "m_LightmapTilingOffsetDynamic", 0x800001);
    transfer.Transfer(m_Materials, "m_Materials");
    transfer.Align();
    d::StaticBatchInfoField batch{&m_Data.staticBatchFirstSubMesh, &m_Data.staticBatchSubMeshCount};
    transfer.Transfer(batch, "m_StaticBatchInfo", 1);
    d::TransformReference root{&m_StaticBatchRoot};
    transfer.Transfer(root, "m_StaticBatchRoot", 1);
    d::TransformReference anchor{&m_ProbeAnchor};
    transfer.Transfer(anchor, "m_ProbeAnchor");
    d::GameObjectReference volume{&m_LightProbeVolumeOverride};
    transfer.Transfer(volume, "m_LightProbeVolumeOverride");
    transfer.Align();
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 0x800001);
    transfer.Transfer(m_SortingLayer, "m_SortingLayer", 1);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", 1);
    transfer.Align();
}

void Renderer::Transfer(BinaryWriteTransfer& transfer) { TransferRendererFields(transfer); }
void Renderer::Transfer(BinaryReadTransfer& transfer) { TransferRendererFields(transfer); }
void Renderer::Transfer(PPtrRemapTransfer& transfer) { TransferRendererFields(transfer); }
void Renderer::Transfer(TypeTreeBuildTransfer& transfer) { TransferRendererFields(transfer); }
void Renderer::Transfer(SwappedBinaryReadTransfer& transfer) { TransferRendererFields(transfer); }
void Renderer::Transfer(TypeTreeReadTransfer& transfer) { TransferRendererFields(transfer); }
} // namespace Quarn
