#pragma once
// Writing and reading the navigation objects in each transfer kind, their type trees, and a
// capture of the log entries made meanwhile.
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"

namespace navsettingstestsupport
{
template <class T>
T* Make(const Type* type)
{
    return static_cast<T*>(Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault));
}

struct Deleter
{
    void operator()(Object* o) const { DeleteObject(o); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

template <class T>
dynamic_array<uint8_t> Write(T& object)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    object.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <class Reader, class T>
bool Read(dynamic_array<uint8_t>& buffer, T& object, uint32_t options = 0)
{
    MemoryCacheReader cacher(buffer);
    Reader read(options);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    object.Transfer(read);
    const bool ok = !read.GetCachedReader().IsOutOfBounds();
    const size_t end = read.GetCachedReader().End();
    return ok && end == buffer.size();
}

template <class T>
void Tree(T& object, const char* typeName, TypeTree& tree)
{
    TypeTreeBuildTransfer build(0, tree, &object, int32_t(sizeof(T)));
    build.BeginTransfer("Base", typeName, nullptr, 0);
    object.Transfer(build);
    build.EndTransfer();
}

template <class T>
bool ReadByTree(const TypeTree& tree, const char* typeName, dynamic_array<uint8_t>& buffer, T& object,
                uint32_t options = 0)
{
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(tree.Root(), 0, buffer.size(), options);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", typeName, nullptr, 0);
    object.Transfer(read);
    read.EndTransfer();
    const bool ok = !read.GetCachedReader().IsOutOfBounds();
    read.GetCachedReader().End();
    return ok;
}

class LogCapture
{
public:
    LogCapture()
    {
        Messages().clear();
        EngineCallbacks::Get().logEntry().Register(&Callback);
    }
    ~LogCapture() { EngineCallbacks::Get().logEntry().Unregister(&Callback); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    static std::vector<std::string>& Messages()
    {
        static std::vector<std::string> messages;
        return messages;
    }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& m : Messages())
            n += m.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static void Callback(const LogEntry& entry, LogType, bool) { Messages().push_back(entry.message.c_str()); }
};
} // namespace navsettingstestsupport
