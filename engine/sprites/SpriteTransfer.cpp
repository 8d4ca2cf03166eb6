// The stored form of a sprite: its rectangle, placement and packing fields, the atlas it belongs
// to, its render data and its physics outlines, through the six transfer kinds.
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteAtlas.h"
#include "engine/sprites/SpriteTransferTypes.h"

namespace spritetransfer_detail
{
// The offset and pivot nodes carry this meta flag in the type tree.
const uint32_t kSpritePointMetaFlag = 0x200000u;
// Reads with exactly these options (a copy of serialized state) leave the render data stale.
const uint32_t kRebuildAfterReadOptions = 0x4000u;

// One physics outline as stored: a point count then the points.
struct StoredOutline : dynamic_array<StoredVector2f>
{
    StoredOutline() : dynamic_array<StoredVector2f>(kMemSprites) {}
};
typedef dynamic_array<StoredOutline> StoredOutlineList;

void ToStored(const dynamic_array<dynamic_array<Vector2f>>& shape, StoredOutlineList& out)
{
    out.resize(shape.size());
    for (size_t i = 0; i < shape.size(); ++i)
    {
        out[i].resize_uninitialized(shape[i].size());
        for (size_t k = 0; k < shape[i].size(); ++k)
            out[i][k] = StoredVector2f(shape[i][k]);
    }
}

void FromStored(const StoredOutlineList& stored, dynamic_array<dynamic_array<Vector2f>>& shape)
{
    // The list takes the stored count first, then each outline its stored point count.
    shape.resize(stored.size());
    for (size_t i = 0; i < stored.size(); ++i)
    {
        dynamic_array<Vector2f>& outline = shape[i];
        outline.resize_uninitialized(stored[i].size());
        for (size_t k = 0; k < stored[i].size(); ++k)
            outline[k] = stored[i][k].Get();
    }
}
} // namespace spritetransfer_detail

// An outline's stored count is followed by at least nothing, each point by 8 bytes; a count the
// remaining data cannot hold is refused by the readers before any allocation.
template <>
struct SerializeTraits<spritetransfer_detail::StoredOutline>
    : SerializeContainerTraits<spritetransfer_detail::StoredOutline>
{
    static const uint64_t kMinimumStreamSize = 4;
};

template <typename TransferFunction>
void Sprite::TransferImpl(TransferFunction& transfer)
{
    namespace d = spritetransfer_detail;
    NamedObject::Transfer(transfer);

    StoredRectf rect(m_Rect);
    StoredVector2f offset(m_Offset), pivot(m_Pivot);
    StoredVector4f border(m_Border);
    transfer.Transfer(rect, "m_Rect");
    transfer.Transfer(offset, "m_Offset", d::kSpritePointMetaFlag);
    transfer.Transfer(border, "m_Border");
    transfer.Transfer(m_PixelsToUnits, "m_PixelsToUnits");
    transfer.Transfer(pivot, "m_Pivot", d::kSpritePointMetaFlag);
    transfer.Transfer(m_Extrude, "m_Extrude");
    transfer.Transfer(m_IsPolygon, "m_IsPolygon");
    transfer.Align();
    if (transfer.IsReading())
    {
        m_Rect = rect.Get();
        m_Offset = offset.Get();
        m_Border = border.Get();
        m_Pivot = pivot.Get();
    }

    transfer.Transfer(m_RenderDataKey, "m_RenderDataKey");
    transfer.Transfer(m_AtlasTags, "m_AtlasTags");
    transfer.Align();
    transfer.Transfer(m_SpriteAtlas, "m_SpriteAtlas");
    transfer.Align();
    transfer.Transfer(m_RD, "m_RD");
    transfer.Align();

    d::StoredOutlineList shape(kMemTempAlloc);
    if (!transfer.IsReading())
        d::ToStored(m_PhysicsShape, shape);
    transfer.Transfer(shape, "m_PhysicsShape");
    // A type-tree read that did not find the field keeps the outlines the sprite had.
    if (transfer.IsReading() && transfer.DidReadLastProperty())
        d::FromStored(shape, m_PhysicsShape);
    transfer.Align();

    if (transfer.IsReading() && transfer.GetFlags() == d::kRebuildAfterReadOptions)
        m_RD.SetBothFlags();
}

void Sprite::Transfer(BinaryWriteTransfer& transfer)
{
    TransferImpl(transfer);
}
void Sprite::Transfer(BinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void Sprite::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferImpl(transfer);
}
void Sprite::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void Sprite::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void Sprite::Transfer(PPtrRemapTransfer& transfer)
{
    // The atlas reference first, then the render data's texture references.
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_SpriteAtlas, "m_SpriteAtlas");
    transfer.Transfer(m_RD, "m_RD");
}
