#pragma once
// Module start-up registration. Each module registers, from a static initialiser, an initialise
// and clean-up pair with an order number; the engine runtime runs the initialise functions
// sorted by order and, at shutdown, the clean-up functions in reverse table order.
#include <cstdint>

typedef void RuntimeInitializeCallback(void* userData);

struct RuntimeInitializeRecord
{
    int32_t order;
    void* userData;
    RuntimeInitializeCallback* initialize;
    RuntimeInitializeCallback* cleanup;
    bool done;
};

// The table behind RegisterRuntimeInitializeAndCleanup. Constant-initialised, so static
// initialisers of any translation unit may register before main. Tests use their own instance.
class RuntimeInitializeTable
{
public:
    static const int32_t kMaxRecords = 500;

    constexpr RuntimeInitializeTable() : m_Records{}, m_Count(0) {}

    // Appends a record. A full table logs the limit message and ends the process with -1.
    void Register(RuntimeInitializeCallback* initialize, RuntimeInitializeCallback* cleanup, int32_t order,
                  void* userData);
    void ExecuteInitializations();
    void ExecuteCleanup();

    int32_t GetCount() const { return m_Count; }
    const RuntimeInitializeRecord& GetRecord(int32_t i) const { return m_Records[i]; }

private:
    RuntimeInitializeRecord m_Records[kMaxRecords];
    int32_t m_Count;
};

class RegisterRuntimeInitializeAndCleanup
{
public:
    typedef RuntimeInitializeCallback CallbackFunction;

    // The usual form in a module: a static object whose construction registers the pair.
    RegisterRuntimeInitializeAndCleanup(CallbackFunction* initialize, CallbackFunction* cleanup, int32_t order = 0,
                                        void* userData = nullptr);

    static void Register(CallbackFunction* initialize, CallbackFunction* cleanup, int32_t order, void* userData);
    // Runs the initialise functions not yet done, sorted by order (not stable); records added by
    // an initialise function are reached in the same pass, in registration order.
    static void ExecuteInitializations();
    // Runs every clean-up function from the last record to the first; the table keeps its records.
    static void ExecuteCleanup();

    static RuntimeInitializeTable& GetTable();
};
