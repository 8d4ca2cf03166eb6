// System.Threading.Monitor. Each locked object gets a record (owner, recursion count, the
// queue of waiters) from a table; the record goes when its last user leaves.
#include "platform/managed/Monitor.h"
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace monitor_detail
{
struct Waiter
{
    bool pulsed = false;
};

struct Record
{
    std::mutex mutex;
    std::condition_variable entered; // the lock became free
    std::condition_variable pulsed;  // a waiter was pulsed
    std::thread::id owner;
    int32_t recursion = 0;
    // Threads holding, entering or waiting: the record lives while this is above zero.
    int32_t users = 0;
    std::list<Waiter*> waiters;
};

struct Table
{
    std::mutex mutex;
    std::unordered_map<const Object*, Record*> records;
};

Table& GetTable()
{
    static Table* table = new Table();
    return *table;
}

Record* Acquire(const Object* obj)
{
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    Record*& r = t.records[obj];
    if (r == nullptr)
        r = new Record();
    ++r->users;
    return r;
}

// A record the thread may not hold a use of (Exit, Pulse): null when none exists.
Record* Find(const Object* obj)
{
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.records.find(obj);
    if (it == t.records.end())
        return nullptr;
    ++it->second->users;
    return it->second;
}

void ReleaseUse(const Object* obj, Record* r, int32_t uses = 1)
{
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    r->users -= uses;
    if (r->users == 0)
    {
        t.records.erase(obj);
        delete r;
    }
}

void CheckObject(Object* obj)
{
    if (obj == nullptr)
        RaiseArgumentNull("obj");
}

[[noreturn]] void RaiseNotOwner()
{
    RaiseCorlibException("System.Threading", "SynchronizationLockException", "SystemException",
                         "Object synchronization method was called from an unsynchronized block of code.");
}

void CheckTimeout(int32_t millisecondsTimeout)
{
    if (millisecondsTimeout < -1)
        RaiseArgumentOutOfRange("millisecondsTimeout", "Number must be either non-negative and less than or equal to Int32.MaxValue or -1.");
}

// Takes the lock on a record the thread has a use of. The use stays while the lock is held.
bool Lock(Record* r, int32_t millisecondsTimeout, bool& wasOwner)
{
    std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(r->mutex);
    wasOwner = r->owner == me;
    if (wasOwner)
    {
        ++r->recursion;
        return true;
    }
    auto free = [&] { return r->owner == std::thread::id(); };
    if (millisecondsTimeout < 0)
        r->entered.wait(lock, free);
    else if (!r->entered.wait_for(lock, std::chrono::milliseconds(millisecondsTimeout), free))
        return false;
    r->owner = me;
    r->recursion = 1;
    return true;
}

bool EnterFor(Object* obj, int32_t millisecondsTimeout)
{
    CheckObject(obj);
    CheckTimeout(millisecondsTimeout);
    Record* r = Acquire(obj);
    bool wasOwner = false;
    bool taken = Lock(r, millisecondsTimeout, wasOwner);
    // A re-entry or a failed try gives its use back; the first entry keeps one until Exit.
    if (wasOwner || !taken)
        ReleaseUse(obj, r);
    return taken;
}

// The record of a lock the calling thread holds, with a use taken; raises otherwise.
Record* OwnedRecord(Object* obj)
{
    CheckObject(obj);
    Record* r = Find(obj);
    if (r == nullptr)
        RaiseNotOwner();
    bool owner;
    {
        std::lock_guard<std::mutex> lock(r->mutex);
        owner = r->owner == std::this_thread::get_id();
    }
    if (!owner)
    {
        ReleaseUse(obj, r);
        RaiseNotOwner();
    }
    return r;
}

bool WaitFor(Object* obj, int32_t millisecondsTimeout)
{
    CheckTimeout(millisecondsTimeout);
    Record* r = OwnedRecord(obj);
    Waiter self;
    bool pulsed;
    {
        std::unique_lock<std::mutex> lock(r->mutex);
        int32_t recursion = r->recursion;
        r->waiters.push_back(&self);
        r->owner = std::thread::id();
        r->recursion = 0;
        r->entered.notify_one();
        auto signalled = [&] { return self.pulsed; };
        if (millisecondsTimeout < 0)
            r->pulsed.wait(lock, signalled);
        else
            r->pulsed.wait_for(lock, std::chrono::milliseconds(millisecondsTimeout), signalled);
        pulsed = self.pulsed;
        if (!pulsed)
            r->waiters.remove(&self);
        r->entered.wait(lock, [&] { return r->owner == std::thread::id(); });
        r->owner = std::this_thread::get_id();
        r->recursion = recursion;
    }
    ReleaseUse(obj, r); // the use OwnedRecord took; the holder's own use remains
    return pulsed;
}

void PulseSome(Object* obj, bool all)
{
    Record* r = OwnedRecord(obj);
    {
        std::lock_guard<std::mutex> lock(r->mutex);
        while (!r->waiters.empty())
        {
            r->waiters.front()->pulsed = true;
            r->waiters.pop_front();
            if (!all)
                break;
        }
        r->pulsed.notify_all();
    }
    ReleaseUse(obj, r);
}

void EnterTakenRef(Object* obj, bool& lockTaken)
{
    Monitor::EnterTaken(obj, lockTaken);
}
} // namespace monitor_detail

void Monitor::Enter(Object* obj)
{
    monitor_detail::EnterFor(obj, -1);
}

void Monitor::EnterTaken(Object* obj, bool& lockTaken)
{
    if (lockTaken)
        RaiseArgument("The lockTaken argument must be set to false before calling this method.", "lockTaken");
    monitor_detail::EnterFor(obj, -1);
    lockTaken = true;
}

bool Monitor::TryEnter(Object* obj)
{
    return monitor_detail::EnterFor(obj, 0);
}

bool Monitor::TryEnterTimeout(Object* obj, int32_t millisecondsTimeout)
{
    return monitor_detail::EnterFor(obj, millisecondsTimeout);
}

void Monitor::Exit(Object* obj)
{
    monitor_detail::Record* r = monitor_detail::OwnedRecord(obj);
    bool released;
    {
        std::lock_guard<std::mutex> lock(r->mutex);
        released = --r->recursion == 0;
        if (released)
        {
            r->owner = std::thread::id();
            r->entered.notify_one();
        }
    }
    // The use OwnedRecord took, and on the last exit the holder's use too.
    monitor_detail::ReleaseUse(obj, r, released ? 2 : 1);
}

bool Monitor::IsEntered(Object* obj)
{
    monitor_detail::CheckObject(obj);
    monitor_detail::Record* r = monitor_detail::Find(obj);
    if (r == nullptr)
        return false;
    bool owner;
    {
        std::lock_guard<std::mutex> lock(r->mutex);
        owner = r->owner == std::this_thread::get_id();
    }
    monitor_detail::ReleaseUse(obj, r);
    return owner;
}

bool Monitor::Wait(Object* obj)
{
    return monitor_detail::WaitFor(obj, -1);
}

bool Monitor::WaitTimeout(Object* obj, int32_t millisecondsTimeout)
{
    return monitor_detail::WaitFor(obj, millisecondsTimeout);
}

void Monitor::Pulse(Object* obj)
{
    monitor_detail::PulseSome(obj, false);
}

void Monitor::PulseAll(Object* obj)
{
    monitor_detail::PulseSome(obj, true);
}

size_t Monitor::GetRecordCount()
{
    monitor_detail::Table& t = monitor_detail::GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.records.size();
}

void RegisterMonitor(Image& image)
{
    Class* c = CreateClass(&image, "System.Threading", "Monitor");
    c->parent = Corlib().object;
    c->flags = kClassAbstract | kClassSealed;
    AddMethod(c, "Enter", &Monitor::Enter);
    AddMethod(c, "Enter", &monitor_detail::EnterTakenRef);
    AddMethod(c, "TryEnter", &Monitor::TryEnter);
    AddMethod(c, "TryEnter", &Monitor::TryEnterTimeout);
    AddMethod(c, "Exit", &Monitor::Exit);
    AddMethod(c, "IsEntered", &Monitor::IsEntered);
    AddMethod(c, "Wait", &Monitor::Wait);
    AddMethod(c, "Wait", &Monitor::WaitTimeout);
    AddMethod(c, "Pulse", &Monitor::Pulse);
    AddMethod(c, "PulseAll", &Monitor::PulseAll);
}
} // namespace managed
