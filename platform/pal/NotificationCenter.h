#pragma once
// The default notification centre: named notifications with a sending object and user info,
// delivered synchronously on the posting thread to the observers of that name and sender.
// Observers derive from NotificationObserver; one that is destroyed is dropped and never
// called again, even by a post running on another thread. The base destructor runs after the
// derived class's members are gone, so a class whose callbacks touch its own members while
// other threads may post calls StopObserving() first in its own destructor.
#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pal
{
typedef std::map<std::string, std::any> NotificationUserInfo;

struct Notification
{
    std::string name;
    const void* object = nullptr;               // the sender; may be null
    const NotificationUserInfo* userInfo = nullptr; // may be null; valid during delivery only
};

typedef std::function<void(const Notification&)> NotificationCallback;

class NotificationObserver
{
public:
    NotificationObserver();
    virtual ~NotificationObserver();
    NotificationObserver(const NotificationObserver&) = delete;
    NotificationObserver& operator=(const NotificationObserver&) = delete;

    // From now on no centre calls this observer; waits for a call running on another thread.
    void StopObserving();

    // Shared with every centre that holds the observer.
    struct Life
    {
        std::recursive_mutex mutex; // held while the observer is called and while it dies
        std::atomic<bool> alive{true};
    };
    const std::shared_ptr<Life>& GetLife() const { return m_Life; }

private:
    std::shared_ptr<Life> m_Life;
};

class NotificationCenter
{
public:
    static NotificationCenter& Default();

    // name empty: every notification; sender null: any sender. The same observer may register
    // several times; each registration is called.
    void AddObserver(NotificationObserver* observer, const char* name, const void* sender,
                     NotificationCallback callback);
    // name null: every name; sender null: every sender.
    void RemoveObserver(NotificationObserver* observer, const char* name = nullptr, const void* sender = nullptr);
    void Post(const char* name, const void* object = nullptr, const NotificationUserInfo* userInfo = nullptr);
    // Registrations held (dead observers are dropped first).
    size_t ObserverCount();

private:
    struct Entry
    {
        NotificationObserver* observer;
        std::shared_ptr<NotificationObserver::Life> life;
        std::string name;
        const void* sender;
        std::shared_ptr<NotificationCallback> callback;
    };
    void DropDeadLocked();

    std::mutex m_Mutex;
    std::vector<Entry> m_Entries;
};
} // namespace pal
