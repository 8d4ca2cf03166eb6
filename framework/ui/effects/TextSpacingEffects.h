#pragma once
// Effects that change the horizontal distance between a UI text's characters after layout:
// LetterSpacing adds a fixed distance per character (in font sizes) keeping each line's
// alignment; TextExpand spreads each line to fill a target width, leaving listed gaps narrow.
// Character k of the text owns stream entries 6k to 6k + 5.
#include <string>
#include <vector>
#include "framework/ui/effects/MeshEffectFrame.h"

namespace managed
{
class Array;
}

namespace VelmoraRuntime
{
// 0 for the left anchors, 0.5 for the centre ones, 1 for the right ones (0 otherwise).
float AlignmentFactor(int32_t alignment);

class LetterSpacing : public ListMeshEffect
{
    MANAGED_OBJECT(LetterSpacing)
public:
    float GetSpacing() const { return m_Spacing; }
    void SetSpacing(float v) { Change(m_Spacing, v); }
    float m_Spacing = 0.0f;

    // Stands in for the characters the generator did not render, when a line is cut.
    static const char16_t kTruncationFiller = u'\u2026';

protected:
    bool Preconditions() override;
    managed::Ref<UIVertexList> Transform(UIVertexList* list) override;
};

class TextExpand : public UICore::BaseMeshEffect
{
    MANAGED_OBJECT(TextExpand)
public:
    using UICore::BaseMeshEffect::ModifyMesh;
    void ModifyMesh(UICore::VertexHelper* helper) override;
    // Whether gap j of a line of `length` characters is listed (negative entries from the end).
    bool IsSkippedGap(int32_t gap, int32_t length) const;

    float m_Width = -1.0f;
    managed::Ref<managed::Array> m_SkipGaps;

private:
    managed::Ref<UIVertexList> Spread(UIVertexList* list, const std::u16string& text, float offset, float factor);
};

} // namespace VelmoraRuntime
