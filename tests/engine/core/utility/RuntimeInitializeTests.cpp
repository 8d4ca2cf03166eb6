#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/core/utility/MemoryPoolRegistry.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/core/utility/RuntimeStatic.h"

namespace
{
// Each test runs on its own table so the process-wide one (filled by static initialisers of
// other modules) is left alone.
struct Journal
{
    RuntimeInitializeTable* table = nullptr;
    std::vector<std::string> events;
};

struct Entry
{
    Journal* journal;
    std::string name;
    int32_t registerOrder = -1000; // >= -999: the initialise function registers "late"
};

void Init(void* data)
{
    Entry* e = static_cast<Entry*>(data);
    e->journal->events.push_back("init " + e->name);
}

void Cleanup(void* data)
{
    Entry* e = static_cast<Entry*>(data);
    e->journal->events.push_back("cleanup " + e->name);
}

Entry* g_LateEntry = nullptr;
void InitThatRegisters(void* data)
{
    Init(data);
    Entry* e = static_cast<Entry*>(data);
    e->journal->table->Register(&Init, &Cleanup, e->registerOrder, g_LateEntry);
}
} // namespace

TEST(RuntimeInitialize, InitialisesByOrderAndCleansUpInReverseTableOrder)
{
    auto table = std::make_unique<RuntimeInitializeTable>();
    Journal j{table.get(), {}};
    Entry five{&j, "5"}, minusOne{&j, "-1"}, cleanupOnly{&j, "c"}, initOnly{&j, "i"};
    table->Register(&Init, &Cleanup, 5, &five);
    table->Register(&Init, &Cleanup, -1, &minusOne);
    table->Register(nullptr, &Cleanup, 3, &cleanupOnly);
    table->Register(&Init, nullptr, 10, &initOnly);

    table->ExecuteInitializations();
    EXPECT_EQ(j.events, (std::vector<std::string>{"init -1", "init 5", "init i"}));

    j.events.clear();
    table->ExecuteCleanup();
    // Reverse of the table as sorted by the initialisation pass: -1, c (3), 5, i (10).
    EXPECT_EQ(j.events, (std::vector<std::string>{"cleanup 5", "cleanup c", "cleanup -1"}));
    EXPECT_EQ(table->GetCount(), 4) << "the table keeps its records";

    // Clean-up does not consult or reset the done flags: a second pass initialises nothing.
    j.events.clear();
    table->ExecuteInitializations();
    EXPECT_TRUE(j.events.empty());
}

TEST(RuntimeInitialize, RecordsAddedDuringThePassRunInTheSamePassOnlyOnce)
{
    auto table = std::make_unique<RuntimeInitializeTable>();
    Journal j{table.get(), {}};
    Entry late{&j, "late"};
    g_LateEntry = &late;
    Entry first{&j, "first"};
    first.registerOrder = -50; // lower than everything, yet reached after the sorted records
    Entry second{&j, "second"};
    table->Register(&InitThatRegisters, nullptr, 1, &first);
    table->Register(&Init, nullptr, 2, &second);

    table->ExecuteInitializations();
    EXPECT_EQ(j.events, (std::vector<std::string>{"init first", "init second", "init late"}));
    EXPECT_EQ(table->GetCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(table->GetRecord(i).done);

    // A second pass sorts the late record to the front but runs nothing again.
    j.events.clear();
    table->ExecuteInitializations();
    EXPECT_TRUE(j.events.empty());
    EXPECT_EQ(table->GetRecord(0).order, -50);
}

TEST(RuntimeInitializeDeathTest, The501stRegistrationLogsTheLimitAndExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto fill = [] {
        // The log prints on the standard output; the death test reads the standard error.
        dup2(2, 1);
        static RuntimeInitializeTable table;
        for (int i = 0; i < RuntimeInitializeTable::kMaxRecords; ++i)
            table.Register(nullptr, nullptr, i, nullptr);
        fprintf(stderr, "filled %d\n", table.GetCount());
        table.Register(nullptr, nullptr, 0, nullptr);
        fprintf(stderr, "not reached\n");
    };
    EXPECT_EXIT(fill(), testing::ExitedWithCode(255),
                "filled 500\n(.|\n)*RegisterRuntimeInitializeAndCleanup::Register has reached the limit 500 MaxLimit 500");
}

namespace
{
int g_Constructed = 0;
int g_Destroyed = 0;
struct Counted
{
    Counted() { ++g_Constructed; }
    ~Counted() { ++g_Destroyed; }
    int value = 42;
};
} // namespace

TEST(RuntimeStatic, ModesRegisterCreateAndDestroyThroughTheRegistry)
{
    RuntimeInitializeTable& global = RegisterRuntimeInitializeAndCleanup::GetTable();
    g_Constructed = g_Destroyed = 0;

    // Static: the records stay in the process-wide table after the test.
    static RuntimeStatic<Counted> onInit("Area", "AnObjectNameLongerThanThirtyOneCharacters", kRuntimeStaticConstructOnInitialize,
                                  7, kMemUtility);
    EXPECT_FALSE(onInit.Exists());
    EXPECT_STREQ(onInit.GetAreaName(), "Area");
    EXPECT_EQ(std::string(onInit.GetObjectName()), std::string("AnObjectNameLongerThanThirtyOne"));
    const RuntimeInitializeRecord& r = global.GetRecord(global.GetCount() - 1);
    EXPECT_EQ(r.order, 7);
    EXPECT_EQ(r.userData, &onInit);
    ASSERT_NE(r.initialize, nullptr);
    ASSERT_NE(r.cleanup, nullptr);
    r.initialize(r.userData);
    ASSERT_TRUE(onInit.Exists());
    EXPECT_EQ(onInit->value, 42);
    r.cleanup(r.userData);
    EXPECT_FALSE(onInit.Exists());
    EXPECT_EQ(g_Constructed, 1);
    EXPECT_EQ(g_Destroyed, 1);

    static RuntimeStatic<Counted> now(nullptr, "Now", kRuntimeStaticConstructNow, 0, kMemUtility);
    EXPECT_TRUE(now.Exists());
    EXPECT_STREQ(now.GetAreaName(), "");
    EXPECT_EQ(global.GetRecord(global.GetCount() - 1).initialize, nullptr);
    now.Destroy();

    static RuntimeStatic<Counted> lazy("Area", "Lazy", kRuntimeStaticConstructOnFirstUse, 0, kMemUtility);
    EXPECT_FALSE(lazy.Exists());
    EXPECT_EQ(lazy->value, 42);
    lazy.Destroy();
    lazy.Destroy();
    EXPECT_EQ(g_Constructed, 3);
    EXPECT_EQ(g_Destroyed, 3);
}

namespace
{
struct FakePool
{
    std::vector<std::string>* log;
    std::string name;
};
void DestroyFakePool(void* p)
{
    FakePool* pool = static_cast<FakePool*>(p);
    pool->log->push_back(pool->name);
}
} // namespace

TEST(MemoryPoolRegistry, CleanupDestroysEveryRegisteredPoolOnce)
{
    std::vector<std::string> destroyed;
    FakePool a{&destroyed, "a"}, b{&destroyed, "b"};
    InitializeMemoryPoolRegistry(nullptr);
    const size_t before = GetRegisteredMemoryPoolCount();
    RegisterMemoryPoolForCleanup(&a, &DestroyFakePool);
    RegisterMemoryPoolForCleanup(&b, &DestroyFakePool);
    RegisterMemoryPoolForCleanup(nullptr, &DestroyFakePool);
    EXPECT_EQ(GetRegisteredMemoryPoolCount(), before + 2);

    CleanupMemoryPoolRegistry(nullptr);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(GetRegisteredMemoryPoolCount(), 0u);
    CleanupMemoryPoolRegistry(nullptr);
    EXPECT_EQ(destroyed.size(), 2u);

    // The registry registers itself with order 0.
    const RuntimeInitializeTable& global = RegisterRuntimeInitializeAndCleanup::GetTable();
    bool found = false;
    for (int32_t i = 0; i < global.GetCount(); ++i)
        found |= global.GetRecord(i).initialize == &InitializeMemoryPoolRegistry &&
                 global.GetRecord(i).cleanup == &CleanupMemoryPoolRegistry && global.GetRecord(i).order == 0;
    EXPECT_TRUE(found);
}
