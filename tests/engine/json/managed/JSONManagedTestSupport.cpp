#include "tests/engine/json/managed/JSONManagedTestSupport.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/json/JSONReadTransfer.h"
#include "engine/json/JSONWriteTransfer.h"
#include "engine/json/managed/JSONSerializeModule.h"
#include "engine/object/BaseClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Gradient.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "platform/managed/ClassBuilder.h"
#include "game/GameNames.h"

namespace jsonmftest
{
const char* const kRowNames[kRowCount] = {"i32",    "flag", "f",     "text",  "v3",    "v2",    "q",
                                          "color",  "bounds", "u8",  "i16",   "i64",   "ch",    "v4",
                                          "rect",   "matrix", "c32", "mask",  "prop",  "curve", "gradient",
                                          "offset", "i8",   "u16",   "u32",   "u64",   "d"};

namespace support_detail
{
managed::Class* gMask = nullptr;
managed::Class* gProp = nullptr;
managed::Class* gRows[kRowCount] = {};
managed::Class* gLists[kRowCount] = {};

template <class T>
managed::Class* ListOf()
{
    return managed::List<T>::StaticClass();
}

void RegisterTestAssembly(managed::Image& image)
{
    using namespace managed;
    const CorlibClasses& c = Corlib();
    Image& engine = OpenAssembly("QuarnEngine.dll")->image;
    Class* receiver = engine.FindClass("QuarnEngine", "ISerializationCallbackReceiver");
    Class* fixedAttribute = GetCorlib()->FindClass("System.Runtime.CompilerServices", "FixedBufferAttribute");
    Class* camera = scriptingtest::CameraClass();
    Class* curveClass = QuarnEngine::AnimationCurve::StaticClass();
    Class* gradientClass = QuarnEngine::Gradient::StaticClass();
    Class* offsetClass = QuarnEngine::RectOffset::StaticClass();

    ClassBuilder<E8>(image, "JsonTest", "E8");
    ClassBuilder<E16>(image, "JsonTest", "E16");
    ClassBuilder<E32>(image, "JsonTest", "E32");
    ClassBuilder<E64>(image, "JsonTest", "E64");

    auto fixed = [&](auto tag, Class* element, const char* name) {
        using B = typename decltype(tag)::type;
        return ClassBuilder<B>(image, "JsonTest", name).Field("FixedElementField", &B::e, element, kFieldPublic).Get();
    };
    struct I32T { using type = FixedBuf<int32_t, 4>; };
    struct FlagT { using type = FixedBuf<uint8_t, 3>; };
    struct FT { using type = FixedBuf<float, 2>; };
    struct U8T { using type = FixedBuf<uint8_t, 2>; };
    struct I16T { using type = FixedBuf<int16_t, 2>; };
    struct I64T { using type = FixedBuf<int64_t, 2>; };
    struct ChT { using type = FixedBuf<char16_t, 2>; };
    struct I8T { using type = FixedBuf<int8_t, 2>; };
    struct U16T { using type = FixedBuf<uint16_t, 2>; };
    struct U32T { using type = FixedBuf<uint32_t, 2>; };
    struct U64T { using type = FixedBuf<uint64_t, 2>; };
    struct DT { using type = FixedBuf<double, 2>; };
    Class* buffers = ClassBuilder<Buffers>(image, "JsonTest", "Buffers")
                         .Flags(kClassSerializable)
                         .Field("i32", &Buffers::i32, fixed(I32T{}, c.int32, "<i32>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Field("flag", &Buffers::flag, fixed(FlagT{}, c.boolean, "<flag>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Field("f", &Buffers::f, fixed(FT{}, c.single, "<f>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Field("u8", &Buffers::u8, fixed(U8T{}, c.byte, "<u8>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Field("i16", &Buffers::i16, fixed(I16T{}, c.int16, "<i16>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Field("i64", &Buffers::i64, fixed(I64T{}, c.int64, "<i64>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Field("ch", &Buffers::ch, fixed(ChT{}, c.charType, "<ch>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Field("i8", &Buffers::i8, fixed(I8T{}, c.sbyte, "<i8>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Field("u16", &Buffers::u16, fixed(U16T{}, c.uint16, "<u16>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Field("u32", &Buffers::u32, fixed(U32T{}, c.uint32, "<u32>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Field("u64", &Buffers::u64, fixed(U64T{}, c.uint64, "<u64>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Field("d", &Buffers::d, fixed(DT{}, c.doubleType, "<d>e__FixedBuffer"), kFieldPublic)
                         .FieldAttribute(fixedAttribute)
                         .Get();
    Class* point = ClassBuilder<Point>(image, "JsonTest", "Point")
                       .Flags(kClassSerializable)
                       .Field("x", &Point::x, c.int32, kFieldPublic)
                       .Field("y", &Point::y, c.single, kFieldPublic)
                       .Get();
    Class* leaf = ClassBuilder<Leaf>(image, "JsonTest", "Leaf")
                      .Flags(kClassSerializable)
                      .Parent(c.object)
                      .Field("value", &Leaf::value, c.int32, kFieldPublic)
                      .Field("label", &Leaf::label, c.string, kFieldPublic)
                      .Get();
    ClassBuilder<SubLeaf>(image, "JsonTest", "SubLeaf")
        .Flags(kClassSerializable)
        .Parent(leaf)
        .Field("extra", &SubLeaf::extra, c.int32, kFieldPublic);

    Class* rows[kRowCount] = {c.int32,
                              c.boolean,
                              c.single,
                              c.string,
                              ClassOf<QuarnEngine::Vector3>(),
                              ClassOf<QuarnEngine::Vector2>(),
                              ClassOf<QuarnEngine::Quaternion>(),
                              ClassOf<QuarnEngine::Color>(),
                              ClassOf<QuarnEngine::Bounds>(),
                              c.byte,
                              c.int16,
                              c.int64,
                              c.charType,
                              ClassOf<QuarnEngine::Vector4>(),
                              ClassOf<QuarnEngine::Rect>(),
                              ClassOf<QuarnEngine::Matrix4x4>(),
                              ClassOf<QuarnEngine::Color32>(),
                              gMask,
                              gProp,
                              curveClass,
                              gradientClass,
                              offsetClass,
                              c.sbyte,
                              c.uint16,
                              c.uint32,
                              c.uint64,
                              c.doubleType};
    // Mirrors of the engine value types for their lists.
    ValueClassSlot<MV3>::klass = rows[4];
    ValueClassSlot<MV2>::klass = rows[5];
    ValueClassSlot<MQ>::klass = rows[6];
    ValueClassSlot<MColor>::klass = rows[7];
    ValueClassSlot<MBounds>::klass = rows[8];
    ValueClassSlot<MV4>::klass = rows[13];
    ValueClassSlot<MRect>::klass = rows[14];
    ValueClassSlot<MMatrix>::klass = rows[15];
    ValueClassSlot<MC32>::klass = rows[16];
    ValueClassSlot<MaskValue>::klass = gMask;
    ValueClassSlot<PropertyValue>::klass = gProp;
    Class* lists[kRowCount] = {ListOf<int32_t>(),
                               ListOf<bool>(),
                               ListOf<float>(),
                               ListOf<Ref<String>>(),
                               ListOf<MV3>(),
                               ListOf<MV2>(),
                               ListOf<MQ>(),
                               ListOf<MColor>(),
                               ListOf<MBounds>(),
                               ListOf<uint8_t>(),
                               ListOf<int16_t>(),
                               ListOf<int64_t>(),
                               ListOf<char16_t>(),
                               ListOf<MV4>(),
                               ListOf<MRect>(),
                               ListOf<MMatrix>(),
                               ListOf<MC32>(),
                               ListOf<MaskValue>(),
                               ListOf<PropertyValue>(),
                               ListOf<Ref<QuarnEngine::AnimationCurve>>(),
                               ListOf<Ref<QuarnEngine::Gradient>>(),
                               ListOf<Ref<QuarnEngine::RectOffset>>(),
                               ListOf<int8_t>(),
                               ListOf<uint16_t>(),
                               ListOf<uint32_t>(),
                               ListOf<uint64_t>(),
                               ListOf<double>()};
    for (int i = 0; i < kRowCount; ++i)
    {
        gRows[i] = rows[i];
        gLists[i] = lists[i];
    }

    Class* everything = ClassBuilder<Everything>(image, "JsonTest", "Everything")
                            .Parent(c.object)
                            .Interface(receiver)
                            .Field("i32", &Everything::i32, rows[0], kFieldPublic)
                            .Field("flag", &Everything::flag, rows[1], kFieldPublic)
                            .Field("f", &Everything::f, rows[2], kFieldPublic)
                            .Field("text", &Everything::text, rows[3], kFieldPublic)
                            .Field("v3", &Everything::v3, rows[4], kFieldPublic)
                            .Field("v2", &Everything::v2, rows[5], kFieldPublic)
                            .Field("q", &Everything::q, rows[6], kFieldPublic)
                            .Field("color", &Everything::color, rows[7], kFieldPublic)
                            .Field("bounds", &Everything::bounds, rows[8], kFieldPublic)
                            .Field("u8", &Everything::u8, rows[9], kFieldPublic)
                            .Field("i16", &Everything::i16, rows[10], kFieldPublic)
                            .Field("i64", &Everything::i64, rows[11], kFieldPublic)
                            .Field("ch", &Everything::ch, rows[12], kFieldPublic)
                            .Field("v4", &Everything::v4, rows[13], kFieldPublic)
                            .Field("rect", &Everything::rect, rows[14], kFieldPublic)
                            .Field("matrix", &Everything::matrix, rows[15], kFieldPublic)
                            .Field("c32", &Everything::c32, rows[16], kFieldPublic)
                            .Field("mask", &Everything::mask, rows[17], kFieldPublic)
                            .Field("prop", &Everything::prop, rows[18], kFieldPublic)
                            .Field("curve", &Everything::curve, rows[19], kFieldPublic)
                            .Field("gradient", &Everything::gradient, rows[20], kFieldPublic)
                            .Field("offset", &Everything::offset, rows[21], kFieldPublic)
                            .Field("i8", &Everything::i8, rows[22], kFieldPublic)
                            .Field("u16", &Everything::u16, rows[23], kFieldPublic)
                            .Field("u32", &Everything::u32, rows[24], kFieldPublic)
                            .Field("u64", &Everything::u64, rows[25], kFieldPublic)
                            .Field("d", &Everything::d, rows[26], kFieldPublic)
                            .Field("e8", &Everything::e8)
                            .Field("e16", &Everything::e16)
                            .Field("e32", &Everything::e32)
                            .Get();
    const int32_t arraysAt = detail::MemberOffset(&Everything::arrays);
    const int32_t listsAt = detail::MemberOffset(&Everything::lists);
    for (int i = 0; i < kRowCount; ++i)
        CreateField(everything, InternString((std::string("a_") + kRowNames[i]).c_str()), rows[i]->GetArrayClass(1),
                    arraysAt + 8 * i, kFieldPublic);
    for (int i = 0; i < kRowCount; ++i)
        CreateField(everything, InternString((std::string("l_") + kRowNames[i]).c_str()), lists[i], listsAt + 8 * i,
                    kFieldPublic);
    CreateField(everything, "buffers", buffers, detail::MemberOffset(&Everything::buffers), kFieldPublic);
    CreateField(everything, "point", point, detail::MemberOffset(&Everything::point), kFieldPublic);
    CreateField(everything, "leaf", leaf, detail::MemberOffset(&Everything::leaf), kFieldPublic);
    CreateField(everything, "points", point->GetArrayClass(1), detail::MemberOffset(&Everything::points), kFieldPublic);
    CreateField(everything, "leaves", leaf->GetArrayClass(1), detail::MemberOffset(&Everything::leaves), kFieldPublic);
    CreateField(everything, "pointList", ListOf<Point>(), detail::MemberOffset(&Everything::pointList), kFieldPublic);
    CreateField(everything, "leafList", ListOf<Ref<Leaf>>(), detail::MemberOffset(&Everything::leafList), kFieldPublic);
    CreateField(everything, "camera", camera, detail::MemberOffset(&Everything::camera), kFieldPublic);
    CreateField(everything, "cameras", camera->GetArrayClass(1), detail::MemberOffset(&Everything::cameras),
                kFieldPublic);
    AddMethod(everything, "OnBeforeSerialize", &Everything::OnBeforeSerialize);
    AddMethod(everything, "OnAfterDeserialize", &Everything::OnAfterDeserialize);

    ClassBuilder<Compact>(image, "JsonTest", "Compact")
        .Parent(c.object)
        .Field("number", &Compact::number, c.int32, kFieldPublic)
        .Field("flag", &Compact::flag, c.boolean, kFieldPublic)
        .Field("small", &Compact::small, c.byte, kFieldPublic)
        .Field("letter", &Compact::letter, c.charType, kFieldPublic)
        .Field("name", &Compact::name, c.string, kFieldPublic)
        .Field("position", &Compact::position, rows[4], kFieldPublic)
        .Field("mode", &Compact::mode)
        .Field("ints", &Compact::ints, c.int32->GetArrayClass(1), kFieldPublic)
        .Field("intList", &Compact::intList, ListOf<int32_t>(), kFieldPublic)
        .Field("point", &Compact::point, point, kFieldPublic)
        .Field("leaf", &Compact::leaf, leaf, kFieldPublic)
        .Field("leaves", &Compact::leaves, leaf->GetArrayClass(1), kFieldPublic)
        .Field("offset", &Compact::offset, offsetClass, kFieldPublic)
        .Field("camera", &Compact::camera, camera, kFieldPublic);

    ClassBuilder<WithHuge>(image, "JsonTest", "WithHuge")
        .Parent(c.object)
        .Field("huge", &WithHuge::huge)
        .Field("after", &WithHuge::after, c.int32, kFieldPublic);

    ClassBuilder<Throwing>(image, "JsonTest", "Throwing")
        .Parent(c.object)
        .Interface(receiver)
        .Field("value", &Throwing::value, c.int32, kFieldPublic)
        .Method("OnBeforeSerialize", &Throwing::OnBeforeSerialize)
        .Method("OnAfterDeserialize", &Throwing::OnAfterDeserialize);

    Class* deepNode = ClassBuilder<DeepNode>(image, "JsonTest", "DeepNode")
                          .Flags(kClassSerializable)
                          .Parent(c.object)
                          .Field("ints", &DeepNode::ints, c.int32->GetArrayClass(1), kFieldPublic)
                          .Field("points", &DeepNode::points, point->GetArrayClass(1), kFieldPublic)
                          .Field("leaves", &DeepNode::leaves, leaf->GetArrayClass(1), kFieldPublic)
                          .Field("buffers", &DeepNode::buffers, buffers, kFieldPublic)
                          .Get();
    ClassBuilder<Deep>(image, "JsonTest", "Deep")
        .Parent(c.object)
        .Field("ints", &Deep::ints, c.int32->GetArrayClass(1), kFieldPublic)
        .Field("strings", &Deep::strings, c.string->GetArrayClass(1), kFieldPublic)
        .Field("points", &Deep::points, point->GetArrayClass(1), kFieldPublic)
        .Field("leaves", &Deep::leaves, leaf->GetArrayClass(1), kFieldPublic)
        .Field("leafList", &Deep::leafList, ListOf<Ref<Leaf>>(), kFieldPublic)
        .Field("curves", &Deep::curves, curveClass->GetArrayClass(1), kFieldPublic)
        .Field("cameras", &Deep::cameras, camera->GetArrayClass(1), kFieldPublic)
        .Field("nodes", &Deep::nodes, deepNode->GetArrayClass(1), kFieldPublic)
        .Field("nodeList", &Deep::nodeList, ListOf<Ref<DeepNode>>(), kFieldPublic)
        .Field("buffers", &Deep::buffers, buffers, kFieldPublic);
}
} // namespace support_detail

void EnsureJSONManagedStarted()
{
    static bool started = [] {
        scriptingtest::EnsureStarted();
        QuarnEngine::RegisterScriptingApiFoundations();
        managed::Image* corlib = managed::GetCorlib();
        if (corlib->FindClass("System.Runtime.CompilerServices", "FixedBufferAttribute") == nullptr)
            managed::CreateClass(corlib, "System.Runtime.CompilerServices", "FixedBufferAttribute")->parent =
                managed::Corlib().attribute;
        // The layer mask and property name value types, when the engine assembly has none.
        managed::Image& engine = managed::OpenAssembly("QuarnEngine.dll")->image;
        support_detail::gMask = engine.FindClass("QuarnEngine", "LayerMask");
        if (support_detail::gMask == nullptr)
            support_detail::gMask = managed::ClassBuilder<MaskValue>(engine, "QuarnEngine", "LayerMask")
                                        .Field("m_Mask", &MaskValue::m_Mask, managed::Corlib().uint32, managed::kFieldPrivate)
                                        .Get();
        support_detail::gProp = engine.FindClass("QuarnEngine", "PropertyName");
        if (support_detail::gProp == nullptr)
            support_detail::gProp = managed::ClassBuilder<PropertyValue>(engine, "QuarnEngine", "PropertyName")
                                        .Field("id", &PropertyValue::id, managed::Corlib().int32, managed::kFieldPrivate)
                                        .Get();
        managed::AddAssemblyRegistration(gamenames::kGameAssembly, &support_detail::RegisterTestAssembly);
        BuildCoreScriptingClasses();
        // The module as the player starts it: registration, then its initialise hook.
        ModuleCallbacks callbacks;
        RegisterJSONSerializeModule(callbacks);
        callbacks.initialize.Invoke<>();
        ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
            Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll"), core::string(gamenames::kGameAssembly)};
        scriptingtest::CaptureLogOf([&] { manager->PostLoad(0); });
        ScriptingAddLoadedImage(&managed::OpenAssembly(gamenames::kGameAssembly)->image);
        SetScriptingClassForRuntimeType(TypeStorage::Camera.GetRuntimeTypeIndex(), scriptingtest::CameraClass());
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        return true;
    }();
    (void)started;
}

managed::Class* RowClass(int row)
{
    return support_detail::gRows[row];
}

managed::Class* RowListClass(int row)
{
    return support_detail::gLists[row];
}

std::string WriteJSON(managed::Object* object, ManagedScriptCache* entry, uint32_t options)
{
    JSONWriteTransfer transfer(options);
    WriteManagedObjectToJSON(transfer, object, entry);
    core::string out;
    transfer.OutputToString(out);
    return std::string(out.c_str(), out.size());
}

void ReadJSON(const std::string& text, managed::Object* object, ManagedScriptCache* entry, uint32_t options)
{
    JSONReadTransfer transfer(text.c_str(), options, kMemTempAlloc, false);
    ReadManagedObjectFromJSON(transfer, object, entry);
}

std::string Utf8(const managed::Object* s)
{
    if (s == nullptr)
        return "<null>";
    core::string text = ScriptingStringToUTF8(static_cast<ScriptingStringPtr>(const_cast<managed::Object*>(s)));
    return std::string(text.c_str(), text.size());
}

managed::Ref<managed::Array> IntArray(std::initializer_list<int32_t> values)
{
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().int32, values.size());
    int32_t i = 0;
    for (int32_t v : values)
        a->Data<int32_t>()[i++] = v;
    return a;
}
} // namespace jsonmftest
