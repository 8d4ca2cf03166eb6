// What a script holds through a bundle's unload: a text asset loaded from a real bundle file,
// held from Lua in each way a game holds one (a global, an upvalue, a table field, a suspended
// coroutine's stack, the registry, a closure C++ keeps to call later, a collection Lua holds, a
// C++ strong handle or static root). Unloaded without its objects, the bundle leaves the held
// asset loaded and readable, through every pass; unloaded with them, the asset is destroyed by
// the bundle's name and a read of it from Lua raises the destroyed-object error, never a crash.
// Once let go, the next pass leaves nothing of it.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>
#include "engine/object/Object.h"
#include "engine/player/services/UnusedAssetCollector.h"
#include "engine/scripting/ScriptingCollectorRoots.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/TextAsset.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypedCalls.h"
#include "platform/managed/NonGenericCollections.h"
#include "platform/managed/Runtime.h"
#include "tests/framework/assets/realbundles/RealBundleSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "tests/support/ResidentMemory.h"

namespace bundleheldobjectstests
{
using MObj = managed::Object;
const char kText[] = "held through the unload";

// How a row holds the asset C++ loaded and handed to Lua as the global Made. `read` is a Lua
// expression giving the asset through the holder (empty: the test reads the wrapper it kept).
struct Holder
{
    const char* id;
    const char* hold;
    const char* read;
    const char* release;
    enum class Cpp
    {
        kNone,
        kDelayedCall,  // C++ keeps the global function Later (the asset's text length) to call later
        kInCollection, // the asset goes into a collection Lua holds
        kStrongHandle, // C++ keeps a strong handle to it
        kStaticRoot,   // C++ keeps a Ref registered as a static root
    } cpp = Cpp::kNone;
};

const Holder kHolders[] = {
    {"Global", "KeepAsset = Made", "KeepAsset", "KeepAsset = nil"},
    {"Upvalue", "local t = Made; Keep = function() return t end", "Keep()", "Keep = nil"},
    {"TableField", "Keep = { inner = { asset = Made } }", "Keep.inner.asset", "Keep.inner = nil"},
    {"CoroutineStack",
     "Keep = coroutine.create(function() local t = Made; while true do coroutine.yield(t) end end); "
     "assert(coroutine.resume(Keep))",
     "select(2, coroutine.resume(Keep))", "Keep = nil"},
    {"Registry", "debug.getregistry().KeepAsset = Made", "debug.getregistry().KeepAsset",
     "debug.getregistry().KeepAsset = nil"},
    {"DelayedCall", "local t = Made; Later = function() return #t.text end", "", "", Holder::Cpp::kDelayedCall},
    {"Collection", "Keep = Holder; Holder = nil", "", "Keep = nil", Holder::Cpp::kInCollection},
    {"StrongHandle", "", "", "", Holder::Cpp::kStrongHandle},
    {"StaticRoot", "", "", "", Holder::Cpp::kStaticRoot},
};

struct Row
{
    Holder holder;
    bool unloadAllObjects;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.holder.id << (row.unloadAllObjects ? " Unload(true)" : " Unload(false)");
}

template <typename F> F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::FindInternalCall(name)));
}

class BundleHeldObjectsTest : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        realbundlesupport::StartTextBundleEngine();
        // The pass's managed roots, as the player's script start-up fills them.
        UnusedAssetCollectorHooks hooks = GetUnusedAssetCollectorHooks();
        hooks.markFromManagedStatics = &MarkFromManagedRoots;
        hooks.settleManagedRoots = &SettleManagedRoots;
        SetUnusedAssetCollectorHooks(hooks);
        // TextAsset.text for the scripts, unless another test of the program registered it.
        if (managed::FindInternalCall("QuarnEngine.TextAsset::get_text") == nullptr)
            RegisterRuntimeBindings();
        ASSERT_TRUE(realbundlesupport::MakeFolders(folders, "heldbundles"));
        VelmoraLua::Debugger::set_toEngineLog(false);
        VelmoraLua::LuaBridgeException::ClearPending();
        state = luabindtest::StartBoundState();
        ASSERT_TRUE(state);
        ASSERT_FALSE(HasFailure());
        L = state->GetNative();
    }
    void TearDown() override
    {
        if (state)
            state->Close();
        state = nullptr;
        VelmoraLua::Debugger::set_toEngineLog(true);
        realbundlesupport::RemoveFolders(folders);
    }
    std::string Run(const std::string& chunk) { return luabindtest::Eval(L, (chunk + " return 'ok'").c_str()); }
    void CollectEverything()
    {
        ASSERT_EQ(Run("collectgarbage('collect') collectgarbage('collect')"), "ok");
        managed::CollectGarbage();
        CollectUnusedAssets(true);
    }
    static bool Loaded(int32_t id) { return id != 0 && FindObjectInInstanceIDMap(id) != nullptr; }
    // What a Lua read of the held asset's text gives: the text, or "error: <message>".
    std::string ReadText(const Holder& holder, MObj* wrapper)
    {
        std::string expression = holder.read;
        if (expression.empty())
        {
            VelmoraLua::LuaStack::PushObject(L, wrapper);
            lua_setglobal(L, "Seen");
            expression = "Seen";
        }
        const std::string text =
            luabindtest::Eval(L, ("local ok, v = pcall(function() return (" + expression +
                                  ").text end) Seen = nil if ok then return v end return 'error: ' .. tostring(v)")
                                     .c_str());
        return text;
    }

    realbundlesupport::Folders folders;
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
};

TEST_P(BundleHeldObjectsTest, AHeldAssetThroughItsBundlesUnloadAndThePassAfterItIsLetGo)
{
    const Row& row = GetParam();
    const Holder& holder = row.holder;
    // A bundle of its own per row: the engine keeps a name it has read for the process.
    static int serial = 0;
    const std::string name = std::string("held") + holder.id + std::to_string(++serial);
    const std::string path = folders.root + "/" + name;
    ASSERT_TRUE(realbundlesupport::WriteTextBundle(path, name, {{"assets/held.txt", "held", kText}}));

    auto loadFromFile = Call<MObj* (*)(managed::String*, uint32_t, uint64_t)>("QuarnEngine.AssetBundle::LoadFromFile");
    auto loadAsset =
        Call<MObj* (*)(MObj*, managed::String*, managed::TypeObject*)>("QuarnEngine.AssetBundle::LoadAsset_Internal");
    auto unload = Call<void (*)(MObj*, bool)>("QuarnEngine.AssetBundle::Unload");
    ASSERT_NE(loadFromFile, nullptr);
    ASSERT_NE(loadAsset, nullptr);
    ASSERT_NE(unload, nullptr);
    {
        managed::Ref<MObj> bundle(loadFromFile(managed::String::NewUTF8(path.c_str()).Get(), 0, 0));
        ASSERT_TRUE(bundle);
        managed::Ref<MObj> asset(
            loadAsset(bundle.Get(), managed::String::NewUTF8("assets/held.txt").Get(),
                      static_cast<managed::TypeObject*>(QuarnEngine::RegisterTextAssetClass()->GetTypeObject())));
        ASSERT_TRUE(asset);
        ASSERT_EQ(realbundlesupport::TextOf(asset.Get()), kText);
        ::Object* native = static_cast<::Object*>(static_cast<QuarnEngine::Object*>(asset.Get())->m_CachedPtr);
        ASSERT_NE(native, nullptr);
        const int32_t id = native->GetInstanceID();
        MObj* wrapper = asset.Get();

        managed::Ref<VelmoraLua::LuaFunction> later;
        uint32_t handle = managed::kInvalidGCHandle;
        managed::Ref<MObj> root;
        VelmoraLua::LuaStack::PushObject(L, asset.Get());
        lua_setglobal(L, "Made");
        if (holder.cpp == Holder::Cpp::kInCollection)
        {
            managed::Ref<managed::ArrayList> list = managed::New<managed::ArrayList>();
            list->Add(asset.Get());
            VelmoraLua::LuaStack::PushObject(L, list.Get());
            lua_setglobal(L, "Holder");
        }
        ASSERT_EQ(Run(holder.hold), "ok");
        ASSERT_EQ(Run("Made = nil"), "ok");
        if (holder.cpp == Holder::Cpp::kDelayedCall)
        {
            later = state->GetFunction(managed::String::NewUTF8("Later").Get());
            ASSERT_TRUE(later);
            ASSERT_EQ(Run("Later = nil"), "ok");
        }
        else if (holder.cpp == Holder::Cpp::kStrongHandle)
            handle = managed::GCHandleNew(wrapper, managed::kGCHandleKindStrong);
        else if (holder.cpp == Holder::Cpp::kStaticRoot)
        {
            root = asset;
            managed::AddStaticRoot(&root);
        }
        // Only the holder keeps it from here: the test's own name goes (the wrapper pointer is
        // used only while the holder keeps it).
        asset = nullptr;

        CollectEverything();
        ASSERT_TRUE(Loaded(id)) << "held: the pass keeps it while its bundle is loaded";
        unload(bundle.Get(), row.unloadAllObjects);
        bundle = nullptr;

        if (!row.unloadAllObjects)
        {
            EXPECT_TRUE(Loaded(id)) << "unloaded without its objects: the held asset stays";
            CollectEverything();
            EXPECT_TRUE(Loaded(id)) << "and the pass after keeps it";
            if (holder.cpp == Holder::Cpp::kDelayedCall && later)
            {
                EXPECT_EQ(later->Invoke<int32_t>(), int32_t(sizeof(kText) - 1)) << "the kept call reads it";
            }
            else
            {
                EXPECT_EQ(ReadText(holder, wrapper), kText) << "and it reads";
            }
        }
        else
        {
            EXPECT_FALSE(Loaded(id)) << "unloaded with its objects: the asset is destroyed by the bundle's name";
            if (holder.cpp == Holder::Cpp::kDelayedCall && later)
            {
                std::string raised;
                try
                {
                    later->Invoke<int32_t>();
                }
                catch (const managed::ManagedExceptionThrow& t)
                {
                    raised = luastatetest::U8(managed::GetExceptionMessage(t.exception.Get()).Get());
                }
                VelmoraLua::LuaBridgeException::ClearPending();
                EXPECT_NE(raised.find("was destroyed"), std::string::npos) << raised;
            }
            else if (*holder.read == '\0')
            {
                // Held by C++ only: the wrapper stands for a destroyed object, handed to Lua as nil.
                EXPECT_FALSE(QuarnEngine::ObjectIdentity::IsAlive(static_cast<QuarnEngine::Object*>(wrapper)));
                VelmoraLua::LuaStack::PushObject(L, wrapper);
                EXPECT_TRUE(lua_isnil(L, -1)) << "a destroyed object reaches Lua as nil";
                lua_pop(L, 1);
            }
            else
            {
                const std::string read = ReadText(holder, wrapper);
                EXPECT_EQ(read.rfind("error: ", 0), 0u) << read;
                EXPECT_NE(read.find("TextAsset was destroyed"), std::string::npos) << read;
            }
            CollectEverything();
            EXPECT_FALSE(Loaded(id));
        }

        ASSERT_EQ(Run(holder.release), "ok");
        if (later)
        {
            later->Dispose();
            later = nullptr;
        }
        if (handle != managed::kInvalidGCHandle)
            managed::GCHandleFree(handle);
        if (root)
        {
            managed::RemoveStaticRoot(&root);
            root = nullptr;
        }
        CollectEverything();
        EXPECT_FALSE(Loaded(id)) << "let go: the next pass leaves nothing of it";
    }
}

// A bundle of data tables (texts of a real table's size, their pages touched by the load) loaded
// and unloaded with its objects after the C library's mapping threshold has risen, as it has
// once a game freed its first large block: what the unload destroyed leaves the resident set.
TEST_F(BundleHeldObjectsTest, UnloadWithItsObjectsGivesTheirMemoryBack)
{
    struct Sized
    {
        const char* id;
        size_t bytes;
        int count;
    } rows[] = {{"one16MB", size_t(16) << 20, 1}, {"eight2MB", size_t(2) << 20, 8}};
    auto loadFromFile = Call<MObj* (*)(managed::String*, uint32_t, uint64_t)>("QuarnEngine.AssetBundle::LoadFromFile");
    auto loadAsset =
        Call<MObj* (*)(MObj*, managed::String*, managed::TypeObject*)>("QuarnEngine.AssetBundle::LoadAsset_Internal");
    auto unload = Call<void (*)(MObj*, bool)>("QuarnEngine.AssetBundle::Unload");
    ASSERT_NE(loadFromFile, nullptr);
    ASSERT_NE(loadAsset, nullptr);
    ASSERT_NE(unload, nullptr);
    for (const Sized& row : rows)
    {
        SCOPED_TRACE(row.id);
        const std::string name = std::string("tables") + row.id;
        const std::string path = folders.root + "/" + name;
        std::vector<realbundlesupport::TextEntry> entries;
        for (int i = 0; i < row.count; ++i)
            entries.push_back({"assets/table" + std::to_string(i) + ".txt", "table" + std::to_string(i),
                               std::string(row.bytes, char('a' + i))});
        ASSERT_TRUE(realbundlesupport::WriteTextBundle(path, name, entries));
        entries.clear();
        {
            std::vector<uint8_t> first(size_t(20) << 20, uint8_t(1));
        }
        CollectEverything();
        const size_t before = testsupport::ResidentBytes();
        std::vector<int32_t> ids;
        {
            managed::Ref<MObj> bundle(loadFromFile(managed::String::NewUTF8(path.c_str()).Get(), 0, 0));
            ASSERT_TRUE(bundle);
            for (int i = 0; i < row.count; ++i)
            {
                const std::string asset = "assets/table" + std::to_string(i) + ".txt";
                managed::Ref<MObj> loaded(
                    loadAsset(bundle.Get(), managed::String::NewUTF8(asset.c_str()).Get(),
                              static_cast<managed::TypeObject*>(QuarnEngine::RegisterTextAssetClass()->GetTypeObject())));
                ASSERT_TRUE(loaded);
                ids.push_back(static_cast<::Object*>(static_cast<QuarnEngine::Object*>(loaded.Get())->m_CachedPtr)
                                  ->GetInstanceID());
            }
            unload(bundle.Get(), true);
        }
        for (int32_t id : ids)
        {
            EXPECT_FALSE(Loaded(id));
        }
        if (testsupport::kResidentFallsBackAfterChurn)
        {
            EXPECT_LT(testsupport::ResidentBytes(), before + row.bytes * size_t(row.count) / 4);
        }
        CollectEverything();
    }
}

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (bool all : {false, true})
        for (const Holder& holder : kHolders)
            rows.push_back(Row{holder, all});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Holders, BundleHeldObjectsTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.holder.id) +
                                    (info.param.unloadAllObjects ? "_UnloadAll" : "_KeepObjects");
                         });
} // namespace bundleheldobjectstests
