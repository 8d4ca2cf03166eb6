#include "engine/imgui/GUIClipStack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/core/log/Log.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/imgui/GUIState.h"

namespace guiclipstack_detail
{
float g_GUIScale = 1.0f;
const Rectf kRootRect(-10000.0f, -10000.0f, 40000.0f, 40000.0f);

float ColumnLength(const Matrix4x4f& m, int column)
{
    const float x = m.Get(0, column), y = m.Get(1, column), z = m.Get(2, column);
    return std::sqrt(x * x + y * y + z * z);
}

// Linear part and translation, no divide.
Vector2f TransformLinear(const Matrix4x4f& m, float x, float y)
{
    return Vector2f(m.Get(0, 0) * x + m.Get(0, 1) * y + m.Get(0, 3), m.Get(1, 0) * x + m.Get(1, 1) * y + m.Get(1, 3));
}

void Invert(const Matrix4x4f& m, Matrix4x4f& out)
{
    if (!InvertMatrix4x4Full(m, out))
        out.SetIdentity();
}
} // namespace guiclipstack_detail

float GetGUIScale()
{
    return guiclipstack_detail::g_GUIScale;
}

void SetGUIScale(float scale)
{
    guiclipstack_detail::g_GUIScale = scale;
}

Vector2f TransformPointDivide(const Matrix4x4f& m, const Vector2f& p)
{
    const float w = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 3);
    if (std::fabs(w) <= 1e-7f)
        return Vector2f(0.0f, 0.0f);
    return Vector2f((m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 3)) / w,
                    (m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 3)) / w);
}

Matrix4x4f ClipTextureMatrix(const Rectf& rect)
{
    const float inf = std::numeric_limits<float>::infinity();
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 0) = rect.width <= 0.0f ? inf : 0.875f / rect.width;
    m.Get(1, 1) = rect.height <= 0.0f ? inf : 0.875f / rect.height;
    m.Get(0, 3) = 0.0625f - rect.x * m.Get(0, 0);
    m.Get(1, 3) = 0.0625f - rect.y * m.Get(1, 1);
    m.Get(2, 2) = 0.0f;
    m.Get(3, 2) = 0.0f;
    m.Get(2, 3) = 1.0f;
    m.Get(3, 3) = 1.0f;
    return m;
}

void SetClipTextureRect(const Rectf& rect)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    static int index = -2;
    if (index == -2 && !FindBuiltinMatrix("quarn_GUIClipTextureMatrix", &index))
        index = -1;
    if (index < 0)
        return;
    GfxDeviceState& state = device->GetStateForWrite();
    state.builtinMatrices[index] = ClipTextureMatrix(rect);
    state.builtinParamsDirty = true;
}

GUIClipStack::GUIClipStack()
{
    m_Matrix.SetIdentity();
    m_InverseMatrix.SetIdentity();
    m_CombinedMatrix.SetIdentity();
    m_InverseCombinedMatrix.SetIdentity();
    m_BaseMatrix.SetIdentity();
    m_ScreenRect = guiclipstack_detail::kRootRect;
}

Vector2f GUIClipStack::ClipToLocal(const Vector2f& point) const
{
    if (m_Entries.empty())
        return Vector2f(0.0f, 0.0f);
    const ClipEntry& top = m_Entries.back();
    const Vector2f p = TransformPointDivide(m_InverseCombinedMatrix, point);
    return Vector2f(p.x - (top.physicalRect.x + top.scrollOffset.x), p.y - (top.physicalRect.y + top.scrollOffset.y));
}

void GUIClipStack::BeginClipFrame(DisplayGUIState& state)
{
    GUIEventRecord* event = state.currentEvent;
    const Vector2f position = event != nullptr ? event->mousePosition : Vector2f(0.0f, 0.0f);
    const Vector2f delta = event != nullptr ? event->delta : Vector2f(0.0f, 0.0f);
    m_AbsoluteMousePosition = position;
    m_AbsoluteLastMousePosition = Vector2f(position.x - delta.x, position.y - delta.y);
    m_Matrix.SetIdentity();
    m_InverseMatrix.SetIdentity();
    m_CombinedMatrix.SetIdentity();
    m_InverseCombinedMatrix.SetIdentity();
    m_BaseMatrix.SetIdentity();
    m_Entries.clear();
    ClipEntry root;
    root.physicalRect = root.screenRect = guiclipstack_detail::kRootRect;
    root.scrollOffset = Vector2f(10000.0f, 10000.0f);
    root.globalScrollOffset = root.renderOffset = Vector2f(0.0f, 0.0f);
    root.scale = 1.0f;
    m_ScreenRect = guiclipstack_detail::kRootRect;
    m_Entries.push_back(root);
    ApplyTop(state);
}

void GUIClipStack::EndClipFrame(DisplayGUIState& state)
{
    GUIEventRecord* event = state.currentEvent;
    const int32_t type = event != nullptr ? event->type : 11;
    if (type != 11 && type != 12 && m_Entries.size() != 1)
    {
        if (m_Entries.empty())
        {
            ErrorString("GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced)");
            return;
        }
        ErrorString("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced)");
    }
    if (!m_Entries.empty())
        m_Entries.pop_back();
    if (event != nullptr)
    {
        event->delta = Vector2f(m_AbsoluteMousePosition.x - m_AbsoluteLastMousePosition.x,
                                m_AbsoluteMousePosition.y - m_AbsoluteLastMousePosition.y);
        event->mousePosition = m_AbsoluteMousePosition;
    }
}

void GUIClipStack::Push(DisplayGUIState& state, const Rectf& r, Vector2f& s, const Vector2f& o, bool resetOffset)
{
    if (m_Entries.empty())
    {
        ErrorString("GUIClip pushing empty stack not allowed.");
        return;
    }
    const ClipEntry t = m_Entries.back();
    float x = r.x + t.physicalRect.x + t.scrollOffset.x;
    if (x < t.physicalRect.x)
    {
        s.x += x - t.physicalRect.x;
        x = t.physicalRect.x;
    }
    float y = r.y + t.physicalRect.y + t.scrollOffset.y;
    if (y < t.physicalRect.y)
    {
        s.y += y - t.physicalRect.y;
        y = t.physicalRect.y;
    }
    const float right = std::min(t.scrollOffset.x + t.physicalRect.x + r.x + r.width, t.physicalRect.x + t.physicalRect.width);
    float width = std::max(x, right) - x;
    const float bottom =
        std::min(t.scrollOffset.y + t.physicalRect.y + r.y + r.height, t.physicalRect.y + t.physicalRect.height);
    float height = std::max(y, bottom) - y;
    ClipEntry e;
    e.screenRect = r;
    if (!resetOffset)
    {
        e.physicalRect = Rectf(x, y, width, height);
        e.scrollOffset = s;
        e.globalScrollOffset = Vector2f(t.globalScrollOffset.x + s.x, t.globalScrollOffset.y + s.y);
        e.renderOffset = Vector2f(t.renderOffset.x + o.x, t.renderOffset.y + o.y);
    }
    else
    {
        const float fx = 1.0f / (m_Matrix.Get(0, 0) + 1e-6f), fy = 1.0f / (m_Matrix.Get(1, 1) + 1e-6f);
        x += width * (1.0f - fx) * 0.5f;
        y += height * (1.0f - fy) * 0.5f;
        width *= fx;
        height *= fy;
        s = Vector2f(m_Matrix.Get(0, 3) * fx, m_Matrix.Get(1, 3) * fy);
        e.physicalRect = Rectf(x, y, width, height);
        e.scrollOffset = s;
        e.globalScrollOffset = Vector2f(s.x + t.globalScrollOffset.x, s.y + t.globalScrollOffset.y);
        e.renderOffset = Vector2f(o.x + s.x + x, o.y + s.y + y);
    }
    e.scale = 1.0f;
    m_Entries.push_back(e);
    ApplyTop(state);
}

void GUIClipStack::Pop(DisplayGUIState& state)
{
    if (m_Entries.size() < 2)
    {
        ErrorString("Invalid GUIClip stack popping");
        return;
    }
    m_Entries.pop_back();
    ApplyTop(state);
}

void GUIClipStack::SetMatrix(DisplayGUIState& state, const Matrix4x4f& m)
{
    Matrix4x4f inverse;
    if (!InvertMatrix4x4Full(m, inverse))
    {
        ErrorString("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you scale "
                    "by 0 on Z-axis?");
        return;
    }
    m_Matrix = m;
    m_InverseMatrix = inverse;
    if (!m_Entries.empty())
        ApplyTop(state);
}

void GUIClipStack::ApplyTop(DisplayGUIState& state)
{
    namespace d = guiclipstack_detail;
    if (m_Entries.empty())
        return;
    ClipEntry& t = m_Entries.back();
    MultiplyMatrices4x4(m_BaseMatrix, m_Matrix, m_CombinedMatrix);
    t.scale = (d::ColumnLength(m_CombinedMatrix, 0) + d::ColumnLength(m_CombinedMatrix, 1)) / 2.0f;
    d::g_GUIScale = t.scale;
    d::Invert(m_CombinedMatrix, m_InverseCombinedMatrix);

    GUIEventRecord* event = state.currentEvent;
    if (event != nullptr)
    {
        event->mousePosition = ClipToLocal(m_AbsoluteMousePosition);
        const Vector2f p = TransformPointDivide(m_InverseCombinedMatrix, m_AbsoluteMousePosition);
        const Rectf& pr = t.physicalRect;
        state.mouseInsideClip =
            pr.x <= p.x && p.x < pr.x + pr.width && pr.y <= p.y && p.y < pr.y + pr.height ? -1 : 0;
        if (event->type != 6)
        {
            const Vector2f last = ClipToLocal(m_AbsoluteLastMousePosition);
            event->delta = Vector2f(event->mousePosition.x - last.x, event->mousePosition.y - last.y);
        }
    }

    Rectf visible(-t.scrollOffset.x, -t.scrollOffset.y, t.physicalRect.width, t.physicalRect.height);
    const Rectf& sr = m_ScreenRect;
    const Vector2f corners[4] = {d::TransformLinear(m_InverseCombinedMatrix, sr.x, sr.y),
                                 d::TransformLinear(m_InverseCombinedMatrix, sr.x + sr.width, sr.y),
                                 d::TransformLinear(m_InverseCombinedMatrix, sr.x, sr.y + sr.height),
                                 d::TransformLinear(m_InverseCombinedMatrix, sr.x + sr.width, sr.y + sr.height)};
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vector2f& c : corners)
    {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    const float bx = minX - (t.physicalRect.x + t.scrollOffset.x), by = minY - (t.physicalRect.y + t.scrollOffset.y);
    const float oldRight = visible.x + visible.width, oldBottom = visible.y + visible.height;
    visible.x = std::max(visible.x, bx);
    visible.width = std::min(oldRight, bx + (maxX - minX)) - visible.x;
    visible.y = std::max(visible.y, by);
    visible.height = std::min(oldBottom, by + (maxY - minY)) - visible.y;
    m_VisibleRect = visible;

    if (event == nullptr || event->type != 7)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    float W = 0.0f, H = 0.0f;
    if (RenderTexture* target = RenderTexture::GetActive())
    {
        W = float(target->GetWidth());
        H = float(target->GetHeight());
    }
    else if (ScreenManager* screen = GetScreenManagerPtr())
    {
        const Rectf display = screen->GetDisplayRect(event->displayIndex);
        W = display.width;
        H = display.height;
    }
    if (W <= 0.0f || H <= 0.0f)
        return;
    const Vector3f scaleV(std::max(t.physicalRect.width, 0.0f) / W, std::max(t.physicalRect.height, 0.0f) / H, 1.0f);
    const Vector2f origin = TransformPointDivide(
        m_CombinedMatrix, Vector2f(t.physicalRect.x - t.renderOffset.x, t.physicalRect.y - t.renderOffset.y));
    Matrix4x4f n;
    n.SetScale(scaleV);
    n.Get(0, 3) = scaleV.x * origin.x;
    n.Get(1, 3) = scaleV.y * origin.y;
    device->SetViewport(RectInt{0, 0, int(W), int(H)});
    Vector2f corner = TransformPointDivide(m_CombinedMatrix, Vector2f(-t.scrollOffset.x, -t.scrollOffset.y));
    corner.x *= scaleV.x;
    corner.y *= scaleV.y;
    const float ppp = state.pixelsPerPoint;
    Matrix4x4f ortho;
    ortho.SetOrtho(corner.x, corner.x + t.physicalRect.width / ppp, corner.y + t.physicalRect.height / ppp, corner.y,
                   -1.0f, 100.0f);
    Matrix4x4f nc, projection;
    MultiplyMatrices4x4(n, m_CombinedMatrix, nc);
    MultiplyMatrices4x4(ortho, nc, projection);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetProjectionMatrix(projection);
    device->SetViewMatrix(identity);
    SetClipTextureRect(m_VisibleRect);
}
