// Plug-in messages: the bytes give an object name, a method name and an argument tree (type
// codes of any value, strings with any length field, arrays of any count and depth, including
// null element pointers). Posting copies it, delivery converts it; conversion must stop at ten
// levels and unknown codes must give null.
#include "Classes/DeferredPlatformEvents.h"
#include "engine/core/log/Log.h"
#include "platform/managed/Runtime.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace fuzzmessageargument_detail
{
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int32_t Int()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return int32_t(v);
    }
    bool Done() const { return at >= size; }
};

// Owns every node and string the tree points to.
struct Tree
{
    std::deque<MessageArgument> nodes;
    std::deque<std::vector<MessageArgument>> arrays;
    std::deque<std::string> strings;
    size_t budget = 2048;

    void Build(Reader& r, MessageArgument& out, int depth)
    {
        static const int32_t kCodes[8] = {0, 2, 3, 4, 5, 1, -7, 1000};
        uint8_t b = r.Byte();
        out.type = kCodes[b & 7];
        out.intValue = r.Int();
        std::memcpy(&out.floatValue, &out.intValue, sizeof(float));
        if (out.type == 4)
        {
            uint8_t len = r.Byte();
            strings.emplace_back();
            for (uint8_t i = 0; i < len && !r.Done(); ++i)
                strings.back().push_back(char(r.Byte()));
            out.stringBytes = (b & 8) ? nullptr : strings.back().data();
            // Sometimes a length field that does not match the bytes (never longer than them).
            out.stringLength = (b & 16) ? -int32_t(len) : int32_t(strings.back().size());
        }
        else if (out.type == 5)
        {
            uint8_t count = r.Byte() % 4;
            out.arrayCount = (b & 16) ? -1 : count;
            if (b & 8 || depth > 40 || budget < count)
            {
                out.arrayElements = nullptr;
                return;
            }
            budget -= count;
            arrays.emplace_back(count);
            std::vector<MessageArgument>& elements = arrays.back();
            for (uint8_t i = 0; i < count; ++i)
                Build(r, elements[i], depth + 1);
            out.arrayElements = count > 0 ? elements.data() : nullptr;
            // A self-reference: endless nesting.
            if ((b & 32) && count > 0)
                elements[0] = out;
        }
    }
};

alignas(16) char g_Fake[64];
Transform* FindSome(const char* path)
{
    return path[0] != '\0' && (path[0] & 1) ? reinterpret_cast<Transform*>(g_Fake) : nullptr;
}
bool Send(Transform*, const char* method, ScriptingObjectPtr)
{
    return method[0] != 'x';
}
bool Quiet(int, const char*, va_list)
{
    return true;
}
} // namespace fuzzmessageargument_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzmessageargument_detail;
    static bool started = [] {
        managed::Initialize("Quarn Domain");
        SetConsoleHook(&Quiet);
        GetMessageDeliveryHooks() = MessageDeliveryHooks{&FindSome, &Send};
        return true;
    }();
    (void)started;
    Reader r{data, size};
    std::string object, method;
    for (uint8_t n = r.Byte() % 32; n > 0 && !r.Done(); --n)
        object.push_back(char(r.Byte() | 1)); // no NULs inside names
    for (uint8_t n = r.Byte() % 32; n > 0 && !r.Done(); --n)
        method.push_back(char(r.Byte() | 1));
    Tree tree;
    MessageArgument root;
    tree.Build(r, root, 0);
    QuarnSendMessageFromPlugin(object.c_str(), method.c_str(), &root);
    QuarnSendMessageFromPlugin(nullptr, nullptr, nullptr);
    DeliverQueuedMessages();
    if (!GetMessageQueue().messages.empty())
        __builtin_trap();
    return 0;
}
