#pragma once
// The single destination of the framework's log channels: hands each record to every
// registered listener in the order they were added or, with none registered, writes the
// message and context to the engine log (level 2 a warning, 3 an error, any other a plain
// message). A listener's exception ends that record's delivery and reaches the caller.
//
// Records come from I/O and finaliser threads while listeners change on the main thread, so
// the list is a snapshot replaced whole under a lock: a record goes to the listeners
// registered when its delivery started, and a listener may add or remove listeners while it
// is called (the change applies from the next record).
#include <cstdint>
#include <mutex>
#include "framework/logging/LogItem.h"

namespace managed
{
class Array;
}

namespace VelmoraRuntime
{
class LogSink : public managed::Object
{
    MANAGED_OBJECT(LogSink)
public:
    LogSink() = default;

    void Log(const LogItem& item);
    // The name the channel side uses for the same operation.
    void Dispatch(const LogItem& item) { Log(item); }
    // The same listener may be added twice and then receives each record twice.
    void AddListener(LogListener* listener);
    // Removes the first occurrence; false when it was not registered.
    bool RemoveListener(LogListener* listener);
    void ClearListeners();
    int32_t GetListenerCount();

private:
    managed::Ref<managed::Array> Snapshot();
    std::mutex m_Lock;
    // Immutable once published; null or empty: no listener.
    managed::Ref<managed::Array> m_Listeners;
};

// The dispatcher the channels hold.
typedef LogSink LogDispatcher;
} // namespace VelmoraRuntime
