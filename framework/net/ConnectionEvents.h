#pragma once
// Script adapters for the socket connection's two events: a message listener hands each
// complete message to its handler as one byte array of exactly the message's length (the Lua
// bridge passes it on as a binary string); closed listeners are the connection's own. Main thread.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Class;
class Delegate;
} // namespace managed

namespace VelmoraRuntime
{
class TcpMessageClient;

// Subscribed to one connection's message event; its handler gets (message bytes).
class ConnectionMessageAdapter : public managed::Object
{
    MANAGED_OBJECT(ConnectionMessageAdapter)
public:
    // The event's (frame, length): the first length bytes (0 when negative, at most the frame).
    void OnMessage(managed::Array* frame, int32_t length);

    managed::Ref<managed::Delegate> handler;
    // Which connection it is subscribed to (identity only: the connection holds the adapter).
    const TcpMessageClient* connection = nullptr;
    uint64_t handle = 0;
};

struct ConnectionEvents
{
    static managed::Ref<ConnectionMessageAdapter> AddMessageListener(TcpMessageClient* connection, managed::Delegate* handler);
    // An adapter that was never added (or of another connection) changes nothing.
    static void RemoveMessageListener(TcpMessageClient* connection, ConnectionMessageAdapter* adapter);
    static managed::Ref<managed::Delegate> AddClosedListener(TcpMessageClient* connection, managed::Delegate* handler);
    static void RemoveClosedListener(TcpMessageClient* connection, managed::Delegate* handler);
};

// The adapter's class record in "VelmoraRuntime.dll".
managed::Class* RegisterConnectionMessageAdapterClass();
} // namespace VelmoraRuntime
