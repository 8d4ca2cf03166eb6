#include "game/world/GUIShowcase.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/core/log/Log.h"
#include "engine/imgui/scripting/GUILayoutControls.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "platform/managed/Format.h"
#include "engine/object/Object.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "game/world/WorldCalls.h"
#include "game/GameNames.h"
#include "lua/runtime/Debugger.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraGame
{
namespace guishowcase_detail
{
managed::Ref<managed::String> Text(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}
// Through the scripts' logger: time-stamped and framed as the lines about the screen are.
[[gnu::format(printf, 1, 2)]] void LogLine(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    managed::Ref<managed::String> message = managed::String::NewUTF8(line);
    VelmoraLua::Debugger::Log(message.Get());
}
// The scroll view under the layout area's controls: more rows than its height shows, so its
// vertical scrollbar is up.
constexpr int kScrollRows = 8;
constexpr float kScrollViewHeight = 100;
// The panel at its pixel size: the box from (40, 100), 300 x 230; the layout area right of it,
// 260 x 230 from x 360, or under it from y 350 when stacked; a margin of 8 below and right.
constexpr float kTop = 100, kHeight = 230, kMargin = 8;
constexpr float kSideWidth = 620, kStackedWidth = 340, kStackedAreaTop = 350;

// The scale and arrangement that fit the panel between `top` and `bottom` (window pixels, the
// areas above and below it kept clear) and the window's right edge: at most its pixel size, side
// by side unless stacking leaves it larger.
GUIShowcasePlacement Place(float width, float height, float top, float bottom)
{
    const float below = height - std::max(kMargin, bottom) - top;
    const float side = std::min({1.0f, (width - kMargin) / kSideWidth, below / kHeight});
    const float stacked = std::min({1.0f, (width - kMargin) / kStackedWidth, below / (kStackedAreaTop - kTop + kHeight)});
    GUIShowcasePlacement p;
    p.stacked = stacked > side;
    p.scale = std::max(0.05f, p.stacked ? stacked : side);
    p.top = top;
    return p;
}
} // namespace guishowcase_detail

void GUIShowcase::OnGUI()
{
    namespace d = guishowcase_detail;
    using QuarnEngine::GUI;
    using QuarnEngine::Rect;
    QuarnEngine::GUISkin* skin = GUI::GetSkin();
    if (skin == nullptr)
        return;
    // The area above the panel kept clear: the object's local position's y, in window pixels
    // from the top (the GUI screen sets it below the tab bar's rows). A window that holds the
    // panel at its pixel size below it draws it so, unmoved; a smaller one scales it down.
    float clear = 0;
    if (managed::Ref<QuarnEngine::Transform> transform = WorldCalls::TransformOf(this))
        clear = WorldCalls::LocalPosition(transform.Get()).y;
    const float width = float(QuarnEngine::Screen::get_width()), height = float(QuarnEngine::Screen::get_height());
    // The diagnostics' read-outs along the bottom edge are two lines of the skin's label each (a
    // text and its line break), two of them one above the other in a narrow window: the panel
    // keeps above them.
    QuarnEngine::GUIStyle* label = skin->get_label();
    const float readOuts =
        label != nullptr ? 2 * label->CalcSize(QuarnEngine::GUIContent::Temp(d::Text("Ag\nAg").Get())).y + d::kMargin : 0;
    const GUIShowcasePlacement place = d::Place(width, height, std::max(d::kTop, clear + d::kMargin), readOuts);
    if (place.scale < 1 || place.top != d::kTop)
        GUI::set_matrix(QuarnEngine::Matrix4x4::TRS(QuarnEngine::Vector3(0, place.top - d::kTop * place.scale, 0),
                                                    QuarnEngine::Quaternion(0, 0, 0, 1),
                                                    QuarnEngine::Vector3(place.scale, place.scale, 1)));
    if (place.scale != placed.scale || place.stacked != placed.stacked || place.top != placed.top)
    {
        placed = place;
        const float right = place.scale * (place.stacked ? d::kStackedWidth : d::kSideWidth);
        const float bottom = place.top + place.scale * ((place.stacked ? d::kStackedAreaTop : d::kTop) + d::kHeight - d::kTop);
        d::LogLine("SampleGUI: panel at scale %.3f %s, from %.0f to %.0f of %.0f px across, %.0f to %.0f of %.0f down",
                     place.scale, place.stacked ? "stacked" : "side by side", 40 * place.scale, right, width, place.top,
                     bottom, height);
    }
    GUI::Box(Rect(40, 100, 300, 230), d::Text("Immediate-mode GUI").Get());
    GUI::Label(Rect(56, 130, 270, 24), d::Text("A label in the skin's font").Get());
    if (GUI::Button(Rect(56, 164, 120, 32), d::Text("Press").Get()))
        d::LogLine("SampleGUI: pressed %d", int(++presses));
    toggled = GUI::Toggle(Rect(196, 164, 130, 32), toggled, d::Text("Toggle").Get());
    if (QuarnEngine::GUIStyle* box = skin->get_box())
    {
        managed::Ref<QuarnEngine::Texture> picture = box->get_normal()->get_background();
        GUI::DrawTexture(Rect(56, 210, 96, 96), picture.Get(), 2);
    }
    LayoutPanel(skin, place.stacked);
    QuarnEngine::Event* e = QuarnEngine::Event::get_current();
    if (!reported && e != nullptr && e->get_type() == 7)
    {
        reported = true;
        const ::Object* native = static_cast<const ::Object*>(skin->m_CachedPtr);
        d::LogLine("SampleGUI: drawn with skin %s, %d styles", native != nullptr ? native->GetName() : "",
                     int(skin->GetStyles()->GetLength()));
        d::LogLine("SampleGUI: layout field reads %s", managed::Utf8Of(fieldText.Get()).c_str());
        d::LogLine("SampleGUI: scroll view %d rows, content %d tall, view %d tall", guishowcase_detail::kScrollRows,
                     int(scrollContentBottom), int(guishowcase_detail::kScrollViewHeight));
    }
}

void GUIShowcase::LayoutPanel(QuarnEngine::GUISkin* skin, bool stacked)
{
    namespace d = guishowcase_detail;
    using QuarnEngine::GUILayout;
    if (!fieldText)
        fieldText = d::Text("Quarn");
    GUILayout::BeginArea(stacked ? QuarnEngine::Rect(40, d::kStackedAreaTop, 260, d::kHeight)
                                 : QuarnEngine::Rect(360, d::kTop, 260, d::kHeight),
                         skin->get_box());
    GUILayout::Label(d::Text("Laid out automatically").Get(), nullptr);
    fieldText = GUILayout::TextField(fieldText.Get(), nullptr);
    sliderValue = GUILayout::HorizontalSlider(sliderValue, 0, 1, skin->GetSlot(QuarnEngine::GUISkin::kHorizontalSlider),
                                              skin->GetSlot(QuarnEngine::GUISkin::kHorizontalSliderThumb), nullptr);
    managed::Ref<managed::Array> tabs = managed::Array::New(managed::Corlib().string, 3);
    const char* names[3] = {"One", "Two", "Three"};
    for (int64_t i = 0; i < 3; ++i)
        tabs->SetRef(i, d::Text(names[i]).Get());
    toolbarIndex = GUILayout::Toolbar(toolbarIndex, tabs.Get(), skin->get_button(), nullptr);
    GUILayout::BeginHorizontal(nullptr);
    GUILayout::FlexibleSpace();
    if (GUILayout::Button(d::Text("Centred").Get(), nullptr))
        d::LogLine("SampleGUI: layout button pressed");
    GUILayout::FlexibleSpace();
    GUILayout::EndHorizontal();
    ScrollRows(skin);
    GUILayout::EndArea();
}

void GUIShowcase::ScrollRows(QuarnEngine::GUISkin* skin)
{
    namespace d = guishowcase_detail;
    using QuarnEngine::GUILayout;
    using QuarnEngine::GUILayoutUtility;
    const QuarnEngine::Vector2 position =
        GUILayout::BeginScrollView(QuarnEngine::Vector2{scrollX, scrollY},
                                   GUILayout::Options({GUILayout::Height(d::kScrollViewHeight)}).Get());
    scrollX = position.x;
    scrollY = position.y;
    QuarnEngine::GUIStyle* label = skin->get_label();
    for (int i = 1; i <= d::kScrollRows; ++i)
    {
        managed::Ref<QuarnEngine::GUIContent> row =
            managed::New<QuarnEngine::GUIContent>(d::Text(("Row " + std::to_string(i)).c_str()).Get());
        const QuarnEngine::Rect rect = GUILayoutUtility::GetRect(row.Get(), label, nullptr);
        QuarnEngine::GUI::Label(rect, row.Get(), label);
        if (i == d::kScrollRows)
            scrollContentBottom = rect.m_YMin + rect.m_Height;
    }
    GUILayout::EndScrollView();
}

void RegisterGUIShowcaseClasses(managed::Image& image)
{
    if (GUIShowcase::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<GUIShowcase>(image, gamenames::kGameNamespace, "GUIShowcase")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("OnGUI", &GUIShowcase::OnGUI);
}
} // namespace VelmoraGame
