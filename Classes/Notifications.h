#pragma once
// Local and remote notifications for scripts: the QuarnEngine.iOS.LocalNotification,
// RemoteNotification and NotificationServices bindings over the pal local-notification
// service, the calendar tables behind the repeat calendar, and the list of local
// notifications the application received. Main thread.
//
// Binding signatures (first parameter of instance bindings: the managed object):
//   LocalNotification::InitWrapper, Destroy                 void (ScriptingObjectPtr)
//   LocalNotification::GetFireDate / SetFireDate            double (ScriptingObjectPtr) / void (ScriptingObjectPtr, double)
//   text properties (timeZone, alertBody, alertAction, alertLaunchImage, soundName)
//                                                           ScriptingStringPtr (ScriptingObjectPtr) / void (ScriptingObjectPtr, ScriptingStringPtr)
//   repeatInterval, repeatCalendar, applicationIconBadgeNumber
//                                                           int32_t (ScriptingObjectPtr) / void (ScriptingObjectPtr, int32_t)
//   hasAction                                               bool (ScriptingObjectPtr) / void (ScriptingObjectPtr, bool)
//   get_defaultSoundName                                    ScriptingStringPtr ()
//   get_userInfo / set_userInfo                             ScriptingObjectPtr (ScriptingObjectPtr) / void (ScriptingObjectPtr, ScriptingObjectPtr)
//   RemoteNotification:: get_alertBody, get_soundName       ScriptingStringPtr (ScriptingObjectPtr)
//                        get_hasAction                      bool (ScriptingObjectPtr)
//                        get_applicationIconBadgeNumber     int32_t (ScriptingObjectPtr)
//                        get_userInfo                       ScriptingObjectPtr (ScriptingObjectPtr)
//                        Destroy                            void (ScriptingObjectPtr)
//   NotificationServices:: ScheduleLocalNotification, CancelLocalNotification
//                                                           void (ScriptingObjectPtr)
//                          CancelAllLocalNotifications      void ()
//                          get_scheduledLocalNotifications  ScriptingArrayPtr ()
#include <cstdint>
#include <memory>
#include <vector>
#include "engine/core/containers/String.h"
#include "engine/scripting/ScriptingTypes.h"

namespace pal
{
struct LocalNotification;
class DictionaryValue;
} // namespace pal

// What a LocalNotification object's native-pointer field points to: one strong reference to
// a platform notification, null when the platform has no notification class. Allocated with
// the engine's default label; owned by the managed object until Destroy.
struct LocalNotificationRecord
{
    std::shared_ptr<pal::LocalNotification> notification;
};

// What a RemoteNotification object's native-pointer field points to. The system itself never
// makes these; whoever does allocates with NewRemoteNotificationRecord.
struct RemoteNotificationRecord
{
    core::string alertBody;
    int32_t hasAction = 0;
    int32_t applicationIconBadgeNumber = 0;
    core::string soundName;
    std::shared_ptr<const pal::DictionaryValue> userInfo;
};

// A record holding a copy of the notification (an empty record for null).
LocalNotificationRecord* NewLocalNotificationRecord(const pal::LocalNotification* copyOf);
void DeleteLocalNotificationRecord(LocalNotificationRecord* record);
RemoteNotificationRecord* NewRemoteNotificationRecord();

// The application delegate hands every local notification it receives here; a copy is kept
// for the script side until exit.
void QuarnAppendReceivedLocalNotification(const pal::LocalNotification& notification);
// The received list, oldest first (the records stay owned by the list).
std::vector<const LocalNotificationRecord*> GetReceivedLocalNotifications();

// The calendar tables: number (0 to 10) to the platform's calendar identifier and back.
// Built once; numbers 7 to 10 are listed only when the feature version is at least "4.0".
// Null / -1 when not listed.
const char* CalendarIdentifierForNumber(int32_t number);
int32_t CalendarNumberForIdentifier(const char* identifier);
// Tests that lower the feature version rebuild the tables.
void ResetNotificationCalendarTablesForTests();

// Registers every binding under its full name with its signature tag. Safe to call again.
void RegisterNotificationBindings();
// Queues RegisterNotificationBindings for when the engine assembly ("QuarnEngine.dll") opens.
void AddNotificationBindingsRegistration();
