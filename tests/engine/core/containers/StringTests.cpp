#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "engine/core/containers/StringStd.h"

using core::string;

namespace
{
const char k15[] = "abcdefghijklmno";
const char k16[] = "abcdefghijklmnop";
} // namespace

TEST(String, LayoutIsPointerUnionSizeLabel)
{
    static_assert(sizeof(core::string) == 40, "data, 16-byte union, size, label");
    SUCCEED();
}

TEST(String, FifteenCharactersStayInlineSixteenAllocateUnderOwnLabel)
{
    string a(k15);
    EXPECT_TRUE(a.is_inline());
    EXPECT_EQ(a.capacity(), 15u);
    EXPECT_EQ(a.get_memory_label(), kMemString);
    // The inline text lives inside the object itself.
    EXPECT_GE(a.c_str(), reinterpret_cast<const char*>(&a));
    EXPECT_LT(a.c_str(), reinterpret_cast<const char*>(&a + 1));

    string b(k16, kMemDefault);
    EXPECT_FALSE(b.is_inline());
    EXPECT_TRUE(b.owns_data());
    EXPECT_EQ(b.capacity(), 16u);
    EXPECT_EQ(b.size(), 16u);
    EXPECT_EQ(b.get_memory_label(), kMemDefault);
    EXPECT_STREQ(b.c_str(), k16);
    EXPECT_EQ(b.c_str()[16], '\0');
}

TEST(String, ConstructorsKeepOrSetLabels)
{
    string src(k16, kMemDefault);
    string copy(src);
    EXPECT_EQ(copy.get_memory_label(), kMemDefault);
    EXPECT_NE(copy.c_str(), src.c_str());
    EXPECT_EQ(copy, src);

    string relabelled(src, kMemTempAlloc);
    EXPECT_EQ(relabelled.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(relabelled, src);

    string sub(src, 10, 100); // count clamped to what follows pos
    EXPECT_EQ(sub, "klmnop");
    EXPECT_EQ(sub.get_memory_label(), kMemDefault);
    EXPECT_TRUE(string(src, size_t(99)).empty()); // an int would name a label

    string counted("hello world", 5, kMemDefault);
    EXPECT_EQ(counted, "hello");

    string fromStd(std::string("standard library text"), kMemTempAlloc);
    EXPECT_EQ(fromStd, "standard library text");
    EXPECT_EQ(fromStd.get_memory_label(), kMemTempAlloc);

    string fromNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(fromNull.empty());
}

TEST(String, AssignTransitionsBetweenInlineAndHeap)
{
    string s;
    s.assign("short", 5);
    EXPECT_TRUE(s.is_inline());
    s.assign(k16, 16);
    EXPECT_EQ(s.capacity(), 16u);
    const char* heap = s.c_str();
    s.assign("tiny", 4); // fits the existing buffer: no new storage
    EXPECT_EQ(s.c_str(), heap);
    EXPECT_EQ(s, "tiny");
    std::string longer(40, 'x');
    s.assign(longer.c_str(), longer.size());
    EXPECT_EQ(s.capacity(), 40u);
    EXPECT_EQ(s.size(), 40u);
    EXPECT_EQ(core::ToStdString(s), longer);
}

TEST(String, AssignSubstringOfItself)
{
    struct Case
    {
        const char* text;
        size_t pos, count;
        const char* expected;
    } cases[] = {
        {"hello", 1, 3, "ell"},
        {"hello", 0, 2, "he"},
        {"a much longer heap text", 7, 6, "longer"},
        {"a much longer heap text", 19, 100, "text"}, // never read past the end
    };
    for (const Case& c : cases)
    {
        string s(c.text);
        s.assign(s.c_str() + c.pos, c.count);
        EXPECT_EQ(s, c.expected) << c.text;
        EXPECT_EQ(s.c_str()[s.size()], '\0');
    }
    string t("heap string of some length");
    t = t.substr(7, 4);
    EXPECT_EQ(t, "ring");
    string self("self assignment stays");
    string& ref = self;
    self = ref;
    EXPECT_EQ(self, "self assignment stays");
}

TEST(String, BorrowedAssignmentSharesAndBeginCopies)
{
    char external[] = "external characters of the owner";
    string borrowed;
    borrowed.assign_external(external, strlen(external));
    EXPECT_TRUE(borrowed.is_borrowed());
    EXPECT_EQ(borrowed.capacity(), 0u);
    EXPECT_EQ(borrowed.c_str(), external);

    string target("own text", kMemDefault);
    target = borrowed;
    EXPECT_TRUE(target.is_borrowed());
    EXPECT_EQ(target.c_str(), external);
    EXPECT_EQ(target.get_memory_label(), kMemDefault); // keeps its own label

    char* it = target.begin();
    EXPECT_NE(it, external);
    EXPECT_TRUE(target.owns_data());
    EXPECT_EQ(target.capacity(), strlen(external));
    it[0] = 'E';
    EXPECT_EQ(external[0], 'e'); // the owner's memory is never written
    EXPECT_EQ(target[0], 'E');

    // A short borrowed text becomes inline when written.
    char shortText[] = "abc";
    string s;
    s.assign_external(shortText, 3);
    s[1] = 'X';
    EXPECT_TRUE(s.is_inline());
    EXPECT_EQ(s, "aXc");
    EXPECT_STREQ(shortText, "abc");
}

TEST(String, MutatingABorrowedStringNeverWritesTheOwnersMemory)
{
    char external[] = "0123456789abcdefghij";
    const std::string before = external;
    struct Op
    {
        const char* name;
        void (*run)(string&);
        const char* expected;
    } ops[] = {
        {"append", [](string& s) { s.append("!"); }, "0123456789!"},
        {"push_back", [](string& s) { s.push_back('!'); }, "0123456789!"},
        {"resize down", [](string& s) { s.resize(4); }, "0123"},
        {"assign own part", [](string& s) { s.assign(s.c_str() + 2, 3); }, "234"},
        {"erase", [](string& s) { s.erase(0, 5); }, "56789"},
        {"insert", [](string& s) { s.insert(0, "ab"); }, "ab0123456789"},
        {"reserve", [](string& s) { s.reserve(2); }, "0123456789"},
    };
    for (const Op& op : ops)
    {
        string s;
        s.assign_external(external, 10);
        op.run(s);
        EXPECT_EQ(s, op.expected) << op.name;
        EXPECT_TRUE(s.owns_data()) << op.name;
        EXPECT_EQ(std::string(external), before) << op.name;
    }
}

TEST(String, DeallocateAndDestructorLeaveBorrowedMemoryAlone)
{
    string s(k16);
    s.Deallocate();
    EXPECT_TRUE(s.is_inline());
    EXPECT_TRUE(s.empty());
    EXPECT_STREQ(s.c_str(), "");

    char external[] = "never freed by the string";
    {
        string b;
        b.assign_external(external);
        b.Deallocate();
        EXPECT_TRUE(b.empty());
        b.assign_external(external);
    } // ASan reports a bad free here if the borrowed text were released
    EXPECT_STREQ(external, "never freed by the string");
}

TEST(String, OrderingIsUnsignedBytewise)
{
    EXPECT_LT(string("ab"), string("abc"));
    EXPECT_LT(string("abc"), string("abd"));
    EXPECT_FALSE(string("abc") < string("abc"));
    EXPECT_LT(string("\x41"), string("\xE9")); // 0xE9 sorts after 0x41
    EXPECT_FALSE(string("\xE9") < string("\x41"));
    EXPECT_LT(string(""), string("a"));
    EXPECT_EQ(string("abc"), string("abc"));
    EXPECT_NE(string("abc"), string("abd"));
    EXPECT_NE(string("ab"), string("abc"));
    // Equality counts embedded zero bytes.
    EXPECT_NE(string("a\0b", 3, kMemString), string("a\0c", 3, kMemString));
}

TEST(String, ConcatenationTakesTheEngineStringsLabel)
{
    string a("left ", kMemDefault);
    string r1 = a + "right";
    EXPECT_EQ(r1, "left right");
    EXPECT_EQ(r1.get_memory_label(), kMemDefault);
    string r2 = "pre " + string("fix", kMemTempAlloc);
    EXPECT_EQ(r2, "pre fix");
    EXPECT_EQ(r2.get_memory_label(), kMemTempAlloc);
    string r3 = a + string("other", kMemTempAlloc);
    EXPECT_EQ(r3.get_memory_label(), kMemDefault);
    EXPECT_EQ(r3.capacity() >= r3.size(), true);
    EXPECT_EQ(a + 'x', "left x");
}

TEST(String, MoveAndSwap)
{
    string a(k16);
    const char* p = a.c_str();
    string b(std::move(a));
    EXPECT_EQ(b.c_str(), p);
    EXPECT_TRUE(a.empty());

    string c("x");
    c.swap(b);
    EXPECT_EQ(b, "x"); // heap and inline swap by copying
    EXPECT_EQ(c, k16);

    string d(std::string(30, 'd').c_str());
    const char* dp = d.c_str();
    const char* cp = c.c_str();
    c.swap(d); // both on the heap with one label: buffers change hands
    EXPECT_EQ(c.c_str(), dp);
    EXPECT_EQ(d.c_str(), cp);
}

TEST(String, SetMemoryLabelMovesOwnedBuffer)
{
    string s(k16);
    s.set_memory_label(kMemDefault);
    EXPECT_EQ(s.get_memory_label(), kMemDefault);
    EXPECT_EQ(s, k16);
}

TEST(StringOperations, AppendGrowsByDoublingAndTakesItsOwnText)
{
    string s("0123456789"); // inline, capacity 15
    s.append("abcdef", 6);  // 16 > 15: doubling gives 30
    EXPECT_EQ(s.capacity(), 30u);
    s.append(s.c_str(), s.size()); // a string appends itself across a reallocation
    EXPECT_EQ(s, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(s.capacity(), 60u); // 32 > 30 and doubling suffices
}

TEST(StringOperations, ResizeAndReserve)
{
    string s("abc");
    s.resize(40, false);
    EXPECT_EQ(s.capacity(), 40u);
    EXPECT_EQ(s.c_str()[40], '\0');
    s.resize(2);
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(s.capacity(), 40u); // shrinking keeps the buffer
    s.reserve(100);
    EXPECT_EQ(s.capacity(), 100u);
    EXPECT_EQ(s, "ab");
    s.resize(5, 'z');
    EXPECT_EQ(s, "abzzz");
    string inl("x");
    inl.resize(17, true); // 15 * 2 = 30 suffices
    EXPECT_EQ(inl.capacity(), 30u);
    inl.resize(31, true); // 30 * 2 = 60
    EXPECT_EQ(inl.capacity(), 60u);
    inl.resize(200, true); // doubling is not enough: exact
    EXPECT_EQ(inl.capacity(), 200u);
}

TEST(StringOperations, Searches)
{
    const string s("abcabc  ");
    const size_t npos = string::npos;
    EXPECT_EQ(s.find("bc", 0, 2), 1u);
    EXPECT_EQ(s.find("bc", 2, 2), 4u);
    EXPECT_EQ(s.find("zz", 0, 2), npos);
    EXPECT_EQ(s.find("anything", 3, 0), 3u); // a count of 0 returns start
    EXPECT_EQ(s.find('c'), 2u);
    EXPECT_EQ(s.rfind('a'), 3u);
    EXPECT_EQ(s.rfind("abc"), 3u);
    EXPECT_EQ(s.find_first_of("cb"), 1u);
    EXPECT_EQ(s.find_first_not_of("ab"), 2u);
    EXPECT_EQ(s.find_first_not_of("", 4), 4u);
    EXPECT_EQ(s.find_last_of("a"), 3u);
    EXPECT_EQ(s.find_last_of("a", 2), 0u);
    EXPECT_EQ(s.find_last_of("a", 100), 3u); // start clamped to the last character
    EXPECT_EQ(s.find_last_not_of(" "), 5u);
    EXPECT_EQ(s.find_last_not_of("", npos), 7u);
    EXPECT_EQ(s.find_last_not_of("abc "), npos);
    EXPECT_EQ(string().find_last_of("a"), npos);
}

TEST(StringOperations, EditInPlace)
{
    string s("hello world");
    s.insert(5, ",");
    EXPECT_EQ(s, "hello, world");
    s.insert(0, s.c_str() + 7, 5); // a part of itself
    EXPECT_EQ(s, "worldhello, world");
    s.erase(0, 5);
    EXPECT_EQ(s, "hello, world");
    s.replace(0, 5, "goodbye");
    EXPECT_EQ(s, "goodbye, world");
    s.replace(9, 100, s.c_str(), 4);
    EXPECT_EQ(s, "goodbye, good");
    s.erase(s.begin() + 4, s.end());
    EXPECT_EQ(s, "good");
    s.pop_back();
    s += '!';
    EXPECT_EQ(s, "goo!");
    EXPECT_EQ(s.back(), '!');
}

TEST(String, EveryShortLengthCopiesExactly)
{
    const char text[] = "0123456789abcdefghij";
    for (size_t n = 0; n <= 20; ++n)
    {
        string s(text, n, kMemString);
        ASSERT_EQ(s.size(), n);
        EXPECT_EQ(std::string(s.c_str()), std::string(text, n)) << n;
        EXPECT_EQ(s.is_inline(), n <= 15) << n;
    }
}
