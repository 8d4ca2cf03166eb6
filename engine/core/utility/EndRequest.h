#pragma once
// The process's end asked for (the end signal): the frame's heavy steps look at it between their
// units of work and leave what remains queued for a later frame, so that the main thread answers
// the end within its time (an end not answered in time ends the process without its clean-up).
// The program sets the query (the client: its end-signal watcher's request); null: never asked.
#include <atomic>

namespace endrequest_detail
{
inline std::atomic<bool (*)()> g_Query{nullptr};
}

inline void SetEndRequestQuery(bool (*query)())
{
    endrequest_detail::g_Query.store(query);
}

inline bool EndIsRequested()
{
    bool (*query)() = endrequest_detail::g_Query.load();
    return query != nullptr && query();
}
