#pragma once
// Fixtures of the state, object-map and loader tests: a recording log sink, the engine's
// internal calls the bridge reaches (delta time, destroy, text assets), an in-memory asset
// manager, and the path of the bridge's real start-up script.
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/TextAsset.h"
#include "lua/runtime/BundleScriptLoader.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/ScriptAssetManager.h"
#include "lua/runtime/ScriptLoader.h"

namespace luastatetest
{
inline managed::Ref<managed::String> S(const char* utf8) { return managed::String::NewUTF8(utf8); }
inline std::string U8(const managed::String* s)
{
    VelmoraLua::Utf8Arg a(s);
    return a.c_str() != nullptr ? std::string(a.c_str(), size_t(a.size())) : std::string("<null>");
}

struct LogLine
{
    std::string text;
    int32_t level;
};
inline std::vector<LogLine>& Lines()
{
    static std::vector<LogLine> lines;
    return lines;
}
class RecordingSink : public VelmoraLua::LogSink
{
public:
    void Write(managed::String* line, managed::String*, int32_t level) override { Lines().push_back({U8(line), level}); }
};
inline bool Logged(const std::string& part, int32_t level = -1)
{
    for (const LogLine& l : Lines())
        if (l.text.find(part) != std::string::npos && (level < 0 || l.level == level))
            return true;
    return false;
}

// A text asset with its content kept on the managed side.
class TestTextAsset : public QuarnEngine::TextAsset
{
public:
    std::string content;
    int32_t* unloads = nullptr;
};
inline managed::Ref<TestTextAsset> MakeTextAsset(const std::string& content)
{
    QuarnEngine::RegisterTextAssetClass();
    managed::Ref<TestTextAsset> a = managed::New<TestTextAsset>();
    a->content = content;
    a->m_CachedPtr = a.Get(); // a live native object
    return a;
}

inline float& DeltaTime()
{
    static float d = 0.0f;
    return d;
}
inline std::vector<QuarnEngine::Object*>& Destroyed()
{
    static std::vector<QuarnEngine::Object*> d;
    return d;
}
inline int32_t& UnloadedAssets()
{
    static int32_t n = 0;
    return n;
}
inline float GetDeltaTime() { return DeltaTime(); }
inline void DestroyObject(QuarnEngine::Object* o, float)
{
    Destroyed().push_back(o);
    if (o != nullptr)
        o->m_CachedPtr = nullptr;
}
inline managed::Ref<managed::String> GetText(QuarnEngine::Object* o)
{
    auto* t = dynamic_cast<TestTextAsset*>(o);
    return t ? managed::String::NewUTF8(t->content.data(), t->content.size()) : nullptr;
}
inline managed::Ref<managed::Array> GetBytes(QuarnEngine::Object* o)
{
    auto* t = dynamic_cast<TestTextAsset*>(o);
    if (t == nullptr)
        return nullptr;
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().byte, t->content.size());
    if (!t->content.empty())
        std::memcpy(a->GetData(), t->content.data(), t->content.size());
    return a;
}
// The engine's text assets in memory by key: a load gives the one there while it is alive,
// the unload destroys it (a kept wrapper then reads as null), as the engine does.
inline std::map<std::string, managed::Ref<TestTextAsset>>& AssetsInMemory()
{
    static std::map<std::string, managed::Ref<TestTextAsset>> m;
    return m;
}
// The objects the engine registered in memory, in order (the engine's registration watch reads
// the part after its mark).
inline std::vector<const void*>& Registrations()
{
    static std::vector<const void*> r;
    return r;
}
inline managed::Ref<TestTextAsset> LoadInMemory(const std::string& key, const std::string& content)
{
    managed::Ref<TestTextAsset>& held = AssetsInMemory()[key];
    if (!held || held->m_CachedPtr == nullptr)
    {
        held = MakeTextAsset(content);
        Registrations().push_back(held->m_CachedPtr);
    }
    return held;
}
inline int64_t BeginRegistrationWatch()
{
    return int64_t(Registrations().size());
}
// The engine's signature (the object as a plain managed object), which the loaders must bind to.
inline bool EndRegistrationWatch(int64_t mark, managed::Object* asset)
{
    auto* o = dynamic_cast<QuarnEngine::Object*>(asset);
    if (o == nullptr || o->m_CachedPtr == nullptr || mark < 0)
        return false;
    for (size_t i = size_t(mark); i < Registrations().size(); ++i)
        if (Registrations()[i] == o->m_CachedPtr)
            return true;
    return false;
}
// Objects the find-all walk visited.
inline int64_t& TextAssetsVisited()
{
    static int64_t n = 0;
    return n;
}
inline managed::Array* FindTextAssets(managed::TypeObject*)
{
    static managed::Ref<managed::Array> last; // the engine's result stays valid for the caller
    std::vector<TestTextAsset*> alive;
    for (auto& [key, asset] : AssetsInMemory())
    {
        ++TextAssetsVisited();
        if (asset && asset->m_CachedPtr != nullptr)
            alive.push_back(asset.Get());
    }
    last = managed::Array::New(QuarnEngine::RegisterTextAssetClass(), alive.size());
    for (size_t i = 0; i < alive.size(); ++i)
        last->SetRef(int64_t(i), alive[i]);
    return last.Get();
}
inline void UnloadAsset(QuarnEngine::Object* o)
{
    ++UnloadedAssets();
    if (o != nullptr)
        o->m_CachedPtr = nullptr;
}

inline managed::Ref<managed::Array> StringArray(const std::vector<std::string>& items)
{
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().string, items.size());
    for (size_t i = 0; i < items.size(); ++i)
        a->SetRef(int64_t(i), managed::String::NewUTF8(items[i].data(), items[i].size()).Get());
    return a;
}

class MemoryBundle : public VelmoraLua::ScriptAssetBundle
{
public:
    std::map<std::string, std::string> assets; // asset path -> content
    bool unloaded = false;
    managed::Ref<managed::Object> LoadAsset(const managed::String* name, managed::Class*) override
    {
        auto it = assets.find(U8(name));
        if (it == assets.end())
            return nullptr;
        return LoadInMemory(std::to_string(uintptr_t(this)) + ":" + it->first, it->second);
    }
    managed::Ref<managed::Array> GetAllAssetNames() override
    {
        std::vector<std::string> names;
        for (auto& a : assets)
            names.push_back(a.first);
        return StringArray(names);
    }
    void Unload(bool) override { unloaded = true; }
};

class MemoryManifest : public VelmoraLua::ScriptBundleManifest
{
public:
    std::vector<std::string> bundles;
    managed::Ref<managed::Array> GetAllAssetBundles() override { return StringArray(bundles); }
};

// An asset manager over bundles held in memory, counting loads and releases per bundle.
class MemoryAssetManager : public VelmoraLua::ScriptAssetManager
{
public:
    std::map<std::string, managed::Ref<MemoryBundle>> bundles;
    std::map<std::string, int32_t> useCount;
    std::map<std::string, int32_t> releases;
    managed::Ref<MemoryManifest> manifest;

    MemoryBundle* Bundle(const std::string& name)
    {
        auto& b = bundles[name];
        if (!b)
            b = managed::New<MemoryBundle>();
        return b.Get();
    }
    managed::Ref<managed::Object> LoadAsset(const managed::String* bundle, const managed::String* asset,
                                            managed::Class* type) override
    {
        auto it = bundles.find(U8(bundle));
        if (it == bundles.end())
            return nullptr;
        ++useCount[it->first];
        return it->second->LoadAsset(asset, type);
    }
    void UnloadAssetBundle(const managed::String* bundle) override
    {
        std::string n = U8(bundle);
        ++releases[n];
        if (useCount[n] > 0)
            --useCount[n];
    }
    managed::Ref<VelmoraLua::ScriptAssetBundle> LoadBundle(const managed::String* bundle) override
    {
        auto it = bundles.find(U8(bundle));
        if (it == bundles.end())
            return nullptr;
        ++useCount[it->first];
        return managed::Ref<VelmoraLua::ScriptAssetBundle>(it->second.Get());
    }
    managed::Ref<VelmoraLua::ScriptBundleManifest> get_Manifest() override
    {
        return managed::Ref<VelmoraLua::ScriptBundleManifest>(manifest.Get());
    }
};

// The folder of the bridge's shipped scripts, given by the build (QUARN_LUA_SCRIPTS_DIR), so a
// build folder anywhere finds it.
inline std::string ScriptsFolder()
{
    return QUARN_LUA_SCRIPTS_DIR;
}

class LuaStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        managed::Initialize("LuaStateTests");
        static bool once = [] {
            managed::RegisterTypedInternalCall("QuarnEngine.Time::get_deltaTime", &GetDeltaTime);
            managed::RegisterTypedInternalCall("QuarnEngine.Object::Destroy", &DestroyObject);
            managed::RegisterTypedInternalCall("QuarnEngine.TextAsset::get_text", &GetText);
            managed::RegisterTypedInternalCall("QuarnEngine.TextAsset::get_bytes", &GetBytes);
            managed::RegisterTypedInternalCall("QuarnEngine.Resources::UnloadAsset", &UnloadAsset);
            managed::RegisterTypedInternalCall("QuarnEngine.Object::FindObjectsOfTypeIncludingAssets", &FindTextAssets);
            managed::RegisterTypedInternalCall("QuarnEngine.Object::Internal_BeginRegistrationWatch", &BeginRegistrationWatch);
            managed::RegisterTypedInternalCall("QuarnEngine.Object::Internal_EndRegistrationWatch", &EndRegistrationWatch);
            return true;
        }();
        (void)once;
        Lines().clear();
        Destroyed().clear();
        DeltaTime() = 0.0f;
        UnloadedAssets() = 0;
        AssetsInMemory().clear();
        Registrations().clear();
        TextAssetsVisited() = 0;
        VelmoraLua::Debugger::set_toEngineLog(false);
        sink = managed::New<RecordingSink>();
        VelmoraLua::Debugger::set_logSink(sink.Get());
        VelmoraLua::LuaBridgeException::ClearPending();
        VelmoraLua::ScriptLoader::SetCurrent(nullptr);
    }
    void TearDown() override
    {
        for (auto& s : states)
            if (s)
                s->Close();
        states.clear();
        VelmoraLua::ScriptLoader::SetCurrent(nullptr);
        VelmoraLua::Debugger::set_logSink(nullptr);
        VelmoraLua::Debugger::set_toEngineLog(true);
        VelmoraLua::LuaState::s_AddPersistentScriptFolder = false;
        VelmoraLua::LuaState::set_PersistentScriptFolder(nullptr);
        VelmoraLua::LuaBridgeException::ClearPending();
        AssetsInMemory().clear();
        managed::CollectGarbage();
    }
    VelmoraLua::LuaState* NewState()
    {
        states.push_back(managed::New<VelmoraLua::LuaState>());
        return states.back().Get();
    }
    // A state whose loader searches the shipped scripts folder, started.
    VelmoraLua::LuaState* StartedState()
    {
        VelmoraLua::LuaState* s = NewState();
        std::string folder = ScriptsFolder();
        EXPECT_FALSE(folder.empty()) << "the shipped scripts folder is not known";
        s->AddScriptPath(S(folder.c_str()).Get());
        try
        {
            s->StartScripts();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            ADD_FAILURE() << "StartScripts raised: " << U8(managed::GetExceptionMessage(t.exception.Get()).Get());
        }
        return s;
    }
    template <typename F>
    std::string ExpectBridgeError(F body)
    {
        try
        {
            body();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            auto* e = dynamic_cast<VelmoraLua::LuaBridgeException*>(t.exception.Get());
            EXPECT_NE(e, nullptr) << "not a LuaBridgeException: " << U8(managed::GetExceptionMessage(t.exception.Get()).Get());
            return t.exception ? U8(t.exception->m_Message.Get()) : std::string();
        }
        ADD_FAILURE() << "no exception raised";
        return std::string();
    }
    void Run(lua_State* L, const char* chunk)
    {
        ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
    }
    managed::Ref<RecordingSink> sink;
    std::vector<managed::Ref<VelmoraLua::LuaState>> states;
};
} // namespace luastatetest
