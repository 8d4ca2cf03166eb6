#include "Classes/ValueMarshalling.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/DateTime.h"
#include "platform/managed/NonGenericCollections.h"
#include "platform/pal/Values.h"
#include "tests/Classes/PlatformScriptingTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace valuemarshallingtests
{
using platformscriptingtest::RaisedBy;
using platformscriptingtest::Utf8;

// A list whose getters exist only under their explicit interface names; counts their calls.
int g_ExplicitCalls = 0;
class ExplicitList : public managed::ArrayList
{
    MANAGED_OBJECT(ExplicitList)
};
int32_t ExplicitCount(ExplicitList* self)
{
    ++g_ExplicitCalls;
    return self->Count();
}
managed::Ref<managed::Object> ExplicitItem(ExplicitList* self, int32_t index)
{
    ++g_ExplicitCalls;
    return self->Get(index);
}
managed::Ref<managed::IEnumerator> ExplicitGetEnumerator(ExplicitList* self)
{
    ++g_ExplicitCalls;
    return self->GetEnumerator();
}

// A dictionary enumerator answering the entry getters only by their explicit names.
class ExplicitEnumerator : public managed::IEnumerator
{
    MANAGED_OBJECT(ExplicitEnumerator)
public:
    std::vector<std::pair<managed::Ref<managed::Object>, managed::Ref<managed::Object>>> entries;
    int32_t at = -1;
    bool MoveNext() override { return ++at < int32_t(entries.size()); }
    managed::Ref<managed::Object> get_Current() override { return nullptr; }
};
managed::Ref<managed::Object> ExplicitKey(ExplicitEnumerator* self)
{
    ++g_ExplicitCalls;
    return self->entries[size_t(self->at)].first;
}
managed::Ref<managed::Object> ExplicitValue(ExplicitEnumerator* self)
{
    ++g_ExplicitCalls;
    return self->entries[size_t(self->at)].second;
}
bool ExplicitMoveNext(ExplicitEnumerator* self)
{
    return self->MoveNext();
}
class ExplicitDictionary : public managed::Hashtable
{
    MANAGED_OBJECT(ExplicitDictionary)
};
managed::Ref<managed::Object> ExplicitDictionaryEnumerator(ExplicitDictionary* self)
{
    managed::Ref<ExplicitEnumerator> e = managed::New<ExplicitEnumerator>();
    for (auto entry : *self)
        e->entries.emplace_back(entry.key, entry.value);
    return managed::Ref<managed::Object>(e.Get());
}

void RegisterTestClasses()
{
    static bool done = [] {
        managed::Image* image = managed::GetOrCreateImage("PlatformLayerTests.dll");
        const managed::CorlibClasses& k = managed::Corlib();
        managed::ClassBuilder<ExplicitList>(*image, "PlatformTests", "ExplicitList")
            .Interface(k.ilist)
            .SelfMethod("System.Collections.Generic.ICollection`1.get_Count", &ExplicitCount)
            .SelfMethod("System.Collections.Generic.IList`1.get_Item", &ExplicitItem)
            .SelfMethod("System.Collections.Generic.IEnumerable`1.GetEnumerator", &ExplicitGetEnumerator);
        managed::ClassBuilder<ExplicitEnumerator>(*image, "PlatformTests", "ExplicitEnumerator")
            .Interface(k.enumerator)
            .SelfMethod("MoveNext", &ExplicitMoveNext)
            .SelfMethod("System.Collections.IDictionaryEnumerator.get_Key", &ExplicitKey)
            .SelfMethod("System.Collections.IDictionaryEnumerator.get_Value", &ExplicitValue);
        managed::ClassBuilder<ExplicitDictionary>(*image, "PlatformTests", "ExplicitDictionary")
            .Interface(k.idictionary)
            .SelfMethod("GetEnumerator", &ExplicitDictionaryEnumerator);
        return true;
    }();
    (void)done;
}

managed::Object* Str(const char* utf8)
{
    return managed::KeepLocal(managed::String::NewUTF8(utf8));
}

template <typename T>
managed::Object* BoxOf(const char* className, T value)
{
    return static_cast<managed::Object*>(
        ScriptingObjectBox(managed::GetCorlib()->FindClass("System", className), &value));
}

std::string ClassName(ScriptingObjectPtr o)
{
    if (o == nullptr)
        return "<null>";
    managed::Class* k = ScriptingObjectGetClass(o);
    return std::string(k->nameSpace) + "." + k->name;
}

template <typename T>
T Unboxed(ScriptingObjectPtr o)
{
    return *static_cast<const T*>(ScriptingObjectUnbox(o));
}

managed::Hashtable* AsTable(ScriptingObjectPtr o)
{
    return dynamic_cast<managed::Hashtable*>(static_cast<managed::Object*>(o));
}
managed::ArrayList* AsList(ScriptingObjectPtr o)
{
    return dynamic_cast<managed::ArrayList*>(static_cast<managed::Object*>(o));
}

std::shared_ptr<pal::StringValue> Key(const char* utf8)
{
    return pal::StringValue::FromUTF8(utf8);
}

class ValueMarshalling : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platformscriptingtest::StartScripting();
        RegisterTestClasses();
        g_ExplicitCalls = 0;
    }
    void TearDown() override { managed::CollectGarbage(); }
};

TEST_F(ValueMarshalling, PlatformDictionaryBecomesHashtableWithEveryKindInside)
{
    auto nested = std::make_shared<pal::DictionaryValue>();
    nested->Set(Key("inner"), pal::StringValue::FromUTF8("value"));
    auto array = std::make_shared<pal::ArrayValue>();
    array->Add(pal::NumberValue::Int32(7));
    array->Add(pal::NumberValue::UInt64(9)); // dropped from the list as well
    array->Add(pal::StringValue::FromUTF8("x"));
    pal::DictionaryValue d;
    d.Set(Key("text"), pal::StringValue::FromUTF8("h\xC3\xA9llo"));
    d.Set(Key("bool"), pal::NumberValue::Bool(true));
    d.Set(Key("double"), pal::NumberValue::Double(2.5));
    d.Set(Key("float"), pal::NumberValue::Float(1.25f));
    d.Set(Key("int"), pal::NumberValue::Int32(-3));
    d.Set(Key("long"), pal::NumberValue::Int64(int64_t(1) << 40));
    d.Set(Key("unsigned"), pal::NumberValue::UInt64(18446744073709551615ull));
    d.Set(Key("data"), std::make_shared<pal::DataValue>(std::vector<uint8_t>{0, 1, 255}));
    d.Set(Key("list"), array);
    d.Set(Key("nested"), nested);
    d.Set(Key("date"), std::make_shared<pal::DateValue>(1.5));

    managed::Hashtable* table = AsTable(ManagedHashtableFromPlatformDictionary(&d));
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(10, table->Count()); // the unsigned number is left out without an error
    EXPECT_EQ(nullptr, table->Get(Str("unsigned")).Get());
    EXPECT_EQ("h\xC3\xA9llo", Utf8(static_cast<managed::String*>(table->Get(Str("text")).Get())));
    ScriptingObjectPtr b = table->Get(Str("bool")).Get();
    EXPECT_EQ("System.Boolean", ClassName(b));
    EXPECT_TRUE(Unboxed<bool>(b));
    ScriptingObjectPtr dbl = table->Get(Str("double")).Get();
    EXPECT_EQ("System.Double", ClassName(dbl));
    EXPECT_EQ(2.5, Unboxed<double>(dbl));
    EXPECT_EQ("System.Single", ClassName(table->Get(Str("float")).Get()));
    EXPECT_EQ(1.25f, Unboxed<float>(table->Get(Str("float")).Get()));
    EXPECT_EQ("System.Int32", ClassName(table->Get(Str("int")).Get()));
    EXPECT_EQ(-3, Unboxed<int32_t>(table->Get(Str("int")).Get()));
    EXPECT_EQ("System.Int64", ClassName(table->Get(Str("long")).Get()));
    EXPECT_EQ(int64_t(1) << 40, Unboxed<int64_t>(table->Get(Str("long")).Get()));

    managed::ArrayList* data = AsList(table->Get(Str("data")).Get());
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(3, data->Count());
    const uint8_t expectedBytes[] = {0, 1, 255};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ("System.Byte", ClassName(data->Get(i).Get()));
        EXPECT_EQ(expectedBytes[i], Unboxed<uint8_t>(data->Get(i).Get()));
    }
    managed::ArrayList* list = AsList(table->Get(Str("list")).Get());
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(2, list->Count());
    EXPECT_EQ(7, Unboxed<int32_t>(list->Get(0).Get()));
    EXPECT_EQ("x", Utf8(static_cast<managed::String*>(list->Get(1).Get())));
    managed::Hashtable* inner = AsTable(table->Get(Str("nested")).Get());
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ("value", Utf8(static_cast<managed::String*>(inner->Get(Str("inner")).Get())));
    ScriptingObjectPtr date = table->Get(Str("date")).Get();
    EXPECT_EQ("System.DateTime", ClassName(date));
    EXPECT_EQ(kPlatformReferenceDateTicks + 15000000, Unboxed<managed::DateTime>(date).get_Ticks());
}

TEST_F(ValueMarshalling, HashtableKeepsThePlatformKeyOrder)
{
    pal::DictionaryValue d;
    const char* keys[] = {"zeta", "alpha", "mid", "beta"};
    for (int i = 0; i < 4; ++i)
        d.Set(Key(keys[i]), pal::NumberValue::Int32(i));
    managed::Hashtable* table = AsTable(ManagedHashtableFromPlatformDictionary(&d));
    ASSERT_NE(nullptr, table);
    std::vector<std::string> order;
    for (auto entry : *table)
        order.push_back(Utf8(static_cast<managed::String*>(entry.key.Get())));
    EXPECT_EQ((std::vector<std::string>{"zeta", "alpha", "mid", "beta"}), order);
}

TEST_F(ValueMarshalling, NumberEncodingsTable)
{
    struct Case
    {
        std::shared_ptr<pal::NumberValue> number;
        const char* managedClass; // null: left out
    };
    const Case cases[] = {
        {pal::NumberValue::WithEncoding("c", int64_t(0)), "System.Boolean"},
        {pal::NumberValue::WithEncoding("d", 1.0), "System.Double"},
        {pal::NumberValue::WithEncoding("f", 1.0), "System.Single"},
        {pal::NumberValue::WithEncoding("i", int64_t(1)), "System.Int32"},
        {pal::NumberValue::WithEncoding("q", int64_t(1)), "System.Int64"},
        {pal::NumberValue::UInt64(5), nullptr},
        {pal::NumberValue::WithEncoding("s", int64_t(1)), nullptr},
        {pal::NumberValue::WithEncoding("l", int64_t(1)), nullptr},
        {pal::NumberValue::WithEncoding("C", int64_t(1)), nullptr},
        {pal::NumberValue::WithEncoding("qq", int64_t(1)), nullptr},
        {pal::NumberValue::WithEncoding("", int64_t(1)), nullptr},
    };
    for (const Case& c : cases)
    {
        ScriptingObjectPtr o = ManagedValueFromPlatformObject(c.number.get());
        EXPECT_EQ(c.managedClass != nullptr ? c.managedClass : "<null>", ClassName(o)) << "'" << c.number->Encoding() << "'";
    }
}

TEST_F(ValueMarshalling, OutsideTheRulesRaisesTheEngineException)
{
    auto other = std::make_shared<pal::OtherValue>("NSNull");
    auto numberKey = std::make_shared<pal::DictionaryValue>();
    numberKey->Set(pal::NumberValue::Int32(1), pal::StringValue::FromUTF8("one"));
    auto otherValue = std::make_shared<pal::DictionaryValue>();
    otherValue->Set(Key("k"), other);
    auto otherInArray = std::make_shared<pal::ArrayValue>();
    otherInArray->Add(pal::NumberValue::Int32(1));
    otherInArray->Add(other);
    auto deep = std::make_shared<pal::DictionaryValue>();
    deep->Set(Key("outer"), numberKey);
    const pal::Value* cases[] = {other.get(), numberKey.get(), otherValue.get(), otherInArray.get(), deep.get()};
    for (const pal::Value* v : cases)
    {
        auto raised = RaisedBy([&] { ManagedValueFromPlatformObject(v); });
        EXPECT_EQ("QuarnEngine", raised.nameSpace);
        EXPECT_EQ("QuarnException", raised.name);
        EXPECT_EQ("Invalid key/value type.", raised.message);
    }
}

TEST_F(ValueMarshalling, NilDictionaryAndKeysWithoutUtf8Text)
{
    managed::Hashtable* empty = AsTable(ManagedHashtableFromPlatformDictionary(nullptr));
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty->Count());

    pal::DictionaryValue d;
    d.Set(std::make_shared<pal::StringValue>(std::u16string(1, char16_t(0xD800))), pal::NumberValue::Int32(1));
    d.Set(Key("kept"), pal::NumberValue::Int32(2));
    managed::Hashtable* table = AsTable(ManagedHashtableFromPlatformDictionary(&d));
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(1, table->Count());
    EXPECT_EQ(nullptr, ManagedValueFromPlatformObject(nullptr));
}

TEST_F(ValueMarshalling, PlatformDatesBecomeTicksAndFarDatesRaiseTheDateException)
{
    struct Case
    {
        double seconds;
        int64_t ticks;
    };
    const Case cases[] = {
        {0.0, kPlatformReferenceDateTicks},
        {-0.00000005, kPlatformReferenceDateTicks}, // truncated toward zero
        {-1.5, kPlatformReferenceDateTicks - 15000000},
        {-63113904000.0, 0},                         // 0001-01-01
        {536457600.0, 636503616000000000LL},         // 2018-01-01
    };
    for (const Case& c : cases)
    {
        pal::DateValue date(c.seconds);
        ScriptingObjectPtr o = ManagedValueFromPlatformObject(&date);
        ASSERT_EQ("System.DateTime", ClassName(o)) << c.seconds;
        EXPECT_EQ(c.ticks, Unboxed<managed::DateTime>(o).get_Ticks()) << c.seconds;
    }
    const double far[] = {1e300, -1e300, 1e12, -63113904001.0, std::nan(""), INFINITY};
    for (double seconds : far)
    {
        pal::DateValue date(seconds);
        auto raised = RaisedBy([&] { ManagedValueFromPlatformObject(&date); });
        EXPECT_EQ("ArgumentOutOfRangeException", raised.name) << seconds;
    }
}

TEST_F(ValueMarshalling, ManagedDictionaryBecomesPlatformDictionary)
{
    managed::Ref<managed::Hashtable> nested = managed::New<managed::Hashtable>();
    nested->Add(Str("n"), BoxOf<int32_t>("Int32", 4));
    managed::Ref<managed::ArrayList> list = managed::New<managed::ArrayList>();
    list->Add(BoxOf<double>("Double", 0.5));
    list->Add(nullptr); // skipped
    list->Add(Str("s"));
    managed::Ref<managed::Hashtable> table = managed::New<managed::Hashtable>();
    table->Add(Str("int"), BoxOf<int32_t>("Int32", 12));
    table->Add(Str("long"), BoxOf<int64_t>("Int64", -5));
    table->Add(Str("single"), BoxOf<float>("Single", 0.25f));
    table->Add(Str("double"), BoxOf<double>("Double", 3.5));
    table->Add(Str("bool"), BoxOf<bool>("Boolean", true));
    table->Add(Str("text"), Str("t\xE2\x82\xAC"));
    table->Add(Str("nested"), nested.Get());
    table->Add(Str("list"), list.Get());
    table->Add(Str("null"), nullptr); // left out

    std::shared_ptr<pal::DictionaryValue> d = PlatformDictionaryFromManaged(table.Get());
    ASSERT_TRUE(d);
    EXPECT_EQ(8u, d->Count());
    struct NumberCase
    {
        const char* key;
        const char* encoding;
        double value;
    };
    const NumberCase numbers[] = {{"int", "i", 12}, {"long", "q", -5}, {"single", "f", 0.25}, {"double", "d", 3.5},
                                  {"bool", "c", 1}};
    for (const NumberCase& c : numbers)
    {
        const pal::NumberValue* n = pal::AsNumber(d->Get(std::string(c.key)).get());
        ASSERT_NE(nullptr, n) << c.key;
        EXPECT_EQ(c.encoding, n->Encoding()) << c.key;
        EXPECT_EQ(c.value, n->DoubleValue()) << c.key;
    }
    EXPECT_EQ("t\xE2\x82\xAC", *pal::AsString(d->Get(std::string("text")).get())->UTF8());
    const pal::DictionaryValue* inner = pal::AsDictionary(d->Get(std::string("nested")).get());
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(4, pal::AsNumber(inner->Get(std::string("n")).get())->Int32Value());
    const pal::ArrayValue* array = pal::AsArray(d->Get(std::string("list")).get());
    ASSERT_NE(nullptr, array);
    ASSERT_EQ(2u, array->Count());
    EXPECT_EQ(0.5, pal::AsNumber(array->Elements()[0].get())->DoubleValue());
    EXPECT_EQ("s", *pal::AsString(array->Elements()[1].get())->UTF8());
    EXPECT_EQ(nullptr, d->Get(std::string("null")));

    EXPECT_EQ(nullptr, PlatformDictionaryFromManaged(nullptr));

    // The generic dictionaries enumerate their pairs the same way.
    managed::Ref<managed::Dictionary<managed::Ref<managed::String>, int32_t>> generic =
        managed::New<managed::Dictionary<managed::Ref<managed::String>, int32_t>>();
    generic->Add(managed::String::NewUTF8("first"), 1);
    generic->Add(managed::String::NewUTF8("second"), 2);
    std::shared_ptr<pal::DictionaryValue> g = PlatformDictionaryFromManaged(generic.Get());
    ASSERT_TRUE(g);
    ASSERT_EQ(2u, g->Count());
    EXPECT_EQ(u"first", pal::AsString(g->Entries()[0].first.get())->Units());
    EXPECT_EQ("i", pal::AsNumber(g->Entries()[0].second.get())->Encoding());
    EXPECT_EQ(2, pal::AsNumber(g->Get(std::string("second")).get())->Int32Value());
}

TEST_F(ValueMarshalling, ManagedValuesOutsideTheRulesRaise)
{
    managed::Ref<managed::Hashtable> numberKey = managed::New<managed::Hashtable>();
    numberKey->Add(BoxOf<int32_t>("Int32", 1), Str("one"));
    managed::Ref<managed::Hashtable> badValue = managed::New<managed::Hashtable>();
    badValue->Add(Str("k"), BoxOf<int16_t>("Int16", 1));
    managed::Ref<managed::ArrayList> bytesThenInt = managed::New<managed::ArrayList>();
    bytesThenInt->Add(BoxOf<uint8_t>("Byte", 1));
    bytesThenInt->Add(BoxOf<int32_t>("Int32", 2));
    managed::Object* cases[] = {numberKey.Get(), badValue.Get(), bytesThenInt.Get(), BoxOf<uint16_t>("Char", 65),
                                BoxOf<uint64_t>("UInt64", 1), BoxOf<int8_t>("SByte", 1)};
    for (managed::Object* o : cases)
    {
        auto raised = RaisedBy([&] { PlatformObjectFromManagedValue(o); });
        EXPECT_EQ("QuarnException", raised.name) << ClassName(o);
        EXPECT_EQ("Invalid key/value type.", raised.message) << ClassName(o);
    }
}

TEST_F(ValueMarshalling, ByteListsBecomeDataAndEmptyOnesArrays)
{
    managed::Ref<managed::List<uint8_t>> bytes = managed::New<managed::List<uint8_t>>();
    bytes->Add(9);
    bytes->Add(0);
    bytes->Add(200);
    std::shared_ptr<pal::Value> data = PlatformObjectFromManagedValue(bytes.Get());
    ASSERT_NE(nullptr, pal::AsData(data.get()));
    EXPECT_EQ((std::vector<uint8_t>{9, 0, 200}), pal::AsData(data.get())->Bytes());

    managed::Ref<managed::ArrayList> boxed = managed::New<managed::ArrayList>();
    boxed->Add(BoxOf<uint8_t>("Byte", 7));
    boxed->Add(BoxOf<uint8_t>("Byte", 8));
    std::shared_ptr<pal::Value> data2 = PlatformObjectFromManagedValue(boxed.Get());
    ASSERT_NE(nullptr, pal::AsData(data2.get()));
    EXPECT_EQ((std::vector<uint8_t>{7, 8}), pal::AsData(data2.get())->Bytes());

    managed::Ref<managed::List<uint8_t>> none = managed::New<managed::List<uint8_t>>();
    std::shared_ptr<pal::Value> empty = PlatformObjectFromManagedValue(none.Get());
    ASSERT_NE(nullptr, pal::AsArray(empty.get()));
    EXPECT_EQ(0u, pal::AsArray(empty.get())->Count());

    // Managed arrays cross as lists do.
    managed::Ref<managed::Array> byteArray = managed::Array::New(managed::GetCorlib()->FindClass("System", "Byte"), 2);
    byteArray->Data<uint8_t>()[0] = 5;
    byteArray->Data<uint8_t>()[1] = 6;
    std::shared_ptr<pal::Value> fromArray = PlatformObjectFromManagedValue(byteArray.Get());
    ASSERT_NE(nullptr, pal::AsData(fromArray.get()));
    EXPECT_EQ((std::vector<uint8_t>{5, 6}), pal::AsData(fromArray.get())->Bytes());
    managed::Ref<managed::Array> objects = managed::Array::New(managed::GetCorlib()->FindClass("System", "Object"), 2);
    objects->SetRef(0, Str("a"));
    std::shared_ptr<pal::Value> fromObjects = PlatformObjectFromManagedValue(objects.Get());
    ASSERT_NE(nullptr, pal::AsArray(fromObjects.get()));
    ASSERT_EQ(1u, pal::AsArray(fromObjects.get())->Count()); // the null element is left out
    EXPECT_EQ("a", *pal::AsString(pal::AsArray(fromObjects.get())->Elements()[0].get())->UTF8());

    // A list that starts with another kind is an array, even when bytes follow.
    managed::Ref<managed::List<int32_t>> ints = managed::New<managed::List<int32_t>>();
    ints->Add(1);
    ints->Add(2);
    std::shared_ptr<pal::Value> array = PlatformObjectFromManagedValue(ints.Get());
    ASSERT_NE(nullptr, pal::AsArray(array.get()));
    EXPECT_EQ(2, pal::AsNumber(pal::AsArray(array.get())->Elements()[1].get())->Int32Value());
}

TEST_F(ValueMarshalling, LocalDateTimeArrivesAsTheSameInstant)
{
    const char* oldZone = std::getenv("TZ");
    std::string saved = oldZone != nullptr ? oldZone : "";
    setenv("TZ", "America/New_York", 1);
    managed::ResetLocalTimeZone();

    managed::DateTime utc(636503616000000000LL + 5 * 3600 * 10000000LL, managed::kDateTimeKindUtc); // 2018-01-01 05:00Z
    managed::DateTime local = utc.ToLocalTime();
    ASSERT_NE(utc.get_Ticks(), local.get_Ticks());
    ScriptingClassPtr dateClass = managed::GetCorlib()->FindClass("System", "DateTime");
    std::shared_ptr<pal::Value> fromLocal = PlatformObjectFromManagedValue(ScriptingObjectBox(dateClass, &local));
    std::shared_ptr<pal::Value> fromUtc = PlatformObjectFromManagedValue(ScriptingObjectBox(dateClass, &utc));
    ASSERT_NE(nullptr, pal::AsDate(fromLocal.get()));
    EXPECT_EQ(536457600.0 + 5 * 3600, pal::AsDate(fromUtc.get())->SecondsSinceReferenceDate());
    EXPECT_EQ(pal::AsDate(fromUtc.get())->SecondsSinceReferenceDate(),
              pal::AsDate(fromLocal.get())->SecondsSinceReferenceDate());

    if (oldZone != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    managed::ResetLocalTimeZone();
}

TEST_F(ValueMarshalling, GettersAreFoundByTheirExplicitInterfaceNames)
{
    managed::Ref<ExplicitList> list = managed::New<ExplicitList>();
    list->Add(BoxOf<uint8_t>("Byte", 3));
    list->Add(BoxOf<uint8_t>("Byte", 4));
    std::shared_ptr<pal::Value> data = PlatformObjectFromManagedValue(list.Get());
    ASSERT_NE(nullptr, pal::AsData(data.get()));
    EXPECT_EQ((std::vector<uint8_t>{3, 4}), pal::AsData(data.get())->Bytes());
    EXPECT_EQ(3, g_ExplicitCalls); // count, item 0, enumerator

    g_ExplicitCalls = 0;
    managed::Ref<ExplicitDictionary> dictionary = managed::New<ExplicitDictionary>();
    dictionary->Add(Str("a"), BoxOf<int32_t>("Int32", 1));
    dictionary->Add(Str("b"), Str("two"));
    std::shared_ptr<pal::DictionaryValue> d = PlatformDictionaryFromManaged(dictionary.Get());
    ASSERT_TRUE(d);
    EXPECT_EQ(2u, d->Count());
    EXPECT_EQ(1, pal::AsNumber(d->Get(std::string("a")).get())->Int32Value());
    EXPECT_EQ("two", *pal::AsString(d->Get(std::string("b")).get())->UTF8());
    EXPECT_EQ(4, g_ExplicitCalls); // key and value getters, twice each
}

TEST_F(ValueMarshalling, RoundTripKeepsTheValues)
{
    managed::Ref<managed::Hashtable> table = managed::New<managed::Hashtable>();
    table->Add(Str("i"), BoxOf<int32_t>("Int32", 42));
    table->Add(Str("s"), Str("text"));
    managed::Ref<managed::List<uint8_t>> bytes = managed::New<managed::List<uint8_t>>();
    bytes->Add(1);
    table->Add(Str("bytes"), bytes.Get());
    std::shared_ptr<pal::DictionaryValue> platform = PlatformDictionaryFromManaged(table.Get());
    managed::Hashtable* back = AsTable(ManagedHashtableFromPlatformDictionary(platform.get()));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(3, back->Count());
    EXPECT_EQ(42, Unboxed<int32_t>(back->Get(Str("i")).Get()));
    // Data comes back as a list of boxed bytes.
    managed::ArrayList* list = AsList(back->Get(Str("bytes")).Get());
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(1, Unboxed<uint8_t>(list->Get(0).Get()));
    std::shared_ptr<pal::DictionaryValue> again = PlatformDictionaryFromManaged(back);
    EXPECT_TRUE(platform->Equals(*again));
}

TEST_F(ValueMarshalling, StringBridges)
{
    struct ToCore
    {
        std::shared_ptr<pal::StringValue> platform;
        std::string expected;
    };
    const ToCore toCore[] = {
        {nullptr, ""},
        {pal::StringValue::Empty(), ""},
        {pal::StringValue::FromUTF8("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {std::make_shared<pal::StringValue>(std::u16string{u'a', char16_t(0xDC00)}), ""},
    };
    for (const ToCore& c : toCore)
    {
        core::string s = CoreStringFromPlatformString(c.platform.get());
        EXPECT_EQ(c.expected, std::string(s.c_str(), s.size()));
        EXPECT_EQ(MemLabelId(kMemString), s.get_memory_label());
    }

    struct FromCore
    {
        const char* text;
        size_t length;
        std::u16string expected;
    };
    const FromCore fromCore[] = {
        {"", 0, u""},
        {"abc", 3, u"abc"},
        {"\xC3\xA9", 2, u"\u00E9"},
        {"a\xFF", 2, u""},          // not UTF-8
        {"\xED\xA0\x80", 3, u""},   // an encoded surrogate
        {"\xC0\xAF", 2, u""},       // overlong
        {"\xE2\x82", 2, u""},       // cut short
        {"a\0b", 3, std::u16string(u"a\0b", 3)},
    };
    for (const FromCore& c : fromCore)
    {
        core::string text(c.text, c.length, kMemString);
        EXPECT_EQ(c.expected, PlatformStringFromCoreString(text)->Units()) << c.text;
    }
    EXPECT_EQ(u"", PlatformStringFromCoreString(static_cast<const char*>(nullptr))->Units());
    EXPECT_EQ(u"\u00E9", PlatformStringFromCoreString("\xC3\xA9")->Units());
    EXPECT_EQ(u"", PlatformStringFromCoreString("\xFF")->Units());

    EXPECT_EQ(nullptr, PlatformStringFromManagedString(nullptr));
    managed::Ref<managed::String> lone = managed::String::NewUTF16(u"x\xD800", 2);
    std::shared_ptr<pal::StringValue> kept = PlatformStringFromManagedString(lone.Get());
    EXPECT_EQ(std::u16string(u"x\xD800", 2), kept->Units());
    EXPECT_FALSE(kept->UTF8().has_value());
}

TEST_F(ValueMarshalling, StringVectorToScriptingArrayKeepsStoredLengths)
{
    std::vector<core::string> strings;
    strings.emplace_back("first");
    strings.emplace_back("");
    strings.emplace_back(core::string("x\0y", 3, kMemString));
    ScriptingArrayPtr array = StringVectorToScriptingArray(strings);
    ASSERT_NE(nullptr, array);
    ASSERT_EQ(3u, ScriptingArrayLength(array));
    EXPECT_EQ("System", std::string(array->GetElementClass()->nameSpace));
    EXPECT_EQ("String", std::string(array->GetElementClass()->name));
    EXPECT_EQ("first", Utf8(static_cast<managed::String*>(ScriptingArrayGetRef(array, 0))));
    EXPECT_EQ(0, static_cast<managed::String*>(ScriptingArrayGetRef(array, 1))->GetLength());
    EXPECT_EQ(3, static_cast<managed::String*>(ScriptingArrayGetRef(array, 2))->GetLength());

    ScriptingArrayPtr none = StringVectorToScriptingArray({});
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0u, ScriptingArrayLength(none));
}
} // namespace valuemarshallingtests
