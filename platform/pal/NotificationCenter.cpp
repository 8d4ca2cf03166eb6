#include "platform/pal/NotificationCenter.h"

#include <algorithm>

namespace pal
{
NotificationObserver::NotificationObserver() : m_Life(std::make_shared<Life>())
{
}

NotificationObserver::~NotificationObserver()
{
    StopObserving();
}

void NotificationObserver::StopObserving()
{
    // Waits for a delivery to this observer running on another thread.
    std::lock_guard<std::recursive_mutex> lock(m_Life->mutex);
    m_Life->alive = false;
}

NotificationCenter& NotificationCenter::Default()
{
    static NotificationCenter s_Center;
    return s_Center;
}

void NotificationCenter::DropDeadLocked()
{
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                   [](const Entry& e) { return !e.life->alive.load(); }),
                    m_Entries.end());
}

void NotificationCenter::AddObserver(NotificationObserver* observer, const char* name, const void* sender,
                                     NotificationCallback callback)
{
    if (!observer || !callback)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    DropDeadLocked();
    m_Entries.push_back(Entry{observer, observer->GetLife(), name ? name : "", sender,
                              std::make_shared<NotificationCallback>(std::move(callback))});
}

void NotificationCenter::RemoveObserver(NotificationObserver* observer, const char* name, const void* sender)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                   [&](const Entry& e) {
                                       return e.observer == observer && (!name || e.name == name) &&
                                              (!sender || e.sender == sender);
                                   }),
                    m_Entries.end());
}

void NotificationCenter::Post(const char* name, const void* object, const NotificationUserInfo* userInfo)
{
    if (!name)
        return;
    Notification note;
    note.name = name;
    note.object = object;
    note.userInfo = userInfo;
    std::vector<Entry> matching;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const Entry& e : m_Entries)
            if ((e.name.empty() || e.name == note.name) && (!e.sender || e.sender == object))
                matching.push_back(e);
    }
    for (const Entry& e : matching)
    {
        std::lock_guard<std::recursive_mutex> lock(e.life->mutex);
        if (!e.life->alive)
            continue;
        // Removed by an earlier observer of this post: not called.
        bool registered = false;
        {
            std::lock_guard<std::mutex> entries(m_Mutex);
            for (const Entry& held : m_Entries)
                if (held.callback == e.callback)
                {
                    registered = true;
                    break;
                }
        }
        if (registered)
            (*e.callback)(note);
    }
}

size_t NotificationCenter::ObserverCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    DropDeadLocked();
    return m_Entries.size();
}
} // namespace pal
