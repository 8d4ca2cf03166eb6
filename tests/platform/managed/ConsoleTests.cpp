#include <gtest/gtest.h>
#include "platform/managed/Console.h"
#include "platform/managed/WeakReference.h"
#include "tests/platform/managed/TextTestSupport.h"

namespace consoletests
{
// Overrides only the two base forms, as the engine's log writer does.
class CollectingWriter : public managed::TextWriter
{
public:
    void WriteChar(char16_t value) override
    {
        text.push_back(value);
        ++charCalls;
    }
    void WriteString(const managed::String* value) override
    {
        text.append(managed::ViewOf(value));
        ++stringCalls;
    }
    std::u16string text;
    int charCalls = 0;
    int stringCalls = 0;
};
} // namespace consoletests

TEST(ConsoleTest, EveryWriteFormEndsInTheCharacterOrStringForm)
{
    managed::Ref<consoletests::CollectingWriter> w = managed::New<consoletests::CollectingWriter>();
    managed::Ref<managed::Object> n = managed::Box<int32_t>(7);
    w->WriteInt32(-3);
    w->WriteBoolean(false);
    w->WriteDouble(2.5);
    w->WriteObject(n.Get());
    w->WriteObject(nullptr);
    w->WriteFormat1(texttest::Str("<{0:D3}>").Get(), n.Get());
    w->WriteLineString(texttest::Str("end").Get());
    EXPECT_EQ(managed::Utf8Of(w->text), "-3False2.57<007>end\n");
    EXPECT_EQ(w->charCalls, 1); // the new line
    EXPECT_EQ(w->stringCalls, 6);
    EXPECT_EQ(texttest::Utf8(w->get_NewLine().Get()), "\n");
}

TEST(ConsoleTest, OutIsASettableSlotAndConsoleWritesGoThroughIt)
{
    managed::Ref<managed::TextWriter> original = managed::Console::get_Out();
    ASSERT_TRUE(original);
    managed::Ref<consoletests::CollectingWriter> w = managed::New<consoletests::CollectingWriter>();
    managed::Console::SetOut(w.Get());
    EXPECT_EQ(managed::Console::get_Out().Get(), w.Get());
    managed::Ref<managed::Object> x = managed::Box<double>(0.25);
    managed::Console::WriteString(texttest::Str("a").Get());
    managed::Console::WriteLineFormat1(texttest::Str("{0:P0}").Get(), x.Get());
    managed::Console::WriteLine();
    EXPECT_EQ(managed::Utf8Of(w->text), "a25 %\n\n");

    // The registered Console.WriteLine(String) reaches the writer too.
    managed::Class* console = managed::GetCorlib()->FindClass("System", "Console");
    ASSERT_NE(console, nullptr);
    managed::Method* writeLine = nullptr;
    for (managed::Method* m : console->methods)
        if (std::string(m->name) == "WriteLine" && m->parameters.size() == 1 &&
            m->parameters[0] == managed::Corlib().string)
            writeLine = m;
    ASSERT_NE(writeLine, nullptr);
    managed::Ref<managed::String> text = texttest::Str("by name");
    void* args[1] = {text.Get()};
    managed::Ref<managed::Exception> error;
    writeLine->Invoke(nullptr, args, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(managed::Utf8Of(w->text), "a25 %\n\nby name\n");

    EXPECT_EQ(texttest::RaisedBy([] { managed::Console::SetOut(nullptr); }), "System.ArgumentNullException");
    managed::Console::SetOut(managed::TextWriter::Null());
    managed::Console::WriteString(texttest::Str("dropped").Get());
    managed::Console::SetOut(original.Get());
    EXPECT_EQ(managed::Utf8Of(w->text), "a25 %\n\nby name\n");
}

TEST(WeakReferenceTest, TargetClearsWhenTheObjectDies)
{
    managed::Ref<managed::Object> target = texttest::Str("alive");
    managed::Ref<managed::WeakReference> weak = managed::New<managed::WeakReference>(target.Get());
    EXPECT_TRUE(weak->get_IsAlive());
    EXPECT_EQ(weak->get_Target().Get(), target.Get());
    EXPECT_EQ(target->GetRefCount(), 1u); // the weak reference holds no count
    target = nullptr;
    EXPECT_FALSE(weak->get_IsAlive());
    EXPECT_FALSE(weak->get_Target());
    managed::Ref<managed::Object> other = texttest::Str("other");
    weak->set_Target(other.Get());
    EXPECT_EQ(weak->get_Target().Get(), other.Get());
    weak->set_Target(nullptr);
    EXPECT_FALSE(weak->get_IsAlive());
    managed::Class* c = managed::GetCorlib()->FindClass("System", "WeakReference");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(managed::FindMethod(c, "get_Target", 0), nullptr);
}
