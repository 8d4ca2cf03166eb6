#include "framework/diagnostics/DiagnosticsBench.h"

#include <algorithm>
#include <cmath>
#include "engine/imgui/scripting/GUILayoutControls.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "framework/diagnostics/DiagnosticsEngine.h"
#include "framework/diagnostics/DiagnosticsGUI.h"

namespace VelmoraRuntime
{
namespace diagbench_detail
{
managed::Ref<managed::String> Of(const std::u16string& text)
{
    return managed::String::NewUTF16(text.data(), int32_t(text.size()));
}
float Clamp01(float v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
// Each item's text ends its last line (so the items of one corner stack): the corner's own last
// line end, followed only by closing markup, would add an empty line below the read-out and its
// backing.
std::u16string WithoutLastLineEnd(const std::u16string& text)
{
    const size_t end = text.rfind(u'\n');
    if (end == std::u16string::npos)
        return text;
    for (size_t i = end + 1; i < text.size(); ++i)
    {
        if (text[i] != u'<')
            return text;
        const size_t close = text.find(u'>', i);
        if (close == std::u16string::npos)
            return text;
        i = close;
    }
    std::u16string trimmed = text;
    trimmed.erase(end, 1);
    return trimmed;
}
bool Inside(const QuarnEngine::Rect& r, float x, float y)
{
    return r.m_XMin <= x && x < r.m_XMin + r.m_Width && r.m_YMin <= y && y < r.m_YMin + r.m_Height;
}
} // namespace diagbench_detail

// ---- DockList

void DockList::AddItem(DockItem* item)
{
    entries.push_back(Entry{item, std::u16string()});
}

void DockList::Draw()
{
    Rebuild();
    DrawCorners();
}

void DockList::Rebuild()
{
    bool changed = false;
    for (Entry& e : entries)
    {
        if (!e.item->IsDirty())
            continue;
        managed::Ref<managed::String> text = e.item->Text();
        e.text = text ? std::u16string(text->GetChars(), size_t(text->GetLength())) : std::u16string();
        e.item->SetDirty(false);
        changed = true;
    }
    if (!changed)
        return;
    ++rebuilds;
    for (std::u16string& c : corners)
        c.clear();
    for (const Entry& e : entries)
    {
        const int32_t corner = e.item->Corner();
        if (corner >= 1 && corner <= 4)
            corners[corner - 1] += e.text;
    }
}

void DockList::DrawCorners()
{
    using QuarnEngine::GUI;
    if (!labelStyle)
    {
        QuarnEngine::GUISkin* skin = GUI::GetSkin();
        QuarnEngine::GUIStyle* label = skin != nullptr ? skin->get_label() : nullptr;
        labelStyle = label != nullptr ? QuarnEngine::GUIStyle::CopyOf(label) : managed::New<QuarnEngine::GUIStyle>();
    }
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    const QuarnEngine::Rect area(0, 0, float(engine.screenWidth()), float(engine.screenHeight()));
    // The engine's own mark along the lower right edge (a debug build's watermark) is drawn over
    // every frame: the lower right read-out ends left of it.
    float markWidth = 0, markHeight = 0;
    if (engine.lowerRightMark != nullptr)
        engine.lowerRightMark(markWidth, markHeight);
    markWidth = std::clamp(markWidth, 0.0f, area.m_Width);
    static const int32_t kAlignments[4] = {0, 2, 6, 8}; // upper left, upper right, lower left, lower right
    // The read-outs' light text sits on a dark backing of its own size: over a pale sky or a
    // white panel it would not be read otherwise.
    static const QuarnEngine::Color kBacking(0, 0, 0, 0.6f);
    managed::Ref<managed::String> texts[4];
    QuarnEngine::Vector2 sizes[4];
    bool wraps[4] = {false, false, false, false};
    // A read-out keeps inside the window: lines wider than its room wrap at the room's width, and
    // it takes at most half the window's height (lines beyond are cut at its edge away from the
    // corner), so the other corners and the picture keep the rest.
    const float most = std::floor(area.m_Height * 0.5f);
    labelStyle->set_clipping(1);
    lowerReach = 0.0f;
    for (int32_t i = 0; i < 4; ++i)
    {
        if (corners[i].empty())
            continue;
        labelStyle->set_alignment(kAlignments[i]);
        labelStyle->set_wordWrap(false);
        texts[i] = diagbench_detail::Of(diagbench_detail::WithoutLastLineEnd(corners[i]));
        QuarnEngine::GUIContent* content = QuarnEngine::GUIContent::Temp(texts[i].Get());
        sizes[i] = labelStyle->CalcSize(content);
        const float room = area.m_Width - (i == 3 ? markWidth : 0);
        if (sizes[i].x > room)
        {
            wraps[i] = true;
            labelStyle->set_wordWrap(true);
            sizes[i] = QuarnEngine::Vector2{room, labelStyle->CalcHeight(content, room)};
        }
        sizes[i].x = std::max(0.0f, std::min(sizes[i].x, room));
        sizes[i].y = std::min(sizes[i].y, most);
    }
    for (int32_t i = 0; i < 4; ++i)
    {
        if (!texts[i])
            continue;
        // Two read-outs of one edge that do not fit side by side (a narrow window): the left one
        // moves in from the edge by the right one's height, so neither covers the other.
        const int32_t other = i ^ 1;
        const float reserved = i >= 2 ? markWidth : 0;
        const bool stacked =
            (i == 0 || i == 2) && texts[other] && sizes[i].x + sizes[other].x + reserved > area.m_Width;
        const float shift = stacked ? sizes[other].y : 0;
        const float right = area.m_Width - (i == 3 ? markWidth : 0);
        const float w = sizes[i].x, h = sizes[i].y;
        const float x = (i == 1 || i == 3) ? right - w : 0, y = i >= 2 ? area.m_Height - h - shift : shift;
        if (i >= 2)
            lowerReach = std::max(lowerReach, h + shift);
        if (QuarnEngine::Texture* white = DiagnosticsGUI::WhiteTexture())
            GUI::DrawTexture(QuarnEngine::Rect(x, y, w, h), white, 0, true, 0, kBacking, 0, 0);
        labelStyle->set_alignment(kAlignments[i]);
        labelStyle->set_wordWrap(wraps[i]);
        GUI::Label(QuarnEngine::Rect(x, y, w, h), QuarnEngine::GUIContent::Temp(texts[i].Get()), labelStyle.Get());
    }
}

// ---- DiagnosticsHotspot

QuarnEngine::Rect DiagnosticsHotspot::ScreenRect(const QuarnEngine::Rect& spot, float screenWidth, float screenHeight)
{
    const float l = std::max(screenWidth, screenHeight);
    return QuarnEngine::Rect(spot.m_XMin * l, spot.m_YMin * l, spot.m_Height * l, spot.m_Width * l);
}

void DiagnosticsHotspot::SetHotKeys(std::initializer_list<int32_t> keys)
{
    hotKeys = managed::Array::New(managed::ClassOf<int32_t>(), keys.size());
    int32_t* out = hotKeys->Data<int32_t>();
    for (int32_t k : keys)
        *out++ = k;
}

void DiagnosticsHotspot::SetHotSpots(std::initializer_list<QuarnEngine::Rect> spots)
{
    hotSpots = managed::Array::New(managed::ClassOf<QuarnEngine::Rect>(), spots.size());
    QuarnEngine::Rect* out = hotSpots->Data<QuarnEngine::Rect>();
    for (const QuarnEngine::Rect& r : spots)
        *out++ = r;
}

bool DiagnosticsHotspot::Tapped()
{
    if (!hotSpots || hotSpots->GetLength() == 0)
        return false;
    const QuarnEngine::Rect* spots = hotSpots->Data<QuarnEngine::Rect>();
    const uint64_t count = hotSpots->GetLength();
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    const float w = float(engine.screenWidth()), h = float(engine.screenHeight());
    auto hits = [&](float x, float y) {
        for (uint64_t i = 0; i < count; ++i)
            if (diagbench_detail::Inside(ScreenRect(spots[i], w, h), x, h - y))
                return true;
        return false;
    };
    const int32_t touches = engine.touchCount();
    for (int32_t i = 0; i < touches; ++i)
    {
        const DiagnosticsTouch t = engine.touch(i);
        if (t.phase == 3 && hits(t.x, t.y))
            return true;
    }
    if (engine.mouseButtonUp(0))
    {
        float x = 0, y = 0;
        engine.mousePosition(x, y);
        return hits(x, y);
    }
    return false;
}

bool DiagnosticsHotspot::Check()
{
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    if (hotKeys)
        for (uint64_t i = 0; i < hotKeys->GetLength(); ++i)
            if (engine.keyDown(hotKeys->Data<int32_t>()[i]))
                return true;
    if (!Tapped())
        return false;
    const float now = engine.unscaledTime();
    if (now - lastTapTime < kTapInterval)
    {
        const int32_t before = tapCount++;
        if (before >= 1)
            return true;
        lastTapTime = now;
        return false;
    }
    tapCount = 0;
    lastTapTime = now;
    return false;
}

float DiagnosticsHotspot::AlertAlpha(float t)
{
    return diagbench_detail::Clamp01(std::sin(4 * t) - 0.5f) * 0.6f;
}

float DiagnosticsHotspot::IdleAlpha(float t)
{
    return diagbench_detail::Clamp01(std::sin(t) - 0.5f) * 0.6f;
}

void DiagnosticsHotspot::DrawSpots(float r, float g, float b, float a)
{
    using QuarnEngine::GUI;
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    const float w = float(engine.screenWidth()), h = float(engine.screenHeight());
    if (!hotSpots || hotSpots->GetLength() == 0)
        return;
    const QuarnEngine::Color saved = GUI::get_color();
    GUI::set_color(QuarnEngine::Color(r, g, b, a));
    const uint64_t count = hotSpots ? hotSpots->GetLength() : 0;
    for (uint64_t i = 0; i < count; ++i)
        GUI::DrawTexture(ScreenRect(hotSpots->Data<QuarnEngine::Rect>()[i], w, h), DiagnosticsGUI::WhiteTexture(), 0, true);
    GUI::set_color(saved);
}

void DiagnosticsHotspot::DrawErrorTip()
{
    DrawSpots(1, 0, 0, AlertAlpha(GetDiagnosticsEngine().time()));
}

void DiagnosticsHotspot::DrawHotspotTip()
{
    DrawSpots(1, 1, 1, IdleAlpha(GetDiagnosticsEngine().time()));
}

// ---- DiagnosticsBench

const char* const DiagnosticsBench::kTitle = "Diagnostics";

void DiagnosticsBench::AddPage(DiagnosticsPanel* page)
{
    pages.push_back(page);
    namesDirty = true;
}

QuarnEngine::Rect DiagnosticsBench::WindowRect(bool landscape, float top, float bottom)
{
    const float width = landscape ? 1280.0f : 768.0f, height = landscape ? 768.0f : 1280.0f;
    // At most half the height down: the window keeps room for its pages.
    const float y = std::max(50.0f, std::min(top, 0.5f) * height);
    // Above the lower read-outs (they take at most half the height), never shorter than 100.
    const float margin = std::max(50.0f, std::isfinite(bottom) ? bottom + 4.0f : 0.0f);
    return QuarnEngine::Rect(50, y, width - 100, std::max(100.0f, height - margin - y));
}

bool DiagnosticsBench::Draw(managed::Object* /*owner*/)
{
    using QuarnEngine::GUILayout;
    typedef DiagnosticsGUI G;
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    GUILayout::BeginArea(WindowRect(engine.screenWidth() >= engine.screenHeight(), top, bottom), G::GetStyle(G::kWindow));
    GUILayout::BeginHorizontal(G::GetStyle(G::kTitleBar), nullptr);
    GUILayout::Space(20);
    static managed::Ref<managed::String> title = DiagText(kTitle);
    GUILayout::Label(title.Get(), G::GetStyle(G::kTitleText), nullptr);
    // Without textures (no graphics classes) the cross is a letter.
    const bool closed = G::CrossTexture() != nullptr
                            ? GUILayout::Button(G::CrossTexture(), G::GetStyle(G::kCloseButton), nullptr)
                            : GUILayout::Button(DiagText("x").Get(), G::GetStyle(G::kCloseButton), nullptr);
    GUILayout::EndHorizontal();
    if (namesDirty || !names)
    {
        names = managed::Array::New(managed::Corlib().string, int64_t(pages.size()));
        for (size_t i = 0; i < pages.size(); ++i)
            names->SetRef(int64_t(i), pages[i]->Name().Get());
        namesDirty = false;
    }
    if (!pages.empty())
        selected = GUILayout::Toolbar(selected, names.Get(), G::GetStyle(G::kPanelToolbar), nullptr);
    GUILayout::BeginVertical(G::GetStyle(G::kContentArea), nullptr);
    scrollPosition = GUILayout::BeginScrollView(scrollPosition, static_cast<managed::Array*>(nullptr));
    if (selected >= 0 && size_t(selected) < pages.size())
        pages[size_t(selected)]->Draw();
    GUILayout::EndScrollView();
    GUILayout::Space(10);
    GUILayout::EndVertical();
    GUILayout::EndArea();
    return !closed;
}
} // namespace VelmoraRuntime
