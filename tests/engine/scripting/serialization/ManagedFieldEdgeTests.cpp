#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "engine/object/Object.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/serialization/ManagedValueProxies.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"
#include "tests/engine/scripting/serialization/ManagedFieldTestSupport.h"

namespace mfstest
{
namespace edge_detail
{
class ManagedFieldEdges : public ::testing::Test
{
protected:
    void SetUp() override { EnsureManagedFieldsStarted(); }
    void TearDown() override { ScriptingGarbageCollect(); }
};

dynamic_array<uint8_t> InnerStream(int32_t a, float b, std::initializer_list<int32_t> elements)
{
    dynamic_array<uint8_t> data;
    auto put = [&](const void* p, size_t n) {
        const uint8_t* bytes = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            data.push_back(bytes[i]);
    };
    int32_t count = int32_t(elements.size());
    put(&a, 4);
    put(&b, 4);
    put(&count, 4);
    for (int32_t e : elements)
        put(&e, 4);
    return data;
}
} // namespace edge_detail

using namespace edge_detail;

TEST_F(ManagedFieldEdges, FixedBufferTakesAtMostItsCapacityAndKeepsTheRest)
{
    ScriptCacheEntry entry(OnlyInner::StaticClass());
    managed::Ref<OnlyInner> object = managed::New<OnlyInner>();
    for (int i = 0; i < 4; ++i)
        object->inner.buffer.e[i] = -1;
    dynamic_array<uint8_t> six = InnerStream(1, 2, {10, 11, 12, 13, 14, 15});
    ASSERT_TRUE(ReadManaged(six, object.Get(), &entry.entry));
    EXPECT_EQ(object->inner.a, 1);
    EXPECT_EQ(object->inner.buffer.e[0], 10);
    EXPECT_EQ(object->inner.buffer.e[3], 13);

    dynamic_array<uint8_t> two = InnerStream(1, 2, {20, 21});
    ASSERT_TRUE(ReadManaged(two, object.Get(), &entry.entry));
    EXPECT_EQ(object->inner.buffer.e[0], 20);
    EXPECT_EQ(object->inner.buffer.e[1], 21);
    EXPECT_EQ(object->inner.buffer.e[2], 12);
    EXPECT_EQ(object->inner.buffer.e[3], 13);

    // The written form is always the whole buffer.
    dynamic_array<uint8_t> written = WriteManaged(object.Get(), &entry.entry);
    ASSERT_EQ(written.size(), 12u + 16u);
    int32_t count;
    memcpy(&count, written.data() + 8, 4);
    EXPECT_EQ(count, 4);
}

TEST_F(ManagedFieldEdges, ANestedClassThatCannotBeMadeSkipsItsFieldsOnly)
{
    ScriptCacheEntry entry(WithNoFactory::StaticClass());
    managed::Ref<WithNoFactory> object = managed::New<WithNoFactory>();
    object->tail = 77;
    dynamic_array<uint8_t> data = WriteManaged(object.Get(), &entry.entry);
    EXPECT_FALSE(object->nested);
    ASSERT_EQ(data.size(), 4u);
    managed::Ref<WithNoFactory> back = managed::New<WithNoFactory>();
    ASSERT_TRUE(ReadManaged(data, back.Get(), &entry.entry));
    EXPECT_EQ(back->tail, 77);
    EXPECT_FALSE(back->nested);
    // With an instance in place its fields are transferred as usual.
    object->nested = managed::New<NoFactory>(5);
    data = WriteManaged(object.Get(), &entry.entry);
    ASSERT_EQ(data.size(), 8u);
}

TEST_F(ManagedFieldEdges, AReadReferenceOfAnotherClassIsStoredAsNull)
{
    TestCamera* camera =
        static_cast<TestCamera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    Object* other = Object::Produce(&TypeStorage::TextAsset, 0, kMemBaseObject, kCreateObjectDefault);
    SetScriptingClassForRuntimeType(TypeStorage::TextAsset.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
    ASSERT_NE(InstanceIDToScriptingObject(other->GetInstanceID()), nullptr);
    ScriptCacheEntry entry(Node::StaticClass());
    managed::Ref<Node> node = managed::New<Node>();
    node->target = static_cast<scriptingtest::Camera*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(camera)));
    dynamic_array<uint8_t> data = WriteManaged(node.Get(), &entry.entry);
    // value, label (length 0), then the reference: file id = instance id, path id 0.
    ASSERT_EQ(data.size(), 4u + 4u + 12u);
    int32_t id = other->GetInstanceID();
    memcpy(data.data() + 8, &id, 4);
    managed::Ref<Node> back = managed::New<Node>();
    back->target = node->target;
    ASSERT_TRUE(ReadManaged(data, back.Get(), &entry.entry));
    EXPECT_FALSE(back->target);
    DestroyObjectFromInstanceID(camera->GetInstanceID());
    DestroyObjectFromInstanceID(other->GetInstanceID());
}

TEST_F(ManagedFieldEdges, FieldRulesOfVisibilityOwnTypeDelegatesAndBaseClasses)
{
    auto names = [](managed::Class* klass) {
        ScriptCacheEntry entry(klass);
        uint8_t depth = 0;
        std::vector<std::string> out;
        for (const ManagedTransferCommand& c : GetManagedTransferCommands(&entry.entry, 3, depth)->commands)
            out.push_back(c.description.fieldName);
        return out;
    };
    // Private accepted under SerializePrivateVariables; own type, delegate, dotted name and
    // static rejected.
    EXPECT_EQ(names(RuleSet::StaticClass()), std::vector<std::string>{"privateValue"});
    // Base-class fields come first.
    std::vector<std::string> derived = {"value", "label", "target", "extra"};
    EXPECT_EQ(names(DerivedNode::StaticClass()), derived);
}

TEST_F(ManagedFieldEdges, NestedObjectsAndArrayElementsGetTheirOwnCallbacks)
{
    ScriptCacheEntry entry(CallbackParent::StaticClass());
    managed::Ref<CallbackParent> parent = managed::New<CallbackParent>();
    parent->child = managed::New<CallbackChild>();
    parent->children = managed::Array::New(CallbackChild::StaticClass(), 2);
    dynamic_array<uint8_t> data = WriteManaged(parent.Get(), &entry.entry);
    EXPECT_EQ(parent->child->before, 1);
    // Null class elements are made (and stored) before their fields are written.
    ASSERT_NE(parent->children->GetRef(1), nullptr);
    EXPECT_EQ(static_cast<CallbackChild*>(parent->children->GetRef(1))->before, 1);
    managed::Ref<CallbackParent> back = managed::New<CallbackParent>();
    ASSERT_TRUE(ReadManaged(data, back.Get(), &entry.entry));
    ASSERT_TRUE(back->child);
    EXPECT_EQ(back->child->after, 1);
    EXPECT_EQ(back->child->before, 0);
    ASSERT_TRUE(back->children);
    ASSERT_EQ(back->children->GetLength(), 2u);
    EXPECT_EQ(static_cast<CallbackChild*>(back->children->GetRef(0))->after, 1);
    EXPECT_EQ(static_cast<CallbackChild*>(back->children->GetRef(1))->after, 1);
}

TEST_F(ManagedFieldEdges, MatricesAreStoredByRowsAndBoundsAsCentreAndExtent)
{
    ScriptCacheEntry entry(Spatial::StaticClass());
    managed::Ref<Spatial> object = managed::New<Spatial>();
    float* m = &object->matrix.m00;
    for (int i = 0; i < 16; ++i)
        m[i] = float(i); // column-major: (row r, column c) holds c * 4 + r
    object->bounds.m_Center = {1, 2, 3};
    object->bounds.m_Extents = {4, 5, 6};
    object->matrices = managed::Array::New(managed::ClassOf<QuarnEngine::Matrix4x4>(), 1);
    object->matrices->Data<QuarnEngine::Matrix4x4>()[0] = object->matrix;
    dynamic_array<uint8_t> data = WriteManaged(object.Get(), &entry.entry);
    ASSERT_EQ(data.size(), 64u + 24u + 4u + 64u);
    float stored[16];
    memcpy(stored, data.data(), 64);
    EXPECT_EQ(stored[1], 4.0f); // e01: row 0, column 1
    EXPECT_EQ(stored[4], 1.0f); // e10: row 1, column 0
    float box[6];
    memcpy(box, data.data() + 64, 24);
    EXPECT_EQ(box[2], 3.0f);
    EXPECT_EQ(box[3], 4.0f);
    memcpy(stored, data.data() + 92, 64);
    EXPECT_EQ(stored[1], 4.0f);

    managed::Ref<Spatial> back = managed::New<Spatial>();
    ASSERT_TRUE(ReadManaged(data, back.Get(), &entry.entry));
    EXPECT_EQ(0, memcmp(&back->matrix, &object->matrix, 64));
    EXPECT_EQ(back->bounds.m_Extents.z, 6.0f);
    ASSERT_TRUE(back->matrices);
    EXPECT_EQ(0, memcmp(back->matrices->GetData(), &object->matrix, 64));
}

TEST_F(ManagedFieldEdges, TypeTreeReadOfDataLackingFieldsLeavesThemAndMakesNestedObjects)
{
    // Data of another class that shares only "inner" with the holder.
    ScriptCacheEntry innerEntry(OnlyInner::StaticClass());
    managed::Ref<OnlyInner> stored = managed::New<OnlyInner>();
    stored->inner.a = 5;
    stored->inner.buffer.e[1] = 9;
    dynamic_array<uint8_t> data = WriteManaged(stored.Get(), &innerEntry.entry);
    TypeTree tree;
    BuildManagedTree(stored.Get(), &innerEntry.entry, tree);

    ScriptCacheEntry entry(Holder::StaticClass());
    managed::Ref<Holder> holder = managed::New<Holder>();
    holder->i = 12;
    holder->text = managed::String::NewUTF8("kept");
    ASSERT_TRUE(ReadManagedWithTree(tree, data, holder.Get(), &entry.entry));
    EXPECT_EQ(holder->inner.a, 5);
    EXPECT_EQ(holder->inner.buffer.e[1], 9);
    EXPECT_EQ(holder->i, 12);
    EXPECT_EQ(Utf8(holder->text.Get()), "kept");
    EXPECT_FALSE(holder->ints);
    EXPECT_FALSE(holder->curve);
    EXPECT_TRUE(holder->node); // made before its node was looked up
}

TEST_F(ManagedFieldEdges, TypeTreeNodesOfReferencesStructsAndNestedValues)
{
    ScriptCacheEntry entry(Holder::StaticClass());
    managed::Ref<Holder> holder = managed::New<Holder>();
    TypeTree tree;
    BuildManagedTree(holder.Get(), &entry.entry, tree);
    TypeTreeIterator root = tree.Root();
    struct Case
    {
        const char* field;
        const char* type;
    };
    const Case cases[] = {{"camera", "PPtr<$Camera>"}, {"inner", "Inner"},     {"color", "ColorRGBA"},
                          {"v3", "Vector3f"},          {"flag", "UInt8"},      {"charValue", "UInt16"},
                          {"curve", "AnimationCurve"}, {"ints", "vector"},     {"inners", "Inner"},
                          {"text", "string"},          {"offset", "RectOffset"}, {"small", "UInt8"}};
    for (const Case& c : cases)
    {
        TypeTreeIterator node = root.FindChild(c.field);
        ASSERT_FALSE(node.IsNull()) << c.field;
        EXPECT_STREQ(node.Type(), c.type) << c.field;
    }
    EXPECT_EQ(root.FindChild("color").GetNode().m_MetaFlag & 0x200000u, 0x200000u);
    EXPECT_EQ(root.FindChild("flag").GetNode().m_MetaFlag & 0x100u, 0x100u);
    EXPECT_EQ(root.FindChild("flag").GetNode().m_ByteSize, 1);
    TypeTreeIterator camera = root.FindChild("camera");
    EXPECT_STREQ(camera.Children().Name(), "m_FileID");
    EXPECT_STREQ(camera.Children().Next().Name(), "m_PathID");
    TypeTreeIterator cameras = root.FindChild("cameras").Children();
    ASSERT_FALSE(cameras.IsNull());
    EXPECT_STREQ(cameras.Name(), "Array");
    EXPECT_STREQ(cameras.Children().Next().Type(), "PPtr<$Camera>");
    TypeTreeIterator inners = root.FindChild("inners").Children();
    EXPECT_STREQ(inners.Children().Next().Name(), "data");
    EXPECT_STREQ(inners.Children().Next().Type(), "Inner");
    EXPECT_TRUE(root.FindChild("hidden").IsNull());
}
} // namespace mfstest

// A stored style's fixed width or height of no finite number (a damaged or hand-edited skin) is
// read as no fixed size, as the script setters take it; a finite one is kept.
TEST(ManagedGUIStyleValue, StoredFixedSizesOfNoFiniteNumberReadAsNone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (bool height : {false, true})
        for (float v : {nan, inf, -inf, 12.5f})
        {
            SCOPED_TRACE(std::string(height ? "fixedHeight " : "fixedWidth ") + std::to_string(v));
            managedser::GUIStyleValue written;
            (height ? written.value.fixedHeight : written.value.fixedWidth) = v;
            (height ? written.value.fixedWidth : written.value.fixedHeight) = 7.0f;
            dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(written);
            managedser::GUIStyleValue read;
            ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, read));
            EXPECT_EQ(height ? read.value.fixedHeight : read.value.fixedWidth, std::isfinite(v) ? v : 0.0f);
            EXPECT_EQ(height ? read.value.fixedWidth : read.value.fixedHeight, 7.0f);
        }
}
