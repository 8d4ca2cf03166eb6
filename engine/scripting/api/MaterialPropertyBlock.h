#pragma once
// QuarnEngine.MaterialPropertyBlock: per-renderer shader values. The first field holds the
// native property sheet (one reference), made by "QuarnEngine.MaterialPropertyBlock::InitBlock"
// when constructed and dropped by "...::DestroyBlock" when finalised; the graphics module
// registers both.
#include <cstdint>
#include "platform/managed/Object.h"

namespace QuarnEngine
{
struct Color;

class MaterialPropertyBlock : public managed::Object
{
    MANAGED_OBJECT(MaterialPropertyBlock)
public:
    // Null before InitBlock and after DestroyBlock.
    void* m_Ptr = nullptr;

    // A new block with its empty sheet, as the managed constructor makes it.
    static managed::Ref<MaterialPropertyBlock> Construct();
    // The managed setters: through "...::SetFloatImpl" and "...::INTERNAL_CALL_SetColorImpl".
    void SetFloat(int32_t nameID, float value);
    void SetColor(int32_t nameID, const Color& value);

protected:
    void Finalize() override;
};

// Makes the class record in "QuarnEngine.dll" (once).
void RegisterMaterialPropertyBlock();
} // namespace QuarnEngine
