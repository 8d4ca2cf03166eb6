#include "framework/native/NativeNotifications.h"

#include "framework/native/LocalNotificationCalls.h"
#include "framework/native/NativeTypes.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Collections.h"
#include "platform/managed/DateTime.h"
#include "platform/managed/NonGenericCollections.h"

namespace VelmoraNative
{
namespace nativenotifications_detail
{
// The file time as a date-time without zone kind (local time to the fire-date setter).
managed::DateTime FireDate(int64_t fireTime)
{
    if (fireTime < 0 || fireTime > managed::DateTime::kMaxTicks - NativeNotifications::kFileTimeOffsetTicks)
    {
        managed::Ref<managed::Exception> e = managed::NewException(
            managed::GetCorlib(), "System", "ArgumentOutOfRangeException", "Not a valid Win32 FileTime.");
        if (e)
            e->m_ParamName = managed::String::NewUTF8("fileTime");
        managed::Raise(e);
    }
    return managed::DateTime(fireTime + NativeNotifications::kFileTimeOffsetTicks, managed::kDateTimeKindUnspecified);
}

void ScheduleWith(int32_t id, int64_t fireTime, int32_t repeatInterval, managed::String* action,
                  managed::String* body)
{
    managed::DateTime date = FireDate(fireTime);
    managed::Ref<managed::Object> notification = LocalNotificationCalls::New();
    LocalNotificationCalls::SetFireDate(notification.Get(), date);
    if (repeatInterval != 0)
        LocalNotificationCalls::SetRepeatInterval(notification.Get(), repeatInterval);
    LocalNotificationCalls::SetAlertAction(notification.Get(), action);
    LocalNotificationCalls::SetAlertBody(notification.Get(), body);
    managed::Ref<managed::Hashtable> userInfo = managed::New<managed::Hashtable>();
    if (!userInfo)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    managed::Ref<managed::String> key = managed::String::NewUTF8(NativeNotifications::kIdKey);
    userInfo->Add(key.Get(), managed::Box<int32_t>(id).Get());
    LocalNotificationCalls::SetUserInfo(notification.Get(), userInfo.Get());
    LocalNotificationCalls::Schedule(notification.Get());
}
} // namespace nativenotifications_detail

const char* const NativeNotifications::kIdKey = "VelmoraNotificationID";

int32_t NativeNotifications::RepeatIntervalFor(int32_t index)
{
    static const int32_t kUnits[9] = {2, 4, 8, 16, 32, 64, 128, 256, 2048};
    return uint32_t(index) < 9u ? kUnits[index] : 0;
}

void NativeNotifications::Schedule(int32_t id, int64_t fireTime, managed::String* action, managed::String* body)
{
    nativenotifications_detail::ScheduleWith(id, fireTime, 0, action, body);
}

void NativeNotifications::ScheduleRepeating(int32_t id, int64_t fireTime, int32_t repeatIndex, managed::String* action,
                                            managed::String* body)
{
    nativenotifications_detail::ScheduleWith(id, fireTime, RepeatIntervalFor(repeatIndex), action, body);
}

void NativeNotifications::Cancel(int32_t id)
{
    managed::Ref<managed::Array> scheduled = LocalNotificationCalls::Scheduled();
    if (!scheduled)
        return;
    managed::Ref<managed::String> key = managed::String::NewUTF8(kIdKey);
    for (uint64_t i = 0; i < scheduled->GetLength(); ++i)
    {
        managed::Object* notification = scheduled->GetRef(int64_t(i));
        if (notification == nullptr)
            continue;
        managed::Ref<managed::Object> info = LocalNotificationCalls::GetUserInfo(notification);
        auto* dictionary = dynamic_cast<managed::IDictionary*>(info.Get());
        if (dictionary == nullptr || !dictionary->ContainsObject(key.Get()))
            continue;
        managed::Ref<managed::Object> value = dictionary->GetItemObject(key.Get());
        if (!value)
            managed::ThrowNullReference();
        if (value->GetClass() != managed::Corlib().int32)
            managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
        if (managed::Unbox<int32_t>(value.Get()) == id)
            LocalNotificationCalls::Cancel(notification);
    }
}

void NativeNotifications::CancelAll(int32_t)
{
    LocalNotificationCalls::CancelAll();
}

managed::Class* RegisterNativeNotificationsClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage(kNativeAssembly);
        managed::Class* k = image->FindClass(kNativeNamespace, "NativeNotifications");
        if (k == nullptr)
            k = managed::CreateClass(image, kNativeNamespace, "NativeNotifications");
        k->flags |= managed::kClassSealed | managed::kClassAbstract;
        managed::AddMethod(k, "Schedule", &NativeNotifications::Schedule);
        managed::AddMethod(k, "ScheduleRepeating", &NativeNotifications::ScheduleRepeating);
        managed::AddMethod(k, "Cancel", &NativeNotifications::Cancel);
        managed::AddMethod(k, "CancelAll", &NativeNotifications::CancelAll);
        return k;
    }();
    return klass;
}
} // namespace VelmoraNative
