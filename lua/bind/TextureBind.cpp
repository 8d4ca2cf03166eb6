#include "lua/bind/TextureBind.h"

#include "engine/scripting/api/Rect.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
// The generic list compares its elements; the script API's Rect has no comparison of its own.
inline bool operator==(const Rect& a, const Rect& b)
{
    return a.m_XMin == b.m_XMin && a.m_YMin == b.m_YMin && a.m_Width == b.m_Width && a.m_Height == b.m_Height;
}
} // namespace QuarnEngine

namespace VelmoraLua
{
managed::Ref<managed::Array> TextureBind::GenerateAtlas(managed::Array* sizes, int32_t padding, int32_t atlasSize)
{
    static managed::InternalCall<bool (*)(managed::Array*, int32_t, int32_t, managed::Object*)> call(
        "QuarnEngine.Texture2D::GenerateAtlasInternal");
    managed::Ref<managed::List<QuarnEngine::Rect>> rects = managed::New<managed::List<QuarnEngine::Rect>>();
    if (!call(sizes, padding, atlasSize, rects.Get()))
        return nullptr;
    return rects->ToArray();
}
} // namespace VelmoraLua
