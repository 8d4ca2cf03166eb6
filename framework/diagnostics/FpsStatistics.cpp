#include <climits>
#include <cstdio>
#include "engine/imgui/scripting/GUILayoutControls.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "framework/diagnostics/DiagnosticsGUI.h"
#include "framework/diagnostics/DiagnosticsPages.h"
#include "framework/utility/NumberAppend.h"
#include "platform/managed/StringBuilder.h"

namespace VelmoraRuntime
{
DiagnosticsColors::Class DiagnosticsColors::Classify(int32_t value, int32_t good, int32_t bad)
{
    if (value > good)
        return kGood;
    if (value > bad)
        return kMedium;
    return kBad;
}

const char16_t* DiagnosticsColors::Markup(Class c)
{
    switch (c)
    {
    case kGood: return u"<color=#00ff00>";
    case kMedium: return u"<color=#ffeb04>";
    default: return u"<color=#ff0000>";
    }
}

void DiagnosticsColors::Rgba(Class c, float out[4])
{
    const float colors[3][4] = {{0, 1, 0, 1}, {1, 0.92156863f, 0.015686275f, 1}, {1, 0, 0, 1}};
    for (int32_t i = 0; i < 4; ++i)
        out[i] = colors[c][i];
}

void FpsStatistics::Reset()
{
    current = average = 0;
    minimum = INT32_MAX;
    maximum = INT32_MIN;
    timeLeft = updateInterval;
    accumulated = 0;
    frames = 0;
    history.clear();
}

void FpsStatistics::Tick(float unscaledDeltaTime)
{
    timeLeft -= unscaledDeltaTime;
    accumulated += unscaledDeltaTime;
    ++frames;
    if (timeLeft > 0)
        return;
    current = accumulated > 0 ? int32_t(float(frames) / accumulated) : 0;
    timeLeft = updateInterval;
    accumulated = 0;
    frames = 0;
    history.push_back(current);
    while (history.size() > size_t(historySize < 0 ? 0 : historySize))
        history.pop_front();
    minimum = INT32_MAX;
    maximum = INT32_MIN;
    int64_t sum = 0;
    for (int32_t v : history)
    {
        minimum = v < minimum ? v : minimum;
        maximum = v > maximum ? v : maximum;
        sum += v;
    }
    average = history.empty() ? 0 : int32_t(sum / int64_t(history.size()));
    textDirty = true;
}

float FpsStatistics::FrameTime() const
{
    return current > 0 ? 1000.0f / float(current) : 0.0f;
}

managed::Ref<managed::String> FpsStatistics::Name()
{
    return DiagText("FPS");
}

managed::Ref<managed::String> FpsStatistics::Text()
{
    typedef DiagnosticsColors C;
    if (!builder)
        builder = managed::StringBuilder::NewEmpty();
    managed::StringBuilder* b = builder.Get();
    b->Clear();
    b->Append(u"<size=");
    NumberAppend::AppendInt(b, fontSize);
    b->Append(u">");
    b->Append(C::Markup(C::Classify(current, goodThreshold, badThreshold)));
    b->Append(u"FPS: ");
    NumberAppend::AppendInt(b, current);
    if (showMilliseconds)
    {
        b->Append(u" (");
        NumberAppend::AppendFloat(b, FrameTime(), 1);
        b->Append(u" ms)");
    }
    b->Append(u"</color>");
    if (showAverage)
    {
        b->Append(u"  ");
        b->Append(C::Markup(C::Classify(average, goodThreshold, badThreshold)));
        b->Append(u"Avg: ");
        NumberAppend::AppendInt(b, average);
        b->Append(u"</color>");
    }
    if (showMinMax)
    {
        // Before the first measurement the extremes hold their start values: show 0.
        const int32_t lo = history.empty() ? 0 : minimum, hi = history.empty() ? 0 : maximum;
        b->Append(u"  ");
        b->Append(C::Markup(C::Classify(lo, goodThreshold, badThreshold)));
        b->Append(u"Min: ");
        NumberAppend::AppendInt(b, lo);
        b->Append(u"</color>  ");
        b->Append(C::Markup(C::Classify(hi, goodThreshold, badThreshold)));
        b->Append(u"Max: ");
        NumberAppend::AppendInt(b, hi);
        b->Append(u"</color>");
    }
    b->Append(u"</size>\n");
    return b->ToString();
}

void FpsStatistics::Draw()
{
    using QuarnEngine::GUI;
    using QuarnEngine::GUILayout;
    typedef DiagnosticsGUI G;
    typedef DiagnosticsColors C;
    QuarnEngine::GUISkin* skin = GUI::GetSkin();
    QuarnEngine::GUIStyle* area = skin != nullptr ? skin->GetSlot(QuarnEngine::GUISkin::kTextArea) : nullptr;

    GUILayout::Label(DiagText("Frame rate").Get(), G::GetStyle(G::kHeading), nullptr);
    GUILayout::BeginVertical(area, nullptr);
    const QuarnEngine::Color saved = GUI::get_color();
    GUILayout::BeginHorizontal(nullptr);
    for (int32_t v : history)
    {
        float rgba[4];
        C::Rgba(C::Classify(v, goodThreshold, badThreshold), rgba);
        GUI::set_color(QuarnEngine::Color(rgba[0], rgba[1], rgba[2], rgba[3]));
        // No bar height has a meaning while the maximum is 0 or below: the bar stays empty.
        G::DrawBar(maximum > 0 ? float(v) * 100.0f / float(maximum) : 0.0f, 100);
    }
    for (int32_t i = int32_t(history.size()); i < historySize; ++i)
        G::DrawBar(0, 100);
    GUILayout::EndHorizontal();
    GUI::set_color(saved);
    const int32_t lo = history.empty() ? 0 : minimum, hi = history.empty() ? 0 : maximum;
    char line[256];
    auto hex = [&](int32_t v) {
        static const char* const kHex[3] = {"#00ff00", "#ffeb04", "#ff0000"};
        return kHex[C::Classify(v, goodThreshold, badThreshold)];
    };
    std::snprintf(line, sizeof line,
                  "Current: <color=%s>%d</color> (%.1f ms)   Average: <color=%s>%d</color>   Min: <color=%s>%d</color>   "
                  "Max: <color=%s>%d</color>",
                  hex(current), int(current), double(FrameTime()), hex(average), int(average), hex(lo), int(lo), hex(hi),
                  int(hi));
    GUILayout::Label(DiagText(line).Get(), nullptr);
    GUILayout::EndVertical();

    GUILayout::Label(DiagText("Measurement").Get(), G::GetStyle(G::kHeading), nullptr);
    GUILayout::BeginVertical(area, nullptr);
    updateInterval = G::SliderRow(DiagText("Update interval (s)").Get(), updateInterval, 0.1f, 10.0f);
    historySize = int32_t(G::SliderRow(DiagText("History size").Get(), float(historySize), 10, 50));
    goodThreshold = int32_t(G::SliderRow(DiagText("Good above").Get(), float(goodThreshold), 0, 100));
    badThreshold = int32_t(G::SliderRow(DiagText("Bad at or below").Get(), float(badThreshold), 0, 100));
    GUILayout::EndVertical();

    GUILayout::Label(DiagText("Read-out").Get(), G::GetStyle(G::kHeading), nullptr);
    GUILayout::BeginVertical(area, nullptr);
    const int32_t anchor = G::IconChoiceRow(dockAnchor, DiagText("Corner").Get());
    const int32_t size = int32_t(G::SliderRow(DiagText("Font size").Get(), float(fontSize), 5, 25));
    const bool avg = G::OnOffRow(showAverage, DiagText("Show average").Get());
    const bool minMax = G::OnOffRow(showMinMax, DiagText("Show minimum and maximum").Get());
    if (anchor != dockAnchor || size != fontSize || avg != showAverage || minMax != showMinMax)
        textDirty = true;
    dockAnchor = anchor;
    fontSize = size;
    showAverage = avg;
    showMinMax = minMax;
    GUILayout::EndVertical();
}
} // namespace VelmoraRuntime
