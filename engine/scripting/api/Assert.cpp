#include "engine/scripting/api/Assert.h"
#include <string>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/FormatHelper.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace Assertions
{
bool Assert::raiseExceptions = false;
bool (*Assert::debuggerAttachedQuery)() = nullptr;

namespace assert_detail
{
managed::Class* g_AssertionExceptionClass = nullptr;
const char16_t kFailurePrefix[] = u"Assertion failed:";
const char16_t kExpectedLabel[] = u"Wanted:";
const char kDefaultFailure[] = "The assertion did not hold";
const char16_t kValuePhrase[] = u"The value found was {0}";
const char16_t kEqualityPhrase[] = u"The values were {0}equal";
const char16_t kEqualityExpected[] = u"{0} {2} {1}";
const char16_t kNullPhrase[] = u"The value was {0}null";
const char16_t kCastFormat[] = u"An object of type {0} cannot be used as {1}.";

managed::Ref<managed::String> Text(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}

managed::Ref<managed::String> Format(const char16_t* format, std::initializer_list<managed::Object*> args)
{
    return FormatHelper::Format(format, args.begin(), int32_t(args.size()));
}

// The prefix and the failure text on one line.
managed::Ref<managed::String> Compose(managed::String* failure)
{
    managed::Ref<managed::String> prefix =
        managed::String::NewUTF16(kFailurePrefix, int32_t(sizeof(kFailurePrefix) / 2 - 1));
    return Format(u"{0} {1}", {prefix.Get(), failure});
}

managed::Ref<managed::String> Compose(managed::String* failure, managed::String* expected)
{
    managed::Ref<managed::String> newline = Text("\n");
    managed::Ref<managed::String> label =
        managed::String::NewUTF16(kExpectedLabel, int32_t(sizeof(kExpectedLabel) / 2 - 1));
    managed::Ref<managed::String> both = Format(u"{0}{1}{2} {3}", {failure, newline.Get(), label.Get(), expected});
    return Compose(both.Get());
}

std::string Utf8(const managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string();
}
} // namespace assert_detail

// ---- AssertionException -------------------------------------------------------------------
AssertionException::AssertionException(managed::String* message, managed::String* userMessage)
    : managed::Exception(StaticClass()), m_UserMessage(userMessage)
{
    m_Message = message;
}

managed::Class* AssertionException::StaticClass()
{
    return assert_detail::g_AssertionExceptionClass;
}

managed::Ref<managed::String> AssertionException::get_Message() const
{
    if (!m_UserMessage)
        return m_Message;
    std::string text = assert_detail::Utf8(m_Message.Get()) + "\n" + assert_detail::Utf8(m_UserMessage.Get());
    return managed::String::NewUTF8(text.c_str(), text.size());
}

// ---- Assert -------------------------------------------------------------------------------
void Assert::Fail(managed::String* message, managed::String* userMessage)
{
    bool debugger = debuggerAttachedQuery != nullptr && debuggerAttachedQuery();
    if (debugger || raiseExceptions)
    {
        managed::Ref<AssertionException> e = managed::New<AssertionException>(message, userMessage);
        // The exception's text is the combined message wherever it is read.
        e->m_Message = e->get_Message();
        managed::Raise(managed::Ref<managed::Exception>(e.Get()));
    }
    std::string text = message != nullptr ? assert_detail::Utf8(message) : assert_detail::kDefaultFailure;
    if (userMessage != nullptr)
        text = assert_detail::Utf8(userMessage) + "\n" + text;
    managed::Ref<managed::String> logged = managed::String::NewUTF8(text.c_str(), text.size());
    Debug::LogAssertion(logged.Get());
}

managed::Ref<managed::String> Assert::BooleanFailure(bool expected)
{
    managed::Ref<managed::Object> found(managed::Box(!expected).Get());
    managed::Ref<managed::String> failure = assert_detail::Format(assert_detail::kValuePhrase, {found.Get()});
    managed::Ref<managed::Object> wanted(managed::Box(expected).Get());
    managed::Ref<managed::String> expectedText = wanted->ToString();
    return assert_detail::Compose(failure.Get(), expectedText.Get());
}

managed::Ref<managed::String> Assert::EqualityFailure(managed::Object* actual, managed::Object* expected,
                                                      bool expectEqual)
{
    managed::Ref<managed::String> insertion = assert_detail::Text(expectEqual ? "not " : "");
    managed::Ref<managed::String> failure = assert_detail::Format(assert_detail::kEqualityPhrase, {insertion.Get()});
    managed::Ref<managed::String> word = assert_detail::Text(expectEqual ? "==" : "!=");
    managed::Ref<managed::String> expectedText =
        assert_detail::Format(assert_detail::kEqualityExpected, {actual, expected, word.Get()});
    return assert_detail::Compose(failure.Get(), expectedText.Get());
}

managed::Ref<managed::String> Assert::NullFailure(managed::Object* value, bool expectNull)
{
    (void)value; // the message names the expectation, not the value
    managed::Ref<managed::String> word = assert_detail::Text("not ");
    managed::Ref<managed::String> empty = assert_detail::Text("");
    managed::Ref<managed::String> failure =
        assert_detail::Format(assert_detail::kNullPhrase, {expectNull ? word.Get() : empty.Get()});
    managed::Ref<managed::String> expectedText =
        assert_detail::Format(assert_detail::kNullPhrase, {expectNull ? empty.Get() : word.Get()});
    return assert_detail::Compose(failure.Get(), expectedText.Get());
}

void Assert::IsTrue(bool condition)
{
    if (!condition)
        Fail(BooleanFailure(true).Get(), nullptr);
}

void Assert::IsTrue(bool condition, managed::String* message)
{
    if (!condition)
        Fail(BooleanFailure(true).Get(), message);
}

void Assert::IsFalse(bool condition)
{
    if (condition)
        Fail(BooleanFailure(false).Get(), nullptr);
}

void Assert::IsFalse(bool condition, managed::String* message)
{
    if (condition)
        Fail(BooleanFailure(false).Get(), message);
}

void Assert::AreEqual(Object* expected, Object* actual, managed::String* message)
{
    if (ObjectIdentity::NotEqual(actual, expected))
        Fail(EqualityFailure(actual, expected, true).Get(), message);
}

void Assert::IsNull(Object* value, managed::String* message)
{
    if (ObjectIdentity::NotEqual(value, nullptr))
        Fail(NullFailure(value, true).Get(), message);
}

void Assert::IsNotNull(Object* value, managed::String* message)
{
    if (ObjectIdentity::op_Equality(value, nullptr))
        Fail(NullFailure(value, false).Get(), message);
}

managed::Object* CastOrRaise(managed::Object* value, managed::Class* klass)
{
    if (value == nullptr || value->GetClass()->IsSubclassOf(klass))
        return value;
    managed::Ref<managed::Object> from(managed::TypeObject::Of(value->GetClass()).Get());
    managed::Ref<managed::Object> to(managed::TypeObject::Of(klass).Get());
    managed::Ref<managed::String> text = assert_detail::Format(assert_detail::kCastFormat, {from.Get(), to.Get()});
    managed::RaiseException("System", "ArgumentException", assert_detail::Utf8(text.Get()).c_str());
}

// ---- registration -------------------------------------------------------------------------
namespace assert_detail
{
void IsTrue1(bool c)
{
    Assert::IsTrue(c);
}
void IsTrue2(bool c, managed::String* m)
{
    Assert::IsTrue(c, m);
}
void IsFalse1(bool c)
{
    Assert::IsFalse(c);
}
void IsFalse2(bool c, managed::String* m)
{
    Assert::IsFalse(c, m);
}
void AreEqual3(Object* e, Object* a, managed::String* m)
{
    Assert::AreEqual(e, a, m);
}
void IsNull2(Object* v, managed::String* m)
{
    Assert::IsNull(v, m);
}
void IsNotNull2(Object* v, managed::String* m)
{
    Assert::IsNotNull(v, m);
}
bool GetRaise()
{
    return Assert::raiseExceptions;
}
void SetRaise(bool v)
{
    Assert::raiseExceptions = v;
}
} // namespace assert_detail

void RegisterAssertions(managed::Image& image)
{
    namespace d = assert_detail;
    managed::Class* exception = managed::CreateClass(&image, "QuarnEngine.Assertions", "AssertionException");
    exception->parent = managed::Corlib().exception;
    exception->instanceSize = int32_t(sizeof(AssertionException));
    d::g_AssertionExceptionClass = exception;
    managed::CreateField(exception, "m_UserMessage", managed::Corlib().string,
                         managed::detail::MemberOffset(&AssertionException::m_UserMessage), managed::kFieldPrivate);
    managed::AddMethod(exception, "get_Message", &AssertionException::get_Message,
                       managed::kMethodPublic | managed::kMethodVirtual);

    managed::Class* assertClass = managed::CreateClass(&image, "QuarnEngine.Assertions", "Assert");
    assertClass->flags |= managed::kClassAbstract | managed::kClassSealed;
    managed::AddMethod(assertClass, "IsTrue", &d::IsTrue1);
    managed::AddMethod(assertClass, "IsTrue", &d::IsTrue2);
    managed::AddMethod(assertClass, "IsFalse", &d::IsFalse1);
    managed::AddMethod(assertClass, "IsFalse", &d::IsFalse2);
    managed::AddMethod(assertClass, "AreEqual", &d::AreEqual3);
    managed::AddMethod(assertClass, "IsNull", &d::IsNull2);
    managed::AddMethod(assertClass, "IsNotNull", &d::IsNotNull2);
    managed::AddMethod(assertClass, "Fail", &Assert::Fail, managed::kMethodPrivate);
    managed::AddMethod(assertClass, "get_raiseExceptions", &d::GetRaise);
    managed::AddMethod(assertClass, "set_raiseExceptions", &d::SetRaise);
}
} // namespace Assertions
} // namespace QuarnEngine
