#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "framework/native/NativeInterop.h"
#include "platform/managed/Runtime.h"
#include "tests/framework/native/NativeTestSupport.h"

namespace nativeinteroptests
{
using VelmoraNative::NativeInterop::CopyBorrowed;
using VelmoraNative::NativeInterop::CopyToHeap;
using VelmoraNative::NativeInterop::TakeResult;

std::string Taken(char* block)
{
    std::string s = block != nullptr ? block : "<null>";
    std::free(block);
    return s;
}

TEST(NativeInterop, OutgoingTextsAreWellFormedUtf8AndANullTextIsEmpty)
{
    nativetest::Start();
    EXPECT_EQ("", Taken(CopyToHeap(static_cast<const managed::String*>(nullptr))));
    const char16_t pair[] = {u'a', 0xD83D, 0xDE00, u'b'};
    managed::Ref<managed::String> withPair = managed::String::NewUTF16(pair, 4);
    EXPECT_EQ("a\xF0\x9F\x98\x80" "b", Taken(CopyToHeap(withPair.Get())));
    // Unpaired surrogates (a high one at the end, a low one alone) become U+FFFD.
    const char16_t lone[] = {0xDC00, u'x', 0xD800};
    managed::Ref<managed::String> withLone = managed::String::NewUTF16(lone, 3);
    EXPECT_EQ("\xEF\xBF\xBDx\xEF\xBF\xBD", Taken(CopyToHeap(withLone.Get())));
    const char16_t embedded[] = {u'a', 0, u'b'};
    managed::Ref<managed::String> withNul = managed::String::NewUTF16(embedded, 3);
    EXPECT_EQ("a", Taken(CopyToHeap(withNul.Get()))) << "the bridge reads up to the first NUL";
}

TEST(NativeInterop, ResultsAndBorrowedTextsBecomeScriptStrings)
{
    nativetest::Start();
    EXPECT_FALSE(TakeResult(nullptr));
    char* block = static_cast<char*>(std::malloc(4));
    std::memcpy(block, "r\xC3\xA9", 4);
    EXPECT_EQ("r\xC3\xA9", nativetest::Utf8(TakeResult(block).Get()));
    EXPECT_FALSE(CopyBorrowed(nullptr));
    EXPECT_EQ("\xEF\xBF\xBD!", nativetest::Utf8(CopyBorrowed("\xFF!").Get()));
}
} // namespace nativeinteroptests
