#include <cstdio>
#include "engine/imgui/scripting/GUILayoutControls.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "framework/diagnostics/DiagnosticsEngine.h"
#include "framework/diagnostics/DiagnosticsGUI.h"
#include "framework/diagnostics/DiagnosticsPages.h"
#include "framework/utility/NumberAppend.h"
#include "platform/managed/StringBuilder.h"

namespace VelmoraRuntime
{
namespace diagmemory_detail
{
const QuarnEngine::Color kLevelColors[3] = {QuarnEngine::Color(1, 1, 1, 1), QuarnEngine::Color(1, 0.92156863f, 0.015686275f, 1),
                                            QuarnEngine::Color(1, 0, 0, 1)};
void AppendMiB(managed::StringBuilder* b, int64_t mib)
{
    NumberAppend::AppendUnsigned(b, uint32_t(mib));
}
int64_t ReadMiBOf(int64_t bytes)
{
    return MemoryStatistics::MiB(bytes < 0 ? 0 : bytes);
}
} // namespace diagmemory_detail

float MemoryStatistics::Ratio(int64_t used, int64_t total)
{
    return total > 0 ? float(double(used) / double(total)) : 0.0f;
}

int32_t MemoryStatistics::Level(float ratio) const
{
    if (ratio < warningRatio)
        return 0;
    if (ratio < criticalRatio)
        return 1;
    return 2;
}

namespace diagmemory_detail
{
void ReadMiB(DiagnosticsEngine& engine, int64_t out[4])
{
    const bool have = engine.profilerSupported();
    out[0] = have ? ReadMiBOf(engine.totalAllocated()) : 0;
    out[1] = have ? ReadMiBOf(engine.totalReserved()) : 0;
    out[2] = have ? ReadMiBOf(engine.scriptHeapUsed()) : 0;
    out[3] = have ? ReadMiBOf(engine.scriptHeapSize()) : 0;
}
} // namespace diagmemory_detail

void MemoryStatistics::Tick(float unscaledDeltaTime)
{
    refreshLeft -= unscaledDeltaTime;
    if (refreshLeft > 0)
        return;
    refreshLeft = refreshInterval;
    int64_t now[4];
    diagmemory_detail::ReadMiB(GetDiagnosticsEngine(), now);
    for (int i = 0; i < 4; ++i)
        if (now[i] != shownMiB[i])
            isDirty = true;
}

managed::Ref<managed::String> MemoryStatistics::Name()
{
    return DiagText("Memory");
}

managed::Ref<managed::String> MemoryStatistics::Text()
{
    namespace d = diagmemory_detail;
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    if (!builder)
        builder = managed::StringBuilder::NewEmpty();
    managed::StringBuilder* b = builder.Get();
    b->Clear();
    b->Append(u"<size=");
    NumberAppend::AppendInt(b, fontSize);
    d::ReadMiB(engine, shownMiB);
    if (engine.profilerSupported())
    {
        b->Append(u'>');
        if (dockTotal)
        {
            b->Append(u"Total: ");
            d::AppendMiB(b, shownMiB[0]);
            b->Append(u" / ");
            d::AppendMiB(b, shownMiB[1]);
            b->Append(u" MiB\n");
        }
        if (dockScriptHeap)
        {
            b->Append(u"Script heap: ");
            d::AppendMiB(b, shownMiB[2]);
            b->Append(u" / ");
            d::AppendMiB(b, shownMiB[3]);
            b->Append(u" MiB\n");
        }
    }
    else
    {
        b->Append(u">Memory figures unavailable\n");
    }
    b->Append(u"</size>");
    return b->ToString();
}

void MemoryStatistics::Column(const char* label, int64_t used, int64_t total, bool levelled)
{
    namespace d = diagmemory_detail;
    using QuarnEngine::GUI;
    using QuarnEngine::GUILayout;
    const float ratio = Ratio(used, total);
    const QuarnEngine::Color saved = GUI::get_color();
    char text[64];
    GUILayout::BeginVertical(GUILayout::Options({GUILayout::Width(220)}).Get());
    GUILayout::Label(DiagText(label).Get(), nullptr);
    // In the order the label names them: the used figure, then the one it is measured against.
    GUI::set_color(d::kLevelColors[levelled ? Level(ratio) : 0]);
    std::snprintf(text, sizeof text, "%lld / %lld MiB", static_cast<long long>(d::ReadMiBOf(used)),
                  static_cast<long long>(d::ReadMiBOf(total)));
    GUILayout::Label(DiagText(text).Get(), nullptr);
    GUI::set_color(saved);
    DiagnosticsGUI::Bar(ratio * 200, 200, 15);
    GUILayout::EndVertical();
}

void MemoryStatistics::Draw()
{
    using QuarnEngine::GUI;
    using QuarnEngine::GUILayout;
    typedef DiagnosticsGUI G;
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    QuarnEngine::GUISkin* skin = GUI::GetSkin();
    QuarnEngine::GUIStyle* box = skin != nullptr ? skin->get_box() : nullptr;

    GUILayout::Label(DiagText("Memory").Get(), G::GetStyle(G::kHeading), nullptr);
    GUILayout::BeginVertical(box, nullptr);
    if (engine.profilerSupported())
    {
        GUILayout::BeginHorizontal(nullptr);
        // The script heap's size is the most it has held so far: used over it is near 1 always.
        Column("Script heap (used / most held)", engine.scriptHeapUsed(), engine.scriptHeapSize(), false);
        Column("Total (allocated / reserved)", engine.totalAllocated(), engine.totalReserved(), true);
        GUILayout::EndHorizontal();
    }
    else
    {
        GUILayout::Label(DiagText("Memory figures are not available on this build.").Get(), nullptr);
    }
    warningRatio = G::SliderRow(DiagText("Warning ratio").Get(), warningRatio, 0, 1);
    criticalRatio = G::SliderRow(DiagText("Critical ratio").Get(), criticalRatio, 0, 1);
    GUILayout::BeginHorizontal(nullptr);
    if (GUILayout::Button(DiagText("Collect garbage").Get(), G::GetStyle(G::kPanelButton), nullptr))
        engine.collectGarbage();
    if (GUILayout::Button(DiagText("Unload unused assets").Get(), G::GetStyle(G::kPanelButton), nullptr))
        engine.unloadUnusedAssets();
    GUILayout::EndHorizontal();
    GUILayout::EndVertical();

    GUILayout::Label(DiagText("Read-out").Get(), G::GetStyle(G::kHeading), nullptr);
    GUILayout::BeginVertical(box, nullptr);
    const int32_t anchor = G::IconChoiceRow(dockAnchor, DiagText("Corner").Get());
    const int32_t size = int32_t(G::SliderRow(DiagText("Font size").Get(), float(fontSize), 5, 25));
    const bool total = G::OnOffRow(dockTotal, DiagText("Show total").Get());
    const bool heap = G::OnOffRow(dockScriptHeap, DiagText("Show script heap").Get());
    if (anchor != dockAnchor || size != fontSize || total != dockTotal || heap != dockScriptHeap)
        isDirty = true;
    dockAnchor = anchor;
    fontSize = size;
    dockTotal = total;
    dockScriptHeap = heap;
    GUILayout::EndVertical();
}
} // namespace VelmoraRuntime
