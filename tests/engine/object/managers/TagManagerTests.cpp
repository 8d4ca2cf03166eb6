#include <gtest/gtest.h>
#include <string>
#include "engine/object/TagManager.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "tests/engine/object/managers/ManagerTestSupport.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"

namespace
{
TagManager* MakeTagManager()
{
    return static_cast<TagManager*>(Object::Produce(&TypeStorage::TagManager, 0, kMemBaseObject, kCreateObjectDefault));
}

// The stored form of version 1: tags, 32 separate layer fields, the sorting layers.
struct Version1Data
{
    dynamic_array<core::string> tags;
    core::string layers[32];
    dynamic_array<SortingLayerEntry> sorting;
    static const char* GetTypeString() { return "TagManager"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[32] = {
            "Builtin Layer 0", "Builtin Layer 1", "Builtin Layer 2", "Builtin Layer 3", "Builtin Layer 4",
            "Builtin Layer 5", "Builtin Layer 6", "Builtin Layer 7", "User Layer 8",    "User Layer 9",
            "User Layer 10",   "User Layer 11",   "User Layer 12",   "User Layer 13",   "User Layer 14",
            "User Layer 15",   "User Layer 16",   "User Layer 17",   "User Layer 18",   "User Layer 19",
            "User Layer 20",   "User Layer 21",   "User Layer 22",   "User Layer 23",   "User Layer 24",
            "User Layer 25",   "User Layer 26",   "User Layer 27",   "User Layer 28",   "User Layer 29",
            "User Layer 30",   "User Layer 31"};
        transfer.SetVersion(1);
        transfer.Transfer(tags, "tags");
        for (int i = 0; i < 32; ++i)
            transfer.Transfer(layers[i], kNames[i]);
        transfer.Transfer(sorting, "m_SortingLayers");
    }
};

SortingLayerEntry Entry(const char* name, uint32_t id)
{
    SortingLayerEntry e;
    e.name = name;
    e.uniqueID = id;
    return e;
}
} // namespace

TEST(TagManager, DefaultsAndLookups)
{
    TagManager* m = MakeTagManager();
    EXPECT_TRUE(m->ClassFlagQuery());
    EXPECT_STREQ(m->GetName(), "TagManager");
    const struct
    {
        const char* name;
        int32_t tag;
    } kTags[] = {{"Untagged", 0}, {"Respawn", 1}, {"Finish", 2},   {"EditorOnly", 3},
                 {"MainCamera", 5}, {"Player", 6}, {"GameController", 7}, {"Enemy", -1}, {"", -1}};
    for (const auto& t : kTags)
    {
        EXPECT_EQ(m->StringToTag(t.name), t.tag) << t.name;
        if (t.tag >= 0)
        {
            EXPECT_EQ(m->TagToString(uint32_t(t.tag)), t.name);
        }
    }
    EXPECT_EQ(m->TagToString(4), "");
    EXPECT_EQ(m->StringToLayer("Water"), 4);
    EXPECT_EQ(m->StringToLayer("Ignore Raycast"), 2);
    EXPECT_EQ(m->StringToLayer(""), -1);
    EXPECT_EQ(m->LayerToString(5), "UI");
    EXPECT_EQ(m->LayerToString(3), "");
    EXPECT_EQ(m->GetSortingLayers().size(), 1u);
    EXPECT_EQ(m->GetSortingLayerNameFromUniqueID(0), "Default");
    EXPECT_EQ(m->GetSortingLayerNameFromUniqueID(77), "<unknown layer>");
    DeleteObject(m);
}

TEST(TagManager, DuplicatesAndBadLayerNumbersAreReported)
{
    TagManager* m = MakeTagManager();
    std::string log = CaptureConsoleOf([&] {
        m->RegisterDefaultTag(9, "Player");
        m->RegisterDefaultTag(6, "Hero");
        m->RegisterDefaultLayer(9, "Water");
        m->RegisterDefaultLayer(4, "Lava");
        EXPECT_EQ(m->LayerToString(40), "");
        EXPECT_EQ(m->LayerToString(uint32_t(-1)), "");
    });
    EXPECT_NE(log.find("Default GameObject Tag: Player already registered"), std::string::npos) << log;
    EXPECT_NE(log.find("Default GameObject Tag for name: Hero already registered"), std::string::npos) << log;
    EXPECT_NE(log.find("Default GameObject BitMask: Water already registered"), std::string::npos) << log;
    EXPECT_NE(log.find("Default GameObject BitMask for name: Lava already registered"), std::string::npos) << log;
    size_t first = log.find("Layer index out of bounds");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("Layer index out of bounds", first + 1), std::string::npos);
    // The earlier entries stay.
    EXPECT_EQ(m->StringToTag("Player"), 6);
    EXPECT_EQ(m->TagToString(6), "Player");
    EXPECT_EQ(m->TagToString(9), "Player");
    EXPECT_EQ(m->StringToLayer("Water"), 4);
    EXPECT_EQ(m->LayerToString(4), "Water");
    EXPECT_EQ(m->StringToLayer("Lava"), 4);
    DeleteObject(m);
}

TEST(TagManager, SortingLayerValuesAroundTheDefault)
{
    TagManager* m = MakeTagManager();
    dynamic_array<SortingLayerEntry>& layers = m->GetSortingLayersForWrite();
    layers.clear();
    layers.push_back(Entry("Back", 5));
    layers.push_back(Entry("Middle", 0));
    layers.push_back(Entry("Front", 9));
    m->UpdateDefaultSortingLayerIndex();
    EXPECT_EQ(m->GetDefaultSortingLayerIndex(), 1);
    EXPECT_EQ(m->GetSortingLayerIndexFromID(5), -1);
    EXPECT_EQ(m->GetSortingLayerIndexFromID(9), 1);
    EXPECT_EQ(m->GetSortingLayerIndexFromID(0), 0);
    EXPECT_EQ(m->GetSortingLayerIndexFromID(42), 0);
    EXPECT_EQ(m->GetSortingLayerNameFromValue(1), "Front");
    EXPECT_EQ(m->GetSortingLayerNameFromValue(-1), "Back");
    EXPECT_EQ(m->GetSortingLayerNameFromValue(2), "<unknown layer>");
    EXPECT_EQ(m->GetSortingLayerNameFromValue(-2), "<unknown layer>");
    EXPECT_EQ(m->GetSortingLayerUniqueIDFromValue(-1), 5u);
    EXPECT_EQ(m->GetSortingLayerUniqueIDFromValue(5), 0u);
    EXPECT_EQ(m->GetSortingLayerIDFromValue(1), 9u);
    EXPECT_EQ(m->GetSortingLayerIDFromValue(-2), 0u);
    EXPECT_EQ(m->GetSortingLayerNameFromID(9), "Front");
    EXPECT_EQ(m->GetLayerName(0), "Default");
    EXPECT_EQ(m->GetSortingLayerIDFromName("Front"), 9u);
    EXPECT_EQ(m->GetSortingLayerIDFromName("Nowhere"), 0u);
    EXPECT_EQ(m->GetSortingLayerIDFromName(""), 0u);
    EXPECT_TRUE(m->IsSortingLayerIDValid(0));
    EXPECT_TRUE(m->IsSortingLayerIDValid(9));
    EXPECT_FALSE(m->IsSortingLayerIDValid(8));
    EXPECT_EQ(m->GetSortingLayerNameFromUniqueID(5), "Back");
    DeleteObject(m);
}

TEST(TagManager, RoundTripRenumbersTagsAndKeepsBuiltInLayers)
{
    TagManager* source = MakeTagManager();
    source->RegisterDefaultTag(20000, "Enemy");
    source->RegisterDefaultTag(20001, "");
    source->RegisterDefaultTag(20002, "Pickup");
    source->RegisterDefaultTag(30001, "Beyond");
    source->RegisterDefaultLayer(9, "Ground");
    dynamic_array<SortingLayerEntry>& layers = source->GetSortingLayersForWrite();
    layers.clear();
    layers.push_back(Entry("Back", 5));
    layers.push_back(Entry("Front", 9));

    // Without option 0x1 the unnamed tag keeps its number.
    dynamic_array<uint8_t> plain;
    WriteObjectToBuffer(*source, plain, 0);
    TagManager* a = MakeTagManager();
    ReadObjectFromBuffer(*a, plain, 0);
    EXPECT_EQ(a->StringToTag("Enemy"), 20000);
    EXPECT_EQ(a->StringToTag("Pickup"), 20002);
    EXPECT_EQ(a->StringToTag("Beyond"), -1);
    EXPECT_EQ(a->StringToLayer("Ground"), 9);
    EXPECT_EQ(a->LayerToString(4), "Water");
    // No default entry was stored: one is added in front and becomes value 0.
    ASSERT_EQ(a->GetSortingLayers().size(), 3u);
    EXPECT_EQ(a->GetSortingLayers()[0].name, "Default");
    EXPECT_EQ(a->GetDefaultSortingLayerIndex(), 0);
    EXPECT_EQ(a->GetSortingLayerIndexFromID(9), 2);

    // With option 0x1 the unnamed tag is left out, so the next one moves up.
    dynamic_array<uint8_t> file;
    WriteObjectToBuffer(*source, file, kReadWriteFromSerializedFile);
    TagManager* b = MakeTagManager();
    ReadObjectFromBuffer(*b, file, kReadWriteFromSerializedFile);
    EXPECT_EQ(b->StringToTag("Pickup"), 20001);

    // The type tree of the current form, and a read through it.
    TypeTree tree;
    GenerateTypeTree(*source, tree, 0);
    EXPECT_EQ(tree.Root().GetNode().m_Version, 2);
    for (const char* field : {"tags", "layers", "m_SortingLayers"})
        EXPECT_FALSE(tree.Root().FindChild(field).IsNull()) << field;
    TagManager* c = MakeTagManager();
    ReadObjectWithTree(*c, tree, plain);
    EXPECT_EQ(c->StringToTag("Pickup"), 20002);
    EXPECT_EQ(c->StringToLayer("Ground"), 9);
    for (TagManager* m : {source, a, b, c})
        DeleteObject(m);
}

TEST(TagManager, StoredBuiltInLayerNamesAreIgnoredInBothVersions)
{
    Version1Data old;
    old.tags.push_back(core::string("Enemy"));
    for (int i = 0; i < 32; ++i)
        old.layers[i] = i < 8 ? "Renamed" : (i == 12 ? "Sky" : "");
    old.sorting.push_back(Entry("Front", 9));
    old.sorting.push_back(Entry("Default", 0));

    dynamic_array<uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer w;
        w.GetCachedWriter().InitWrite(cacher);
        old.Transfer(w);
        w.GetCachedWriter().CompleteWriting();
    }
    TypeTree tree;
    {
        TypeTreeBuildTransfer b(0, tree, &old, int32_t(sizeof(old)));
        b.Transfer(old, "Base");
    }
    EXPECT_EQ(tree.Root().GetNode().m_Version, 1);

    TagManager* m = MakeTagManager();
    ReadObjectWithTree(*m, tree, buffer);
    EXPECT_EQ(m->StringToTag("Enemy"), 20000);
    EXPECT_EQ(m->LayerToString(0), "Default");
    EXPECT_EQ(m->LayerToString(4), "Water");
    EXPECT_EQ(m->StringToLayer("Renamed"), -1);
    EXPECT_EQ(m->StringToLayer("Sky"), 12);
    EXPECT_EQ(m->GetDefaultSortingLayerIndex(), 1);
    EXPECT_EQ(m->GetSortingLayerNameFromValue(-1), "Front");

    // Version 2 with a changed first eight.
    TagManager* source = MakeTagManager();
    dynamic_array<uint8_t> data;
    WriteObjectToBuffer(*source, data, 0);
    TagManager* renamed = MakeTagManager();
    // Patch the stored name of layer 0 ("Default") to "Defaulx": same length, same layout.
    std::string bytes(reinterpret_cast<const char*>(data.data()), data.size());
    size_t at = bytes.find("Default");
    ASSERT_NE(at, std::string::npos);
    data[at + 6] = 'x';
    ReadObjectFromBuffer(*renamed, data, 0);
    EXPECT_EQ(renamed->LayerToString(0), "Default");
    EXPECT_EQ(renamed->StringToLayer("Defaulx"), -1);
    for (TagManager* t : {m, source, renamed})
        DeleteObject(t);
}
