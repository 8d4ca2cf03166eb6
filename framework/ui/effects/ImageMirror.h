#pragma once
// ImageMirror: a simple image shows half (or a quarter) of a symmetric picture and the rest is
// completed by mirrored copies of its quads; as a layout element it doubles the image's
// preferred size along the mirrored axes.
#include "engine/ui/images/UIImages.h"
#include "engine/ui/layout/LayoutRebuild.h"
#include "framework/ui/effects/MeshEffectFrame.h"

namespace UICore
{
class Image;
}

namespace VelmoraRuntime
{
class ImageMirror : public ListMeshEffect, public UICore::ILayoutSource
{
    MANAGED_OBJECT(ImageMirror)
public:
    enum : int32_t
    {
        kHorizontal = 0,
        kVertical = 1,
        kQuarter = 2,
    };
    int32_t GetMirrorType() const { return m_MirrorType; }
    void SetMirrorType(int32_t v) { Change(m_MirrorType, v); }
    managed::Ref<UICore::Image> GetImage();
    void OnEnable() override;

    // ILayoutSource
    void MeasureWidth() override {}
    void MeasureHeight() override {}
    float MinWidth() override { return 0; }
    float PreferredWidth() override;
    float FlexibleWidth() override { return -1; }
    float MinHeight() override { return 0; }
    float PreferredHeight() override;
    float FlexibleHeight() override { return -1; }
    int32_t Priority() override { return 0; }

    // Moves the corners of [start, end) (left, top, right, bottom displacements by stream
    // position in the simple-image order), appending unchanged copies first when asked.
    static void ShiftCorners(UIVertexList* list, int32_t start, int32_t end, bool appendCopies, float left, float top,
                             float right, float bottom);

    int32_t m_MirrorType = 0;
    managed::Ref<UICore::Image> m_Image;
    QuarnEngine::Vector2 m_Size = QuarnEngine::Vector2(0, 0);

protected:
    bool Preconditions() override;
    managed::Ref<UIVertexList> Transform(UIVertexList* list) override;
};

} // namespace VelmoraRuntime
