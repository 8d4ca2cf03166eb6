#include "engine/network/NetworkScripting.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkInstantiate.h"
#include "engine/network/NetworkView.h"
#include "engine/network/StatePacker.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/StringCompressor.h"

namespace QuarnEngine
{
StatePacker& BitStream::Packer()
{
    if (m_Ptr == nullptr)
        managed::RaiseException("System", "NullReferenceException",
                                "The BitStream is only valid during OnSerializeNetworkView");
    return *m_Ptr;
}
bool BitStream::get_isReading()
{
    return Packer().IsReading();
}
bool BitStream::get_isWriting()
{
    return !Packer().IsReading();
}
void BitStream::Serialize(bool& value)
{
    uint8_t byte = value ? 1 : 0;
    Packer().SerializeBool(&byte);
    value = byte != 0;
}
void BitStream::Serialize(int32_t& value)
{
    Packer().SerializeInt(&value);
}
void BitStream::Serialize(float& value, float maxDelta)
{
    Packer().SerializeFloat(&value, maxDelta);
}
void BitStream::Serialize(Vector3& value, float maxDelta)
{
    Packer().SerializeVector3(&value.x, maxDelta);
}
void BitStream::Serialize(Quaternion& value, float maxDelta)
{
    Packer().SerializeQuaternion(&value.x, maxDelta);
}
void BitStream::Serialize(NetworkPlayer& value)
{
    Packer().SerializeInt(&value.index);
}
void BitStream::Serialize(::NetworkViewID& value)
{
    Packer().SerializeViewID(&value);
}
} // namespace QuarnEngine

namespace networkscripting_detail
{
using QuarnEngine::NetworkPlayer;

// Fixed-size argument values of one invocation: blocks of at least 1024 bytes, freed together.
class ArgumentArena
{
public:
    void* Allocate(size_t size)
    {
        size = (size + 15u) & ~size_t(15u);
        if (m_Blocks.empty() || m_Used + size > m_BlockSize)
        {
            m_BlockSize = size > 1024u ? size : 1024u;
            m_Blocks.emplace_back(new uint8_t[m_BlockSize]);
            m_Used = 0;
        }
        void* p = m_Blocks.back().get() + m_Used;
        m_Used += size;
        std::memset(p, 0, size);
        return p;
    }

private:
    std::vector<std::unique_ptr<uint8_t[]>> m_Blocks;
    size_t m_BlockSize = 0;
    size_t m_Used = 0;
};

// Managed-side members of the value types, as free functions on the value.
managed::Ref<managed::String> ViewIDToString(::NetworkViewID* id)
{
    return managed::Ref<managed::String>(ScriptingStringNew(id->ToString().c_str()));
}
bool ViewIDEquals(::NetworkViewID a, ::NetworkViewID b)
{
    return a == b;
}
bool ViewIDDiffers(::NetworkViewID a, ::NetworkViewID b)
{
    return a != b;
}
::NetworkViewID UnassignedViewID()
{
    return ::NetworkViewID();
}
managed::Ref<managed::String> PlayerToString(NetworkPlayer* player)
{
    return managed::Ref<managed::String>(ScriptingStringNew(Format("%d", player->index).c_str()));
}
bool PlayerEquals(NetworkPlayer a, NetworkPlayer b)
{
    return a.index == b.index;
}
bool PlayerDiffers(NetworkPlayer a, NetworkPlayer b)
{
    return a.index != b.index;
}
double InfoTimestamp(NetworkMessageInfo* info)
{
    return info->timestamp;
}
NetworkPlayer InfoSender(NetworkMessageInfo* info)
{
    return NetworkPlayer{info->sender};
}

// The element classes an array argument may have, by the core cache.
bool IsArrayElementClass(managed::Class* element)
{
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    const managed::CorlibClasses& corlib = managed::Corlib();
    return element != nullptr &&
           (element == corlib.boolean || element == corlib.byte || element == corlib.int32 || element == corlib.single ||
            element == core.NetworkPlayer || element == core.NetworkViewID || element == core.Vector3 ||
            element == core.Quaternion);
}

void LogParameterMismatch(managed::Method& method, ManagedBehaviour& behaviour, int32_t objectID)
{
    NETWORK_LOG_FROM_DELIVERING_PEER(objectID,
                                     "Failed to invoke arriving RPC method because the parameters didn't match the "
                                     "function declaration. '%s' of '%s'.",
                                     method.name, behaviour.GetScriptClassName().c_str());
}

// Decodes the parameters from the stream and calls the method (the view is the object of the
// errors; absent for OnNetworkInstantiate, whose errors name the behaviour).
bool Invoke(ManagedBehaviour& behaviour, managed::Method& method, netkit::BitStream& stream,
            const NetworkMessageInfo& info, NetworkView* view)
{
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    const managed::CorlibClasses& corlib = managed::Corlib();
    managed::LocalScope scope;
    StatePacker packer(stream, nullptr, nullptr, 0, true);
    ArgumentArena arena;
    const int count = method.GetParamCount();
    std::vector<void*> arguments(size_t(count), nullptr);
    std::vector<managed::Ref<managed::Object>> held;
    bool mismatch = false;
    bool outOfBits = false;
    for (int i = 0; i < count; ++i)
    {
        managed::Class* p = method.parameters[size_t(i)];
        if (p == nullptr)
        {
            mismatch = true;
            continue;
        }
        if (p == corlib.boolean)
        {
            uint8_t* b = static_cast<uint8_t*>(arena.Allocate(1));
            packer.SerializeBool(b);
            arguments[size_t(i)] = b;
        }
        else if (p == corlib.int32 || p == core.NetworkPlayer)
        {
            int32_t* v = static_cast<int32_t*>(arena.Allocate(4));
            packer.SerializeInt(v);
            arguments[size_t(i)] = v;
        }
        else if (p == corlib.single)
        {
            float* v = static_cast<float*>(arena.Allocate(4));
            packer.SerializeFloat(v, 0.0f);
            arguments[size_t(i)] = v;
        }
        else if (p == core.Vector3 || p == core.Quaternion)
        {
            float* v = static_cast<float*>(arena.Allocate(16));
            if (p == core.Vector3)
                packer.SerializeVector3(v, 0.0f);
            else
                packer.SerializeQuaternion(v, 0.0f);
            arguments[size_t(i)] = v;
        }
        else if (p == core.NetworkViewID)
        {
            ::NetworkViewID* v = new (arena.Allocate(sizeof(::NetworkViewID)))::NetworkViewID();
            packer.SerializeViewID(v);
            arguments[size_t(i)] = v;
        }
        else if (p == core.NetworkMessageInfo)
        {
            NetworkMessageInfo* v = new (arena.Allocate(sizeof(NetworkMessageInfo))) NetworkMessageInfo(info);
            arguments[size_t(i)] = v;
        }
        else if (p == corlib.string)
        {
            // A string that cannot be decoded goes in as null.
            std::unique_ptr<char[]> text(new char[kRPCStringBufferSize]);
            if (netkit::StringCompressor::Instance().DecodeString(text.get(), kRPCStringBufferSize, &stream, 0))
            {
                held.emplace_back(ScriptingStringNew(text.get()));
                arguments[size_t(i)] = held.back().Get();
            }
        }
        else if (p->kind == managed::kClassKindArray && p->rank <= 1 && IsArrayElementClass(p->elementClass))
        {
            int32_t elements = 0;
            packer.SerializeInt(&elements);
            if (!packer.IsOk())
                continue;
            const uint64_t bytes = uint64_t(elements < 0 ? 0 : elements) * uint64_t(p->elementClass->ArrayElementSize());
            // The count is checked against what remains before the array is made.
            if (elements < 0 || bytes * 8u > stream.GetNumberOfUnreadBits())
            {
                outOfBits = true;
                continue;
            }
            managed::Ref<managed::Array> array = managed::Array::New(p->elementClass, uint64_t(elements));
            if (!array)
            {
                mismatch = true;
                continue;
            }
            packer.SerializeBytes(static_cast<uint8_t*>(array->GetData()), uint32_t(bytes));
            // A peer's byte for a bool element may be any value; the runtime's bools are 0 or 1.
            if (p->elementClass == corlib.boolean)
            {
                uint8_t* element = static_cast<uint8_t*>(array->GetData());
                for (uint64_t k = 0; k < bytes; ++k)
                    element[k] = element[k] != 0 ? 1 : 0;
            }
            held.emplace_back(array.Get());
            arguments[size_t(i)] = array.Get();
        }
        else
            mismatch = true;
    }
    if (mismatch || outOfBits || !packer.IsOk())
    {
        LogParameterMismatch(method, behaviour, view != nullptr ? view->GetInstanceID() : behaviour.GetInstanceID());
        return false;
    }
    ScriptingObjectPtr instance = behaviour.GetInstance();
    if (instance == nullptr)
        return false;
    managed::Ref<managed::Exception> exception;
    managed::Ref<managed::Object> result =
        method.Invoke(static_cast<managed::Object*>(instance), count > 0 ? arguments.data() : nullptr, exception);
    if (exception)
    {
        LogManagedException(exception.Get(), behaviour.GetInstanceID(), nullptr);
        return false;
    }
    if (result)
        behaviour.TryCreateCoroutine(&method, uint8_t(method.flags), result.Get());
    return true;
}

void CallOnNetworkInstantiateAt(Transform& transform, const NetworkMessageInfo& info)
{
    GameObject* go = transform.GetGameObjectPtr();
    if (go != nullptr)
        for (int i = 0; i < go->GetComponentCount(); ++i)
        {
            Component& c = go->GetComponentAtIndex(i);
            if (!c.IsDerivedFrom(&TypeStorage::ManagedBehaviour))
                continue;
            ManagedBehaviour& behaviour = static_cast<ManagedBehaviour&>(c);
            if (!behaviour.HasInstance())
            {
                NETWORK_LOG_FROM_DELIVERING_PEER(go->GetInstanceID(),
                                                 "Network instantiated object, %s, has a missing script component attached",
                                                 go->GetName());
                continue;
            }
            ScriptingMethodPtr method = behaviour.GetMethod(kScriptMethodNetworkInstantiate);
            if (method == nullptr)
                continue;
            netkit::BitStream empty;
            Invoke(behaviour, *method, empty, info, nullptr);
        }
    // A copy: a script may change the hierarchy.
    std::vector<Transform*> children(transform.GetChildren().begin(), transform.GetChildren().end());
    for (Transform* child : children)
        if (child != nullptr)
            CallOnNetworkInstantiateAt(*child, info);
}

void SerializeScriptState(NetworkView&, Object& observed, StatePacker& packer, const NetworkMessageInfo& info)
{
    ManagedBehaviour& behaviour = static_cast<ManagedBehaviour&>(observed);
    ScriptingObjectPtr instance = behaviour.GetInstance();
    ScriptingMethodPtr method = behaviour.GetMethod(kScriptMethodSerializeNetView);
    if (instance == nullptr || method == nullptr || QuarnEngine::BitStream::StaticClass() == nullptr)
        return;
    managed::LocalScope scope;
    managed::Ref<QuarnEngine::BitStream> stream = managed::New<QuarnEngine::BitStream>();
    if (!stream)
        return;
    stream->m_Ptr = &packer;
    NetworkMessageInfo value = info;
    void* arguments[2] = {stream.Get(), &value};
    managed::Ref<managed::Exception> exception;
    method->Invoke(static_cast<managed::Object*>(instance), arguments, exception);
    stream->m_Ptr = nullptr;
    if (exception)
        LogManagedException(exception.Get(), behaviour.GetInstanceID(), nullptr);
}

// The static class of the server's settings for scripts.
struct NetworkStatics
{
};
// The server's settings for scripts (Network.maxConnectionsPerAddress, Network.playerIdleTimeout),
// read and written on the manager; without a manager they read 0 and write nothing. A negative
// share is the default share again.
int32_t GetMaxConnectionsPerAddress()
{
    NetworkManager* m = GetNetworkManagerPtr();
    return m != nullptr ? int32_t(m->GetMaximumConnectionsPerAddress()) : 0;
}
void SetMaxConnectionsPerAddress(int32_t count)
{
    NetworkManager* m = GetNetworkManagerPtr();
    if (m == nullptr)
        return;
    // Negative: back to the share of the server's size (0 is no limit, as in C++).
    if (count < 0)
        m->UseDefaultConnectionsPerAddress();
    else
        m->SetMaximumConnectionsPerAddress(uint16_t(std::min(count, 65535)));
}
double GetPlayerIdleTimeout()
{
    NetworkManager* m = GetNetworkManagerPtr();
    return m != nullptr ? m->GetPlayerIdleTimeout() : 0.0;
}
void SetPlayerIdleTimeout(double seconds)
{
    if (NetworkManager* m = GetNetworkManagerPtr())
        m->SetPlayerIdleTimeout(std::isfinite(seconds) ? seconds : 0.0);
}

void RegisterOnEngineAssembly(managed::Image& image)
{
    RegisterNetworkScriptingClasses(image);
}
} // namespace networkscripting_detail

void RegisterNetworkScriptingClasses(managed::Image& image)
{
    namespace d = networkscripting_detail;
    using QuarnEngine::NetworkPlayer;
    const managed::CorlibClasses& corlib = managed::Corlib();
    managed::Class* player = image.FindClass("QuarnEngine", "NetworkPlayer");
    if (player == nullptr)
        player = managed::ClassBuilder<NetworkPlayer>(image, "QuarnEngine", "NetworkPlayer")
                     .Field("index", &NetworkPlayer::index)
                     .SelfMethod("ToString", &d::PlayerToString)
                     .Method("op_Equality", &d::PlayerEquals)
                     .Method("op_Inequality", &d::PlayerDiffers);
    managed::Class* viewID = image.FindClass("QuarnEngine", "NetworkViewID");
    if (viewID == nullptr)
        viewID = managed::ClassBuilder<::NetworkViewID>(image, "QuarnEngine", "NetworkViewID")
                     .Field("m_LevelPrefix", &::NetworkViewID::m_LevelPrefix, managed::kFieldPrivate)
                     .Field("m_ID", &::NetworkViewID::m_ID, managed::kFieldPrivate)
                     .Field("m_Type", &::NetworkViewID::m_Type, managed::kFieldPrivate)
                     .SelfMethod("ToString", &d::ViewIDToString)
                     .Method("get_unassigned", &d::UnassignedViewID)
                     .Method("op_Equality", &d::ViewIDEquals)
                     .Method("op_Inequality", &d::ViewIDDiffers);
    if (image.FindClass("QuarnEngine", "NetworkMessageInfo") == nullptr)
        managed::ClassBuilder<NetworkMessageInfo>(image, "QuarnEngine", "NetworkMessageInfo")
            .Field("m_TimeStamp", &NetworkMessageInfo::timestamp, managed::kFieldPrivate)
            .Field("m_Sender", &NetworkMessageInfo::sender, player, managed::kFieldPrivate)
            .Field("m_ViewID", &NetworkMessageInfo::viewID, viewID, managed::kFieldPrivate)
            .SelfMethod("get_timestamp", &d::InfoTimestamp)
            .SelfMethod("get_sender", &d::InfoSender);
    if (image.FindClass("QuarnEngine", "RPC") == nullptr)
        managed::ClassBuilder<QuarnEngine::RPC>(image, "QuarnEngine", "RPC").Parent(corlib.attribute);
    if (image.FindClass("QuarnEngine", "BitStream") != nullptr)
        return;
    using QuarnEngine::BitStream;
    managed::Class* stream = managed::ClassBuilder<BitStream>(image, "QuarnEngine", "BitStream")
                                 .Field("m_Ptr", &BitStream::m_Ptr, corlib.intPtr, managed::kFieldPrivate)
                                 .Method("get_isReading", &BitStream::get_isReading)
                                 .Method("get_isWriting", &BitStream::get_isWriting);
    // The overloads by parameter class (the engine's value classes may register after this
    // list, so their slots are looked up by name).
    managed::Class* vector3 = image.FindClass("QuarnEngine", "Vector3");
    managed::Class* quaternion = image.FindClass("QuarnEngine", "Quaternion");
    managed::AddMethod(stream, "Serialize", static_cast<void (BitStream::*)(bool&)>(&BitStream::Serialize));
    managed::AddMethod(stream, "Serialize", static_cast<void (BitStream::*)(int32_t&)>(&BitStream::Serialize));
    managed::AddMethod(stream, "Serialize", static_cast<void (BitStream::*)(float&, float)>(&BitStream::Serialize));
    managed::Method* v3 = managed::AddMethod(
        stream, "Serialize", static_cast<void (BitStream::*)(QuarnEngine::Vector3&, float)>(&BitStream::Serialize));
    v3->parameters[0] = vector3;
    managed::Method* q = managed::AddMethod(
        stream, "Serialize", static_cast<void (BitStream::*)(QuarnEngine::Quaternion&, float)>(&BitStream::Serialize));
    q->parameters[0] = quaternion;
    managed::AddMethod(stream, "Serialize", static_cast<void (BitStream::*)(NetworkPlayer&)>(&BitStream::Serialize));
    managed::AddMethod(stream, "Serialize", static_cast<void (BitStream::*)(::NetworkViewID&)>(&BitStream::Serialize));
    if (image.FindClass("QuarnEngine", "Network") == nullptr)
    {
        const uint32_t kStatic = managed::kMethodPublic | managed::kMethodStatic;
        managed::ClassBuilder<d::NetworkStatics>(image, "QuarnEngine", "Network")
            .Method("get_maxConnectionsPerAddress", &d::GetMaxConnectionsPerAddress, kStatic)
            .Method("set_maxConnectionsPerAddress", &d::SetMaxConnectionsPerAddress, kStatic)
            .Method("get_playerIdleTimeout", &d::GetPlayerIdleTimeout, kStatic)
            .Method("set_playerIdleTimeout", &d::SetPlayerIdleTimeout, kStatic);
    }
}

int FindRPCMethod(Component& component, const char* name, NetworkView& view, void** method)
{
    ManagedBehaviour& behaviour = static_cast<ManagedBehaviour&>(component);
    ScriptingClassPtr klass = behaviour.GetClass();
    ScriptingMethodPtr found = klass != nullptr ? FindScriptingMethodInHierarchy(klass, name, -1, 0) : nullptr;
    if (found != nullptr)
    {
        ScriptingClassPtr rpc = GetCoreScriptingClasses().RPC;
        if (rpc != nullptr && ScriptingMethodHasAttribute(found, rpc))
        {
            *method = found;
            return 1;
        }
        NETWORK_LOG_FROM_DELIVERING_PEER(view.GetInstanceID(),
                                         "RPC call failed because the function '%s' in '%s' does not have the RPC "
                                         "attribute. You need to add the RPC attribute in front of the function "
                                         "declaration",
                                         name, behaviour.GetScriptClassName().c_str());
        return -1;
    }
    if (behaviour.HasInstance())
        return 0;
    NETWORK_LOG_FROM_DELIVERING_PEER(view.GetInstanceID(),
                                     "RPC call failed because the script couldn't be loaded. The function was '%s'.", name);
    return -1;
}

bool InvokeRPCMethod(Component& component, void* method, netkit::BitStream& stream, int32_t sender,
                     const NetworkViewID& viewID, uint64_t timestamp, NetworkView& view)
{
    if (method == nullptr)
        return false;
    NetworkMessageInfo info;
    info.timestamp = double(timestamp) / 1000.0;
    info.sender = sender;
    info.viewID = viewID;
    return networkscripting_detail::Invoke(static_cast<ManagedBehaviour&>(component),
                                           *static_cast<managed::Method*>(method), stream, info, &view);
}

void CallOnNetworkInstantiate(Transform& root, const NetworkMessageInfo& info)
{
    networkscripting_detail::CallOnNetworkInstantiateAt(root, info);
}

void InstallNetworkScripting()
{
    static bool registered = false;
    if (!registered)
    {
        registered = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll", &networkscripting_detail::RegisterOnEngineAssembly);
    }
    NetworkViewScriptHooks view;
    view.serializeScriptState = &networkscripting_detail::SerializeScriptState;
    SetNetworkViewScriptHooks(view);
    NetworkRPCScriptHooks rpc;
    rpc.findRPCMethod = &FindRPCMethod;
    rpc.invokeRPCMethod = &InvokeRPCMethod;
    SetNetworkRPCScriptHooks(rpc);
    NetworkInstantiateScriptHooks instantiate;
    instantiate.callOnNetworkInstantiate = &CallOnNetworkInstantiate;
    SetNetworkInstantiateScriptHooks(instantiate);
}

void RemoveNetworkScripting()
{
    SetNetworkViewScriptHooks(NetworkViewScriptHooks());
    SetNetworkRPCScriptHooks(NetworkRPCScriptHooks());
    SetNetworkInstantiateScriptHooks(NetworkInstantiateScriptHooks());
}
