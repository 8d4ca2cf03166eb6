#pragma once
// The nested clip rectangles of GUI groups and scroll views with the GUI matrix: pushing and
// popping re-express the current event's pointer in the top's local coordinates, recompute the
// visible rectangle and, during repaint, set the device's projection, viewport and clip-texture
// matrix so that drawing is confined to the clip.
#include <cstdint>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/player/input/GUIEvent.h"

struct DisplayGUIState;

struct ClipEntry
{
    Rectf physicalRect;
    Rectf screenRect;
    Vector2f scrollOffset;
    Vector2f globalScrollOffset;
    Vector2f renderOffset;
    float scale = 1.0f;
};

class GUIClipStack
{
public:
    GUIClipStack();

    void BeginClipFrame(DisplayGUIState& state);
    void EndClipFrame(DisplayGUIState& state);
    void ResetClipStack() { m_Entries.clear(); }
    // `scrollOffset` may be changed by the push.
    void Push(DisplayGUIState& state, const Rectf& screenRect, Vector2f& scrollOffset, const Vector2f& renderOffset,
              bool resetOffset);
    void Pop(DisplayGUIState& state);
    void SetMatrix(DisplayGUIState& state, const Matrix4x4f& m);
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    const Matrix4x4f& GetInverseMatrix() const { return m_InverseMatrix; }
    const Matrix4x4f& GetCombinedMatrix() const { return m_CombinedMatrix; }
    Vector2f ClipToLocal(const Vector2f& point) const;

    bool IsEmpty() const { return m_Entries.empty(); }
    size_t GetCount() const { return m_Entries.size(); }
    const ClipEntry& GetTop() const { return m_Entries.back(); }
    const Rectf& GetVisibleRect() const { return m_VisibleRect; }
    // The top entry's scale, 1 with no entry.
    float GetTopScale() const { return m_Entries.empty() ? 1.0f : m_Entries.back().scale; }

private:
    void ApplyTop(DisplayGUIState& state);

    std::vector<ClipEntry> m_Entries;
    Matrix4x4f m_Matrix, m_InverseMatrix, m_CombinedMatrix, m_InverseCombinedMatrix;
    Vector2f m_AbsoluteMousePosition, m_AbsoluteLastMousePosition;
    Rectf m_VisibleRect;
    Rectf m_ScreenRect;
    Matrix4x4f m_BaseMatrix;
};

// The process-wide GUI scale (the last computed entry scale; 1 at start).
float GetGUIScale();
void SetGUIScale(float scale);
// Gives the device the clip-texture matrix that maps `rect` onto the clip texture's opaque
// inner texels.
void SetClipTextureRect(const Rectf& rect);
// The matrix SetClipTextureRect gives for a rectangle.
Matrix4x4f ClipTextureMatrix(const Rectf& rect);
// p through m with the perspective divide ((0, 0) when w is about 0).
Vector2f TransformPointDivide(const Matrix4x4f& m, const Vector2f& p);
