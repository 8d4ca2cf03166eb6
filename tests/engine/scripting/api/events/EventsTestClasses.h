#pragma once
// Listener classes of the events tests, in their own image "EventsTests.dll" (namespace
// "EventsTests"): an ordinary object, an engine object, and a base/derived pair.
#include <string>
#include <vector>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Runtime.h"

namespace eventstest
{
// Every call appends "<name>:<argument>" here, in order.
std::vector<std::string>& Calls();

class Listener : public managed::Object
{
    MANAGED_OBJECT(Listener)
public:
    std::string tag = "L";
    void Ping();
    void Pong();
    void TakeInt(int32_t v);
    void TakeFloat(float v);
    void TakeString(managed::String* s);
    void TakeBool(bool b);
    void TakeObject(QuarnEngine::Object* o);
    void TakeListener(managed::Object* o);
    int32_t Answer() { return 42; }
    void Throw();
    static void StaticPing();
};

class EngineListener : public QuarnEngine::Object
{
    MANAGED_OBJECT(EngineListener)
public:
    void Ping();
    void TakeEngine(EngineListener* o);
};

class CountBase : public managed::Object
{
    MANAGED_OBJECT(CountBase)
public:
    void TakeCount(int32_t v);
};

// Declares TakeCount over a non-primitive value type: an integer record skips it.
class CountDerived : public CountBase
{
    MANAGED_OBJECT(CountDerived)
public:
    void TakeCountText(managed::String* s);
};

void RegisterEventsTestClasses();
// A method of a test class by name and parameter count.
managed::Method* MethodOf(managed::Class* klass, const char* name, int paramCount = -1);
} // namespace eventstest
