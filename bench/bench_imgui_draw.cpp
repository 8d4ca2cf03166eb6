// The immediate-mode GUI's repaint: one OnGUI behaviour drawing 250 labels and 250 buttons
// through the dispatcher (state selection, control ids, content placement, the text cache, the
// clip-texture rectangle per style) against a hand loop making the same GUI texture draws and
// text-mesh draws from precomputed rectangles and generators. Both run on the OpenGL ES device
// (llvmpipe, 256 x 256 back buffer) with the clip shaders of the GUI drawing tests; the
// comparison times both sides in the same run and reports the ratio.
#include "bench/BenchPrograms.h"

#include "BenchPair.h"
#include "BenchSkip.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/threads/Thread.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIMaterials.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/GUIStyle.h"
#include "engine/imgui/IMGUIModule.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SetupCoroutine.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/layout/TextComponents.h"
#include "engine/text/layout/TextRenderingModule.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "tools/sample/SampleGUIClipShaders.h"

namespace bench_imgui_draw
{
const int kControls = 500;
const int kMostControls = 4 * kControls;
const int kSize = 256;

struct Control
{
    Rectf rect;
    bool button;
    GUIContentRecord content;
};

struct Scene
{
    bool ok = false;
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    Texture2D* background = nullptr;
    TextRendering::Font* font = nullptr;
    GUIStyle label, button;
    std::vector<Control> controls;
    // The controls a repaint draws: the first `drawn` (a case's size).
    size_t drawn = kControls;
    ManagedBehaviour* behaviour = nullptr;
};
Scene& Get();

class Painter : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Painter)
public:
    void OnGUI()
    {
        Scene& s = Get();
        DisplayGUIState& state = GetCurrentGUIState();
        for (size_t i = 0; i < s.drawn; ++i)
        {
            const Control& c = s.controls[i];
            if (c.button)
                DoButton(state, c.rect, c.content, s.button);
            else
                DoLabel(state, c.rect, c.content, s.label);
        }
    }
};

void RegisterBench(managed::Image& image)
{
    managed::ClassBuilder<Painter>(image, "Bench", "GUIPainter")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("OnGUI", &Painter::OnGUI);
}

class BenchScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kSize; }
    int32_t GetHeight() override { return kSize; }
};
ScreenManager* MakeScreen()
{
    return QUARN_NEW(BenchScreen, kMemDefault)();
}

Shader* ReadShader(const std::string& path, long long localID, ScriptMapper& mapper)
{
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    Shader* shader = static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
    bool read = false;
    if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID))
    {
        file->ReadObject(localID, false, *shader);
        read = true;
    }
    file->Release();
    if (!read)
        return nullptr;
    shader->PostLoad(0);
    mapper.AddShader(shader);
    return shader;
}

GUIContentRecord Text(const std::string& ascii)
{
    GUIContentRecord c;
    for (char ch : ascii)
        c.text.push_back(uint16_t(ch));
    return c;
}

bool Build(Scene& s)
{
    if (!headlessgles::IsAvailable())
        return false;
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetTransformClassImplementations();
    RegisterScriptingNativeClasses();
    RegisterManagedBehaviourNativeClass();
    RegisterShaderClasses();
    RegisterTextureClasses();
    RegisterMeshClass();
    TextRendering::RegisterFontClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    InstallNamedObjectTransfers();
    if (GetFileSystemPointer() == nullptr)
        CreateFileSystem();
    CreateAsyncReadManager();
    CreatePersistentManager();
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    if (!ShaderKeywords::IsInitialized())
        ShaderKeywords::Initialize();
    if (GetShaderTagCount() == 0)
        InitShaderTags();
    managed::Initialize("Quarn Domain");
    QuarnEngine::RegisterQuarnEngineApiClasses();
    QuarnEngine::RegisterScriptingApiFoundations();
    QuarnEngine::RegisterCoroutine();
    QuarnEngine::RegisterSetupCoroutine();
    managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterBench);
    ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
    BuildCoreScriptingClasses();
    ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
        Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
    manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll")};
    manager->PostLoad(0);
    if (Painter::StaticClass() == nullptr)
        RegisterBench(*managed::GetOrCreateImage("QuarnEngine.dll"));
    CreateManagedScriptForClass(Painter::StaticClass());
    GetMessageHandler().ResolveCallbacks();
    if (!BehaviourManagersExist())
        CreateBehaviourManagers();

    char folder[] = "/tmp/benchimguiXXXXXX";
    if (mkdtemp(folder) == nullptr || !samplecontent::WriteSampleGUIClipShaders(folder))
        return false;
    const std::string path = std::string(folder) + "/" + samplecontent::kSampleGUIClipShadersFile;
    CreateTextureIdMap();
    headlessgles::Install();
    GfxModuleHooks hooks;
    FillDynamicVBOModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
    RegisterGLESDevice();
    s.device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
    if (s.device == nullptr)
        return false;
    GlobalShaderState::Create();
    s.backBuffer = headlessgles::CreateBackBuffer(*s.device, kSize, kSize);
    GetScreenManagerHooks().createPlatformScreenManager = &MakeScreen;
    CreateScreenManager();
    ScriptMapper* mapper =
        static_cast<ScriptMapper*>(Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerPtr(kScriptMapperSlot, mapper);
    for (const samplecontent::SampleShader& shader : samplecontent::SampleGUIClipShaders())
    {
        Shader* read = ReadShader(path, shader.localID, *mapper);
        if (read == nullptr || !read->IsSupported())
            return false;
    }
    unlink(path.c_str());
    rmdir(folder);

    InitializeIMGUIModule();
    TextRendering::InitializeTextRenderingModule();
    s.background = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    s.background->Reset();
    if (!s.background->InitTexture(8, 8, kTexFormatRGBA32, 0, 1, 1, 0))
        return false;
    s.background->UpdateImageDataDontTouchMipmap();
    s.font = static_cast<TextRendering::Font*>(Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
    s.font->Reset();
    s.font->SetFontSize(12);
    s.font->Impl().m_ConvertCase = -2;
    Texture2D* glyphs = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    glyphs->Reset();
    s.font->SetTexture(PPtr<Texture>(glyphs));
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return false;
    s.font->Impl().m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
    s.font->Impl().m_FontNames.push_back(core::string("DejaVu Sans"));
    s.font->PostLoad(kDidLoadFromDisk);

    s.label.font = s.button.font = s.font->GetInstanceID();
    s.label.states[kGUIStateNormal].textColor = ColorRGBAf(1, 1, 1, 1);
    s.button.states[kGUIStateNormal].textColor = ColorRGBAf(0, 0, 0, 1);
    s.button.states[kGUIStateNormal].background = s.background->GetInstanceID();
    s.button.border = RectOffset{2, 2, 2, 2};
    s.button.alignment = 4;
    // Past the first 500 the controls repeat their places (each drawn alike).
    for (int i = 0; i < kMostControls; ++i)
    {
        const int place = i % kControls;
        Control c;
        c.rect = Rectf(float((place % 10) * 25), float((place / 10) * 5), 24, 14);
        c.button = (i % 2) == 1;
        c.content = Text((c.button ? "Button " : "Label ") + std::to_string(i));
        s.controls.push_back(c);
    }
    GameObject* go = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(go);
    go->SetName("painter");
    go->SetSelfActive(false);
    s.behaviour = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    go->AddComponentInternal(s.behaviour);
    s.behaviour->SetClass(Painter::StaticClass(), nullptr);
    s.behaviour->SetUseGUILayout(false);
    go->Activate();
    return true;
}

Scene& Get()
{
    static Scene scene;
    static bool built = false;
    if (!built)
    {
        built = true;
        scene.ok = Build(scene);
    }
    return scene;
}

// The hand loop's inputs: per control the background rectangle (buttons) and the text's
// generator with its origin, as the repaint computes them.
struct HandDraw
{
    bool background;
    Rectf rect;
    TextRendering::GeneratedTextMesh* generator;
    Vector2f origin;
};

std::vector<HandDraw> Precompute(Scene& s)
{
    std::vector<HandDraw> draws;
    DisplayGUIState& state = GetGUIState(0);
    for (size_t i = 0; i < s.drawn; ++i)
    {
        const Control& c = s.controls[i];
        const GUIStyle& style = c.button ? s.button : s.label;
        HandDraw d;
        d.background = c.button;
        d.rect = c.rect;
        d.generator = style.RequestText(c.rect, c.content, ColorRGBA32(style.states[0].textColor));
        GUIStyle::ContentLayout layout;
        style.LayoutContent(style.PaddedRect(c.rect), d.generator->GetTextWidth(), d.generator->GetTextHeight(), 0, 0,
                            layout);
        d.origin = Vector2f(layout.textRect.x + AnchorFactorX(style.alignment) * layout.textRect.width, layout.textRect.y);
        draws.push_back(d);
    }
    (void)state;
    return draws;
}

void HandLoop(Scene& s, const std::vector<HandDraw>& draws)
{
    GfxDevice& device = *s.device;
    Material* clip = GetGUIClipMaterial();
    Material* text = GetGUIClipTextMaterial();
    static const int32_t colorID = FastPropertyName::FromName("_Color");
    static const int32_t mainTexID = FastPropertyName::FromName("_MainTex");
    GlobalShaderState& globals = *GlobalShaderState::Get();
    const Matrix4x4f savedView = device.GetViewMatrix();
    for (const HandDraw& d : draws)
    {
        if (d.background)
            DrawGUITexture(d.rect, s.background, 2, 2, 2, 2, ColorRGBA32(255, 255, 255, 255), clip, 1.0f, -1);
        text->SetColor(colorID, Vector4f(1, 1, 1, 1));
        text->SetTexture(mainTexID, s.font->GetTexturePtr());
        Matrix4x4f view;
        view.SetTranslate(Vector3f(d.origin.x, d.origin.y, 0));
        device.SetViewMatrix(view);
        if (text->SetPass(0, globals) >= 0)
            TextRendering::DrawTextMesh(device, *d.generator->mesh);
        device.SetViewMatrix(savedView);
    }
}

void Frame(Scene& s)
{
    s.device->SignalDynamicVBOFrame(DynamicVBO::GetMainFrameNumber());
}

void BM_RepaintThroughDispatcherVsHandLoop(benchmark::State& state)
{
    Scene& s = Get();
    if (!s.ok)
    {
        BenchSkip(state, "no OpenGL ES device or GUI shaders");
        return;
    }
    s.drawn = size_t(state.range(0));
    RepaintDisplay(0); // warms the text cache and the glyph texture
    const std::vector<HandDraw> draws = Precompute(s);
    double gui = 0, hand = 0;
    for (auto _ : state)
    {
        auto a = std::chrono::steady_clock::now();
        RepaintDisplay(0);
        s.device->FinishRendering();
        auto b = std::chrono::steady_clock::now();
        HandLoop(s, draws);
        s.device->FinishRendering();
        auto c = std::chrono::steady_clock::now();
        Frame(s);
        gui += std::chrono::duration<double>(b - a).count();
        hand += std::chrono::duration<double>(c - b).count();
    }
    state.counters["gui_ms"] = 1000.0 * gui / double(state.iterations());
    state.counters["hand_ms"] = 1000.0 * hand / double(state.iterations());
    BenchRatio(state, "ratio", hand > 0 ? gui / hand : 0.0, 1.5);
    BenchWorkSize(state, double(s.drawn));
}
// 500, 125 and 2,000 controls.
BENCHMARK(BM_RepaintThroughDispatcherVsHandLoop)
    ->Arg(kControls)
    ->Arg(kControls / 4)
    ->Arg(kMostControls)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
} // namespace bench_imgui_draw

BENCHMARK_MAIN();
