#include "framework/ui/effects/MeshEffectFrame.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/text/UIText.h"

namespace meshframe_detail
{
managed::Ref<VelmoraRuntime::UIVertexList>& Slot()
{
    static managed::Ref<VelmoraRuntime::UIVertexList> slot;
    return slot;
}
} // namespace meshframe_detail

namespace VelmoraRuntime
{
namespace mfd = meshframe_detail;

managed::Ref<UIVertexList> VertexListCache::Get()
{
    managed::Ref<UIVertexList>& slot = mfd::Slot();
    if (slot)
    {
        managed::Ref<UIVertexList> taken = slot;
        slot = nullptr;
        return taken;
    }
    return managed::New<UIVertexList>();
}

void VertexListCache::Release(UIVertexList* list)
{
    managed::Ref<UIVertexList>& slot = mfd::Slot();
    if (list != nullptr && !slot)
        slot = list;
}

bool VertexListCache::HasCached()
{
    return bool(mfd::Slot());
}

EffectBounds EffectBounds::FromRect(QuarnEngine::RectTransform* rect)
{
    EffectBounds b;
    if (rect == nullptr)
        return b;
    const QuarnEngine::Rect r = rect->get_rect();
    b.xMin = r.m_XMin;
    b.yMin = r.m_YMin;
    b.xMax = r.m_XMin + r.m_Width;
    b.yMax = r.m_YMin + r.m_Height;
    return b;
}

EffectBounds EffectBounds::FromVertices(const UIVertexList* list)
{
    EffectBounds b;
    const int32_t n = list != nullptr ? list->Count() : 0;
    if (n == 0)
        return b;
    const QuarnEngine::Vector3 first = list->Get(0).position;
    const QuarnEngine::Vector3 last = list->Get(n - 1).position;
    b.xMin = first.x;
    b.yMax = first.y;
    b.xMax = last.x;
    b.yMin = last.y;
    for (int32_t i = 0; i < n; ++i)
    {
        const QuarnEngine::Vector3 p = list->Get(i).position;
        b.xMin = p.x < b.xMin ? p.x : b.xMin;
        b.xMax = p.x > b.xMax ? p.x : b.xMax;
        b.yMin = p.y < b.yMin ? p.y : b.yMin;
        b.yMax = p.y > b.yMax ? p.y : b.yMax;
    }
    return b;
}

QuarnEngine::Color32 BlendEffectColour(QuarnEngine::Color32 vertex, const QuarnEngine::Color& effect, int32_t mode)
{
    const QuarnEngine::Color v = QuarnEngine::Color32::ToColor(vertex);
    QuarnEngine::Color c = effect;
    if (mode == 1)
        c = QuarnEngine::Color(v.r + effect.r, v.g + effect.g, v.b + effect.b, v.a + effect.a);
    else if (mode == 2)
        c = QuarnEngine::Color(v.r * effect.r, v.g * effect.g, v.b * effect.b, v.a * effect.a);
    return QuarnEngine::Color32::FromColor(c);
}

managed::Ref<UICore::Text> ListMeshEffect::FindText()
{
    return QuarnEngine::ComponentLookups::GetComponent<UICore::Text>(this);
}

managed::Ref<QuarnEngine::RectTransform> ListMeshEffect::FindRectTransform()
{
    return QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this);
}

void ListMeshEffect::ModifyMesh(UICore::VertexHelper* helper)
{
    if (!IsActive())
        return;
    if (helper->GetVertexCount() < 1)
        return;
    if (!Preconditions())
        return;
    BorrowedVertexList borrowed;
    helper->GetTriangleStream(borrowed.list.Get());
    managed::Ref<UIVertexList> result = Transform(borrowed.list.Get());
    if (!result)
        return;
    helper->Clear();
    helper->AddTriangleStream(result.Get());
}

} // namespace VelmoraRuntime
