#pragma once
// FlowLayoutGroup places its children left to right in rows, wrapping when the next child does
// not fit, like words in a paragraph; RadialLayoutGroup places them on a circle around its pivot.
// Main thread only (the layout rebuild's passes).
#include <cstdint>
#include <vector>
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/layout/LayoutGroups.h"

namespace managed
{
class Array;
}
namespace UICore
{
class ContentSizeFitter;
}

namespace VelmoraRuntime
{
// Answers a child's preferred size from a cache its owner keeps valid; false: measure it.
class FlowMeasureCache
{
public:
    virtual bool Lookup(QuarnEngine::RectTransform* child, float& width, float& height) = 0;

protected:
    ~FlowMeasureCache() = default;
};

class FlowLayoutGroup;
// Takes out of the flow's collected children those its owner shows but the flow must not lay out.
class FlowChildFilter
{
public:
    virtual void LeaveOut(FlowLayoutGroup* flow) = 0;

protected:
    ~FlowChildFilter() = default;
};

class FlowLayoutGroup : public UICore::LayoutGroup
{
    MANAGED_OBJECT(FlowLayoutGroup)
public:
    // The managed properties Spacing, FitWidth (the wrap width) and LastRowWidth.
    QuarnEngine::Vector2 get_Spacing() const { return spacing; }
    float get_FitWidth() const { return fitWidth; }
    float get_LastRowWidth() const { return lastRowWidth; }
    void set_LastRowWidth(float v) { lastRowWidth = v; }

    // Lays the rows out on one axis (or only measures them) and answers the total height.
    float SetLayout(int32_t axis, bool inputOnly);
    float SetLayoutHorizontal() { return SetLayout(0, false); }
    float SetLayoutVertical() { return SetLayout(1, false); }
    float CalculateLayoutInputHorizontal() { return SetLayout(0, true); }
    float CalculateLayoutInputVertical() { return SetLayout(1, true); }

    void MeasureWidth() override;
    void MeasureHeight() override;
    void DriveWidth() override { SetLayout(0, false); }
    void DriveHeight() override { SetLayout(1, false); }

    // Whether a content size fitter on the object drives the width.
    bool FitterDrivesWidth();

    // The rows of an input pass as far as a run of children, kept so that a pass after children
    // were appended walks only the new ones.
    struct RowRun
    {
        size_t folded = 0; // children taken in, each with the gap after it
        float available = 0, cursor = 0, rowWidth = 0, rowHeight = 0, widestRow = 0;
        bool started = false;
    };
    // What CalculateLayoutInput{Horizontal,Vertical}() does, for a flow whose children were
    // collected before and since only appended to: takes the children after the run into it and
    // sets what the full pass sets, to the same values (the same steps in the same order). A run
    // of another width, or of more children than there are, starts again from the first child.
    // False (nothing done) for a lower-aligned flow, whose rows start from the last child.
    bool ContinueInputPass(int32_t axis, RowRun& run);

    // ---- serialized
    QuarnEngine::Vector2 spacing = QuarnEngine::Vector2(0, 0);
    int32_t rowAlignMode = 0;
    float fitWidth = 0;
    float minFitWidth = 0;
    managed::Ref<managed::Array> rowOffsets;
    // ---- run time
    managed::Ref<UICore::ContentSizeFitter> fitter;
    float layoutHeight = 0;
    float widestRow = 0;
    float lastRowWidth = 0;
    std::vector<QuarnEngine::RectTransform*> rowBuffer;
    // Set only around an owner's own measuring passes (the rich text group's input passes).
    FlowMeasureCache* measureCache = nullptr;
    // Set by an owner while it keeps children the layout leaves out (what a cleared rich text
    // group left in place for its next call); the owner resets it before it goes, and is kept
    // alive meanwhile (one destroyed unawakened would not reset it).
    FlowChildFilter* childFilter = nullptr;
    managed::Ref<managed::Object> childFilterOwner;

private:
    void Measure(QuarnEngine::RectTransform* child, float& width, float& height);
    float Available();
    // One child into the rows, on a new row when it does not fit on the current one.
    void TakeChild(RowRun& run, float width, float height, bool gapAfter) const;
    void LayoutRow(int32_t axis, int32_t rowIndex, float rowWidth, float rowHeight, float available, float xStart, float y);
    float RowY(float cursor, float rowHeight, float groupHeight) const;
    bool Lower() const { return m_ContentAlignment >= 6 && m_ContentAlignment <= 8; }
    bool Middle() const { return m_ContentAlignment >= 3 && m_ContentAlignment <= 5; }
    bool Centre() const { return m_ContentAlignment == 1 || m_ContentAlignment == 4 || m_ContentAlignment == 7; }
    bool Right() const { return m_ContentAlignment == 2 || m_ContentAlignment == 5 || m_ContentAlignment == 8; }
};

class RadialLayoutGroup : public UICore::LayoutGroup
{
    MANAGED_OBJECT(RadialLayoutGroup)
public:
    void MeasureHeight() override {}
    void DriveWidth() override { Place(); }
    void DriveHeight() override { Place(); }
    void Place();

    float radius = 0;
    float minAngle = 0;
    float maxAngle = 0;
    float startAngle = 0;
};
} // namespace VelmoraRuntime
