// Height fields of the kit over Bullet's terrain shape: the samples are kept as Bullet's 16-bit grid
// (its x is the kit's rows, its z the columns) with their material bytes beside it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include "platform/physkit/PhysKitInternal.h"

namespace physx
{
namespace heightfield_detail
{
// The largest terrain's grid, 32769 x 32769 samples: every field the engine makes fits, and Bullet's
// int indices of the grid stay below 2^31.
constexpr uint64_t kMaxHeightFieldSamples = uint64_t(32769) * 32769;
} // namespace heightfield_detail

bool PxHeightFieldDesc::isValid() const
{
    // Bullet's grid needs at least one cell.
    if (nbRows < 2 || nbColumns < 2 || uint64_t(nbRows) * nbColumns > heightfield_detail::kMaxHeightFieldSamples)
        return false;
    if (format != PxHeightFieldFormat::eS16_TM || samples.data == nullptr || samples.stride < sizeof(PxHeightFieldSample))
        return false;
    return std::isfinite(thickness) && std::isfinite(convexEdgeThreshold) && convexEdgeThreshold >= 0.0f;
}

PxHeightField* PxPhysics::createHeightField(const PxHeightFieldDesc& desc)
{
    if (!desc.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxPhysics::createHeightField: desc.isValid() failed!", __FILE__,
                  __LINE__);
        return nullptr;
    }
    PxHeightField* field = KitNew<PxHeightField>();
    PxHeightFieldData* d = KitNew<PxHeightFieldData>();
    if (field == nullptr || d == nullptr)
    {
        KitDelete(field);
        KitDelete(d);
        return nullptr;
    }
    field->mData = d;
    d->rows = desc.nbRows;
    d->columns = desc.nbColumns;
    d->thickness = desc.thickness;
    d->convexEdgeThreshold = desc.convexEdgeThreshold;
    d->flags = desc.flags;
    const size_t count = size_t(d->rows) * d->columns;
    // The largest field takes gigabytes: a failed allocation refuses the field, it does not throw
    // through the caller.
    try
    {
        d->bulletHeights.resize(count);
        d->materials.resize(count);
    }
    catch (const std::bad_alloc&)
    {
        KitDelete(field);
        KitDelete(d);
        KitReport(PxErrorCode::eOUT_OF_MEMORY, "PxPhysics::createHeightField: out of memory for the samples",
                  __FILE__, __LINE__);
        return nullptr;
    }
    const unsigned char* source = static_cast<const unsigned char*>(desc.samples.data);
    short lowest = 32767, highest = -32768;
    for (PxU32 r = 0; r < d->rows; ++r)
        for (PxU32 c = 0; c < d->columns; ++c)
        {
            const size_t i = size_t(r) * d->columns + c;
            PxHeightFieldSample sample;
            std::memcpy(&sample, source + i * desc.samples.stride, sizeof(sample));
            const size_t j = size_t(c) * d->rows + r;
            d->bulletHeights[j] = sample.height;
            d->materials[j] = PxU16(sample.materialIndex0 | (PxU16(sample.materialIndex1) << 8));
            lowest = std::min(lowest, short(sample.height));
            highest = std::max(highest, short(sample.height));
        }
    d->minHeight = lowest;
    d->maxHeight = highest;
    return field;
}

btHeightfieldTerrainShape* MakeTerrainShape(const PxHeightFieldGeometry& g, btTransform& offset, bool accelerate)
{
    const PxHeightFieldData& d = *g.heightField->mData;
    const float lowest = float(d.minHeight) * g.heightScale, highest = float(d.maxHeight) * g.heightScale;
    // Flipped quad edges split each cell along its (x, z)-(x + 1, z + 1) diagonal.
    btHeightfieldTerrainShape* terrain = new btHeightfieldTerrainShape(
        int(d.rows), int(d.columns), d.bulletHeights.data(), g.heightScale, lowest, highest, 1, true);
    terrain->setLocalScaling(btVector3(g.rowScale, 1.0f, g.columnScale));
    if (accelerate)
        terrain->buildAccelerator();
    offset.setIdentity();
    offset.setOrigin(btVector3(0.5f * float(d.rows - 1) * g.rowScale, 0.5f * (lowest + highest),
                               0.5f * float(d.columns - 1) * g.columnScale));
    return terrain;
}

void ReleaseHeightField(PxHeightField* field)
{
    if (field == nullptr || --field->mData->references > 0)
        return;
    KitDelete(field->mData);
    KitDelete(field);
}

void PxHeightField::release()
{
    ReleaseHeightField(this);
}
PxU32 PxHeightField::getNbRows() const
{
    return mData->rows;
}
PxU32 PxHeightField::getNbColumns() const
{
    return mData->columns;
}
float PxHeightField::getThickness() const
{
    return mData->thickness;
}
float PxHeightField::getConvexEdgeThreshold() const
{
    return mData->convexEdgeThreshold;
}
PxU32 PxHeightField::getFlags() const
{
    return mData->flags;
}
PxHeightFieldSample PxHeightField::getSample(PxU32 row, PxU32 column) const
{
    if (row >= mData->rows || column >= mData->columns)
        return PxHeightFieldSample();
    const size_t j = size_t(column) * mData->rows + row;
    PxHeightFieldSample sample;
    sample.height = mData->bulletHeights[j];
    sample.materialIndex0 = PxU8(mData->materials[j] & 0xFFu);
    sample.materialIndex1 = PxU8(mData->materials[j] >> 8);
    return sample;
}
float PxHeightField::getHeight(PxU32 row, PxU32 column) const
{
    return float(getSample(row, column).height);
}
PxU32 PxHeightField::getReferenceCount() const
{
    return mData->references;
}
} // namespace physx
