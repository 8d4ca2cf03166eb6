#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/List.h"
#include "tests/platform/managed/ManagedTestClasses.h"

using namespace managed;
using managedtest::Counter;
using managedtest::SubCounter;
using managedtest::Vec2;

namespace
{
std::string Utf8(const String* s)
{
    std::string out(size_t(s->GetLength()) * 3, '\0');
    int n = ConvertUTF16toUTF8(s->GetChars(), size_t(s->GetLength()), out.data());
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

class ClassesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        Initialize("TestDomain");
        image = managedtest::TestImage();
        counter = image->FindClass("Tests", "Counter");
        ASSERT_NE(counter, nullptr);
    }
    Method* Find(Class* c, const char* name, int params) { return FindMethod(c, name, params); }
    Image* image = nullptr;
    Class* counter = nullptr;
};
} // namespace

TEST_F(ClassesTest, RecordsDescribeFieldsInDeclarationOrderWithHeaderCountingOffsets)
{
    ASSERT_EQ(counter->fields.size(), 4u);
    const char* names[] = {"value", "next", "label", "position"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_STREQ(counter->fields[i]->name, names[i]);
    Ref<Counter> c = New<Counter>();
    char* base = reinterpret_cast<char*>(c.Get());
    EXPECT_EQ(base + counter->fields[0]->offset, reinterpret_cast<char*>(&c->value));
    EXPECT_EQ(base + counter->fields[3]->offset, reinterpret_cast<char*>(&c->position));
    EXPECT_GE(counter->fields[0]->offset, 16);
    EXPECT_EQ(counter->fields[1]->type, Corlib().object);
    EXPECT_EQ(counter->fields[2]->type, Corlib().string);
    EXPECT_STREQ(counter->fields[3]->type->name, "Vec2");
    EXPECT_EQ(counter->GetAssemblyName(), std::string("ManagedTests.dll"));

    Class* sub = image->FindClass("Tests", "SubCounter");
    EXPECT_TRUE(sub->IsSubclassOf(counter));
    EXPECT_TRUE(sub->HasParent(Corlib().object));
    EXPECT_FALSE(counter->IsSubclassOf(sub));
    Ref<Object> made = sub->CreateInstance();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetClass(), sub);
}

TEST_F(ClassesTest, InvokersPassArgumentsReturnBoxedValuesAndCatchExceptions)
{
    Ref<Counter> c = New<Counter>();
    Ref<Exception> ex;
    int32_t five = 5, six = 6;
    void* one[] = {&five};
    EXPECT_FALSE(Find(counter, "Add", 1)->Invoke(c.Get(), one, ex));
    EXPECT_FALSE(ex);
    EXPECT_EQ(c->value, 5);
    EXPECT_FALSE(Find(counter, "Add", 0)->Invoke(c.Get(), nullptr, ex));
    void* two[] = {&five, &six};
    Find(counter, "AddTwo", 2)->Invoke(c.Get(), two, ex);
    EXPECT_EQ(c->value, 17);

    Ref<Object> r = Find(counter, "Get", 0)->Invoke(c.Get(), nullptr, ex);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetClass(), Corlib().int32);
    EXPECT_EQ(Unbox<int32_t>(r.Get()), 17);

    Method* twice = Find(counter, "Twice", 1);
    EXPECT_TRUE(twice->IsStatic());
    EXPECT_EQ(Unbox<int32_t>(twice->Invoke(nullptr, one, ex).Get()), 10);

    Ref<Counter> other = New<Counter>();
    void* obj[] = {other.Get()};
    Find(counter, "Touch", 1)->Invoke(c.Get(), obj, ex);
    EXPECT_EQ(c->next.Get(), other.Get());

    // A raised managed exception lands in the out reference with its trace.
    EXPECT_FALSE(Find(counter, "Fail", 0)->Invoke(c.Get(), nullptr, ex));
    ASSERT_TRUE(ex);
    EXPECT_STREQ(ex->GetClass()->name, "InvalidOperationException");
    EXPECT_EQ(Utf8(ex->m_Message.Get()), "counter failed");
    EXPECT_NE(Utf8(ex->m_StackTrace.Get()).find("Tests.Counter:Fail ()"), std::string::npos);
    EXPECT_EQ(Utf8(GetExceptionMessage(ex.Get()).Get()), "System.InvalidOperationException: counter failed");

    // An instance call without a target is a null-reference error, not a crash.
    Find(counter, "Get", 0)->Invoke(nullptr, nullptr, ex);
    ASSERT_TRUE(ex);
    EXPECT_STREQ(ex->GetClass()->name, "NullReferenceException");
}

TEST_F(ClassesTest, ValueTypeMethodsTakeTheValuesAddress)
{
    Class* vec = image->FindClass("Tests", "Vec2");
    Vec2 v{3, 4};
    Vec2 w{1, 2};
    void* args[] = {&w};
    Ref<Exception> ex;
    EXPECT_EQ(Unbox<float>(FindMethod(vec, "Dot", 1)->Invoke(&v, args, ex).Get()), 11.0f);
    float two = 2;
    void* scale[] = {&two};
    FindMethod(vec, "Scale", 1)->Invoke(&v, scale, ex);
    EXPECT_EQ(v.x, 6);
    EXPECT_EQ(v.y, 8);
    EXPECT_EQ(vec->instanceSize, 8);
    EXPECT_EQ(vec->ArrayElementSize(), 8);
}

TEST_F(ClassesTest, ConvertingInvokeUnboxesAndConvertsNumbers)
{
    Ref<Counter> c = New<Counter>();
    Ref<Object> boxedInt = Box<int32_t>(9);
    void* args[] = {boxedInt.Get()};
    Ref<Exception> ex;
    Ref<Object> r = Find(counter, "Half", 1)->InvokeConvert(c.Get(), args, 1, ex);
    ASSERT_TRUE(r) << (ex ? Utf8(ex->m_Message.Get()) : "");
    EXPECT_EQ(Unbox<float>(r.Get()), 4.5f);
    EXPECT_FALSE(Find(counter, "Half", 1)->InvokeConvert(c.Get(), args, 0, ex));
    EXPECT_TRUE(ex);
    Ref<Object> str = String::NewUTF8("x");
    void* bad[] = {str.Get()};
    EXPECT_FALSE(Find(counter, "Half", 1)->InvokeConvert(c.Get(), bad, 1, ex));
    ASSERT_TRUE(ex);
    EXPECT_STREQ(ex->GetClass()->name, "ArgumentException");
}

TEST_F(ClassesTest, VirtualMethodIsTheOverrideOfTheObjectsClass)
{
    Class* sub = image->FindClass("Tests", "SubCounter");
    Method* base = Find(counter, "Kind", 0);
    Ref<SubCounter> s = New<SubCounter>();
    Method* over = GetVirtualMethod(s.Get(), base);
    EXPECT_EQ(over->owner, sub);
    Ref<Counter> c = New<Counter>();
    EXPECT_EQ(GetVirtualMethod(c.Get(), base), base);
    Ref<Exception> ex;
    EXPECT_EQ(Unbox<int32_t>(base->Invoke(s.Get(), nullptr, ex).Get()), 2);
}

namespace
{
// Calls itself through the runtime `depth` times, then calls Counter.Fail on `target`;
// passes the exception outward as a managed caller would.
Method* gRecurse = nullptr;
void Recurse(int32_t depth, Counter* target)
{
    Ref<Exception> ex;
    if (depth == 0)
        FindMethod(Counter::StaticClass(), "Fail", 0)->Invoke(target, nullptr, ex);
    else
    {
        int32_t next = depth - 1;
        void* args[] = {&next, target};
        gRecurse->Invoke(nullptr, args, ex);
    }
    if (ex)
        Raise(ex);
}
} // namespace

TEST_F(ClassesTest, StackTracesListTheInnermostFramesFirstAndKeepThemPastTheFrameLimit)
{
    if (gRecurse == nullptr)
        gRecurse = AddMethod(counter, "Recurse", &Recurse);
    Ref<Counter> c = New<Counter>();
    Ref<Exception> ex;
    auto traceLines = [&] {
        std::string trace = Utf8(ex->m_StackTrace.Get());
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(trace.substr(at, end - at));
        return lines;
    };

    // Shallow: every frame, innermost first, one line each.
    int32_t depth = 2;
    void* args[] = {&depth, c.Get()};
    gRecurse->Invoke(nullptr, args, ex);
    ASSERT_TRUE(ex);
    std::vector<std::string> lines = traceLines();
    std::vector<std::string> expected = {"Tests.Counter:Fail ()", "Tests.Counter:Recurse ()", "Tests.Counter:Recurse ()",
                                         "Tests.Counter:Recurse ()"};
    EXPECT_EQ(lines, expected);

    // Deeper than the frame limit: the innermost 256 frames are kept, the outermost dropped.
    depth = 400;
    gRecurse->Invoke(nullptr, args, ex);
    ASSERT_TRUE(ex);
    lines = traceLines();
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_EQ(lines.front(), "Tests.Counter:Fail ()");
    EXPECT_EQ(lines.back(), "Tests.Counter:Recurse ()");

    // Every frame was popped again: a fresh failure sees only its own.
    Find(counter, "Fail", 0)->Invoke(c.Get(), nullptr, ex);
    ASSERT_TRUE(ex);
    EXPECT_EQ(Utf8(ex->m_StackTrace.Get()), "Tests.Counter:Fail ()\n");
}

TEST_F(ClassesTest, DelegatesCombineRemoveTheLastMatchAndInvokeInOrder)
{
    Ref<Counter> a = New<Counter>();
    Ref<Counter> b = New<Counter>();
    Method* add = Find(counter, "Add", 1);
    Method* addNone = Find(counter, "Add", 0);
    Ref<Delegate> da = Delegate::Create(a, add);
    Ref<Delegate> db = Delegate::Create(b, add);
    Ref<Delegate> all = Delegate::Combine(Delegate::Combine(da, db), da);
    EXPECT_EQ(all->GetInvocationCount(), 3);
    int32_t n = 2;
    void* args[] = {&n};
    Ref<Exception> ex;
    all->Invoke(args, ex);
    EXPECT_EQ(a->value, 4);
    EXPECT_EQ(b->value, 2);

    // The last (a, add) goes; the first stays.
    Ref<Delegate> less = Delegate::Remove(all, Delegate::Create(a, add));
    ASSERT_EQ(less->GetInvocationCount(), 2);
    EXPECT_EQ(less->GetEntry(0).GetTarget().Get(), a.Get());
    EXPECT_EQ(less->GetEntry(1).GetTarget().Get(), b.Get());
    // A different method or target matches nothing.
    EXPECT_EQ(Delegate::Remove(less, Delegate::Create(a, addNone)), less);
    EXPECT_EQ(Delegate::Remove(less, Delegate::Create(New<Counter>(), add)), less);
    EXPECT_FALSE(Delegate::Remove(da, Delegate::Create(a, add)));
    EXPECT_EQ(Delegate::Combine(nullptr, db), db);

    EventField event;
    event.Add(da);
    event.Add(db);
    event.Remove(da);
    EXPECT_EQ(event.Get()->GetEntry(0).GetTarget().Get(), b.Get());

    // The first exception ends the call.
    Ref<Delegate> failing = Delegate::Combine(Delegate::Create(a, Find(counter, "Fail", 0)), Delegate::Create(b, addNone));
    failing->Invoke(nullptr, ex);
    EXPECT_TRUE(ex);
    EXPECT_EQ(b->value, 2);
}

TEST_F(ClassesTest, DelegateTargetsAreStrongUnlessMadeWeak)
{
    Method* add = Find(counter, "Add", 1);
    Method* twice = Find(counter, "Twice", 1);
    int32_t n = 3;
    void* args[] = {&n};
    // Delegates are equal by their entries (target identity and method), as Delegate.Equals.
    Ref<Counter> target = New<Counter>();
    EXPECT_TRUE(Delegate::Create(target, add)->Equals(Delegate::Create(target, add).Get()));
    EXPECT_FALSE(Delegate::Create(target, add)->Equals(Delegate::Create(New<Counter>(), add).Get()));
    EXPECT_FALSE(Delegate::Create(target, add)->Equals(Delegate::Create(target, twice).Get()));
    Ref<Exception> ex;
    int before = Counter::finalised;

    // An ordinary entry keeps its target alive: an adapter nothing else holds still runs.
    Ref<Delegate> held = Delegate::Create(New<Counter>(), add);
    EXPECT_EQ(Counter::finalised, before);
    held->Invoke(args, ex);
    EXPECT_FALSE(ex);
    EXPECT_EQ(DynamicCast<Counter>(held->GetEntry(0).GetTarget())->value, 3);
    EXPECT_FALSE(held->GetEntry(0).IsWeak());
    // Copies share the strong target; the last delegate gives it back.
    Ref<Delegate> twiceHeld = Delegate::Combine(held, held);
    held = nullptr;
    EXPECT_EQ(Counter::finalised, before);
    twiceHeld = nullptr;
    EXPECT_EQ(Counter::finalised, before + 1);

    // An owner storing a delegate to itself makes the entry weak: no cycle, freed with its
    // last outside reference.
    {
        Ref<Counter> owner = New<Counter>();
        owner->next = Delegate::Create(owner, add, nullptr, kDelegateTargetWeak);
        DynamicCast<Delegate>(owner->next)->Invoke(args, ex);
        EXPECT_FALSE(ex);
        EXPECT_EQ(owner->value, 3);
    }
    EXPECT_EQ(Counter::finalised, before + 2);

    // A weak entry whose target is gone answers null, and a call skips it: the later entries
    // still run and nothing is raised.
    Ref<Counter> kept = New<Counter>();
    Ref<Counter> gone = New<Counter>();
    size_t handles = GetGCHandleCount();
    Ref<Delegate> d =
        Delegate::Combine(Delegate::Create(gone, add), Delegate::Create(kept, add))->WithWeakTargets();
    EXPECT_EQ(GetGCHandleCount(), handles + 2);
    EXPECT_TRUE(d->GetEntry(1).IsWeak());
    gone = nullptr;
    EXPECT_EQ(Counter::finalised, before + 3);
    EXPECT_TRUE(d->GetEntry(0).IsTargetGone());
    EXPECT_FALSE(d->GetEntry(0).GetTarget());
    d->Invoke(args, ex);
    EXPECT_FALSE(ex);
    EXPECT_EQ(kept->value, 3);
    EXPECT_NO_THROW(d->Call(args));
    EXPECT_EQ(kept->value, 6);

    // Copies keep the gone entry gone; a gone entry matches nothing on removal, the live one
    // still does (weak or strong alike); static entries (no target) match on the method.
    Ref<Delegate> copy = Delegate::Combine(d, Delegate::Create(nullptr, twice));
    ASSERT_EQ(copy->GetInvocationCount(), 3);
    EXPECT_TRUE(copy->GetEntry(0).IsTargetGone());
    EXPECT_FALSE(copy->GetEntry(2).HasTarget());
    EXPECT_EQ(Delegate::Remove(copy, Delegate::Create(New<Counter>(), add)), copy);
    Ref<Delegate> less = Delegate::Remove(copy, Delegate::Create(kept, add));
    ASSERT_EQ(less->GetInvocationCount(), 2);
    EXPECT_TRUE(less->GetEntry(0).IsTargetGone());
    less = Delegate::Remove(less, Delegate::Create(nullptr, twice));
    ASSERT_EQ(less->GetInvocationCount(), 1);

    // Weak entries give their handles back with the delegate; strong ones their references.
    copy = nullptr;
    less = nullptr;
    d = nullptr;
    EXPECT_EQ(GetGCHandleCount(), handles);
    EXPECT_EQ(kept->GetRefCount(), 1u);
}

namespace
{
Enumerator CountTo(int n, Counter* log)
{
    for (int i = 1; i <= n; ++i)
    {
        log->Add(i);
        co_yield Box<int32_t>(i);
    }
    co_yield nullptr;
}

Enumerator Throwing()
{
    co_yield nullptr;
    RaiseException("System", "InvalidOperationException", "inside");
}
} // namespace

TEST_F(ClassesTest, CoroutinesAreEnumeratorsThatRunBetweenYields)
{
    Ref<Counter> log = New<Counter>();
    Enumerator e = CountTo(3, log.Get());
    EXPECT_EQ(log->value, 0); // nothing runs before the first MoveNext
    std::vector<int> seen;
    while (e->MoveNext())
    {
        Ref<Object> cur = e->get_Current();
        seen.push_back(cur ? Unbox<int32_t>(cur.Get()) : 0);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(log->value, 6);
    EXPECT_FALSE(e->MoveNext());
    EXPECT_TRUE(e->GetClass()->IsSubclassOf(Corlib().enumerator));

    // Through the registered interface method, as the engine steps coroutines.
    Enumerator f = CountTo(1, log.Get());
    Method* moveNext = FindMethod(Corlib().enumerator, "MoveNext", 0);
    ASSERT_NE(moveNext, nullptr);
    Ref<Exception> ex;
    EXPECT_TRUE(Unbox<bool>(moveNext->Invoke(f.Get(), nullptr, ex).Get()));

    Enumerator t = Throwing();
    EXPECT_TRUE(t->MoveNext());
    Ref<Object> r = moveNext->Invoke(t.Get(), nullptr, ex);
    EXPECT_FALSE(r);
    ASSERT_TRUE(ex);
    EXPECT_EQ(Utf8(ex->m_Message.Get()), "inside");

    // Dropping an unfinished coroutine frees its frame (checked by the sanitizers).
    Enumerator unfinished = CountTo(5, log.Get());
    unfinished->MoveNext();
}

namespace
{
struct Found
{
    std::set<Object*> objects;
    int calls = 0;
};
void Collect(Object** objects, int count, void* user)
{
    Found* f = static_cast<Found*>(user);
    ++f->calls;
    for (int i = 0; i < count; ++i)
        f->objects.insert(objects[i]);
}
Ref<Object> gStaticRoot;
} // namespace

TEST_F(ClassesTest, ReachabilityWalkFollowsFieldsArraysAndStaticRoots)
{
    Ref<Counter> root = New<Counter>();
    Ref<Counter> child = New<Counter>();
    Ref<Counter> inArray = New<Counter>();
    Ref<Counter> unreachable = New<Counter>();
    Ref<Array> arr = Array::New(counter, 2);
    arr->SetRef(1, inArray.Get());
    root->next = child;
    child->next = arr;
    child->label = String::NewUTF8("x");
    inArray->next = root; // a cycle through the walk is visited once

    Found found;
    LivenessState* s = LivenessBegin(counter, 2, &Collect, &found);
    LivenessFromRoot(root.Get(), s);
    LivenessEnd(s);
    EXPECT_EQ(found.objects, (std::set<Object*>{root.Get(), child.Get(), inArray.Get()}));
    EXPECT_GE(found.calls, 2); // reported in chunks of two

    Found all;
    s = LivenessBegin(nullptr, 100, &Collect, &all);
    LivenessFromRoot(root.Get(), s);
    LivenessEnd(s);
    EXPECT_EQ(all.objects.size(), 5u); // three counters, the array and the string
    EXPECT_EQ(all.objects.count(unreachable.Get()), 0u);

    gStaticRoot = unreachable;
    AddStaticRoot(&gStaticRoot);
    Found statics;
    s = LivenessBegin(counter, 100, &Collect, &statics);
    LivenessFromStatics(s);
    LivenessEnd(s);
    RemoveStaticRoot(&gStaticRoot);
    gStaticRoot = nullptr;
    EXPECT_EQ(statics.objects.count(unreachable.Get()), 1u);
    inArray->next = nullptr; // break the cycle so everything is freed
}
