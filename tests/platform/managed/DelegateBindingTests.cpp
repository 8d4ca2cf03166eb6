#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/DelegateBinding.h"
#include "tests/platform/managed/ManagedTestClasses.h"

namespace delegatebindingtests
{
using managed::Ref;
using managedtest::Counter;

std::string RaisedText(void (*body)(void*), void* context)
{
    try
    {
        body(context);
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        std::string text = t.exception->GetClass()->name;
        if (t.exception->m_Message)
        {
            char buffer[256];
            int n = managed::ConvertUTF16toUTF8(t.exception->m_Message->GetChars(),
                                                size_t(t.exception->m_Message->GetLength()), buffer);
            text += ": " + std::string(buffer, size_t(n > 0 ? n : 0));
        }
        return text;
    }
    return "";
}
template <typename F> std::string Raised(F&& f)
{
    return RaisedText([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

class DelegateBinding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("TestDomain");
        image = managedtest::TestImage();
        static managed::Class* made = nullptr;
        static managed::Class* takesSub = nullptr;
        static managed::Class* untyped = nullptr;
        if (made == nullptr)
        {
            made = managed::DefineDelegateType(image, "Tests", "Action0", nullptr, nullptr, 0);
            managed::Class* sub[1] = {managedtest::SubCounter::StaticClass()};
            takesSub = managed::DefineDelegateType(image, "Tests", "ActionOfSub", nullptr, sub, 1);
            untyped = managed::CreateClass(image, "Tests", "Untyped");
            untyped->parent = managed::Corlib().multicastDelegate;
        }
        action = made;
        actionOfSub = takesSub;
        noSignature = untyped;
    }
    static managed::Method* Method(const char* name, int count)
    {
        return managed::FindMethod(Counter::StaticClass(), name, count);
    }
    managed::Image* image = nullptr;
    managed::Class* action = nullptr;
    managed::Class* actionOfSub = nullptr;
    managed::Class* noSignature = nullptr;
};

TEST_F(DelegateBinding, ADefinedTypeIsASealedDelegateWithItsInvokeSignature)
{
    EXPECT_TRUE(actionOfSub->IsSubclassOf(managed::Corlib().delegate, false));
    EXPECT_TRUE(actionOfSub->flags & managed::kClassSealed);
    managed::Method* invoke = managed::GetDelegateInvokeMethod(actionOfSub);
    ASSERT_NE(invoke, nullptr);
    EXPECT_EQ(invoke->returnType, managed::Corlib().voidType);
    ASSERT_EQ(invoke->GetParamCount(), 1);
    EXPECT_EQ(invoke->parameters[0], managedtest::SubCounter::StaticClass());
    EXPECT_EQ(managed::GetDelegateInvokeMethod(noSignature), nullptr);
}

TEST_F(DelegateBinding, AFittingMethodBindsAndItsTargetIsHeldStrongly)
{
    Ref<managed::Delegate> d;
    {
        Ref<Counter> counter = managed::New<Counter>();
        d = managed::CreateDelegate(action, Ref<managed::Object>(counter.Get()), Method("Add", 0));
    }
    EXPECT_EQ(d->GetClass(), action);
    d->Call(nullptr);
    d->Call(nullptr);
    Ref<managed::Object> target = d->GetEntry(0).GetTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(static_cast<Counter*>(target.Get())->value, 2);

    // A reference parameter accepts a delegate parameter of a derived class.
    Ref<Counter> other = managed::New<Counter>();
    Ref<managed::Delegate> touch =
        managed::CreateDelegate(actionOfSub, Ref<managed::Object>(other.Get()), Method("Touch", 1));
    Ref<managedtest::SubCounter> sub = managed::New<managedtest::SubCounter>();
    void* args[1] = {sub.Get()};
    touch->Call(args);
    EXPECT_EQ(other->next.Get(), sub.Get());
}

TEST_F(DelegateBinding, MismatchesRaiseTheBindingError)
{
    const std::string binding = std::string("ArgumentException: ") + managed::kDelegateBindingError;
    Ref<Counter> counter = managed::New<Counter>();
    Ref<managed::Object> target(counter.Get());
    struct Case
    {
        const char* what;
        managed::Class* type;
        Ref<managed::Object> target;
        managed::Method* method;
    };
    const Case cases[] = {
        {"extra parameter", action, target, Method("Add", 1)},
        {"returns a value", action, target, Method("Get", 0)},
        {"static with a target", action, target, Method("Twice", 1)},
        {"instance without a target", action, nullptr, Method("Add", 0)},
        {"target of another class", action, Ref<managed::Object>(managed::String::NewUTF8("x").Get()),
         Method("Add", 0)},
        {"value parameter mismatch", actionOfSub, target, Method("Add", 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Raised([&] { managed::CreateDelegate(c.type, c.target, c.method); }), binding) << c.what;

    EXPECT_EQ(Raised([&] { managed::CreateDelegate(nullptr, target, Method("Add", 0)); }),
              "ArgumentNullException: Value cannot be null.");
    EXPECT_EQ(Raised([&] { managed::CreateDelegate(action, target, nullptr); }),
              "ArgumentNullException: Value cannot be null.");
    EXPECT_EQ(Raised([&] { managed::CreateDelegate(Counter::StaticClass(), target, Method("Add", 0)); }),
              "ArgumentException: Type must derive from Delegate.");
    // A delegate class without a signature record takes any method.
    EXPECT_EQ(Raised([&] { managed::CreateDelegate(noSignature, target, Method("Add", 1)); }), "");
    EXPECT_TRUE(managed::CanBindDelegate(action, nullptr, Method("Twice", 1)) == false);
}
TEST_F(DelegateBinding, TheReachabilityWalkFollowsADelegatesStrongTargets)
{
    Ref<Counter> counter = managed::New<Counter>();
    Ref<managed::Delegate> d = managed::CreateDelegate(action, Ref<managed::Object>(counter.Get()), Method("Add", 0));
    Ref<managed::Delegate> weak = d->WithWeakTargets();
    auto reached = [](managed::Object* root)
    {
        std::vector<managed::Object*> found;
        managed::LivenessState* state = managed::LivenessBegin(
            Counter::StaticClass(), 100,
            [](managed::Object** objects, int count, void* user)
            {
                auto* f = static_cast<std::vector<managed::Object*>*>(user);
                f->insert(f->end(), objects, objects + count);
            },
            &found);
        managed::LivenessFromRoot(root, state);
        managed::LivenessEnd(state);
        return found;
    };
    EXPECT_EQ(reached(d.Get()), std::vector<managed::Object*>{counter.Get()});
    EXPECT_TRUE(reached(weak.Get()).empty()); // a weak entry does not keep its target
}
} // namespace delegatebindingtests
