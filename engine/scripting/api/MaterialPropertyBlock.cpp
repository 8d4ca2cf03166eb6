#include "engine/scripting/api/MaterialPropertyBlock.h"

#include "engine/scripting/api/Color.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
managed::Ref<MaterialPropertyBlock> MaterialPropertyBlock::Construct()
{
    static managed::InternalCall<void (*)(managed::Object*)> init("QuarnEngine.MaterialPropertyBlock::InitBlock");
    RegisterMaterialPropertyBlock();
    managed::Ref<MaterialPropertyBlock> block = managed::New<MaterialPropertyBlock>();
    if (block)
        init(block.Get());
    return block;
}

void MaterialPropertyBlock::SetFloat(int32_t nameID, float value)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, float)> call(
        "QuarnEngine.MaterialPropertyBlock::SetFloatImpl");
    call(this, nameID, value);
}

void MaterialPropertyBlock::SetColor(int32_t nameID, const Color& value)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, const Color*)> call(
        "QuarnEngine.MaterialPropertyBlock::INTERNAL_CALL_SetColorImpl");
    call(this, nameID, &value);
}

void MaterialPropertyBlock::Finalize()
{
    static managed::InternalCall<void (*)(managed::Object*)> destroy("QuarnEngine.MaterialPropertyBlock::DestroyBlock");
    if (m_Ptr != nullptr)
        destroy(this);
    managed::Object::Finalize();
}

void RegisterMaterialPropertyBlock()
{
    static const bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<MaterialPropertyBlock>(image, "QuarnEngine", "MaterialPropertyBlock")
            .Flags(managed::kClassSealed)
            .Field("m_Ptr", &MaterialPropertyBlock::m_Ptr, managed::Corlib().intPtr, managed::kFieldPrivate);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine
