// System.Object's members, the boxed primitives and the finaliser rule.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <thread>
#include <vector>
#include <limits>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/core/threads/Thread.h"
#include "platform/managed/Boxed.h"
#include "platform/managed/Format.h"
#include "tests/platform/managed/ManagedTestClasses.h"

namespace boxed_tests
{
using namespace managed;

std::string Text(const Ref<String>& s)
{
    return s ? Utf8Of(ViewOf(s.Get())) : std::string("<null>");
}

std::string ExceptionName(const Ref<Exception>& e)
{
    char* n = e ? GetTypeName(e->GetClass()) : nullptr;
    std::string s = n != nullptr ? n : "<none>";
    FreeRuntimeMemory(n);
    return s;
}

// Calls a registered method by name; the exception's class name lands in `error`.
Ref<Object> CallNamed(Class* c, const char* name, int params, void* target, void** args, std::string* error = nullptr)
{
    Method* m = FindMethod(c, name, params);
    EXPECT_NE(m, nullptr) << name;
    if (m == nullptr)
        return nullptr;
    Ref<Exception> ex;
    Ref<Object> r = m->Invoke(target, args, ex);
    if (error != nullptr)
        *error = ex ? ExceptionName(ex) : "";
    else
        EXPECT_FALSE(ex) << name << ": " << ExceptionName(ex);
    return r;
}

class BoxedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        Initialize("TestDomain");
        managedtest::TestImage();
    }
};

TEST_F(BoxedTest, BoxesCompareHashAndPrintByValue)
{
    EXPECT_TRUE(ObjectEquals(Box<int32_t>(5).Get(), Box<int32_t>(5).Get()));
    EXPECT_FALSE(ObjectEquals(Box<int32_t>(5).Get(), Box<int64_t>(5).Get())); // another type
    EXPECT_FALSE(ObjectEquals(Box<int32_t>(5).Get(), nullptr));
    EXPECT_TRUE(ObjectEquals(nullptr, nullptr));
    // Floats: NaN equals NaN, +0 equals -0, and equal values hash alike.
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(ObjectEquals(Box(nan).Get(), Box(nan).Get()));
    EXPECT_TRUE(ObjectEquals(Box(0.0).Get(), Box(-0.0).Get()));
    EXPECT_EQ(Box(0.0f)->GetHashCode(), Box(-0.0f)->GetHashCode());
    EXPECT_EQ(Box<int32_t>(-7)->GetHashCode(), -7);
    EXPECT_EQ(Box<int64_t>(0x100000001ll)->GetHashCode(), 0);
    EXPECT_EQ(Box(true)->GetHashCode(), 1);

    struct Case
    {
        Ref<BoxedValue> box;
        const char* text;
    };
    const Case cases[] = {
        {Box<int32_t>(-42), "-42"},     {Box<uint8_t>(255), "255"},        {Box<int64_t>(INT64_MIN), "-9223372036854775808"},
        {Box<uint64_t>(UINT64_MAX), "18446744073709551615"},              {Box(true), "True"},
        {Box(false), "False"},          {Box(char16_t(u'x')), "x"},        {Box(1.5), "1.5"},
        {Box(0.1f), "0.1"},             {Box(nan), "NaN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.box->ToString()), c.text);

    // Strings compare and hash by content; ToString of a plain object is its class name.
    Ref<String> a = String::NewUTF8("hello"), b = String::NewUTF8("hello");
    EXPECT_TRUE(a->Equals(b.Get()));
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    EXPECT_FALSE(a->Equals(String::NewUTF8("hellO").Get()));
    EXPECT_EQ(Text(New<managedtest::Counter>()->ToString()), "Tests.Counter");
}

TEST_F(BoxedTest, ObjectMembersAreRegisteredAndDispatchVirtually)
{
    const CorlibClasses& k = Corlib();
    Ref<String> s = String::NewUTF8("abc");
    Ref<String> same = String::NewUTF8("abc");
    void* args[] = {same.Get()};
    Ref<Object> r = CallNamed(k.object, "Equals", 1, s.Get(), args);
    EXPECT_TRUE(Unbox<bool>(r.Get())); // String's override, reached through Object.Equals
    r = CallNamed(k.object, "GetType", 0, s.Get(), nullptr);
    EXPECT_EQ(static_cast<TypeObject*>(r.Get())->GetTypeClass(), k.string);
    r = CallNamed(k.object, "ToString", 0, Box<int32_t>(9).Get(), nullptr);
    EXPECT_EQ(Text(Ref<String>(static_cast<String*>(r.Get()))), "9");
    void* both[] = {s.Get(), same.Get()};
    EXPECT_FALSE(Unbox<bool>(CallNamed(k.object, "ReferenceEquals", 2, nullptr, both).Get()));
    EXPECT_TRUE(Unbox<bool>(CallNamed(k.object, "Equals", 2, nullptr, both).Get()));
    EXPECT_EQ(Unbox<int32_t>(CallNamed(k.string, "get_Length", 0, s.Get(), nullptr).Get()), 3);
}

TEST_F(BoxedTest, PrimitivesParseFormatAndCompareWithTheCoreLibrarysErrors)
{
    const CorlibClasses& k = Corlib();
    Ref<String> text = String::NewUTF8(" 123 ");
    void* args[] = {text.Get()};
    EXPECT_EQ(Unbox<int32_t>(CallNamed(k.int32, "Parse", 1, nullptr, args).Get()), 123);
    EXPECT_EQ(Unbox<uint8_t>(CallNamed(k.byte, "Parse", 1, nullptr, args).Get()), 123);

    struct Bad
    {
        Class* type;
        const char* text;
        const char* exception;
    };
    const Bad bad[] = {
        {k.int32, "12x", "System.FormatException"},    {k.int32, "", "System.FormatException"},
        {k.byte, "256", "System.OverflowException"},   {k.sbyte, "-129", "System.OverflowException"},
        {k.int32, "2147483648", "System.OverflowException"},
        {k.charType, "ab", "System.FormatException"},  {k.boolean, "yes", "System.FormatException"},
        {k.doubleType, "1.2.3", "System.FormatException"},
    };
    for (const Bad& b : bad)
    {
        Ref<String> s = String::NewUTF8(b.text);
        void* a[] = {s.Get()};
        std::string error;
        CallNamed(b.type, "Parse", 1, nullptr, a, &error);
        EXPECT_EQ(error, b.exception) << b.type->name << " " << b.text;
    }
    void* nullArg[] = {nullptr};
    std::string error;
    CallNamed(k.int32, "Parse", 1, nullptr, nullArg, &error);
    EXPECT_EQ(error, "System.ArgumentNullException");

    // TryParse writes its out parameter, also on failure.
    int32_t out = 99;
    Ref<String> bogus = String::NewUTF8("nope");
    void* tryArgs[] = {bogus.Get(), &out};
    EXPECT_FALSE(Unbox<bool>(CallNamed(k.int32, "TryParse", 2, nullptr, tryArgs).Get()));
    EXPECT_EQ(out, 0);
    Ref<String> good = String::NewUTF8("-8");
    tryArgs[0] = good.Get();
    EXPECT_TRUE(Unbox<bool>(CallNamed(k.int32, "TryParse", 2, nullptr, tryArgs).Get()));
    EXPECT_EQ(out, -8);

    // Instance members take the value's address.
    int32_t v = 255;
    Ref<String> format = String::NewUTF8("X4");
    void* fmtArgs[] = {format.Get()};
    Method* toStringFormat = nullptr;
    for (Method* m : k.int32->methods)
        if (std::string(m->name) == "ToString" && m->GetParamCount() == 1)
            toStringFormat = m;
    ASSERT_NE(toStringFormat, nullptr);
    Ref<Exception> ex;
    EXPECT_EQ(Text(Ref<String>(static_cast<String*>(toStringFormat->Invoke(&v, fmtArgs, ex).Get()))), "00FF");
    Ref<Object> other = Box<int32_t>(300);
    void* cmpArgs[] = {other.Get()};
    EXPECT_EQ(Unbox<int32_t>(CallNamed(k.int32, "CompareTo", 1, &v, cmpArgs).Get()), -1);
    Ref<Object> wrong = Box<int64_t>(1);
    void* wrongArgs[] = {wrong.Get()};
    CallNamed(k.int32, "CompareTo", 1, &v, wrongArgs, &error);
    EXPECT_EQ(error, "System.ArgumentException");
    EXPECT_EQ(*static_cast<int32_t*>(k.int32->GetFieldByName("MaxValue")->staticAddress), INT32_MAX);
    EXPECT_EQ(*static_cast<uint8_t*>(k.byte->GetFieldByName("MinValue")->staticAddress), 0);
}

// A finaliser that raises: logged once, swallowed, the object still freed.
class RaisingFinaliser : public Object
{
public:
    static inline int destroyed = 0;
    ~RaisingFinaliser() override { ++destroyed; }

protected:
    void Finalize() override
    {
        // A reference taken and dropped to itself inside the finaliser destroys nothing twice.
        Ref<Object> self(this);
        self = nullptr;
        RaiseException("System", "InvalidOperationException", "finaliser failed");
    }
};

std::vector<std::string>* gLogged = nullptr;
bool CaptureConsole(int, const char* format, va_list args)
{
    if (gLogged != nullptr)
    {
        char buffer[1024];
        va_list copy;
        va_copy(copy, args);
        vsnprintf(buffer, sizeof(buffer), format, copy);
        va_end(copy);
        gLogged->push_back(buffer);
    }
    return false;
}

TEST_F(BoxedTest, AFinaliserNeverThrowsItsExceptionIsLoggedOnceAndSwallowed)
{
    std::vector<std::string> logged;
    gLogged = &logged;
    SetConsoleHook(&CaptureConsole);
    int before = RaisingFinaliser::destroyed;
    {
        Ref<RaisingFinaliser> r = New<RaisingFinaliser>();
    }
    // Queued to the main thread from a worker, then drained there: the same rule.
    Ref<RaisingFinaliser> queued = New<RaisingFinaliser>();
    queued->SetFlags(Object::kFlagReleaseOnMainThread);
    std::thread([&queued] { queued = nullptr; }).join();
    EXPECT_EQ(RaisingFinaliser::destroyed, before + 1);
    DrainMainThreadReleaseQueue();
    SetConsoleHook(nullptr);
    gLogged = nullptr;
    EXPECT_EQ(RaisingFinaliser::destroyed, before + 2);
    int mentions = 0;
    for (const std::string& line : logged)
        if (line.find("System.InvalidOperationException: finaliser failed") != std::string::npos)
            ++mentions;
    EXPECT_EQ(mentions, 2); // once per object
}
} // namespace boxed_tests
