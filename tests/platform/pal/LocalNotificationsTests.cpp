#include "platform/pal/Calendar.h"
#include "platform/pal/LocalNotifications.h"
#include "platform/pal/TimeZone.h"
#include "platform/pal/Values.h"
#include "platform/pal/testing/RecordingLocalNotifications.h"
#include "platform/pal/testing/TestApplication.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>

namespace pallocalnotificationstests
{
class RecordingDelegate : public pal::ApplicationDelegate
{
public:
    struct Received
    {
        pal::LocalNotification notification;
        double date;
    };
    std::vector<Received> received;
    pal::LinuxLocalNotificationService* service = nullptr;
    void DidReceiveLocalNotification(const pal::LocalNotification& n) override
    {
        received.push_back({n, service != nullptr ? service->CurrentDate() : 0});
    }
};

pal::LocalNotification At(double date, const char* body)
{
    pal::LocalNotification n;
    n.fireDate = date;
    n.alertBody = std::string(body);
    return n;
}

class PalLocalNotifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_App.Launch(&m_Delegate);
        m_Delegate.service = &m_Service;
    }
    // The loop's clock starts at 0 and the service puts the date 1000 there.
    pal::TestApplication m_App;
    RecordingDelegate m_Delegate;
    pal::LinuxLocalNotificationService m_Service{&m_App.MainRunLoop(), 1000.0};
};

TEST_F(PalLocalNotifications, DeliversWhenDueOnTheMainLoopAndThenForgetsIt)
{
    EXPECT_EQ(1000.0, m_Service.CurrentDate());
    m_Service.Schedule(At(1010, "ten"));
    ASSERT_EQ(1u, m_Service.Scheduled().size());
    m_App.Advance(9.5);
    EXPECT_TRUE(m_Delegate.received.empty());
    m_App.Advance(0.5);
    ASSERT_EQ(1u, m_Delegate.received.size());
    EXPECT_EQ("ten", *m_Delegate.received[0].notification.alertBody);
    EXPECT_EQ(1010.0, m_Delegate.received[0].date);
    EXPECT_TRUE(m_Service.Scheduled().empty());
    m_App.Advance(100);
    EXPECT_EQ(1u, m_Delegate.received.size());
}

TEST_F(PalLocalNotifications, PastAndMissingDatesAreDueAtOnceInScheduleOrder)
{
    pal::LocalNotification none;
    none.alertBody = std::string("none");
    m_Service.Schedule(At(10, "past"));
    m_Service.Schedule(none);
    m_Service.Schedule(At(5000, "later"));
    m_App.Step();
    ASSERT_EQ(2u, m_Delegate.received.size());
    EXPECT_EQ("past", *m_Delegate.received[0].notification.alertBody);
    EXPECT_EQ("none", *m_Delegate.received[1].notification.alertBody);
    ASSERT_EQ(1u, m_Service.Scheduled().size());
    EXPECT_EQ("later", *m_Service.Scheduled()[0].alertBody);
}

TEST_F(PalLocalNotifications, CancelRemovesEqualNotificationsAndCancelAllEverything)
{
    pal::LocalNotification a = At(1005, "a");
    pal::LocalNotification b = At(1005, "b");
    m_Service.Schedule(a);
    m_Service.Schedule(b);
    m_Service.Schedule(a);
    pal::LocalNotification notScheduled = a;
    notScheduled.soundName = std::string("other");
    m_Service.Cancel(notScheduled);
    EXPECT_EQ(3u, m_Service.Scheduled().size());
    m_Service.Cancel(a);
    ASSERT_EQ(1u, m_Service.Scheduled().size());
    m_App.Advance(5);
    ASSERT_EQ(1u, m_Delegate.received.size());
    EXPECT_EQ("b", *m_Delegate.received[0].notification.alertBody);

    m_Service.Schedule(At(1020, "c"));
    m_Service.CancelAll();
    EXPECT_TRUE(m_Service.Scheduled().empty());
    m_App.Advance(100);
    EXPECT_EQ(1u, m_Delegate.received.size());
}

TEST_F(PalLocalNotifications, ScheduledCopiesAreIndependent)
{
    pal::LocalNotification n = At(2000, "original");
    auto info = std::make_shared<pal::DictionaryValue>();
    info->Set(pal::StringValue::FromUTF8("k"), pal::NumberValue::Int32(1));
    n.userInfo = info;
    m_Service.Schedule(n);
    n.alertBody = std::string("changed");
    std::vector<pal::LocalNotification> listed = m_Service.Scheduled();
    listed[0].alertBody = std::string("changed too");
    EXPECT_EQ("original", *m_Service.Scheduled()[0].alertBody);
    EXPECT_TRUE(m_Service.Scheduled()[0].userInfo->Equals(*info));
}

TEST_F(PalLocalNotifications, RepeatingNotificationsMoveToTheirNextDate)
{
    pal::LocalNotification daily = At(1000 + 60, "daily");
    daily.repeatInterval = pal::kCalendarUnitDay;
    m_Service.Schedule(daily);
    m_App.Advance(60);
    ASSERT_EQ(1u, m_Delegate.received.size());
    ASSERT_EQ(1u, m_Service.Scheduled().size());
    EXPECT_EQ(1060.0 + 86400, *m_Service.Scheduled()[0].fireDate);
    m_App.Advance(86400);
    EXPECT_EQ(2u, m_Delegate.received.size());
    EXPECT_EQ(1060.0 + 2 * 86400, *m_Service.Scheduled()[0].fireDate);

    // Firings missed in between are skipped, not replayed.
    m_App.Advance(3 * 86400 + 10);
    EXPECT_EQ(3u, m_Delegate.received.size());
    EXPECT_EQ(1060.0 + 5 * 86400, *m_Service.Scheduled()[0].fireDate); // due day 2; days 3 and 4 passed

    // An interval that is not a repeat unit delivers once.
    m_Service.CancelAll();
    pal::LocalNotification odd = At(0, "odd");
    odd.repeatInterval = pal::kCalendarUnitEra;
    m_Service.Schedule(odd);
    m_App.Step();
    EXPECT_EQ(4u, m_Delegate.received.size());
    EXPECT_TRUE(m_Service.Scheduled().empty());
}

TEST_F(PalLocalNotifications, OddDatesNeitherSpinNorWaitForever)
{
    pal::LocalNotification infinite = At(INFINITY, "never");
    pal::LocalNotification notANumber = At(NAN, "nan");
    notANumber.repeatInterval = pal::kCalendarUnitSecond;
    m_Service.Schedule(infinite);
    m_Service.Schedule(notANumber);
    EXPECT_GT(m_App.MainRunLoop().SecondsUntilDue(), -1.0);
    m_App.Step();
    ASSERT_EQ(1u, m_Delegate.received.size()); // no date to wait for: due at once, once
    EXPECT_EQ("nan", *m_Delegate.received[0].notification.alertBody);
    EXPECT_LE(m_App.MainRunLoop().SecondsUntilDue(), 10 * 365 * 86400.0);
    m_App.Advance(20 * 365 * 86400.0); // wakes at ten years, waits again
    m_App.Advance(0);
    EXPECT_EQ(1u, m_Delegate.received.size());
    ASSERT_EQ(1u, m_Service.Scheduled().size());
}

TEST(PalLocalNotificationService, ServiceIsReplaceableAndEqualityCoversEveryProperty)
{
    pal::RecordingLocalNotifications recording;
    pal::SetLocalNotificationService(&recording);
    EXPECT_EQ(&recording, &pal::GetLocalNotificationService());
    pal::SetLocalNotificationService(nullptr);
    EXPECT_NE(&recording, &pal::GetLocalNotificationService());

    pal::LocalNotification base;
    std::vector<pal::LocalNotification> variants(11, base);
    variants[0].fireDate = 1.0;
    variants[1].timeZone = std::make_shared<const pal::TimeZone>("UTC");
    variants[2].repeatInterval = pal::kCalendarUnitDay;
    variants[3].repeatCalendar = pal::Calendar::WithIdentifier(pal::kHebrewCalendar);
    variants[4].alertBody = std::string("");
    variants[5].alertAction = std::string("a");
    variants[6].hasAction = false;
    variants[7].alertLaunchImage = std::string("i");
    variants[8].applicationIconBadgeNumber = 1;
    variants[9].soundName = std::string("s");
    variants[10].userInfo = std::make_shared<pal::DictionaryValue>();
    for (size_t i = 0; i < variants.size(); ++i)
    {
        EXPECT_NE(base, variants[i]) << i;
        pal::LocalNotification copy = variants[i];
        EXPECT_EQ(variants[i], copy) << i;
    }
    EXPECT_STREQ("UILocalNotificationDefaultSoundName", pal::kLocalNotificationDefaultSoundName);
}
} // namespace pallocalnotificationstests
