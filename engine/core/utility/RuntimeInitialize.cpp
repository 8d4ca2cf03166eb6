#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/core/log/Log.h"
#include <algorithm>
#include <cstdlib>

namespace
{
constinit RuntimeInitializeTable s_RuntimeInitializeTable;
} // namespace

void RuntimeInitializeTable::Register(RuntimeInitializeCallback* initialize, RuntimeInitializeCallback* cleanup,
                                      int32_t order, void* userData)
{
    if (m_Count >= kMaxRecords)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "RegisterRuntimeInitializeAndCleanup::Register has reached the limit %d MaxLimit %d",
                            m_Count, kMaxRecords);
        std::exit(-1);
    }
    RuntimeInitializeRecord& r = m_Records[m_Count++];
    r.order = order;
    r.userData = userData;
    r.initialize = initialize;
    r.cleanup = cleanup;
    r.done = false;
}

void RuntimeInitializeTable::ExecuteInitializations()
{
    std::sort(m_Records, m_Records + m_Count,
              [](const RuntimeInitializeRecord& a, const RuntimeInitializeRecord& b) { return a.order < b.order; });
    // The count is read again after every call: an initialise function may register more.
    for (int32_t i = 0; i < m_Count; ++i)
    {
        RuntimeInitializeRecord& r = m_Records[i];
        if (r.initialize != nullptr && !r.done)
        {
            r.initialize(r.userData);
            m_Records[i].done = true;
        }
    }
}

void RuntimeInitializeTable::ExecuteCleanup()
{
    for (int32_t i = m_Count - 1; i >= 0; --i)
    {
        const RuntimeInitializeRecord& r = m_Records[i];
        if (r.cleanup != nullptr)
            r.cleanup(r.userData);
    }
}

RegisterRuntimeInitializeAndCleanup::RegisterRuntimeInitializeAndCleanup(CallbackFunction* initialize,
                                                                         CallbackFunction* cleanup, int32_t order,
                                                                         void* userData)
{
    Register(initialize, cleanup, order, userData);
}

void RegisterRuntimeInitializeAndCleanup::Register(CallbackFunction* initialize, CallbackFunction* cleanup,
                                                   int32_t order, void* userData)
{
    s_RuntimeInitializeTable.Register(initialize, cleanup, order, userData);
}

void RegisterRuntimeInitializeAndCleanup::ExecuteInitializations()
{
    s_RuntimeInitializeTable.ExecuteInitializations();
}

void RegisterRuntimeInitializeAndCleanup::ExecuteCleanup()
{
    s_RuntimeInitializeTable.ExecuteCleanup();
}

RuntimeInitializeTable& RegisterRuntimeInitializeAndCleanup::GetTable()
{
    return s_RuntimeInitializeTable;
}
