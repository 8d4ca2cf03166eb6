#include "lua/runtime/CString.h"
#include "lua/runtime/LengthStringPool.h"
#include "tests/lua/runtime/TextHelperFixture.h"

namespace luatexttest
{
using VelmoraLua::CString;
using VelmoraLua::CStringBlock;

namespace cstringtest
{
std::string Text(const CString* s) { return U8(s->Chars(), s->Length()); }
managed::Ref<CString> Make(const char* utf8)
{
    managed::Ref<CString> s = CString::Alloc(0);
    s->Append(S(utf8).Get());
    return s;
}
} // namespace cstringtest

class CStringTest : public TextHelperTest
{
protected:
    void TearDown() override
    {
        // Every test leaves the blocks as it found them.
        EXPECT_EQ(CString::GetCurrentBlock(), nullptr);
    }
};

TEST_F(CStringTest, OutsideBlocksStringsAreUnpooledAndGrowOnAppend)
{
    managed::Ref<CString> s = CString::Alloc(0);
    EXPECT_EQ(s->Length(), 0);
    EXPECT_EQ(s->Capacity(), 0);
    s->Append(u'a');
    EXPECT_GE(s->Capacity(), 1);
    EXPECT_EQ(CString::Alloc(5)->Capacity(), 8) << "the next power of two outside a block";
    managed::Ref<CString> direct = managed::New<CString>(100);
    EXPECT_EQ(direct->Capacity(), 128);

    s->Append(S("bc").Get())->Append(int32_t(-2147483647 - 1))->Append(cstringtest::Make("!").Get());
    s->Append(S("0123456789").Get(), 3, 4);
    EXPECT_EQ(cstringtest::Text(s.Get()), "abc-2147483648!3456");
    s->Append(s.Get());
    EXPECT_EQ(cstringtest::Text(s.Get()), "abc-2147483648!3456abc-2147483648!3456");
    EXPECT_EQ(U8(s->ToString().Get()), "abc-2147483648!3456abc-2147483648!3456");
    EXPECT_EQ(s->Clear()->ToString().Get(), VelmoraLua::LengthStringPool::Empty());
    s->EnsureCapacity(1000);
    EXPECT_EQ(s->Capacity(), 1024);
    EXPECT_EQ(RaisedClass([&] { s->EnsureCapacity(-1); }), "System.ArgumentOutOfRangeException");
}

TEST_F(CStringTest, AppendArgumentChecks)
{
    managed::Ref<CString> s = cstringtest::Make("x");
    s->Append(nullptr, 0, 5);
    s->Append(nullptr, 3, 0);
    EXPECT_EQ(cstringtest::Text(s.Get()), "x");
    EXPECT_EQ(RaisedClass([&] { s->Append(nullptr, 1, 1); }), "System.ArgumentNullException");
    EXPECT_EQ(RaisedClass([&] { s->Append(S("abc").Get(), 2, 2); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { s->Append(S("abc").Get(), -1, 1); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { s->Append(S("abc").Get(), 0, -1); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { s->Append(static_cast<const managed::String*>(nullptr)); }),
              "System.NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { s->Append(static_cast<const CString*>(nullptr)); }),
              "System.NullReferenceException");
    EXPECT_EQ(cstringtest::Text(s.Get()), "x") << "unchanged by refused appends";
    EXPECT_EQ(s->get_Chars(0), u'x');
    EXPECT_EQ(RaisedClass([&] { s->get_Chars(s->Capacity()); }), "System.IndexOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { s->get_Chars(-1); }), "System.IndexOutOfRangeException");
}

TEST_F(CStringTest, BlocksNestRecycleAndRefuseOutOfOrderDisposal)
{
    VelmoraLua::CStringPoolCounts before = VelmoraLua::GetCStringPoolCounts();
    managed::Ref<CStringBlock> outer = CString::Block();
    managed::Ref<CString> a = CString::Alloc(10);
    a->Append(S("outer").Get());
    EXPECT_EQ(a->Capacity(), 16);
    managed::Ref<CStringBlock> inner = CString::Block();
    EXPECT_EQ(CString::GetCurrentBlock(), inner.Get());
    managed::Ref<CString> b = CString::Alloc(3);
    b->Append(S("inner").Get());
    EXPECT_EQ(inner->GetStringCount(), 1);
    EXPECT_EQ(outer->GetStringCount(), 1);

    // Out of order: the general error, nothing changes.
    EXPECT_EQ(RaisedClass([&] { outer->Dispose(); }), "System.Exception");
    EXPECT_FALSE(outer->IsDisposed());
    EXPECT_EQ(CString::GetCurrentBlock(), inner.Get());
    EXPECT_EQ(cstringtest::Text(a.Get()), "outer");

    inner->Dispose();
    EXPECT_TRUE(b->IsReleased());
    EXPECT_EQ(RaisedClass([&] { b->Append(u'x'); }), "System.NullReferenceException");
    EXPECT_FALSE(a->IsReleased()) << "the outer block's strings stay valid";
    EXPECT_EQ(cstringtest::Text(a.Get()), "outer");
    EXPECT_EQ(CString::GetCurrentBlock(), outer.Get());
    inner->Dispose(); // a second dispose does nothing
    EXPECT_EQ(CString::GetCurrentBlock(), outer.Get());

    // A released string object is handed out again inside a block (earlier tests may have left
    // others in the free queue, so the pool's count says it, not the identity).
    const int32_t freeStringsBefore = VelmoraLua::GetCStringPoolCounts().freeStrings;
    EXPECT_GE(freeStringsBefore, 1);
    managed::Ref<CString> c = CString::Alloc(4);
    EXPECT_EQ(VelmoraLua::GetCStringPoolCounts().freeStrings, freeStringsBefore - 1);
    EXPECT_FALSE(c->IsReleased());
    EXPECT_EQ(c->Length(), 0);
    outer->Dispose();
    EXPECT_EQ(CString::GetCurrentBlock(), nullptr);

    // Blocks are recycled too; the steady state holds the same counts.
    const int32_t freeBlocksBefore = VelmoraLua::GetCStringPoolCounts().freeBlocks;
    EXPECT_GE(freeBlocksBefore, 2);
    managed::Ref<CStringBlock> again = CString::Block();
    EXPECT_EQ(VelmoraLua::GetCStringPoolCounts().freeBlocks, freeBlocksBefore - 1);
    again->Dispose();
    VelmoraLua::CStringPoolCounts after = VelmoraLua::GetCStringPoolCounts();
    EXPECT_EQ(after.openBlocks, before.openBlocks);
    for (int round = 0; round < 3; ++round)
    {
        VelmoraLua::CStringBlockScope scope;
        CString::Alloc(10)->Append(S("abc").Get());
        CString::Alloc(200)->Append(int32_t(round));
    }
    VelmoraLua::CStringPoolCounts steady = VelmoraLua::GetCStringPoolCounts();
    {
        VelmoraLua::CStringBlockScope scope;
        CString::Alloc(10)->Append(S("abc").Get());
        CString::Alloc(200)->Append(7);
    }
    VelmoraLua::CStringPoolCounts steady2 = VelmoraLua::GetCStringPoolCounts();
    EXPECT_EQ(steady2.freeStrings, steady.freeStrings);
    EXPECT_EQ(steady2.freeBlocks, steady.freeBlocks);
    EXPECT_EQ(steady2.freeBuffers, steady.freeBuffers);
}

TEST_F(CStringTest, SearchForms)
{
    managed::Ref<CString> s = cstringtest::Make("abcdefghijklmnopqrstabc");
    EXPECT_EQ(s->IndexOf(u'a', 0, s->Length()), 0);
    EXPECT_EQ(s->IndexOf(u'a', 1, s->Length() - 1), 20);
    EXPECT_EQ(s->IndexOf(u'q', 0, s->Length()), 16) << "past the eight-character steps";
    EXPECT_EQ(s->IndexOf(u'i', 0, 8), -1) << "just outside the range";
    EXPECT_EQ(s->IndexOf(u'h', 0, 8), 7);
    EXPECT_EQ(s->IndexOf(u'z', 0, s->Length()), -1);
    EXPECT_EQ(s->IndexOf(S("abc").Get(), 1, s->Length() - 1), 20);
    EXPECT_EQ(s->IndexOf(S("abd").Get(), 0, s->Length()), -1);
    EXPECT_EQ(s->IndexOf(S("").Get(), 5, 3), 5) << "an empty text matches at the start";
    EXPECT_EQ(s->IndexOf(S("abcd").Get(), 0, 3), -1) << "longer than the count";
    EXPECT_EQ(s->IndexOf(S("t").Get(), 0, s->Length()), 19);
    EXPECT_EQ(s->IndexOf(S("tab").Get(), 0, s->Length()), 19);
    EXPECT_EQ(s->IndexOf(S("tab").Get(), 0, 21), -1) << "a match must end inside the range";
    EXPECT_EQ(RaisedClass([&] { s->IndexOf(static_cast<const managed::String*>(nullptr), 0, 1); }),
              "System.NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { s->IndexOf(u'a', 20, 10); }), "System.ArgumentOutOfRangeException");
}

TEST_F(CStringTest, ReplaceForms)
{
    // One character by one character: in place.
    managed::Ref<CString> s = cstringtest::Make("a.b.c");
    EXPECT_EQ(s->Replace(S(".").Get(), S("/").Get()).Get(), s.Get());
    EXPECT_EQ(cstringtest::Text(s.Get()), "a/b/c");
    s->Replace(u'/', u'-', 0, 2);
    EXPECT_EQ(cstringtest::Text(s.Get()), "a-b/c");
    EXPECT_EQ(RaisedClass([&] { s->Replace(u'a', u'b', 3, 3); }), "System.ArgumentOutOfRangeException");

    // Two by three: a new string, the source unchanged; no match: the source.
    managed::Ref<CString> t = cstringtest::Make("xxabyyabzz");
    managed::Ref<CString> r = t->Replace(S("ab").Get(), S("123").Get());
    EXPECT_NE(r.Get(), t.Get());
    EXPECT_EQ(cstringtest::Text(r.Get()), "xx123yy123zz");
    EXPECT_EQ(cstringtest::Text(t.Get()), "xxabyyabzz");
    EXPECT_EQ(t->Replace(S("qq").Get(), S("1").Get()).Get(), t.Get());
    EXPECT_EQ(t->Replace(S("longer than the content").Get(), S("1").Get()).Get(), t.Get());
    EXPECT_EQ(cstringtest::Text(t->Replace(S("ab").Get(), nullptr).Get()), "xxyyzz") << "no new text removes";
    EXPECT_EQ(cstringtest::Text(cstringtest::Make("aaaa")->Replace(S("aa").Get(), S("b").Get()).Get()), "bb")
        << "matches do not overlap";
    EXPECT_EQ(RaisedClass([&] { t->Replace(S("").Get(), S("x").Get()); }), "System.ArgumentException");
    EXPECT_EQ(RaisedClass([&] { t->Replace(nullptr, S("x").Get()); }), "System.ArgumentNullException");
    managed::Ref<CString> empty = CString::Alloc(4);
    EXPECT_EQ(empty->Replace(S("ab").Get(), S("x").Get()).Get(), empty.Get());
}

TEST_F(CStringTest, ReplaceBeyondTheMatchAreaGivesTheSameText)
{
    for (int matches : {199, 200, 201, 450})
    {
        VelmoraLua::CStringBlockScope scope;
        managed::Ref<CString> s = CString::Alloc(16);
        std::string expected;
        for (int i = 0; i < matches; ++i)
        {
            s->Append(S("<ab>").Get())->Append(int32_t(i));
            expected += "[" + std::to_string(i);
        }
        managed::Ref<CString> r = s->Replace(S("<ab>").Get(), S("[").Get());
        EXPECT_EQ(cstringtest::Text(r.Get()), expected) << matches;
        managed::Ref<CString> grown = s->Replace(S("<ab>").Get(), S("{{ab}}").Get());
        EXPECT_EQ(grown->Length(), s->Length() + 2 * matches) << matches;
    }
}

TEST_F(CStringTest, LowerCaseEqualityAndHash)
{
    managed::Ref<CString> s = cstringtest::Make("MiXeD ÀÉÎ ΣΑ ДЖ İ 123");
    s->ToLower();
    EXPECT_EQ(cstringtest::Text(s.Get()), "mixed àéî σα дж i 123");

    managed::Ref<CString> a = cstringtest::Make("hello");
    managed::Ref<CString> b = cstringtest::Make("hello");
    managed::Ref<CString> c = cstringtest::Make("hellO");
    EXPECT_TRUE(CString::Equals(a.Get(), b.Get()));
    EXPECT_TRUE(a->Equals(static_cast<const managed::Object*>(b.Get())));
    EXPECT_FALSE(CString::Equals(a.Get(), c.Get()));
    EXPECT_FALSE(CString::Equals(a.Get(), nullptr));
    EXPECT_TRUE(CString::Equals(nullptr, nullptr));
    EXPECT_FALSE(a->Equals(static_cast<const managed::Object*>(S("hello").Get()))) << "never equal to a String";
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    // h = h * 31 + c over the characters, wrapping; odd and even lengths alike.
    auto reference = [](const char16_t* t) {
        uint32_t h = 0;
        for (; *t; ++t)
            h = h * 31u + uint32_t(*t);
        return int32_t(h);
    };
    EXPECT_EQ(a->GetHashCode(), reference(u"hello"));
    managed::Ref<CString> longer = cstringtest::Make("a rather longer text, to wrap the hash around 32 bits");
    EXPECT_EQ(longer->GetHashCode(), reference(u"a rather longer text, to wrap the hash around 32 bits"));
    EXPECT_EQ(CString::Alloc(3)->GetHashCode(), 0);
}

TEST_F(CStringTest, SubstringRefusesRangesOutsideTheContent)
{
    managed::Ref<CString> s = cstringtest::Make("abcdef");
    EXPECT_EQ(cstringtest::Text(s->Substring(2, 3).Get()), "cde");
    EXPECT_EQ(s->Substring(6, 0)->Length(), 0);
    EXPECT_EQ(RaisedClass([&] { s->Substring(4, 3); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { s->Substring(-1, 2); }), "System.ArgumentOutOfRangeException");
    // The capacity beyond the content is not content.
    s->EnsureCapacity(64);
    EXPECT_EQ(RaisedClass([&] { s->Substring(0, 10); }), "System.ArgumentOutOfRangeException");
}

TEST_F(CStringTest, CopyToStringOverwritesOnlyAStringNobodyElseHolds)
{
    managed::Ref<CString> s = cstringtest::Make("abc");
    // Held only by the caller: overwritten in place.
    managed::Ref<managed::String> target = S("xyz");
    managed::Ref<managed::String> out = s->CopyToString(target.Get());
    EXPECT_EQ(out.Get(), target.Get());
    EXPECT_EQ(U8(target.Get()), "abc");

    // Someone else keeps the string (a sink that stored a line): it must never change.
    managed::Ref<managed::String> shared = S("xyz");
    managed::Ref<managed::String> keeper = shared;
    managed::Ref<managed::String> copy = s->CopyToString(shared.Get());
    EXPECT_NE(copy.Get(), shared.Get());
    EXPECT_EQ(U8(copy.Get()), "abc");
    EXPECT_EQ(U8(keeper.Get()), "xyz");

    // Different lengths: a new string.
    managed::Ref<managed::String> shorter = S("xy");
    managed::Ref<managed::String> fresh = s->CopyToString(shorter.Get());
    EXPECT_NE(fresh.Get(), shorter.Get());
    EXPECT_EQ(U8(shorter.Get()), "xy");
    EXPECT_EQ(RaisedClass([&] { s->CopyToString(nullptr); }), "System.NullReferenceException");
}
} // namespace luatexttest
