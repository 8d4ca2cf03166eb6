#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include "framework/native/LocalNotificationCalls.h"
#include "framework/native/NativeNotifications.h"
#include "platform/managed/DateTime.h"
#include "platform/managed/NonGenericCollections.h"
#include "tests/framework/native/NativeTestSupport.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace nativenotificationstests
{
using VelmoraNative::LocalNotificationCalls;
using VelmoraNative::NativeNotifications;

// The engine's notification bindings as a fake: each managed notification's native pointer
// (byte 16) is a record; scheduling copies the record, as the platform does.
struct Record
{
    bool fireSet = false;
    double fireDate = 0;
    bool repeatSet = false;
    int32_t repeat = 0;
    std::string action, body;
    std::vector<std::string> order;
    managed::Ref<managed::Object> userInfo;
};
struct Fake
{
    std::vector<std::unique_ptr<Record>> records;
    std::vector<Record*> scheduled;
    std::vector<Record*> cancelled;
    int cancelAll = 0;
};
Fake& F()
{
    static Fake* f = new Fake();
    return *f;
}
Record*& PointerOf(void* self)
{
    return *reinterpret_cast<Record**>(static_cast<char*>(self) + 16);
}
Record* RecordOf(void* self)
{
    return PointerOf(self);
}
void InitWrapper(void* self)
{
    F().records.push_back(std::make_unique<Record>());
    PointerOf(self) = F().records.back().get();
}
void Destroy(void* self)
{
    PointerOf(self) = nullptr;
}
void SetFireDate(void* self, double date)
{
    RecordOf(self)->fireSet = true;
    RecordOf(self)->fireDate = date;
    RecordOf(self)->order.push_back("fireDate");
}
void SetRepeat(void* self, int32_t unit)
{
    RecordOf(self)->repeatSet = true;
    RecordOf(self)->repeat = unit;
    RecordOf(self)->order.push_back("repeat");
}
void SetAction(void* self, managed::String* text)
{
    RecordOf(self)->action = nativetest::Utf8(text);
    RecordOf(self)->order.push_back("action");
}
void SetBody(void* self, managed::String* text)
{
    RecordOf(self)->body = nativetest::Utf8(text);
    RecordOf(self)->order.push_back("body");
}
void* GetUserInfo(void* self)
{
    Record* r = RecordOf(self);
    if (!r->userInfo)
        r->userInfo = managed::Ref<managed::Object>(managed::New<managed::Hashtable>().Get());
    return r->userInfo.Get();
}
void SetUserInfo(void* self, void* dictionary)
{
    RecordOf(self)->userInfo = managed::Ref<managed::Object>(static_cast<managed::Object*>(dictionary));
    RecordOf(self)->order.push_back("userInfo");
}
void Schedule(void* self)
{
    F().records.push_back(std::make_unique<Record>(*RecordOf(self)));
    F().scheduled.push_back(F().records.back().get());
}
void Cancel(void* self)
{
    F().cancelled.push_back(RecordOf(self));
}
void CancelAll()
{
    ++F().cancelAll;
}
managed::Array* Scheduled()
{
    managed::Class* k = LocalNotificationCalls::NotificationClass();
    managed::Ref<managed::Array> array = managed::Array::New(k, F().scheduled.size());
    for (size_t i = 0; i < F().scheduled.size(); ++i)
    {
        managed::Ref<managed::Object> n = k->CreateInstance();
        PointerOf(n.Get()) = F().scheduled[i];
        array->SetRef(int64_t(i), n.Get());
    }
    return managed::KeepLocal(array);
}

class NotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nativetest::Start();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::InitWrapper", &InitWrapper);
        RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::Destroy", &Destroy);
        RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::SetFireDate", &SetFireDate);
        RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_repeatInterval", &SetRepeat);
        RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_alertAction", &SetAction);
        RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_alertBody", &SetBody);
        RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_userInfo", &GetUserInfo);
        RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_userInfo", &SetUserInfo);
        RegisterTypedInternalCall("QuarnEngine.iOS.NotificationServices::ScheduleLocalNotification", &Schedule);
        RegisterTypedInternalCall("QuarnEngine.iOS.NotificationServices::CancelLocalNotification", &Cancel);
        RegisterTypedInternalCall("QuarnEngine.iOS.NotificationServices::CancelAllLocalNotifications", &CancelAll);
        RegisterTypedInternalCall("QuarnEngine.iOS.NotificationServices::get_scheduledLocalNotifications", &Scheduled);
        const char* tz = std::getenv("TZ");
        m_HadZone = tz != nullptr;
        m_Zone = tz != nullptr ? tz : "";
    }
    void TearDown() override
    {
        if (m_HadZone)
            setenv("TZ", m_Zone.c_str(), 1);
        else
            unsetenv("TZ");
        managed::ResetLocalTimeZone();
        managed::CollectGarbage();
        F().scheduled.clear();
        F().cancelled.clear();
        F().records.clear();
        F().cancelAll = 0;
    }
    static int32_t IdOf(const Record* r)
    {
        auto* table = dynamic_cast<managed::Hashtable*>(r->userInfo.Get());
        if (table == nullptr)
            return -1;
        managed::Ref<managed::String> key = managed::String::NewUTF8(NativeNotifications::kIdKey);
        managed::Ref<managed::Object> v = table->Get(key.Get());
        return v ? managed::Unbox<int32_t>(v.Get()) : -1;
    }
    bool m_HadZone = false;
    std::string m_Zone;
};

TEST_F(NotificationsTest, TheFireTimeIsALocalFileTimeConvertedToUniversalTime)
{
    setenv("TZ", "XYZ-2", 1); // two hours east of universal time, no daylight saving
    managed::ResetLocalTimeZone();
    const int64_t local = managed::DateTime::FromParts(2030, 1, 2, 3, 4, 5).get_Ticks();
    const int64_t fileTime = local - NativeNotifications::kFileTimeOffsetTicks;
    NativeNotifications::Schedule(17, fileTime, nativetest::Str("Open").Get(), nativetest::Str("Energy is full").Get());
    ASSERT_EQ(1u, F().scheduled.size());
    const Record* r = F().scheduled[0];
    const int64_t universal = local - 2 * 36000000000LL;
    EXPECT_DOUBLE_EQ(double(universal - LocalNotificationCalls::kReferenceDateTicks) / 1e7, r->fireDate);
    EXPECT_FALSE(r->repeatSet);
    EXPECT_EQ("Open", r->action);
    EXPECT_EQ("Energy is full", r->body);
    EXPECT_EQ((std::vector<std::string>{"fireDate", "action", "body", "userInfo"}), r->order);
    EXPECT_EQ(17, IdOf(r));
    auto* table = dynamic_cast<managed::Hashtable*>(r->userInfo.Get());
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(1, table->get_Count());
}

TEST_F(NotificationsTest, NegativeOrUnrepresentableFireTimesRaiseBeforeAnythingIsScheduled)
{
    for (int64_t bad : {int64_t(-1), INT64_MIN, INT64_MAX,
                        managed::DateTime::kMaxTicks - NativeNotifications::kFileTimeOffsetTicks + 1})
    {
        EXPECT_EQ("ArgumentOutOfRangeException", fwtest::RaisedClass([bad] {
                      NativeNotifications::Schedule(1, bad, nullptr, nullptr);
                  })) << bad;
        EXPECT_EQ("ArgumentOutOfRangeException", fwtest::RaisedClass([bad] {
                      NativeNotifications::ScheduleRepeating(1, bad, 3, nullptr, nullptr);
                  })) << bad;
    }
    EXPECT_TRUE(F().scheduled.empty());
    NativeNotifications::Schedule(1, 0, nullptr, nullptr);
    EXPECT_EQ(1u, F().scheduled.size());
}

TEST_F(NotificationsTest, RepeatIndexesMapToTheNineCalendarUnitsAndOthersSetNone)
{
    const int32_t expected[] = {2, 4, 8, 16, 32, 64, 128, 256, 2048};
    for (int32_t i = 0; i < 9; ++i)
    {
        NativeNotifications::ScheduleRepeating(i, 1000, i, nullptr, nullptr);
        const Record* r = F().scheduled.back();
        EXPECT_TRUE(r->repeatSet) << i;
        EXPECT_EQ(expected[i], r->repeat) << i;
        EXPECT_EQ((std::vector<std::string>{"fireDate", "repeat", "action", "body", "userInfo"}), r->order);
    }
    for (int32_t index : {9, -1, INT32_MIN, 2048})
    {
        NativeNotifications::ScheduleRepeating(5, 1000, index, nullptr, nullptr);
        EXPECT_FALSE(F().scheduled.back()->repeatSet) << index;
    }
}

TEST_F(NotificationsTest, CancelTakesEveryMatchSkipsForeignNotificationsAndCancelAllIgnoresItsArgument)
{
    NativeNotifications::Schedule(7, 1000, nullptr, nullptr);
    NativeNotifications::Schedule(8, 1000, nullptr, nullptr);
    NativeNotifications::Schedule(7, 2000, nullptr, nullptr);
    // A notification someone else scheduled, without our key.
    {
        managed::Ref<managed::Object> foreign = LocalNotificationCalls::New();
        LocalNotificationCalls::Schedule(foreign.Get());
    }
    NativeNotifications::ScheduleRepeating(7, 3000, 2, nullptr, nullptr);
    NativeNotifications::Cancel(7);
    ASSERT_EQ(3u, F().cancelled.size());
    EXPECT_EQ(F().scheduled[0], F().cancelled[0]);
    EXPECT_EQ(F().scheduled[2], F().cancelled[1]);
    EXPECT_EQ(F().scheduled[4], F().cancelled[2]);

    NativeNotifications::CancelAll(50);
    NativeNotifications::CancelAll(0);
    EXPECT_EQ(2, F().cancelAll);
}

TEST_F(NotificationsTest, AValueThatIsNoIntegerRaisesAfterEarlierMatchesWereCancelled)
{
    NativeNotifications::Schedule(3, 1000, nullptr, nullptr);
    NativeNotifications::Schedule(3, 1000, nullptr, nullptr);
    managed::Ref<managed::String> key = managed::String::NewUTF8(NativeNotifications::kIdKey);
    auto* second = dynamic_cast<managed::Hashtable*>(F().scheduled[1]->userInfo.Get());
    ASSERT_NE(nullptr, second);
    second->Set(key.Get(), nativetest::Str("3").Get());
    EXPECT_EQ("InvalidCastException", fwtest::RaisedClass([] { NativeNotifications::Cancel(3); }));
    EXPECT_EQ(1u, F().cancelled.size());

    second->Set(key.Get(), nullptr);
    F().cancelled.clear();
    EXPECT_EQ("NullReferenceException", fwtest::RaisedClass([] { NativeNotifications::Cancel(3); }));
    EXPECT_EQ(1u, F().cancelled.size());
}
} // namespace nativenotificationstests
