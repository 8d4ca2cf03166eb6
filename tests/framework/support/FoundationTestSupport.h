#pragma once
// The engine as the framework's foundation sees it in tests: the internal calls it reaches by
// name answered by a fake the test steers (clocks, play state, paths, game objects and
// coroutines), and the engine log recorded.
#include <cstdint>
#include <string>
#include <vector>
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class Object;
}

namespace fwtest
{
struct FakeEngine
{
    float time = 0;
    float deltaTime = 0;
    float realtime = 0;
    bool playing = true;
    int32_t platform = 8;
    std::string dataPath;
    std::string streamingAssetsPath;
    std::string persistentDataPath;
    // "create:<name>", "add", "dontDestroy", "start", "stop".
    std::vector<std::string> calls;
    std::vector<managed::Ref<managed::Object>> objects;
};
FakeEngine& Engine();

struct EngineLogEntry
{
    int32_t type; // QuarnEngine::LogType: 0 error, 2 warning, 3 log, 1 assert
    std::string text;
    managed::Object* context;
};
std::vector<EngineLogEntry>& EngineLog();

// Once per program: the runtime, the framework's classes and the fake engine. Each call
// also resets the fake and the log.
void Start();
// Marks an engine wrapper destroyed (its native object gone).
void DestroyWrapper(QuarnEngine::Object* wrapper);

std::string Utf8(const managed::String* s);
managed::Ref<managed::String> Str(const char* utf8);
// The class name of the managed exception a call raised, or "" when none.
template <typename F>
std::string RaisedClass(F&& f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        return t.exception->GetClass() != nullptr ? t.exception->GetClass()->name : "?";
    }
    return "";
}
} // namespace fwtest
