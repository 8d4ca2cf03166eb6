#include "tests/platform/managed/ManagedTestClasses.h"

namespace managedtest
{
std::atomic<int> Counter::finalised{0};

static void RegisterTestAssembly(managed::Image& image)
{
    using namespace managed;
    ClassBuilder<Vec2>(image, "Tests", "Vec2")
        .Field("x", &Vec2::x)
        .Field("y", &Vec2::y)
        .Method("Dot", &Vec2::Dot)
        .Method("Scale", &Vec2::Scale);
    ClassBuilder<Counter>(image, "Tests", "Counter")
        .Field("value", &Counter::value)
        .Field("next", &Counter::next)
        .Field("label", &Counter::label)
        .Field("position", &Counter::position)
        .Method("Add", static_cast<void (Counter::*)(int32_t)>(&Counter::Add))
        .Method("Add", static_cast<void (Counter::*)()>(&Counter::Add))
        .Method("AddTwo", &Counter::AddTwo)
        .Method("Get", &Counter::Get)
        .Method("Half", &Counter::Half)
        .Method("Kind", &Counter::Kind)
        .Method("Fail", &Counter::Fail)
        .Method("Touch", &Counter::Touch)
        .Method("Twice", &Counter::Twice);
    ClassBuilder<SubCounter>(image, "Tests", "SubCounter").Parent<Counter>().Method("Kind", &SubCounter::Kind);
}

managed::Image* TestImage()
{
    static managed::Image* image = [] {
        managed::AddAssemblyRegistration("ManagedTests.dll", &RegisterTestAssembly);
        return &managed::OpenAssembly("ManagedTests.dll")->image;
    }();
    return image;
}
} // namespace managedtest
