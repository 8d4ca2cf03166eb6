#include "framework/ui/effects/ImageMirror.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/images/UIImages.h"

namespace VelmoraRuntime
{
managed::Ref<UICore::Image> ImageMirror::GetImage()
{
    if (!m_Image || !QuarnEngine::ObjectIdentity::IsAlive(m_Image.Get()))
        m_Image = QuarnEngine::ComponentLookups::GetComponent<UICore::Image>(this);
    return m_Image;
}

void ImageMirror::OnEnable()
{
    ListMeshEffect::OnEnable();
    if (managed::Ref<QuarnEngine::RectTransform> rect = FindRectTransform())
        m_Size = rect->get_sizeDelta();
    MarkGraphicVertices();
}

float ImageMirror::PreferredWidth()
{
    managed::Ref<UICore::Image> image = GetImage();
    if (!image)
        return 0;
    const float w = image->PreferredWidth();
    return m_MirrorType == kHorizontal || m_MirrorType == kQuarter ? 2 * w : w;
}

float ImageMirror::PreferredHeight()
{
    managed::Ref<UICore::Image> image = GetImage();
    if (!image)
        return 0;
    const float h = image->PreferredHeight();
    return m_MirrorType == kVertical || m_MirrorType == kQuarter ? 2 * h : h;
}

bool ImageMirror::Preconditions()
{
    // Without a rect or an image there is nothing to mirror; the mesh stays as it is.
    return FindRectTransform() && GetImage();
}

void ImageMirror::ShiftCorners(UIVertexList* list, int32_t start, int32_t end, bool appendCopies, float left, float top,
                               float right, float bottom)
{
    if (list->Capacity() < 2 * list->Count())
        list->EnsureCapacity(2 * list->Count());
    for (int32_t i = start; i < end; ++i)
    {
        QuarnEngine::UIVertex v = list->Get(i);
        if (appendCopies)
            list->Add(v);
        const int32_t p = i % 6;
        v.position.x += QuadCorners::ImageLeft(p) ? left : right;
        v.position.y += QuadCorners::ImageTop(p) ? top : bottom;
        list->Set(i, v);
    }
}

managed::Ref<UIVertexList> ImageMirror::Transform(UIVertexList* list)
{
    const QuarnEngine::Rect r = FindRectTransform()->get_rect();
    m_Size = QuarnEngine::Vector2(r.m_Width, r.m_Height);
    if (GetImage()->GetDrawMode() != UICore::kImageSimple)
        return managed::Ref<UIVertexList>(list);
    const float w = m_Size.x, h = m_Size.y;
    const int32_t n = list->Count();
    switch (m_MirrorType)
    {
    case kHorizontal:
        list->EnsureCapacity(2 * n);
        ShiftCorners(list, 0, n, true, 0, 0, -w / 2, 0);
        ShiftCorners(list, n, 2 * n, false, w, 0, -w / 2, 0);
        break;
    case kVertical:
        list->EnsureCapacity(2 * n);
        ShiftCorners(list, 0, n, true, 0, 0, 0, h / 2);
        ShiftCorners(list, n, 2 * n, false, 0, -h, 0, h / 2);
        break;
    case kQuarter:
        list->EnsureCapacity(4 * n);
        ShiftCorners(list, 0, n, true, 0, 0, -w / 2, h / 2);
        ShiftCorners(list, n, 2 * n, true, w, 0, -w / 2, h / 2);
        ShiftCorners(list, 2 * n, 3 * n, true, 0, -h, -w / 2, h / 2);
        ShiftCorners(list, 3 * n, 4 * n, false, w, -h, -w / 2, h / 2);
        break;
    default:
        break;
    }
    return managed::Ref<UIVertexList>(list);
}
} // namespace VelmoraRuntime
