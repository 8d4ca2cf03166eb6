#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Gradient.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/json/managed/JSONSerializeModule.h"
#include "engine/object/Object.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Gradient.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/scripting/serialization/ManagedValueConversions.h"
#include "tests/engine/json/managed/JSONManagedTestSupport.h"

namespace jsonmftest
{
namespace fieldtests_detail
{
using managed::Array;
using managed::List;
using managed::Ref;

struct Cameras
{
    Cameras()
    {
        for (TestCamera*& c : cams)
            c = static_cast<TestCamera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    }
    ~Cameras()
    {
        for (TestCamera* c : cams)
            if (c != nullptr)
                DestroyObjectFromInstanceID(c->GetInstanceID());
    }
    scriptingtest::Camera* Wrapper(int i)
    {
        return static_cast<scriptingtest::Camera*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(cams[i])));
    }
    int32_t ID(int i) const { return cams[i]->GetInstanceID(); }
    TestCamera* cams[2];
};

// A list's backing array and count (header, items reference, int32 count).
Array* ListItems(const managed::Object* list)
{
    return *reinterpret_cast<Array* const*>(reinterpret_cast<const char*>(list) + 16);
}
int32_t ListCount(const managed::Object* list)
{
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(list) + 24);
}

template <class T>
Ref<Array> ArrayOf(managed::Class* klass, std::initializer_list<T> values)
{
    Ref<Array> a = Array::New(klass, values.size());
    int32_t i = 0;
    for (const T& v : values)
        a->Data<T>()[i++] = v;
    return a;
}

template <class T>
Ref<managed::Object> ListOfValues(std::initializer_list<T> values)
{
    Ref<List<T>> list = managed::New<List<T>>();
    for (const T& v : values)
        list->Add(v);
    return Ref<managed::Object>(list.Get());
}

Ref<managed::Object> Curve(float t0, float v0, float t1, float v1)
{
    Ref<QuarnEngine::AnimationCurve> curve = managed::New<QuarnEngine::AnimationCurve>();
    ::AnimationCurve* native = static_cast<::AnimationCurve*>(curve->m_Ptr);
    native->m_Curve.push_back(::Keyframe(t0, v0));
    native->m_Curve.push_back(::Keyframe(t1, v1));
    return Ref<managed::Object>(curve.Get());
}

Ref<managed::Object> GradientWithKey(float r)
{
    Ref<QuarnEngine::Gradient> gradient = managed::New<QuarnEngine::Gradient>();
    static_cast<::Gradient*>(gradient->m_Ptr)->m_Key[0] = ColorRGBAf(r, 0.5f, 0.25f, 1);
    static_cast<::Gradient*>(gradient->m_Ptr)->m_ColorTime[1] = 1000;
    return Ref<managed::Object>(gradient.Get());
}

Ref<managed::Object> Offset(int32_t l, int32_t r, int32_t t, int32_t b)
{
    Ref<QuarnEngine::RectOffset> offset = managed::New<QuarnEngine::RectOffset>();
    *static_cast<::RectOffset*>(offset->m_Ptr) = ::RectOffset{l, r, t, b};
    return Ref<managed::Object>(offset.Get());
}

const ::RectOffset& OffsetOf(const managed::Object* o)
{
    return *static_cast<const ::RectOffset*>(GetManagedWrapperNativePtr(const_cast<managed::Object*>(o)));
}

Ref<managed::Object> Str(const char* s)
{
    return Ref<managed::Object>(managed::String::NewUTF8(s).Get());
}

Ref<Array> Strings(std::initializer_list<const char*> values)
{
    Ref<Array> a = Array::New(managed::Corlib().string, values.size());
    int32_t i = 0;
    for (const char* v : values)
        a->SetRef(i++, v != nullptr ? managed::String::NewUTF8(v).Get() : nullptr);
    return a;
}

Ref<Array> Refs(managed::Class* klass, std::initializer_list<managed::Object*> values)
{
    Ref<Array> a = Array::New(klass, values.size());
    int32_t i = 0;
    for (managed::Object* v : values)
        a->SetRef(i++, v);
    return a;
}

Ref<Leaf> MakeLeaf(int32_t value, const char* label)
{
    Ref<Leaf> leaf = managed::New<Leaf>();
    leaf->value = value;
    leaf->label = managed::String::NewUTF8(label);
    return leaf;
}

// Every row with a distinct value; every array and list with two elements of its row.
Ref<Everything> MakeFilled(Cameras& cameras)
{
    Ref<Everything> e = managed::New<Everything>();
    e->i32 = -123456;
    e->flag = true;
    e->f = 2.5f;
    e->text = managed::String::NewUTF8("h\xC3\xA9llo");
    e->v3 = {1, 2, 3};
    e->v2 = {4, 5};
    e->q = {0.5f, 0.25f, 0.125f, 1};
    e->color = QuarnEngine::Color(0.25f, 0.5f, 0.75f, 1);
    e->bounds.m_Center = {1, 2, 3};
    e->bounds.m_Extents = {4, 5, 6};
    e->u8 = 250;
    e->i16 = -1234;
    e->i64 = -4886718345LL;
    e->ch = u'A';
    e->v4 = {6, 7, 8, 9};
    e->rect.m_XMin = 1;
    e->rect.m_YMin = 2;
    e->rect.m_Width = 30;
    e->rect.m_Height = 40;
    for (int i = 0; i < 16; ++i)
        (&e->matrix.m00)[i] = float(i) * 0.5f;
    e->c32.r = 1;
    e->c32.g = 2;
    e->c32.b = 3;
    e->c32.a = 4;
    e->mask.m_Mask = 0x81;
    e->prop.id = 77;
    e->curve = Curve(0, 1, 2, 5);
    e->gradient = GradientWithKey(0.5f);
    e->offset = Offset(1, 2, 3, 4);
    e->i8 = -7;
    e->u16 = 60000;
    e->u32 = 4000000000u;
    e->u64 = 18000000000000000000ull;
    e->d = 3.25;
    e->e8 = E8::B;
    e->e16 = E16::A;
    e->e32 = E32::A;

    e->arrays[0] = ArrayOf<int32_t>(RowClass(0), {1, -2});
    e->arrays[1] = ArrayOf<uint8_t>(RowClass(1), {1, 0});
    e->arrays[2] = ArrayOf<float>(RowClass(2), {0.5f, -1.25f});
    e->arrays[3] = Strings({"x", "y z"});
    e->arrays[4] = ArrayOf<MV3>(RowClass(4), {MV3{{1, 2, 3}}, MV3{{4, 5, 6}}});
    e->arrays[5] = ArrayOf<MV2>(RowClass(5), {MV2{{1, 2}}, MV2{{3, 4}}});
    e->arrays[6] = ArrayOf<MQ>(RowClass(6), {MQ{{0, 0, 0, 1}}, MQ{{0.5f, 0.5f, 0.5f, 0.5f}}});
    e->arrays[7] = ArrayOf<MColor>(RowClass(7), {MColor{{1, 0, 0, 1}}, MColor{{0, 0.5f, 0, 0.25f}}});
    e->arrays[8] = ArrayOf<MBounds>(RowClass(8), {MBounds{{1, 2, 3, 4, 5, 6}}, MBounds{{-1, -2, -3, 1, 1, 1}}});
    e->arrays[9] = ArrayOf<uint8_t>(RowClass(9), {7, 255});
    e->arrays[10] = ArrayOf<int16_t>(RowClass(10), {-300, 300});
    e->arrays[11] = ArrayOf<int64_t>(RowClass(11), {-5000000000LL, 42});
    e->arrays[12] = ArrayOf<char16_t>(RowClass(12), {u'A', u'\u263A'});
    e->arrays[13] = ArrayOf<MV4>(RowClass(13), {MV4{{1, 2, 3, 4}}, MV4{{5, 6, 7, 8}}});
    e->arrays[14] = ArrayOf<MRect>(RowClass(14), {MRect{{0, 0, 10, 20}}, MRect{{1, 1, 2, 2}}});
    MMatrix m1{}, m2{};
    for (int i = 0; i < 16; ++i)
    {
        m1.v[i] = float(i);
        m2.v[i] = -float(i + 1) * 0.25f;
    }
    e->arrays[15] = ArrayOf<MMatrix>(RowClass(15), {m1, m2});
    e->arrays[16] = ArrayOf<MC32>(RowClass(16), {MC32{{1, 2, 3, 4}}, MC32{{255, 0, 128, 7}}});
    e->arrays[17] = ArrayOf<MaskValue>(RowClass(17), {MaskValue{1}, MaskValue{0xFFFFFFFFu}});
    e->arrays[18] = ArrayOf<PropertyValue>(RowClass(18), {PropertyValue{5}, PropertyValue{-6}});
    Ref<managed::Object> curve2 = Curve(1, 1, 3, 9);
    e->arrays[19] = Refs(RowClass(19), {curve2.Get(), Curve(0, 0, 1, 1).Get()});
    e->arrays[20] = Refs(RowClass(20), {GradientWithKey(0.25f).Get(), GradientWithKey(1).Get()});
    e->arrays[21] = Refs(RowClass(21), {Offset(5, 6, 7, 8).Get(), Offset(-1, 0, 0, 1).Get()});
    e->arrays[22] = ArrayOf<int8_t>(RowClass(22), {-8, 9});
    e->arrays[23] = ArrayOf<uint16_t>(RowClass(23), {65535, 1});
    e->arrays[24] = ArrayOf<uint32_t>(RowClass(24), {4000000000u, 3});
    e->arrays[25] = ArrayOf<uint64_t>(RowClass(25), {18000000000000000000ull, 1});
    e->arrays[26] = ArrayOf<double>(RowClass(26), {0.125, -2.5});

    e->lists[0] = ListOfValues<int32_t>({3, -4});
    e->lists[1] = ListOfValues<bool>({false, true});
    e->lists[2] = ListOfValues<float>({1.5f, 2});
    Ref<List<Ref<managed::String>>> texts = managed::New<List<Ref<managed::String>>>();
    texts->Add(managed::String::NewUTF8("p"));
    texts->Add(managed::String::NewUTF8("q"));
    e->lists[3] = Ref<managed::Object>(texts.Get());
    e->lists[4] = ListOfValues<MV3>({MV3{{9, 8, 7}}, MV3{{6, 5, 4}}});
    e->lists[5] = ListOfValues<MV2>({MV2{{9, 8}}, MV2{{7, 6}}});
    e->lists[6] = ListOfValues<MQ>({MQ{{0, 1, 0, 0}}, MQ{{0, 0, 1, 0}}});
    e->lists[7] = ListOfValues<MColor>({MColor{{0, 0, 1, 1}}, MColor{{1, 1, 1, 0}}});
    e->lists[8] = ListOfValues<MBounds>({MBounds{{0, 0, 0, 2, 2, 2}}, MBounds{{1, 1, 1, 0, 0, 0}}});
    e->lists[9] = ListOfValues<uint8_t>({0, 128});
    e->lists[10] = ListOfValues<int16_t>({32767, -32768});
    e->lists[11] = ListOfValues<int64_t>({1, -1});
    e->lists[12] = ListOfValues<char16_t>({u'z', u'0'});
    e->lists[13] = ListOfValues<MV4>({MV4{{4, 3, 2, 1}}, MV4{{0, 0, 0, 0}}});
    e->lists[14] = ListOfValues<MRect>({MRect{{5, 5, 1, 1}}, MRect{{0, 0, 0, 0}}});
    e->lists[15] = ListOfValues<MMatrix>({m2, m1});
    e->lists[16] = ListOfValues<MC32>({MC32{{9, 9, 9, 9}}, MC32{{0, 0, 0, 255}}});
    e->lists[17] = ListOfValues<MaskValue>({MaskValue{2}, MaskValue{4}});
    e->lists[18] = ListOfValues<PropertyValue>({PropertyValue{8}, PropertyValue{9}});
    Ref<List<Ref<QuarnEngine::AnimationCurve>>> curves = managed::New<List<Ref<QuarnEngine::AnimationCurve>>>();
    curves->Add(Ref<QuarnEngine::AnimationCurve>(static_cast<QuarnEngine::AnimationCurve*>(Curve(2, 2, 4, 4).Get())));
    e->lists[19] = Ref<managed::Object>(curves.Get());
    Ref<List<Ref<QuarnEngine::Gradient>>> gradients = managed::New<List<Ref<QuarnEngine::Gradient>>>();
    gradients->Add(Ref<QuarnEngine::Gradient>(static_cast<QuarnEngine::Gradient*>(GradientWithKey(0.75f).Get())));
    e->lists[20] = Ref<managed::Object>(gradients.Get());
    Ref<List<Ref<QuarnEngine::RectOffset>>> offsets = managed::New<List<Ref<QuarnEngine::RectOffset>>>();
    offsets->Add(Ref<QuarnEngine::RectOffset>(static_cast<QuarnEngine::RectOffset*>(Offset(9, 9, 9, 9).Get())));
    e->lists[21] = Ref<managed::Object>(offsets.Get());
    e->lists[22] = ListOfValues<int8_t>({127, -128});
    e->lists[23] = ListOfValues<uint16_t>({2, 3});
    e->lists[24] = ListOfValues<uint32_t>({5, 6});
    e->lists[25] = ListOfValues<uint64_t>({7, 8});
    e->lists[26] = ListOfValues<double>({0.75, 1e100});

    int32_t* i32 = e->buffers.i32.e;
    i32[0] = 1;
    i32[1] = 2;
    i32[2] = 3;
    i32[3] = 4;
    e->buffers.flag.e[1] = 1;
    e->buffers.f.e[0] = 0.5f;
    e->buffers.u8.e[1] = 200;
    e->buffers.i16.e[0] = -5;
    e->buffers.i64.e[1] = 1LL << 40;
    e->buffers.ch.e[0] = u'Q';
    e->buffers.i8.e[1] = -100;
    e->buffers.u16.e[0] = 40000;
    e->buffers.u32.e[1] = 3000000000u;
    e->buffers.u64.e[0] = 1ull << 63;
    e->buffers.d.e[1] = -0.5;
    e->point = Point{11, 1.5f};
    e->leaf = MakeLeaf(12, "leaf");
    e->points = ArrayOf<Point>(managed::ClassOf<Point>(), {Point{1, 1}, Point{2, 2.5f}});
    e->leaves = Refs(Leaf::StaticClass(), {MakeLeaf(21, "a").Get(), MakeLeaf(22, "b").Get()});
    e->pointList = managed::New<List<Point>>();
    e->pointList->Add(Point{3, 3});
    e->leafList = managed::New<List<Ref<Leaf>>>();
    e->leafList->Add(MakeLeaf(31, "c"));
    e->camera = cameras.Wrapper(0);
    e->cameras = Refs(scriptingtest::CameraClass(), {cameras.Wrapper(1), nullptr, cameras.Wrapper(0)});
    return e;
}

// The last command for a field of that name (nested fields come after the owner's own).
const ManagedTransferCommand* FindCommand(ManagedScriptCache* entry, uint16_t kind, const char* name)
{
    uint8_t depth = 0;
    const ManagedTransferCommandList* list = GetManagedTransferCommands(entry, kind, depth);
    if (list == nullptr)
        return nullptr;
    const ManagedTransferCommand* found = nullptr;
    for (const ManagedTransferCommand& c : list->commands)
        if (c.description.field != nullptr && strcmp(c.description.fieldName, name) == 0)
            found = &c;
    return found;
}

// ---- the module -------------------------------------------------------------------------
TEST(JSONSerializeModule, RegistrationHooksAndBuilderAddBothListsInOrder)
{
    EnsureJSONManagedStarted();
    ModuleCallbacks record;
    RegisterJSONSerializeModule(record);
    EXPECT_EQ(record.initialize.GetCount(), 1u);
    EXPECT_EQ(record.initializeLate.GetCount(), 1u);
    EXPECT_EQ(record.cleanup.GetCount(), 1u);

    // Started with the initialise hook: every new class cache gets kind 9, then kind 8.
    {
        ScriptCacheEntry entry(Compact::StaticClass());
        uint8_t depth = 0;
        ASSERT_NE(GetManagedTransferCommands(&entry.entry, kManagedTransferJSONRead, depth), nullptr);
        const ManagedTransferCommandCache* cache = static_cast<const ManagedTransferCommandCache*>(entry.entry.transferCommands);
        ASSERT_EQ(cache->count, 7u);
        EXPECT_EQ(cache->slots[5].key, kManagedTransferJSONRead);
        EXPECT_EQ(cache->slots[6].key, kManagedTransferJSONWrite);
        EXPECT_FALSE(cache->slots[5].commands.commands.empty());
    }

    // Clean-up removes the handler and the builder; the providers stay.
    const uint32_t handlers = GetDidLoadScriptAssembliesCallbacks().GetCount();
    JSONSerializeModuleCleanup();
    EXPECT_EQ(GetDidLoadScriptAssembliesCallbacks().GetCount(), handlers - 1);
    EXPECT_NE(GetManagedTransferCommandProvider(kManagedTransferJSONRead), nullptr);
    {
        ScriptCacheEntry entry(Compact::StaticClass());
        uint8_t depth = 0;
        EXPECT_EQ(GetManagedTransferCommands(&entry.entry, kManagedTransferJSONRead, depth), nullptr);
        EXPECT_EQ(static_cast<const ManagedTransferCommandCache*>(entry.entry.transferCommands)->count, 5u);
    }
    JSONSerializeModuleInitialize();
    EXPECT_EQ(GetDidLoadScriptAssembliesCallbacks().GetCount(), handlers);

    // The assemblies-loaded event replaces both providers.
    const ManagedTransferCommandProvider* before = GetManagedTransferCommandProvider(kManagedTransferJSONRead);
    GetDidLoadScriptAssembliesCallbacks().Invoke<>();
    EXPECT_NE(GetManagedTransferCommandProvider(kManagedTransferJSONRead), before);
}

TEST(JSONSerializeModule, ProvidersHold27RowsWithTheirFlagsAndSpecialEntries)
{
    EnsureJSONManagedStarted();
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    const bool hasFixed[kRowCount] = {true, true, true, false, false, false, false, false, false, true,
                                      true, true, true, false, false, false, false, false, false, false,
                                      false, false, true, true, true, true, true};
    for (uint16_t kind : {kManagedTransferJSONRead, kManagedTransferJSONWrite})
    {
        SCOPED_TRACE(kind);
        const ManagedTransferCommandProvider* p = GetManagedTransferCommandProvider(kind);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->typeTable.size(), size_t(kRowCount));
        for (int i = 0; i < kRowCount; ++i)
        {
            SCOPED_TRACE(kRowNames[i]);
            const ManagedTypeCommandEntry& row = p->typeTable[size_t(i)];
            EXPECT_EQ(row.klass, RowClass(i));
            EXPECT_NE(row.singleCommand, nullptr);
            EXPECT_NE(row.arrayCommand, nullptr);
            EXPECT_EQ(row.fixedBufferCommand != nullptr, hasFixed[i]);
            EXPECT_EQ(row.metaFlags, i == 1 ? 0x100u : (i == 12 ? 0x2000000u : 0u));
            EXPECT_EQ(row.holdsReferences, 0u);
        }
        // Byte shares Boolean's commands, UInt16 Char's.
        EXPECT_EQ(p->typeTable[9].singleCommand, p->typeTable[1].singleCommand);
        EXPECT_EQ(p->typeTable[23].arrayCommand, p->typeTable[12].arrayCommand);
        EXPECT_NE(p->callbackCommand, nullptr);
        EXPECT_NE(p->arrayCommand, nullptr);
        EXPECT_NE(p->nestedCommand, nullptr);
        EXPECT_NE(p->nestedArrayCommand, nullptr);
        EXPECT_EQ(p->objectReferenceEntry.klass, core.Object);
        EXPECT_NE(p->objectReferenceEntry.singleCommand, nullptr);
        EXPECT_NE(p->objectReferenceEntry.arrayCommand, nullptr);
        EXPECT_EQ(p->objectReferenceEntry.fixedBufferCommand, nullptr);
        EXPECT_EQ(p->objectReferenceEntry.holdsReferences, 1u);
    }
    // The char and ushort fields' commands carry 0x2000000; the bool's 0x100, the byte's not.
    ScriptCacheEntry entry(Everything::StaticClass());
    for (uint16_t kind : {kManagedTransferJSONRead, kManagedTransferJSONWrite})
    {
        // Last matches: the buffers' fixed-buffer commands (e8 is the enum field).
        ASSERT_NE(FindCommand(&entry.entry, kind, "u16"), nullptr);
        // The ushort row shares the char row's commands, not its flag.
        EXPECT_EQ(FindCommand(&entry.entry, kind, "u16")->description.metaFlags & 0x2000000u, 0u);
        EXPECT_EQ(FindCommand(&entry.entry, kind, "u16")->function, FindCommand(&entry.entry, kind, "ch")->function);
        EXPECT_EQ(FindCommand(&entry.entry, kind, "e8")->description.metaFlags & 0x100u, 0u);
        EXPECT_NE(FindCommand(&entry.entry, kind, "ch")->description.metaFlags & 0x2000000u, 0u);
        EXPECT_NE(FindCommand(&entry.entry, kind, "flag")->description.metaFlags & 0x100u, 0u);
        EXPECT_EQ(FindCommand(&entry.entry, kind, "u8")->description.metaFlags & 0x100u, 0u);
        EXPECT_NE(FindCommand(&entry.entry, kind, "i32")->description.metaFlags & kManagedFixedBufferMetaFlag, 0u);
    }
}

// ---- write and read of a class with every row --------------------------------------------
TEST(JSONManagedFields, CompactClassIsWrittenAsTheExpectedText)
{
    EnsureJSONManagedStarted();
    Cameras cameras;
    Ref<Compact> c = managed::New<Compact>();
    c->number = 7;
    c->flag = true;
    c->small = 1;
    c->letter = u'A';
    c->name = managed::String::NewUTF8("n");
    c->position = {1, 2, 3};
    c->mode = E8::B;
    c->ints = IntArray({1, 2, 3});
    // Three items in a backing array with room for eight.
    c->intList = managed::New<List<int32_t>>();
    for (int32_t v : {10, 11, 12, 13, 14})
        c->intList->Add(v);
    c->intList->RemoveAt(4);
    c->intList->RemoveAt(3);
    ASSERT_EQ(ListItems(c->intList.Get())->GetLength(), 8u);
    c->point = Point{4, 0.5f};
    c->camera = cameras.Wrapper(0);
    ScriptCacheEntry entry(Compact::StaticClass());
    std::string text = WriteJSON(c.Get(), &entry.entry);
    std::string expected = "{\"number\":7,\"flag\":true,\"small\":1,\"letter\":65,\"name\":\"n\","
                           "\"position\":{\"x\":1.0,\"y\":2.0,\"z\":3.0},\"mode\":200,\"ints\":[1,2,3],"
                           "\"intList\":[10,11,12],\"point\":{\"x\":4,\"y\":0.5},\"leaf\":{\"value\":0,\"label\":\"\"},"
                           "\"leaves\":[],\"offset\":{\"m_Left\":0,\"m_Right\":0,\"m_Top\":0,\"m_Bottom\":0},"
                           "\"camera\":{\"m_FileID\":" +
                           std::to_string(cameras.ID(0)) + ",\"m_PathID\":0}}";
    EXPECT_EQ(text, expected);
    // The null class field now holds the instance it was written from; the null array and
    // the null wrapper stay null.
    ASSERT_NE(c->leaf.Get(), nullptr);
    EXPECT_EQ(c->leaf->value, 0);
    EXPECT_EQ(c->leaves.Get(), nullptr);
    EXPECT_EQ(c->offset.Get(), nullptr);
}

TEST(JSONManagedFields, EveryRowArrayListBufferAndNestedValueRoundTrips)
{
    EnsureJSONManagedStarted();
    Cameras cameras;
    Ref<Everything> e = MakeFilled(cameras);
    ScriptCacheEntry entry(Everything::StaticClass());
    std::string text = WriteJSON(e.Get(), &entry.entry);
    EXPECT_EQ(e->beforeCalls, 1);
    EXPECT_EQ(e->afterCalls, 0);
    for (const char* piece :
         {"\"i32\":-123456,\"flag\":true,\"f\":2.5,\"text\":\"h\xC3\xA9llo\"", "\"u8\":250,\"i16\":-1234",
          "\"ch\":65", "\"e8\":200,\"e16\":-3,\"e32\":70000", "\"a_flag\":[true,false]", "\"a_u8\":[7,255]",
          "\"a_ch\":[65,9786]", "\"a_text\":[\"x\",\"y z\"]", "\"l_flag\":[false,true]", "\"l_i32\":[3,-4]",
          "\"buffers\":{\"i32\":[1,2,3,4],\"flag\":[false,true,false],\"f\":[0.5,0.0],\"u8\":[0,200]",
          "\"point\":{\"x\":11,\"y\":1.5},\"leaf\":{\"value\":12,\"label\":\"leaf\"}",
          "\"leaves\":[{\"value\":21,\"label\":\"a\"},{\"value\":22,\"label\":\"b\"}]",
          "\"matrix\":{\"e00\":0.0,\"e01\":2.0,\"e02\":4.0,\"e03\":6.0,\"e10\":0.5,",
          "\"mask\":{\"serializedVersion\":\"2\",\"m_Bits\":129},\"prop\":{\"id\":77}",
          "\"offset\":{\"m_Left\":1,\"m_Right\":2,\"m_Top\":3,\"m_Bottom\":4},\"i8\":-7",
          "\"a_i64\":[-5000000000,42]", "\"a_u64\":[18000000000000000000,1]", "\"l_u64\":[7,8]",
          "\"a_offset\":[{\"m_Left\":5,\"m_Right\":6,\"m_Top\":7,\"m_Bottom\":8},",
          "\"pointList\":[{\"x\":3,\"y\":3.0}],\"leafList\":[{\"value\":31,\"label\":\"c\"}]"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    const std::string cams = "\"cameras\":[{\"m_FileID\":" + std::to_string(cameras.ID(1)) +
                             ",\"m_PathID\":0},{\"m_FileID\":0,\"m_PathID\":0},{\"m_FileID\":" +
                             std::to_string(cameras.ID(0)) + ",\"m_PathID\":0}]";
    EXPECT_NE(text.find(cams), std::string::npos) << text;

    Ref<Everything> r = managed::New<Everything>();
    ReadJSON(text, r.Get(), &entry.entry);
    EXPECT_EQ(r->afterCalls, 1);
    EXPECT_EQ(r->beforeCalls, 0);
    // Scalars and value types.
    EXPECT_EQ(r->i32, e->i32);
    EXPECT_EQ(r->flag, true);
    EXPECT_EQ(r->f, e->f);
    EXPECT_EQ(Utf8(r->text.Get()), "h\xC3\xA9llo");
    EXPECT_EQ(memcmp(&r->v3, &e->v3, sizeof(e->v3)), 0);
    EXPECT_EQ(memcmp(&r->v2, &e->v2, sizeof(e->v2)), 0);
    EXPECT_EQ(memcmp(&r->q, &e->q, sizeof(e->q)), 0);
    EXPECT_EQ(memcmp(&r->color, &e->color, sizeof(e->color)), 0);
    EXPECT_EQ(memcmp(&r->bounds, &e->bounds, sizeof(e->bounds)), 0);
    EXPECT_EQ(r->u8, e->u8);
    EXPECT_EQ(r->i16, e->i16);
    EXPECT_EQ(r->i64, e->i64);
    EXPECT_EQ(r->ch, e->ch);
    EXPECT_EQ(memcmp(&r->v4, &e->v4, sizeof(e->v4)), 0);
    EXPECT_EQ(memcmp(&r->rect, &e->rect, sizeof(e->rect)), 0);
    EXPECT_EQ(memcmp(&r->matrix, &e->matrix, sizeof(e->matrix)), 0);
    EXPECT_EQ(memcmp(&r->c32, &e->c32, sizeof(e->c32)), 0);
    EXPECT_EQ(r->mask.m_Mask, e->mask.m_Mask);
    EXPECT_EQ(r->prop.id, e->prop.id);
    ASSERT_NE(r->curve.Get(), nullptr);
    EXPECT_EQ(static_cast<::AnimationCurve*>(GetManagedWrapperNativePtr(r->curve.Get()))->GetKeyCount(), 2);
    EXPECT_EQ(static_cast<::AnimationCurve*>(GetManagedWrapperNativePtr(r->curve.Get()))->GetKey(1).value, 5.0f);
    ASSERT_NE(r->gradient.Get(), nullptr);
    EXPECT_EQ(static_cast<::Gradient*>(GetManagedWrapperNativePtr(r->gradient.Get()))->m_ColorTime[1], 1000);
    ASSERT_NE(r->offset.Get(), nullptr);
    EXPECT_EQ(OffsetOf(r->offset.Get()).bottom, 4);
    EXPECT_EQ(r->i8, e->i8);
    EXPECT_EQ(r->u16, e->u16);
    EXPECT_EQ(r->u32, e->u32);
    EXPECT_EQ(r->u64, e->u64);
    EXPECT_EQ(r->d, e->d);
    EXPECT_EQ(r->e8, E8::B);
    EXPECT_EQ(r->e16, E16::A);
    EXPECT_EQ(r->e32, E32::A);
    // Arrays and lists of every row: value rows element by element, the others through
    // their strings and native records.
    for (int i = 0; i < kRowCount; ++i)
    {
        SCOPED_TRACE(kRowNames[i]);
        ASSERT_NE(r->arrays[i].Get(), nullptr);
        ASSERT_EQ(r->arrays[i]->GetLength(), e->arrays[i]->GetLength());
        ASSERT_NE(r->lists[i].Get(), nullptr);
        ASSERT_EQ(ListCount(r->lists[i].Get()), ListCount(e->lists[i].Get()));
        const bool isReference = i == 3 || i == 19 || i == 20 || i == 21;
        const size_t size = size_t(ScriptingClassArrayElementSize(RowClass(i)));
        if (!isReference)
        {
            EXPECT_EQ(memcmp(r->arrays[i]->Data<char>(), e->arrays[i]->Data<char>(), size * e->arrays[i]->GetLength()), 0);
            EXPECT_EQ(memcmp(ListItems(r->lists[i].Get())->Data<char>(), ListItems(e->lists[i].Get())->Data<char>(),
                             size * size_t(ListCount(e->lists[i].Get()))),
                      0);
        }
        else
            for (uint64_t k = 0; k < e->arrays[i]->GetLength(); ++k)
                EXPECT_NE(r->arrays[i]->GetRef(int32_t(k)), nullptr);
    }
    EXPECT_EQ(Utf8(r->arrays[3]->GetRef(1)), "y z");
    EXPECT_EQ(Utf8(ListItems(r->lists[3].Get())->GetRef(0)), "p");
    EXPECT_EQ(OffsetOf(r->arrays[21]->GetRef(0)).top, 7);
    EXPECT_EQ(OffsetOf(ListItems(r->lists[21].Get())->GetRef(0)).left, 9);
    EXPECT_EQ(static_cast<::AnimationCurve*>(GetManagedWrapperNativePtr(r->arrays[19]->GetRef(0)))->GetKey(1).value, 9.0f);
    EXPECT_EQ(memcmp(&r->buffers, &e->buffers, sizeof(Buffers)), 0);
    EXPECT_EQ(r->point, e->point);
    ASSERT_NE(r->leaf.Get(), nullptr);
    EXPECT_EQ(r->leaf->value, 12);
    EXPECT_EQ(Utf8(r->leaf->label.Get()), "leaf");
    ASSERT_NE(r->points.Get(), nullptr);
    EXPECT_EQ(r->points->Data<Point>()[1], (Point{2, 2.5f}));
    ASSERT_NE(r->leaves.Get(), nullptr);
    EXPECT_EQ(static_cast<Leaf*>(r->leaves->GetRef(1))->value, 22);
    ASSERT_EQ(r->pointList->Count(), 1);
    EXPECT_EQ(r->pointList->Get(0), (Point{3, 3}));
    ASSERT_EQ(r->leafList->Count(), 1);
    EXPECT_EQ(Utf8(r->leafList->Get(0)->label.Get()), "c");
    EXPECT_EQ(r->camera.Get(), cameras.Wrapper(0));
    ASSERT_NE(r->cameras.Get(), nullptr);
    ASSERT_EQ(r->cameras->GetLength(), 3u);
    EXPECT_EQ(r->cameras->GetRef(0), cameras.Wrapper(1));
    EXPECT_EQ(r->cameras->GetRef(1), nullptr);
    EXPECT_EQ(r->cameras->GetRef(2), cameras.Wrapper(0));
    // What was read writes the same text.
    EXPECT_EQ(WriteJSON(r.Get(), &entry.entry), text);
}

// ---- reading: edge cases ------------------------------------------------------------------
TEST(JSONManagedRead, ScalarConversionsFollowTheRowFlags)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Everything::StaticClass());
    struct Case
    {
        const char* text;
        bool flag;
        uint8_t u8;
        char16_t ch;
        uint16_t u16;
    };
    const Case cases[] = {
        {"{\"flag\":true,\"u8\":true}", true, 0, 0, 0},  // the bool flag is on the Boolean row only
        {"{\"flag\":1,\"u8\":1}", true, 1, 0, 0},
        {"{\"flag\":false,\"u8\":7}", false, 7, 0, 0},
        {"{\"ch\":66,\"u16\":66}", false, 0, u'B', 66},     // char and ushort read alike
        {"{\"ch\":\"7\",\"u16\":\"7\"}", false, 0, 7, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Ref<Everything> e = managed::New<Everything>();
        ReadJSON(c.text, e.Get(), &entry.entry);
        EXPECT_EQ(e->flag, c.flag);
        EXPECT_EQ(e->u8, c.u8);
        EXPECT_EQ(e->ch, c.ch);
        EXPECT_EQ(e->u16, c.u16);
    }
}

TEST(JSONManagedRead, ArraysAreReusedOnlyAtTheirLengthAndListsTakeTheReadCount)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Compact::StaticClass());
    Ref<Compact> c = managed::New<Compact>();
    c->ints = IntArray({7, 8, 9});
    Array* before = c->ints.Get();
    ReadJSON("{\"ints\":[1,2,3]}", c.Get(), &entry.entry);
    EXPECT_EQ(c->ints.Get(), before);
    EXPECT_EQ(c->ints->Data<int32_t>()[2], 3);
    ReadJSON("{\"ints\":[1,2,3,4]}", c.Get(), &entry.entry);
    EXPECT_NE(c->ints.Get(), before);
    ASSERT_EQ(c->ints->GetLength(), 4u);
    EXPECT_EQ(c->ints->Data<int32_t>()[3], 4);

    c->intList = managed::New<List<int32_t>>();
    for (int32_t i = 0; i < 10; ++i)
        c->intList->Add(i);
    List<int32_t>* list = c->intList.Get();
    ReadJSON("{\"intList\":[5,6]}", c.Get(), &entry.entry);
    EXPECT_EQ(c->intList.Get(), list);
    EXPECT_EQ(c->intList->Count(), 2);
    EXPECT_EQ(ListItems(list)->GetLength(), 2u);
    EXPECT_EQ(c->intList->Get(1), 6);
}

TEST(JSONManagedRead, NullAbsentAndWrongKindArrays)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Compact::StaticClass());
    // Absent: a null array stays null, a null list becomes an empty list.
    Ref<Compact> c = managed::New<Compact>();
    ReadJSON("{}", c.Get(), &entry.entry);
    EXPECT_EQ(c->ints.Get(), nullptr);
    ASSERT_NE(c->intList.Get(), nullptr);
    EXPECT_EQ(c->intList->Count(), 0);
    // JSON null: an empty array.
    ReadJSON("{\"ints\":null}", c.Get(), &entry.entry);
    ASSERT_NE(c->ints.Get(), nullptr);
    EXPECT_EQ(c->ints->GetLength(), 0u);
    // A string array read from an object: logged, then empty.
    ScriptCacheEntry everythingEntry(Everything::StaticClass());
    Ref<Everything> e = managed::New<Everything>();
    e->arrays[3] = Strings({"a", "b"});
    std::string log = scriptingtest::CaptureLogOf([&] { ReadJSON("{\"a_text\":{\"x\":1}}", e.Get(), &everythingEntry.entry); });
    EXPECT_NE(log.find("Unexpected node type."), std::string::npos) << log;
    ASSERT_NE(e->arrays[3].Get(), nullptr);
    EXPECT_EQ(e->arrays[3]->GetLength(), 0u);
    // Strings are made only when read: an absent member keeps the same string.
    e->text = managed::String::NewUTF8("keep");
    managed::Object* text = e->text.Get();
    ReadJSON("{\"i32\":1}", e.Get(), &everythingEntry.entry);
    EXPECT_EQ(e->text.Get(), text);
    ReadJSON("{\"text\":\"new\"}", e.Get(), &everythingEntry.entry);
    EXPECT_EQ(Utf8(e->text.Get()), "new");
}

TEST(JSONManagedRead, FixedBuffersTakeAtMostTheirSize)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Everything::StaticClass());
    struct Case
    {
        const char* text;
        int32_t expected[4];
        uint8_t flags[3];
    };
    const Case cases[] = {
        {"{\"buffers\":{\"i32\":[1,2,3,4,5,6],\"flag\":[true,1,false,true]}}", {1, 2, 3, 4}, {1, 1, 0}},
        {"{\"buffers\":{\"i32\":[1,2],\"flag\":[false]}}", {1, 2, 9, 9}, {0, 9, 9}},
        {"{\"buffers\":{\"i32\":null}}", {9, 9, 9, 9}, {9, 9, 9}},
        {"{\"buffers\":{\"i32\":7}}", {9, 9, 9, 9}, {9, 9, 9}},
        {"{\"buffers\":{}}", {9, 9, 9, 9}, {9, 9, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Ref<Everything> e = managed::New<Everything>();
        memset(&e->buffers, 9, sizeof(Buffers));
        for (int32_t& v : e->buffers.i32.e)
            v = 9;
        const Buffers guard = e->buffers;
        std::string log = scriptingtest::CaptureLogOf([&] { ReadJSON(c.text, e.Get(), &entry.entry); });
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(e->buffers.i32.e[i], c.expected[i]) << i;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(e->buffers.flag.e[i], c.flags[i]) << i;
        // Nothing past the buffers changed.
        EXPECT_EQ(memcmp(&e->buffers.f, &guard.f, sizeof(Buffers) - offsetof(Buffers, f)), 0);
        EXPECT_EQ(e->point, Point{});
    }
}

TEST(JSONManagedRead, NestedClassesStructsAndTheirArrays)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Compact::StaticClass());
    // A null class field gets a new instance even without a member.
    Ref<Compact> c = managed::New<Compact>();
    ReadJSON("{}", c.Get(), &entry.entry);
    ASSERT_NE(c->leaf.Get(), nullptr);
    EXPECT_EQ(c->leaf->value, 0);
    // A value that is not an object lets the nested reads find nothing.
    c->point = Point{1, 2};
    ReadJSON("{\"point\":5,\"leaf\":[1]}", c.Get(), &entry.entry);
    EXPECT_EQ(c->point, (Point{1, 2}));
    ReadJSON("{\"point\":{\"y\":4}}", c.Get(), &entry.entry);
    EXPECT_EQ(c->point, (Point{1, 4}));

    // Arrays of nested classes: reused at the same count, elements reused and updated.
    c->leaves = Refs(Leaf::StaticClass(), {MakeLeaf(1, "a").Get(), nullptr});
    Array* leaves = c->leaves.Get();
    managed::Object* first = leaves->GetRef(0);
    ReadJSON("{\"leaves\":[{\"value\":5},{\"label\":\"z\"}]}", c.Get(), &entry.entry);
    EXPECT_EQ(c->leaves.Get(), leaves);
    EXPECT_EQ(leaves->GetRef(0), first);
    EXPECT_EQ(static_cast<Leaf*>(first)->value, 5);
    EXPECT_EQ(Utf8(static_cast<Leaf*>(first)->label.Get()), "a");
    ASSERT_NE(leaves->GetRef(1), nullptr);
    EXPECT_EQ(Utf8(static_cast<Leaf*>(leaves->GetRef(1))->label.Get()), "z");
    // A non-array logs and keeps the holder; null empties it; another count makes a new array.
    std::string log = scriptingtest::CaptureLogOf([&] { ReadJSON("{\"leaves\":{\"value\":1}}", c.Get(), &entry.entry); });
    EXPECT_NE(log.find("Unexpected node type."), std::string::npos) << log;
    EXPECT_EQ(c->leaves.Get(), leaves);
    ReadJSON("{\"leaves\":[{},{},{\"value\":3}]}", c.Get(), &entry.entry);
    ASSERT_EQ(c->leaves->GetLength(), 3u);
    EXPECT_NE(c->leaves.Get(), leaves);
    EXPECT_EQ(static_cast<Leaf*>(c->leaves->GetRef(2))->value, 3);
    ReadJSON("{\"leaves\":null}", c.Get(), &entry.entry);
    EXPECT_EQ(c->leaves->GetLength(), 0u);

    // Struct elements are read in place; lists of structs and classes take the read count.
    ScriptCacheEntry everythingEntry(Everything::StaticClass());
    Ref<Everything> e = managed::New<Everything>();
    ReadJSON("{\"points\":[{\"x\":1,\"y\":2},{\"x\":3}],\"pointList\":[{\"x\":5}],"
             "\"leafList\":[{\"value\":6},{\"value\":7}],\"leaf\":{\"value\":8,\"label\":\"l\"}}",
             e.Get(), &everythingEntry.entry);
    ASSERT_EQ(e->points->GetLength(), 2u);
    EXPECT_EQ(e->points->Data<Point>()[0], (Point{1, 2}));
    EXPECT_EQ(e->points->Data<Point>()[1], (Point{3, 0}));
    ASSERT_EQ(e->pointList->Count(), 1);
    EXPECT_EQ(e->pointList->Get(0).x, 5);
    ASSERT_EQ(e->leafList->Count(), 2);
    EXPECT_EQ(e->leafList->Get(1)->value, 7);
    EXPECT_EQ(e->leaf->value, 8);
}

// Each element of a nested array makes script objects on the way (its instance, the empty
// arrays written for its missing ones); what is not stored dies with the call instead of staying
// in the thread's local area, which a loading thread never drains.
TEST(JSONManagedRead, ObjectsMadeForNestedArraysAreNotKeptBeyondTheCall)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Deep::StaticClass());
    std::string text = "{\"nodes\":[";
    for (int i = 0; i < 300; ++i)
        text += i == 0 ? "{}" : ",{}";
    text += "]}";
    Ref<Deep> deep = managed::New<Deep>();
    const size_t before = managed::GetLocalObjectCount();
    ReadJSON(text, deep.Get(), &entry.entry);
    EXPECT_EQ(managed::GetLocalObjectCount(), before);
    ASSERT_NE(deep->nodes.Get(), nullptr);
    ASSERT_EQ(deep->nodes->GetLength(), 300u);
    ASSERT_NE(deep->nodes->GetRef(299), nullptr) << "stored elements stay";

    const std::string written = WriteJSON(deep.Get(), &entry.entry);
    EXPECT_EQ(managed::GetLocalObjectCount(), before);
    size_t emptyInts = 0;
    for (size_t at = written.find("\"ints\":[]"); at != std::string::npos; at = written.find("\"ints\":[]", at + 1))
        ++emptyInts;
    EXPECT_EQ(emptyInts, 301u) << "every node's and the holder's missing array is written empty";
    EXPECT_EQ(static_cast<DeepNode*>(deep->nodes->GetRef(0))->ints.Get(), nullptr) << "and not stored";
}

TEST(JSONManagedRead, WrappersAreReplacedByTheReadRecord)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Compact::StaticClass());
    Ref<Compact> c = managed::New<Compact>();
    // Null: created.
    ReadJSON("{\"offset\":{\"m_Left\":3}}", c.Get(), &entry.entry);
    ASSERT_NE(c->offset.Get(), nullptr);
    EXPECT_EQ(OffsetOf(c->offset.Get()).left, 3);
    // Customised: the same object, every absent member back at the new record's value.
    *static_cast<::RectOffset*>(GetManagedWrapperNativePtr(c->offset.Get())) = ::RectOffset{9, 9, 9, 9};
    managed::Object* offset = c->offset.Get();
    ReadJSON("{\"offset\":{\"m_Left\":3}}", c.Get(), &entry.entry);
    EXPECT_EQ(c->offset.Get(), offset);
    const ::RectOffset& r = OffsetOf(offset);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 0);
    // Absent: untouched.
    ReadJSON("{}", c.Get(), &entry.entry);
    EXPECT_EQ(c->offset.Get(), offset);
    EXPECT_EQ(OffsetOf(offset).left, 3);
    // Arrays of wrappers: elements reused or created.
    ScriptCacheEntry everythingEntry(Everything::StaticClass());
    Ref<Everything> e = managed::New<Everything>();
    ReadJSON("{\"a_offset\":[{\"m_Top\":2},{}],\"a_curve\":[{\"m_Curve\":[{\"time\":1,\"value\":2}]}]}", e.Get(),
             &everythingEntry.entry);
    ASSERT_EQ(e->arrays[21]->GetLength(), 2u);
    EXPECT_EQ(OffsetOf(e->arrays[21]->GetRef(0)).top, 2);
    ASSERT_NE(e->arrays[21]->GetRef(1), nullptr);
    ASSERT_EQ(e->arrays[19]->GetLength(), 1u);
    EXPECT_EQ(static_cast<::AnimationCurve*>(GetManagedWrapperNativePtr(e->arrays[19]->GetRef(0)))->GetKeyCount(), 1);
}

TEST(JSONManagedRead, ReferencesResolveOnlyToObjectsOfTheDeclaredClass)
{
    EnsureJSONManagedStarted();
    Cameras cameras;
    TextAsset* asset =
        static_cast<TextAsset*>(Object::Produce(&TypeStorage::TextAsset, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(GetScriptingWrapperForObject(asset), nullptr);
    const std::string assetID = std::to_string(asset->GetInstanceID());
    const std::string cameraID = std::to_string(cameras.ID(1));
    ScriptCacheEntry entry(Everything::StaticClass());
    Ref<Everything> e = managed::New<Everything>();
    e->camera = cameras.Wrapper(0);
    // An id of another engine class stores null (not the object); a camera's id the camera.
    ReadJSON("{\"camera\":{\"m_FileID\":" + assetID + "},\"cameras\":[{\"m_FileID\":" + assetID +
                 "},{\"m_FileID\":" + cameraID + "},{}]}",
             e.Get(), &entry.entry);
    EXPECT_EQ(e->camera.Get(), nullptr);
    ASSERT_EQ(e->cameras->GetLength(), 3u);
    EXPECT_EQ(e->cameras->GetRef(0), nullptr);
    EXPECT_EQ(e->cameras->GetRef(1), cameras.Wrapper(1));
    EXPECT_EQ(e->cameras->GetRef(2), nullptr);
    ReadJSON("{\"camera\":{\"m_FileID\":" + cameraID + "}}", e.Get(), &entry.entry);
    EXPECT_EQ(e->camera.Get(), cameras.Wrapper(1));
    // Absent: kept; "m_FileID": 0: null even when it held an object.
    ReadJSON("{}", e.Get(), &entry.entry);
    EXPECT_EQ(e->camera.Get(), cameras.Wrapper(1));
    ReadJSON("{\"camera\":{\"m_FileID\":0}}", e.Get(), &entry.entry);
    EXPECT_EQ(e->camera.Get(), nullptr);
    // The loading-thread option finds a live object without loading.
    ReadJSON("{\"camera\":{\"m_FileID\":" + cameraID + "}}", e.Get(), &entry.entry, kManagedTransferLoadingThread);
    EXPECT_EQ(e->camera.Get(), cameras.Wrapper(1));
    DestroyObjectFromInstanceID(asset->GetInstanceID());
}

TEST(JSONManagedRead, AfterDeserializeRunsOnceUnlessSkipped)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Everything::StaticClass());
    for (uint32_t options : {0u, kManagedTransferSkipCallbacks})
    {
        Ref<Everything> e = managed::New<Everything>();
        ReadJSON("{\"i32\":4}", e.Get(), &entry.entry, options);
        EXPECT_EQ(e->i32, 4);
        EXPECT_EQ(e->afterCalls, options == 0 ? 1 : 0);
        EXPECT_EQ(e->beforeCalls, 0);
    }
}

TEST(JSONManagedRead, BadTextChangesNothingButTheNullListsAndClassFields)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Compact::StaticClass());
    for (const char* text : {"", "[", "{\"number\":", "[1,2]", "null", "{\"number\":1,}"})
    {
        SCOPED_TRACE(text);
        Ref<Compact> c = managed::New<Compact>();
        c->number = 5;
        scriptingtest::CaptureLogOf([&] { ReadJSON(text, c.Get(), &entry.entry); });
        EXPECT_EQ(c->number, 5);
        EXPECT_EQ(c->ints.Get(), nullptr);
        EXPECT_EQ(c->name.Get(), nullptr);
    }
}

// ---- writing: edge cases ------------------------------------------------------------------
TEST(JSONManagedWrite, BuffersEnumsAndNullsOfADefaultObject)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Everything::StaticClass());
    Ref<Everything> e = managed::New<Everything>();
    std::string text = WriteJSON(e.Get(), &entry.entry);
    for (const char* piece : {"\"text\":\"\"", "\"buffers\":{\"i32\":[0,0,0,0],\"flag\":[false,false,false]",
                              "\"a_i32\":[],", "\"l_i32\":[],", "\"camera\":{\"m_FileID\":0,\"m_PathID\":0}",
                              "\"offset\":{\"m_Left\":0,\"m_Right\":0,\"m_Top\":0,\"m_Bottom\":0}", "\"e16\":-3"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    // Null arrays, lists and wrappers are written as empty or default and stay null.
    EXPECT_EQ(e->arrays[0].Get(), nullptr);
    EXPECT_EQ(e->lists[0].Get(), nullptr);
    EXPECT_EQ(e->curve.Get(), nullptr);
    EXPECT_EQ(e->text.Get(), nullptr);
    // Null class elements of a nested array are made and stored.
    e->leaves = Refs(Leaf::StaticClass(), {nullptr});
    text = WriteJSON(e.Get(), &entry.entry);
    EXPECT_NE(text.find("\"leaves\":[{\"value\":0,\"label\":\"\"}]"), std::string::npos);
    EXPECT_NE(e->leaves->GetRef(0), nullptr);
}

TEST(JSONManagedWrite, ReferencesWithoutANativeObjectAreWrittenAsZero)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Compact::StaticClass());
    Ref<Compact> c = managed::New<Compact>();
    {
        Cameras cameras;
        c->camera = cameras.Wrapper(0);
    }
    ASSERT_NE(c->camera.Get(), nullptr);
    EXPECT_NE(WriteJSON(c.Get(), &entry.entry).find("\"camera\":{\"m_FileID\":0,\"m_PathID\":0}"), std::string::npos);
}

TEST(JSONManagedWrite, BeforeSerializeHonoursTheSkipOptionAndItsExceptionIsCaught)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(Everything::StaticClass());
    Ref<Everything> e = managed::New<Everything>();
    WriteJSON(e.Get(), &entry.entry, kManagedTransferSkipCallbacks);
    EXPECT_EQ(e->beforeCalls, 0);
    WriteJSON(e.Get(), &entry.entry);
    EXPECT_EQ(e->beforeCalls, 1);
    EXPECT_EQ(e->afterCalls, 0);

    ScriptCacheEntry throwingEntry(Throwing::StaticClass());
    Ref<Throwing> t = managed::New<Throwing>();
    t->value = 3;
    std::string text;
    std::string log = scriptingtest::CaptureLogOf([&] { text = WriteJSON(t.Get(), &throwingEntry.entry); });
    EXPECT_EQ(t->calls, 1);
    EXPECT_NE(log.find("before"), std::string::npos) << log;
    EXPECT_EQ(text, "{\"value\":3}");
}

TEST(JSONManagedWrite, EnumOf64BitsGetsNoMemberAndBaseFieldsComeFirst)
{
    EnsureJSONManagedStarted();
    ScriptCacheEntry entry(WithHuge::StaticClass());
    Ref<WithHuge> h = managed::New<WithHuge>();
    h->after = 2;
    std::string text;
    std::string log = scriptingtest::CaptureLogOf([&] { text = WriteJSON(h.Get(), &entry.entry); });
    EXPECT_EQ(text, "{\"after\":2}");
    EXPECT_NE(log.find("Unsupported enum type '"), std::string::npos) << log;
    EXPECT_NE(log.find("' used for field 'huge' in class 'WithHuge'"), std::string::npos) << log;

    ScriptCacheEntry subEntry(SubLeaf::StaticClass());
    Ref<SubLeaf> s = managed::New<SubLeaf>();
    s->value = 1;
    s->label = managed::String::NewUTF8("s");
    s->extra = 2;
    EXPECT_EQ(WriteJSON(s.Get(), &subEntry.entry), "{\"value\":1,\"label\":\"s\",\"extra\":2}");
}
} // namespace fieldtests_detail
} // namespace jsonmftest
