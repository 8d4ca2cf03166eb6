#include "tests/engine/imgui/scripting/IMGUITestSupport.h"

#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/GUIStyle.h"
#include "engine/imgui/bindings/IMGUIBindings.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "platform/managed/Class.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "platform/managed/ClassBuilder.h"

namespace imguitest
{
std::vector<Seen>& SeenEvents()
{
    static std::vector<Seen> seen;
    return seen;
}

std::string SeenTags()
{
    std::string s;
    for (const Seen& e : SeenEvents())
        s += (s.empty() ? "" : " ") + e.tag + ":" + std::to_string(e.type);
    return s;
}

void Probe::OnGUI()
{
    DisplayGUIState& s = GetCurrentGUIState();
    const GUIEventRecord& e = *s.currentEvent;
    SeenEvents().push_back(Seen{tag, e.type, e.mousePosition.x, e.mousePosition.y});
    s.depth = depth;
    for (int32_t i = 0; i < focusables; ++i)
        GetControlID(s, 100 + i, 1);
    if (button)
    {
        static GUIStyle style;
        if (DoButton(s, buttonRect, GUIContentRecord(), style))
            ++clicks;
    }
    if (useOnEvent && e.type != 8)
        s.currentEvent->type = 12;
    if (disableSelf)
        if (::Object* native = static_cast<::Object*>(m_CachedPtr))
            static_cast<::ManagedBehaviour*>(native)->SetEnabled(false);
    if (raise)
        managed::RaiseException("System", "InvalidOperationException", "probe failed");
}

namespace support_detail
{
managed::Class* g_Watcher = nullptr;
class WatcherTag : public managed::Object
{
    MANAGED_OBJECT(WatcherTag)
};
void RegisterProbe(managed::Image& image)
{
    managed::ClassBuilder<Probe>(image, "Tests", "GUIProbe")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("OnGUI", &Probe::OnGUI);
    managed::ClassBuilder<ScriptProbe>(image, "Tests", "GUIScriptProbe")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("OnGUI", &ScriptProbe::OnGUI);
    g_Watcher = managed::ClassBuilder<WatcherTag>(image, "Tests", "SkinWatcher")
                    .Method("Changed", &SkinWatcher::Changed, managed::kMethodPublic | managed::kMethodStatic)
                    .Get();
}
} // namespace support_detail

void EnsureStarted()
{
    static bool started = [] {
        RegisterIMGUIScriptingCalls();
        behaviourtest::EnsureStarted();
        // The engine assembly is open by now: its classes register straight into its image.
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        QuarnEngine::RegisterIMGUIScriptingClasses(*image);
        support_detail::RegisterProbe(*image);
        CreateManagedScriptForClass(Probe::StaticClass());
        CreateManagedScriptForClass(ScriptProbe::StaticClass());
        CreateManagedScriptForClass(QuarnEngine::GUISkin::StaticClass());
        return true;
    }();
    (void)started;
}

managed::Method* SkinWatcher::Method()
{
    return managed::FindMethod(support_detail::g_Watcher, "Changed", 0);
}

managed::Class* ProbeClass()
{
    return Probe::StaticClass();
}

IMGUIWorld::IMGUIWorld()
{
    EnsureStarted();
    InitializeIMGUIModule();
    SeenEvents().clear();
}

IMGUIWorld::~IMGUIWorld()
{
    for (::ManagedBehaviour* b : m_Behaviours)
        if (FindObjectInInstanceIDMap(b->GetInstanceID()) == b)
            b->GetGameObject().Deactivate();
    CleanupIMGUIModule();
    GetGUIEventQueue().Clear();
}

Probe& IMGUIWorld::Add(const char* tag, bool useLayout)
{
    GameObject* go = world.MakeGameObject(tag);
    ::ManagedBehaviour* b = world.AddScript(*go, ProbeClass());
    b->SetUseGUILayout(useLayout);
    go->Activate();
    m_Behaviours.push_back(b);
    Probe* probe = static_cast<Probe*>(static_cast<managed::Object*>(b->GetInstance()));
    probe->tag = tag;
    return *probe;
}

ScriptProbe& IMGUIWorld::AddScriptProbe(const char* name, bool useLayout)
{
    GameObject* go = world.MakeGameObject(name);
    ::ManagedBehaviour* b = world.AddScript(*go, ScriptProbe::StaticClass());
    b->SetUseGUILayout(useLayout);
    go->Activate();
    m_Behaviours.push_back(b);
    return *static_cast<ScriptProbe*>(static_cast<managed::Object*>(b->GetInstance()));
}

::ManagedBehaviour& IMGUIWorld::NativeOf(Probe& probe)
{
    return *static_cast<::ManagedBehaviour*>(static_cast<::Object*>(probe.m_CachedPtr));
}
} // namespace imguitest
