#include "framework/net/ConnectionEvents.h"

#include <algorithm>
#include <cstring>
#include "framework/net/TcpMessageClient.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
void ConnectionMessageAdapter::OnMessage(managed::Array* frame, int32_t length)
{
    if (!handler)
        return;
    const int64_t available = frame != nullptr ? int64_t(frame->GetLength()) : 0;
    const int64_t n = std::clamp<int64_t>(length, 0, available);
    managed::Ref<managed::Array> message = managed::Array::New(managed::Corlib().byte, n);
    if (n > 0)
        std::memcpy(message->Data<uint8_t>(), frame->Data<uint8_t>(), size_t(n));
    void* args[] = {message.Get()};
    handler->Call(args);
}

managed::Ref<ConnectionMessageAdapter> ConnectionEvents::AddMessageListener(TcpMessageClient* connection,
                                                                            managed::Delegate* handler)
{
    if (connection == nullptr)
        managed::ThrowNullReference();
    managed::Ref<ConnectionMessageAdapter> adapter = managed::New<ConnectionMessageAdapter>();
    adapter->handler = handler;
    adapter->connection = connection;
    ConnectionMessageAdapter* raw = adapter.Get();
    // The connection's list holds the adapter alive until it is removed.
    managed::Ref<ConnectionMessageAdapter> held(adapter);
    adapter->handle = connection->add_MessageReceived(
        [held, raw](managed::Array* frame, int32_t length) { (void)held; raw->OnMessage(frame, length); });
    return adapter;
}

void ConnectionEvents::RemoveMessageListener(TcpMessageClient* connection, ConnectionMessageAdapter* adapter)
{
    if (connection == nullptr || adapter == nullptr || adapter->handle == 0 || adapter->connection != connection)
        return;
    const uint64_t handle = adapter->handle;
    adapter->handle = 0;
    connection->remove_MessageReceived(handle);
}

managed::Ref<managed::Delegate> ConnectionEvents::AddClosedListener(TcpMessageClient* connection, managed::Delegate* handler)
{
    if (connection == nullptr)
        managed::ThrowNullReference();
    connection->AddClosedDelegate(handler);
    return managed::Ref<managed::Delegate>(handler);
}

void ConnectionEvents::RemoveClosedListener(TcpMessageClient* connection, managed::Delegate* handler)
{
    if (connection != nullptr)
        connection->RemoveClosedDelegate(handler);
}

managed::Class* RegisterConnectionMessageAdapterClass()
{
    static managed::Class* klass = managed::ClassBuilder<ConnectionMessageAdapter>(
                                       *managed::GetOrCreateImage("VelmoraRuntime.dll"), "VelmoraRuntime", "ConnectionMessageAdapter")
                                       .Get();
    return klass;
}
} // namespace VelmoraRuntime
