#include "tests/framework/diagnostics/logic/DiagnosticsTestSupport.h"

#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "platform/managed/Format.h"

namespace diagtest
{
Fake& F()
{
    static Fake fake;
    return fake;
}

void InstallFake()
{
    F() = Fake();
    VelmoraRuntime::DiagnosticsEngine e = VelmoraRuntime::EngineDiagnosticsCalls();
    e.unscaledTime = [] { return F().unscaledTime; };
    e.unscaledDeltaTime = [] { return F().unscaledDelta; };
    e.time = [] { return F().time; };
    e.keyDown = [](int32_t key) {
        for (int32_t k : F().keysDown)
            if (k == key)
                return true;
        return false;
    };
    e.mouseButtonUp = [](int32_t button) { return button == 0 && F().mouseUp; };
    e.mousePosition = [](float& x, float& y) {
        x = F().mouseX;
        y = F().mouseY;
    };
    e.touchCount = [] { return int32_t(F().touches.size()); };
    e.touch = [](int32_t i) { return F().touches[size_t(i)]; };
    e.screenWidth = [] { return F().width; };
    e.screenHeight = [] { return F().height; };
    e.isDebugBuild = [] { return F().debugBuild; };
    e.profilerSupported = [] { return F().profiler; };
    e.totalAllocated = [] { return F().allocated; };
    e.totalReserved = [] { return F().reserved; };
    e.scriptHeapUsed = [] { return F().heapUsed; };
    e.scriptHeapSize = [] { return F().heapSize; };
    e.systemFacts = [](VelmoraRuntime::DiagnosticsSystemFacts& f) {
        f.processorType = "Test CPU";
        f.processorCount = 4;
        f.graphicsDeviceName = "Test GPU";
        f.graphicsDeviceVersion = "GLES 3";
        f.graphicsShaderLevel = 30;
        f.systemMemorySize = 2048;
        f.graphicsMemorySize = 256;
        f.resolutionWidth = F().displayWidth;
        f.resolutionHeight = F().displayHeight;
        f.refreshRate = 60;
        f.dpi = 96;
    };
    e.collectGarbage = [] { ++F().collects; };
    e.unloadUnusedAssets = [] { ++F().unloads; };
    VelmoraRuntime::GetDiagnosticsEngine() = e;
}

void RestoreEngine()
{
    VelmoraRuntime::GetDiagnosticsEngine() = VelmoraRuntime::EngineDiagnosticsCalls();
}

managed::Ref<QuarnEngine::GUISkin> MakeSkin(std::vector<int32_t>& made)
{
    using QuarnEngine::GUISkin;
    ScriptingObjectPtr object = CreateScriptableObjectFromType(ScriptingClassGetTypeObject(GUISkin::StaticClass()), true);
    managed::Ref<GUISkin> skin(static_cast<GUISkin*>(static_cast<managed::Object*>(object)));
    made.push_back(static_cast<::Object*>(skin->m_CachedPtr)->GetInstanceID());
    for (int32_t slot = 0; slot < GUISkin::kSlotCount; ++slot)
    {
        managed::Ref<QuarnEngine::GUIStyle> style = managed::New<QuarnEngine::GUIStyle>();
        style->set_name(managed::String::NewUTF8(GUISkin::kSlotNames[slot]).Get());
        ::RectOffset& m = *static_cast<::RectOffset*>(style->get_margin()->m_Ptr);
        m.left = m.right = m.top = m.bottom = 2;
        style->set_fixedHeight(slot == GUISkin::kHorizontalSlider || slot == GUISkin::kHorizontalSliderThumb ? 12 : 20);
        if (slot == GUISkin::kHorizontalSliderThumb)
            style->set_fixedWidth(10);
        skin->m_Slots[slot] = style;
    }
    skin->m_CustomStyles = managed::Array::New(QuarnEngine::GUIStyle::StaticClass(), 0);
    skin->Apply();
    return skin;
}

std::string Utf8(const managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(s) : std::string();
}
} // namespace diagtest
