#include "engine/player/services/ObjectUserList.h"

#include "engine/object/MessageHandler.h"
#include "engine/object/Object.h"

void ObjectUserPointer::Disconnect()
{
    if (m_List != nullptr)
        m_List->RemoveEntry(m_Index);
    m_List = nullptr;
    m_Index = -1;
}

void ObjectUserPointer::Set(ObjectUserList& target)
{
    target.ConnectPointer(*this);
}

void ObjectUserList::Connect(ObjectUserList& other)
{
    // The mirror's position is taken after the first append, so that a list linked to itself
    // also gets two entries that point at each other.
    const int32_t first = int32_t(m_Entries.size());
    m_Entries.push_back(UserListEntry{&other, -1});
    const int32_t second = int32_t(other.m_Entries.size());
    other.m_Entries.push_back(UserListEntry{this, first});
    m_Entries[first].backIndex = second;
}

void ObjectUserList::ConnectPointer(ObjectUserPointer& pointer)
{
    pointer.Disconnect();
    pointer.m_List = this;
    pointer.m_Index = int32_t(m_Entries.size());
    m_Entries.push_back(UserListEntry{&pointer, -1});
}

void ObjectUserList::RemoveEntry(int32_t index)
{
    const int32_t last = int32_t(m_Entries.size()) - 1;
    if (index < 0 || index > last)
        return;
    if (index != last)
    {
        const UserListEntry moved = m_Entries[last];
        m_Entries[index] = moved;
        if (moved.backIndex == -1)
            static_cast<ObjectUserPointer*>(moved.peer)->m_Index = index;
        else
            static_cast<ObjectUserList*>(moved.peer)->m_Entries[moved.backIndex].backIndex = index;
    }
    m_Entries.pop_back();
}

void ObjectUserList::Clear()
{
    // Taken from the end: the entry leaves this list before its mirror is removed, so a peer's
    // removal may patch (or, for a list linked to itself, move) only entries still here.
    while (!m_Entries.empty())
    {
        const UserListEntry entry = m_Entries.back();
        m_Entries.pop_back();
        if (entry.backIndex == -1)
        {
            ObjectUserPointer* pointer = static_cast<ObjectUserPointer*>(entry.peer);
            pointer->m_List = nullptr;
            pointer->m_Index = -1;
        }
        else
        {
            static_cast<ObjectUserList*>(entry.peer)->RemoveEntry(entry.backIndex);
        }
    }
    m_Entries.clear_dealloc();
}

void ObjectUserList::Reserve(size_t count)
{
    if (count > m_Entries.capacity())
        m_Entries.reserve(count);
}

Object* ObjectUserList::GetPeerOwner(size_t index) const
{
    const UserListEntry& entry = m_Entries[index];
    if (entry.backIndex == -1)
        return static_cast<ObjectUserPointer*>(entry.peer)->GetOwner();
    return static_cast<ObjectUserList*>(entry.peer)->GetOwner();
}

void ObjectUserList::SendMessage(const MessageIdentifier& message, MessageData& data)
{
    const MessageHandler& handler = GetMessageHandler();
    size_t i = m_Entries.size();
    while (i > 0)
    {
        --i;
        Object* receiver = GetPeerOwner(i);
        if (receiver != nullptr && handler.IsSupported(message.messageID, receiver->GetRuntimeTypeIndex()))
            handler.HandleMessage(receiver, receiver->GetRuntimeTypeIndex(), message, data);
        if (i > m_Entries.size())
            i = m_Entries.size();
    }
}

void ObjectUserList::SendMessage(const MessageIdentifier& message)
{
    MessageData empty;
    SendMessage(message, empty);
}
