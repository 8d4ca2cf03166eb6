#include <algorithm>
#include <ctime>
#include <cwctype>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/imgui/scripting/GUILayoutControls.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Application.h"
#include "framework/diagnostics/DiagnosticsEngine.h"
#include "framework/diagnostics/DiagnosticsGUI.h"
#include "framework/diagnostics/DiagnosticsPages.h"
#include "framework/scene/TextureFactory.h"
#include "platform/managed/DelegateBinding.h"
#include "platform/managed/Format.h"

namespace VelmoraRuntime
{
namespace diaglog_detail
{
const int32_t kLayoutEvent = 8; // EventType.Layout
std::u16string Chars(const managed::String* s)
{
    return s != nullptr ? std::u16string(s->GetChars(), size_t(s->GetLength())) : std::u16string();
}
std::u16string Lower(const std::u16string& s)
{
    std::u16string out(s);
    for (char16_t& c : out)
        c = char16_t(std::towlower(wint_t(c)));
    return out;
}
std::string LocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}
managed::Ref<QuarnEngine::Texture> Disc(const ColorRGBAf& color)
{
    ::Texture2D* t = TextureFactory::CreateDisc(64, color, ColorRGBAf(0, 0, 0, 0));
    // Held by the page's managed fields only, which the unused-asset collector does not follow.
    if (t != nullptr)
        t->SetHideFlags(DiagnosticsGUI::kKeptTextureHideFlags);
    return managed::Ref<QuarnEngine::Texture>(
        t != nullptr ? static_cast<QuarnEngine::Texture*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(t)))
                     : nullptr);
}
managed::Ref<managed::String> Utf16(const std::u16string& s)
{
    return managed::String::NewUTF16(s.data(), int32_t(s.size()));
}
} // namespace diaglog_detail

void LogCapture::Start()
{
    namespace d = diaglog_detail;
    icons[0] = d::Disc(ColorRGBAf(1, 0, 0, 1));
    icons[1] = d::Disc(ColorRGBAf(1, 0.92156863f, 0.015686275f, 1));
    icons[2] = d::Disc(ColorRGBAf(0, 1, 1, 1));
    filtered = false;
    filteredView.clear();
    if (GetDiagnosticsEngine().listenToLog != nullptr)
        GetDiagnosticsEngine().listenToLog(this);
}

void LogCapture::ListenToEngineLog()
{
    if (receiver)
        return;
    managed::Method* method = managed::FindMethod(StaticClass(), "OnLogMessage", 3);
    managed::Class* callback = QuarnEngine::LogCallbackClass();
    if (method == nullptr || callback == nullptr)
        return;
    // The receiver's third parameter is the callback's log type (an int32 enumeration).
    if (managed::Method* invoke = managed::GetDelegateInvokeMethod(callback))
        if (method->parameters.size() == 3 && invoke->parameters.size() == 3)
            method->parameters[2] = invoke->parameters[2];
    receiver = managed::CreateDelegate(callback, managed::Ref<managed::Object>(this), method);
    QuarnEngine::Application::AddMainThreadLogCallback(receiver);
}

void LogCapture::OnLogMessage(managed::String* condition, managed::String* stackTrace, int32_t type)
{
    Append(type, diaglog_detail::Chars(condition), diaglog_detail::Chars(stackTrace));
}

void LogCapture::Append(int32_t type, std::u16string condition, std::u16string stackTrace)
{
    // A limit below 1 still keeps the newest entry.
    const size_t keep = size_t(std::max(maxStored, 1) - 1);
    if (entries.size() >= keep + 1)
        entries.erase(entries.begin(), entries.begin() + std::ptrdiff_t(entries.size() - keep));
    LogCaptureEntry e;
    e.type = type;
    e.condition = std::move(condition);
    e.stackTrace = std::move(stackTrace);
    e.time = diaglog_detail::LocalTime();
    entries.push_back(std::move(e));
    if (type == 0 || type == 4)
        hasUnseenError = true;
}

bool LogCapture::Matches(const LogCaptureEntry& entry) const
{
    const std::u16string needle = diaglog_detail::Lower(diaglog_detail::Chars(filter.Get()));
    if (!needle.empty() && diaglog_detail::Lower(entry.condition).find(needle) == std::u16string::npos)
        return false;
    switch (entry.type)
    {
    case 0:
    case 4: return showError;
    case 2: return showWarning;
    default: return showInfo;
    }
}

void LogCapture::RefreshView()
{
    const bool noFilter = !filter || filter->GetLength() == 0;
    if (noFilter && showInfo && showWarning && showError)
    {
        filtered = false;
        filteredView.clear();
        return;
    }
    filteredView.clear();
    for (const LogCaptureEntry& e : entries)
        if (Matches(e))
            filteredView.push_back(e);
    filtered = true;
}

size_t LogCapture::FirstShown() const
{
    const size_t count = View().size();
    const size_t shown = size_t(std::max(maxShown, 0));
    return count > shown ? count - shown : 0;
}

managed::Ref<managed::String> LogCapture::Name()
{
    return DiagText("Log");
}

void LogCapture::Draw()
{
    namespace d = diaglog_detail;
    using QuarnEngine::GUI;
    using QuarnEngine::GUILayout;
    typedef DiagnosticsGUI G;
    QuarnEngine::GUISkin* skin = GUI::GetSkin();
    QuarnEngine::GUIStyle* toggle = skin != nullptr ? skin->get_toggle() : nullptr;
    const QuarnEngine::Color saved = GUI::get_color();

    GUILayout::BeginHorizontal(nullptr);
    if (GUILayout::Button(DiagText("Clear").Get(), G::GetStyle(G::kPanelButton), GUILayout::Options({GUILayout::Width(60)}).Get()))
    {
        entries.clear();
        filteredView.clear();
    }
    if (!filter)
        filter = DiagText("");
    managed::Ref<managed::String> typed = GUILayout::TextField(filter.Get(), nullptr);
    const bool filterChanged = d::Chars(typed.Get()) != d::Chars(filter.Get());
    filter = typed;
    GUI::set_color(QuarnEngine::Color(0.75f, 0.5f, 0.5f, 1));
    const bool error = GUILayout::Toggle(showError, DiagText("Errors").Get(), toggle, GUILayout::Options({GUILayout::Width(80)}).Get());
    GUI::set_color(QuarnEngine::Color(0.95f, 0.95f, 0.3f, 1));
    const bool warning =
        GUILayout::Toggle(showWarning, DiagText("Warnings").Get(), toggle, GUILayout::Options({GUILayout::Width(80)}).Get());
    GUI::set_color(QuarnEngine::Color(0.5f, 0.75f, 0.5f, 1));
    const bool info = GUILayout::Toggle(showInfo, DiagText("Info").Get(), toggle, GUILayout::Options({GUILayout::Width(80)}).Get());
    GUI::set_color(saved);
    GUILayout::EndHorizontal();
    const bool togglesChanged = error != showError || warning != showWarning || info != showInfo;
    showError = error;
    showWarning = warning;
    showInfo = info;
    if (filterChanged || togglesChanged)
        RefreshView();

    const std::string count = std::to_string(View().size());
    GUILayout::Label(DiagText((filtered ? "Matching entries: " + count : "Entries: " + count).c_str()).Get(), nullptr);
    GUILayout::Space(5);
    scrollPosition = GUILayout::BeginScrollView(scrollPosition, static_cast<managed::Array*>(nullptr));
    const std::vector<LogCaptureEntry>& view = View();
    const size_t first = FirstShown();
    QuarnEngine::Event* event = QuarnEngine::Event::get_current();
    if (event == nullptr || event->get_type() == d::kLayoutEvent)
        laidOutRows = view.size() - first;
    const size_t end = first + std::min(view.size() - first, laidOutRows);
    for (size_t i = first; i < end; ++i)
    {
        const LogCaptureEntry& e = view[i];
        const bool isError = e.type == 0 || e.type == 4, isWarning = e.type == 2;
        GUILayout::BeginHorizontal(G::GetStyle(i % 2 == 0 ? G::kRowEven : G::kRowOdd), nullptr);
        if (QuarnEngine::Texture* icon = icons[isError ? 0 : (isWarning ? 1 : 2)].Get())
            GUILayout::Label(icon, G::GetStyle(G::kIcon), nullptr);
        GUI::set_color(isError ? QuarnEngine::Color(1, 0, 0, 1)
                               : (isWarning ? QuarnEngine::Color(1, 0.92156863f, 0.015686275f, 1) : QuarnEngine::Color(1, 1, 1, 1)));
        GUILayout::BeginVertical(nullptr);
        std::u16string line(e.time.begin(), e.time.end());
        line += u" | ";
        line += e.condition;
        GUILayout::Label(d::Utf16(line).Get(), G::GetStyle(G::kSmall), nullptr);
        GUILayout::Label(d::Utf16(e.stackTrace).Get(), G::GetStyle(G::kSmall), nullptr);
        GUILayout::EndVertical();
        GUI::set_color(saved);
        GUILayout::EndHorizontal();
    }
    GUILayout::EndScrollView();
    GUILayout::Space(10);
}
} // namespace VelmoraRuntime
