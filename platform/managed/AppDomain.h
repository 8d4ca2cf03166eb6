#pragma once
// System.AppDomain: the one root domain with its UnhandledException event, and
// System.UnhandledExceptionEventArgs. ReportUnhandledException is how the runtime's edges
// hand over an exception no managed code caught.
#include <cstdint>
#include "platform/managed/Delegate.h"

namespace managed
{
class UnhandledExceptionEventArgs : public Object
{
    MANAGED_OBJECT(UnhandledExceptionEventArgs)
public:
    UnhandledExceptionEventArgs(Object* exception, bool isTerminating)
        : m_Exception(exception), m_IsTerminating(isTerminating)
    {
    }
    Object* get_ExceptionObject() const { return m_Exception.Get(); }
    bool get_IsTerminating() const { return m_IsTerminating; }

private:
    Ref<Object> m_Exception;
    bool m_IsTerminating;
};

class AppDomain : public Object
{
    MANAGED_OBJECT(AppDomain)
public:
    static AppDomain* get_CurrentDomain();
    Ref<String> get_FriendlyName() const;
    // The event: UnhandledExceptionEventHandler (sender, args) delegates.
    void add_UnhandledException(Delegate* handler);
    void remove_UnhandledException(Delegate* handler);
    Ref<Delegate> GetUnhandledExceptionHandlers() const { return m_UnhandledException.Get(); }

    // Calls every handler with (the domain, args). A handler that raises is logged once and
    // the next handler still runs. Answers whether any handler was registered.
    static bool ReportUnhandledException(Object* exception, bool isTerminating);
    static Class* HandlerClass();

private:
    EventField m_UnhandledException;
};

void RegisterAppDomain(Image& image);
} // namespace managed
