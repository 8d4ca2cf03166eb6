#include "framework/native/LocalNotificationCalls.h"

#include "platform/managed/ClassBuilder.h"

namespace VelmoraNative
{
namespace localnotification_detail
{
typedef void (*ObjectFn)(void*);
typedef void (*SetDoubleFn)(void*, double);
typedef void (*SetIntFn)(void*, int32_t);
typedef void (*SetTextFn)(void*, managed::String*);
typedef void* (*GetObjectFn)(void*);
typedef void (*SetObjectFn)(void*, void*);

// The stand-in of the scripting API's class: the binding keeps its record in the first field.
class StandInLocalNotification : public managed::Object
{
    MANAGED_OBJECT(StandInLocalNotification)
public:
    void* m_NotificationWrapper = nullptr;

protected:
    void Finalize() override
    {
        static managed::InternalCall<ObjectFn> destroy("QuarnEngine.iOS.LocalNotification::Destroy");
        destroy(this);
    }
};
static_assert(sizeof(managed::Object) == 16, "the record pointer sits at byte 16");

managed::Class* FindOrRegister()
{
    const char* const assembly = "QuarnEngine.dll";
    managed::Assembly* opened = managed::OpenAssembly(assembly);
    managed::Image* image = opened != nullptr ? &opened->image : managed::GetOrCreateImage(assembly);
    if (managed::Class* k = image->FindClass("QuarnEngine.iOS", "LocalNotification"))
        return k;
    return managed::ClassBuilder<StandInLocalNotification>(*image, "QuarnEngine.iOS", "LocalNotification")
        .Field("m_NotificationWrapper", &StandInLocalNotification::m_NotificationWrapper,
               managed::Corlib().intPtr, managed::kFieldPrivate)
        .Get();
}
} // namespace localnotification_detail

managed::Class* LocalNotificationCalls::NotificationClass()
{
    static managed::Class* klass = localnotification_detail::FindOrRegister();
    return klass;
}

managed::Ref<managed::Object> LocalNotificationCalls::New()
{
    static managed::InternalCall<localnotification_detail::ObjectFn> init(
        "QuarnEngine.iOS.LocalNotification::InitWrapper");
    managed::Ref<managed::Object> notification = NotificationClass()->CreateInstance();
    if (!notification)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    init(notification.Get());
    return notification;
}

void LocalNotificationCalls::SetFireDate(managed::Object* notification, managed::DateTime date)
{
    static managed::InternalCall<localnotification_detail::SetDoubleFn> set(
        "QuarnEngine.iOS.LocalNotification::SetFireDate");
    managed::DateTime universal = date.ToUniversalTime();
    set(notification, double(universal.get_Ticks() - kReferenceDateTicks) / 10000000.0);
}

void LocalNotificationCalls::SetRepeatInterval(managed::Object* notification, int32_t calendarUnit)
{
    static managed::InternalCall<localnotification_detail::SetIntFn> set(
        "QuarnEngine.iOS.LocalNotification::set_repeatInterval");
    set(notification, calendarUnit);
}

void LocalNotificationCalls::SetAlertAction(managed::Object* notification, managed::String* text)
{
    static managed::InternalCall<localnotification_detail::SetTextFn> set(
        "QuarnEngine.iOS.LocalNotification::set_alertAction");
    set(notification, text);
}

void LocalNotificationCalls::SetAlertBody(managed::Object* notification, managed::String* text)
{
    static managed::InternalCall<localnotification_detail::SetTextFn> set(
        "QuarnEngine.iOS.LocalNotification::set_alertBody");
    set(notification, text);
}

managed::Ref<managed::Object> LocalNotificationCalls::GetUserInfo(managed::Object* notification)
{
    static managed::InternalCall<localnotification_detail::GetObjectFn> get(
        "QuarnEngine.iOS.LocalNotification::get_userInfo");
    return managed::Ref<managed::Object>(static_cast<managed::Object*>(get(notification)));
}

void LocalNotificationCalls::SetUserInfo(managed::Object* notification, managed::Object* dictionary)
{
    static managed::InternalCall<localnotification_detail::SetObjectFn> set(
        "QuarnEngine.iOS.LocalNotification::set_userInfo");
    set(notification, dictionary);
}

void LocalNotificationCalls::Schedule(managed::Object* notification)
{
    static managed::InternalCall<localnotification_detail::ObjectFn> call(
        "QuarnEngine.iOS.NotificationServices::ScheduleLocalNotification");
    call(notification);
}

void LocalNotificationCalls::Cancel(managed::Object* notification)
{
    static managed::InternalCall<localnotification_detail::ObjectFn> call(
        "QuarnEngine.iOS.NotificationServices::CancelLocalNotification");
    call(notification);
}

void LocalNotificationCalls::CancelAll()
{
    static managed::InternalCall<void (*)()> call("QuarnEngine.iOS.NotificationServices::CancelAllLocalNotifications");
    call();
}

managed::Ref<managed::Array> LocalNotificationCalls::Scheduled()
{
    NotificationClass();
    static managed::InternalCall<managed::Array* (*)()> call(
        "QuarnEngine.iOS.NotificationServices::get_scheduledLocalNotifications");
    return managed::Ref<managed::Array>(call());
}
} // namespace VelmoraNative
