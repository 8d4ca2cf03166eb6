#include "tests/engine/network/scripting/NetworkScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SetupCoroutine.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/StringCompressor.h"

namespace netscripttest
{
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}
std::vector<LoggedEntry>& Logged()
{
    static std::vector<LoggedEntry> entries;
    return entries;
}
int CountLogs(const std::string& prefix)
{
    int n = 0;
    for (const LoggedEntry& e : Logged())
        if (e.message.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

namespace support_detail
{
NetworkManager* gManager = nullptr;
std::vector<int32_t> gObjects;

std::string Utf8(managed::String* s)
{
    return s == nullptr ? std::string("<null>") : std::string(ScriptingStringToUTF8(s).c_str());
}
std::string Floats(const float* f, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + std::to_string(f[i]).substr(0, 4);
    return out;
}
std::string Info(const NetworkMessageInfo& info)
{
    return "info(" + std::to_string(info.timestamp).substr(0, 5) + "," + std::to_string(info.sender) + "," +
           std::string(info.viewID.ToString().c_str()) + ")";
}

managed::Enumerator SpinBody()
{
    Calls().push_back("Spin:1");
    co_yield nullptr;
    Calls().push_back("Spin:2");
}

void Record(const LogEntry& entry, LogType, bool)
{
    Logged().push_back({entry.message.c_str(), entry.instanceID});
}
bool SwallowConsole(int, const char*, va_list)
{
    return false;
}

void RegisterScripts(managed::Image& image)
{
    using managed::ClassBuilder;
    managed::Class* rpc = GetCoreScriptingClasses().RPC;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    ClassBuilder<Shooter>(image, "NetTests", "Shooter").Parent(behaviour).Method("Hit", &Shooter::Hit).MethodAttribute(rpc);
    ClassBuilder<Receiver>(image, "NetTests", "Receiver")
        .Parent(Shooter::StaticClass())
        .Method("Take", &Receiver::Take)
        .MethodAttribute(rpc)
        .Method("TakeArrays", &Receiver::TakeArrays)
        .MethodAttribute(rpc)
        .Method("Flags", &Receiver::Flags)
        .MethodAttribute(rpc)
        .Method("NotMarked", &Receiver::NotMarked)
        .Method("Spin", &Receiver::Spin)
        .MethodAttribute(rpc)
        .Method("Fail", &Receiver::Fail)
        .MethodAttribute(rpc)
        .Method("OnNetworkInstantiate", &Receiver::OnNetworkInstantiate)
        .Method("OnSerializeNetworkView", &Receiver::OnSerializeNetworkView);
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    for (managed::Method* m : Receiver::StaticClass()->methods)
    {
        // Typed arrays: the C++ signature only says "an array".
        if (std::strcmp(m->name, "TakeArrays") == 0)
            m->parameters = {managed::Corlib().int32->GetArrayClass(), core.Vector3->GetArrayClass(),
                             core.NetworkViewID->GetArrayClass(), core.NetworkMessageInfo};
        if (std::strcmp(m->name, "Flags") == 0)
            m->parameters = {managed::Corlib().boolean->GetArrayClass(), managed::Corlib().byte->GetArrayClass()};
    }
    ClassBuilder<Backup>(image, "NetTests", "Backup").Parent(behaviour).Method("Fail", &Backup::Fail).MethodAttribute(rpc);
    ClassBuilder<Counter>(image, "NetTests", "Counter")
        .Parent(behaviour)
        .Method("OnSerializeNetworkView", &Counter::OnSerializeNetworkView);
}
} // namespace support_detail

void Receiver::Take(int32_t i, float f, managed::String* text, QuarnEngine::Vector3 v, QuarnEngine::Quaternion q,
                    bool b, QuarnEngine::NetworkPlayer player, NetworkViewID id, NetworkMessageInfo info)
{
    namespace d = support_detail;
    Calls().push_back("Take:" + std::to_string(i) + ";" + d::Floats(&f, 1) + ";" + d::Utf8(text) + ";" +
                      d::Floats(&v.x, 3) + ";" + d::Floats(&q.x, 4) + ";" + (b ? "true" : "false") + ";" +
                      std::to_string(player.index) + ";" + id.ToString().c_str() + ";" + d::Info(info));
}

void Receiver::TakeArrays(managed::Array* ints, managed::Array* points, managed::Array* ids, NetworkMessageInfo info)
{
    namespace d = support_detail;
    std::string line = "TakeArrays:";
    for (uint64_t k = 0; k < ints->GetLength(); ++k)
        line += std::to_string(ints->Data<int32_t>()[k]) + " ";
    line += ";";
    for (uint64_t k = 0; k < points->GetLength(); ++k)
        line += d::Floats(&points->Data<QuarnEngine::Vector3>()[k].x, 3) + " ";
    line += ";";
    for (uint64_t k = 0; k < ids->GetLength(); ++k)
        line += std::string(ids->Data<NetworkViewID>()[k].ToString().c_str()) + " ";
    Calls().push_back(line + ";" + d::Info(info));
}

void Receiver::Flags(managed::Array* bits, managed::Array* bytes)
{
    std::string line = "Flags:";
    flagBytes.assign(bits->Data<uint8_t>(), bits->Data<uint8_t>() + bits->GetLength());
    for (uint64_t k = 0; k < bits->GetLength(); ++k)
        line += bits->Data<bool>()[k] ? "1" : "0";
    line += ";";
    for (uint64_t k = 0; k < bytes->GetLength(); ++k)
        line += std::to_string(bytes->Data<uint8_t>()[k]) + " ";
    Calls().push_back(line);
}

managed::Ref<managed::IEnumerator> Receiver::Spin()
{
    return support_detail::SpinBody();
}

void Receiver::OnNetworkInstantiate(NetworkMessageInfo info)
{
    ::ManagedBehaviour* native = static_cast<::ManagedBehaviour*>(static_cast<::Object*>(m_CachedPtr));
    Calls().push_back(std::string("OnNetworkInstantiate:") + (native ? native->GetGameObject().GetName() : "?") + ";" +
                      support_detail::Info(info));
}

void Receiver::OnSerializeNetworkView(QuarnEngine::BitStream* stream, NetworkMessageInfo info)
{
    Calls().push_back(std::string("OnSerializeNetworkView:") + (stream->get_isWriting() ? "writing" : "reading") + ";" +
                      support_detail::Info(info));
    kept = managed::Ref<QuarnEngine::BitStream>(stream);
    stream->Serialize(speed, 0.01f);
    stream->Serialize(position);
    stream->Serialize(rotation, 0.001f);
    stream->Serialize(armed);
    if (throwInSerialize)
        managed::RaiseException("System", "InvalidOperationException", "state failed");
}

void Counter::OnSerializeNetworkView(QuarnEngine::BitStream* stream)
{
    stream->Serialize(count);
    stream->Serialize(owner);
    stream->Serialize(target);
}

void WriteInt(netkit::BitStream& s, int32_t v)
{
    RPCArgument a;
    a.kind = kRPCArgInt;
    a.intValue = v;
    WriteRPCArgument(a, s);
}
void WriteFloats(netkit::BitStream& s, RPCArgumentKind kind, std::initializer_list<float> values)
{
    RPCArgument a;
    a.kind = kind;
    int i = 0;
    for (float f : values)
        a.floats[i++] = f;
    WriteRPCArgument(a, s);
}
void WriteText(netkit::BitStream& s, const char* text)
{
    netkit::StringCompressor::Instance().EncodeString(text, kRPCStringBufferSize, &s, 0);
}
// The arguments of Take, in order (the message info reads nothing).
void WriteTakeArguments(netkit::BitStream& s)
{
    WriteInt(s, -7);
    WriteFloats(s, kRPCArgFloat, {1.5f});
    WriteText(s, "hello there");
    WriteFloats(s, kRPCArgVector3, {1, 2, 3});
    WriteFloats(s, kRPCArgQuaternion, {0, 0, 0.5f, 1});
    s.WriteBit(true);
    WriteInt(s, 4);
    NetworkViewID id;
    id.m_ID = 300;
    WriteViewID(id, s);
}

void EnsureStarted()
{
    namespace d = support_detail;
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        SetBehaviourClassImplementation();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        RegisterNetworkClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterCoroutine();
        QuarnEngine::RegisterSetupCoroutine();
        InstallNetworkScripting();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        BuildCoreScriptingClasses();
        managed::AddAssemblyRegistration("NetTests.dll", &d::RegisterScripts);
        ScriptingAddLoadedImage(&managed::OpenAssembly("NetTests.dll")->image);
        InstallObjectModelTransfers();
        InstallTransformTransfers();
        InstallGameObjectTransfers();
        InstallManagedTransferCommandProvidersHook();
        CreateTransformDispatches();
        ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
            Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll"), core::string("NetTests.dll")};
        ::testing::internal::CaptureStdout();
        manager->PostLoad(0);
        ::testing::internal::GetCapturedStdout();
        GetMessageHandler().ResolveCallbacks();
        if (!BehaviourManagersExist())
            CreateBehaviourManagers();
        EngineCallbacks::Get().logEntry().Register(&d::Record);
        SetConsoleHook(&d::SwallowConsole);
        return true;
    }();
    (void)started;
}

NetworkManager& ResetManager()
{
    namespace d = support_detail;
    if (d::gManager != nullptr)
    {
        SetManagerPtr(kNetworkManagerSlot, nullptr);
        DeleteObject(d::gManager);
    }
    d::gManager = static_cast<NetworkManager*>(
        Object::Produce(&TypeStorage::NetworkManager, 0, kMemBaseObject, kCreateObjectDefault));
    d::gManager->Reset();
    SetManagerPtr(kNetworkManagerSlot, d::gManager);
    return *d::gManager;
}

GameObject* MakeObject(const char* name, bool withView)
{
    GameObject* go = withView ? CreateGameObjectWithComponents(name, "Transform", "NetworkView", nullptr)
                              : CreateGameObjectWithComponents(name, "Transform", nullptr);
    support_detail::gObjects.push_back(go->GetInstanceID());
    return go;
}

ManagedBehaviour* AddScript(GameObject& go, managed::Class* klass)
{
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    go.AddComponentInternal(b);
    b->SetClass(klass, nullptr);
    b->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return b;
}

void Track(GameObject& go)
{
    support_detail::gObjects.push_back(go.GetInstanceID());
}

void DestroyAll()
{
    for (int32_t id : support_detail::gObjects)
        if (Object* o = FindObjectInInstanceIDMap(id))
            DestroyObjectImmediate(o);
    support_detail::gObjects.clear();
    Receiver::kept = nullptr;
    ScriptingGarbageCollect();
}
} // namespace netscripttest
