#include "tests/engine/scripting/api/events/EventsTestClasses.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace eventstest
{
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

void Listener::Ping()
{
    Calls().push_back(tag + ".Ping");
}
void Listener::Pong()
{
    Calls().push_back(tag + ".Pong");
}
void Listener::TakeInt(int32_t v)
{
    Calls().push_back(tag + ".Int:" + std::to_string(v));
}
void Listener::TakeFloat(float v)
{
    Calls().push_back(tag + ".Float:" + std::to_string(v));
}
void Listener::TakeString(managed::String* s)
{
    Calls().push_back(tag + ".String:" + (s ? managed::Utf8Of(managed::ViewOf(s)) : std::string("<null>")));
}
void Listener::TakeBool(bool b)
{
    Calls().push_back(tag + ".Bool:" + (b ? "true" : "false"));
}
void Listener::TakeObject(QuarnEngine::Object* o)
{
    Calls().push_back(tag + ".Object:" + (o ? "set" : "null"));
}
void Listener::TakeListener(managed::Object* o)
{
    Calls().push_back(tag + ".Listener:" + (o ? "set" : "null"));
}
void Listener::Throw()
{
    managed::RaiseException("System", "InvalidOperationException", "listener failed");
}
void Listener::StaticPing()
{
    Calls().push_back("StaticPing");
}
void EngineListener::Ping()
{
    Calls().push_back("E.Ping");
}
void EngineListener::TakeEngine(EngineListener* o)
{
    Calls().push_back(std::string("E.Engine:") + (o ? "set" : "null"));
}
void CountBase::TakeCount(int32_t v)
{
    Calls().push_back("Base.Count:" + std::to_string(v));
}
void CountDerived::TakeCountText(managed::String* s)
{
    Calls().push_back("Derived.Count:" + managed::Utf8Of(managed::ViewOf(s)));
}

void RegisterEventsTestClasses()
{
    static bool done = []
    {
        managed::Image& image = *managed::GetOrCreateImage("EventsTests.dll");
        managed::ClassBuilder<Listener>(image, "EventsTests", "Listener")
            .Method("Ping", &Listener::Ping)
            .Method("Pong", &Listener::Pong, managed::kMethodPrivate)
            .Method("TakeInt", &Listener::TakeInt)
            .Method("TakeFloat", &Listener::TakeFloat)
            .Method("TakeString", &Listener::TakeString)
            .Method("TakeBool", &Listener::TakeBool)
            .Method("TakeObject", &Listener::TakeObject)
            .Method("Answer", &Listener::Answer)
            .Method("Throw", &Listener::Throw)
            .Method("StaticPing", &Listener::StaticPing);
        managed::ClassBuilder<EngineListener>(image, "EventsTests", "EngineListener")
            .Parent(QuarnEngine::RegisterObjectClass())
            .Method("Ping", &EngineListener::Ping)
            .Method("TakeEngine", &EngineListener::TakeEngine);
        managed::Class* base = managed::ClassBuilder<CountBase>(image, "EventsTests", "CountBase")
                                   .Method("TakeCount", &CountBase::TakeCount);
        managed::ClassBuilder<CountDerived> derived(image, "EventsTests", "CountDerived");
        derived.Parent(base);
        // Same name as the base's, a string parameter: "TakeCount(System.String)".
        managed::AddMethod(derived.Get(), "TakeCount", &CountDerived::TakeCountText);
        return true;
    }();
    (void)done;
}

managed::Method* MethodOf(managed::Class* klass, const char* name, int paramCount)
{
    return managed::FindMethod(klass, name, paramCount);
}
} // namespace eventstest
