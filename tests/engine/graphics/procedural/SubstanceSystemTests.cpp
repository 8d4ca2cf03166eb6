// The procedural material system: its class hooks and worker, the hand-over of commands, the
// integration of results (40 a frame, then the device fence), WaitForAll, texture inputs served
// from textures (converted, unpacked, or opaque red with the messages) through the kit's own
// image requests, memory budgets, error replies and destruction while the worker waits.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/threads/Semaphore.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/UnpackNormalMap.h"
#include "engine/player/PlayerLoop.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"
#include "engine/graphics/device/threaded/GfxDeviceWorker.h"
#include "platform/proctexkit/ProcTexPackage.h"
#include "tests/engine/graphics/device/threaded/ThreadedTestSupport.h"
#include "tests/engine/graphics/procedural/ProceduralTestSupport.h"

namespace substancesystem_tests
{
using procedural_tests::ProceduralTest;

struct TestState
{
    int generated = 0;
    std::vector<int32_t> textureOf; // per material id order
    Semaphore entered;
    Semaphore served_;               // signalled once the request's bytes were copied
    std::vector<uint8_t> served;    // the bytes a texture request delivered
    int32_t requestTexture = 0;
    int32_t requestFormat = kTexFormatRGBA32;
    std::vector<uint64_t> budgets;
    SubstanceLinkedData* linked = nullptr;
    std::vector<uint32_t> outputs; // identifiers to compute
};
TestState* gState = nullptr;

ProceduralMaterial* ReturnAndFree(ProceduralMaterialData* record)
{
    const int32_t id = record->materialID;
    QUARN_DELETE(record, kMemSubstance);
    Object* o = FindObjectInInstanceIDMap(id);
    return o != nullptr ? static_cast<ProceduralMaterial*>(o) : nullptr;
}

// One 2 x 2 RGBA image for the record's first texture.
bool GenerateOne(ProceduralMaterialData& record)
{
    ++gState->generated;
    SubstanceOutputImage image{};
    image.buffer = QUARN_MALLOC(kMemSubstance, 16);
    std::memset(image.buffer, 0x40, 16);
    image.width = image.height = 2;
    image.mipmapCount = 1;
    GetSubstanceSystem()->GetJobOutputs()[record.textures[0].textureID] = image;
    return true;
}

bool RequestInput(ProceduralMaterialData& record)
{
    gState->entered.Signal();
    Image image(2, 2, gState->requestFormat);
    GetSubstanceSystem()->RequestTextureInput(record.materialID, gState->requestTexture, &image);
    const int bytes = image.GetRowBytes() * 2;
    gState->served.assign(image.GetImageData(), image.GetImageData() + bytes);
    gState->served_.Signal();
    return false;
}

class SubstanceSystemTest : public ProceduralTest
{
protected:
    void SetUp() override
    {
        ProceduralTest::SetUp();
        DestroySubstanceSystem();
        CreateSubstanceSystem();
        system = GetSubstanceSystem();
        ASSERT_NE(system, nullptr);
        state = new TestState;
        gState = state;
        GetProceduralMaterialHooks().returnData = &ReturnAndFree;
    }
    void TearDown() override
    {
        if (GetSubstanceSystem() != nullptr)
            GetSubstanceSystem()->WaitForAll();
        DestroySubstanceSystem();
        CreateSubstanceSystem();
        gState = nullptr;
        delete state;
        ProceduralTest::TearDown();
    }
    // A material with one texture and a worker record for it.
    ProceduralMaterialData* Record(ProceduralTexture** textureOut = nullptr)
    {
        ProceduralMaterial* m = Make<ProceduralMaterial>();
        ProceduralTexture* t = Make<ProceduralTexture>();
        t->SetOwningMaterial(m->GetInstanceID());
        ProceduralMaterialData* record = QUARN_NEW(ProceduralMaterialData, kMemSubstance)();
        record->materialID = m->GetInstanceID();
        ProceduralTextureDesc desc;
        desc.textureID = t->GetInstanceID();
        record->textures.push_back(desc);
        if (textureOut != nullptr)
            *textureOut = t;
        return record;
    }
    // The worker is asleep again once busy drops (it only drops after the whole batch).
    void WaitForWorker()
    {
        while (system->IsWorkerBusy())
            Thread::Sleep(0.0005);
    }
    SubstanceSystem* system = nullptr;
    TestState* state = nullptr;
};

TEST_F(SubstanceSystemTest, ClassHooksMakeTheSystemWithItsWorkerAndSlot)
{
    EXPECT_STREQ(system->GetWorkerThread().GetName(), "QuarnSubstanceThread");
    EXPECT_EQ(system->GetWorkerThread().GetPriority(), kLowPriority);
    EXPECT_TRUE(system->GetWorkerThread().IsRunning());
    // The core step of slot 83 updates the system once a frame.
    ASSERT_NE(GetCoreFrameHooks().updateProceduralMaterials, nullptr);
    EXPECT_FALSE(system->IsProcessing());
    // Nothing queued: returns without work.
    system->WaitForAll();
    EXPECT_EQ(device->inserted.load(), 0);
    // The loader's hooks reach the system.
    const PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    ASSERT_NE(hooks.proceduralMaterialsExist, nullptr);
    EXPECT_TRUE(hooks.proceduralMaterialsExist());
    EXPECT_FALSE(hooks.proceduralMaterialsPending());
    hooks.proceduralLoadStarted();
    EXPECT_EQ(system->GetStartedLoads(), 1);
    GetProceduralMaterialHooks().generate = &GenerateOne;
    ProceduralTexture* texture = nullptr;
    system->QueueGeneration(Record(&texture));
    EXPECT_TRUE(hooks.proceduralMaterialsPending());
    // Resources.Load's wait: generated data is in place and the fence was waited for.
    hooks.waitForProceduralMaterials();
    EXPECT_FALSE(system->IsProcessing());
    EXPECT_TRUE(texture->IsGenerated());
    EXPECT_EQ(device->waited.load(), 1);
    DestroySubstanceSystem();
    EXPECT_EQ(GetSubstanceSystem(), nullptr);
    EXPECT_FALSE(hooks.proceduralMaterialsExist());
    GetCoreFrameHooks().updateProceduralMaterials(); // without a system: nothing
    CreateSubstanceSystem();
    system = GetSubstanceSystem();
}

TEST_F(SubstanceSystemTest, FortyOneResultsNeedTwoUpdatesAndThenTheFence)
{
    GetProceduralMaterialHooks().generate = &GenerateOne;
    std::vector<ProceduralTexture*> textures;
    for (int i = 0; i < 41; ++i)
    {
        ProceduralTexture* t = nullptr;
        system->QueueGeneration(Record(&t));
        textures.push_back(t);
    }
    system->Update(false); // hands the 41 commands over
    WaitForWorker();
    EXPECT_EQ(state->generated, 41);
    system->Update(false); // replies: 41 results, 40 integrated
    EXPECT_EQ(system->GetOutputsWaiting(), 1);
    EXPECT_EQ(device->inserted.load(), 0);
    system->Update(false);
    EXPECT_EQ(system->GetOutputsWaiting(), 0);
    EXPECT_EQ(device->inserted.load(), 1);
    EXPECT_EQ(system->GetFencesWaiting(), 1);
    EXPECT_TRUE(system->IsProcessing());
    system->WaitForAll();
    EXPECT_EQ(device->waited.load(), 1);
    EXPECT_EQ(device->lastWaited.load(), 1);
    EXPECT_FALSE(system->IsProcessing());
    for (ProceduralTexture* t : textures)
    {
        EXPECT_TRUE(t->IsGenerated());
        ASSERT_NE(device->FindTexture(t->GetTextureID()), nullptr);
        EXPECT_EQ(device->FindTexture(t->GetTextureID())->data[3], 0x40);
    }
}

TEST_F(SubstanceSystemTest, OutputsOfDestroyedMaterialsAreFreedAndCommandsWaitForAnIdleWorker)
{
    GetProceduralMaterialHooks().generate = &GenerateOne;
    Semaphore gate;
    system->SetWorkerGateForTests(&gate);
    system->QueueGeneration(Record());
    system->Update(false);
    EXPECT_TRUE(system->IsWorkerBusy());
    ProceduralTexture* second = nullptr;
    system->QueueGeneration(Record(&second));
    system->Update(false); // busy: the second command stays queued
    gate.Signal();
    WaitForWorker();
    EXPECT_EQ(state->generated, 1);
    system->Update(false); // the first result and the hand-over of the second
    gate.Signal();
    WaitForWorker();
    EXPECT_EQ(state->generated, 2);
    // The second's material goes away before its result is integrated: nothing changes.
    DeleteObject(FindObjectInInstanceIDMap(second->GetOwningMaterial()));
    system->SetWorkerGateForTests(nullptr);
    system->Update(false);
    EXPECT_EQ(system->GetOutputsWaiting(), 0);
    EXPECT_FALSE(second->IsGenerated());
    gate.Signal();
    system->WaitForAll();
}

TEST_F(SubstanceSystemTest, ErrorRepliesNameTheMaterialOrInvalid)
{
    ProceduralMaterial* m = Make<ProceduralMaterial>();
    m->SetName("Moss");
    SubstanceCommand c;
    c.kind = kSubstanceCommandError;
    c.first = m->GetInstanceID();
    c.second = 5;
    c.image.buffer = const_cast<char*>("Failed to start substance computation");
    system->PostReply(c);
    c.first = 123456;
    system->PostReply(c);
    system->Update(false);
    EXPECT_EQ(log.Count("Failed to start substance computation Material(Moss) Error Code (5)"), 1);
    EXPECT_EQ(log.Count("Failed to start substance computation Material(INVALID) Error Code (5)"), 1);
    // Register: the handle's users.
    SubstanceCommand reg;
    reg.kind = kSubstanceCommandRegister;
    reg.pointer = reinterpret_cast<SubstanceHandle*>(0x10);
    reg.first = 77;
    system->PostReply(reg);
    system->Update(false);
    ASSERT_EQ(system->GetHandleUsers().count(reinterpret_cast<SubstanceHandle*>(0x10)), 1u);
    system->ForgetHandle(reinterpret_cast<SubstanceHandle*>(0x10));
}

struct InputCase
{
    const char* what;
    int32_t requestFormat;
    bool packed;
    bool noData;
};

TEST_F(SubstanceSystemTest, TextureInputsAreServedFlippedUnpackedOrRed)
{
    GetProceduralMaterialHooks().generate = &RequestInput;
    const InputCase cases[] = {
        {"RGBA from a readable texture", kTexFormatRGBA32, false, false},
        {"RGB24 from a packed normal map", kTexFormatRGB24, true, false},
        {"RGBA from a packed normal map", kTexFormatRGBA32, true, false},
        {"a texture without CPU data", kTexFormatRGBA32, false, true},
    };
    for (const InputCase& c : cases)
    {
        Texture2D* source = Make<Texture2D>();
        ASSERT_TRUE(source->InitTexture(2, 2, kTexFormatRGBA32, 0, 1, -1, 0));
        // Rows bottom-up: row 0 (17, 100, 33, 200) x 2, row 1 (1, 64, 2, 64) x 2.
        const uint8_t texels[16] = {17, 100, 33, 200, 17, 100, 33, 200, 1, 64, 2, 64, 1, 64, 2, 64};
        std::memcpy(source->GetImageData()->pixels, texels, 16);
        if (c.packed)
            source->SetUsageMode(3);
        if (c.noData)
        {
            source->SetIsReadable(false);
            source->UploadTexture();
        }
        state->requestTexture = source->GetInstanceID();
        state->requestFormat = c.requestFormat;
        state->served.clear();
        ProceduralMaterialData* record = Record();
        ProceduralMaterial* m = static_cast<ProceduralMaterial*>(FindObjectInInstanceIDMap(record->materialID));
        m->SetName("Bark");
        log.Clear();
        system->QueueGeneration(record);
        system->Update(false);
        state->entered.WaitForSignal();
        // Served by a later update; the worker waits meanwhile.
        do
            system->Update(false);
        while (!state->served_.WaitForSignalFor(1));
        system->WaitForAll();
        SCOPED_TRACE(c.what);
        if (c.noData)
        {
            const uint8_t red[4] = {255, 0, 0, 255};
            EXPECT_EQ(std::memcmp(state->served.data(), red, 4), 0);
            EXPECT_EQ(log.Count("ProceduralMaterial(Bark): Unexpected error (Texture input is not in RAM), try a reimport"),
                      1);
            continue;
        }
        // Flipped: the destination's first row is the source's last.
        uint8_t expected[16];
        std::memcpy(expected, texels + 8, 8);
        std::memcpy(expected + 8, texels, 8);
        if (c.packed)
            UnpackNormalMapPixels(expected, int32_t(4));
        if (c.requestFormat == kTexFormatRGB24)
        {
            ASSERT_EQ(state->served.size(), 12u);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(std::memcmp(&state->served[i * 3], &expected[i * 4], 3), 0) << i;
        }
        else
        {
            ASSERT_EQ(state->served.size(), 16u);
            EXPECT_EQ(std::memcmp(state->served.data(), expected, 16), 0);
        }
        EXPECT_TRUE(log.Entries().empty());
    }
}

// The kit's image request answered through the system: the test's texture-input hook stands in
// for the material's input slots.
Image* gSlotImage = nullptr;
SubstanceKitImage gSlotRecord{};

void ServeSlot(ProceduralMaterialData& record, uint32_t, SubstanceKitImageRequest* request)
{
    gSlotImage->ReformatImage(int32_t(request->width), int32_t(request->height), kTexFormatRGB24);
    GetSubstanceSystem()->RequestTextureInput(record.materialID, gState->requestTexture, gSlotImage);
    gSlotRecord.buffer = gSlotImage->GetImageData();
    gSlotRecord.width = uint16_t(request->width);
    gSlotRecord.height = uint16_t(request->height);
    gSlotRecord.pixelFormat = request->pixelFormat;
    request->image = gSlotRecord;
}

bool ComputeWithKit(ProceduralMaterialData& record)
{
    SubstanceSystem* s = GetSubstanceSystem();
    s->GetOutputMap().clear();
    s->GetOutputMap()[gState->outputs[0]] = record.textures[0];
    for (int i = 0; i < 5; ++i)
    {
        SubstanceSystem::OnBudget(gState->linked->handle);
        gState->budgets.push_back(substanceHandleMemoryBudget(gState->linked->handle));
    }
    substanceHandlePushOutputList(gState->linked->handle, 2, gState->outputs.data(), uint32_t(gState->outputs.size()), 0);
    substanceHandleCompute(gState->linked->handle, 0);
    substanceHandleFlush(gState->linked->handle);
    return true;
}

TEST_F(SubstanceSystemTest, KitImageRequestsReachTheKitConvertedAndOutputsTheirTextures)
{
    // A graph whose output is a constant multiplied by an RGB image input.
    proctexkit::Graph g;
    g.name = "mul";
    g.inputs.push_back(proctexkit::IntInput(1, "$outputsize", kSubstanceKitInputInt2, 1, 1));
    g.inputs.push_back(proctexkit::ImageInput(2, "detail"));
    proctexkit::Output o;
    o.identifier = 10;
    o.nodes.push_back(proctexkit::ConstantNode(255, 255, 128, 255));
    o.nodes.push_back(proctexkit::MultiplyNode(2, kSubstanceKitRGB8));
    proctexkit::Output unmapped;
    unmapped.identifier = 0xAB;
    unmapped.nodes.push_back(proctexkit::ConstantNode(1, 1, 1, 1));
    g.outputs = {o, unmapped};
    proctexkit::Package p;
    p.graphs.push_back(g);
    std::vector<uint8_t> bytes;
    proctexkit::WritePackage(p, bytes);
    SubstanceLinkerContext* lc = nullptr;
    SubstanceLinkerHandle* lh = nullptr;
    ASSERT_EQ(substanceLinkerContextCreate(&lc, kSubstanceLinkerVersion, kSubstanceLinkerTarget), 0);
    ASSERT_EQ(substanceLinkerHandleCreate(&lh, lc), 0);
    ASSERT_EQ(substanceLinkerHandlePushAssemblyMemory(lh, bytes.data(), bytes.size()), 0);
    const void* blob = nullptr;
    size_t size = 0;
    ASSERT_EQ(substanceLinkerHandleLink(lh, &blob, &size), 0);
    SubstanceLinkedData linked;
    ASSERT_EQ(substanceHandleInit(&linked.handle, system->GetContext(), blob, size, nullptr), 0);
    substanceLinkerHandleFree(lh);
    substanceLinkerContextFree(lc);
    state->linked = &linked;
    state->outputs = {10, 0xAB};

    Texture2D* source = Make<Texture2D>();
    ASSERT_TRUE(source->InitTexture(2, 2, kTexFormatRGBA32, 0, 1, -1, 0));
    const uint8_t texels[16] = {0, 200, 0, 255, 0, 200, 0, 255, 0, 100, 0, 128, 0, 100, 0, 128};
    std::memcpy(source->GetImageData()->pixels, texels, 16);
    source->SetUsageMode(3); // packed normal map: unpacked before the kit sees it
    state->requestTexture = source->GetInstanceID();
    Image slot;
    gSlotImage = &slot;
    GetProceduralMaterialHooks().applyTextureInput = &ServeSlot;
    GetProceduralMaterialHooks().generate = &ComputeWithKit;
    ProceduralTexture* texture = nullptr;
    ProceduralMaterialData* record = Record(&texture);
    record->linkedData = &linked;
    log.Clear();
    system->QueueGeneration(record);
    system->WaitForAll();

    // Budgets climb 128 MiB, 256 MiB, 0 and stay.
    const std::vector<uint64_t> budgets = {0x8000000ull, 0x10000000ull, 0, 0, 0};
    EXPECT_EQ(state->budgets, budgets);
    EXPECT_EQ(log.Count("Received Substance output 000000ab with no associated texture"), 1);
    ASSERT_TRUE(texture->IsGenerated());
    const RecordingGfxDevice::CpuTexture* tex = device->FindTexture(texture->GetTextureID());
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(tex->width, 2);
    // Source rows flipped, unpacked (red = alpha, blue rebuilt), converted to RGB for the kit,
    // then multiplied by (255, 255, 128) with an opaque alpha.
    uint8_t unpacked[16];
    std::memcpy(unpacked, texels + 8, 8);
    std::memcpy(unpacked + 8, texels, 8);
    UnpackNormalMapPixels(unpacked, int32_t(4));
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t* got = tex->data + i * 4;
        EXPECT_EQ(got[0], unpacked[i * 4 + 0]) << i;
        EXPECT_EQ(got[1], unpacked[i * 4 + 1]) << i;
        EXPECT_EQ(got[2], uint8_t((uint32_t(unpacked[i * 4 + 2]) * 128 + 127) / 255)) << i;
        EXPECT_EQ(got[3], 255) << i;
    }
    system->ForgetHandle(linked.handle);
    substanceHandleFree(linked.handle);
    gSlotImage = nullptr;
}

TEST_F(SubstanceSystemTest, DestructionAnswersAWaitingComputationWithRed)
{
    GetProceduralMaterialHooks().generate = &RequestInput;
    Texture2D* source = Make<Texture2D>();
    ASSERT_TRUE(source->InitTexture(2, 2, kTexFormatRGBA32, 0, 1, -1, 0));
    state->requestTexture = source->GetInstanceID();
    // Held at the gate until the update that hands the batch over has returned: that update
    // serves requests too, and must find none.
    Semaphore gate;
    system->SetWorkerGateForTests(&gate);
    system->QueueGeneration(Record());
    system->Update(false);
    gate.Signal();
    state->entered.WaitForSignal();
    system->SetWorkerGateForTests(nullptr);
    // No update serves the request: the destruction must, or it would never return.
    DestroySubstanceSystem();
    ASSERT_EQ(state->served.size(), 16u);
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(state->served.data(), red, 4), 0);
    CreateSubstanceSystem();
    system = GetSubstanceSystem();
}

// A kit handle of a one-output graph, linked for the system's context.
SubstanceHandle* FlatHandle(SubstanceSystem* system)
{
    proctexkit::Graph g;
    g.name = "flat";
    g.inputs.push_back(proctexkit::IntInput(1, "$outputsize", kSubstanceKitInputInt2, 1, 1));
    proctexkit::Output o;
    o.identifier = 10;
    o.nodes.push_back(proctexkit::ConstantNode(1, 2, 3, 4));
    g.outputs = {o};
    proctexkit::Package p;
    p.graphs.push_back(g);
    std::vector<uint8_t> bytes;
    proctexkit::WritePackage(p, bytes);
    SubstanceLinkerContext* lc = nullptr;
    SubstanceLinkerHandle* lh = nullptr;
    SubstanceHandle* handle = nullptr;
    const void* blob = nullptr;
    size_t size = 0;
    if (substanceLinkerContextCreate(&lc, kSubstanceLinkerVersion, kSubstanceLinkerTarget) == 0 &&
        substanceLinkerHandleCreate(&lh, lc) == 0 && substanceLinkerHandlePushAssemblyMemory(lh, bytes.data(), bytes.size()) == 0 &&
        substanceLinkerHandleLink(lh, &blob, &size) == 0)
        substanceHandleInit(&handle, system->GetContext(), blob, size, nullptr);
    if (lh != nullptr)
        substanceLinkerHandleFree(lh);
    if (lc != nullptr)
        substanceLinkerContextFree(lc);
    return handle;
}

bool SwitchToTheRecordsBudget(ProceduralMaterialData& record)
{
    GetSubstanceSystem()->SwitchBudget(*record.linkedData);
    gState->budgets.push_back(substanceHandleMemoryBudget(record.linkedData->handle));
    return false;
}

ProceduralMaterial* ReturnReleasing(ProceduralMaterialData* record)
{
    record->ReleaseReferences();
    QUARN_DELETE(record, kMemSubstance);
    return nullptr;
}

// The worker takes the budget holder (a material's linked data) to lower its budget while the
// main thread destroys that material: the record outlives the worker's use of it, and then goes.
TEST_F(SubstanceSystemTest, AMaterialDestroyedWhileTheWorkerSwitchesTheBudgetAwayFromItOutlivesTheSwitch)
{
    GetProceduralMaterialHooks().generate = &SwitchToTheRecordsBudget;
    GetProceduralMaterialHooks().returnData = &ReturnReleasing;
    ProceduralMaterial* a = Make<ProceduralMaterial>();
    ProceduralMaterial* b = Make<ProceduralMaterial>();
    for (ProceduralMaterial* m : {a, b})
    {
        SubstanceLinkedData* linked = SubstanceLinkedData::Create();
        linked->handle = FlatHandle(system);
        ASSERT_NE(linked->handle, nullptr);
        m->GetData().linkedData = linked;
    }
    SubstanceLinkedData* first = a->GetData().linkedData;
    system->QueueGeneration(system->MakeWorkerCopy(*a));
    system->WaitForAll();
    ASSERT_EQ(system->GetBudgetHolder(), first);
    EXPECT_EQ(first->referenceCount.load(), 2); // the material's and the holder's

    Semaphore entered, gate;
    system->SetBudgetSwitchSeamForTests(&entered, &gate);
    system->QueueGeneration(system->MakeWorkerCopy(*b));
    system->Update(false);
    entered.WaitForSignal();
    // The worker holds `first`, taken from the holder, and has not set its budget yet.
    EXPECT_EQ(system->GetBudgetHolder(), nullptr);
    DeleteObject(a);
    // Records made now would take the place of the one the worker holds, had it been freed: the
    // worker would then read their empty handle.
    std::vector<SubstanceLinkedData*> fillers;
    for (int i = 0; i < 16; ++i)
        fillers.push_back(SubstanceLinkedData::Create());
    gate.Signal();
    system->WaitForAll();
    system->SetBudgetSwitchSeamForTests(nullptr, nullptr);
    for (SubstanceLinkedData* filler : fillers)
        filler->Release();
    EXPECT_EQ(system->GetBudgetHolder(), b->GetData().linkedData);
    EXPECT_EQ(b->GetData().linkedData->referenceCount.load(), 2);
    EXPECT_FALSE(log.Contains("Failed to set substance memory budget"));
    EXPECT_FALSE(log.Contains("Failed to update substance memory budget"));
    // Both generations ran with the computing budget (the first step).
    ASSERT_EQ(state->budgets.size(), 2u);
    EXPECT_EQ(state->budgets[0], state->budgets[1]);
    EXPECT_GT(state->budgets[1], 1u);
    // Without a switch under way, the last material's release takes the holder's reference too.
    DeleteObject(b);
    EXPECT_EQ(system->GetBudgetHolder(), nullptr);
}

TEST_F(SubstanceSystemTest, ReleaseHandleWaitsForABusyWorker)
{
    GetProceduralMaterialHooks().generate = &GenerateOne;
    Semaphore gate;
    system->SetWorkerGateForTests(&gate);
    system->QueueGeneration(Record());
    system->Update(false);
    ASSERT_TRUE(system->IsWorkerBusy());
    const int32_t before = system->GetPendingCommands();
    // A null handle is refused by the kit; only the posting matters here.
    system->ReleaseHandle(nullptr);
    EXPECT_EQ(system->GetPendingCommands(), before + 1);
    system->SetWorkerGateForTests(nullptr);
    gate.Signal();
    system->WaitForAll();
    EXPECT_FALSE(system->IsProcessing());
}

// A client without a render thread passes its fences only on the thread that records (the main
// thread): the worker's wait on the integration fence blocks until that thread lets the client
// replay. WaitForAll, spinning on the main thread, has to be that chance. A watchdog ends the
// program when the wait does not return.
Semaphore* gFenceWaitEntered = nullptr;
void NoteFenceWaitEntered()
{
    gFenceWaitEntered->Signal();
}

TEST_F(SubstanceSystemTest, WaitForAllPassesTheFenceTheWorkerWaitsOnWithAClientWithoutRenderThread)
{
    DestroyGfxDevice();
    GfxModuleHooks hooks = GetGfxModuleHooks();
    FillGfxDeviceClientModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
    SetGfxThreadingMode(kGfxThreadingModeMultiThreaded);
    GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(InitializeGfxDevice(kGfxCreateNoWorkerThread));
    ASSERT_NE(client, nullptr);
    ASSERT_NE(client->GetWorker(), nullptr);
    ASSERT_EQ(client->GetWorker()->GetThread(), nullptr);
    Semaphore entered;
    gFenceWaitEntered = &entered;
    GfxDeviceClient::SetOtherThreadFenceWaitHookForTests(&NoteFenceWaitEntered);

    GetProceduralMaterialHooks().generate = &GenerateOne;
    ProceduralTexture* texture = nullptr;
    system->QueueGeneration(Record(&texture));
    system->Update(false); // hands the generation over
    WaitForWorker();
    system->Update(false); // integrates the result and issues the fence
    ASSERT_EQ(system->GetFencesWaiting(), 1);
    system->Update(false); // hands the fence over
    {
        threaded_tests::HangWatchdog watchdog("the worker's fence wait", 60);
        entered.WaitForSignal(); // the worker waits on the fence, nothing has passed it
    }
    EXPECT_EQ(client->GetWorker()->GetCompletedFence(), 0u);
    {
        threaded_tests::HangWatchdog watchdog("WaitForAll with the worker on a fence", 60);
        system->WaitForAll();
    }
    GfxDeviceClient::SetOtherThreadFenceWaitHookForTests(nullptr);
    gFenceWaitEntered = nullptr;
    EXPECT_FALSE(system->IsProcessing());
    EXPECT_EQ(system->GetFencesWaiting(), 0);
    EXPECT_EQ(client->GetWorker()->GetCompletedFence(), 1u);
    EXPECT_TRUE(texture->IsGenerated());
}
int gDestroyedRecords = 0;
void CountAndDestroy(ProceduralMaterialData* record)
{
    ++gDestroyedRecords;
    record->ReleaseReferences();
    QUARN_DELETE(record, kMemSubstance);
}

// The system's end (the client's end right after a frame that queued work) frees the worker
// copies its queues still carry, wherever they wait: queued for the worker (a generation, a
// release, a link), handed back in the replies (a generation's return), held by the worker's
// pack list. Each row's records are all destroyed, once.
TEST_F(SubstanceSystemTest, DestructionFreesTheRecordsItsQueuesStillCarry)
{
    struct Case
    {
        const char* where;
        int records;
    };
    const Case cases[] = {{"to the worker", 4}, {"in the replies", 1}, {"in the pack list", 2}};
    ProceduralMaterialHooks& hooks = GetProceduralMaterialHooks();
    const ProceduralMaterialHooks saved = hooks;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        hooks.destroyData = &CountAndDestroy;
        hooks.generate = &GenerateOne;
        gDestroyedRecords = 0;
        auto post = [&](int32_t kind) {
            SubstanceCommand command;
            command.kind = kind;
            command.pointer = Record();
            system->PostToWorker(command);
        };
        if (std::strcmp(c.where, "to the worker") == 0)
        {
            system->QueueGeneration(Record());
            system->QueueGeneration(Record());
            post(kSubstanceCommandReleaseData);
            system->QueueForLinking(Record());
        }
        else if (std::strcmp(c.where, "in the replies") == 0)
        {
            system->QueueGeneration(Record());
            system->Update(false); // handed over; the return and the output wait in the replies
            WaitForWorker();
            EXPECT_EQ(state->generated, 1);
        }
        else
        {
            // Added to the pack list without a link request: the worker keeps them.
            post(kSubstanceCommandAddToPackList);
            post(kSubstanceCommandAddToPackList);
            system->Update(false);
            WaitForWorker();
        }
        DestroySubstanceSystem();
        EXPECT_EQ(gDestroyedRecords, c.records);
        hooks = saved;
        CreateSubstanceSystem();
        system = GetSubstanceSystem();
        GetProceduralMaterialHooks().returnData = &ReturnAndFree;
        state->generated = 0;
    }
}
} // namespace substancesystem_tests
