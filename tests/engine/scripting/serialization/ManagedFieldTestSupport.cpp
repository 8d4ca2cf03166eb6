#include "tests/engine/scripting/serialization/ManagedFieldTestSupport.h"
#include "engine/object/BaseClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "platform/managed/ClassBuilder.h"
#include "game/GameNames.h"

namespace mfstest
{
int32_t RuleSet::shared = 0;

namespace support_detail
{
managed::Class* gFloatArray = nullptr;

void RegisterTestAssembly(managed::Image& image)
{
    using namespace managed;
    const CorlibClasses& c = Corlib();
    Image& engine = OpenAssembly("QuarnEngine.dll")->image;
    Class* serializeField = engine.FindClass("QuarnEngine", "SerializeField");
    Class* privateVariables = engine.FindClass("QuarnEngine", "SerializePrivateVariables");
    Class* receiver = engine.FindClass("QuarnEngine", "ISerializationCallbackReceiver");
    Class* fixedAttribute = GetCorlib()->FindClass("System.Runtime.CompilerServices", "FixedBufferAttribute");
    (void)privateVariables;

    ClassBuilder<Small8>(image, "Game", "Small8");
    ClassBuilder<Mid16>(image, "Game", "Mid16");
    ClassBuilder<Big32>(image, "Game", "Big32");
    ClassBuilder<Huge64>(image, "Game", "Huge64");
    Class* fixedInts = ClassBuilder<FixedInts>(image, "Game", "<buffer>e__FixedBuffer")
                           .Field("FixedElementField", &FixedInts::e, c.int32, kFieldPublic)
                           .Get();
    Class* inner = ClassBuilder<Inner>(image, "Game", "Inner")
                       .Flags(kClassSerializable)
                       .Field("a", &Inner::a, c.int32, kFieldPublic)
                       .Field("b", &Inner::b, c.single, kFieldPublic)
                       .Field("buffer", &Inner::buffer, fixedInts, kFieldPublic)
                       .FieldAttribute(fixedAttribute)
                       .Get();
    Class* node = ClassBuilder<Node>(image, "Game", "Node")
                      .Flags(kClassSerializable)
                      .Parent(c.object)
                      .Field("value", &Node::value, c.int32, kFieldPublic)
                      .Field("label", &Node::label, c.string, kFieldPublic)
                      .Field("target", &Node::target, scriptingtest::CameraClass(), kFieldPublic)
                      .Get();
    Class* camera = scriptingtest::CameraClass();
    ClassBuilder<Holder>(image, "Game", "Holder")
        .Parent(c.object)
        .Interface(receiver)
        .Field("i", &Holder::i, c.int32, kFieldPublic)
        .Field("flag", &Holder::flag, c.boolean, kFieldPublic)
        .Field("f", &Holder::f, c.single, kFieldPublic)
        .Field("text", &Holder::text, c.string, kFieldPublic)
        .Field("v3", &Holder::v3)
        .Field("v2", &Holder::v2)
        .Field("q", &Holder::q)
        .Field("color", &Holder::color)
        .Field("c32", &Holder::c32)
        .Field("byteValue", &Holder::byteValue, c.byte, kFieldPublic)
        .Field("shortValue", &Holder::shortValue, c.int16, kFieldPublic)
        .Field("longValue", &Holder::longValue, c.int64, kFieldPublic)
        .Field("charValue", &Holder::charValue, c.charType, kFieldPublic)
        .Field("sbyteValue", &Holder::sbyteValue, c.sbyte, kFieldPublic)
        .Field("ushortValue", &Holder::ushortValue, c.uint16, kFieldPublic)
        .Field("uintValue", &Holder::uintValue, c.uint32, kFieldPublic)
        .Field("ulongValue", &Holder::ulongValue, c.uint64, kFieldPublic)
        .Field("doubleValue", &Holder::doubleValue, c.doubleType, kFieldPublic)
        .Field("curve", &Holder::curve)
        .Field("gradient", &Holder::gradient)
        .Field("offset", &Holder::offset)
        .Field("small", &Holder::small)
        .Field("mid", &Holder::mid)
        .Field("big", &Holder::big)
        .Field("ints", &Holder::ints, c.int32->GetArrayClass(1), kFieldPublic)
        .Field("intList", &Holder::intList, List<int32_t>::StaticClass(), kFieldPublic)
        .Field("strings", &Holder::strings, c.string->GetArrayClass(1), kFieldPublic)
        .Field("vectors", &Holder::vectors, ClassOf<QuarnEngine::Vector3>()->GetArrayClass(1), kFieldPublic)
        .Field("bools", &Holder::bools, c.boolean->GetArrayClass(1), kFieldPublic)
        .Field("curves", &Holder::curves, QuarnEngine::AnimationCurve::StaticClass()->GetArrayClass(1), kFieldPublic)
        .Field("inner", &Holder::inner, inner, kFieldPublic)
        .Field("node", &Holder::node, node, kFieldPublic)
        .Field("inners", &Holder::inners, inner->GetArrayClass(1), kFieldPublic)
        .Field("nodeList", &Holder::nodeList, List<Ref<Node>>::StaticClass(), kFieldPublic)
        .Field("camera", &Holder::camera, camera, kFieldPublic)
        .Field("cameras", &Holder::cameras, camera->GetArrayClass(1), kFieldPublic)
        .Field("hidden", &Holder::hidden, c.int32, kFieldPrivate)
        .Field("readOnly", &Holder::readOnly, c.int32, kFieldPublic | kFieldInitOnly)
        .Field("skipped", &Holder::skipped, c.int32, kFieldPublic | kFieldNotSerialized)
        .Field("privateKept", &Holder::privateKept, c.int32, kFieldPrivate)
        .FieldAttribute(serializeField)
        .Method("OnBeforeSerialize", &Holder::OnBeforeSerialize)
        .Method("OnAfterDeserialize", &Holder::OnAfterDeserialize);

    Class* cycleA = ClassBuilder<CycleA>(image, "Game", "CycleA").Flags(kClassSerializable).Parent(c.object).Get();
    Class* cycleB = ClassBuilder<CycleB>(image, "", "CycleB").Flags(kClassSerializable).Parent(c.object).Get();
    CreateField(cycleA, "b", cycleB, detail::MemberOffset(&CycleA::b), kFieldPublic);
    CreateField(cycleA, "number", c.int32, detail::MemberOffset(&CycleA::number), kFieldPublic);
    CreateField(cycleB, "a", cycleA, detail::MemberOffset(&CycleB::a), kFieldPublic);

    ClassBuilder<WithHugeEnum>(image, "Game", "WithHugeEnum")
        .Parent(c.object)
        .Field("huge", &WithHugeEnum::huge)
        .Field("after", &WithHugeEnum::after, c.int32, kFieldPublic);

    ClassBuilder<OnlyInner>(image, "Game", "OnlyInner").Parent(c.object).Field("inner", &OnlyInner::inner, inner, kFieldPublic);
    Class* noFactory = ClassBuilder<NoFactory>(image, "Game", "NoFactory")
                           .Flags(kClassSerializable)
                           .Parent(c.object)
                           .Field("x", &NoFactory::x, c.int32, kFieldPublic)
                           .Get();
    ClassBuilder<WithNoFactory>(image, "Game", "WithNoFactory")
        .Parent(c.object)
        .Field("nested", &WithNoFactory::nested, noFactory, kFieldPublic)
        .Field("tail", &WithNoFactory::tail, c.int32, kFieldPublic);

    ClassBuilder<Spatial>(image, "Game", "Spatial")
        .Parent(c.object)
        .Field("matrix", &Spatial::matrix)
        .Field("bounds", &Spatial::bounds)
        .Field("matrices", &Spatial::matrices, ClassOf<QuarnEngine::Matrix4x4>()->GetArrayClass(1), kFieldPublic);

    ClassBuilder<RuleSet>(image, "Game", "RuleSet")
        .Flags(kClassSerializable)
        .Parent(c.object)
        .Attribute(privateVariables)
        .Field("privateValue", &RuleSet::privateValue, c.int32, kFieldPrivate)
        .Field("self", &RuleSet::self, RuleSet::StaticClass(), kFieldPublic)
        .Field("callback", &RuleSet::callback, c.multicastDelegate, kFieldPublic)
        .Field("a.b", &RuleSet::dotted, c.int32, kFieldPublic)
        .StaticField("shared", &RuleSet::shared);
    ClassBuilder<DerivedNode>(image, "Game", "DerivedNode")
        .Parent(node)
        .Field("extra", &DerivedNode::extra, c.int32, kFieldPublic);

    Class* callbackChild = ClassBuilder<CallbackChild>(image, "Game", "CallbackChild")
                               .Flags(kClassSerializable)
                               .Parent(c.object)
                               .Interface(receiver)
                               .Field("value", &CallbackChild::value, c.int32, kFieldPublic)
                               .Method("OnBeforeSerialize", &CallbackChild::OnBeforeSerialize)
                               .Method("OnAfterDeserialize", &CallbackChild::OnAfterDeserialize)
                               .Get();
    ClassBuilder<CallbackParent>(image, "Game", "CallbackParent")
        .Parent(c.object)
        .Field("child", &CallbackParent::child, callbackChild, kFieldPublic)
        .Field("children", &CallbackParent::children, callbackChild->GetArrayClass(1), kFieldPublic);

    ClassBuilder<FakeStyle>(image, "Game", "FakeStyle")
        .Parent(c.object)
        .Method("InternalOnAfterDeserialize", &FakeStyle::InternalOnAfterDeserialize);

    Class* benchInner = ClassBuilder<BenchInner>(image, "Game", "BenchInner")
                            .Flags(kClassSerializable)
                            .Field("a", &BenchInner::a, c.int32, kFieldPublic)
                            .Field("b", &BenchInner::b, c.single, kFieldPublic)
                            .Get();
    gFloatArray = c.single->GetArrayClass(1);
    ClassBuilder<BenchObject>(image, "Game", "BenchObject")
        .Parent(c.object)
        .Field("i0", &BenchObject::i0, c.int32, kFieldPublic)
        .Field("i1", &BenchObject::i1, c.int32, kFieldPublic)
        .Field("i2", &BenchObject::i2, c.int32, kFieldPublic)
        .Field("i3", &BenchObject::i3, c.int32, kFieldPublic)
        .Field("f0", &BenchObject::f0, c.single, kFieldPublic)
        .Field("f1", &BenchObject::f1, c.single, kFieldPublic)
        .Field("name", &BenchObject::name, c.string, kFieldPublic)
        .Field("position", &BenchObject::position)
        .Field("samples", &BenchObject::samples, gFloatArray, kFieldPublic)
        .Field("inner", &BenchObject::inner, benchInner, kFieldPublic);
}
} // namespace support_detail

managed::Class* FloatArrayClass()
{
    return support_detail::gFloatArray;
}

void EnsureManagedFieldsStarted()
{
    static bool started = [] {
        scriptingtest::EnsureStarted();
        QuarnEngine::RegisterScriptingApiFoundations();
        managed::Image* corlib = managed::GetCorlib();
        if (corlib->FindClass("System.Runtime.CompilerServices", "FixedBufferAttribute") == nullptr)
            managed::CreateClass(corlib, "System.Runtime.CompilerServices", "FixedBufferAttribute")->parent =
                managed::Corlib().attribute;
        managed::AddAssemblyRegistration(gamenames::kGameAssembly, &support_detail::RegisterTestAssembly);
        BuildCoreScriptingClasses();
        ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
            Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll"), core::string(gamenames::kGameAssembly)};
        scriptingtest::CaptureLogOf([&] { manager->PostLoad(0); });
        ScriptingAddLoadedImage(&managed::OpenAssembly(gamenames::kGameAssembly)->image);
        // The manager's type tables know no Camera class; the tests wrap with their own.
        SetScriptingClassForRuntimeType(TypeStorage::Camera.GetRuntimeTypeIndex(), scriptingtest::CameraClass());
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        return true;
    }();
    (void)started;
}

dynamic_array<uint8_t> WriteManaged(managed::Object* object, ManagedScriptCache* entry, uint32_t options)
{
    dynamic_array<uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer(options);
    transfer.GetCachedWriter().InitWrite(cacher);
    TransferManagedObject(kManagedTransferBinaryWrite, &transfer, object, object->GetClass(), entry);
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

bool ReadManaged(dynamic_array<uint8_t>& data, managed::Object* object, ManagedScriptCache* entry, uint32_t options,
                 bool swapped)
{
    MemoryCacheReader cacher(data);
    if (swapped)
    {
        SwappedBinaryReadTransfer transfer(options | kSwapEndianess);
        transfer.GetCachedReader().InitRead(cacher, 0, data.size());
        TransferManagedObject(kManagedTransferSwappedBinaryRead, &transfer, object, object->GetClass(), entry);
        bool ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
        return ok;
    }
    BinaryReadTransfer transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, data.size());
    TransferManagedObject(kManagedTransferBinaryRead, &transfer, object, object->GetClass(), entry);
    bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

void BuildManagedTree(managed::Object* object, ManagedScriptCache* entry, TypeTree& tree)
{
    tree.Clear();
    TypeTreeBuildTransfer transfer(0, tree, nullptr, 0);
    transfer.BeginTransfer("Base", "ManagedBehaviour", nullptr, 0);
    TransferManagedObject(kManagedTransferTypeTreeBuild, &transfer, object, object->GetClass(), entry);
    transfer.EndTransfer();
}

bool ReadManagedWithTree(const TypeTree& tree, dynamic_array<uint8_t>& data, managed::Object* object,
                         ManagedScriptCache* entry, uint32_t options)
{
    MemoryCacheReader cacher(data);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, data.size(), options);
    transfer.GetCachedReader().InitRead(cacher, 0, data.size());
    transfer.BeginTransfer("Base", "ManagedBehaviour", nullptr, 0);
    TransferManagedObject(kManagedTransferTypeTreeRead, &transfer, object, object->GetClass(), entry);
    transfer.EndTransfer();
    bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

std::string Utf8(const managed::String* s)
{
    if (s == nullptr)
        return "<null>";
    core::string text = ScriptingStringToUTF8(const_cast<managed::String*>(s));
    return std::string(text.c_str(), text.size());
}

managed::Ref<managed::Array> MakeIntArray(std::initializer_list<int32_t> values)
{
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().int32, values.size());
    int32_t i = 0;
    for (int32_t v : values)
        a->Data<int32_t>()[i++] = v;
    return a;
}
} // namespace mfstest
