// Native bridge bindings: a role record's Format (the JSON text every role report sends), and
// the callback path of one login result: the entry copies the borrowed text and posts, the
// main thread's drain runs one script handler with it. Per item: entry + drain share.
#include "bench/BenchPrograms.h"
#include <atomic>
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "framework/logging/LogChannel.h"
#include "framework/native/ChannelRoleData.h"
#include "framework/native/NativeChannelAgent.h"
#include "framework/native/NativeTypes.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"

namespace benchnative
{
std::atomic<int64_t> g_Handled{0};
void OnLogin(managed::String* text)
{
    g_Handled.fetch_add(text != nullptr ? 1 : 0, std::memory_order_relaxed);
}

void Start()
{
    static bool started = [] {
        managed::Initialize("Velmora Bench");
        QuarnEngine::RegisterScriptingApiFoundations();
        VelmoraRuntime::RegisterLogClasses();
        VelmoraRuntime::RegisterSchedulerClass();
        VelmoraNative::RegisterVelmoraNativeClasses();
        managed::Image* image = managed::GetOrCreateImage("VelmoraNativeBench.dll");
        managed::Class* holder = managed::CreateClass(image, "VelmoraNativeBench", "Handlers");
        managed::Method* method = managed::AddMethod(holder, "OnLogin", &OnLogin);
        managed::Ref<managed::Delegate> handler =
            managed::Delegate::Create(nullptr, method, VelmoraNative::NativeTextActionClass());
        VelmoraNative::NativeChannelAgent::add_OnLogin(handler.Get());
        return true;
    }();
    (void)started;
}

void BM_RoleDataFormat(benchmark::State& state)
{
    Start();
    managed::Ref<VelmoraNative::ChannelRoleData> r = managed::New<VelmoraNative::ChannelRoleData>();
    r->m_ZoneID = 12;
    r->m_ZoneName = managed::String::NewUTF8("Azure Coast");
    r->m_RoleLevel = 57;
    r->m_RoleName = managed::String::NewUTF8("Ann \"the\" brave");
    r->m_RoleID = 900719925474099LL;
    r->m_AccountID = managed::String::NewUTF8("account-0042");
    r->m_RoleCreateTime = managed::String::NewUTF8("1700000000");
    for (auto _ : state)
        benchmark::DoNotOptimize(r->Format());
}
BENCHMARK(BM_RoleDataFormat);

void BM_LoginCallbackToHandler(benchmark::State& state)
{
    Start();
    const int batch = int(state.range(0));
    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
            VelmoraNative::NativeChannelAgent::LoginCallback("{\"uid\":\"7\",\"token\":\"abcdef0123456789\"}");
        VelmoraRuntime::Scheduler::Drain();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_LoginCallbackToHandler)->Arg(1)->Arg(64);
} // namespace benchnative

BENCHMARK_MAIN();
