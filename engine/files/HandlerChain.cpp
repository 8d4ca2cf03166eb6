#include "engine/files/HandlerChain.h"

HandlerChain::HandlerChain() : m_Handlers(kMemFile) {}

HandlerChain::~HandlerChain() {}

void HandlerChain::Push(FileSystemHandler* handler)
{
    m_Handlers.push_back(handler);
}

// Asks the handlers from the last pushed to the first; true at the first that answers true.
#define CHAIN_ANY(call)                                                                                              \
    for (size_t i = m_Handlers.size(); i-- > 0;)                                                                     \
        if (m_Handlers[i]->call)                                                                                     \
            return true;                                                                                             \
    return false

FileSystemHandler* HandlerChain::FirstExisting(FileEntryData& entry)
{
    for (size_t i = m_Handlers.size(); i-- > 0;)
        if (m_Handlers[i]->Exists(entry))
            return m_Handlers[i];
    return nullptr;
}

bool HandlerChain::Open(FileEntryData& entry, int32_t mode, uint32_t flags)
{
    // The handler that opens the entry binds it to itself, so reads never come back here.
    CHAIN_ANY(Open(entry, mode, flags));
}

uint64_t HandlerChain::Size(FileEntryData& entry)
{
    FileSystemHandler* h = FirstExisting(entry);
    return h ? h->Size(entry) : 0;
}

bool HandlerChain::HoldsDownloadedContent(const char* path)
{
    FileEntryData entry(path);
    FileSystemHandler* h = FirstExisting(entry);
    return h == nullptr || h->HoldsDownloadedContent(path);
}

bool HandlerChain::HandlesPath(const char* path)
{
    CHAIN_ANY(HandlesPath(path));
}

bool HandlerChain::IsAbsolutePath(const char* path)
{
    CHAIN_ANY(IsAbsolutePath(path));
}

core::string HandlerChain::ToAbsolutePath(const char* path)
{
    const core::string given(path);
    for (size_t i = m_Handlers.size(); i-- > 0;)
    {
        core::string result = m_Handlers[i]->ToAbsolutePath(path);
        if (result != given)
            return result;
    }
    return given;
}

void HandlerChain::AttachEntry(FileEntryData& entry)
{
    entry.SetHandlers(this, this);
}

bool HandlerChain::GetParentPath(const char* path, core::string& parent)
{
    CHAIN_ANY(GetParentPath(path, parent));
}

const char* HandlerChain::GetLastPathComponent(const char* path)
{
    for (size_t i = m_Handlers.size(); i-- > 0;)
        if (const char* component = m_Handlers[i]->GetLastPathComponent(path))
            return component;
    return nullptr;
}

bool HandlerChain::IsDirectory(FileEntryData& entry)
{
    FileSystemHandler* h = FirstExisting(entry);
    return h ? h->IsDirectory(entry) : false;
}

bool HandlerChain::HasAttributeBit2(FileEntryData& entry)
{
    FileSystemHandler* h = FirstExisting(entry);
    return h ? h->HasAttributeBit2(entry) : false;
}

bool HandlerChain::IsSymbolicLink(FileEntryData& entry)
{
    FileSystemHandler* h = FirstExisting(entry);
    return h ? h->IsSymbolicLink(entry) : false;
}

FileDateTime HandlerChain::GetModificationTime(FileEntryData& entry)
{
    FileSystemHandler* h = FirstExisting(entry);
    return h ? h->GetModificationTime(entry) : 0;
}

bool HandlerChain::IsLocked(FileEntryData& entry)
{
    CHAIN_ANY(IsLocked(entry));
}

bool HandlerChain::TestWordFlag(FileEntryData& entry, uint32_t word)
{
    CHAIN_ANY(TestWordFlag(entry, word));
}

bool HandlerChain::SetAttributes(FileEntryData& entry, uint32_t mask, uint32_t values)
{
    CHAIN_ANY(SetAttributes(entry, mask, values));
}

bool HandlerChain::CreateFile(FileEntryData& entry)
{
    CHAIN_ANY(CreateFile(entry));
}

bool HandlerChain::CreateDirectory(FileEntryData& entry)
{
    CHAIN_ANY(CreateDirectory(entry));
}

bool HandlerChain::Delete(FileEntryData& entry, bool recursive)
{
    CHAIN_ANY(Delete(entry, recursive));
}

bool HandlerChain::ResolveRealPath(FileEntryData& entry, FileEntryData& resolved)
{
    CHAIN_ANY(ResolveRealPath(entry, resolved));
}

bool HandlerChain::Lock(FileEntryData& entry, int32_t mode)
{
    CHAIN_ANY(Lock(entry, mode));
}

bool HandlerChain::Copy(FileEntryData& from, FileEntryData& to)
{
    CHAIN_ANY(Copy(from, to));
}

bool HandlerChain::Move(FileEntryData& from, FileEntryData& to)
{
    CHAIN_ANY(Move(from, to));
}

void HandlerChain::GetWordPair(FileEntryData& entry, uint64_t& first, uint64_t& second)
{
    for (size_t i = m_Handlers.size(); i-- > 0;)
    {
        m_Handlers[i]->GetWordPair(entry, first, second);
        if (first != 0 || second != 0)
            return;
    }
    first = second = 0;
}

bool HandlerChain::ExistsUnlessFlag(FileEntryData& entry, uint32_t flags)
{
    CHAIN_ANY(ExistsUnlessFlag(entry, flags));
}

bool HandlerChain::Enumerate(FileEntryData& entry, FileEnumerationRecords& records, bool recursive,
                             void* passThrough, uint32_t filter)
{
    bool any = false;
    for (size_t i = m_Handlers.size(); i-- > 0;)
        any = m_Handlers[i]->Enumerate(entry, records, recursive, passThrough, filter) || any;
    return any;
}

bool HandlerChain::Exists(FileEntryData& entry)
{
    CHAIN_ANY(Exists(entry));
}
