#include <cstdarg>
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
namespace diaggeneric_detail
{
void AppendUtf8(managed::StringBuilder* b, const std::string& text)
{
    b->Append(managed::String::NewUTF8(text.c_str()).Get());
}
managed::Ref<managed::String> Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
managed::Ref<managed::String> Formatted(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return DiagText(line);
}
} // namespace diaggeneric_detail

const char* DiagnosticsGenericConfig::SystemLanguageName(int32_t language)
{
    static const char* const kNames[] = {
        "Afrikaans",  "Arabic",     "Basque",     "Belarusian", "Bulgarian",     "Catalan",       "Chinese",
        "Czech",      "Danish",     "Dutch",      "English",    "Estonian",      "Faroese",       "Finnish",
        "French",     "German",     "Greek",      "Hebrew",     "Hungarian",     "Icelandic",     "Indonesian",
        "Italian",    "Japanese",   "Korean",     "Latvian",    "Lithuanian",    "Norwegian",     "Polish",
        "Portuguese", "Romanian",   "Russian",    "SerboCroatian", "Slovak",     "Slovenian",     "Spanish",
        "Swedish",    "Thai",       "Turkish",    "Ukrainian",  "Vietnamese",    "ChineseSimplified",
        "ChineseTraditional", "Unknown",
    };
    if (language < 0 || size_t(language) >= sizeof(kNames) / sizeof(kNames[0]))
        return nullptr;
    return kNames[language];
}

const char* DiagnosticsGenericConfig::ShaderLevelText(int32_t level)
{
    switch (level)
    {
    case 20: return "Shader Model 2.0";
    case 30: return "Shader Model 3.0";
    case 40: return "Shader Model 4.0";
    case 41: return "Shader Model 4.1";
    case 50: return "Shader Model 5.0";
    default: return "Unknown";
    }
}

managed::Ref<managed::String> DiagnosticsGenericConfig::Name()
{
    return DiagText("System");
}

void DiagnosticsGenericConfig::FollowScreen(int32_t width, int32_t height)
{
    if (width == shownScreen[0] && height == shownScreen[1])
        return;
    shownScreen[0] = width;
    shownScreen[1] = height;
    if (showScreen)
        textDirty = true;
}

managed::Ref<managed::String> DiagnosticsGenericConfig::Text()
{
    namespace d = diaggeneric_detail;
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    DiagnosticsSystemFacts f;
    if (showProcessor || showGraphics || showMemory || showScreen)
        engine.systemFacts(f);
    if (!builder)
        builder = managed::StringBuilder::NewEmpty();
    managed::StringBuilder* b = builder.Get();
    b->Clear();
    b->Append(u"<size=");
    NumberAppend::AppendInt(b, fontSize);
    b->Append(u">");
    if (showProcessor)
    {
        b->Append(u"CPU: ");
        d::AppendUtf8(b, f.processorType);
        b->Append(u" x ");
        NumberAppend::AppendInt(b, f.processorCount);
        b->Append(u"  ");
    }
    if (showGraphics)
    {
        b->Append(u"GPU: ");
        d::AppendUtf8(b, f.graphicsDeviceName);
        b->Append(u"  API: ");
        d::AppendUtf8(b, f.graphicsDeviceVersion);
        b->Append(u"  Shaders: ");
        d::AppendUtf8(b, ShaderLevelText(f.graphicsShaderLevel));
        b->Append(u"\n");
    }
    if (showMemory)
    {
        b->Append(u"RAM: ");
        NumberAppend::AppendInt(b, f.systemMemorySize);
        b->Append(u" MB  VRAM: ");
        NumberAppend::AppendInt(b, f.graphicsMemorySize);
        b->Append(u" MB  ");
    }
    if (showScreen)
    {
        b->Append(u"Display: ");
        NumberAppend::AppendInt(b, f.resolutionWidth);
        b->Append(u"x");
        NumberAppend::AppendInt(b, f.resolutionHeight);
        b->Append(u"@");
        NumberAppend::AppendInt(b, f.refreshRate);
        b->Append(u"  Screen: ");
        NumberAppend::AppendInt(b, engine.screenWidth());
        b->Append(u"x");
        NumberAppend::AppendInt(b, engine.screenHeight());
        b->Append(u"  DPI: ");
        NumberAppend::AppendInt(b, int32_t(f.dpi));
        b->Append(u"\n");
    }
    b->Append(u"</size>");
    return b->ToString();
}

void DiagnosticsGenericConfig::Draw()
{
    namespace d = diaggeneric_detail;
    using QuarnEngine::GUI;
    using QuarnEngine::GUILayout;
    typedef DiagnosticsGUI G;
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    DiagnosticsSystemFacts f;
    engine.systemFacts(f);
    QuarnEngine::GUISkin* skin = GUI::GetSkin();
    QuarnEngine::GUIStyle* area = skin != nullptr ? skin->GetSlot(QuarnEngine::GUISkin::kTextArea) : nullptr;

    GUILayout::Label(DiagText("Device").Get(), G::GetStyle(G::kHeading), nullptr);
    GUILayout::BeginVertical(area, nullptr);
    GUILayout::Label(d::Formatted("Processor: %s, %d cores", f.processorType.c_str(), int(f.processorCount)).Get(), nullptr);
    GUILayout::Label(d::Formatted("Graphics: %s (%s)", f.graphicsDeviceName.c_str(), f.graphicsDeviceVersion.c_str()).Get(),
                     nullptr);
    GUILayout::Label(d::Formatted("Memory: %d MB, graphics memory: %d MB", int(f.systemMemorySize),
                                  int(f.graphicsMemorySize)).Get(),
                     nullptr);
    GUILayout::Label(d::Formatted("Display: %d x %d @ %d Hz, screen %d x %d, %d dpi", int(f.resolutionWidth),
                                  int(f.resolutionHeight), int(f.refreshRate), int(engine.screenWidth()),
                                  int(engine.screenHeight()), int(f.dpi)).Get(),
                     nullptr);
    GUILayout::EndVertical();

    GUILayout::Label(DiagText("Application").Get(), G::GetStyle(G::kHeading), nullptr);
    GUILayout::BeginVertical(area, nullptr);
    GUILayout::Label(d::Formatted("Version: %s", f.version.c_str()).Get(), nullptr);
    GUILayout::Label(d::Formatted("Engine version: %s", f.engineVersion.c_str()).Get(), nullptr);
    GUILayout::Label(d::Formatted("Company: %s", f.companyName.c_str()).Get(), nullptr);
    GUILayout::Label(d::Formatted("Product: %s", f.productName.c_str()).Get(), nullptr);
    // By name, as the enumeration prints; a number the enumeration lacks is shown as it is.
    if (const char* language = SystemLanguageName(f.systemLanguage))
        GUILayout::Label(d::Formatted("System language: %s", language).Get(), nullptr);
    else
        GUILayout::Label(d::Formatted("System language: %d", int(f.systemLanguage)).Get(), nullptr);
    GUILayout::EndVertical();

    GUILayout::Label(DiagText("General").Get(), G::GetStyle(G::kHeading), nullptr);
    GUILayout::BeginVertical(area, nullptr);
    tipHotspot = G::OnOffRow(tipHotspot, DiagText("Show hot spots").Get());
    tipError = G::OnOffRow(tipError, DiagText("Alert on errors").Get());
    GUILayout::EndVertical();

    GUILayout::Label(DiagText("Read-out").Get(), G::GetStyle(G::kHeading), nullptr);
    GUILayout::BeginVertical(area, nullptr);
    const int32_t anchor = G::IconChoiceRow(dockAnchor, DiagText("Corner").Get());
    const int32_t size = int32_t(G::SliderRow(DiagText("Font size").Get(), float(fontSize), 5, 25));
    const bool cpu = G::OnOffRow(showProcessor, DiagText("Show processor").Get());
    const bool gpu = G::OnOffRow(showGraphics, DiagText("Show graphics").Get());
    const bool memory = G::OnOffRow(showMemory, DiagText("Show memory").Get());
    const bool screen = G::OnOffRow(showScreen, DiagText("Show screen").Get());
    if (anchor != dockAnchor || size != fontSize || cpu != showProcessor || gpu != showGraphics ||
        memory != showMemory || screen != showScreen)
        textDirty = true;
    dockAnchor = anchor;
    fontSize = size;
    showProcessor = cpu;
    showGraphics = gpu;
    showMemory = memory;
    showScreen = screen;
    GUILayout::EndVertical();
}
} // namespace VelmoraRuntime
