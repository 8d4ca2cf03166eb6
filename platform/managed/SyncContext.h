#pragma once
// System.Threading.SynchronizationContext: per-thread current context; Post queues a
// callback, Send runs it now. The base class posts to one background worker (the thread
// pool's stand-in); subclasses (the main thread's context) override Post and Send.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace managed
{
class Delegate;

class SynchronizationContext : public Object
{
    MANAGED_OBJECT(SynchronizationContext)
public:
    // `callback` is a SendOrPostCallback: called with (state). A null callback raises
    // ArgumentNullException ("d").
    virtual void Post(Delegate* callback, Object* state);
    virtual void Send(Delegate* callback, Object* state);
    virtual Ref<SynchronizationContext> CreateCopy();

    // The calling thread's context, or null.
    static Ref<SynchronizationContext> get_Current();
    static void SetSynchronizationContext(SynchronizationContext* context);

    // The SendOrPostCallback delegate class.
    static Class* CallbackClass();
    // Runs a callback as a worker does: managed exceptions go to the domain's
    // unhandled-exception handlers instead of unwinding.
    static void RunCallback(Delegate* callback, Object* state);
    // Waits until the background worker has run everything posted so far (for tests).
    static void DrainPosted();
};

void RegisterSynchronizationContext(Image& image);
} // namespace managed
