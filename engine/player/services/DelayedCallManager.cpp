#include "engine/player/services/DelayedCallManager.h"

#include <cmath>
#include <iterator>
#include <set>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/LabelAllocator.h"
#include "engine/player/input/TimeManager.h"

// Named, not anonymous: DelayedCallManager::Calls is declared in a header and orders by it.
namespace delayed_call_detail
{
struct CallEarlier
{
    bool operator()(const DelayedCall& a, const DelayedCall& b) const { return a.time < b.time; }
};
} // namespace delayed_call_detail
using delayed_call_detail::CallEarlier;

namespace
{

// The script side refuses the same rates with this message.
const float kMinimumRepeatRate = 0.00001f;

Object* ProduceDelayedCallManager(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) DelayedCallManager(label);
}

void RegisterDelayedCallManagerClass(void*)
{
    DelayedCallManager::RegisterClassImplementation();
}
} // namespace

static RegisterRuntimeInitializeAndCleanup s_DelayedCallManagerClassRegistration(RegisterDelayedCallManagerClass,
                                                                                 nullptr);

// std::multiset inserts an element equal to existing ones after them, which is the order
// the calls need.
struct DelayedCallManager::Calls
{
    typedef std::multiset<DelayedCall, CallEarlier, LabelAllocator<DelayedCall, kMemManager>> Set;
    Set set;
    // The call the running update looks at next; end() when idle.
    Set::iterator next;

    Calls() : next(set.end()) {}

    // Erases a call, first stepping the update's cursor past it.
    void Erase(Set::iterator it)
    {
        if (next == it)
            ++next;
        set.erase(it);
    }
};

DelayedCallManager::DelayedCallManager(MemLabelId label)
    : GlobalGameManager(label), m_Calls(QUARN_NEW(Calls, kMemManager)()), m_UpdateCounter(0), m_TimeManager(nullptr)
{
}

DelayedCallManager::~DelayedCallManager()
{
    // ClearAll has normally run from CleanupBeforeDestroy; what remains is freed without calls.
    QUARN_DELETE(m_Calls, kMemManager);
}

void DelayedCallManager::CleanupBeforeDestroy()
{
    ClearAll();
    GlobalGameManager::CleanupBeforeDestroy();
}

const Type* DelayedCallManager::GetTypeRecord() const
{
    return &TypeStorage::DelayedCallManager;
}

const Type* DelayedCallManager::GetTypeStatic()
{
    return &TypeStorage::DelayedCallManager;
}

void DelayedCallManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProduceDelayedCallManager;
    implementation.size = int32_t(sizeof(DelayedCallManager));
    SetClassImplementation(TypeStorage::DelayedCallManager, implementation);
}

const TimeManager& DelayedCallManager::Time() const
{
    return m_TimeManager != nullptr ? *m_TimeManager : GetTimeManager();
}

double DelayedCallManager::GetBaseTime(int32_t modeMask) const
{
    const TimeManager& time = Time();
    const bool fixed = (modeMask & kRunFixedFrameRate) != 0;
    const bool dynamic = (modeMask & kRunDynamicFrameRate) != 0;
    if (fixed && dynamic)
        return std::min(time.GetFixedTime(), time.GetFrameClock().time);
    if (fixed)
        return time.GetFixedTime();
    if (dynamic)
        return time.GetFrameClock().time;
    return time.GetCurTime();
}

bool DelayedCallManager::CallDelayed(DelayedCallFunction callback, int32_t objectInstanceID, void* userData,
                                     DelayedCallCleanup cleanup, int32_t modeMask, float delaySeconds,
                                     float repeatRate)
{
    // A rate that is negative, NaN or too small to advance the due time would keep the call
    // due for ever within one update.
    if (repeatRate != 0.0f && !(repeatRate > kMinimumRepeatRate))
    {
        ErrorString("Invoke repeat rate has to be larger than 0.00001F)");
        if (cleanup != nullptr)
            cleanup(userData);
        return false;
    }

    DelayedCall call;
    call.time = GetBaseTime(modeMask) + double(delaySeconds);
    call.frame = (modeMask & kWaitForNextFrame) != 0 ? Time().GetFrameCount() + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeat = repeatRate != 0.0f;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
    call.objectInstanceID = objectInstanceID;
    call.modeMask = modeMask;
    call.timeStamp = m_UpdateCounter;
    m_Calls->set.insert(call);
    return true;
}

namespace
{
struct PendingCleanup
{
    DelayedCallCleanup cleanup;
    void* userData;
};
} // namespace

// Removes the matching calls first and runs their cleanups afterwards, so that a cleanup
// that schedules or cancels calls never meets a half-walked set.
template <typename Matches>
void DelayedCallManager::RemoveCalls(Matches matches)
{
    dynamic_array<PendingCleanup> cleanups(kMemTempAlloc);
    Calls::Set& set = m_Calls->set;
    for (Calls::Set::iterator it = set.begin(); it != set.end();)
    {
        Calls::Set::iterator current = it++;
        if (!matches(*current))
            continue;
        if (current->cleanup != nullptr)
            cleanups.push_back(PendingCleanup{current->cleanup, current->userData});
        m_Calls->Erase(current);
    }
    for (const PendingCleanup& pending : cleanups)
        pending.cleanup(pending.userData);
}

void DelayedCallManager::CancelCallDelayed(int32_t objectInstanceID, DelayedCallFunction callback,
                                           ShouldCancelCall match, void* matchData)
{
    RemoveCalls([&](const DelayedCall& call) {
        return call.objectInstanceID == objectInstanceID && call.callback == callback &&
               (match == nullptr || match(call.userData, matchData));
    });
}

void DelayedCallManager::CancelCallDelayed(int32_t objectInstanceID, DelayedCallFunction callbackA,
                                           DelayedCallFunction callbackB)
{
    RemoveCalls([&](const DelayedCall& call) {
        return call.objectInstanceID == objectInstanceID && (call.callback == callbackA || call.callback == callbackB);
    });
}

bool DelayedCallManager::HasDelayedCall(int32_t objectInstanceID, DelayedCallFunction callback,
                                        ShouldCancelCall match, void* matchData) const
{
    for (const DelayedCall& call : m_Calls->set)
    {
        if (call.objectInstanceID == objectInstanceID && call.callback == callback &&
            (match == nullptr || match(call.userData, matchData)))
            return true;
    }
    return false;
}

void DelayedCallManager::Update(int32_t modeMask)
{
    ++m_UpdateCounter;
    const TimeManager& timeManager = Time();
    const double now = timeManager.GetCurTime();
    const int32_t frame = timeManager.GetFrameCount();

    Calls& calls = *m_Calls;
    calls.next = calls.set.begin();
    while (calls.next != calls.set.end() && calls.next->time <= now)
    {
        Calls::Set::iterator it = calls.next++;
        const DelayedCall& call = *it;
        if ((call.modeMask & modeMask) == 0 || call.timeStamp == m_UpdateCounter || frame < call.frame)
            continue;

        Object* object = FindObjectInInstanceIDMap(call.objectInstanceID);
        if (object != nullptr && call.repeat)
        {
            DelayedCall again = call;
            again.time = call.time + double(call.repeatRate);
            // At very large times the rate may no longer change the double.
            if (!(again.time > call.time))
                again.time = std::nextafter(call.time, HUGE_VAL);
            if ((call.modeMask & kWaitForNextFrame) != 0)
                again.frame = frame + 1;
            Calls::Set::iterator inserted = calls.set.insert(again);
            // A copy still due this update that lies before the cursor is met next, so a
            // short rate runs several times per update.
            if (calls.next == calls.set.end() || again.time < calls.next->time)
                calls.next = inserted;
            calls.Erase(it);
            again.callback(object, again.userData);
        }
        else if (object != nullptr)
        {
            DelayedCall copy = call;
            calls.Erase(it);
            int result = copy.callback(object, copy.userData);
            if (copy.cleanup != nullptr && result == 1)
                copy.cleanup(copy.userData);
        }
        else
        {
            DelayedCall copy = call;
            calls.Erase(it);
            if (copy.cleanup != nullptr)
                copy.cleanup(copy.userData);
        }
    }
    calls.next = calls.set.end();
}

void DelayedCallManager::ClearAll()
{
    Calls::Set local;
    local.swap(m_Calls->set);
    m_Calls->next = m_Calls->set.end();
    for (const DelayedCall& call : local)
    {
        if ((call.modeMask & kRunOnClearAll) != 0)
        {
            Object* object = FindObjectInInstanceIDMap(call.objectInstanceID);
            if (object != nullptr)
                call.callback(object, call.userData);
        }
        if (call.cleanup != nullptr)
            call.cleanup(call.userData);
    }
    local.clear();
    // Calls scheduled by those callbacks are dropped with their cleanups.
    while (!m_Calls->set.empty())
    {
        local.swap(m_Calls->set);
        for (const DelayedCall& call : local)
            if (call.cleanup != nullptr)
                call.cleanup(call.userData);
        local.clear();
    }
}

size_t DelayedCallManager::GetCallCount() const
{
    return m_Calls->set.size();
}

const DelayedCall* DelayedCallManager::GetCallAt(size_t index) const
{
    if (index >= m_Calls->set.size())
        return nullptr;
    return &*std::next(m_Calls->set.begin(), ptrdiff_t(index));
}

DelayedCallManager* GetDelayedCallManagerPtr()
{
    return static_cast<DelayedCallManager*>(GetGameManager(kDelayedCallManagerSlot));
}

DelayedCallManager& GetDelayedCallManager()
{
    return *GetDelayedCallManagerPtr();
}

namespace
{
int DestroyDelayedObject(Object* object, void*)
{
    DestroyObjectImmediate(object);
    return 0;
}
} // namespace

void DestroyObjectDelayed(Object* object, float delaySeconds)
{
    if (object == nullptr)
        return;
    GetDelayedCallManager().CallDelayed(DestroyDelayedObject, object->GetInstanceID(), nullptr, nullptr,
                                        kRunFixedFrameRate | kRunDynamicFrameRate | kRunOnClearAll, delaySeconds,
                                        0.0f);
}
