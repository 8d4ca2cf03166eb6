#include "Classes/Notifications.h"

#include "Classes/ValueMarshalling.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "platform/pal/Calendar.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/LocalNotifications.h"
#include "platform/pal/TimeZone.h"
#include "platform/pal/Values.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace notifications_detail
{
// ---- calendar tables ----------------------------------------------------------------------
const int32_t kCalendarCount = 11;

struct CalendarTables
{
    int32_t numbers[kCalendarCount];
    std::map<int32_t, std::string> identifierForNumber;
    std::map<std::string, int32_t> numberForIdentifier;
};

std::mutex g_TablesMutex;
CalendarTables* g_Tables = nullptr;

const CalendarTables& Tables()
{
    std::lock_guard<std::mutex> lock(g_TablesMutex);
    if (g_Tables == nullptr)
    {
        static const char* const kIdentifiers[kCalendarCount] = {
            pal::kGregorianCalendar, pal::kBuddhistCalendar, pal::kChineseCalendar,          pal::kHebrewCalendar,
            pal::kIslamicCalendar,   pal::kIslamicCivilCalendar, pal::kJapaneseCalendar,     pal::kRepublicOfChinaCalendar,
            pal::kPersianCalendar,   pal::kIndianCalendar,   pal::kISO8601Calendar};
        CalendarTables* t = QUARN_NEW(CalendarTables, kMemDefault)();
        const int32_t listed = pal::FeatureVersionAtLeast("4.0") ? kCalendarCount : 7;
        for (int32_t i = 0; i < kCalendarCount; ++i)
        {
            t->numbers[i] = i;
            if (i < listed)
            {
                t->identifierForNumber[i] = kIdentifiers[i];
                t->numberForIdentifier[kIdentifiers[i]] = i;
            }
        }
        g_Tables = t;
    }
    return *g_Tables;
}

// ---- records ------------------------------------------------------------------------------
std::mutex g_ReceivedMutex;
std::vector<LocalNotificationRecord*>* g_Received = nullptr;

// The record a wrapper of the named notification class holds; null for anything else.
void* RecordOf(ScriptingObjectPtr self, const char* className)
{
    if (self == nullptr)
        return nullptr;
    managed::Assembly* engine = managed::OpenAssembly("QuarnEngine.dll");
    return engine != nullptr ? ScriptingObjectGetCachedPtr(self, engine->image.FindClass("QuarnEngine.iOS", className))
                             : nullptr;
}

LocalNotificationRecord* LocalRecordOf(ScriptingObjectPtr self)
{
    return static_cast<LocalNotificationRecord*>(RecordOf(self, "LocalNotification"));
}

// The notification of the object's record, or null for an empty record (or none).
pal::LocalNotification* NotificationOf(ScriptingObjectPtr self)
{
    LocalNotificationRecord* record = LocalRecordOf(self);
    return record != nullptr ? record->notification.get() : nullptr;
}

RemoteNotificationRecord* RemoteRecordOf(ScriptingObjectPtr self)
{
    return static_cast<RemoteNotificationRecord*>(RecordOf(self, "RemoteNotification"));
}

ScriptingStringPtr ManagedText(const std::optional<std::string>& text)
{
    return text ? ScriptingStringNewLength(text->data(), int(text->size())) : nullptr;
}

std::optional<std::string> PlatformText(ScriptingStringPtr text)
{
    if (text == nullptr)
        return std::nullopt;
    core::string utf8 = ScriptingStringToUTF8(text);
    return std::string(utf8.c_str(), utf8.size());
}

// ---- LocalNotification --------------------------------------------------------------------
void LocalNotification_InitWrapper(ScriptingObjectPtr self)
{
    if (self == nullptr)
        return;
    // A second call replaces the first record rather than losing it.
    if (LocalNotificationRecord* old = LocalRecordOf(self))
        DeleteLocalNotificationRecord(old);
    LocalNotificationRecord* record = QUARN_NEW(LocalNotificationRecord, kMemDefault)();
    if (pal::GetLocalNotificationService().HasNotificationClass())
        record->notification = std::make_shared<pal::LocalNotification>();
    ScriptingObjectSetCachedPtr(self, record);
}

void LocalNotification_Destroy(ScriptingObjectPtr self)
{
    if (self == nullptr)
        return;
    if (LocalNotificationRecord* record = LocalRecordOf(self))
    {
        DeleteLocalNotificationRecord(record);
        ScriptingObjectSetCachedPtr(self, nullptr);
    }
}

double LocalNotification_GetFireDate(ScriptingObjectPtr self)
{
    pal::LocalNotification* n = NotificationOf(self);
    return n != nullptr && n->fireDate ? *n->fireDate : 0.0;
}

void LocalNotification_SetFireDate(ScriptingObjectPtr self, double date)
{
    if (pal::LocalNotification* n = NotificationOf(self))
        n->fireDate = date;
}

ScriptingStringPtr LocalNotification_get_timeZone(ScriptingObjectPtr self)
{
    pal::LocalNotification* n = NotificationOf(self);
    if (n == nullptr || !n->timeZone)
        return nullptr;
    return ManagedText(n->timeZone->Name());
}

void LocalNotification_set_timeZone(ScriptingObjectPtr self, ScriptingStringPtr name)
{
    pal::LocalNotification* n = NotificationOf(self);
    if (n == nullptr)
        return;
    std::optional<std::string> text = PlatformText(name);
    // TimeZone::WithName checks the script's name before any file is touched.
    n->timeZone = text ? pal::TimeZone::WithName(*text) : nullptr;
}

int32_t LocalNotification_get_repeatInterval(ScriptingObjectPtr self)
{
    pal::LocalNotification* n = NotificationOf(self);
    return n != nullptr ? int32_t(n->repeatInterval) : 0;
}

void LocalNotification_set_repeatInterval(ScriptingObjectPtr self, int32_t unit)
{
    if (pal::LocalNotification* n = NotificationOf(self))
        n->repeatInterval = uint32_t(unit);
}

int32_t LocalNotification_get_repeatCalendar(ScriptingObjectPtr self)
{
    pal::LocalNotification* n = NotificationOf(self);
    std::shared_ptr<const pal::Calendar> calendar =
        n != nullptr && n->repeatCalendar ? n->repeatCalendar : pal::Calendar::Current();
    int32_t number = CalendarNumberForIdentifier(calendar->Identifier().c_str());
    return number >= 0 ? number : 0;
}

void LocalNotification_set_repeatCalendar(ScriptingObjectPtr self, int32_t number)
{
    pal::LocalNotification* n = NotificationOf(self);
    if (n == nullptr || uint32_t(number) >= uint32_t(kCalendarCount))
        return;
    if (const char* identifier = CalendarIdentifierForNumber(number))
        n->repeatCalendar = pal::Calendar::WithIdentifier(identifier);
}

template <std::optional<std::string> pal::LocalNotification::*Member>
ScriptingStringPtr GetText(ScriptingObjectPtr self)
{
    pal::LocalNotification* n = NotificationOf(self);
    return n != nullptr ? ManagedText(n->*Member) : nullptr;
}

template <std::optional<std::string> pal::LocalNotification::*Member>
void SetText(ScriptingObjectPtr self, ScriptingStringPtr text)
{
    if (pal::LocalNotification* n = NotificationOf(self))
        n->*Member = PlatformText(text);
}

bool LocalNotification_get_hasAction(ScriptingObjectPtr self)
{
    pal::LocalNotification* n = NotificationOf(self);
    return n != nullptr && n->hasAction;
}

void LocalNotification_set_hasAction(ScriptingObjectPtr self, bool value)
{
    if (pal::LocalNotification* n = NotificationOf(self))
        n->hasAction = value;
}

int32_t LocalNotification_get_applicationIconBadgeNumber(ScriptingObjectPtr self)
{
    pal::LocalNotification* n = NotificationOf(self);
    return n != nullptr ? n->applicationIconBadgeNumber : 0;
}

void LocalNotification_set_applicationIconBadgeNumber(ScriptingObjectPtr self, int32_t value)
{
    if (pal::LocalNotification* n = NotificationOf(self))
        n->applicationIconBadgeNumber = value < 0 ? 0 : value;
}

ScriptingStringPtr LocalNotification_get_defaultSoundName()
{
    return ScriptingStringNew(pal::kLocalNotificationDefaultSoundName);
}

ScriptingObjectPtr LocalNotification_get_userInfo(ScriptingObjectPtr self)
{
    pal::LocalNotification* n = NotificationOf(self);
    if (n == nullptr)
        return nullptr;
    return ManagedHashtableFromPlatformDictionary(n->userInfo.get());
}

void LocalNotification_set_userInfo(ScriptingObjectPtr self, ScriptingObjectPtr dictionary)
{
    pal::LocalNotification* n = NotificationOf(self);
    if (n == nullptr)
        return;
    // Converted first: a raised conversion leaves the old user information in place. A null
    // dictionary clears it.
    n->userInfo = PlatformDictionaryFromManaged(dictionary);
}

// ---- RemoteNotification -------------------------------------------------------------------
ScriptingStringPtr RemoteNotification_get_alertBody(ScriptingObjectPtr self)
{
    RemoteNotificationRecord* r = RemoteRecordOf(self);
    return r != nullptr ? ScriptingStringNewLength(r->alertBody.c_str(), int(r->alertBody.size())) : nullptr;
}

ScriptingStringPtr RemoteNotification_get_soundName(ScriptingObjectPtr self)
{
    RemoteNotificationRecord* r = RemoteRecordOf(self);
    return r != nullptr ? ScriptingStringNewLength(r->soundName.c_str(), int(r->soundName.size())) : nullptr;
}

bool RemoteNotification_get_hasAction(ScriptingObjectPtr self)
{
    RemoteNotificationRecord* r = RemoteRecordOf(self);
    return r != nullptr && r->hasAction != 0;
}

int32_t RemoteNotification_get_applicationIconBadgeNumber(ScriptingObjectPtr self)
{
    RemoteNotificationRecord* r = RemoteRecordOf(self);
    return r != nullptr ? r->applicationIconBadgeNumber : 0;
}

ScriptingObjectPtr RemoteNotification_get_userInfo(ScriptingObjectPtr self)
{
    RemoteNotificationRecord* r = RemoteRecordOf(self);
    return r != nullptr ? ManagedHashtableFromPlatformDictionary(r->userInfo.get()) : nullptr;
}

void RemoteNotification_Destroy(ScriptingObjectPtr self)
{
    if (self == nullptr)
        return;
    if (RemoteNotificationRecord* r = RemoteRecordOf(self))
    {
        QUARN_DELETE(r, kMemDefault);
        ScriptingObjectSetCachedPtr(self, nullptr);
    }
}

// ---- NotificationServices -----------------------------------------------------------------
void NotificationServices_ScheduleLocalNotification(ScriptingObjectPtr notification)
{
    ThrowIfNull(notification);
    // A destroyed record is never used: its field is null and nothing happens.
    if (pal::LocalNotification* n = NotificationOf(notification))
        pal::GetLocalNotificationService().Schedule(*n);
}

void NotificationServices_CancelLocalNotification(ScriptingObjectPtr notification)
{
    ThrowIfNull(notification);
    if (pal::LocalNotification* n = NotificationOf(notification))
        pal::GetLocalNotificationService().Cancel(*n);
}

void NotificationServices_CancelAllLocalNotifications()
{
    pal::LocalNotificationService& service = pal::GetLocalNotificationService();
    if (service.AnswersScheduledLocalNotifications())
        service.CancelAll();
}

// The engine's record of the class once the scripting manager built it; the engine assembly's
// class before that.
ScriptingClassPtr LocalNotificationClass()
{
    const CoreScriptingClasses* core = GetCoreScriptingClassesPtr();
    if (core != nullptr && core->LocalNotification != nullptr)
        return core->LocalNotification;
    managed::Assembly* engine = managed::OpenAssembly("QuarnEngine.dll");
    return engine != nullptr ? engine->image.FindClass("QuarnEngine.iOS", "LocalNotification") : nullptr;
}

ScriptingArrayPtr NotificationServices_get_scheduledLocalNotifications()
{
    ScriptingClassPtr klass = LocalNotificationClass();
    if (klass == nullptr)
        return nullptr; // the scripting API has no notification class to make
    pal::LocalNotificationService& service = pal::GetLocalNotificationService();
    std::vector<pal::LocalNotification> scheduled;
    if (service.AnswersScheduledLocalNotifications())
        scheduled = service.Scheduled();
    // Records first, then the managed objects that own them.
    std::vector<LocalNotificationRecord*> records;
    records.reserve(scheduled.size());
    for (const pal::LocalNotification& n : scheduled)
        records.push_back(NewLocalNotificationRecord(&n));
    ScriptingArrayPtr array = ScriptingArrayNew(klass, sizeof(void*), records.size());
    for (size_t i = 0; i < records.size(); ++i)
    {
        ScriptingObjectPtr object = ScriptingObjectNew(klass);
        if (object == nullptr)
        {
            DeleteLocalNotificationRecord(records[i]);
            continue;
        }
        ScriptingObjectSetCachedPtr(object, records[i]);
        ScriptingArraySetRef(array, int32_t(i), object);
    }
    return array;
}

// The scripting API's notification classes: the native pointer is their one field, at byte 16,
// and a collected object frees its record as Destroy does.
class EngineLocalNotification : public managed::Object
{
    MANAGED_OBJECT(EngineLocalNotification)
public:
    void* m_NotificationWrapper = nullptr;

protected:
    void Finalize() override { LocalNotification_Destroy(reinterpret_cast<ScriptingObjectPtr>(this)); }
};
class EngineRemoteNotification : public managed::Object
{
    MANAGED_OBJECT(EngineRemoteNotification)
public:
    void* m_NotificationWrapper = nullptr;

protected:
    void Finalize() override { RemoteNotification_Destroy(reinterpret_cast<ScriptingObjectPtr>(this)); }
};
static_assert(sizeof(managed::Object) == 16, "the record pointer sits at byte 16");

void RegisterOnOpen(managed::Image& image)
{
    if (image.FindClass("QuarnEngine.iOS", "LocalNotification") == nullptr)
        managed::ClassBuilder<EngineLocalNotification>(image, "QuarnEngine.iOS", "LocalNotification")
            .Field("m_NotificationWrapper", &EngineLocalNotification::m_NotificationWrapper, managed::Corlib().intPtr,
                   managed::kFieldPrivate);
    if (image.FindClass("QuarnEngine.iOS", "RemoteNotification") == nullptr)
        managed::ClassBuilder<EngineRemoteNotification>(image, "QuarnEngine.iOS", "RemoteNotification")
            .Field("m_NotificationWrapper", &EngineRemoteNotification::m_NotificationWrapper, managed::Corlib().intPtr,
                   managed::kFieldPrivate);
    RegisterNotificationBindings();
}
} // namespace notifications_detail

LocalNotificationRecord* NewLocalNotificationRecord(const pal::LocalNotification* copyOf)
{
    LocalNotificationRecord* record = QUARN_NEW(LocalNotificationRecord, kMemDefault)();
    if (copyOf != nullptr)
        record->notification = std::make_shared<pal::LocalNotification>(*copyOf);
    return record;
}

void DeleteLocalNotificationRecord(LocalNotificationRecord* record)
{
    QUARN_DELETE(record, kMemDefault);
}

RemoteNotificationRecord* NewRemoteNotificationRecord()
{
    return QUARN_NEW(RemoteNotificationRecord, kMemDefault)();
}

void QuarnAppendReceivedLocalNotification(const pal::LocalNotification& notification)
{
    using namespace notifications_detail;
    LocalNotificationRecord* record = NewLocalNotificationRecord(&notification);
    std::lock_guard<std::mutex> lock(g_ReceivedMutex);
    if (g_Received == nullptr)
        g_Received = QUARN_NEW(std::vector<LocalNotificationRecord*>, kMemDefault)();
    g_Received->push_back(record);
}

std::vector<const LocalNotificationRecord*> GetReceivedLocalNotifications()
{
    using namespace notifications_detail;
    std::lock_guard<std::mutex> lock(g_ReceivedMutex);
    std::vector<const LocalNotificationRecord*> out;
    if (g_Received != nullptr)
        out.assign(g_Received->begin(), g_Received->end());
    return out;
}

const char* CalendarIdentifierForNumber(int32_t number)
{
    const notifications_detail::CalendarTables& t = notifications_detail::Tables();
    auto it = t.identifierForNumber.find(number);
    return it != t.identifierForNumber.end() ? it->second.c_str() : nullptr;
}

int32_t CalendarNumberForIdentifier(const char* identifier)
{
    if (identifier == nullptr)
        return -1;
    const notifications_detail::CalendarTables& t = notifications_detail::Tables();
    auto it = t.numberForIdentifier.find(identifier);
    return it != t.numberForIdentifier.end() ? it->second : -1;
}

void ResetNotificationCalendarTablesForTests()
{
    std::lock_guard<std::mutex> lock(notifications_detail::g_TablesMutex);
    QUARN_DELETE(notifications_detail::g_Tables, kMemDefault);
}

void RegisterNotificationBindings()
{
    using namespace notifications_detail;
    using managed::RegisterTypedInternalCall;
    typedef pal::LocalNotification N;
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::InitWrapper", &LocalNotification_InitWrapper);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::Destroy", &LocalNotification_Destroy);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::GetFireDate", &LocalNotification_GetFireDate);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::SetFireDate", &LocalNotification_SetFireDate);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_timeZone", &LocalNotification_get_timeZone);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_timeZone", &LocalNotification_set_timeZone);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_repeatInterval",
                              &LocalNotification_get_repeatInterval);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_repeatInterval",
                              &LocalNotification_set_repeatInterval);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_repeatCalendar",
                              &LocalNotification_get_repeatCalendar);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_repeatCalendar",
                              &LocalNotification_set_repeatCalendar);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_alertBody", &GetText<&N::alertBody>);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_alertBody", &SetText<&N::alertBody>);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_alertAction", &GetText<&N::alertAction>);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_alertAction", &SetText<&N::alertAction>);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_hasAction", &LocalNotification_get_hasAction);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_hasAction", &LocalNotification_set_hasAction);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_alertLaunchImage",
                              &GetText<&N::alertLaunchImage>);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_alertLaunchImage",
                              &SetText<&N::alertLaunchImage>);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_applicationIconBadgeNumber",
                              &LocalNotification_get_applicationIconBadgeNumber);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_applicationIconBadgeNumber",
                              &LocalNotification_set_applicationIconBadgeNumber);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_soundName", &GetText<&N::soundName>);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_soundName", &SetText<&N::soundName>);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_defaultSoundName",
                              &LocalNotification_get_defaultSoundName);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::get_userInfo", &LocalNotification_get_userInfo);
    RegisterTypedInternalCall("QuarnEngine.iOS.LocalNotification::set_userInfo", &LocalNotification_set_userInfo);

    RegisterTypedInternalCall("QuarnEngine.iOS.RemoteNotification::get_alertBody", &RemoteNotification_get_alertBody);
    RegisterTypedInternalCall("QuarnEngine.iOS.RemoteNotification::get_soundName", &RemoteNotification_get_soundName);
    RegisterTypedInternalCall("QuarnEngine.iOS.RemoteNotification::get_hasAction", &RemoteNotification_get_hasAction);
    RegisterTypedInternalCall("QuarnEngine.iOS.RemoteNotification::get_applicationIconBadgeNumber",
                              &RemoteNotification_get_applicationIconBadgeNumber);
    RegisterTypedInternalCall("QuarnEngine.iOS.RemoteNotification::get_userInfo", &RemoteNotification_get_userInfo);
    RegisterTypedInternalCall("QuarnEngine.iOS.RemoteNotification::Destroy", &RemoteNotification_Destroy);

    RegisterTypedInternalCall("QuarnEngine.iOS.NotificationServices::ScheduleLocalNotification",
                              &NotificationServices_ScheduleLocalNotification);
    RegisterTypedInternalCall("QuarnEngine.iOS.NotificationServices::CancelLocalNotification",
                              &NotificationServices_CancelLocalNotification);
    RegisterTypedInternalCall("QuarnEngine.iOS.NotificationServices::CancelAllLocalNotifications",
                              &NotificationServices_CancelAllLocalNotifications);
    RegisterTypedInternalCall("QuarnEngine.iOS.NotificationServices::get_scheduledLocalNotifications",
                              &NotificationServices_get_scheduledLocalNotifications);
}

void AddNotificationBindingsRegistration()
{
    static std::once_flag once;
    std::call_once(once, [] { managed::AddAssemblyRegistration("QuarnEngine.dll", &notifications_detail::RegisterOnOpen); });
}
