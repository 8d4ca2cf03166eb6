#pragma once
// QuarnEngine.MaterialPropertyBlock: per-renderer shader values. The first field holds the
// native property sheet (one reference), made by "QuarnEngine.MaterialPropertyBlock::InitBlock"
// when constructed and dropped by "...::DestroyBlock" when finalised; the graphics module
// registers both.
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class MaterialPropertyBlock : public managed::Object
{
    MANAGED_OBJECT(MaterialPropertyBlock)
public:
    // Null before InitBlock and after DestroyBlock.
    void* m_Ptr = nullptr;

    // A new block with its empty sheet, as the managed constructor makes it.
    static managed::Ref<MaterialPropertyBlock> Construct();

protected:
    void Finalize() override;
};

// Makes the class record in "QuarnEngine.dll" (once).
void RegisterMaterialPropertyBlock();
} // namespace QuarnEngine
