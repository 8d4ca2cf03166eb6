#pragma once
// The UI binding tests' world: the controls tests' world (overlay canvas, event system, the
// controls as scripts) with the text graphic and the binding's classes as scripts, and a
// listener that keeps every framework log record.
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "framework/logging/LogItem.h"
#include "framework/ui/UIBindCalls.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"

namespace VelmoraRuntime
{
class UIVariableTable;
class UIEventTable;
} // namespace VelmoraRuntime

namespace uibindtest
{
void EnsureBindStarted();

class LogCollector : public VelmoraRuntime::LogListener
{
    MANAGED_OBJECT(LogCollector)
public:
    void OnLog(VelmoraRuntime::LogItem item) override;
    std::vector<std::string> lines;
    // Lines at the level that contain the text.
    int Count(VelmoraRuntime::LogLevel level, const std::string& text) const;
    std::vector<VelmoraRuntime::LogLevel> levels;
};

// Console lines written while a world lives (the engine log's errors and warnings among them).
std::vector<std::string>& ConsoleLines();
int ConsoleCount(const std::string& text);

class BindWorld
{
public:
    BindWorld();
    ~BindWorld();
    // A UI object (with a rect transform) under the parent.
    GameObject* Object(const char* name, GameObject* parent = nullptr);
    // Adds the behaviour; on an active object it wakes (awake, enable) as in a loaded scene.
    template <typename T>
    T* Add(GameObject* go)
    {
        bool wake = go->IsSelfActive();
        if (wake)
            go->Deactivate();
        T* added = controls.Add<T>(go);
        if (wake)
            go->Activate();
        return added;
    }
    void Frame(double seconds = 0.05) { controls.Frame(seconds); }
    static bool Enabled(managed::Object* behaviour) { return VelmoraRuntime::UIBindCalls::GetEnabled(behaviour); }

    bool started = (EnsureBindStarted(), true);
    controlstest::ControlsWorld controls;
    GameObject* canvas = nullptr;
    managed::Ref<LogCollector> log;
};
} // namespace uibindtest
