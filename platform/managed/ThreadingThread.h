#pragma once
// System.Threading.Thread (C++ ManagedThread, so as not to clash with the engine's Thread):
// the calling thread's object with its managed thread id (1, 2, ... in order of first
// use), name and background flag; Sleep; and threads started from a ThreadStart delegate.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include "platform/managed/Runtime.h"

namespace managed
{
class Delegate;

class ManagedThread : public Object
{
    MANAGED_OBJECT(ManagedThread)
public:
    ManagedThread() = default;
    ~ManagedThread() override;

    // new Thread(ThreadStart): a null delegate raises ArgumentNullException ("start").
    static Ref<ManagedThread> Create(Delegate* start);
    // The calling thread's object (made on first use).
    static ManagedThread* get_CurrentThread();
    static void Sleep(int32_t millisecondsTimeout);
    static bool YieldThread();

    int32_t get_ManagedThreadId() const { return m_Id; }
    Ref<String> get_Name() const;
    // A name is set once; a second set raises InvalidOperationException.
    void set_Name(const String* name);
    bool get_IsBackground() const;
    void set_IsBackground(bool value);
    bool get_IsAlive() const;

    // Runs the delegate on a new thread; a second Start raises ThreadStateException. An
    // exception the delegate raises goes to the domain's unhandled-exception handlers.
    void Start();
    void Join();
    bool JoinTimeout(int32_t millisecondsTimeout);

private:
    void Run();
    int32_t m_Id = 0;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Finished;
    Ref<Delegate> m_Start;
    std::u16string m_Name;
    bool m_NameSet = false;
    bool m_Background = false;
    bool m_Started = false;
    bool m_Done = false;
    bool m_IsCurrentRecord = false; // made for a running thread, not started here
    std::thread m_Thread;
};

void RegisterThread(Image& image);
} // namespace managed
