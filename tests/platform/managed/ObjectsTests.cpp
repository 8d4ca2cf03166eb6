#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <atomic>
#include <latch>
#include <thread>
#include <vector>
#include <stdexcept>
#include <thread>
#include <vector>
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "platform/managed/List.h"
#include "tests/platform/managed/ManagedTestClasses.h"

namespace objects_tests_ns {

using namespace managed;
using managedtest::Counter;

namespace
{
std::string Utf8(const String* s)
{
    std::string out(size_t(s->GetLength()) * 3, '\0');
    int n = ConvertUTF16toUTF8(s->GetChars(), size_t(s->GetLength()), out.data());
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

std::string ClassName(const Object* o)
{
    char* name = GetTypeName(o->GetClass());
    std::string s = name;
    FreeRuntimeMemory(name);
    return s;
}

class ManagedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        Initialize("TestDomain");
        managedtest::TestImage();
        Counter::finalised = 0;
    }
};
} // namespace

TEST_F(ManagedTest, ReferencesCountAndTheLastReleaseFinalises)
{
    {
        Ref<Counter> a = New<Counter>();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->GetRefCount(), 1u);
        Ref<Counter> b = a;
        Ref<Object> c = a;
        EXPECT_EQ(a->GetRefCount(), 3u);
        b = nullptr;
        c = std::move(b);
        EXPECT_EQ(a->GetRefCount(), 1u);
        EXPECT_EQ(Counter::finalised, 0);
    }
    EXPECT_EQ(Counter::finalised, 1);
}

TEST_F(ManagedTest, DereferencingANullRefRaisesNullReferenceWithAnEmptyMessage)
{
    Ref<Counter> none;
    try
    {
        none->Add();
        FAIL() << "no exception";
    }
    catch (const ManagedExceptionThrow& e)
    {
        ASSERT_TRUE(e.exception);
        EXPECT_EQ(ClassName(e.exception.Get()), "System.NullReferenceException");
        EXPECT_EQ(e.exception->m_Message->GetLength(), 0);
    }
}

TEST_F(ManagedTest, StrongHandlesPinAndWeakHandlesClearWhenTheObjectDies)
{
    Ref<Counter> c = New<Counter>();
    uint32_t strong = GCHandleNew(c.Get(), kGCHandleKindStrong);
    uint32_t weak = GCHandleNew(c.Get(), kGCHandleKindWeak);
    Counter* raw = c.Get();
    c = nullptr;
    EXPECT_EQ(Counter::finalised, 0);
    EXPECT_EQ(GCHandleGetTarget(weak).Get(), raw);
    GCHandleFree(strong);
    EXPECT_EQ(Counter::finalised, 1);
    EXPECT_FALSE(GCHandleGetTarget(weak));
    GCHandleFree(weak);
    EXPECT_FALSE(GCHandleGetTarget(weak));
    GCHandleFree(weak); // freeing twice is harmless
    EXPECT_EQ(GCHandleNew(nullptr, kGCHandleKindStrong), kInvalidGCHandle);
}

TEST_F(ManagedTest, WeakTargetsReadWhileTheLastReferenceDropsAreAliveOrNull)
{
    for (int round = 0; round < 50; ++round)
    {
        Ref<Counter> c = New<Counter>();
        uint32_t weak = GCHandleNew(c.Get(), kGCHandleKindWeak);
        std::atomic<bool> go{false};
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t)
            readers.emplace_back([&] {
                while (!go)
                {
                }
                for (int i = 0; i < 200; ++i)
                {
                    if (Ref<Object> o = GCHandleGetTarget(weak))
                    {
                        EXPECT_EQ(static_cast<Counter*>(o.Get())->value, 7);
                    }
                }
            });
        c->value = 7;
        go = true;
        c = nullptr;
        for (std::thread& t : readers)
            t.join();
        EXPECT_FALSE(GCHandleGetTarget(weak));
        GCHandleFree(weak);
    }
    EXPECT_EQ(Counter::finalised, 50);
}

TEST_F(ManagedTest, ReleaseOffTheMainThreadIsQueuedUntilCollection)
{
    Ref<Counter> c = New<Counter>();
    c->SetFlags(Object::kFlagReleaseOnMainThread);
    std::thread([moved = std::move(c)]() mutable { moved = nullptr; }).join();
    EXPECT_EQ(Counter::finalised, 0);
    EXPECT_EQ(GetPendingMainThreadReleaseCount(), 1u);
    CollectGarbage();
    EXPECT_EQ(Counter::finalised, 1);
    EXPECT_EQ(GetPendingMainThreadReleaseCount(), 0u);

    // On the main thread the release is immediate.
    Ref<Counter> d = New<Counter>();
    d->SetFlags(Object::kFlagReleaseOnMainThread);
    d = nullptr;
    EXPECT_EQ(Counter::finalised, 2);
}

TEST_F(ManagedTest, LocalObjectsLiveUntilTheirScopeEnds)
{
    size_t before = GetLocalObjectCount();
    {
        LocalScope scope;
        Counter* raw = KeepLocal(New<Counter>());
        EXPECT_EQ(raw->GetRefCount(), 1u);
        EXPECT_EQ(Counter::finalised, 0);
    }
    EXPECT_EQ(Counter::finalised, 1);
    EXPECT_EQ(GetLocalObjectCount(), before);
    KeepLocal(New<Counter>());
    EXPECT_EQ(Counter::finalised, 1);
    CollectGarbage();
    EXPECT_EQ(Counter::finalised, 2);
}

TEST_F(ManagedTest, StringsConvertBetweenUTF8AndUTF16)
{
    struct Case
    {
        const char* utf8;
        int32_t units;
        const char* back;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"abc", 3, "abc"},
        {"\xC3\xA9t\xC3\xA9", 3, "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", 2, "\xF0\x9F\x98\x80"}, // one surrogate pair
        {"a\xFF" "b", 3, "a\xEF\xBF\xBD" "b"},       // a stray byte becomes U+FFFD
        {"\xE2\x82", 1, "\xEF\xBF\xBD"},             // a cut sequence too
    };
    for (const Case& c : cases)
    {
        Ref<String> s = String::NewUTF8(c.utf8);
        ASSERT_TRUE(s) << c.utf8;
        EXPECT_EQ(s->GetLength(), c.units) << c.utf8;
        EXPECT_EQ(Utf8(s.Get()), c.back) << c.utf8;
        EXPECT_EQ(s->GetClass(), Corlib().string);
    }
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b'};
    char out[16];
    EXPECT_EQ(ConvertUTF16toUTF8(lone, 3, out), -1);
    EXPECT_FALSE(String::NewUTF8(nullptr));
}

TEST_F(ManagedTest, ArraysKeepTheirElementsAt32AndOwnTheirReferences)
{
    Ref<Array> ints = Array::New(Corlib().int32, 4);
    ASSERT_TRUE(ints);
    EXPECT_EQ(ints->GetLength(), 4u);
    EXPECT_EQ(reinterpret_cast<char*>(ints->GetData()) - reinterpret_cast<char*>(ints.Get()), 32);
    EXPECT_EQ(ints->GetClass()->elementClass, Corlib().int32);
    EXPECT_EQ(ints->GetClass(), Corlib().int32->GetArrayClass(1));
    EXPECT_STREQ(ints->GetClass()->name, "Int32[]");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ints->Data<int32_t>()[i], 0);

    Ref<Array> refs = Array::New(Counter::StaticClass(), 2);
    {
        Ref<Counter> c = New<Counter>();
        refs->SetRef(0, c.Get());
        refs->SetRef(1, c.Get());
        EXPECT_EQ(c->GetRefCount(), 3u);
        refs->SetRef(1, nullptr);
        EXPECT_EQ(c->GetRefCount(), 2u);
    }
    EXPECT_EQ(Counter::finalised, 0);
    refs = nullptr;
    EXPECT_EQ(Counter::finalised, 1);
}

TEST_F(ManagedTest, BoxesHoldTheValueAfterTheHeader)
{
    managedtest::Vec2 v{1.5f, -2};
    Ref<BoxedValue> b = Box(v);
    ASSERT_TRUE(b);
    EXPECT_EQ(reinterpret_cast<char*>(b->GetValue()) - reinterpret_cast<char*>(b.Get()), 16);
    EXPECT_EQ(Unbox<managedtest::Vec2>(b.Get()).y, -2);
    EXPECT_STREQ(b->GetClass()->name, "Vec2");
    EXPECT_TRUE(b->GetClass()->IsValueType());
}

TEST_F(ManagedTest, ListsGrowBumpTheirVersionAndRegisterTheirConstructedClass)
{
    Ref<List<int32_t>> list = New<List<int32_t>>();
    for (int i = 0; i < 9; ++i)
        list->Add(i * 10);
    EXPECT_EQ(list->Count(), 9);
    EXPECT_EQ(list->Version(), 9);
    EXPECT_GE(list->Capacity(), 9);
    EXPECT_EQ(list->Get(8), 80);
    // The count is read at byte 24 by engine code that fills lists in place.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(list.Get()) + 24), 9);
    list->ResizeForFill(20);
    EXPECT_EQ(list->Capacity(), 20);
    EXPECT_EQ(list->Version(), 10);

    Class* k = List<int32_t>::StaticClass();
    EXPECT_STREQ(k->name, "List`1");
    EXPECT_EQ(k->image, GetCorlib());
    EXPECT_TRUE(k->IsInflated());
    ASSERT_EQ(k->fields.size(), 4u);
    EXPECT_STREQ(k->fields[1]->name, "_items");
    EXPECT_EQ(k->fields[1]->offset, 16);
    EXPECT_EQ(k->fields[2]->offset, 24);
    EXPECT_NE(List<Ref<Counter>>::StaticClass(), k);

    try
    {
        list->Get(20);
        FAIL();
    }
    catch (const ManagedExceptionThrow& e)
    {
        EXPECT_EQ(ClassName(e.exception.Get()), "System.ArgumentOutOfRangeException");
    }

    Ref<List<Ref<Counter>>> refs = New<List<Ref<Counter>>>();
    refs->Add(New<Counter>());
    refs->Add(nullptr);
    EXPECT_EQ(refs->Get(1), nullptr);
    refs->Clear();
    EXPECT_EQ(Counter::finalised, 1);
}

TEST_F(ManagedTest, InternalCallsResolveOnceByNameAndRefuseAWrongSignature)
{
    struct Bindings
    {
        static float FieldOfView(void*) { return 60.0f; }
        static int32_t Other(int32_t n) { return n; }
    };
    RegisterTypedInternalCall("Tests.Camera::get_fieldOfView", &Bindings::FieldOfView);
    InternalCall<float (*)(void*)> call("Tests.Camera::get_fieldOfView(Tests.Camera)");
    EXPECT_EQ(call(nullptr), 60.0f);
    EXPECT_NE(FindInternalCall("Tests.Camera::get_fieldOfView"), nullptr);

    struct Case
    {
        const char* name;
        bool wrongType;
    };
    for (Case c : {Case{"Tests.Camera::get_missing(System.Int32)", false},
                   Case{"Tests.Camera::get_fieldOfView(System.Int32)", true}})
    {
        try
        {
            if (c.wrongType)
                InternalCall<int32_t (*)(int32_t)>(c.name)(1);
            else
                InternalCall<float (*)(void*)>(c.name)(nullptr);
            FAIL() << c.name;
        }
        catch (const ManagedExceptionThrow& e)
        {
            EXPECT_EQ(ClassName(e.exception.Get()), "System.MissingMethodException");
            EXPECT_EQ(Utf8(e.exception->m_Message.Get()), c.name);
        }
    }
}

TEST_F(ManagedTest, OptionalInternalCallsFollowLaterRegistrations)
{
    struct Bindings
    {
        static int32_t First() { return 1; }
        static int32_t Second() { return 2; }
    };
    OptionalInternalCall<int32_t (*)()> call("Tests.Optional::Answer");
    EXPECT_EQ(call.Get(), nullptr);
    // Absent stays absent without raising, also when asked again.
    EXPECT_EQ(call.Get(), nullptr);
    RegisterTypedInternalCall("Tests.Optional::Answer", &Bindings::First);
    ASSERT_NE(call.Get(), nullptr);
    EXPECT_EQ(call.Get()(), 1);
    // A replacement registered later is the one called.
    RegisterTypedInternalCall("Tests.Optional::Answer", &Bindings::Second);
    EXPECT_EQ(call.Get()(), 2);
}

// Re-registrations while other threads use the optional call: every caller gets one of the
// registered functions, and once the registrations stop the last one is what every caller gets
// (a refresh racing a re-registration must not leave the older function marked current).
TEST_F(ManagedTest, OptionalInternalCallsStayCurrentWhileThreadsReRegister)
{
    struct Bindings
    {
        static int32_t First() { return 1; }
        static int32_t Second() { return 2; }
        static int32_t Third() { return 3; }
    };
    static OptionalInternalCall<int32_t (*)()> call("Tests.Optional::Raced");
    RegisterTypedInternalCall("Tests.Optional::Raced", &Bindings::First);
    constexpr int kReaders = 3;
    std::latch start(kReaders + 1);
    std::atomic<bool> registering{true};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; ++t)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            while (registering.load(std::memory_order_acquire))
            {
                int32_t (*f)() = call.Get();
                const int32_t answer = f != nullptr ? f() : 0;
                if (answer != 1 && answer != 2)
                    wrong.fetch_add(1);
            }
        });
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 2000; ++i)
            RegisterTypedInternalCall("Tests.Optional::Raced", i % 2 == 0 ? &Bindings::Second : &Bindings::First);
        registering.store(false, std::memory_order_release);
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(call.Get()(), 1); // the last of the loop
    RegisterTypedInternalCall("Tests.Optional::Raced", &Bindings::Third);
    EXPECT_EQ(call.Get()(), 3);
}

TEST_F(ManagedTest, AssembliesRegisterOnceWhenFirstOpened)
{
    static int runs = 0;
    AddAssemblyRegistration("Once.dll", [](Image& image) {
        ++runs;
        CreateClass(&image, "Once", "Thing");
    });
    EXPECT_EQ(runs, 0);
    Assembly* a = OpenAssembly("Once.dll");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->image.FindClass("Once", "Thing"), nullptr);
    EXPECT_EQ(OpenAssembly("Once.dll"), a);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(OpenAssembly("Nowhere.dll"), nullptr);
}

TEST_F(ManagedTest, RegisteredAssembliesAreListedOnceEachRunOrNot)
{
    AddAssemblyRegistration("ListedFirst.dll", [](Image&) {});
    AddAssemblyRegistration("ListedSecond.dll", [](Image&) {});
    AddAssemblyRegistration("ListedFirst.dll", [](Image&) {});
    ASSERT_NE(OpenAssembly("ListedFirst.dll"), nullptr);
    std::vector<std::string> names;
    ForEachRegisteredAssembly(
        [](const char* name, void* out) {
            if (std::strncmp(name, "Listed", 6) == 0)
                static_cast<std::vector<std::string>*>(out)->push_back(name);
        },
        &names);
    EXPECT_EQ(names, (std::vector<std::string>{"ListedFirst.dll", "ListedSecond.dll"}));
}

TEST_F(ManagedTest, ThreadsAreKnownOnlyOnceAttached)
{
    EXPECT_NE(GetCurrentThreadRecord(), nullptr);
    std::thread([] {
        EXPECT_EQ(GetCurrentThreadRecord(), nullptr);
        AttachThread(GetRootDomain());
        EXPECT_NE(GetCurrentThreadRecord(), nullptr);
        EXPECT_EQ(GetCurrentThreadRecord()->domain, GetRootDomain());
    }).join();
}


// A constructor that raises inside New must not leak its block: the nothrow new has its
// matching delete.
class RaisingOnConstruction : public Object
{
public:
    explicit RaisingOnConstruction(int) { throw std::runtime_error("refused"); }
    char payload[4096];
};

TEST(ManagedObjects, ConstructorRaisingInsideNewFreesItsBlock)
{
    MemoryManager& manager = GetMemoryManager();
    const size_t before = manager.GetTotalAllocatedMemory();
    for (int i = 0; i < 256; ++i)
        EXPECT_THROW(New<RaisingOnConstruction>(i), std::runtime_error);
    // 256 leaked blocks would be a megabyte.
    EXPECT_LT(manager.GetTotalAllocatedMemory(), before + 64 * 1024);
}

// The heap figure counts an object by the size its new asked for and gives the same size back
// when the last reference drops, whatever static type the last reference had: a class larger
// than its base, released through a reference to the base, returns the figure to where it was.
// A constructor that raises gives its block back too.
class HeapFigureSmall : public Object
{
public:
    int32_t value = 0;
};
class HeapFigureLarge : public HeapFigureSmall
{
public:
    char payload[1000] = {};
};

TEST_F(ManagedTest, TheHeapFigureTakesAndGivesBackEachObjectsOwnSize)
{
    const int64_t before = GetHeapUsedBytes();
    {
        Ref<HeapFigureSmall> small = New<HeapFigureSmall>();
        ASSERT_TRUE(small);
        EXPECT_EQ(GetHeapUsedBytes() - before, int64_t(sizeof(HeapFigureSmall)));
        Ref<Object> large = Ref<HeapFigureSmall>(New<HeapFigureLarge>());
        ASSERT_TRUE(large);
        EXPECT_EQ(GetHeapUsedBytes() - before, int64_t(sizeof(HeapFigureSmall) + sizeof(HeapFigureLarge)));
        EXPECT_GE(GetHeapPeakBytes(), GetHeapUsedBytes());
        small = nullptr;
        EXPECT_EQ(GetHeapUsedBytes() - before, int64_t(sizeof(HeapFigureLarge)));
    }
    EXPECT_EQ(GetHeapUsedBytes(), before);
    EXPECT_THROW(New<RaisingOnConstruction>(1), std::runtime_error);
    EXPECT_EQ(GetHeapUsedBytes(), before);

    // Strings, arrays and boxes are sized by what they hold; each goes back by the size it took.
    const int32_t value = 7;
    const struct
    {
        const char* kind;
        std::function<Ref<Object>()> make;
        int64_t atLeast;
    } kinds[] = {
        {"string", [] { return Ref<Object>(String::NewUTF8("a string of some length")); }, 2 * 23},
        {"empty string", [] { return Ref<Object>(String::NewUTF8("")); }, 2},
        {"array", [] { return Ref<Object>(Array::New(ClassOf<uint8_t>(), 3000)); }, 3000},
        {"reference array", [] { return Ref<Object>(Array::New(ClassOf<Object>(), 10)); }, 80},
        {"box", [&value] { return Ref<Object>(BoxedValue::New(ClassOf<int32_t>(), &value)); }, 4},
    };
    for (const auto& k : kinds)
    {
        Ref<Object> held = k.make();
        ASSERT_TRUE(held) << k.kind;
        EXPECT_GE(GetHeapUsedBytes() - before, k.atLeast) << k.kind;
        held = nullptr;
        EXPECT_EQ(GetHeapUsedBytes(), before) << k.kind;
    }
}

}  // namespace objects_tests_ns
