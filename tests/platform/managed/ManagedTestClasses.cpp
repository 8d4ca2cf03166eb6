#include "tests/platform/managed/ManagedTestClasses.h"

namespace managedtest
{
std::atomic<int> Counter::finalised{0};
int32_t Widget::s_Count = 7;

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
        .Method("Twice", &Counter::Twice)
        .Method(".ctor", &Counter::Init);
    ClassBuilder<SubCounter>(image, "Tests", "SubCounter").Parent<Counter>().Method("Kind", &SubCounter::Kind);

    ClassBuilder<LabelAttribute>(image, "Tests", "LabelAttribute")
        .Parent(Corlib().attribute)
        .Field("text", &LabelAttribute::text)
        .Field("order", &LabelAttribute::order);
    Class* widget = ClassBuilder<Widget>(image, "Tests", "Widget")
                        .AttributeInstance(New<LabelAttribute>("widget", 1))
                        .Attribute(Corlib().serializableAttribute)
                        .Field("size", &Widget::size)
                        .FieldAttributeInstance(New<LabelAttribute>("size field", 3))
                        .Field("name", &Widget::name, kFieldPrivate)
                        .Field("weight", &Widget::weight)
                        .StaticField("Count", &Widget::s_Count)
                        .Constructor()
                        .Constructor<int32_t>()
                        .Constructor<Ref<String>, int32_t>()
                        .Method("get_Size", &Widget::get_Size)
                        .Method("set_Size", &Widget::set_Size)
                        .Method("get_Name", &Widget::get_Name)
                        .Method("get_Item", &Widget::get_Item)
                        .Method("set_Item", &Widget::set_Item)
                        .Method("Describe", static_cast<int32_t (Widget::*)() const>(&Widget::Describe),
                                kMethodPublic | kMethodVirtual)
                        .MethodAttributeInstance(New<LabelAttribute>("describe", 4))
                        .Method("Describe", static_cast<int32_t (Widget::*)(int32_t) const>(&Widget::Describe))
                        .Method("Scale", &Widget::Scale)
                        .Method("Secret", &Widget::Secret, kMethodPrivate)
                        .Method("Fail", &Widget::Fail)
                        .Method("TryHalf", &Widget::TryHalf);
    ClassBuilder<FancyWidget>(image, "Tests", "FancyWidget")
        .Parent(widget)
        .AttributeInstance(New<LabelAttribute>("fancy", 2))
        .Method("Describe", &FancyWidget::Describe, kMethodPublic | kMethodVirtual);
    ClassBuilder<Slot>(image, "Tests", "Slot").Field("tag", &Slot::tag).Field("item", &Slot::item);
    ClassBuilder<SlotOwner>(image, "Tests", "SlotOwner").Field("before", &SlotOwner::before).Field("slot", &SlotOwner::slot);
    ClassBuilder<SlotPair>(image, "Tests", "SlotPair")
        .Field("first", &SlotPair::first)
        .Field("second", &SlotPair::second);
    ClassBuilder<PairOwner>(image, "Tests", "PairOwner").Field("pair", &PairOwner::pair);
    ClassBuilder<SlotTools>(image, "Tests", "SlotTools")
        .Method("Make", &SlotTools::Make)
        .Method("ItemOf", &SlotTools::ItemOf)
        .Method("TagPlus", &SlotTools::TagPlus)
        .Method("Refill", &SlotTools::Refill);
    Class* outer = ClassBuilder<Outer>(image, "Tests", "Outer");
    ClassBuilder<Outer::Inner>(image, "Tests", "Inner").NestedIn(outer);
    ClassBuilder<Mode>(image, "Tests", "Mode").Literal("Off", Mode::Off).Literal("On", Mode::On).Literal("Auto", Mode::Auto);
    ClassBuilder<Sides>(image, "Tests", "Sides")
        .Attribute(GetCorlib()->FindClass("System", "FlagsAttribute"))
        .Literal("None", Sides::None)
        .Literal("Left", Sides::Left)
        .Literal("Right", Sides::Right)
        .Literal("Top", Sides::Top);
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
