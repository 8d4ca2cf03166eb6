#include "tests/framework/pools/PoolsTestSupport.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "platform/managed/Format.h"

namespace poolstest
{
namespace poolstest_detail
{
std::string Text(const managed::String* s) { return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
managed::Ref<VelmoraRuntime::LoadObjectRequest> Load(const VelmoraRuntime::AssetID& id, managed::TypeObject*, bool now)
{
    std::string key = Text(id.BundleName.Get()) + ":" + Text(id.AssetName.Get());
    Loads().loads.push_back(key + ":" + (now ? "1" : "0"));
    managed::Ref<FakeRequest> request = managed::New<FakeRequest>();
    Loads().requests.push_back(request);
    if (Loads().finishAtOnce)
        FinishLoads();
    return managed::Ref<VelmoraRuntime::LoadObjectRequest>(request.Get());
}
managed::Ref<managed::Object> Run(managed::IEnumerator* routine)
{
    managed::Ref<managed::IEnumerator> r(routine);
    // The stepper runs a routine to its first yield when it starts it.
    if (routine->MoveNext())
        Loads().routines.push_back(managed::Enumerator(r));
    return managed::Ref<managed::Object>(routine);
}
bool Unload(const std::string& bundle)
{
    Loads().unloads.push_back(bundle);
    return true;
}
bool IsLocal(const std::string&) { return Loads().local; }
const VelmoraRuntime::CacheSupport::Calls kCalls = {&Load, &Run, &Unload, &IsLocal};
std::map<const void*, std::string>& RequestKeys()
{
    static std::map<const void*, std::string> keys;
    return keys;
}
} // namespace poolstest_detail

void GiveNativeBlock(QuarnEngine::Object* o, int32_t id)
{
    if (QuarnEngine::ObjectIdentity::instanceIdOffset.load() < 0)
        QuarnEngine::ObjectIdentity::instanceIdOffset.store(8);
    int32_t offset = QuarnEngine::ObjectIdentity::instanceIdOffset.load();
    // Fake native objects live until the program ends (wrappers may outlive a test).
    static std::vector<std::unique_ptr<char[]>> blocks;
    blocks.push_back(std::make_unique<char[]>(size_t(offset) + 16));
    char* native = blocks.back().get();
    std::memcpy(native + offset, &id, sizeof(id));
    o->m_CachedPtr = native;
}

template <typename T>
managed::Ref<T> MakeObject(int32_t id)
{
    managed::Ref<T> o = managed::New<T>();
    GiveNativeBlock(o.Get(), id);
    return o;
}
template managed::Ref<QuarnEngine::Object> MakeObject<QuarnEngine::Object>(int32_t);
template managed::Ref<QuarnEngine::ScriptableObject> MakeObject<QuarnEngine::ScriptableObject>(int32_t);
template managed::Ref<QuarnEngine::GameObject> MakeObject<QuarnEngine::GameObject>(int32_t);

FakeLoads& Loads()
{
    static FakeLoads loads;
    return loads;
}

void Start()
{
    fwtest::Start();
    QuarnEngine::RegisterScriptableObjectClass();
    QuarnEngine::RegisterGameObjectClass();
    Loads() = FakeLoads();
    VelmoraRuntime::CacheSupport::SetCalls(&poolstest_detail::kCalls);
}

void Stop()
{
    Loads().routines.clear();
    VelmoraRuntime::CacheSupport::SetCalls(nullptr);
}

void FinishLoads()
{
    FakeLoads& f = Loads();
    for (size_t i = 0; i < f.requests.size(); ++i)
    {
        FakeRequest* r = f.requests[i].Get();
        if (r->done)
            continue;
        std::string key = f.loads[i].substr(0, f.loads[i].rfind(':'));
        r->done = true;
        auto it = f.assets.find(key);
        if (it != f.assets.end())
        {
            r->asset = it->second;
            if (std::find(f.inMemory.begin(), f.inMemory.end(), it->second.Get()) == f.inMemory.end())
            {
                f.inMemory.push_back(it->second.Get());
                f.registered.push_back(it->second.Get());
            }
        }
        else
            r->Error = "missing " + key;
    }
}

namespace poolstest_detail
{
int64_t BeginWatch() { return int64_t(Loads().registered.size()); }
bool EndWatch(int64_t mark, managed::Object* asset)
{
    const std::vector<QuarnEngine::Object*>& journal = Loads().registered;
    return asset != nullptr && std::find(journal.begin() + mark, journal.end(), asset) != journal.end();
}
} // namespace poolstest_detail

void InstallRegistrationWatch()
{
    managed::RegisterTypedInternalCall("QuarnEngine.Object::Internal_BeginRegistrationWatch", &poolstest_detail::BeginWatch);
    managed::RegisterTypedInternalCall("QuarnEngine.Object::Internal_EndRegistrationWatch", &poolstest_detail::EndWatch);
}

void LeaveMemory(QuarnEngine::Object* asset)
{
    std::vector<QuarnEngine::Object*>& memory = Loads().inMemory;
    memory.erase(std::remove(memory.begin(), memory.end(), asset), memory.end());
}

void Pump(int rounds)
{
    for (int round = 0; round < rounds; ++round)
    {
        std::vector<managed::Enumerator> running;
        running.swap(Loads().routines);
        for (managed::Enumerator& routine : running)
        {
            managed::Ref<managed::Object> current = routine->get_Current();
            auto* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(current.Get());
            if (wait != nullptr && wait->KeepWaiting())
            {
                Loads().routines.push_back(routine);
                continue;
            }
            if (routine->MoveNext())
                Loads().routines.push_back(routine);
        }
    }
}

VelmoraRuntime::AssetID Id(const char* bundle, const char* asset)
{
    return VelmoraRuntime::AssetID(managed::String::NewUTF8(bundle).Get(), managed::String::NewUTF8(asset).Get());
}

int EngineLogCount(const std::string& part)
{
    int n = 0;
    for (const fwtest::EngineLogEntry& e : fwtest::EngineLog())
        if (e.text.find(part) != std::string::npos)
            ++n;
    return n;
}
bool EngineLogHas(const std::string& part) { return EngineLogCount(part) > 0; }
} // namespace poolstest
