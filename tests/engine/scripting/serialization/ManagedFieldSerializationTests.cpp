#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Gradient.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/serialization/ManagedValueConversions.h"
#include "tests/engine/scripting/serialization/ManagedFieldTestSupport.h"
#include "tools/content/SerializedFileWriter.h"

namespace mfstest
{
namespace tests_detail
{
using managed::Ref;

struct CameraObjects
{
    CameraObjects()
    {
        for (TestCamera*& c : cams)
            c = static_cast<TestCamera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    }
    ~CameraObjects()
    {
        for (TestCamera* c : cams)
            if (c != nullptr)
                DestroyObjectFromInstanceID(c->GetInstanceID());
    }
    scriptingtest::Camera* Wrapper(int i)
    {
        return static_cast<scriptingtest::Camera*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(cams[i])));
    }
    TestCamera* cams[3];
};

Ref<QuarnEngine::AnimationCurve> MakeCurve(float t0, float v0, float t1, float v1)
{
    Ref<QuarnEngine::AnimationCurve> curve = managed::New<QuarnEngine::AnimationCurve>();
    ::AnimationCurve* native = static_cast<::AnimationCurve*>(curve->m_Ptr);
    native->m_Curve.push_back(::Keyframe(t0, v0));
    native->m_Curve.push_back(::Keyframe(t1, v1));
    native->SetPostWrapMode(2);
    return curve;
}

Ref<Holder> MakeFilledHolder(CameraObjects& cameras)
{
    Ref<Holder> h = managed::New<Holder>();
    h->i = -123456;
    h->flag = true;
    h->f = 2.5f;
    h->text = managed::String::NewUTF8("h\xC3\xA9llo");
    h->v3 = {1, 2, 3};
    h->v2 = {4, 5};
    h->q = {0.1f, 0.2f, 0.3f, 0.9f};
    h->color = QuarnEngine::Color(0.25f, 0.5f, 0.75f, 1);
    h->c32.r = 1;
    h->c32.g = 2;
    h->c32.b = 3;
    h->c32.a = 4;
    h->byteValue = 250;
    h->shortValue = -1234;
    h->longValue = -0x123456789LL;
    h->charValue = u'\u00e9';
    h->sbyteValue = -7;
    h->ushortValue = 60000;
    h->uintValue = 0xDEADBEEF;
    h->ulongValue = 0xFEDCBA9876543210ULL;
    h->doubleValue = 3.141592653589793;
    h->curve = MakeCurve(0, 1, 2, 5);
    h->gradient = managed::New<QuarnEngine::Gradient>();
    static_cast<::Gradient*>(h->gradient->m_Ptr)->m_Key[0] = ColorRGBAf(0.5f, 0.25f, 0.125f, 1);
    static_cast<::Gradient*>(h->gradient->m_Ptr)->m_ColorTime[1] = 1000;
    h->offset = managed::New<QuarnEngine::RectOffset>();
    *static_cast<::RectOffset*>(h->offset->m_Ptr) = ::RectOffset{1, 2, 3, 4};
    h->small = Small8::B;
    h->mid = Mid16::A;
    h->big = Big32::A;
    h->ints = MakeIntArray({5, -6, 7});
    h->intList = managed::New<managed::List<int32_t>>();
    h->intList->Add(11);
    h->intList->Add(12);
    h->strings = managed::Array::New(managed::Corlib().string, 2);
    h->strings->SetRef(0, managed::String::NewUTF8("a").Get());
    h->vectors = managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), 2);
    h->vectors->Data<QuarnEngine::Vector3>()[1] = {7, 8, 9};
    h->bools = managed::Array::New(managed::Corlib().boolean, 5);
    h->bools->Data<bool>()[4] = true;
    h->curves = managed::Array::New(QuarnEngine::AnimationCurve::StaticClass(), 2);
    h->curves->SetRef(1, MakeCurve(1, 2, 3, 4).Get());
    h->inner.a = 42;
    h->inner.b = -1.5f;
    for (int k = 0; k < 4; ++k)
        h->inner.buffer.e[k] = 100 + k;
    h->node = managed::New<Node>();
    h->node->value = 9;
    h->node->label = managed::String::NewUTF8("node");
    h->node->target = cameras.Wrapper(1);
    h->inners = managed::Array::New(managed::ClassOf<Inner>(), 3);
    h->inners->Data<Inner>()[2].a = 77;
    h->inners->Data<Inner>()[2].buffer.e[3] = 55;
    h->nodeList = managed::New<managed::List<Ref<Node>>>();
    Ref<Node> listed = managed::New<Node>();
    listed->value = 31;
    h->nodeList->Add(listed);
    h->nodeList->Add(Ref<Node>());
    h->camera = cameras.Wrapper(0);
    h->cameras = managed::Array::New(scriptingtest::CameraClass(), 3);
    h->cameras->SetRef(0, cameras.Wrapper(2));
    h->cameras->SetRef(2, cameras.Wrapper(0));
    h->hidden = 5;
    h->readOnly = 6;
    h->skipped = 7;
    h->privateKept = 8;
    return h;
}

void ExpectSameFields(Holder& a, Holder& b)
{
    EXPECT_EQ(a.i, b.i);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.f, b.f);
    EXPECT_EQ(Utf8(a.text.Get()), Utf8(b.text.Get()));
    EXPECT_EQ(0, memcmp(&a.v3, &b.v3, sizeof(a.v3)));
    EXPECT_EQ(0, memcmp(&a.v2, &b.v2, sizeof(a.v2)));
    EXPECT_EQ(0, memcmp(&a.q, &b.q, sizeof(a.q)));
    EXPECT_EQ(0, memcmp(&a.color, &b.color, sizeof(a.color)));
    // Colour32 keeps its r, g, b, a byte order in every reader, swapped data included.
    EXPECT_EQ(b.c32.r, 1);
    EXPECT_EQ(b.c32.a, 4);
    EXPECT_EQ(a.byteValue, b.byteValue);
    EXPECT_EQ(a.shortValue, b.shortValue);
    EXPECT_EQ(a.longValue, b.longValue);
    EXPECT_EQ(a.charValue, b.charValue);
    EXPECT_EQ(a.sbyteValue, b.sbyteValue);
    EXPECT_EQ(a.ushortValue, b.ushortValue);
    EXPECT_EQ(a.uintValue, b.uintValue);
    EXPECT_EQ(a.ulongValue, b.ulongValue);
    EXPECT_EQ(a.doubleValue, b.doubleValue);
    ASSERT_TRUE(b.curve);
    const ::AnimationCurve* ca = static_cast<const ::AnimationCurve*>(a.curve->m_Ptr);
    const ::AnimationCurve* cb = static_cast<const ::AnimationCurve*>(b.curve->m_Ptr);
    ASSERT_EQ(cb->GetKeyCount(), ca->GetKeyCount());
    EXPECT_EQ(cb->GetKey(1).value, ca->GetKey(1).value);
    EXPECT_EQ(cb->m_PostInfinity, ca->m_PostInfinity);
    ASSERT_TRUE(b.gradient);
    const ::Gradient* ga = static_cast<const ::Gradient*>(a.gradient->m_Ptr);
    const ::Gradient* gb = static_cast<const ::Gradient*>(b.gradient->m_Ptr);
    EXPECT_EQ(0, memcmp(ga->m_Key, gb->m_Key, sizeof(ga->m_Key)));
    EXPECT_EQ(0, memcmp(ga->m_ColorTime, gb->m_ColorTime, sizeof(ga->m_ColorTime)));
    EXPECT_EQ(0, memcmp(ga->m_AlphaTime, gb->m_AlphaTime, sizeof(ga->m_AlphaTime)));
    EXPECT_EQ(ga->m_NumColorKeys, gb->m_NumColorKeys);
    EXPECT_EQ(ga->m_Mode, gb->m_Mode);
    ASSERT_TRUE(b.offset);
    EXPECT_EQ(static_cast<::RectOffset*>(b.offset->m_Ptr)->bottom, 4);
    EXPECT_EQ(a.small, b.small);
    EXPECT_EQ(a.mid, b.mid);
    EXPECT_EQ(a.big, b.big);
    ASSERT_TRUE(b.ints);
    ASSERT_EQ(b.ints->GetLength(), 3u);
    EXPECT_EQ(b.ints->Data<int32_t>()[1], -6);
    ASSERT_TRUE(b.intList);
    ASSERT_EQ(b.intList->Count(), 2);
    EXPECT_EQ(b.intList->Get(1), 12);
    ASSERT_TRUE(b.strings);
    EXPECT_EQ(Utf8(static_cast<managed::String*>(b.strings->GetRef(0))), "a");
    // A null string element is stored as the empty string.
    EXPECT_EQ(Utf8(static_cast<managed::String*>(b.strings->GetRef(1))), "");
    ASSERT_TRUE(b.vectors);
    EXPECT_EQ(b.vectors->Data<QuarnEngine::Vector3>()[1].z, 9);
    ASSERT_TRUE(b.bools);
    ASSERT_EQ(b.bools->GetLength(), 5u);
    EXPECT_TRUE(b.bools->Data<bool>()[4]);
    ASSERT_TRUE(b.curves);
    ASSERT_NE(b.curves->GetRef(0), nullptr); // null elements come back as default curves
    EXPECT_EQ(static_cast<::AnimationCurve*>(static_cast<QuarnEngine::AnimationCurve*>(b.curves->GetRef(1))->m_Ptr)
                  ->GetKey(1)
                  .value,
              4);
    EXPECT_EQ(b.inner.a, 42);
    EXPECT_EQ(b.inner.b, -1.5f);
    EXPECT_EQ(b.inner.buffer.e[3], 103);
    ASSERT_TRUE(b.node);
    EXPECT_EQ(b.node->value, 9);
    EXPECT_EQ(Utf8(b.node->label.Get()), "node");
    EXPECT_EQ(b.node->target.Get(), a.node->target.Get());
    ASSERT_TRUE(b.inners);
    ASSERT_EQ(b.inners->GetLength(), 3u);
    EXPECT_EQ(b.inners->Data<Inner>()[2].a, 77);
    EXPECT_EQ(b.inners->Data<Inner>()[2].buffer.e[3], 55);
    ASSERT_TRUE(b.nodeList);
    ASSERT_EQ(b.nodeList->Count(), 2);
    EXPECT_EQ(b.nodeList->Get(0)->value, 31);
    EXPECT_TRUE(b.nodeList->Get(1)); // a null class element is created
    EXPECT_EQ(b.camera.Get(), a.camera.Get());
    ASSERT_TRUE(b.cameras);
    ASSERT_EQ(b.cameras->GetLength(), 3u);
    EXPECT_EQ(b.cameras->GetRef(0), a.cameras->GetRef(0));
    EXPECT_EQ(b.cameras->GetRef(1), nullptr);
    EXPECT_EQ(b.cameras->GetRef(2), a.cameras->GetRef(2));
    EXPECT_EQ(b.hidden, 0);
    EXPECT_EQ(b.readOnly, 0);
    EXPECT_EQ(b.skipped, 0);
    EXPECT_EQ(b.privateKept, 8);
}

std::vector<std::string> CommandNames(const ManagedTransferCommandList& list)
{
    std::vector<std::string> names;
    for (const ManagedTransferCommand& c : list.commands)
        names.push_back(c.description.field != nullptr ? c.description.fieldName : (c.beforeSerialize ? "<before>" : "<after>"));
    return names;
}

class ManagedFields : public ::testing::Test
{
protected:
    void SetUp() override { EnsureManagedFieldsStarted(); }
    void TearDown() override { ScriptingGarbageCollect(); }
};
} // namespace tests_detail

using namespace tests_detail;

TEST_F(ManagedFields, ProvidersHoldTheRowsInOrderWithTheirFlags)
{
    for (int kind : {1, 2, 3, 5, 6, 7})
    {
        ManagedTransferCommandProvider* provider = GetManagedTransferCommandProvider(uint16_t(kind));
        ASSERT_NE(provider, nullptr) << kind;
        ASSERT_EQ(provider->typeTable.size(), 27u);
        EXPECT_EQ(provider->typeTable[0].klass, managed::Corlib().int32);
        EXPECT_EQ(provider->typeTable[1].metaFlags, 0x100u);
        EXPECT_EQ(provider->typeTable[12].metaFlags, 0x2000000u);
        EXPECT_EQ(provider->typeTable[3].fixedBufferCommand, nullptr);
        EXPECT_NE(provider->typeTable[26].fixedBufferCommand, nullptr);
        EXPECT_EQ(provider->objectReferenceEntry.holdsReferences, 1u);
        // Byte and Boolean share their commands, as do Char and UInt16; only the flags differ.
        EXPECT_EQ(provider->typeTable[1].singleCommand, provider->typeTable[9].singleCommand);
        EXPECT_EQ(provider->typeTable[9].metaFlags, 0u);
        EXPECT_EQ(provider->typeTable[12].arrayCommand, provider->typeTable[23].arrayCommand);
        EXPECT_NE(provider->nestedArrayCommand, nullptr);
    }
    EXPECT_EQ(GetManagedTransferCommandProvider(0x0107), GetManagedTransferCommandProvider(7));
    EXPECT_EQ(GetManagedTransferCommandProvider(4), nullptr);
}

TEST_F(ManagedFields, FieldRulesCallbacksAndTheReferencesOnlyList)
{
    ScriptCacheEntry entry(Holder::StaticClass());
    uint8_t depth = 0;
    const ManagedTransferCommandList* write = GetManagedTransferCommands(&entry.entry, 3, depth);
    ASSERT_NE(write, nullptr);
    std::vector<std::string> names = CommandNames(*write);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "<before>");
    EXPECT_EQ(names.back(), "<after>");
    auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    EXPECT_TRUE(has("privateKept"));
    EXPECT_FALSE(has("hidden"));
    EXPECT_FALSE(has("readOnly"));
    EXPECT_FALSE(has("skipped"));
    EXPECT_TRUE(has("FixedElementField") || has("buffer"));
    // Key 2 is never cached; the remap list keeps only reference-holding commands.
    EXPECT_EQ(GetManagedTransferCommands(&entry.entry, 2, depth), nullptr);
    const ManagedTransferCommandList* remap = GetManagedTransferCommands(&entry.entry, 0x0107, depth);
    ASSERT_NE(remap, nullptr);
    std::vector<std::string> refs = CommandNames(*remap);
    // Fixed buffers stay in a references-only list (they do nothing in a remap).
    std::vector<std::string> expected = {"<before>", "inner",  "buffer", "node",    "target", "inners",
                                         "buffer",   "nodeList", "target", "camera", "cameras", "<after>"};
    EXPECT_EQ(refs, expected);
    const ManagedTransferCommandCache* cache = static_cast<ManagedTransferCommandCache*>(entry.entry.transferCommands);
    ASSERT_EQ(cache->count, 5u);
    EXPECT_EQ(cache->slots[0].key, 1);
    EXPECT_EQ(cache->slots[1].key, 3);
    EXPECT_EQ(cache->slots[2].key, 6);
    EXPECT_EQ(cache->slots[3].key, 0x0107);
    EXPECT_EQ(cache->slots[4].key, 5);
}

TEST_F(ManagedFields, BinaryRoundTripOfEveryFieldShapeWithCallbacks)
{
    CameraObjects cameras;
    Ref<Holder> source = MakeFilledHolder(cameras);
    ScriptCacheEntry entry(Holder::StaticClass());
    dynamic_array<uint8_t> data = WriteManaged(source.Get(), &entry.entry);
    EXPECT_EQ(source->beforeCalls, 1);
    EXPECT_EQ(source->afterCalls, 0);
    // Layout: i, then the bool padded to four bytes, then the float.
    int32_t i;
    memcpy(&i, data.data(), 4);
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(data[4], 1);
    EXPECT_EQ(data[5] | data[6] | data[7], 0);
    float f;
    memcpy(&f, data.data() + 8, 4);
    EXPECT_EQ(f, 2.5f);

    Ref<Holder> target = managed::New<Holder>();
    ASSERT_TRUE(ReadManaged(data, target.Get(), &entry.entry));
    EXPECT_EQ(target->afterCalls, 1);
    EXPECT_EQ(target->beforeCalls, 0);
    ExpectSameFields(*source, *target);

    // Instruction flag 0x80 skips both callbacks.
    Ref<Holder> quiet = managed::New<Holder>();
    ASSERT_TRUE(ReadManaged(data, quiet.Get(), &entry.entry, 0x80));
    EXPECT_EQ(quiet->afterCalls, 0);
}

TEST_F(ManagedFields, SwappedAndTypeTreeReadsOfTheBuiltTree)
{
    CameraObjects cameras;
    Ref<Holder> source = MakeFilledHolder(cameras);
    ScriptCacheEntry entry(Holder::StaticClass());
    dynamic_array<uint8_t> data = WriteManaged(source.Get(), &entry.entry);
    TypeTree tree;
    BuildManagedTree(source.Get(), &entry.entry, tree);

    Ref<Holder> fromTree = managed::New<Holder>();
    // Stored arrays of nested values with another count replace the managed arrays.
    fromTree->inners = managed::Array::New(managed::ClassOf<Inner>(), 1);
    fromTree->nodeList = managed::New<managed::List<Ref<Node>>>();
    for (int n = 0; n < 5; ++n)
        fromTree->nodeList->Add(managed::New<Node>());
    ASSERT_TRUE(ReadManagedWithTree(tree, data, fromTree.Get(), &entry.entry));
    ExpectSameFields(*source, *fromTree);
    EXPECT_EQ(fromTree->afterCalls, 1);

    dynamic_array<uint8_t> swapped = data;
    ASSERT_TRUE(SwapObjectDataByTypeTree(tree, swapped.data(), swapped.size()));
    // Other-endian data keeps a Color32's four bytes in stream order, while the tree tool swaps
    // every 32-bit word: put them back.
    const uint8_t rgba[4] = {1, 2, 3, 4};
    size_t at = 0;
    while (at + 4 <= data.size() && memcmp(data.data() + at, rgba, 4) != 0)
        ++at;
    ASSERT_LT(at + 4, data.size());
    memcpy(swapped.data() + at, rgba, 4);
    Ref<Holder> fromSwapped = managed::New<Holder>();
    ASSERT_TRUE(ReadManaged(swapped, fromSwapped.Get(), &entry.entry, 0, true));
    ExpectSameFields(*source, *fromSwapped);
}

TEST_F(ManagedFields, NullFieldsWriteDefaultsAndReadBackAsValues)
{
    Ref<Holder> empty = managed::New<Holder>();
    ScriptCacheEntry entry(Holder::StaticClass());
    dynamic_array<uint8_t> data = WriteManaged(empty.Get(), &entry.entry);
    // Wrappers stay null and arrays unset in the written object; a null nested class field is
    // given a new instance even while writing.
    EXPECT_FALSE(empty->curve);
    EXPECT_FALSE(empty->ints);
    EXPECT_TRUE(empty->node);
    Ref<Holder> back = managed::New<Holder>();
    ASSERT_TRUE(ReadManaged(data, back.Get(), &entry.entry));
    EXPECT_EQ(Utf8(back->text.Get()), "");
    ASSERT_TRUE(back->ints);
    EXPECT_EQ(back->ints->GetLength(), 0u);
    ASSERT_TRUE(back->intList);
    EXPECT_EQ(back->intList->Count(), 0);
    ASSERT_TRUE(back->curve);
    EXPECT_EQ(static_cast<::AnimationCurve*>(back->curve->m_Ptr)->GetKeyCount(), 0);

    // A read of an equal-length array reuses the array object.
    Ref<Holder> again = managed::New<Holder>();
    again->ints = managed::Array::New(managed::Corlib().int32, 0);
    managed::Array* before = again->ints.Get();
    ASSERT_TRUE(ReadManaged(data, again.Get(), &entry.entry));
    EXPECT_EQ(again->ints.Get(), before);
}

// A string field or element read back keeps the string it holds only where the stored text is
// that string's own (strings never change, so nothing can tell but identity); any other text,
// one character off or one longer, a null held, or text past the short path gives a new string
// of the stored text.
TEST_F(ManagedFields, ReadStringsKeepTheHeldStringOnlyForItsOwnText)
{
    const std::string longText(700, 'q');
    const std::string bytes511(511, 'q'), bytes512(512, 'q'), bytes513(513, 'q');
    const std::string bytes512Off = std::string(511, 'q') + "r";
    std::string astral512, three512, three513;
    for (int k = 0; k < 128; ++k)
        astral512 += "\xF0\x9F\x98\x80";
    for (int k = 0; k < 170; ++k)
        three512 += "\xE2\x82\xAC";
    three513 = three512 + "\xE2\x82\xAC";
    three512 += "ab";
    struct Case
    {
        const char* what;
        const char* held; // nullptr: the field is null
        std::string stored;
        bool kept;
    } cases[] = {
        {"the same text", "script object", "script object", true},
        {"one character off", "script object", "script objecu", false},
        {"one longer", "abc", "abcd", false},
        {"one shorter", "abcd", "abc", false},
        {"both empty", "", "", true},
        {"a null field", nullptr, "", false},
        {"text past two bytes a character", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80",
         "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80", true},
        {"the same units but the last", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", false},
        {"long text, the same", longText.c_str(), longText, false},
        {"511 bytes, the same", bytes511.c_str(), bytes511, true},
        {"512 bytes, the same", bytes512.c_str(), bytes512, true},
        {"513 bytes, the same", bytes513.c_str(), bytes513, false},
        {"512 bytes of four-byte characters, the same", astral512.c_str(), astral512, true},
        {"512 bytes of three-byte characters and two, the same", three512.c_str(), three512, true},
        {"513 bytes of three-byte characters, the same", three513.c_str(), three513, false},
        {"512 bytes, the last one off", bytes512.c_str(), bytes512Off, false},
    };
    ScriptCacheEntry entry(Holder::StaticClass());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Ref<Holder> source = managed::New<Holder>();
        source->text = managed::String::NewUTF8(c.stored.c_str(), c.stored.size());
        dynamic_array<uint8_t> data = WriteManaged(source.Get(), &entry.entry);
        Ref<Holder> target = managed::New<Holder>();
        if (c.held != nullptr)
            target->text = managed::String::NewUTF8(c.held);
        const Ref<managed::String> before = target->text; // held here too: the read may let it go
        ASSERT_TRUE(ReadManaged(data, target.Get(), &entry.entry));
        ASSERT_TRUE(target->text);
        EXPECT_EQ(Utf8(target->text.Get()), c.stored);
        EXPECT_EQ(target->text.Get() == before.Get(), c.kept);
        if (c.held != nullptr)
        {
            EXPECT_EQ(Utf8(before.Get()), std::string(c.held)); // the held string itself is untouched
        }
    }

    // Elements of a string array read into an array of the same length: each element kept or not
    // by its own text.
    const char* stored[] = {"a", "bb", "ccc", ""};
    const char* held[] = {"a", "bX", "ccc", "d"};
    Ref<Holder> source = managed::New<Holder>();
    source->strings = managed::Array::New(managed::Corlib().string, 4);
    Ref<Holder> target = managed::New<Holder>();
    target->strings = managed::Array::New(managed::Corlib().string, 4);
    Ref<managed::Object> heldElements[4];
    for (uint32_t i = 0; i < 4; ++i)
    {
        source->strings->SetRef(i, managed::String::NewUTF8(stored[i]).Get());
        target->strings->SetRef(i, managed::String::NewUTF8(held[i]).Get());
        heldElements[i] = target->strings->GetRef(i);
    }
    dynamic_array<uint8_t> data = WriteManaged(source.Get(), &entry.entry);
    ASSERT_TRUE(ReadManaged(data, target.Get(), &entry.entry));
    ASSERT_EQ(target->strings->GetLength(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Utf8(static_cast<managed::String*>(target->strings->GetRef(i))), std::string(stored[i])) << i;
        EXPECT_EQ(target->strings->GetRef(i) == heldElements[i].Get(), std::strcmp(stored[i], held[i]) == 0) << i;
    }
}

// Stored bytes a writer never makes (ill-formed, overlong, an encoded surrogate, past the last
// character, cut short) and embedded NULs read as a new string's decoding gives them, and keep the
// held string exactly where that decoding is its text.
TEST_F(ManagedFields, ReadStringsOfAnyStoredBytesDecodeAsANewStringAndKeepOnlyTheirOwnText)
{
    using Units = std::u16string;
    auto unitsOf = [](const managed::String* s) { return Units(s->GetChars(), size_t(s->GetLength())); };
    struct Case
    {
        const char* what;
        std::string held;
        std::string stored; // the raw bytes the data holds
        bool kept;
    } cases[] = {
        {"an embedded NUL, the same", std::string("a\0b", 3), std::string("a\0b", 3), true},
        {"an embedded NUL, the next unit off", std::string("a\0b", 3), std::string("a\0c", 3), false},
        {"a NUL against the empty string", "", std::string(1, '\0'), false},
        {"an ill-formed byte held as its replacement", "\xFF", "\xFF", true},
        {"an ill-formed byte against the replacement character written", "\xEF\xBF\xBD", "\xFF", true},
        {"an overlong slash", "\xC0\xAF", "\xC0\xAF", true},
        {"an overlong slash against a slash", "/", "\xC0\xAF", false},
        {"an encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80", true},
        {"past the last character", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", true},
        {"a three-byte character cut short", "\xE2\x82", "\xE2\x82", true},
        {"a four-byte character cut short after text", "a\xF0\x9F", "a\xF0\x9F", true},
        {"a cut character against its whole", "\xE2\x82\xAC", "\xE2\x82", false},
    };
    ScriptCacheEntry entry(Holder::StaticClass());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Written from a placeholder of the same byte length, then its bytes replaced by the raw
        // ones: the writer itself never stores ill-formed text.
        const std::string placeholder(c.stored.size(), '~');
        Ref<Holder> source = managed::New<Holder>();
        source->text = managed::String::NewUTF8(placeholder.c_str(), placeholder.size());
        dynamic_array<uint8_t> data = WriteManaged(source.Get(), &entry.entry);
        std::string prefixed(4, '\0');
        const int32_t length = int32_t(c.stored.size());
        std::memcpy(&prefixed[0], &length, 4);
        prefixed += placeholder;
        uint8_t* at = std::search(data.begin(), data.end(), prefixed.begin(), prefixed.end(),
                                  [](uint8_t a, char b) { return a == uint8_t(b); });
        ASSERT_NE(at, data.end());
        std::memcpy(at + 4, c.stored.data(), c.stored.size());

        Ref<Holder> target = managed::New<Holder>();
        target->text = managed::String::NewUTF8(c.held.data(), c.held.size());
        const Ref<managed::String> before = target->text;
        const Units heldUnits = unitsOf(before.Get());
        ASSERT_TRUE(ReadManaged(data, target.Get(), &entry.entry));
        ASSERT_TRUE(target->text);
        EXPECT_EQ(unitsOf(target->text.Get()),
                  unitsOf(managed::String::NewUTF8(c.stored.data(), c.stored.size()).Get()));
        EXPECT_EQ(target->text.Get() == before.Get(), c.kept);
        EXPECT_EQ(unitsOf(before.Get()), heldUnits);
    }
}

// One string object held by several fields and elements: each place keeps it or takes a new
// string by its own stored text, and a place given new text of the same length leaves the
// others' string as it was (the held string is never written into).
TEST_F(ManagedFields, ReadStringsHeldInSeveralPlacesEachKeepOrReplaceByTheirOwnText)
{
    ScriptCacheEntry entry(Holder::StaticClass());
    struct Case
    {
        const char* what;
        const char* text;
        const char* label;
        const char* element;
        const char* listed; // a listed object's field
    } cases[] = {
        {"all the shared text", "shared", "shared", "shared", "shared"},
        {"the field's text changed", "sharex", "shared", "shared", "shared"},
        {"the nested object's text changed", "shared", "sharex", "shared", "shared"},
        {"the element's text changed", "shared", "shared", "sharex", "shared"},
        {"the listed object's text changed", "shared", "shared", "shared", "sharex"},
        {"all changed, one shorter", "x", "Shared", "sharedd", "s"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Ref<Holder> source = managed::New<Holder>();
        source->text = managed::String::NewUTF8(c.text);
        source->node = managed::New<Node>();
        source->node->label = managed::String::NewUTF8(c.label);
        source->strings = managed::Array::New(managed::Corlib().string, 2);
        source->strings->SetRef(1, managed::String::NewUTF8(c.element).Get());
        source->nodeList = managed::New<managed::List<Ref<Node>>>();
        source->nodeList->Add(managed::New<Node>());
        source->nodeList->Get(0)->label = managed::String::NewUTF8(c.listed);
        dynamic_array<uint8_t> data = WriteManaged(source.Get(), &entry.entry);

        const Ref<managed::String> shared = managed::String::NewUTF8("shared");
        Ref<Holder> target = managed::New<Holder>();
        target->text = shared;
        target->node = managed::New<Node>();
        target->node->label = shared;
        target->strings = managed::Array::New(managed::Corlib().string, 2);
        target->strings->SetRef(1, shared.Get());
        target->nodeList = managed::New<managed::List<Ref<Node>>>();
        target->nodeList->Add(managed::New<Node>());
        target->nodeList->Get(0)->label = shared;
        ASSERT_TRUE(ReadManaged(data, target.Get(), &entry.entry));
        ASSERT_TRUE(target->node);
        ASSERT_EQ(target->strings->GetLength(), 2u);
        const managed::String* element = static_cast<managed::String*>(target->strings->GetRef(1));
        EXPECT_EQ(Utf8(target->text.Get()), c.text);
        EXPECT_EQ(Utf8(target->node->label.Get()), c.label);
        EXPECT_EQ(Utf8(element), c.element);
        ASSERT_TRUE(target->nodeList);
        ASSERT_EQ(target->nodeList->Count(), 1);
        ASSERT_TRUE(target->nodeList->Get(0));
        EXPECT_EQ(Utf8(target->nodeList->Get(0)->label.Get()), c.listed);
        EXPECT_EQ(target->text.Get() == shared.Get(), std::strcmp(c.text, "shared") == 0);
        EXPECT_EQ(target->node->label.Get() == shared.Get(), std::strcmp(c.label, "shared") == 0);
        EXPECT_EQ(element == shared.Get(), std::strcmp(c.element, "shared") == 0);
        EXPECT_EQ(Utf8(shared.Get()), "shared");
    }
}

TEST_F(ManagedFields, ListsGetABackingArrayOfExactlyTheStoredCount)
{
    Ref<Holder> source = managed::New<Holder>();
    source->intList = managed::New<managed::List<int32_t>>();
    for (int32_t v : {1, 2, 3})
        source->intList->Add(v);
    ScriptCacheEntry entry(Holder::StaticClass());
    dynamic_array<uint8_t> data = WriteManaged(source.Get(), &entry.entry);
    Ref<Holder> target = managed::New<Holder>();
    target->intList = managed::New<managed::List<int32_t>>();
    for (int32_t v : {9, 9, 9, 9, 9})
        target->intList->Add(v);
    managed::List<int32_t>* list = target->intList.Get();
    ASSERT_TRUE(ReadManaged(data, target.Get(), &entry.entry));
    EXPECT_EQ(target->intList.Get(), list);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Capacity(), 3);
    EXPECT_EQ(list->Get(2), 3);
}

TEST_F(ManagedFields, LoadingThreadReferencesUseTheInstanceMapOnly)
{
    CameraObjects cameras;
    int32_t id = cameras.cams[0]->GetInstanceID();
    EXPECT_EQ(InstanceIDToScriptingObjectForTransfer(id, kManagedTransferLoadingThread), cameras.Wrapper(0));
    EXPECT_EQ(InstanceIDToScriptingObjectForTransfer(0, kManagedTransferLoadingThread), nullptr);
    EXPECT_EQ(InstanceIDToScriptingObjectForTransfer(id + 1000000, kManagedTransferLoadingThread), nullptr);
    EXPECT_EQ(InstanceIDToScriptingObjectForTransfer(id, 0), cameras.Wrapper(0));
}

TEST_F(ManagedFields, RemapGivesANullWrapperFieldADefaultObject)
{
    Ref<Holder> h = managed::New<Holder>();
    ScriptCacheEntry entry(Holder::StaticClass());
    PPtrRemapTransfer remap(0, false);
    TransferManagedObject(0x0107, &remap, h.Get(), Holder::StaticClass(), &entry.entry);
    // The remap list keeps no wrapper commands (they hold no references), so nothing changes.
    EXPECT_FALSE(h->curve);
    // A list built for every field (kind 7 without the references-only variant) round-trips it.
    TransferManagedObject(0x0007, &remap, h.Get(), Holder::StaticClass(), nullptr);
    ASSERT_TRUE(h->curve);
    EXPECT_EQ(static_cast<::AnimationCurve*>(h->curve->m_Ptr)->GetKeyCount(), 0);
    EXPECT_FALSE(h->ints);
}

TEST_F(ManagedFields, StoredCountsThatCannotFitAreOutOfBoundsNotAllocations)
{
    CameraObjects cameras;
    Ref<Holder> source = MakeFilledHolder(cameras);
    ScriptCacheEntry entry(Holder::StaticClass());
    dynamic_array<uint8_t> data = WriteManaged(source.Get(), &entry.entry);
    // Find the ints array's count (3 followed by 5, -6, 7) and make it enormous.
    const int32_t pattern[4] = {3, 5, -6, 7};
    size_t at = 0;
    for (; at + 16 <= data.size(); ++at)
        if (memcmp(data.data() + at, pattern, 16) == 0)
            break;
    ASSERT_LT(at + 16, data.size());
    const int32_t huge = 0x7FFFFFF0;
    memcpy(data.data() + at, &huge, 4);
    Ref<Holder> target = managed::New<Holder>();
    std::string log = scriptingtest::CaptureLogOf([&] { EXPECT_FALSE(ReadManaged(data, target.Get(), &entry.entry)); });
    ASSERT_TRUE(target->ints);
    EXPECT_EQ(target->ints->GetLength(), 0u);
}

TEST_F(ManagedFields, RemapWithAndWithoutWriteBack)
{
    struct Shift : GenerateIDFunctor
    {
        int32_t from = 0, to = 0;
        int32_t GenerateInstanceID(int32_t id, uint32_t) override { return id == from ? to : id; }
    };
    CameraObjects cameras;
    Ref<Holder> h = MakeFilledHolder(cameras);
    ScriptCacheEntry entry(Holder::StaticClass());
    Shift shift;
    shift.from = cameras.cams[0]->GetInstanceID();
    shift.to = cameras.cams[1]->GetInstanceID();
    // Without write-back valid references stay; one whose object is gone becomes null.
    int32_t goneID = cameras.cams[2]->GetInstanceID();
    DestroyObjectFromInstanceID(goneID);
    cameras.cams[2] = nullptr;
    {
        PPtrRemapTransfer remap(0, false);
        remap.SetGenerateIDFunctor(&shift);
        TransferManagedObject(0x0107, &remap, h.Get(), Holder::StaticClass(), &entry.entry);
    }
    EXPECT_EQ(h->camera.Get(), cameras.Wrapper(0));
    EXPECT_EQ(h->cameras->GetRef(0), nullptr);
    EXPECT_EQ(h->beforeCalls, 1);
    EXPECT_EQ(h->afterCalls, 0);
    {
        PPtrRemapTransfer remap(0, true);
        remap.SetGenerateIDFunctor(&shift);
        TransferManagedObject(0x0107, &remap, h.Get(), Holder::StaticClass(), &entry.entry);
    }
    EXPECT_EQ(h->camera.Get(), cameras.Wrapper(1));
    EXPECT_EQ(h->cameras->GetRef(2), cameras.Wrapper(1));
    EXPECT_EQ(h->afterCalls, 1);
}

TEST_F(ManagedFields, UnsupportedEnumAndDepthLimitMessages)
{
    ScriptCacheEntry hugeEntry(WithHugeEnum::StaticClass());
    Ref<WithHugeEnum> huge = managed::New<WithHugeEnum>();
    huge->after = 17;
    dynamic_array<uint8_t> data;
    std::string log = scriptingtest::CaptureLogOf([&] { data = WriteManaged(huge.Get(), &hugeEntry.entry); });
    EXPECT_NE(log.find("' used for field 'huge' in class 'WithHugeEnum'"), std::string::npos) << log;
    EXPECT_NE(log.find("Unsupported enum type '"), std::string::npos);
    ASSERT_EQ(data.size(), 4u);

    ScriptCacheEntry cycle(CycleA::StaticClass());
    uint8_t depth = 0;
    log = scriptingtest::CaptureLogOf([&] { GetManagedTransferCommands(&cycle.entry, 3, depth); });
    EXPECT_EQ(depth, 1);
    EXPECT_NE(log.find("Serialization depth limit 7 exceeded at '"), std::string::npos) << log;
    EXPECT_NE(log.find("8: "), std::string::npos);
    EXPECT_NE(log.find("7: CycleB.a\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Game::CycleA.b"), std::string::npos);
    // Once: the flag passes from list to list while the class's cache is made.
    size_t count = 0;
    for (size_t p = log.find("Serialization depth limit"); p != std::string::npos; p = log.find("Serialization depth limit", p + 1))
        ++count;
    EXPECT_EQ(count, 1u);
}

TEST_F(ManagedFields, ConcurrentCacheCreationPublishesOneCache)
{
    ScriptCacheEntry entry(Holder::StaticClass());
    const int kThreads = 6;
    std::vector<const ManagedTransferCommandList*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            managed::LocalScope scope;
            uint8_t depth = 0;
            seen[size_t(t)] = GetManagedTransferCommands(&entry.entry, 1, depth);
        });
    for (std::thread& t : threads)
        t.join();
    for (const ManagedTransferCommandList* list : seen)
    {
        EXPECT_NE(list, nullptr);
        EXPECT_EQ(list, seen[0]);
    }
}

TEST_F(ManagedFields, ExtraBuildersAddTheirListsBeyondNineSlots)
{
    struct Extra
    {
        static void Add(ScriptingClassPtr klass, ManagedTransferCommandCache& cache, uint8_t& depth)
        {
            for (uint16_t key = 0x0201; key < 0x0206; ++key)
                BuildManagedTransferCommandList(key | 1, klass, cache, depth);
        }
    };
    RegisterManagedTransferCommandBuilder(&Extra::Add);
    RegisterManagedTransferCommandBuilder(&Extra::Add);
    ScriptCacheEntry entry(Node::StaticClass());
    uint8_t depth = 0;
    ASSERT_NE(GetManagedTransferCommands(&entry.entry, 1, depth), nullptr);
    const ManagedTransferCommandCache* cache = static_cast<ManagedTransferCommandCache*>(entry.entry.transferCommands);
    EXPECT_EQ(cache->count, 10u);
    UnregisterManagedTransferCommandBuilder(&Extra::Add);
}
} // namespace mfstest
