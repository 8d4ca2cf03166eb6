#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tools/content/SerializedFileWriter.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageIdentifier.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/player/services/GameObjectQueries.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/PluginInterfaces.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Reflection.h"
#include "platform/managed/SyncContext.h"
#include "platform/managed/AppDomain.h"
#include "engine/scripting/api/UnhandledExceptionHandler.h"
#include "tests/engine/scripting/ScriptingTestSupport.h"
#include "game/GameNames.h"

namespace managerstest
{

// ---- script classes of a test assembly, and test-only stand-ins of engine classes ----------
class ScriptBase : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ScriptBase)
public:
    void Awake() {}
};
class Mover : public ScriptBase
{
    MANAGED_OBJECT(Mover)
public:
    void Awake() {}
    void Update() {}
    managed::Ref<managed::IEnumerator> Start() { return {}; }
    void LateUpdate(int32_t) {}
    managed::Ref<managed::IEnumerator> FixedUpdate() { return {}; }
    void OnAudioFilterRead(managed::Array*, int32_t, int32_t) {}
    void OnRenderImage(managed::Object*, managed::Object*) {}
    void OnDestroy() {}
};
// Script-usable messages of the test, and a class answering them in several ways.
MessageIdentifier kTestHit("OnTestHit", MessageOptionSendToScripts, &TypeStorage::Collision);
MessageIdentifier kTestBare("OnTestBare", MessageOptionSendToScripts);
MessageIdentifier kTestPair("OnTestPair", MessageOptionSendToScripts, &TypeStorage::Int);
MessageIdentifier kTestTyped("OnTestTyped", MessageOptionSendToScripts, &TypeStorage::Int);
MessageIdentifier kTestWrong("OnTestWrong", MessageOptionSendToScripts, &TypeStorage::Int);
MessageIdentifier kTestHidden("OnTestHidden", MessageOptionNone);
class Messenger : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Messenger)
public:
    void OnTestHit(managed::Object*) {}
    void OnTestBare(int32_t) {}
    void OnTestPair(int32_t, int32_t) {}
    void OnTestTyped(int32_t) {}
    void OnTestWrong(float) {}
    void OnTestHidden() {}
    void OnLevelWasLoaded() {}
};
class RPCStandIn : public managed::Object
{
    MANAGED_OBJECT(RPCStandIn)
};
class Networked : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Networked)
public:
    void Fire(int32_t) {}
    void Quiet() {}
};
class Plain : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Plain)
public:
    void Start() {}
};
class Asset : public QuarnEngine::ScriptableObject
{
    MANAGED_OBJECT(Asset)
};
class NotAScript : public managed::Object
{
    MANAGED_OBJECT(NotAScript)
};
class AbstractScript : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AbstractScript)
};
class Thrower : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Thrower)
};
// Stand-ins of engine API classes not made yet (registered only when missing).
class TextureStandIn : public QuarnEngine::Object
{
    MANAGED_OBJECT(TextureStandIn)
};
class RenderTextureStandIn : public TextureStandIn
{
    MANAGED_OBJECT(RenderTextureStandIn)
};
// Named like a native class but not derived from QuarnEngine.Object.
class LightImpostor : public managed::Object
{
    MANAGED_OBJECT(LightImpostor)
};

int gAssembliesLoadedEvents = 0;
int gProviderCalls = 0;

struct AttributeHelperEngine : public managed::Object
{
    MANAGED_OBJECT(AttributeHelperEngine)
public:
    static int32_t GetDefaultExecutionOrderFor(managed::Object* type)
    {
        managed::Class* klass = static_cast<managed::TypeObject*>(type)->GetTypeClass();
        if (klass == Thrower::StaticClass())
            managed::RaiseException("System", "InvalidOperationException", "order");
        return klass == Mover::StaticClass() ? 7 : 0;
    }
};

void RegisterScripts(managed::Image& image)
{
    managed::ClassBuilder<ScriptBase>(image, "Tests", "ScriptBase")
        .Parent(QuarnEngine::ManagedBehaviour::StaticClass())
        .Method("Awake", &ScriptBase::Awake, managed::kMethodPrivate);
    managed::ClassBuilder<Mover>(image, "Tests", "Mover")
        .Parent(ScriptBase::StaticClass())
        .Method("Awake", &Mover::Awake)
        .Method("Update", &Mover::Update)
        .Method("Start", &Mover::Start)
        .Method("LateUpdate", &Mover::LateUpdate)
        .Method("FixedUpdate", &Mover::FixedUpdate)
        .Method("OnAudioFilterRead", &Mover::OnAudioFilterRead)
        .Method("OnRenderImage", &Mover::OnRenderImage)
        .Method("OnDestroy", &Mover::OnDestroy);
    // The render-image parameters: a texture and a render texture.
    managed::Method* renderImage = Mover::StaticClass()->methods.back();
    (void)renderImage;
    for (managed::Method* m : Mover::StaticClass()->methods)
        if (std::strcmp(m->name, "OnRenderImage") == 0)
            m->parameters = {managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "Texture"),
                             managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "RenderTexture")};
    managed::ClassBuilder<Messenger>(image, "Tests", "Messenger")
        .Parent(QuarnEngine::ManagedBehaviour::StaticClass())
        .Method("OnTestHit", &Messenger::OnTestHit)
        .Method("OnTestBare", &Messenger::OnTestBare)
        .Method("OnTestPair", &Messenger::OnTestPair)
        .Method("OnTestTyped", &Messenger::OnTestTyped)
        .Method("OnTestWrong", &Messenger::OnTestWrong)
        .Method("OnTestHidden", &Messenger::OnTestHidden)
        .Method("OnLevelWasLoaded", &Messenger::OnLevelWasLoaded);
    if (managed::Class* rpc = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "RPC"))
        managed::ClassBuilder<Networked>(image, "Tests", "Networked")
            .Parent(QuarnEngine::ManagedBehaviour::StaticClass())
            .Method("Fire", &Networked::Fire)
            .MethodAttribute(rpc)
            .Method("Quiet", &Networked::Quiet);
    managed::ClassBuilder<Plain>(image, "Tests", "Plain")
        .Parent(QuarnEngine::ManagedBehaviour::StaticClass())
        .Method("Start", &Plain::Start);
    managed::ClassBuilder<Asset>(image, "", "Asset").Parent(QuarnEngine::ScriptableObject::StaticClass());
    managed::ClassBuilder<NotAScript>(image, "Tests", "NotAScript");
    managed::ClassBuilder<AbstractScript>(image, "Tests", "AbstractScript")
        .Parent(QuarnEngine::ManagedBehaviour::StaticClass())
        .Flags(managed::kClassAbstract);
    managed::ClassBuilder<Thrower>(image, "Other", "Thrower").Parent(QuarnEngine::ManagedBehaviour::StaticClass());
    // The engine's helper reads the order from the class attribute: 7 for Mover; Thrower's
    // attribute is of a class the helper cannot read, so it raises.
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    if (managed::Class* order = engine->FindClass("QuarnEngine", "DefaultExecutionOrder"))
    {
        managed::Ref<managed::Object> seven(managed::Box(int32_t(7)).Get());
        managed::Object* args[1] = {seven.Get()};
        managed::AddAttributeInstance(Mover::StaticClass()->attributes, Mover::StaticClass()->attributeObjects,
                                      managed::CreateInstanceOf(order, args, 1));
        managed::Class* broken = managed::CreateClass(&image, "Other", "BrokenOrder");
        broken->parent = order;
        managed::AddAttributeInstance(Thrower::StaticClass()->attributes, Thrower::StaticClass()->attributeObjects,
                                      managed::AttributeObject::Factory(broken));
    }
}

void EnsureScripts()
{
    static bool done = [] {
        scriptingtest::EnsureStarted();
        InstallObjectModelTransfers();
        managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
        if (engine->FindClass("QuarnEngine", "Texture") == nullptr)
        {
            managed::ClassBuilder<TextureStandIn>(*engine, "QuarnEngine", "Texture")
                .Parent(QuarnEngine::RegisterObjectClass());
            managed::ClassBuilder<RenderTextureStandIn>(*engine, "QuarnEngine", "RenderTexture")
                .Parent(TextureStandIn::StaticClass());
        }
        if (engine->FindClass("QuarnEngine", "RPC") == nullptr)
            managed::ClassBuilder<RPCStandIn>(*engine, "QuarnEngine", "RPC").Parent(managed::Corlib().attribute);
        if (engine->FindClass("QuarnEngine", "Light") == nullptr)
            managed::ClassBuilder<LightImpostor>(*engine, "QuarnEngine", "Light");
        if (engine->FindClass("QuarnEngine", "AttributeHelperEngine") == nullptr)
            managed::ClassBuilder<AttributeHelperEngine>(*engine, "QuarnEngine", "AttributeHelperEngine")
                .Method("GetDefaultExecutionOrderFor", &AttributeHelperEngine::GetDefaultExecutionOrderFor);
        if (engine->FindClass("QuarnEngine", "QuarnException") == nullptr)
        {
            managed::Class* quarnException = managed::CreateClass(engine, "QuarnEngine", "QuarnException");
            quarnException->parent = managed::Corlib().exception;
            quarnException->factory = &managed::Exception::Factory;
            quarnException->instanceSize = managed::Corlib().exception->instanceSize;
        }
        managed::AddAssemblyRegistration(gamenames::kGameAssembly, &RegisterScripts);
        managed::OpenAssembly(gamenames::kGameAssembly);
        return true;
    }();
    (void)done;
}

std::string MessageOf(const managed::ManagedExceptionThrow& thrown)
{
    return ScriptingStringToCoreString(thrown.exception->m_Message.Get()).c_str();
}

template <typename F>
managed::ManagedExceptionThrow CatchRaise(F&& f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown;
    }
    ADD_FAILURE() << "nothing was raised";
    return {};
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

void OnAssembliesLoaded()
{
    ++gAssembliesLoadedEvents;
}
void OnRegisterProviders()
{
    ++gProviderCalls;
}

class ManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureScripts();
        manager = static_cast<ManagedRuntimeManager*>(
            Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll"), core::string(),
                                               core::string(gamenames::kGameAssembly)};
    }
    void TearDown() override
    {
        for (Object* o : made)
            DestroyObjectFromInstanceID(o->GetInstanceID());
        made.clear();
        DestroyObjectFromInstanceID(manager->GetInstanceID());
        // Other tests of this program wrap with their own classes.
        ScriptingClearLoadedImages();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Camera.GetRuntimeTypeIndex(), scriptingtest::CameraClass());
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(),
                                        QuarnEngine::RegisterObjectClass());
        RemoveLogStackTraceCallback();
        ScriptingGarbageCollect();
    }
    void Load()
    {
        std::string log = scriptingtest::CaptureLogOf([&] { manager->PostLoad(0); });
        loadLog = log;
    }
    ManagedScript* MakeScript(const char* className, const char* nameSpace,
                              const char* assembly = gamenames::kGameAssembly)
    {
        ManagedScript* script = static_cast<ManagedScript*>(
            Object::Produce(&TypeStorage::ManagedScript, 0, kMemBaseObject, kCreateObjectDefault));
        script->Init("", className, nameSpace, assembly, false);
        made.push_back(script);
        return script;
    }
    ManagedRuntimeManager* manager = nullptr;
    std::vector<Object*> made;
    std::string loadLog;
};


// ---- class caches ---------------------------------------------------------------------------
TEST(ScriptingClassCache, FirstUseBuildsAndRegistersOnceAndARebuildReplacesTheRecord)
{
    EnsureScripts();
    const CoreScriptingClasses* first = &GetCoreScriptingClasses();
    uint32_t rebuilds = GetScriptingClassCacheRebuildList().GetCount();
    uint32_t cleanups = GetScriptingClassCacheCleanupList().GetCount();
    EXPECT_EQ(&GetCoreScriptingClasses(), first);
    RegisterScriptingClassCache(&BuildCoreScriptingClasses, &CleanupCoreScriptingClasses);
    EXPECT_EQ(GetScriptingClassCacheRebuildList().GetCount(), rebuilds);
    EXPECT_EQ(GetScriptingClassCacheCleanupList().GetCount(), cleanups);
    EXPECT_EQ(first->Object, QuarnEngine::RegisterObjectClass());

    scriptingtest::CaptureLogOf([] { RebuildScriptingClassCaches(); });
    const CoreScriptingClasses& rebuilt = GetCoreScriptingClasses();
    EXPECT_EQ(rebuilt.ManagedBehaviour, QuarnEngine::ManagedBehaviour::StaticClass());
    EXPECT_EQ(rebuilt.ScriptableObject, QuarnEngine::ScriptableObject::StaticClass());
    EXPECT_EQ(rebuilt.Component->parent, rebuilt.Object);

    CleanupCoreScriptingClasses();
    EXPECT_EQ(GetCoreScriptingClassesPtr(), nullptr);
    scriptingtest::CaptureLogOf([] { GetCoreScriptingClasses(); });
    EXPECT_NE(GetCoreScriptingClassesPtr(), nullptr);
}

TEST(ScriptingClassCache, RequiredMissesLogOnceEachOptionalMissesStaySilent)
{
    EnsureScripts();
    CleanupCoreScriptingClasses();
    std::string log = scriptingtest::CaptureLogOf([] { BuildCoreScriptingClasses(); });
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    EXPECT_EQ(CountOf(log, "Unable to find type [QuarnEngine.dll]QuarnEngine.Playables.PlayableBehaviour"), 1u);
    // The camera's managed events are built: their methods are found, nothing logged.
    EXPECT_EQ(CountOf(log, "Unable to find method FireOnPreCull in [QuarnEngine.dll]QuarnEngine.Camera"), 0u);
    EXPECT_NE(core.Camera_FireOnPreCull, nullptr);
    EXPECT_EQ(CountOf(log, "Unable to find method ConnectedCallbackInternal in "
                           "[QuarnEngine.dll]QuarnEngine.Networking.PlayerConnection.PlayerConnection"),
              1u);
    EXPECT_EQ(log.find("AtomicSafetyHandle"), std::string::npos);
    EXPECT_EQ(log.find("ExposedReference"), std::string::npos);
    EXPECT_EQ(core.AtomicSafetyHandle, nullptr);
    EXPECT_EQ(core.PlayableBehaviour, nullptr);
    // Present optional and required entries are found.
    EXPECT_NE(core.Behaviour, nullptr);
    EXPECT_NE(core.AttributeHelperEngine_GetDefaultExecutionOrderFor, nullptr);
    // The engine's marker attributes and stack-trace methods are registered with the API classes.
    EXPECT_NE(core.ReadOnlyAttribute, nullptr);
    EXPECT_NE(core.NativeContainerAttribute, nullptr);
    EXPECT_NE(core.PreferBinarySerialization, nullptr);
    EXPECT_NE(core.AssemblyIsEditorAssembly, nullptr);
    EXPECT_NE(core.StackTraceUtility_ExtractStackTrace, nullptr);
    EXPECT_NE(core.StackTraceUtility_SetProjectFolder, nullptr);
    EXPECT_EQ(log.find("StackTraceUtility"), std::string::npos) << log;

    // A rebuild while the same entries are still missing reports nothing again.
    std::string again = scriptingtest::CaptureLogOf([] { BuildCoreScriptingClasses(); });
    EXPECT_EQ(again.find("Unable to find"), std::string::npos) << again;
    EXPECT_EQ(GetCoreScriptingClasses().PlayableBehaviour, nullptr);
    EXPECT_NE(GetCoreScriptingClasses().Behaviour, nullptr);
}

// ---- raising ------------------------------------------------------------------------------
TEST(ScriptingRaise, EachRaiseMakesItsClassAndCutsLongMessages)
{
    EnsureScripts();
    struct Case
    {
        const char* className;
        void (*raise)();
        const char* message;
    };
    const Case cases[] = {
        {"NullReferenceException", [] { RaiseNullReferenceException(); }, ""},
        {"NullReferenceException", [] { RaiseNullReferenceExceptionFormat("no %s", "thing"); }, "no thing"},
        {"ArgumentException", [] { RaiseArgumentException("bad %d", 3); }, "bad 3"},
        {"InvalidOperationException", [] { RaiseInvalidOperationException("state"); }, "state"},
        {"IndexOutOfRangeException", [] { RaiseIndexOutOfRangeException("%d of %d", 4, 2); }, "4 of 2"},
        {"FormatException", [] { RaiseManagedException("System", "FormatException", "x=%s", "y"); }, "x=y"},
        {"NullReferenceException", [] { ThrowIfNull(static_cast<int*>(nullptr)); }, "(null)"},
    };
    for (const Case& c : cases)
    {
        managed::ManagedExceptionThrow thrown = CatchRaise(c.raise);
        ASSERT_NE(thrown.exception.Get(), nullptr) << c.className;
        EXPECT_STREQ(thrown.exception->GetClass()->name, c.className);
        EXPECT_EQ(MessageOf(thrown), c.message) << c.className;
    }
    int value = 3;
    EXPECT_EQ(ThrowIfNull(&value), &value);

    managed::ManagedExceptionThrow argNull = CatchRaise([] { RaiseArgumentNullException("target"); });
    EXPECT_STREQ(argNull.exception->GetClass()->name, "ArgumentNullException");
    EXPECT_EQ(ScriptingStringToCoreString(argNull.exception->m_ParamName.Get()), "target");

    std::string longText(6000, 'q');
    managed::ManagedExceptionThrow cut = CatchRaise([&] { RaiseQuarnException("%s", longText.c_str()); });
    EXPECT_EQ(MessageOf(cut).size(), 5119u);
}

TEST_F(ManagerFixture, QuarnExceptionIsFoundWhenTheEngineAssemblyIsNotFirst)
{
    manager->GetAssemblyNamesForWrite() = {core::string(gamenames::kGameAssembly), core::string("QuarnEngine.dll")};
    Load();
    managed::ManagedExceptionThrow thrown = CatchRaise([] { RaiseQuarnException("code %d", 9); });
    EXPECT_STREQ(thrown.exception->GetClass()->name, "QuarnException");
    EXPECT_STREQ(thrown.exception->GetClass()->nameSpace, "QuarnEngine");
    EXPECT_EQ(MessageOf(thrown), "code 9");
}

// ---- text assets --------------------------------------------------------------------------
TEST(TextAssetTest, ContentKeepsZeroBytesAndIsPaddedToFourBytes)
{
    EnsureScripts();
    TextAsset* asset = static_cast<TextAsset*>(
        Object::Produce(&TypeStorage::TextAsset, 0, kMemBaseObject, kCreateObjectDefault));
    EXPECT_STREQ(asset->GetName(), "");
    core::string bytes(kMemString);
    bytes.assign("a\0b", 3);
    asset->SetScript(bytes);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*asset, buffer);
    // Name (length 0), then length 3, three bytes and one byte of padding.
    ASSERT_EQ(buffer.size(), 12u);
    EXPECT_EQ(buffer[4], 3);
    EXPECT_EQ(buffer[9], 0);

    TextAsset* back = static_cast<TextAsset*>(
        Object::Produce(&TypeStorage::TextAsset, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectFromBuffer(*back, buffer);
    ASSERT_EQ(back->GetScript().size(), 3u);
    EXPECT_EQ(std::memcmp(back->GetScript().c_str(), "a\0b", 3), 0);

    TypeTree tree;
    GenerateTypeTree(*asset, tree, 0);
    TypeTreeIterator field = tree.Root().FindChild("m_Script");
    ASSERT_FALSE(field.IsNull());
    EXPECT_STREQ(field.Type(), "string");
    EXPECT_EQ(field.GetNode().m_MetaFlag & 0x4000001u, 0x4000001u);
    DestroyObjectFromInstanceID(asset->GetInstanceID());
    DestroyObjectFromInstanceID(back->GetInstanceID());
}

struct NameOnly
{
    core::string m_Name;
    static const char* GetTypeString() { return "TextAsset"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Name);
    }
};
// A script as an old version stored it.
struct OldScript
{
    core::string m_Name;
    int32_t m_ExecutionOrder = 5;
    Hash128 m_PropertiesHash;
    core::string m_ClassName{"Mover"};
    core::string m_Namespace;
    core::string m_AssemblyName;
    bool m_IsEditorScript = false;
    core::string m_AssemblyIdentifier;
    static const char* GetTypeString() { return "ManagedScript"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        TRANSFER(m_Name);
        TRANSFER(m_ExecutionOrder);
        TRANSFER(m_PropertiesHash);
        TRANSFER(m_ClassName);
        TRANSFER(m_Namespace);
        TRANSFER(m_AssemblyName);
        TRANSFER(m_IsEditorScript);
        TRANSFER(m_AssemblyIdentifier);
    }
};

template <typename T>
dynamic_array<uint8_t> WriteStored(T& value)
{
    dynamic_array<uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    transfer.Transfer(value, "Base");
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <typename T>
void BuildStoredTree(T& value, TypeTree& tree)
{
    tree.Clear();
    TypeTreeBuildTransfer transfer(0, tree, &value, int32_t(sizeof(T)));
    transfer.Transfer(value, "Base");
}

template <typename Stored>
void ReadStoredWithTree(Object& object, Stored& stored)
{
    TypeTree tree;
    BuildStoredTree(stored, tree);
    dynamic_array<uint8_t> buffer = WriteStored(stored);
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    EXPECT_FALSE(transfer.GetCachedReader().IsOutOfBounds());
    transfer.GetCachedReader().End();
}

TEST(TextAssetTest, TypeTreeWithoutTheFieldKeepsAnEmptyText)
{
    EnsureScripts();
    TextAsset* asset = static_cast<TextAsset*>(
        Object::Produce(&TypeStorage::TextAsset, 0, kMemBaseObject, kCreateObjectDefault));
    NameOnly stored;
    stored.m_Name = "notes";
    ReadStoredWithTree(*asset, stored);
    EXPECT_STREQ(asset->GetName(), "notes");
    EXPECT_TRUE(asset->GetScript().empty());
    DestroyObjectFromInstanceID(asset->GetInstanceID());
}

// ---- the managed runtime manager ------------------------------------------------------------
TEST_F(ManagerFixture, PostLoadOpensAssembliesFillsClassesAndBuildsTypeTables)
{
    gAssembliesLoadedEvents = 0;
    gProviderCalls = 0;
    // The engine's own context class is registered: PostLoad installs it on this thread.
    managed::SynchronizationContext::SetSynchronizationContext(nullptr);
    // The engine's own catcher is registered: PostLoad adds it to the domain's event.
    managed::AppDomain* domain = managed::AppDomain::get_CurrentDomain();
    if (managed::Delegate* catcher = QuarnEngine::UnhandledExceptionHandler::GetCachedHandler())
        domain->remove_UnhandledException(catcher);
    ASSERT_FALSE(domain->GetUnhandledExceptionHandlers());
    GetDidLoadScriptAssembliesCallbacks().Register(&OnAssembliesLoaded);
    SetRegisterManagedTransferCommandProvidersHook(&OnRegisterProviders);
    Load();
    GetDidLoadScriptAssembliesCallbacks().Unregister(&OnAssembliesLoaded);
    SetRegisterManagedTransferCommandProvidersHook(nullptr);

    EXPECT_EQ(GetManagedRuntimeManagerPtr(), manager);
    EXPECT_EQ(gAssembliesLoadedEvents, 1);
    EXPECT_EQ(gProviderCalls, 1);
    managed::Ref<managed::SynchronizationContext> context = managed::SynchronizationContext::get_Current();
    ASSERT_TRUE(context);
    EXPECT_STREQ(context->GetClass()->name, "QuarnSynchronizationContext");
    managed::SynchronizationContext::SetSynchronizationContext(nullptr);
    ASSERT_NE(QuarnEngine::UnhandledExceptionHandler::GetCachedHandler(), nullptr);
    EXPECT_TRUE(domain->GetUnhandledExceptionHandlers());

    // The empty name leaves a null image, silently.
    ScriptingImagePtr engine = &managed::OpenAssembly("QuarnEngine.dll")->image;
    EXPECT_EQ(manager->GetAssemblyImage(0), engine);
    EXPECT_EQ(manager->GetAssemblyImage(1), nullptr);
    EXPECT_EQ(manager->GetAssemblyImage(2), &managed::OpenAssembly(gamenames::kGameAssembly)->image);
    EXPECT_EQ(manager->GetAssemblyIndexOfImage(engine), 0);
    EXPECT_EQ(manager->GetAssemblyIndexOfImage(managed::GetCorlib()), -1);
    // Present core-library classes are found silently; a missing one is named in the log.
    EXPECT_EQ(loadLog.find("Unable to find corlib type System.Int32"), std::string::npos) << loadLog;
    EXPECT_EQ(loadLog.find("System.Collections.IEnumerator"), std::string::npos) << loadLog;

    const CommonScriptingClasses& common = manager->GetCommonClasses();
    EXPECT_EQ(common.engineImage, engine);
    EXPECT_EQ(common.int32Class, managed::GetCorlib()->FindClass("System", "Int32"));
    ASSERT_NE(common.floatArrayClass, nullptr);
    EXPECT_EQ(common.floatArrayClass->elementClass, common.singleClass);
    EXPECT_NE(common.ienumeratorMoveNext, nullptr);
    // The core library has every class and method the table names: none is reported missing.
    EXPECT_NE(common.idisposableDispose, nullptr);
    EXPECT_NE(common.attributeUsageAttributeClass, nullptr);
    EXPECT_NE(common.fixedBufferAttributeClass, nullptr);
    EXPECT_EQ(loadLog.find("in corlib"), std::string::npos) << loadLog;
    EXPECT_EQ(loadLog.find("corlib type"), std::string::npos) << loadLog;

    // Own class, nearest base's class, and a look-alike that is not an engine object.
    EXPECT_EQ(manager->GetManagedClassForNativeType(&TypeStorage::ManagedBehaviour),
              QuarnEngine::ManagedBehaviour::StaticClass());
    // Camera: its own class once registered, else its nearest base's.
    managed::Class* cameraClass = engine->FindClass("QuarnEngine", "Camera");
    if (cameraClass == nullptr)
        cameraClass = QuarnEngine::RegisterBehaviourClass();
    EXPECT_EQ(manager->GetManagedClassForNativeType(&TypeStorage::Camera), cameraClass);
    EXPECT_EQ(manager->GetManagedClassForNativeType(&TypeStorage::Light), QuarnEngine::RegisterBehaviourClass());
    EXPECT_EQ(manager->GetManagedClassForNativeType(&TypeStorage::RectTransform),
              QuarnEngine::RegisterRectTransformClass());
    EXPECT_EQ(GetScriptingClassForRuntimeType(TypeStorage::Camera.GetRuntimeTypeIndex()), cameraClass);

    EXPECT_EQ(manager->GetNativeTypeForManagedClass(QuarnEngine::RegisterBehaviourClass()), &TypeStorage::Behaviour);
    EXPECT_EQ(manager->GetNativeTypeForManagedClass(common.booleanClass), &TypeStorage::Bool);
    EXPECT_EQ(manager->GetNativeTypeForManagedClass(common.int32Class), &TypeStorage::Int);
    EXPECT_EQ(manager->GetNativeTypeForManagedClass(common.singleClass), &TypeStorage::Float);
    EXPECT_EQ(manager->GetNativeTypeForManagedClass(LightImpostor::StaticClass()), nullptr);
    EXPECT_EQ(manager->GetNativeTypeForManagedClass(common.stringClass), nullptr);
}

TEST_F(ManagerFixture, SerializedFieldsRoundTripAndAssemblyTypesAreDropped)
{
    manager->GetScriptsForWrite().push_back(3);
    manager->GetScriptsForWrite().push_back(8);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*manager, buffer);
    // scripts: count 2, two references of 12 bytes; names: count 3, "QuarnEngine.dll" (4 + 16),
    // "" (4), "VelmoraGame.dll" (4 + 16); types: count 0.
    EXPECT_EQ(buffer.size(), size_t(4 + 2 * 12 + 4 + 20 + 4 + 20 + 4));

    ManagedRuntimeManager* back = static_cast<ManagedRuntimeManager*>(
        Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
    made.push_back(back);
    ReadObjectFromBuffer(*back, buffer);
    ASSERT_EQ(back->GetAssemblyNames().size(), 3u);
    EXPECT_EQ(back->GetAssemblyNames()[2], gamenames::kGameAssembly);
    EXPECT_TRUE(back->GetAssemblyNames()[1].empty());
    ASSERT_EQ(back->GetScripts().size(), 2u);
    EXPECT_EQ(back->GetScripts()[0], 3);
    EXPECT_EQ(back->GetScripts()[1], 8);

    // Stored assembly types are read past and dropped.
    buffer.resize(buffer.size() - 4);
    for (int32_t v : {2, 11, 12})
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        buffer.insert(buffer.end(), p, p + 4);
    }
    ReadObjectFromBuffer(*back, buffer);
    EXPECT_EQ(back->GetAssemblyNames().size(), 3u);
    dynamic_array<uint8_t> again;
    WriteObjectToBuffer(*back, again);
    EXPECT_EQ(again.size(), size_t(4 + 2 * 12 + 4 + 20 + 4 + 20 + 4));

    TypeTree tree;
    GenerateTypeTree(*manager, tree, 0);
    EXPECT_STREQ(tree.Root().FindChild("m_Scripts").Type(), "set");
    EXPECT_STREQ(tree.Root().FindChild("m_AssemblyNames").Type(), "vector");
    EXPECT_STREQ(tree.Root().FindChild("m_AssemblyTypes").Type(), "vector");
}

TEST_F(ManagerFixture, DefaultExecutionOrderIsZeroWhenTheHelperThrows)
{
    Load();
    EXPECT_EQ(GetManagedAttributeManager().GetDefaultExecutionOrderFor(Mover::StaticClass()), 7);
    int32_t order = -1;
    std::string log = scriptingtest::CaptureLogOf(
        [&] { order = GetManagedAttributeManager().GetDefaultExecutionOrderFor(Thrower::StaticClass()); });
    EXPECT_EQ(order, 0);
    EXPECT_NE(log.find("order"), std::string::npos) << log;
}

// ---- scripts and their caches -------------------------------------------------------------
TEST_F(ManagerFixture, ScriptListIsSortedAndFoundByClassAndName)
{
    Load();
    ManagedScript* mover = MakeScript("Mover", "Tests");
    ManagedScript* asset = MakeScript("Asset", "");
    ManagedScript* other = MakeScript("Mover", "Other");
    ManagedScript* deep = MakeScript("Mover", "A.B");
    manager->RegisterScript(*mover);
    const dynamic_array<int32_t>& ids = manager->GetScripts();
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_TRUE(ids[0] < ids[1] && ids[1] < ids[2] && ids[2] < ids[3]);

    mover->RebuildFromNames();
    asset->RebuildFromNames();
    EXPECT_EQ(manager->FindScriptByClass(Mover::StaticClass()), mover);
    EXPECT_EQ(manager->FindScriptByClass(Plain::StaticClass()), nullptr);
    EXPECT_EQ(manager->FindScriptByName("Tests.Mover"), mover);
    EXPECT_EQ(manager->FindScriptByName("Other.Mover"), other);
    EXPECT_EQ(manager->FindScriptByName("Asset"), asset);
    EXPECT_EQ(manager->FindScriptByName("A.B.Mover"), deep);
    EXPECT_EQ(manager->FindScriptByName("B.Mover"), nullptr);
    EXPECT_EQ(manager->FindScriptByName("Nowhere.Mover"), nullptr);
    ManagedScript* firstMover = mover;
    for (ManagedScript* candidate : {other, deep})
        if (candidate->GetInstanceID() < firstMover->GetInstanceID())
            firstMover = candidate;
    EXPECT_EQ(manager->FindScriptByName("Mover"), firstMover);
    EXPECT_EQ(mover->GetScriptFullClassName(), "Tests.Mover");
    EXPECT_EQ(asset->GetScriptFullClassName(), "Asset");
}

TEST_F(ManagerFixture, MethodTableFollowsTheCoroutineParameterAndSignatureRules)
{
    Load();
    ManagedScriptCache* cache = nullptr;
    std::string log = scriptingtest::CaptureLogOf([&] { cache = BuildManagedScriptCache(Mover::StaticClass(), nullptr, 0); });
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->scriptType, kScriptTypeBehaviour);
    EXPECT_GE(cache->methods.size(), size_t(kScriptMethodFixedCount));
    EXPECT_NE(cache->GetMethod(kScriptMethodUpdate), nullptr);
    // A coroutine Start is entry 11 only.
    EXPECT_EQ(cache->GetMethod(kScriptMethodStart), nullptr);
    EXPECT_NE(cache->GetMethod(kScriptMethodCoroutineStart), nullptr);
    // The derived class's Awake replaces the base's private one.
    ASSERT_NE(cache->GetMethod(kScriptMethodAwake), nullptr);
    EXPECT_EQ(cache->GetMethod(kScriptMethodAwake)->owner, Mover::StaticClass());
    EXPECT_EQ(cache->GetMethod(kScriptMethodLateUpdate), nullptr);
    EXPECT_EQ(cache->GetMethod(kScriptMethodFixedUpdate), nullptr);
    EXPECT_EQ(cache->GetMethod(kScriptMethodAudioFilterRead), nullptr);
    EXPECT_NE(cache->GetMethod(kScriptMethodRenderImage), nullptr);
    EXPECT_NE(cache->GetMethod(kScriptMethodOnDestroy), nullptr);
    EXPECT_EQ(cache->executionOrder, 7);
    EXPECT_NE(log.find("Script error (Mover): LateUpdate() can not take parameters."), std::string::npos) << log;
    EXPECT_NE(log.find("Script error (Mover): FixedUpdate() can not be a coroutine."), std::string::npos) << log;
    EXPECT_NE(log.find("Script error (Mover): OnAudioFilterRead.\nThe function must have exactly 2 parameters.\n"
                       "The function will be ignored."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("OnRenderImage"), std::string::npos) << log;
    ReleaseManagedScriptCache(cache);

    ManagedScriptCache* plain = BuildManagedScriptCache(Plain::StaticClass(), nullptr, 3);
    EXPECT_NE(plain->GetMethod(kScriptMethodStart), nullptr);
    EXPECT_NE(plain->GetMethod(kScriptMethodCoroutineStart), nullptr);
    EXPECT_EQ(plain->executionOrder, 3);
    ReleaseManagedScriptCache(plain);
}

TEST_F(ManagerFixture, ScriptTypesOfClassesThatCannotBeScripts)
{
    Load();
    struct Case
    {
        ScriptingClassPtr klass;
        int32_t type;
    };
    const Case cases[] = {
        {Asset::StaticClass(), kScriptTypeScriptableObject},
        {NotAScript::StaticClass(), kScriptTypeClassNotDerived},
        {AbstractScript::StaticClass(), kScriptTypeClassIsAbstract},
        {nullptr, kScriptTypeNoClass},
    };
    for (const Case& c : cases)
    {
        ManagedScriptCache* cache = BuildManagedScriptCache(c.klass, nullptr, 0);
        EXPECT_EQ(cache->scriptType, c.type);
        if (c.type < 0)
        {
            EXPECT_TRUE(cache->methods.empty());
        }
        ReleaseManagedScriptCache(cache);
    }
    EXPECT_STREQ(GetScriptTypeErrorMessage(kScriptTypeNoClass), "The referenced script on this Behaviour is missing!");
}

TEST_F(ManagerFixture, ScriptsShareOneCacheAndTheLastReleaseEmptiesTheMap)
{
    Load();
    ManagedScript* first = MakeScript("Mover", "Tests");
    ManagedScript* second = MakeScript("Mover", "Tests");
    scriptingtest::CaptureLogOf([&] {
        first->RebuildFromNames();
        second->RebuildFromNames();
    });
    ASSERT_NE(first->GetCache(), nullptr);
    EXPECT_EQ(first->GetCache(), second->GetCache());
    EXPECT_EQ(first->GetClass(), Mover::StaticClass());
    EXPECT_EQ(manager->FindScriptCache(Mover::StaticClass()), first->GetCache());
    EXPECT_EQ(first->GetCache()->refCount.load(), 3);
    first->ReleaseCache();
    EXPECT_EQ(manager->GetScriptCacheCount(), 1u);
    second->ReleaseCache();
    EXPECT_EQ(manager->GetScriptCacheCount(), 0u);
    EXPECT_EQ(manager->FindScriptCache(Mover::StaticClass()), nullptr);
}

TEST_F(ManagerFixture, ReleasesFromAnotherThreadNeverLeaveAFreedEntryInTheMap)
{
    Load();
    ManagedScript* script = MakeScript("Plain", "Tests");
    script->RebuildFromNames();
    ManagedScriptCache* cache = script->GetCache();
    ASSERT_NE(cache, nullptr);
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        // Loading code takes and drops references while the main thread does the same.
        while (!stop.load())
            if (ManagedScriptCache* c = manager->AcquireScriptCache(Plain::StaticClass()))
                ReleaseManagedScriptCache(c);
    });
    for (int i = 0; i < 2000; ++i)
    {
        ManagedScriptCache* c = manager->AcquireScriptCache(Plain::StaticClass());
        ASSERT_EQ(c, cache);
        ReleaseManagedScriptCache(c);
    }
    // The script's own release happens off the main thread.
    std::thread releaser([&] { script->ReleaseCache(); });
    releaser.join();
    stop = true;
    loader.join();
    EXPECT_EQ(manager->GetScriptCacheCount(), 0u);
}

TEST_F(ManagerFixture, CreatedScriptNamesItsClassAndIsListed)
{
    Load();
    ManagedScript* script = nullptr;
    scriptingtest::CaptureLogOf([&] { script = CreateManagedScriptForClass(Mover::StaticClass()); });
    ASSERT_NE(script, nullptr);
    made.push_back(script);
    EXPECT_EQ(script->GetScriptClassName(), "Mover");
    EXPECT_EQ(script->GetNamespace(), "Tests");
    EXPECT_EQ(script->GetAssemblyName(), gamenames::kGameAssembly);
    EXPECT_EQ(script->GetClass(), Mover::StaticClass());
    EXPECT_EQ(manager->FindScriptByClass(Mover::StaticClass()), script);
    EXPECT_EQ(GetNestedClassName(scriptingtest::Derived::StaticClass()), "Base/Derived");
}

TEST_F(ManagerFixture, ScriptFieldsRoundTripAndOldIdentifiersConvert)
{
    ManagedScript* script = MakeScript("Mover", "Tests");
    script->SetExecutionOrder(-4);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*script, buffer);
    ManagedScript* back = static_cast<ManagedScript*>(
        Object::Produce(&TypeStorage::ManagedScript, 0, kMemBaseObject, kCreateObjectDefault));
    made.push_back(back);
    ReadObjectFromBuffer(*back, buffer);
    EXPECT_EQ(back->GetExecutionOrder(), -4);
    EXPECT_EQ(back->GetScriptClassName(), "Mover");
    EXPECT_EQ(back->GetNamespace(), "Tests");
    EXPECT_EQ(back->GetAssemblyName(), gamenames::kGameAssembly);

    struct Case
    {
        const char* identifier;
        const char* assembly;
        const char* nameSpace;
    };
    const Case cases[] = {
        {"Quarn Engine Special", "QuarnEngine.dll", "QuarnEngine"},
        {"Quarn Editor Special", "QuarnEditor.dll", "QuarnEditor"},
        {"Game", "Assembly - Game.dll", ""},
    };
    for (const Case& c : cases)
    {
        ManagedScript* old = static_cast<ManagedScript*>(
            Object::Produce(&TypeStorage::ManagedScript, 0, kMemBaseObject, kCreateObjectDefault));
        made.push_back(old);
        OldScript stored;
        stored.m_AssemblyIdentifier = c.identifier;
        ReadStoredWithTree(*old, stored);
        EXPECT_EQ(old->GetAssemblyName(), c.assembly) << c.identifier;
        EXPECT_EQ(old->GetNamespace(), c.nameSpace) << c.identifier;
        EXPECT_EQ(old->GetExecutionOrder(), 5);
    }
}

int gBindingRegistrations = 0;
void CountBindingRegistration()
{
    ++gBindingRegistrations;
}

TEST(ScriptingRuntimeStartUp, RegistersTheBindingListAndReportsSuccess)
{
    EnsureScripts();
    AddInternalCallRegistration(&CountBindingRegistration);
    AddInternalCallRegistration(&CountBindingRegistration);
    const char* argv[] = {"client"};
    EXPECT_TRUE(InitializeScriptingRuntime("Data/Managed", "Data/Managed", 1, argv));
    EXPECT_EQ(gBindingRegistrations, 1);
    EXPECT_EQ(managed::GetCommandLineArgumentCount(), 1);
    EXPECT_EQ(managed::GetUnhandledExceptionPolicy(), 0);
    EXPECT_TRUE(managed::IsRunning());
}

TEST_F(ManagerFixture, ComponentRulesAndLoadingAskTheScriptsThroughTheHooks)
{
    Load();
    InstallScriptingManagerHooks();
    ManagedScript* abstractScript = MakeScript("AbstractScript", "Tests");
    ManagedScript* mover = MakeScript("Mover", "Tests");
    scriptingtest::CaptureLogOf([&] {
        abstractScript->RebuildFromNames();
        mover->RebuildFromNames();
    });
    core::string error;
    EXPECT_FALSE(CheckScriptCanBeAdded(abstractScript, &error));
    EXPECT_EQ(error, "Can't add script behaviour AbstractScript. The script class can't be abstract!");
    EXPECT_TRUE(CheckScriptCanBeAdded(mover, &error));

    core::string name;
    ASSERT_NE(GetManagedBehaviourScriptHooks().getScriptClassName, nullptr);
    EXPECT_TRUE(GetManagedBehaviourScriptHooks().getScriptClassName(*mover, name));
    EXPECT_EQ(name, "Tests.Mover");
    EXPECT_FALSE(GetManagedBehaviourScriptHooks().getScriptClassName(*manager, name));
    managed::ManagedExceptionThrow thrown =
        CatchRaise([] { GetGameObjectQueryHooks().raiseArgumentException("bad tag"); });
    EXPECT_STREQ(thrown.exception->GetClass()->name, "ArgumentException");
    EXPECT_EQ(MessageOf(thrown), "bad tag");
}

TEST(PluginInterfacesTest, WholeAndSplitIdentifiersReachTheSameEntry)
{
    IQuarnInterfaces* interfaces = GetPluginInterfaces();
    int device = 0;
    interfaces->RegisterInterface(QuarnInterfaceGUID{0x1234, 0x5678}, &device);
    EXPECT_EQ(interfaces->GetInterfaceSplit(0x1234, 0x5678), &device);
    EXPECT_EQ(interfaces->GetInterfaceSplit(0x5678, 0x1234), nullptr);
    interfaces->RegisterInterfaceSplit(0x1234, 0x5678, nullptr);
    EXPECT_EQ(interfaces->GetInterface(QuarnInterfaceGUID{0x1234, 0x5678}), nullptr);
}

TEST(ManagedRuntimeManagerFile, IsReadFromAGlobalManagersFileWithAndWithoutTypeTrees)
{
    EnsureScripts();
    char pattern[] = "/tmp/quarn_scriptmgr_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    CreateFileSystem();
    CreateAsyncReadManager();
    CreatePersistentManager();
    GetPersistentManager().AddSearchRoot(dir.c_str());

    for (bool typeTrees : {true, false})
    {
        std::string name = typeTrees ? "globalgamemanagers" : "globalgamemanagers-plain";
        {
            ManagedRuntimeManager* source = static_cast<ManagedRuntimeManager*>(
                Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
            source->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll"), core::string(),
                                                  core::string(gamenames::kGameAssembly)};
            ManagedScript* script = static_cast<ManagedScript*>(
                Object::Produce(&TypeStorage::ManagedScript, 0, kMemBaseObject, kCreateObjectDefault));
            script->Init("Mover", "Mover", "Tests", gamenames::kGameAssembly, false);
            ASSERT_EQ(source->GetScripts().size(), 1u);
            // The stored reference names the script's place in the file being written.
            source->GetScriptsForWrite()[0] = GetPersistentManager().GetInstanceIDFromPathAndLocalID(name.c_str(), 7);
            SerializedFileWriter writer;
            writer.SetWriteTypeTrees(typeTrees);
            writer.AddObject(6, *source);
            writer.AddObject(7, *script);
            ASSERT_TRUE(writer.WriteToFile((dir + "/" + name).c_str()));
            DeleteObject(script);
            DeleteObject(source);
        }
        EXPECT_EQ(GetManagedRuntimeManagerPtr(), nullptr);

        PersistentManager& pm = GetPersistentManager();
        int32_t managerID = pm.GetInstanceIDFromPathAndLocalID(name.c_str(), 6);
        int32_t scriptID = pm.GetInstanceIDFromPathAndLocalID(name.c_str(), 7);
        Object* loaded = nullptr;
        scriptingtest::CaptureLogOf([&] { loaded = PPtrDereference(managerID); });
        ASSERT_NE(loaded, nullptr) << typeTrees;
        ASSERT_EQ(GetManagedRuntimeManagerPtr(), loaded);
        ManagedRuntimeManager& manager = GetManagedRuntimeManager();
        ASSERT_EQ(manager.GetAssemblyNames().size(), 3u);
        EXPECT_EQ(manager.GetAssemblyNames()[2], gamenames::kGameAssembly);
        EXPECT_EQ(manager.GetScripts().size(), 1u);
        EXPECT_EQ(manager.GetAssemblyImage(2), &managed::OpenAssembly(gamenames::kGameAssembly)->image);
        Object* script = nullptr;
        scriptingtest::CaptureLogOf([&] { script = PPtrDereference(scriptID); });
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(static_cast<ManagedScript*>(script)->GetAssemblyName(), gamenames::kGameAssembly);
        DeleteObject(script);
        DeleteObject(loaded);
    }

    CleanupPersistentManager();
    DestroyAsyncReadManager();
    DestroyFileSystem();
    unlink((dir + "/globalgamemanagers").c_str());
    unlink((dir + "/globalgamemanagers-plain").c_str());
    rmdir(dir.c_str());
    ScriptingClearLoadedImages();
    ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
    SetScriptingClassForRuntimeType(TypeStorage::Camera.GetRuntimeTypeIndex(), scriptingtest::CameraClass());
    SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
    RemoveLogStackTraceCallback();
}

ScriptingMethodPtr MessageEntry(ManagedScriptCache* cache, const MessageIdentifier& message)
{
    MessageList& list = GetMessageList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == &message)
            return cache->GetMethod(kScriptMethodFixedCount + (message.messageID >= 0 ? message.messageID : int(i)));
    return nullptr;
}

TEST_F(ManagerFixture, MessageMethodsAreCheckedAgainstTheMessageParameterType)
{
    Load();
    ManagedScriptCache* cache = nullptr;
    std::string log =
        scriptingtest::CaptureLogOf([&] { cache = BuildManagedScriptCache(Messenger::StaticClass(), nullptr, 0); });
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->methods.size(), kScriptMethodFixedCount + GetMessageList().size());
    // System.Object is accepted for any message with a parameter type; "int" matches Int32.
    EXPECT_NE(MessageEntry(cache, kTestHit), nullptr);
    EXPECT_NE(MessageEntry(cache, kTestTyped), nullptr);
    EXPECT_EQ(MessageEntry(cache, kTestBare), nullptr);
    EXPECT_EQ(MessageEntry(cache, kTestPair), nullptr);
    EXPECT_EQ(MessageEntry(cache, kTestWrong), nullptr);
    // Not script-usable: never looked up.
    EXPECT_EQ(MessageEntry(cache, kTestHidden), nullptr);
    EXPECT_NE(log.find("Script error: OnTestBare\nThe message may not have any parameters.\nThe message will be ignored."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Script error: OnTestPair\nThe message must have 0 or 1 parameters.\nThe message will be ignored."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Script error: OnTestWrong\nThis message parameter has to be of type: int\nThe message will be "
                       "ignored."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("OnTestHit"), std::string::npos) << log;
    EXPECT_NE(log.find("OnLevelWasLoaded was found on Messenger\nThis message has been deprecated and will be removed "
                       "in a later version of Quarn.\nAdd a delegate to SceneManager.sceneLoaded instead"),
              std::string::npos)
        << log;
    ReleaseManagedScriptCache(cache);
}
std::vector<std::string> gRemoteCalls;
void CollectRemoteCall(const char* name, uint32_t)
{
    gRemoteCalls.push_back(name);
}

TEST_F(ManagerFixture, RemoteCallMethodsAreHandedToTheNetworkingCallback)
{
    Load();
    ASSERT_NE(Networked::StaticClass(), nullptr);
    gRemoteCalls.clear();
    SetRPCMethodCallback(&CollectRemoteCall);
    ManagedScriptCache* cache = BuildManagedScriptCache(Networked::StaticClass(), nullptr, 0);
    SetRPCMethodCallback(nullptr);
    ReleaseManagedScriptCache(cache);
    EXPECT_EQ(gRemoteCalls, std::vector<std::string>{"Fire"});
}
} // namespace managerstest
