#include "Classes/Notifications.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/NonGenericCollections.h"
#include "platform/pal/Calendar.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/LocalNotifications.h"
#include "platform/pal/TimeZone.h"
#include "platform/pal/Values.h"
#include "platform/pal/testing/RecordingLocalNotifications.h"
#include "platform/pal/testing/TestApplication.h"
#include "tests/Classes/PlatformScriptingTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace notificationstests
{
using platformscriptingtest::RaisedBy;
using platformscriptingtest::Utf8;

// The client's own notification classes and bindings, made when the engine assembly opens.
void RegisterNotificationClasses()
{
    static bool done = [] {
        AddNotificationBindingsRegistration();
        managed::OpenAssembly("QuarnEngine.dll");
        return true;
    }();
    (void)done;
}

managed::Class* EngineClass(const char* name)
{
    return managed::OpenAssembly("QuarnEngine.dll")->image.FindClass("QuarnEngine.iOS", name);
}

template <typename F>
F Resolve(const char* fullName)
{
    return reinterpret_cast<F>(managed::ResolveInternalCall(fullName, managed::InternalCallSignatureOf<F>()));
}

typedef void (*ObjectFn)(ScriptingObjectPtr);
typedef ScriptingStringPtr (*GetTextFn)(ScriptingObjectPtr);
typedef void (*SetTextFn)(ScriptingObjectPtr, ScriptingStringPtr);
typedef int32_t (*GetIntFn)(ScriptingObjectPtr);
typedef void (*SetIntFn)(ScriptingObjectPtr, int32_t);

std::string Text(ScriptingStringPtr s)
{
    return Utf8(reinterpret_cast<managed::String*>(s));
}

ScriptingStringPtr Managed(const char* utf8)
{
    return reinterpret_cast<ScriptingStringPtr>(managed::KeepLocal(managed::String::NewUTF8(utf8)));
}

class Notifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platformscriptingtest::StartScripting();
        RegisterNotificationClasses();
        pal::SetLocalNotificationService(&m_Service);
    }
    void TearDown() override
    {
        for (ScriptingObjectPtr o : m_Objects)
            Resolve<ObjectFn>("QuarnEngine.iOS.LocalNotification::Destroy")(o);
        pal::SetLocalNotificationService(nullptr);
        managed::CollectGarbage();
    }
    // A new managed LocalNotification after its constructor's InitWrapper.
    ScriptingObjectPtr NewNotification()
    {
        ScriptingObjectPtr o = ScriptingObjectNew(EngineClass("LocalNotification"));
        Resolve<ObjectFn>("QuarnEngine.iOS.LocalNotification::InitWrapper")(o);
        m_Objects.push_back(o);
        return o;
    }
    // A notification wrapper's record: the pointer its own class holds (the notification classes
    // are not engine objects, so the engine-object form answers null for them).
    static void* RecordPointer(ScriptingObjectPtr o)
    {
        return o != nullptr ? ScriptingObjectGetCachedPtr(o, static_cast<managed::Object*>(o)->GetClass()) : nullptr;
    }
    pal::LocalNotification* Native(ScriptingObjectPtr o)
    {
        auto* record = static_cast<LocalNotificationRecord*>(RecordPointer(o));
        return record != nullptr ? record->notification.get() : nullptr;
    }
    pal::RecordingLocalNotifications m_Service;
    std::vector<ScriptingObjectPtr> m_Objects;
};

TEST_F(Notifications, EveryBindingIsRegisteredWithItsSignature)
{
    const char* const names[] = {
        "QuarnEngine.iOS.LocalNotification::get_alertBody", "QuarnEngine.iOS.LocalNotification::set_alertBody",
        "QuarnEngine.iOS.LocalNotification::get_alertAction", "QuarnEngine.iOS.LocalNotification::set_alertAction",
        "QuarnEngine.iOS.LocalNotification::get_alertLaunchImage",
        "QuarnEngine.iOS.LocalNotification::set_alertLaunchImage", "QuarnEngine.iOS.LocalNotification::get_soundName",
        "QuarnEngine.iOS.LocalNotification::set_soundName", "QuarnEngine.iOS.LocalNotification::get_timeZone",
        "QuarnEngine.iOS.LocalNotification::set_timeZone"};
    for (const char* name : names)
        EXPECT_NE(nullptr, managed::FindInternalCall(name)) << name;
    for (const char* name :
         {"QuarnEngine.iOS.LocalNotification::InitWrapper", "QuarnEngine.iOS.LocalNotification::Destroy",
          "QuarnEngine.iOS.RemoteNotification::Destroy", "QuarnEngine.iOS.NotificationServices::ScheduleLocalNotification",
          "QuarnEngine.iOS.NotificationServices::CancelLocalNotification"})
        EXPECT_NE(nullptr, Resolve<ObjectFn>(name)) << name;
    for (const char* name : {"QuarnEngine.iOS.LocalNotification::get_repeatInterval",
                             "QuarnEngine.iOS.LocalNotification::get_repeatCalendar",
                             "QuarnEngine.iOS.LocalNotification::get_applicationIconBadgeNumber",
                             "QuarnEngine.iOS.RemoteNotification::get_applicationIconBadgeNumber"})
        EXPECT_NE(nullptr, Resolve<GetIntFn>(name)) << name;
    EXPECT_NE(nullptr, Resolve<ScriptingArrayPtr (*)()>("QuarnEngine.iOS.NotificationServices::get_scheduledLocalNotifications"));
    EXPECT_NE(nullptr, Resolve<void (*)()>("QuarnEngine.iOS.NotificationServices::CancelAllLocalNotifications"));
    EXPECT_NE(nullptr, Resolve<ScriptingStringPtr (*)()>("QuarnEngine.iOS.LocalNotification::get_defaultSoundName"));
    // A resolve with another parameter list is refused rather than called through a wrong type.
    auto raised = RaisedBy([] { Resolve<GetTextFn>("QuarnEngine.iOS.LocalNotification::get_hasAction"); });
    EXPECT_EQ("MissingMethodException", raised.name);
    // The classes the client makes keep the native pointer in their one field, at byte 16.
    for (const char* name : {"LocalNotification", "RemoteNotification"})
    {
        managed::Class* klass = EngineClass(name);
        ASSERT_NE(nullptr, klass) << name;
        const managed::Field* field = klass->GetFieldByName("m_NotificationWrapper");
        ASSERT_NE(nullptr, field) << name;
        EXPECT_EQ(16, field->offset) << name;
    }
}

TEST_F(Notifications, ACollectedNotificationFreesItsRecord)
{
    std::weak_ptr<pal::LocalNotification> native;
    {
        ScriptingObjectPtr o = ScriptingObjectNew(EngineClass("LocalNotification"));
        ASSERT_NE(nullptr, o);
        Resolve<ObjectFn>("QuarnEngine.iOS.LocalNotification::InitWrapper")(o);
        auto* record = static_cast<LocalNotificationRecord*>(RecordPointer(o));
        ASSERT_NE(nullptr, record);
        native = record->notification;
    }
    if (native.expired())
        GTEST_SKIP() << "the platform service made no notification to watch";
    managed::CollectGarbage();
    EXPECT_TRUE(native.expired()) << "a notification dropped without Destroy kept its record";
}

TEST_F(Notifications, PropertiesRoundTripThroughTheRecord)
{
    ScriptingObjectPtr o = NewNotification();
    ASSERT_NE(nullptr, Native(o));
    auto setDate = Resolve<void (*)(ScriptingObjectPtr, double)>("QuarnEngine.iOS.LocalNotification::SetFireDate");
    auto getDate = Resolve<double (*)(ScriptingObjectPtr)>("QuarnEngine.iOS.LocalNotification::GetFireDate");
    EXPECT_EQ(0.0, getDate(o));
    setDate(o, 536457600.25);
    EXPECT_EQ(536457600.25, getDate(o));

    const char* textProperties[] = {"alertBody", "alertAction", "alertLaunchImage", "soundName"};
    for (const char* p : textProperties)
    {
        auto get = Resolve<GetTextFn>(("QuarnEngine.iOS.LocalNotification::get_" + std::string(p)).c_str());
        auto set = Resolve<SetTextFn>(("QuarnEngine.iOS.LocalNotification::set_" + std::string(p)).c_str());
        EXPECT_EQ(nullptr, get(o)) << p;
        set(o, Managed("t\xC3\xA9xt"));
        EXPECT_EQ("t\xC3\xA9xt", Text(get(o))) << p;
        set(o, Managed(""));
        EXPECT_EQ("", Text(get(o))) << p;
        set(o, nullptr);
        EXPECT_EQ(nullptr, get(o)) << p;
    }

    auto getHas = Resolve<bool (*)(ScriptingObjectPtr)>("QuarnEngine.iOS.LocalNotification::get_hasAction");
    auto setHas = Resolve<void (*)(ScriptingObjectPtr, bool)>("QuarnEngine.iOS.LocalNotification::set_hasAction");
    EXPECT_TRUE(getHas(o));
    setHas(o, false);
    EXPECT_FALSE(getHas(o));

    auto getBadge = Resolve<GetIntFn>("QuarnEngine.iOS.LocalNotification::get_applicationIconBadgeNumber");
    auto setBadge = Resolve<SetIntFn>("QuarnEngine.iOS.LocalNotification::set_applicationIconBadgeNumber");
    const int32_t badges[][2] = {{3, 3}, {0, 0}, {-5, 0}, {INT32_MIN, 0}, {INT32_MAX, INT32_MAX}};
    for (const auto& b : badges)
    {
        setBadge(o, b[0]);
        EXPECT_EQ(b[1], getBadge(o)) << b[0];
    }

    auto getInterval = Resolve<GetIntFn>("QuarnEngine.iOS.LocalNotification::get_repeatInterval");
    auto setInterval = Resolve<SetIntFn>("QuarnEngine.iOS.LocalNotification::set_repeatInterval");
    setInterval(o, int32_t(pal::kCalendarUnitWeek));
    EXPECT_EQ(int32_t(pal::kCalendarUnitWeek), getInterval(o));
    setInterval(o, -1);
    EXPECT_EQ(0xFFFFFFFFu, Native(o)->repeatInterval);
    EXPECT_EQ(-1, getInterval(o));

    EXPECT_EQ("UILocalNotificationDefaultSoundName",
              Text(Resolve<ScriptingStringPtr (*)()>("QuarnEngine.iOS.LocalNotification::get_defaultSoundName")()));

    // A second InitWrapper replaces the record (the first is freed, not lost).
    Resolve<ObjectFn>("QuarnEngine.iOS.LocalNotification::InitWrapper")(o);
    ASSERT_NE(nullptr, Native(o));
    EXPECT_EQ(0.0, getDate(o));
}

TEST_F(Notifications, TimeZonesByNameAndNamesThatNeverReachAFile)
{
    ScriptingObjectPtr o = NewNotification();
    auto get = Resolve<GetTextFn>("QuarnEngine.iOS.LocalNotification::get_timeZone");
    auto set = Resolve<SetTextFn>("QuarnEngine.iOS.LocalNotification::set_timeZone");
    EXPECT_EQ(nullptr, get(o));
    if (pal::TimeZone::WithName("Europe/Berlin"))
    {
        set(o, Managed("Europe/Berlin"));
        EXPECT_EQ("Europe/Berlin", Text(get(o)));
        set(o, nullptr);
        EXPECT_EQ(nullptr, get(o));
    }
    for (const char* name : {"", "Nowhere/Atlantis", "/usr/share/zoneinfo/UTC", "../zoneinfo/UTC", "UTC\\", "UTC\n"})
    {
        set(o, Managed("UTC"));
        set(o, Managed(name));
        EXPECT_EQ(nullptr, get(o)) << name;
    }
}

TEST_F(Notifications, RepeatCalendarByTheTable)
{
    ScriptingObjectPtr o = NewNotification();
    auto get = Resolve<GetIntFn>("QuarnEngine.iOS.LocalNotification::get_repeatCalendar");
    auto set = Resolve<SetIntFn>("QuarnEngine.iOS.LocalNotification::set_repeatCalendar");
    EXPECT_EQ(0, get(o)); // none set: the current calendar, Gregorian
    set(o, 6);
    EXPECT_EQ(6, get(o));
    EXPECT_EQ(pal::kJapaneseCalendar, Native(o)->repeatCalendar->Identifier());
    for (int32_t ignored : {11, -1, INT32_MIN, 1000})
    {
        set(o, ignored);
        EXPECT_EQ(6, get(o)) << ignored;
    }
    const char* expected[11] = {pal::kGregorianCalendar, pal::kBuddhistCalendar,        pal::kChineseCalendar,
                                pal::kHebrewCalendar,    pal::kIslamicCalendar,         pal::kIslamicCivilCalendar,
                                pal::kJapaneseCalendar,  pal::kRepublicOfChinaCalendar, pal::kPersianCalendar,
                                pal::kIndianCalendar,    pal::kISO8601Calendar};
    for (int32_t n = 0; n < 11; ++n)
    {
        set(o, n);
        EXPECT_EQ(n, get(o));
        EXPECT_EQ(expected[n], Native(o)->repeatCalendar->Identifier());
    }

    // Below feature version 4.0 numbers 7 to 10 have no identifier.
    pal::SetFeatureVersion("3.2");
    ResetNotificationCalendarTablesForTests();
    set(o, 3);
    set(o, 8);
    EXPECT_EQ(3, get(o));
    EXPECT_EQ(nullptr, CalendarIdentifierForNumber(10));
    pal::SetFeatureVersion(nullptr);
    ResetNotificationCalendarTablesForTests();
    EXPECT_STREQ(pal::kISO8601Calendar, CalendarIdentifierForNumber(10));
}

TEST_F(Notifications, UserInfoCrossesAsHashtable)
{
    ScriptingObjectPtr o = NewNotification();
    auto get = Resolve<ScriptingObjectPtr (*)(ScriptingObjectPtr)>("QuarnEngine.iOS.LocalNotification::get_userInfo");
    auto set = Resolve<void (*)(ScriptingObjectPtr, ScriptingObjectPtr)>("QuarnEngine.iOS.LocalNotification::set_userInfo");
    auto* empty = dynamic_cast<managed::Hashtable*>(static_cast<managed::Object*>(get(o)));
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty->Count());

    managed::Ref<managed::Hashtable> table = managed::New<managed::Hashtable>();
    table->Add(managed::KeepLocal(managed::String::NewUTF8("level")), managed::KeepLocal(managed::Box<int32_t>(7)));
    set(o, table.Get());
    table->Add(managed::KeepLocal(managed::String::NewUTF8("later")), nullptr);
    auto* back = dynamic_cast<managed::Hashtable*>(static_cast<managed::Object*>(get(o)));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(1, back->Count());
    EXPECT_EQ(7, managed::Unbox<int32_t>(back->Get(managed::KeepLocal(managed::String::NewUTF8("level"))).Get()));

    // A conversion that raises leaves the old information; null clears it.
    managed::Ref<managed::Hashtable> bad = managed::New<managed::Hashtable>();
    bad->Add(managed::KeepLocal(managed::Box<int32_t>(1)), managed::KeepLocal(managed::Box<int32_t>(1)));
    auto raised = RaisedBy([&] { set(o, bad.Get()); });
    EXPECT_EQ("Invalid key/value type.", raised.message);
    EXPECT_TRUE(Native(o)->userInfo);
    set(o, nullptr);
    EXPECT_FALSE(Native(o)->userInfo);
    EXPECT_EQ(0, dynamic_cast<managed::Hashtable*>(static_cast<managed::Object*>(get(o)))->Count());
}

TEST_F(Notifications, EmptyRecordsWhenThePlatformHasNoNotificationClass)
{
    m_Service.hasNotificationClass = false;
    ScriptingObjectPtr o = NewNotification();
    ASSERT_NE(nullptr, RecordPointer(o));
    EXPECT_EQ(nullptr, Native(o));
    Resolve<void (*)(ScriptingObjectPtr, double)>("QuarnEngine.iOS.LocalNotification::SetFireDate")(o, 5);
    EXPECT_EQ(0.0, Resolve<double (*)(ScriptingObjectPtr)>("QuarnEngine.iOS.LocalNotification::GetFireDate")(o));
    Resolve<SetTextFn>("QuarnEngine.iOS.LocalNotification::set_alertBody")(o, Managed("x"));
    EXPECT_EQ(nullptr, Resolve<GetTextFn>("QuarnEngine.iOS.LocalNotification::get_alertBody")(o));
    EXPECT_FALSE(Resolve<bool (*)(ScriptingObjectPtr)>("QuarnEngine.iOS.LocalNotification::get_hasAction")(o));
    EXPECT_EQ(0, Resolve<GetIntFn>("QuarnEngine.iOS.LocalNotification::get_repeatCalendar")(o));
    EXPECT_EQ(nullptr,
              Resolve<ScriptingObjectPtr (*)(ScriptingObjectPtr)>("QuarnEngine.iOS.LocalNotification::get_userInfo")(o));
    Resolve<ObjectFn>("QuarnEngine.iOS.NotificationServices::ScheduleLocalNotification")(o);
    EXPECT_TRUE(m_Service.calls.empty());
}

TEST_F(Notifications, ScheduleCancelAndTheScheduledList)
{
    auto schedule = Resolve<ObjectFn>("QuarnEngine.iOS.NotificationServices::ScheduleLocalNotification");
    auto cancel = Resolve<ObjectFn>("QuarnEngine.iOS.NotificationServices::CancelLocalNotification");
    auto cancelAll = Resolve<void (*)()>("QuarnEngine.iOS.NotificationServices::CancelAllLocalNotifications");
    auto scheduled =
        Resolve<ScriptingArrayPtr (*)()>("QuarnEngine.iOS.NotificationServices::get_scheduledLocalNotifications");
    auto setBody = Resolve<SetTextFn>("QuarnEngine.iOS.LocalNotification::set_alertBody");
    auto getBody = Resolve<GetTextFn>("QuarnEngine.iOS.LocalNotification::get_alertBody");

    for (ObjectFn f : {schedule, cancel})
    {
        auto raised = RaisedBy([&] { f(nullptr); });
        EXPECT_EQ("NullReferenceException", raised.name);
        EXPECT_EQ("(null)", raised.message);
    }
    ScriptingArrayPtr none = scheduled();
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0u, ScriptingArrayLength(none));

    ScriptingObjectPtr o = NewNotification();
    setBody(o, Managed("first"));
    schedule(o);
    setBody(o, Managed("edited after scheduling"));
    ASSERT_EQ(1u, m_Service.schedule.size());
    EXPECT_EQ("first", *m_Service.schedule[0].alertBody);

    ScriptingArrayPtr list = scheduled();
    ASSERT_EQ(1u, ScriptingArrayLength(list));
    ScriptingObjectPtr listed = ScriptingArrayGetRef(list, 0);
    EXPECT_EQ(EngineClass("LocalNotification"), ScriptingObjectGetClass(listed));
    EXPECT_EQ("first", Text(getBody(listed)));
    setBody(listed, Managed("changed copy"));
    EXPECT_EQ("first", *m_Service.schedule[0].alertBody);
    schedule(listed); // scheduled again: now it is there as well
    EXPECT_EQ(2u, m_Service.schedule.size());

    cancel(listed);
    ASSERT_EQ(1u, m_Service.schedule.size());
    EXPECT_EQ("first", *m_Service.schedule[0].alertBody);
    Resolve<ObjectFn>("QuarnEngine.iOS.LocalNotification::Destroy")(listed);
    EXPECT_EQ(nullptr, RecordPointer(listed));
    schedule(listed); // a destroyed record is not used again
    EXPECT_EQ(1u, m_Service.schedule.size());

    cancelAll();
    EXPECT_TRUE(m_Service.schedule.empty());
    EXPECT_EQ("cancelAll", m_Service.calls.back().what);

    // An application that does not answer the scheduled list: no cancel-all, an empty list.
    m_Service.answersScheduled = false;
    schedule(o);
    size_t calls = m_Service.calls.size();
    cancelAll();
    EXPECT_EQ(calls, m_Service.calls.size());
    EXPECT_EQ(0u, ScriptingArrayLength(scheduled()));
}

TEST_F(Notifications, RemoteNotificationRecords)
{
    ScriptingObjectPtr o = ScriptingObjectNew(EngineClass("RemoteNotification"));
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(nullptr, Resolve<GetTextFn>("QuarnEngine.iOS.RemoteNotification::get_alertBody")(o));
    RemoteNotificationRecord* r = NewRemoteNotificationRecord();
    r->alertBody = "You have mail";
    r->soundName = "ding.caf";
    r->hasAction = 1;
    r->applicationIconBadgeNumber = 4;
    auto info = std::make_shared<pal::DictionaryValue>();
    info->Set(pal::StringValue::FromUTF8("id"), pal::NumberValue::Int64(99));
    r->userInfo = info;
    ScriptingObjectSetCachedPtr(o, r);
    EXPECT_EQ("You have mail", Text(Resolve<GetTextFn>("QuarnEngine.iOS.RemoteNotification::get_alertBody")(o)));
    EXPECT_EQ("ding.caf", Text(Resolve<GetTextFn>("QuarnEngine.iOS.RemoteNotification::get_soundName")(o)));
    EXPECT_TRUE(Resolve<bool (*)(ScriptingObjectPtr)>("QuarnEngine.iOS.RemoteNotification::get_hasAction")(o));
    EXPECT_EQ(4, Resolve<GetIntFn>("QuarnEngine.iOS.RemoteNotification::get_applicationIconBadgeNumber")(o));
    auto* table = dynamic_cast<managed::Hashtable*>(static_cast<managed::Object*>(
        Resolve<ScriptingObjectPtr (*)(ScriptingObjectPtr)>("QuarnEngine.iOS.RemoteNotification::get_userInfo")(o)));
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(99, managed::Unbox<int64_t>(table->Get(managed::KeepLocal(managed::String::NewUTF8("id"))).Get()));
    Resolve<ObjectFn>("QuarnEngine.iOS.RemoteNotification::Destroy")(o);
    EXPECT_EQ(nullptr, RecordPointer(o));
    Resolve<ObjectFn>("QuarnEngine.iOS.RemoteNotification::Destroy")(o); // twice is harmless
}

// The Linux service delivers a due notification on the main loop to the application
// delegate, which keeps a copy for the scripts.
class AppendingDelegate : public pal::ApplicationDelegate
{
public:
    void DidReceiveLocalNotification(const pal::LocalNotification& n) override { QuarnAppendReceivedLocalNotification(n); }
};

TEST_F(Notifications, DueNotificationsReachTheReceivedList)
{
    pal::TestApplication app;
    AppendingDelegate delegate;
    app.Launch(&delegate);
    pal::LinuxLocalNotificationService linuxService(&app.MainRunLoop(), 5000.0);
    pal::SetLocalNotificationService(&linuxService);

    size_t before = GetReceivedLocalNotifications().size();
    ScriptingObjectPtr o = NewNotification();
    Resolve<void (*)(ScriptingObjectPtr, double)>("QuarnEngine.iOS.LocalNotification::SetFireDate")(o, 5030);
    Resolve<SetTextFn>("QuarnEngine.iOS.LocalNotification::set_alertBody")(o, Managed("due"));
    Resolve<ObjectFn>("QuarnEngine.iOS.NotificationServices::ScheduleLocalNotification")(o);
    app.Advance(29);
    EXPECT_EQ(before, GetReceivedLocalNotifications().size());
    app.Advance(1);
    std::vector<const LocalNotificationRecord*> received = GetReceivedLocalNotifications();
    ASSERT_EQ(before + 1, received.size());
    EXPECT_EQ("due", *received.back()->notification->alertBody);
    // The kept copy is its own.
    Resolve<SetTextFn>("QuarnEngine.iOS.LocalNotification::set_alertBody")(o, Managed("changed"));
    EXPECT_EQ("due", *received.back()->notification->alertBody);
    pal::SetLocalNotificationService(&m_Service);
}
} // namespace notificationstests
