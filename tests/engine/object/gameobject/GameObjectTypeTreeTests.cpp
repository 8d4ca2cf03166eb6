#include "tests/engine/object/gameobject/GameObjectTestSupport.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace
{
// A game object as an older build stored it: the list as "pair" elements, and a version.
struct OldPair
{
    int32_t first = 4;
    PPtr<Component> second;
    static const char* GetTypeString() { return "pair"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

struct OldGameObject
{
    int version = 3;
    dynamic_array<OldPair> components{kMemTempAlloc};
    uint32_t layer = 2;
    core::string name{"Old", kMemTempAlloc};
    uint16_t tag = 1;
    bool active = false;
    static const char* GetTypeString() { return "GameObject"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(components, "m_Component", 0x41);
        transfer.Transfer(layer, "m_Layer");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(tag, "m_Tag");
        transfer.Transfer(active, "m_IsActive");
    }
};

void ReadStored(OldGameObject& stored, GameObject& go, uint32_t options)
{
    TypeTree tree(kMemTempAlloc);
    {
        TypeTreeBuildTransfer build(0, tree, &stored, int32_t(sizeof(stored)));
        build.BeginTransfer("Base", "GameObject", &stored, 0);
        stored.Transfer(build);
        build.EndTransfer();
    }
    dynamic_array<uint8_t> data(kMemTempAlloc);
    {
        MemoryCacheWriter writer(data);
        BinaryWriteTransfer write;
        write.GetCachedWriter().InitWrite(writer);
        stored.Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(data);
    TypeTreeReadTransfer read;
    read.InitRead(tree.Root(), 0, data.size(), options);
    read.GetCachedReader().InitRead(cacher, 0, data.size());
    read.BeginTransfer("Base", "GameObject", nullptr, 0);
    go.Transfer(read);
    read.EndTransfer();
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
}
} // namespace

TEST_F(GameObjectTest, TypeTreeReadOfOlderVersions)
{
    GameObject* owner = MakeGO("owner");
    Probe* p = AddProbe(owner, "p");
    struct Case
    {
        int version;
        bool persistent;
        uint32_t options;
        bool expectActive;
    } cases[] = {
        {3, true, 0, true},               // version 3 of a persistent object: active whatever was stored
        {3, false, 0, false},             // not persistent: the stored flag
        {4, true, 0, false},              // version 4: the stored flag
        {3, true, kCopySerializedState, true}, // the older list form is read even under 0x4000
    };
    for (const Case& c : cases)
    {
        OldGameObject stored;
        stored.version = c.version;
        stored.components.resize(3);
        stored.components[0].second = PPtr<Component>(p);
        stored.components[1].second = PPtr<Component>(0);
        stored.components[2].second = PPtr<Component>(owner->GetInstanceID()); // not a component
        GameObject* go = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
        Object::SetIsPersistent(go, c.persistent);
        ReadStored(stored, *go, c.options);
        EXPECT_EQ(go->IsSelfActive(), c.expectActive) << c.version << c.persistent;
        EXPECT_STREQ(go->GetName(), "Old");
        EXPECT_EQ(go->GetLayer(), 2u);
        EXPECT_EQ(go->GetTag(), 1);
        // Only the non-null component is appended, with its own class index.
        ASSERT_EQ(go->GetComponentCount(), 1);
        EXPECT_EQ(go->GetComponentPtrAtIndex(0), p);
        EXPECT_EQ(go->GetComponentTypeIndexAtIndex(0), p->GetRuntimeTypeIndex());
        go->GetComponentContainerInternal().clear();
        Object::SetIsPersistent(go, false);
        DeleteObject(go);
    }
}
