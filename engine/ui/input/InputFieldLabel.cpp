// The input field's label, visible window and caret: the shown label (composition, masking, hint
// graphic), the window of it that fits the text graphic, points to characters, the caret object
// with its caret and selection mesh, the blink and the layout sizes.
#include "engine/ui/input/InputField.h"

#include <algorithm>
#include <cmath>
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/events/InputModules.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace inputfieldlabel_detail
{
typedef managed::Object MObj;

float UnscaledTime()
{
    auto fn = reinterpret_cast<float (*)()>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.Time::get_unscaledTime")));
    return fn != nullptr ? fn() : 0.0f;
}

int32_t ScreenHeight()
{
    auto fn = reinterpret_cast<int32_t (*)()>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.Screen::get_height")));
    return fn != nullptr ? fn() : 0;
}

QuarnEngine::Vector3 LocalVector(MObj* t, bool scale)
{
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::Vector3*)> position("QuarnEngine.Transform::INTERNAL_get_localPosition");
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::Vector3*)> size("QuarnEngine.Transform::INTERNAL_get_localScale");
    QuarnEngine::Vector3 out(0, 0, 0);
    (scale ? size : position)(t, &out);
    return out;
}
void SetLocalVector(MObj* t, bool scale, const QuarnEngine::Vector3& v)
{
    static managed::InternalCall<void (*)(MObj*, const QuarnEngine::Vector3*)> position("QuarnEngine.Transform::INTERNAL_set_localPosition");
    static managed::InternalCall<void (*)(MObj*, const QuarnEngine::Vector3*)> size("QuarnEngine.Transform::INTERNAL_set_localScale");
    (scale ? size : position)(t, &v);
}

QuarnEngine::Color32 ToColor32(const QuarnEngine::Color& c)
{
    auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return QuarnEngine::Color32(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

void SetRendererMesh(MObj* renderer, MObj* mesh)
{
    static managed::InternalCall<void (*)(MObj*, MObj*)> call("QuarnEngine.CanvasRenderer::SetMesh");
    call(renderer, mesh);
}

void SetRendererMaterial(MObj* renderer, MObj* material, MObj* texture)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> count("QuarnEngine.CanvasRenderer::set_materialCount");
    static managed::InternalCall<void (*)(MObj*, MObj*, int32_t)> set("QuarnEngine.CanvasRenderer::SetMaterial");
    static managed::InternalCall<void (*)(MObj*, MObj*)> setTexture("QuarnEngine.CanvasRenderer::SetTexture");
    count(renderer, 1);
    set(renderer, material, 0);
    setTexture(renderer, texture);
}

managed::Ref<QuarnEngine::Texture> WhiteTexture()
{
    static managed::InternalCall<MObj* (*)()> call("QuarnEngine.Texture2D::get_whiteTexture");
    return managed::Ref<QuarnEngine::Texture>(dynamic_cast<QuarnEngine::Texture*>(call()));
}

// The caret's blink: one routine per editing run, stepped by the field's coroutines.
class BlinkRoutine : public managed::IEnumerator
{
public:
    explicit BlinkRoutine(UICore::InputField* field) : m_Field(field) {}
    managed::Class* GetClass() const override { return managed::IEnumerator::StaticClass(); }
    bool MoveNext() override
    {
        if (m_State < 0 || !m_Field)
            return false;
        if (m_Field->BlinkStep(m_State))
            return true;
        m_State = -1;
        return false;
    }
    managed::Ref<managed::Object> get_Current() override { return nullptr; }
    // A finished or stopped blink is not started again.
    void Reset() override { managed::RaiseException("System", "NotSupportedException", "The caret blink cannot restart."); }
    void Dispose() { m_State = -1; }

    managed::Ref<UICore::InputField> m_Field;
    int32_t m_State = 0;
};
} // namespace inputfieldlabel_detail

namespace UICore
{
QuarnEngine::TextGenerator* InputField::GetLabelGenerator()
{
    if (!m_LabelGenerator)
        m_LabelGenerator = QuarnEngine::TextGenerator::New(QuarnEngine::TextGenerator::kDefaultCapacity);
    return m_LabelGenerator.Get();
}

QuarnEngine::Mesh* InputField::GetCaretMesh()
{
    if (!m_CaretMesh)
        m_CaretMesh = managed::New<QuarnEngine::Mesh>();
    return m_CaretMesh.Get();
}

void InputField::RefreshLabel()
{
    namespace d = inputfieldlabel_detail;
    if (!m_TextGraphic || !UIObjectCalls::IsAlive(m_TextGraphic.Get()) || m_InLabelUpdate)
        return;
    managed::Ref<QuarnEngine::Font> font = m_TextGraphic->GetFont();
    if (!UIObjectCalls::IsAlive(font.Get()))
        return;
    m_InLabelUpdate = true;
    const std::u16string composition = GetCompositionText();
    const std::u16string value = GetValueText();
    std::u16string full = value;
    if (!composition.empty())
    {
        const size_t at = size_t(std::clamp(m_AnchorIndex, 0, int32_t(value.size())));
        full = value.substr(0, at) + composition + value.substr(at);
    }
    std::u16string shown = m_InputKind == kInputMasked ? std::u16string(full.size(), m_MaskChar) : full;
    const bool empty = full.empty();
    if (m_HintGraphic && UIObjectCalls::IsAlive(m_HintGraphic.Get()))
        UIObjectCalls::SetEnabled(m_HintGraphic.Get(), empty);
    if (!m_IsEditing)
    {
        m_WindowStart = 0;
        m_WindowEnd = int32_t(value.size());
    }
    if (!empty)
    {
        managed::Ref<QuarnEngine::RectTransform> rect = m_TextGraphic->GetRectTransform();
        const QuarnEngine::Rect area = rect ? rect->get_rect() : QuarnEngine::Rect(0, 0, 0, 0);
        QuarnEngine::TextGenerationSettings settings =
            m_TextGraphic->MakeGenerationSettings(QuarnEngine::Vector2(area.m_Width, area.m_Height));
        settings.layoutFlagB = true;
        managed::Ref<managed::String> shownText = managed::String::NewUTF16(shown.data(), int32_t(shown.size()));
        managed::Ref<QuarnEngine::GameObject> owner = UIObjectCalls::GameObjectOf(this);
        GetLabelGenerator()->PopulateAndReport(shownText.Get(), settings, owner.Get());
        FitWindowToIndex(FocusPosition());
        const int32_t length = int32_t(shown.size());
        const int32_t start = std::clamp(m_WindowStart, 0, length);
        const int32_t end = std::clamp(std::min(m_WindowEnd, length), start, length);
        shown = shown.substr(size_t(start), size_t(end - start));
        ShowCaret();
    }
    managed::Ref<managed::String> content = managed::String::NewUTF16(shown.data(), int32_t(shown.size()));
    m_TextGraphic->SetContent(content.Get());
    MarkCaretDirty();
    m_InLabelUpdate = false;
}

void InputField::FitWindowToIndex(int32_t p)
{
    QuarnEngine::TextGenerator* g = GetLabelGenerator();
    const int32_t lineCount = g->get_lineCount();
    if (lineCount == 0)
        return;
    const QuarnEngine::Rect extents = g->GetRectExtents();
    const QuarnEngine::Vector2 ext(extents.m_Width, extents.m_Height);
    if (IsMultiLine())
    {
        managed::List<QuarnEngine::UILineInfo>* lines = g->get_lines();
        auto top = [&](int32_t l) { return lines->Get(l).topY; };
        auto bottom = [&](int32_t l) {
            const QuarnEngine::UILineInfo info = lines->Get(l);
            return info.topY - float(info.height) + (l == lineCount - 1 ? info.leading : 0.0f);
        };
        if (p > m_WindowEnd)
        {
            const int32_t L = LineOfIndex(p, g);
            m_WindowEnd = LineEndIndex(g, L);
            const float b = bottom(L);
            int32_t s = L;
            while (s > 0 && top(s - 1) - b <= ext.y)
                --s;
            m_WindowStart = LineStartIndex(g, s);
            return;
        }
        if (p < m_WindowStart)
            m_WindowStart = LineStartIndex(g, LineOfIndex(p, g));
        int32_t s = LineOfIndex(m_WindowStart, g);
        int32_t e = s;
        const float t = top(s);
        float b = bottom(s);
        while (e < lineCount - 1)
        {
            b = bottom(e + 1);
            if (t - b > ext.y)
                break;
            ++e;
        }
        m_WindowEnd = LineEndIndex(g, e);
        while (s > 0 && top(s - 1) - b <= ext.y)
            --s;
        m_WindowStart = LineStartIndex(g, s);
        return;
    }
    managed::List<QuarnEngine::UICharInfo>* chars = g->get_characters();
    const int32_t visible = g->get_characterCountVisible();
    auto width = [&](int32_t i) { return i >= 0 && i < chars->Count() ? chars->Get(i).advance : 0.0f; };
    if (m_WindowEnd > visible)
        m_WindowEnd = visible;
    float w = 0;
    if (p > m_WindowEnd || (p == m_WindowEnd && m_WindowStart > 0))
    {
        m_WindowEnd = p;
        int32_t i = p - 1;
        for (; i >= 0; --i)
        {
            if (w + width(i) > ext.x)
                break;
            w += width(i);
        }
        m_WindowStart = i + 1;
    }
    else
    {
        if (p < m_WindowStart)
            m_WindowStart = p;
        m_WindowEnd = m_WindowStart;
    }
    while (m_WindowEnd < visible)
    {
        w += width(m_WindowEnd);
        if (w > ext.x)
            break;
        ++m_WindowEnd;
    }
}

int32_t InputField::IndexAtPoint(const QuarnEngine::Vector2& q)
{
    if (!m_TextGraphic)
        return 0;
    QuarnEngine::TextGenerator* g = m_TextGraphic->GetRenderGenerator();
    const float ppu = m_TextGraphic->GetPixelsPerUnit();
    if (g->get_lineCount() == 0)
        return 0;
    const int32_t l = LineAtHeight(q, g);
    if (l < 0)
        return 0;
    if (l >= g->get_lineCount())
        return g->get_characterCountVisible();
    managed::List<QuarnEngine::UICharInfo>* chars = g->get_characters();
    const int32_t end = LineEndIndex(g, l);
    const int32_t visible = g->get_characterCountVisible();
    for (int32_t i = g->get_lines()->Get(l).startCharIndex; i < end && i < visible && i < chars->Count(); ++i)
    {
        const QuarnEngine::UICharInfo info = chars->Get(i);
        const float x = info.position.x / ppu;
        if (q.x - x < x + info.advance / ppu - q.x)
            return i;
    }
    return end;
}

int32_t InputField::LineAtHeight(const QuarnEngine::Vector2& q, QuarnEngine::TextGenerator* g)
{
    if (!IsMultiLine())
        return 0;
    const float ppu = m_TextGraphic ? m_TextGraphic->GetPixelsPerUnit() : 1.0f;
    const float y = q.y * ppu;
    float lastBottom = 0;
    managed::List<QuarnEngine::UILineInfo>* lines = g->get_lines();
    const int32_t count = lines->Count();
    for (int32_t i = 0; i < count; ++i)
    {
        const QuarnEngine::UILineInfo info = lines->Get(i);
        const float t = info.topY;
        if (y > t)
            return y > t - 0.5f * (t - lastBottom) ? i - 1 : i;
        const float b = t - float(info.height);
        if (y > b)
            return i;
        lastBottom = b;
    }
    return count;
}

void InputField::MarkCaretDirty()
{
    CanvasRebuildRegistry::RegisterForGraphics(this);
}

void InputField::Rebuild(RebuildPhase phase)
{
    if (phase == kRebuildLateBeforeRender)
        UpdateCaretGeometry();
}

managed::Ref<QuarnEngine::Transform> InputField::GetTransform()
{
    return QuarnEngine::ComponentAccess::GetTransform(this);
}

managed::Ref<QuarnEngine::Material> InputField::CaretMaterial()
{
    managed::Ref<QuarnEngine::Material> base = Graphic::GetDefaultUIMaterial();
    return m_TextGraphic->AdjustMaterial(base.Get());
}

void InputField::UpdateCaretGeometry()
{
    namespace d = inputfieldlabel_detail;
    if (!HidesDeviceInput())
        return;
    if (!m_CaretRenderer && m_TextGraphic && UIObjectCalls::IsAlive(m_TextGraphic.Get()))
    {
        managed::Ref<QuarnEngine::GameObject> owner = UIObjectCalls::GameObjectOf(this);
        const std::string name = managed::Utf8Of(managed::ViewOf(UIObjectCalls::GetName(owner.Get()).Get())) + kCaretSuffix;
        ::GameObject* native = CreateGameObjectWithComponents(name.c_str(), "RectTransform", "CanvasRenderer", nullptr);
        managed::Ref<QuarnEngine::GameObject> caret(
            dynamic_cast<QuarnEngine::GameObject*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(native))));
        UIObjectCalls::SetHideFlags(caret.Get(), 52);
        managed::Ref<QuarnEngine::Transform> caretTransform = UIObjectCalls::TransformOf(caret.Get());
        managed::Ref<QuarnEngine::Transform> textTransform = m_TextGraphic->GetTransform();
        managed::Ref<QuarnEngine::Transform> parent = UIObjectCalls::ParentOf(textTransform.Get());
        UIObjectCalls::SetParent(caretTransform.Get(), parent.Get(), true);
        UIObjectCalls::SetAsFirstSibling(caretTransform.Get());
        UIObjectCalls::SetLayer(caret.Get(), UIObjectCalls::GetLayer(owner.Get()));
        m_CaretRect = dynamic_cast<QuarnEngine::RectTransform*>(caretTransform.Get());
        m_CaretRenderer = managed::Ref<QuarnEngine::CanvasRenderer>(dynamic_cast<QuarnEngine::CanvasRenderer*>(
            UIObjectCalls::GetComponent(caret.Get(), QuarnEngine::CanvasRenderer::StaticClass()).Get()));
        RefreshCaretMaterial();
        managed::Ref<managed::Object> element = UIObjectCalls::AddComponent(caret.Get(), LayoutElement::StaticClass());
        if (LayoutElement* layout = dynamic_cast<LayoutElement*>(element.Get()))
            layout->SetExcludeFromLayout(true);
        SyncCaretRect();
    }
    if (!m_CaretRenderer)
        return;
    FillCaretMesh(GetCaretMesh());
    d::SetRendererMesh(m_CaretRenderer.Get(), GetCaretMesh());
}

void InputField::SyncCaretRect()
{
    if (!m_TextGraphic || !m_CaretRect || !UIObjectCalls::IsAlive(m_CaretRect.Get()))
        return;
    managed::Ref<QuarnEngine::RectTransform> text = m_TextGraphic->GetRectTransform();
    if (!text)
        return;
    QuarnEngine::RectTransform* c = m_CaretRect.Get();
    using QuarnEngine::Vector2;
    using QuarnEngine::Vector3;
    namespace d = inputfieldlabel_detail;
    const bool differs = Vector3::NotEqual(d::LocalVector(c, false), d::LocalVector(text.Get(), false)) ||
                         QuarnEngine::Quaternion::NotEqual(c->get_localRotation(), text->get_localRotation()) ||
                         Vector3::NotEqual(d::LocalVector(c, true), d::LocalVector(text.Get(), true)) ||
                         Vector2::NotEqual(c->get_anchorMin(), text->get_anchorMin()) ||
                         Vector2::NotEqual(c->get_anchorMax(), text->get_anchorMax()) ||
                         Vector2::NotEqual(c->get_anchoredPosition(), text->get_anchoredPosition()) ||
                         Vector2::NotEqual(c->get_sizeDelta(), text->get_sizeDelta()) ||
                         Vector2::NotEqual(c->get_pivot(), text->get_pivot());
    if (!differs)
        return;
    d::SetLocalVector(c, false, d::LocalVector(text.Get(), false));
    c->set_localRotation(text->get_localRotation());
    d::SetLocalVector(c, true, d::LocalVector(text.Get(), true));
    c->set_anchorMin(text->get_anchorMin());
    c->set_anchorMax(text->get_anchorMax());
    c->set_anchoredPosition(text->get_anchoredPosition());
    c->set_sizeDelta(text->get_sizeDelta());
    c->set_pivot(text->get_pivot());
}

void InputField::RefreshCaretMaterial()
{
    namespace d = inputfieldlabel_detail;
    if (!m_TextGraphic || !m_CaretRenderer || !UIObjectCalls::IsAlive(m_CaretRenderer.Get()))
        return;
    managed::Ref<QuarnEngine::Material> material = CaretMaterial();
    managed::Ref<QuarnEngine::Texture> white = d::WhiteTexture();
    d::SetRendererMaterial(m_CaretRenderer.Get(), material.Get(), white.Get());
}

void InputField::FillCaretMesh(QuarnEngine::Mesh* mesh)
{
    managed::Ref<VertexHelper> vh = managed::New<VertexHelper>();
    struct Releaser
    {
        VertexHelper* helper;
        ~Releaser() { helper->Dispose(); }
    } releaser{vh.Get()};
    if (m_IsEditing && m_TextGraphic)
    {
        const QuarnEngine::Vector2 offset = m_TextGraphic->SnapPointToPixel(QuarnEngine::Vector2(0, 0));
        if (!HasSelection())
            BuildCaretQuad(vh.Get(), offset);
        else
            BuildSelectionQuads(vh.Get(), offset);
    }
    vh->FillMesh(mesh);
}

void InputField::MakeCaretQuad()
{
    for (QuarnEngine::UIVertex& v : m_CaretQuad)
    {
        v = QuarnEngine::UIVertex::Default();
        v.uv0 = QuarnEngine::Vector2(0, 0);
    }
    m_HasCaretQuad = true;
}

void InputField::BuildCaretQuad(VertexHelper* vh, const QuarnEngine::Vector2& offset)
{
    namespace d = inputfieldlabel_detail;
    if (!m_CaretShown)
        return;
    if (!m_HasCaretQuad)
        MakeCaretQuad();
    const float w = float(m_CaretThickness);
    const int32_t i = std::max(0, AnchorPosition() - m_WindowStart);
    QuarnEngine::TextGenerator* g = m_TextGraphic->GetRenderGenerator();
    if (g == nullptr || g->get_lineCount() == 0)
        return;
    const float ppu = m_TextGraphic->GetPixelsPerUnit();
    managed::List<QuarnEngine::UICharInfo>* chars = g->get_characters();
    float x = i < g->get_characterCount() && i < chars->Count() ? chars->Get(i).position.x : 0.0f;
    x = x / ppu;
    const QuarnEngine::Rect area = m_TextGraphic->GetRectTransform()->get_rect();
    if (x > area.m_XMin + area.m_Width)
        x = area.m_XMin + area.m_Width;
    const int32_t l = LineOfIndex(i, g);
    const QuarnEngine::UILineInfo line = g->get_lines()->Get(std::max(l, 0));
    const float top = line.topY / ppu;
    const float h = float(line.height) / ppu;
    const QuarnEngine::Color32 colour = d::ToColor32(GetCaretTint());
    const float xs[4] = {x, x + w, x + w, x};
    const float ys[4] = {top - h, top - h, top, top};
    const bool shift = QuarnEngine::Vector2::NotEqual(offset, QuarnEngine::Vector2(0, 0));
    for (int k = 0; k < 4; ++k)
    {
        m_CaretQuad[k].color = colour;
        m_CaretQuad[k].position = QuarnEngine::Vector3(xs[k] + (shift ? offset.x : 0.0f), ys[k] + (shift ? offset.y : 0.0f), 0);
    }
    vh->AddQuad(m_CaretQuad, 4);
    // The input method places its candidate window from the caret; without a provider (no
    // active module) there is nobody to tell.
    const float screenHeight = float(d::ScreenHeight());
    if (UIEvents::InputProvider* provider = GetInputProvider())
        provider->SetCompositionCursorPos(QuarnEngine::Vector2(x, screenHeight - top));
}

void InputField::BuildSelectionQuads(VertexHelper* vh, const QuarnEngine::Vector2& offset)
{
    namespace d = inputfieldlabel_detail;
    const int32_t a = std::max(0, AnchorPosition() - m_WindowStart);
    const int32_t f = std::max(0, FocusPosition() - m_WindowStart);
    int32_t start = std::min(a, f);
    const int32_t last = std::max(a, f) - 1;
    QuarnEngine::TextGenerator* g = m_TextGraphic->GetRenderGenerator();
    if (g == nullptr || g->get_lineCount() == 0)
        return;
    const float ppu = m_TextGraphic->GetPixelsPerUnit();
    int32_t line = LineOfIndex(start, g);
    int32_t lineEnd = LineEndIndex(g, line);
    QuarnEngine::UIVertex v = QuarnEngine::UIVertex::Default();
    v.uv0 = QuarnEngine::Vector2(0, 0);
    v.color = d::ToColor32(m_SelectionTint);
    const QuarnEngine::Rect area = m_TextGraphic->GetRectTransform()->get_rect();
    const float left = area.m_XMin, right = area.m_XMin + area.m_Width;
    managed::List<QuarnEngine::UICharInfo>* chars = g->get_characters();
    managed::List<QuarnEngine::UILineInfo>* lines = g->get_lines();
    const int32_t count = std::min(g->get_characterCount(), chars->Count());
    for (int32_t i = start; i <= last && i < count; ++i)
    {
        if (i != lineEnd && i != last)
            continue;
        const QuarnEngine::UILineInfo info = lines->Get(std::clamp(line, 0, lines->Count() - 1));
        const QuarnEngine::Vector2 p0(chars->Get(start).position.x / ppu, info.topY / ppu);
        QuarnEngine::Vector2 p1((chars->Get(i).position.x + chars->Get(i).advance) / ppu, p0.y - float(info.height) / ppu);
        if (p1.x > right || p1.x < left)
            p1.x = right;
        const int32_t k = vh->GetVertexCount();
        const float xs[4] = {p0.x, p1.x, p1.x, p0.x};
        const float ys[4] = {p1.y, p1.y, p0.y, p0.y};
        for (int n = 0; n < 4; ++n)
        {
            v.position = QuarnEngine::Vector3(xs[n] + offset.x, ys[n] + offset.y, 0);
            vh->AddVertex(v);
        }
        vh->AddTriangle(k, k + 1, k + 2);
        vh->AddTriangle(k + 2, k + 3, k);
        start = i + 1;
        ++line;
        lineEnd = LineEndIndex(g, line);
    }
}

void InputField::ShowCaret()
{
    if (!m_IsEditing)
        return;
    m_CaretShown = true;
    m_BlinkStart = inputfieldlabel_detail::UnscaledTime();
    StartCaretBlink();
}

void InputField::StartCaretBlink()
{
    if (!m_IsEditing)
        return;
    if (m_BlinkRate > 0)
    {
        if (m_BlinkRoutine)
            return;
        managed::Ref<inputfieldlabel_detail::BlinkRoutine> routine = managed::New<inputfieldlabel_detail::BlinkRoutine>(this);
        m_BlinkRoutine = managed::Ref<managed::Object>(routine.Get());
        static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*)> start(
            "QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal");
        start(this, routine.Get());
    }
    else
        m_CaretShown = true;
}

bool InputField::BlinkStep(int32_t& state)
{
    if (state == 0)
    {
        m_CaretShown = true;
        state = 1;
        return true;
    }
    if (!m_IsEditing || m_BlinkRate <= 0)
    {
        m_BlinkRoutine = nullptr;
        return false;
    }
    const float period = 1.0f / m_BlinkRate;
    const bool on = std::fmod(inputfieldlabel_detail::UnscaledTime() - m_BlinkStart, period) < period * 0.5f;
    if (on != m_CaretShown)
    {
        m_CaretShown = on;
        if (!HasSelection())
            MarkCaretDirty();
    }
    return true;
}

float InputField::PreferredWidth()
{
    if (!m_TextGraphic)
        return 0;
    const QuarnEngine::TextGenerationSettings settings = m_TextGraphic->MakeGenerationSettings(QuarnEngine::Vector2(0, 0));
    return m_TextGraphic->GetMeasureGenerator()->GetPreferredWidth(m_TextValue.Get(), settings) /
           m_TextGraphic->GetPixelsPerUnit();
}

float InputField::PreferredHeight()
{
    if (!m_TextGraphic)
        return 0;
    const QuarnEngine::Rect area = m_TextGraphic->GetRectTransform()->get_rect();
    const QuarnEngine::TextGenerationSettings settings =
        m_TextGraphic->MakeGenerationSettings(QuarnEngine::Vector2(area.m_Width, 0));
    return m_TextGraphic->GetMeasureGenerator()->GetPreferredHeight(m_TextValue.Get(), settings) /
           m_TextGraphic->GetPixelsPerUnit();
}
} // namespace UICore
