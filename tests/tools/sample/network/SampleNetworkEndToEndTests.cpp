// Two players of the sample on loopback, each a process of its own: this program starts itself
// twice, once put in the server role and once as a client that connects to it on 127.0.0.1.
// The server turns the "Display Cube", whose network view carries its transform to the client;
// the server then network-instantiates the sample's marker prefab and calls the client's probe
// script on the cube's view; the client checks the cube's pose, the clone with its view id and
// the script's call, then leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/timeline/tracks/TimelineTracks.h"
#include "engine/lighting/LightingModule.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkScripting.h"
#include "engine/network/NetworkView.h"
#include "engine/network/StatePacker.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/serialize/ManagerLoading.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleModule.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/ui/canvas/UIModule.h"
#include "game/GameNames.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tests/support/ChildTest.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleLegacyAnimation.h"
#include "tools/sample/SampleNetwork.h"

namespace samplenetworke2e
{
// The game's bootstrap, as the first scene test plays it (the generator looks it up by name).
class BootstrapStandIn : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(BootstrapStandIn)
public:
    managed::Ref<QuarnEngine::GameObject> companionPrefab;
};

// The script the client's cube carries: a call from the server lands here.
class NetProbe : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(NetProbe)
public:
    static inline std::vector<std::string> calls;
    void Ping(int32_t value, NetworkMessageInfo info)
    {
        calls.push_back("Ping " + std::to_string(value) + " from " + std::to_string(info.sender) + " view " +
                        info.viewID.ToString().c_str());
    }
};

void RegisterGameAssembly(managed::Image& image)
{
    managed::ClassBuilder<BootstrapStandIn>(image, gamenames::kGameNamespace, gamenames::kBootstrapClass)
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field(gamenames::kBootstrapCompanionField, &BootstrapStandIn::companionPrefab,
               QuarnEngine::RegisterGameObjectClass(), managed::kFieldPublic);
    managed::Class* rpc = managed::OpenAssembly("QuarnEngine.dll")->image.FindClass("QuarnEngine", "RPC");
    managed::ClassBuilder<NetProbe>(image, "NetworkTests", "NetProbe")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("Ping", &NetProbe::Ping)
        .MethodAttribute(rpc);
}

const ModuleRegistrationFunction kModules[] = {&RegisterNetworkModule};
const float kFinalAngle = 1.2f; // radians about y, where the server leaves the cube
const uint32_t kCloneViewID = 4242;

void WaitAFrame()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The sample written into `data`, the player started without graphics and its first scene
// loaded; the probe script added to the cube.
void StartPlayer(const std::string& root, GameObject*& cube)
{
    const std::string data = root + "/Data";
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    SetModuleRegistrationList(kModules, 1);
    RegisterLightingClasses();
    UI::RegisterUIClasses();
    RegisterParticleClasses();
    RegisterPhysics2DClasses();
    RegisterNetworkClasses();
    RegisterAnimationClipClasses();
    RegisterLegacyAnimationClasses();
    RegisterAnimatorClass();
    RegisterPlayableDirectorClass();
    QuarnEngine::Timeline::RegisterTimelineTrackKinds();
    PlayerInitRuntime();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    managed::AddAssemblyRegistration(gamenames::kGameAssembly, &RegisterGameAssembly);
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    ASSERT_TRUE(samplecontent::WriteFirstScene(data, settings));
    ASSERT_TRUE(samplecontent::WriteSampleAnimation(data));
    ASSERT_TRUE(samplecontent::WriteSampleNetwork(data));
    ::testing::internal::CaptureStdout();
    const bool started = PlayerInitEngineNoGraphics(data.c_str(), root.c_str());
    const std::string startLog = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << startLog;
    ASSERT_TRUE(PlayerLoadGlobalManagersWithGraphics());
    GetMessageHandler().ResolveCallbacks();
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    cube = sampletest::FindGameObject(samplecontent::kDisplayCubeObjectName);
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(cube->QueryComponent<NetworkView>(), nullptr);
    ASSERT_NE(GetNetworkManagerPtr(), nullptr);
    // The prefab table came with the managers file.
    ASSERT_EQ(GetNetworkManagerPtr()->GetAssetToPrefab().count(samplecontent::SampleNetworkPrefabKey()), 1u);
    // The probe: its cache registers "Ping" with the manager's peer.
    ManagedBehaviour* probe = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    cube->AddComponentInternal(probe);
    probe->SetClass(NetProbe::StaticClass(), nullptr);
    probe->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ASSERT_TRUE(probe->HasInstance());
    if (std::getenv("QUARN_SAMPLE_NETWORK_DEBUG") != nullptr)
        GetNetworkManagerPtr()->SetDebugLevel(2);
}

Quaternionf TurnedBy(float angle)
{
    return Quaternionf(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f));
}

void RunServer(const std::string& root)
{
    GameObject* cube = nullptr;
    StartPlayer(root, cube);
    ASSERT_NE(cube, nullptr);
    NetworkManager& m = *GetNetworkManagerPtr();
    netkit::Peer* peer = m.GetPeer();
    netkit::SocketDescriptor socket(0, "127.0.0.1");
    ASSERT_TRUE(peer->Startup(4, 1, &socket, 1));
    peer->SetMaximumIncomingConnections(4);
    m.SetPeerType(kServer);
    m.SetSendGroupMask(~0u);
    {
        std::ofstream port(root + "/port.tmp");
        port << peer->GetInternalID().port;
    }
    ASSERT_EQ(std::rename((root + "/port.tmp").c_str(), (root + "/port").c_str()), 0);

    Transform& transform = cube->GetTransform();
    bool joined = false, sent = false;
    int sentAtFrame = 0;
    for (int frame = 0; frame < 30000; ++frame)
    {
        // Turning until the client has joined and seen the calls, then resting at the final pose.
        const float angle = sent ? kFinalAngle : std::fmod(frame * 0.01f, kFinalAngle);
        transform.SetLocalRotation(TurnedBy(angle));
        PlayerLoop();
        WaitAFrame();
        if (!joined && !m.GetPlayers().empty())
        {
            joined = true;
            sentAtFrame = frame;
        }
        if (joined && !sent && frame > sentAtFrame + 20)
        {
            const netkit::SystemAddress client = m.GetPlayers()[0].address;
            // The marker prefab by its key, at (0, 3, 0), with one view id.
            netkit::BitStream instantiate;
            instantiate.Write(uint32_t(0));
            for (uint32_t w : samplecontent::SampleNetworkPrefabKey().data)
                instantiate.Write(w);
            instantiate.Write(uint8_t(255));
            for (float f : {0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f})
                instantiate.Write(f);
            instantiate.Write(int32_t(1));
            NetworkViewID cloneID;
            cloneID.m_ID = kCloneViewID;
            WriteViewID(cloneID, instantiate);
            ASSERT_TRUE(peer->RPC("__RPCNetworkInstantiate", &instantiate, netkit::HIGH_PRIORITY,
                                  netkit::RELIABLE_ORDERED, 0, client, false, nullptr));
            // The probe's RPC on the cube's view: mode 0, one int.
            netkit::BitStream ping;
            WriteViewID(cube->QueryComponent<NetworkView>()->GetViewID(), ping);
            uint8_t mode = 0;
            ping.WriteBits(&mode, 3);
            ping.Write(int32_t(31337));
            ASSERT_TRUE(peer->RPC("Ping", &ping, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, client, false,
                                  nullptr));
            sent = true;
        }
        // The client leaves once it has checked everything.
        if (sent && m.GetPlayers().empty())
            break;
    }
    EXPECT_TRUE(joined) << "no client joined";
    EXPECT_TRUE(sent);
    EXPECT_TRUE(m.GetPlayers().empty()) << "the client did not leave";
    EXPECT_TRUE(PlayerQuit(false));
    PlayerCleanupRuntime();
}

void RunClient(const std::string& root, const std::string& serverRoot)
{
    GameObject* cube = nullptr;
    StartPlayer(root, cube);
    ASSERT_NE(cube, nullptr);
    int port = 0;
    for (int i = 0; i < 60000 && port == 0; ++i)
    {
        std::ifstream in(serverRoot + "/port");
        if (!(in >> port))
            port = 0, std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(port, 0) << "the server wrote no port";
    NetworkManager& m = *GetNetworkManagerPtr();
    netkit::Peer* peer = m.GetPeer();
    netkit::SocketDescriptor socket(0, "127.0.0.1");
    ASSERT_TRUE(peer->Startup(1, 1, &socket, 1));
    ASSERT_TRUE(peer->Connect("127.0.0.1", uint16_t(port), nullptr, 0));
    Transform& transform = cube->GetTransform();
    GameObject* clone = nullptr;
    bool followed = false;
    for (int frame = 0; frame < 15000; ++frame)
    {
        PlayerLoop();
        WaitAFrame();
        if (clone == nullptr)
            clone = sampletest::FindGameObject("Network Marker(Clone)");
        const Quaternionf r = transform.GetLocalRotation();
        const Quaternionf want = TurnedBy(kFinalAngle);
        followed = std::fabs(r.y - want.y) < 1e-3f && std::fabs(r.w - want.w) < 1e-3f;
        if (followed && clone != nullptr && !NetProbe::calls.empty())
            break;
    }
    EXPECT_EQ(m.GetPeerType(), kClient);
    EXPECT_TRUE(followed) << "the cube's rotation did not follow the server's: " << transform.GetLocalRotation().y;
    ASSERT_NE(clone, nullptr) << "no clone of the marker prefab";
    ASSERT_NE(clone->QueryComponent<NetworkView>(), nullptr);
    EXPECT_EQ(clone->QueryComponent<NetworkView>()->GetViewID().m_ID, kCloneViewID);
    EXPECT_NEAR(clone->GetTransform().GetPosition().y, 3.0f, 1e-5f);
    ASSERT_EQ(NetProbe::calls.size(), 1u);
    EXPECT_EQ(NetProbe::calls[0], "Ping 31337 from 0 view SceneID: 1 Level Prefix: 0");
    // Leaving: the server sees its player go.
    m.Disconnect(200, true);
    EXPECT_TRUE(PlayerQuit(false));
    PlayerCleanupRuntime();
}

// One role per process, chosen by the environment that the test below gives it.
const char kRole[] = "SampleNetworkRole.Run";
const char kRoleVariable[] = "QUARN_SAMPLE_NETWORK_ROLE";
const char kRootVariable[] = "QUARN_SAMPLE_NETWORK_ROOT";

TEST(SampleNetworkRole, Run)
{
    const char* role = testsupport::ChildTestSetting(kRoleVariable);
    const char* root = testsupport::ChildTestSetting(kRootVariable);
    if (role == nullptr || root == nullptr)
        GTEST_SKIP() << "started by SampleNetwork.ServerAndClientProcessesShareTheCubeTheCloneAndACall";
    const std::string base(root);
    // The parent reads the log even when it has to stop this process.
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (std::string(role) == "server")
        RunServer(base + "/server");
    else
        RunClient(base + "/client", base + "/server");
}

// Each role is this program started anew (testsupport::ChildTest): nothing of this process's
// threads or locks is copied into it.
TEST(SampleNetwork, ServerAndClientProcessesShareTheCubeTheCloneAndACall)
{
    sampletest::TempFolder folder;
    ASSERT_EQ(mkdir(folder.Path("server").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.Path("client").c_str(), 0755), 0);
    testsupport::ChildTest server, client;
    ASSERT_TRUE(server.Start(kRole, {{kRoleVariable, "server"}, {kRootVariable, folder.Root()}}));
    ASSERT_TRUE(client.Start(kRole, {{kRoleVariable, "client"}, {kRootVariable, folder.Root()}}));
    const int clientStatus = client.Finish(240);
    const int serverStatus = server.Finish(60);
    if (std::getenv("QUARN_SAMPLE_NETWORK_DEBUG") != nullptr)
        std::printf("server:\n%s\n", server.Output().c_str());
    EXPECT_EQ(clientStatus, 0) << client.Output();
    EXPECT_EQ(serverStatus, 0) << server.Output();
    // Both ran the role (not skipped).
    EXPECT_TRUE(client.Passed()) << client.Output();
    EXPECT_TRUE(server.Passed()) << server.Output();
}
} // namespace samplenetworke2e
