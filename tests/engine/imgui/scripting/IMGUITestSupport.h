#pragma once
// The behaviour tests' world with the GUI module running and probe behaviours whose OnGUI
// records what it sees and steers what it does (depth, focusable controls, a button, leaving
// the list, throwing).
#include <string>
#include <vector>
#include "engine/core/math/Rectf.h"
#include "engine/imgui/IMGUIModule.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace imguitest
{
struct Seen
{
    std::string tag;
    int32_t type;
    float x, y;
};
std::vector<Seen>& SeenEvents();
std::string SeenTags(); // "a:7 b:7 ..."

class Probe : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Probe)
public:
    std::string tag = "p";
    int32_t depth = 1;
    int32_t focusables = 0;
    bool button = false;
    Rectf buttonRect = Rectf(10, 10, 20, 20);
    int32_t clicks = 0;
    bool disableSelf = false;
    bool raise = false;
    bool useOnEvent = false; // marks every non-layout event used
    void OnGUI();
};

// A behaviour whose OnGUI runs the test's body (through the managed GUI classes).
class ScriptProbe : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ScriptProbe)
public:
    static inline void (*body)(ScriptProbe& self) = nullptr;
    int32_t presses = 0;
    bool toggled = false;
    void OnGUI()
    {
        if (body != nullptr)
            body(*this);
    }
};

// Counts the skin-changed notifications (a static method the delegate calls).
struct SkinWatcher
{
    static inline int32_t calls = 0;
    static void Changed() { ++calls; }
    static managed::Method* Method();
};

// "Class:message" of the managed exception the body raised, empty when it raised none.
template <typename F>
std::string Raised(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return std::string(thrown.exception->GetClass()->name) + ":" + managed::Utf8Of(thrown.exception->m_Message.Get());
    }
    return std::string();
}

void EnsureStarted();
managed::Class* ProbeClass();

class IMGUIWorld
{
public:
    IMGUIWorld();
    ~IMGUIWorld();
    Probe& Add(const char* tag, bool useLayout = true);
    ScriptProbe& AddScriptProbe(const char* name, bool useLayout = true);
    ::ManagedBehaviour& NativeOf(Probe& probe);
    behaviourtest::World world;

private:
    std::vector<::ManagedBehaviour*> m_Behaviours;
};
} // namespace imguitest
