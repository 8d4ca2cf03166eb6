#include "engine/graphics/mesh/SharedMeshData.h"

#include "engine/core/memory/MemoryMacros.h"

SharedMeshData::SharedMeshData(MemLabelId ownerLabel)
    : label(ownerLabel), refCount(1), indexBuffer(kMemVertexData), subMeshes(ownerLabel), bindPose(ownerLabel),
      skin(ownerLabel), skin2(ownerLabel), skin1(ownerLabel), shapes(ownerLabel)
{
    vertexData.SetOwnerLabel(kMemVertexData);
}

SharedMeshData::SharedMeshData(const SharedMeshData& other, MemLabelId ownerLabel)
    : label(other.label), refCount(1), indexBuffer(other.indexBuffer), subMeshes(other.subMeshes),
      bindPose(other.bindPose), skin(other.skin), skin2(other.skin2), skin1(other.skin1),
      shapes(other.shapes)
{
    (void)ownerLabel;
    vertexData.CopyWithChannels(other.vertexData, other.vertexData.GetChannelMask(), other.vertexData.GetOwnerLabel());
}

SharedMeshData* SharedMeshData::Create(MemLabelId ownerLabel)
{
    return new (ownerLabel, alignof(SharedMeshData), __FILE__, __LINE__) SharedMeshData(ownerLabel);
}

void SharedMeshData::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const MemLabelId ownerLabel = label;
    SharedMeshData* self = this;
    QuarnDeleteObject(self, ownerLabel);
}
