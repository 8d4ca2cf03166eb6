// The built-in cardboard device over a fake phone-holder SDK (a function table this file
// fills): its descriptor and registration, creation and its failures, the device events, node
// poses, projections, the device name, the distortion mesh, and the render events' swap chain
// and frames (the SDK's GL side is faked here; the stand-in's pixels are tested elsewhere).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/XXHash.h"
#include "engine/object/GameManager.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/scripting/PluginInterfaces.h"
#include "engine/vr/VRModule.h"
#include "engine/vr/VRSplashScreen.h"
#include "engine/vr/VRStereoRendering.h"
#include "engine/vr/cardboard/CardboardDevice.h"
#include "engine/core/utility/CommandLine.h"
#include "tests/engine/vr/VRTestSupport.h"

namespace cardboardtests
{
struct FakeViewport
{
    gvr::Rectf fov{};
    gvr::Rectf source{};
    int32_t buffer = -1;
    int32_t layer = -1;
};

struct FakeList
{
    FakeViewport items[2];
};

struct FakeSdk
{
    // Behaviour.
    bool loadSucceeds = true;
    bool contextSucceeds = true;
    const char* vendor = "Quarn Labs";
    const char* model = "Fold One";
    gvr::Sizei maxSize = {1600, 800};
    bool multiviewSupported = false;
    float k1 = 0.22f, k2 = 0.24f;
    bool diverge = false;
    int framesBeforeReady = 0;
    // Records.
    int contexts = 0, destroyedContexts = 0, graphicsInits = 0, recenters = 0, pauses = 0, resumes = 0,
        refreshes = 0, submits = 0, acquires = 0, swapChains = 0, destroyedSwapChains = 0, distortCalls = 0;
    int descsMade = 0, descsDestroyed = 0, viewportsMade = 0, viewportsDestroyed = 0, listsMade = 0,
        listsDestroyed = 0;
    std::vector<gvr::Sizei> descSizes;
    std::vector<int32_t> descSamples, descColors, descDepths;
    int64_t lastPoseTime = 0;
    int64_t now = 1000000000;
    float yaw = 0.0f; // radians about +y for the head pose
    // A failing sensor: the head pose's entry [spoilRow][spoilColumn] (all 16 when spoilRow is 4)
    // reads spoilValue while spoil is set.
    bool spoil = false;
    int spoilRow = 0, spoilColumn = 0;
    float spoilValue = 0.0f;
    gvr::Mat4f submittedPose = {};
    int image = 0;
    int frameToken = 0;
    bool transitionView = false;
    std::vector<bool> enableStatus;
};
FakeSdk g_Sdk;
char g_ContextToken, g_ChainToken;

gvr::Mat4f Identity()
{
    gvr::Mat4f m = {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

void* CreateContext(void*)
{
    ++g_Sdk.contexts;
    return g_Sdk.contextSucceeds ? &g_ContextToken : nullptr;
}
void DestroyContext(void** c)
{
    ++g_Sdk.destroyedContexts;
    *c = nullptr;
}
void InitGraphics(void*)
{
    ++g_Sdk.graphicsInits;
}
void Recommended(void*, void* list)
{
    FakeList* l = static_cast<FakeList*>(list);
    l->items[0].fov = gvr::Rectf{40.0f, 35.0f, 45.0f, 42.0f};
    l->items[1].fov = gvr::Rectf{35.0f, 40.0f, 44.0f, 43.0f};
    for (FakeViewport& v : l->items)
        v.source = gvr::Rectf{0.0f, 1.0f, 0.0f, 1.0f};
}
gvr::Sizei MaxSize(void*)
{
    return g_Sdk.maxSize;
}
bool Feature(void*, int32_t feature)
{
    return feature == gvr::kFeatureMultiview && g_Sdk.multiviewSupported;
}
void* CreateViewport(void*)
{
    ++g_Sdk.viewportsMade;
    return new FakeViewport();
}
void DestroyViewport(void** v)
{
    ++g_Sdk.viewportsDestroyed;
    delete static_cast<FakeViewport*>(*v);
    *v = nullptr;
}
gvr::Rectf GetSource(const void* v)
{
    return static_cast<const FakeViewport*>(v)->source;
}
void SetSource(void* v, gvr::Rectf r)
{
    static_cast<FakeViewport*>(v)->source = r;
}
gvr::Rectf GetFov(const void* v)
{
    return static_cast<const FakeViewport*>(v)->fov;
}
void SetBuffer(void* v, int32_t b)
{
    static_cast<FakeViewport*>(v)->buffer = b;
}
void SetLayer(void* v, int32_t l)
{
    static_cast<FakeViewport*>(v)->layer = l;
}
void* CreateList(void*)
{
    ++g_Sdk.listsMade;
    return new FakeList();
}
void DestroyList(void** l)
{
    ++g_Sdk.listsDestroyed;
    delete static_cast<FakeList*>(*l);
    *l = nullptr;
}
void GetItem(const void* l, size_t i, void* v)
{
    *static_cast<FakeViewport*>(v) = static_cast<const FakeList*>(l)->items[i];
}
void SetItem(void* l, size_t i, const void* v)
{
    static_cast<FakeList*>(l)->items[i] = *static_cast<const FakeViewport*>(v);
}
struct FakeDesc
{
    gvr::Sizei size{};
    int32_t samples = 0, color = -1, depth = -1, layers = 1;
};
void* CreateDesc(void*)
{
    ++g_Sdk.descsMade;
    return new FakeDesc();
}
void DestroyDesc(void** s)
{
    ++g_Sdk.descsDestroyed;
    delete static_cast<FakeDesc*>(*s);
    *s = nullptr;
}
void DescSize(void* s, gvr::Sizei size)
{
    static_cast<FakeDesc*>(s)->size = size;
}
void DescSamples(void* s, int32_t v)
{
    static_cast<FakeDesc*>(s)->samples = v;
}
void DescColor(void* s, int32_t v)
{
    static_cast<FakeDesc*>(s)->color = v;
}
void DescDepth(void* s, int32_t v)
{
    static_cast<FakeDesc*>(s)->depth = v;
}
void DescLayers(void* s, int32_t v)
{
    static_cast<FakeDesc*>(s)->layers = v;
}
void* CreateChain(void*, const void** descs, int32_t count)
{
    ++g_Sdk.swapChains;
    for (int32_t i = 0; i < count; ++i)
    {
        const FakeDesc* s = static_cast<const FakeDesc*>(descs[i]);
        g_Sdk.descSizes.push_back(s->size);
        g_Sdk.descSamples.push_back(s->samples);
        g_Sdk.descColors.push_back(s->color);
        g_Sdk.descDepths.push_back(s->depth);
    }
    return &g_ChainToken;
}
void DestroyChain(void** c)
{
    ++g_Sdk.destroyedSwapChains;
    *c = nullptr;
}
void* Acquire(void*)
{
    ++g_Sdk.acquires;
    if (g_Sdk.framesBeforeReady > 0)
    {
        --g_Sdk.framesBeforeReady;
        return nullptr;
    }
    return &g_Sdk.frameToken;
}
void Bind(void*, int32_t)
{
}
int32_t FramebufferOf(const void*, int32_t buffer)
{
    return 100 + g_Sdk.image * 10 + buffer;
}
void Submit(void** frame, const void*, gvr::Mat4f pose)
{
    ++g_Sdk.submits;
    g_Sdk.submittedPose = pose;
    g_Sdk.image = (g_Sdk.image + 1) % 3;
    *frame = nullptr;
}
int64_t Now()
{
    return g_Sdk.now;
}
gvr::Mat4f HeadPose(void*, int64_t time)
{
    g_Sdk.lastPoseTime = time;
    gvr::Mat4f m = Identity();
    m.m[0][0] = std::cos(g_Sdk.yaw);
    m.m[0][2] = std::sin(g_Sdk.yaw);
    m.m[2][0] = -std::sin(g_Sdk.yaw);
    m.m[2][2] = std::cos(g_Sdk.yaw);
    for (int i = 0; g_Sdk.spoil && i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (g_Sdk.spoilRow == 4 || (i == g_Sdk.spoilRow && j == g_Sdk.spoilColumn))
                m.m[i][j] = g_Sdk.spoilValue;
    return m;
}
gvr::Mat4f Neck(void*, gvr::Mat4f pose, float factor)
{
    pose.m[1][3] = -0.075f * factor;
    return pose;
}
void Pause(void*)
{
    ++g_Sdk.pauses;
}
void Resume(void*)
{
    ++g_Sdk.resumes;
}
void Refresh(void*)
{
    ++g_Sdk.refreshes;
}
void Recenter(void*)
{
    ++g_Sdk.recenters;
}
const char* Vendor(void*)
{
    return g_Sdk.vendor;
}
const char* Model(void*)
{
    return g_Sdk.model;
}
gvr::Mat4f EyeFromHead(void*, int32_t eye)
{
    gvr::Mat4f m = Identity();
    m.m[0][3] = eye == 0 ? 0.032f : -0.032f;
    return m;
}
gvr::Vec2f Distort(void*, int32_t, gvr::Vec2f p)
{
    ++g_Sdk.distortCalls;
    if (g_Sdk.diverge)
        return gvr::Vec2f{p.x * p.x * 40.0f + 3.0f, -p.y * 17.0f};
    const float dx = p.x - 0.5f, dy = p.y - 0.5f;
    const float r2 = dx * dx + dy * dy;
    const float f = 1.0f + g_Sdk.k1 * r2 + g_Sdk.k2 * r2 * r2;
    return gvr::Vec2f{0.5f + dx * f, 0.5f + dy * f};
}

template <typename F>
void Put(gvr::FunctionTable* t, gvr::TableIndex i, F f)
{
    t->entries[i] = reinterpret_cast<void*>(f);
}

bool LoadPlugin(gvr::FunctionTable* t, const char* name)
{
    if (!g_Sdk.loadSucceeds || std::strcmp(name, "gvr") != 0)
        return false;
    using namespace gvr;
    Put(t, kCreateContext, &CreateContext);
    Put(t, kDestroyContext, &DestroyContext);
    Put(t, kInitializeGraphics, &InitGraphics);
    Put(t, kGetRecommendedViewports, &Recommended);
    Put(t, kGetMaximumRenderTargetSize, &MaxSize);
    Put(t, kIsFeatureSupported, &Feature);
    Put(t, kCreateBufferViewport, &CreateViewport);
    Put(t, kDestroyBufferViewport, &DestroyViewport);
    Put(t, kGetViewportSourceRect, &GetSource);
    Put(t, kSetViewportSourceRect, &SetSource);
    Put(t, kGetViewportSourceFov, &GetFov);
    Put(t, kSetViewportSourceBuffer, &SetBuffer);
    Put(t, kSetViewportSourceLayer, &SetLayer);
    Put(t, kCreateViewportList, &CreateList);
    Put(t, kDestroyViewportList, &DestroyList);
    Put(t, kGetViewportListItem, &GetItem);
    Put(t, kSetViewportListItem, &SetItem);
    Put(t, kCreateBufferDesc, &CreateDesc);
    Put(t, kDestroyBufferDesc, &DestroyDesc);
    Put(t, kSetBufferDescSize, &DescSize);
    Put(t, kSetBufferDescSamples, &DescSamples);
    Put(t, kSetBufferDescColorFormat, &DescColor);
    Put(t, kSetBufferDescDepthStencilFormat, &DescDepth);
    Put(t, kSetBufferDescMultiviewLayers, &DescLayers);
    Put(t, kCreateSwapChain, &CreateChain);
    Put(t, kDestroySwapChain, &DestroyChain);
    Put(t, kAcquireFrame, &Acquire);
    Put(t, kBindFrameBuffer, &Bind);
    Put(t, kGetFrameFramebufferObject, &FramebufferOf);
    Put(t, kSubmitFrame, &Submit);
    Put(t, kGetTimeNow, &Now);
    Put(t, kGetHeadPoseAtTime, &HeadPose);
    Put(t, kApplyNeckModel, &Neck);
    Put(t, kPauseTracking, &Pause);
    Put(t, kResumeTracking, &Resume);
    Put(t, kRefreshViewerProfile, &Refresh);
    Put(t, kRecenterTracking, &Recenter);
    Put(t, kGetViewerVendor, &Vendor);
    Put(t, kGetViewerModel, &Model);
    Put(t, kGetEyeFromHeadMatrix, &EyeFromHead);
    Put(t, kComputeDistortedPoint, &Distort);
    return true;
}
void SetTransitionView(bool enable)
{
    g_Sdk.transitionView = enable;
}
void EnableStatus(bool enabled)
{
    g_Sdk.enableStatus.push_back(enabled);
}

bool g_Metal = false;
int g_Invalidations = 0;
int g_Sleeps = 0;
bool IsMetal()
{
    return g_Metal;
}
void Invalidate()
{
    ++g_Invalidations;
}
uint32_t AttachmentOf(int32_t framebuffer)
{
    return uint32_t(framebuffer) + 5000u;
}
void Sleep(double)
{
    ++g_Sleeps;
}

const VRIntegrationClass kIntegration = [] {
    VRIntegrationClass c;
    c.loadPlugin = &LoadPlugin;
    c.setEnableTransitionView = &SetTransitionView;
    c.onVRChangedEnableStatus = &EnableStatus;
    return c;
}();

class CardboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Sdk = FakeSdk();
        g_Metal = false;
        g_Invalidations = g_Sleeps = 0;
        CardboardGraphicsHooks hooks;
        hooks.rendererIsMetal = &IsMetal;
        hooks.invalidateState = &Invalidate;
        hooks.colorAttachmentOf = &AttachmentOf;
        hooks.sleepSeconds = &Sleep;
        SetCardboardGraphicsHooks(hooks);
        RegisterVRIntegrationClass(kVRIntegrationClassName, &kIntegration);
        std::memset(&info, 0, sizeof(info));
    }
    void TearDown() override
    {
        CardboardEvent(15, 0);
        RegisterVRIntegrationClass(kVRIntegrationClassName, nullptr);
        SetCardboardGraphicsHooks(CardboardGraphicsHooks());
        SetManagerPtr(kPlayerSettingsSlot, nullptr);
        if (player != nullptr)
            QUARN_DELETE(player, kMemManager);
    }
    PlayerSettings& Player()
    {
        if (player == nullptr)
        {
            player = QUARN_NEW(PlayerSettings, kMemManager)(kMemManager);
            SetManagerPtr(kPlayerSettingsSlot, player);
        }
        return *player;
    }
    VRDeviceInfo info;
    PlayerSettings* player = nullptr;
};

TEST(CardboardDescriptorTest, TheBuiltInRecord)
{
    VRDeviceDefinition d = MakeCardboardDescriptor();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&d);
    EXPECT_EQ(sizeof(d), 832u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes), "cardboard");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 64), "Cardboard");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 128), "gvr");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 192), "libprotobuf-java-nano");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 256), "quarngvr");
    int32_t count;
    std::memcpy(&count, bytes + 448, 4);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(bytes[781], 1);
    void* create;
    void* available;
    std::memcpy(&create, bytes + 792, 8);
    std::memcpy(&available, bytes + 800, 8);
    EXPECT_EQ(create, reinterpret_cast<void*>(&CreateCardboardDevice));
    ASSERT_NE(d.isPresent, nullptr);
    EXPECT_TRUE(d.isPresent());
    // Every byte outside the named fields is zero.
    size_t nonZero = 0;
    for (size_t i = 0; i < sizeof(d); ++i)
    {
        const bool named = i < 128 + 3 * 64 || (i >= 448 && i < 452) || i == 781 || (i >= 792 && i < 808);
        nonZero += !named && bytes[i] != 0;
    }
    EXPECT_EQ(nonZero, 0u);
}

class DescriptorRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetManagerPtr(kBuildSettingsSlot, &build);
        VRDeviceDefinitionList::InstallRegistrationInterface();
    }
    void TearDown() override { SetManagerPtr(kBuildSettingsSlot, nullptr); }
    VRDeviceRegistrationInterface* Interface()
    {
        return static_cast<VRDeviceRegistrationInterface*>(GetPluginInterfaces()->GetInterfaceSplit(
            0x3C1FEEFF22F14E65ULL, 0x80CCBA4F19682DF3ULL));
    }
    BuildSettings build{kMemDefault};
};

TEST_F(DescriptorRegistryTest, EnabledNamesInLowerCaseOnceEachAndTheRefreshEntry)
{
    build.enabledVRDevices.push_back(core::string("None"));
    build.enabledVRDevices.push_back(core::string("cardboard"));
    VRDeviceRegistrationInterface* registration = Interface();
    ASSERT_NE(registration, nullptr);
    ASSERT_NE(registration->RefreshDevice, nullptr);
    registration->RefreshDevice(); // no VR device: nothing happens

    EXPECT_STREQ(RegisterCardboardDevice(), "cardboard");
    const VRDeviceDefinition* found = VRDeviceDefinitionList::Find("CARDBOARD");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->displayName, "Cardboard");
    const int count = VRDeviceDefinitionList::GetCount();

    VRDeviceDefinition again = MakeCardboardDescriptor();
    std::memcpy(again.name, "Cardboard", 10);
    std::memcpy(again.displayName, "Second", 7);
    registration->RegisterDevice(&again);
    EXPECT_EQ(VRDeviceDefinitionList::GetCount(), count);
    EXPECT_STREQ(VRDeviceDefinitionList::Find("cardboard")->displayName, "Second");

    // A device the build does not enable is ignored; a name slot without a terminator is read
    // to its 64 bytes.
    VRDeviceDefinition other = MakeCardboardDescriptor();
    std::memcpy(other.name, "otherset", 9);
    registration->RegisterDevice(&other);
    EXPECT_EQ(VRDeviceDefinitionList::Find("otherset"), nullptr);
    VRDeviceDefinition unterminated = MakeCardboardDescriptor();
    std::memset(unterminated.name, 'Z', sizeof(unterminated.name));
    registration->RegisterDevice(&unterminated);
    EXPECT_EQ(VRDeviceDefinitionList::Find(std::string(64, 'z').c_str()), nullptr);
    build.enabledVRDevices.push_back(core::string(std::string(64, 'z').c_str()));
    registration->RegisterDevice(&unterminated);
    EXPECT_NE(VRDeviceDefinitionList::Find(std::string(64, 'Z').c_str()), nullptr);
    EXPECT_EQ(VRDeviceDefinitionList::GetCount(), count + 1);
}

TEST_F(CardboardTest, CreationFailuresLeaveNoContext)
{
    RegisterVRIntegrationClass(kVRIntegrationClassName, nullptr);
    EXPECT_FALSE(CreateCardboardDevice(&info));
    EXPECT_FALSE(GetCardboardState().exists);

    VRIntegrationClass mute; // answers no selector
    RegisterVRIntegrationClass(kVRIntegrationClassName, &mute);
    EXPECT_FALSE(CreateCardboardDevice(&info));
    EXPECT_FALSE(GetCardboardState().exists);

    RegisterVRIntegrationClass(kVRIntegrationClassName, &kIntegration);
    g_Sdk.loadSucceeds = false;
    EXPECT_FALSE(CreateCardboardDevice(&info));
    EXPECT_FALSE(GetCardboardState().exists);
    EXPECT_EQ(g_Sdk.contexts, 0);

    g_Sdk.loadSucceeds = true;
    g_Sdk.contextSucceeds = false;
    EXPECT_FALSE(CreateCardboardDevice(&info));
    EXPECT_FALSE(GetCardboardState().exists);
    EXPECT_EQ(g_Sdk.contexts, 1);
    EXPECT_EQ(info.eventCallback, nullptr);
    // Events without a context are ignored.
    CardboardEvent(14, 0);
    EXPECT_EQ(g_Sdk.recenters, 0);
    EXPECT_FALSE(CardboardTriggerQuery());
}

TEST_F(CardboardTest, CreationFillsTheDeviceRecord)
{
    Player().vrSettings.cardboard.enableTransitionView = true;
    Player().use32BitDisplayBuffer = true;
    ASSERT_TRUE(CreateCardboardDevice(&info));
    CardboardState s = GetCardboardState();
    ASSERT_TRUE(s.exists);
    EXPECT_TRUE(g_Sdk.transitionView);
    EXPECT_EQ(info.backEndHandle, &g_ContextToken);
    EXPECT_EQ(info.eventCallback, &CardboardEvent);
    EXPECT_EQ(info.renderEventCallback, &CardboardRenderEvent);
    EXPECT_EQ(info.updateNodes, &CardboardUpdateNodes);
    EXPECT_EQ(info.deviceInfo, &CardboardDeviceInfo);
    EXPECT_EQ(info.createEyeSurface, &CardboardEyeSurface);
    EXPECT_EQ(info.projection, &CardboardProjection);
    EXPECT_EQ(info.distortionMesh, &CardboardDistortionMesh);
    ASSERT_NE(info.releaseEyeSurface, nullptr);
    EXPECT_TRUE(info.releaseEyeSurface(0, 0, nullptr));
    EXPECT_FLOAT_EQ(info.renderScaleOffset, -0.3f);
    EXPECT_EQ(info.colorFormat, 0u);
    EXPECT_EQ(info.depthCode, 2u);
    EXPECT_EQ(info.trackNodes, 1);
    // The recommended fields of view, read once; the viewports made for it are gone again.
    EXPECT_FLOAT_EQ(s.fov[0][0], 40.0f);
    EXPECT_FLOAT_EQ(s.fov[1][3], 43.0f);
    EXPECT_EQ(g_Sdk.viewportsMade, g_Sdk.viewportsDestroyed);
    EXPECT_EQ(g_Sdk.listsMade, g_Sdk.listsDestroyed);
    EXPECT_EQ(s.deviceId, ComputeXXHash32("Fold One", 8, 0x8f37154bu));
    EXPECT_EQ(s.swapChainSamples, -1);

    // Shutdown destroys the SDK context; later events do nothing.
    CardboardEvent(15, 0);
    EXPECT_EQ(g_Sdk.destroyedContexts, 1);
    EXPECT_FALSE(GetCardboardState().exists);
    CardboardEvent(14, 0);
    EXPECT_EQ(g_Sdk.recenters, 0);

    // A viewer without a model gets the id 9; 16-bit colour is setting 4.
    g_Sdk.model = nullptr;
    Player().use32BitDisplayBuffer = false;
    ASSERT_TRUE(CreateCardboardDevice(&info));
    EXPECT_EQ(GetCardboardState().deviceId, 9u);
    EXPECT_EQ(info.colorFormat, 4u);
}

TEST_F(CardboardTest, DepthFormatsGiveTheirDepthSettings)
{
    const int32_t formats[] = {0, 1, 2, 5, -1};
    const uint32_t settings[] = {2, 1, 0, 3, 3};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(CardboardDepthSetting(formats[i]), settings[i]) << formats[i];
        Player().vrSettings.cardboard.depthFormat = formats[i];
        std::memset(&info, 0, sizeof(info));
        ASSERT_TRUE(CreateCardboardDevice(&info));
        EXPECT_EQ(info.depthCode, settings[i]) << formats[i];
        CardboardEvent(15, 0);
    }
    // The daydream variant reads its own group and never shows the transition view.
    Player().vrSettings.cardboard.enableTransitionView = true;
    Player().vrSettings.daydream.depthFormat = 1;
    ASSERT_TRUE(CreateDaydreamDevice(&info));
    EXPECT_EQ(info.depthCode, 1u);
    EXPECT_FALSE(g_Sdk.transitionView);
}

TEST_F(CardboardTest, EventsDriveTrackingScaleTriggerAndTheIntegrationClass)
{
    ASSERT_TRUE(CreateCardboardDevice(&info));
    CardboardEvent(0, 0);
    EXPECT_EQ(g_Sdk.lastPoseTime, g_Sdk.now + 50000000);
    EXPECT_FLOAT_EQ(GetCardboardState().headPose[1 * 4 + 3], -0.075f); // the neck model applied
    CardboardEvent(2, 0);
    EXPECT_EQ(g_Sdk.lastPoseTime, g_Sdk.now + 33000000);

    const float scale = 0.625f;
    uint32_t bits;
    std::memcpy(&bits, &scale, 4);
    CardboardEvent(4, intptr_t(bits));
    EXPECT_FLOAT_EQ(GetCardboardState().eyeTextureScale, 0.625f);
    EXPECT_TRUE(GetCardboardState().scaleChanged);
    CardboardEvent(2, 0);
    EXPECT_FALSE(GetCardboardState().scaleChanged);

    CardboardEvent(14, 0);
    EXPECT_EQ(g_Sdk.recenters, 1);
    CardboardEvent(10, 0);
    CardboardEvent(11, 0);
    EXPECT_EQ(g_Sdk.enableStatus, (std::vector<bool>{true, false}));

    CardboardEvent(16, 1);
    EXPECT_FALSE(CardboardTriggerQuery());
    CardboardEvent(16, 0);
    EXPECT_TRUE(CardboardTriggerQuery());
    EXPECT_FALSE(CardboardTriggerQuery());
    CardboardEvent(17, 0);
    CardboardEvent(99, 0);
    CardboardEvent(-1, 0);
    EXPECT_TRUE(GetCardboardState().exists);
}

TEST_F(CardboardTest, NodePosesFromTheEyeOffsetsAndTheHead)
{
    ASSERT_TRUE(CreateCardboardDevice(&info));
    VRNodeState nodes[4];
    CardboardUpdateNodes(nodes, 4);
    const char* names[4] = {"Left Eye", "Right Eye", "Center Eye", "Head"};
    for (uint32_t n = 0; n < 4; ++n)
    {
        EXPECT_STREQ(nodes[n].name, names[n]);
        EXPECT_EQ(nodes[n].type, n);
        EXPECT_EQ(nodes[n].trackingFlags, 3u);
        EXPECT_EQ(nodes[n].uniqueId, GetCardboardState().deviceId);
        EXPECT_EQ(nodes[n].tracked, 1);
    }
    // Identity head: the left eye sits 3.2 cm to the left, the right one to the right.
    EXPECT_NEAR(nodes[0].position[0], -0.032f, 1e-6f);
    EXPECT_NEAR(nodes[1].position[0], 0.032f, 1e-6f);
    EXPECT_NEAR(nodes[2].position[0], 0.0f, 1e-6f);
    EXPECT_NEAR(nodes[3].rotation[3], 1.0f, 1e-6f);

    // A head turned 90 degrees: the eyes' offsets turn with it, and the handedness flips z.
    g_Sdk.yaw = 3.14159265f / 2.0f;
    CardboardEvent(0, 0);
    CardboardUpdateNodes(nodes, 4);
    EXPECT_NEAR(nodes[0].position[2], 0.032f, 1e-5f);
    EXPECT_NEAR(nodes[1].position[2], -0.032f, 1e-5f);
    EXPECT_NEAR(nodes[0].position[1], 0.075f, 1e-5f);
    const float len = std::sqrt(nodes[2].rotation[0] * nodes[2].rotation[0] + nodes[2].rotation[1] * nodes[2].rotation[1] +
                                nodes[2].rotation[2] * nodes[2].rotation[2] + nodes[2].rotation[3] * nodes[2].rotation[3]);
    EXPECT_NEAR(len, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(nodes[2].rotation[1]), std::sqrt(0.5f), 1e-5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(nodes[3].position[i], nodes[2].position[i]);
}

TEST_F(CardboardTest, ProjectionsAndTheDeviceName)
{
    ASSERT_TRUE(CreateCardboardDevice(&info));
    const float d = 3.1415927f / 180.0f;
    struct Case
    {
        int32_t eye;
        float l, r, b, t;
    };
    const Case cases[] = {{0, 40, 35, 45, 42}, {1, 35, 40, 44, 43}, {2, 40, 40, 45, 42}};
    for (const Case& c : cases)
    {
        float out[16];
        ASSERT_TRUE(CardboardProjection(c.eye, out, 0.1f, 100.0f));
        Matrix4x4f expected;
        expected.SetFrustum(-std::tan(c.l * d) * 0.1f, std::tan(c.r * d) * 0.1f, -std::tan(c.b * d) * 0.1f,
                            std::tan(c.t * d) * 0.1f, 0.1f, 100.0f);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(out[i], expected.m_Data[i], 1e-5f) << c.eye << " " << i;
    }
    float out[16];
    EXPECT_FALSE(CardboardProjection(3, out, 0.1f, 100.0f));

    CardboardDeviceInfo(&info);
    EXPECT_STREQ(info.model, "Quarn Labs - Fold One");
    EXPECT_FLOAT_EQ(info.refreshRate, 60.0f);
    EXPECT_FLOAT_EQ(info.fieldOfView, 90.0f);
    EXPECT_NEAR(info.aspectRatio, std::tan(40.0f * d) / std::tan(45.0f * d), 1e-5f);
}

TEST_F(CardboardTest, DistortionMeshVerticesDistortToTheirTextureCoordinates)
{
    ASSERT_TRUE(CreateCardboardDevice(&info));
    std::vector<float> positions(10 * 10 * 2), uvs(10 * 10 * 2);
    std::vector<uint32_t> indices(9 * 9 * 6);
    VRDistortionMeshRequest request = {0, 10, 10, positions.data(), uvs.data(), indices.data()};
    CardboardDistortionMesh(&request);
    for (int v = 0; v < 100; ++v)
    {
        EXPECT_FLOAT_EQ(uvs[v * 2], float(v % 10) / 9.0f);
        EXPECT_FLOAT_EQ(uvs[v * 2 + 1], float(v / 10) / 9.0f);
        gvr::Vec2f distorted = Distort(nullptr, 0, gvr::Vec2f{positions[v * 2], positions[v * 2 + 1]});
        EXPECT_NEAR(distorted.x, uvs[v * 2], 0.001f) << v;
        EXPECT_NEAR(distorted.y, uvs[v * 2 + 1], 0.001f) << v;
    }
    // Cell (1, 1) of the grid: v = 11.
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 6), (std::vector<uint32_t>{11, 1, 0, 0, 10, 11}));

    std::vector<float> p2(8), t2(8);
    std::vector<uint32_t> i2(6);
    VRDistortionMeshRequest small = {1, 2, 2, p2.data(), t2.data(), i2.data()};
    CardboardDistortionMesh(&small);
    EXPECT_EQ(t2, (std::vector<float>{0, 0, 1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(i2, (std::vector<uint32_t>{3, 1, 0, 0, 2, 3}));
}

TEST_F(CardboardTest, NonConvergingDistortionStopsAfterTheCap)
{
    ASSERT_TRUE(CreateCardboardDevice(&info));
    g_Sdk.diverge = true;
    gvr::FunctionTable table = {};
    LoadPlugin(&table, "gvr");
    int steps = 0;
    gvr::Vec2f p = CardboardUndistort(table, nullptr, 0, gvr::Vec2f{0.9f, 0.1f}, &steps);
    EXPECT_EQ(steps, kCardboardDistortionMaxSteps);
    (void)p;
    // The whole mesh request returns too.
    std::vector<float> positions(4 * 4 * 2), uvs(4 * 4 * 2);
    std::vector<uint32_t> indices(3 * 3 * 6);
    VRDistortionMeshRequest request = {0, 4, 4, positions.data(), uvs.data(), indices.data()};
    g_Sdk.distortCalls = 0;
    CardboardDistortionMesh(&request);
    EXPECT_LE(g_Sdk.distortCalls, 16 * (kCardboardDistortionMaxSteps + 2));
}

TEST_F(CardboardTest, RenderEventsMakeTheSwapChainAndCycleFrames)
{
    g_Sdk.framesBeforeReady = 2;
    ASSERT_TRUE(CreateCardboardDevice(&info));
    CardboardRenderEvent(4, 0);
    EXPECT_EQ(g_Sdk.graphicsInits, 1);
    CardboardState s = GetCardboardState();
    EXPECT_EQ(s.eyeWidth, 800);
    EXPECT_EQ(s.height, 800);
    EXPECT_FALSE(s.sizeChanged);
    ASSERT_EQ(g_Sdk.swapChains, 1);
    // Without multiview two buffers, one per eye, at the per-eye size, 16-bit colour, no depth.
    ASSERT_EQ(g_Sdk.descSizes.size(), 2u);
    EXPECT_EQ(g_Sdk.descSizes[0].width, 800);
    EXPECT_EQ(g_Sdk.descColors[0], 1);
    EXPECT_EQ(g_Sdk.descDepths[1], 255);
    EXPECT_EQ(g_Sdk.descsMade, g_Sdk.descsDestroyed);

    // The engine asks for the eye textures of the three images: buffer 0 creates the chain at
    // the asked size and sample count once, and frames wait until the SDK has one.
    VREyeSurfaceRecord record = {};
    const int32_t values[4] = {800, 800, 0, 2};
    std::memcpy(record.surface, values, sizeof(values));
    record.eye = 0;
    record.bufferIndex = 0;
    CardboardEyeSurface(&record);
    EXPECT_EQ(g_Sdk.swapChains, 2);
    EXPECT_EQ(GetCardboardState().swapChainSamples, 2);
    EXPECT_EQ(g_Sleeps, 2);
    EXPECT_EQ(record.result, intptr_t(5000 + 100));
    record.eye = 1;
    CardboardEyeSurface(&record);
    EXPECT_EQ(record.result, intptr_t(5000 + 101));
    EXPECT_EQ(GetCardboardState().framebuffers[0], 100);

    // Render event 2 submits the held frame and binds the next image.
    const int submits = g_Sdk.submits;
    CardboardRenderEvent(2, 0);
    EXPECT_EQ(g_Sdk.submits, submits + 1);
    EXPECT_NE(GetCardboardState().frame, nullptr);

    // Pause and resume.
    CardboardRenderEvent(6, 1);
    EXPECT_TRUE(GetCardboardState().paused);
    EXPECT_EQ(g_Sdk.pauses, 1);
    CardboardRenderEvent(2, 0);
    EXPECT_EQ(g_Sdk.submits, submits + 1);
    CardboardRenderEvent(6, 0);
    EXPECT_FALSE(GetCardboardState().paused);
    EXPECT_EQ(g_Sdk.resumes, 1);
    EXPECT_EQ(g_Sdk.refreshes, 1);

    // A size change is reported at the next event 2 as a refresh of the device.
    g_Sdk.maxSize = gvr::Sizei{2000, 1000};
    CardboardRenderEvent(2, 0);
    EXPECT_TRUE(GetCardboardState().sizeChanged);
    CardboardEvent(2, 0);
    EXPECT_FALSE(GetCardboardState().sizeChanged);
    EXPECT_EQ(info.eyeWidth, 1000u);

    // Release: the held frame submitted, the chain and the viewports destroyed.
    CardboardRenderEvent(5, 0);
    EXPECT_EQ(GetCardboardState().swapChain, nullptr);
    EXPECT_EQ(GetCardboardState().frame, nullptr);
    EXPECT_EQ(g_Sdk.viewportsMade, g_Sdk.viewportsDestroyed);
    EXPECT_EQ(g_Sdk.listsMade, g_Sdk.listsDestroyed);
}

TEST_F(CardboardTest, MetalRendererGetsNoSwapChainAndNoEyeTexture)
{
    g_Metal = true;
    ASSERT_TRUE(CreateCardboardDevice(&info));
    EXPECT_NE(info.textureFlags & kVRTextureFlagArrayLayout, 0u);
    CardboardRenderEvent(4, 0);
    EXPECT_EQ(g_Sdk.graphicsInits, 0);
    EXPECT_EQ(g_Sdk.swapChains, 0);
    VREyeSurfaceRecord record = {};
    CardboardEyeSurface(&record);
    EXPECT_EQ(record.result, 0);
    EXPECT_EQ(g_Sdk.swapChains, 0);
}

TEST_F(CardboardTest, MultiviewWhenRequestedAndSupported)
{
    Player().m_StereoRenderingPath = 1;
    g_Sdk.multiviewSupported = true;
    ASSERT_TRUE(CreateCardboardDevice(&info));
    CardboardRenderEvent(4, 0);
    EXPECT_TRUE(GetCardboardState().multiview);
    ASSERT_EQ(g_Sdk.descSizes.size(), 1u);
    CardboardEvent(2, 0);
    EXPECT_NE(info.textureFlags & kVRTextureFlagArrayLayout, 0u);
    // Shutting down without a release frees the SDK's objects with the context.
    CardboardEvent(15, 0);
    EXPECT_EQ(g_Sdk.destroyedSwapChains, g_Sdk.swapChains);
    EXPECT_EQ(g_Sdk.viewportsMade, g_Sdk.viewportsDestroyed);
    EXPECT_EQ(g_Sdk.listsMade, g_Sdk.listsDestroyed);
}
// The VR module makes the cardboard device of its built-in descriptor when the build enables it.
class CardboardModuleTest : public vrtest::VRTest
{
protected:
    void SetUp() override
    {
        VRTest::SetUp();
        g_Sdk = FakeSdk();
        CardboardGraphicsHooks hooks;
        hooks.rendererIsMetal = &IsMetal;
        hooks.invalidateState = &Invalidate;
        hooks.colorAttachmentOf = &AttachmentOf;
        hooks.sleepSeconds = &Sleep;
        SetCardboardGraphicsHooks(hooks);
        RegisterVRIntegrationClass(kVRIntegrationClassName, &kIntegration);
        build.enabledVRDevices.push_back(core::string("cardboard"));
        build.enabledVRDevices.push_back(core::string("None"));
        SetManagerPtr(kBuildSettingsSlot, &build);
        SetupCommandLine(0, nullptr);
        VRModuleInitialize();
    }
    void TearDown() override
    {
        VRModuleCleanup();
        device = nullptr;
        SetManagerPtr(kBuildSettingsSlot, nullptr);
        RegisterVRIntegrationClass(kVRIntegrationClassName, nullptr);
        SetCardboardGraphicsHooks(CardboardGraphicsHooks());
        VRTest::TearDown();
    }
    BuildSettings build{kMemDefault};
};

TEST_F(CardboardModuleTest, TheModuleLoadsTheBuiltInDevice)
{
    VRModule::Get()->InitializeDevices();
    ASSERT_NE(VRDeviceDefinitionList::Find("cardboard"), nullptr);
    VRModule::Get()->EnsureDeviceEnabled();
    VRDevice* made = GetVRDevice();
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(VRModule::Get()->GetCurrentDeviceName(), "cardboard");
    EXPECT_TRUE(VRModule::Get()->IsDeviceEnabled());
    EXPECT_EQ(made->GetInfo().eventCallback, &CardboardEvent);
    EXPECT_TRUE(GetCardboardState().exists);
    // The render scale takes the device's offset.
    EXPECT_FLOAT_EQ(made->GetRenderScale(), 0.7f);
    const VRSplashSettings splash = CardboardSplashSettings();
    EXPECT_EQ(splash.followHeadMode, 0u);
    EXPECT_EQ(splash.loadFirstScene, 1);
    EXPECT_FLOAT_EQ(splash.displayDuration, 4.5f);
    EXPECT_FLOAT_EQ(splash.backgroundColor[1], 77.0f / 255.0f);
    EXPECT_FLOAT_EQ(splash.distance, 2.0f);
    EXPECT_FLOAT_EQ(splash.fadeDuration, 1.5f);
    EXPECT_EQ(splash.allowQuit, 1);
    // Unloading shuts the device down (event 15): the SDK context goes.
    VRModule::Get()->UnloadDevice();
    EXPECT_EQ(g_Sdk.destroyedContexts, 1);
    EXPECT_FALSE(GetCardboardState().exists);
}
// A head pose with numbers that are not finite (a sensor not settled, a fusion that failed):
// the device holds the last pose for the nodes, the eyes and the submitted frame, and follows
// the head again once the SDK answers a pose. The model: the head turned by the fake's yaw, with
// the neck model's 7.5 cm drop.
TEST_F(CardboardTest, AHeadPoseWithNumbersThatAreNotFiniteHoldsTheLastPose)
{
    struct Row
    {
        const char* what;
        int row, column;
        float value;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {"NaN in the rotation", 0, 0, nan},  {"NaN in the translation", 2, 3, nan},
        {"+inf in the rotation", 2, 0, inf}, {"-inf in the translation", 0, 3, -inf},
        {"every entry NaN", 4, 0, nan},      {"NaN in the last row", 3, 3, nan},
        // Finite numbers that are no rotation: the eyes would turn over or fall to the centre.
        {"every entry 0", 4, 0, 0.0f},       {"every entry 1", 4, 0, 1.0f},
    };
    auto leftEyeX = [](float yaw) { return -0.032f * std::cos(yaw); };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        g_Sdk = FakeSdk();
        ASSERT_TRUE(CreateCardboardDevice(&info));
        CardboardRenderEvent(4, 0);
        VREyeSurfaceRecord record = {};
        const int32_t values[4] = {800, 800, 0, 1};
        std::memcpy(record.surface, values, sizeof(values));
        CardboardEyeSurface(&record);
        VRNodeState nodes[4];
        auto frame = [&] {
            CardboardEvent(0, 0); // the early update's pose
            CardboardEvent(2, 0); // the render pose
            CardboardUpdateNodes(nodes, 4);
            CardboardRenderEvent(2, 0); // submits it
        };
        g_Sdk.yaw = 0.6f;
        frame();
        ASSERT_NEAR(nodes[0].position[0], leftEyeX(0.6f), 1e-5f);
        const gvr::Mat4f held = g_Sdk.submittedPose;
        g_Sdk.spoil = true;
        g_Sdk.spoilRow = row.row;
        g_Sdk.spoilColumn = row.column;
        g_Sdk.spoilValue = row.value;
        for (float yaw : {1.1f, 1.7f})
        {
            g_Sdk.yaw = yaw;
            frame();
            for (int n = 0; n < 4; ++n)
            {
                for (float v : nodes[n].position)
                    EXPECT_TRUE(std::isfinite(v)) << n;
                for (float v : nodes[n].rotation)
                    EXPECT_TRUE(std::isfinite(v)) << n;
            }
            EXPECT_NEAR(nodes[0].position[0], leftEyeX(0.6f), 1e-5f);
            EXPECT_NEAR(nodes[0].position[1], 0.075f, 1e-5f);
            const CardboardState state = GetCardboardState();
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                {
                    EXPECT_EQ(g_Sdk.submittedPose.m[i][j], held.m[i][j]) << i << j;
                    EXPECT_EQ(state.headPose[i * 4 + j], held.m[i][j]) << i << j;
                }
        }
        g_Sdk.spoil = false;
        g_Sdk.yaw = 2.3f;
        frame();
        EXPECT_NEAR(nodes[0].position[0], leftEyeX(2.3f), 1e-5f);
        EXPECT_NEAR(g_Sdk.submittedPose.m[0][2], std::sin(2.3f), 1e-6f);
        CardboardEvent(15, 0);
    }
}

} // namespace cardboardtests
