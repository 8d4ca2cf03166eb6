#pragma once
// The fuzz targets' script assembly: a nested, array-heavy script class (arrays and lists of
// nested classes and structs, strings, curves and a gradient), loaded through a scripting
// manager so that its command lists are built as for any script. Shared by the fuzz entry
// point and its seed maker.
#include <cstdint>
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/timeline/SequenceAsset.h"
#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/core/threads/Thread.h"
#include "engine/imgui/bindings/IMGUIBindings.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/Gradient.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/controls/UIControlsRegistration.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/input/Dropdown.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIText.h"
#include "engine/ui/text/UITextRegistration.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/effects/MeshEffects.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/layout/CanvasScaler.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "framework/ui/effects/CopyEffects.h"
#include "framework/ui/effects/GeometryEffects.h"
#include "framework/ui/effects/ImageMirror.h"
#include "framework/ui/effects/TextSpacingEffects.h"
#include "framework/ui/effects/UIEffectMaterial.h"
#include "framework/ui/effects/UIEffectRegistration.h"
#include "framework/ui/effects/UIGradient.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/List.h"
#include "game/GameNames.h"

namespace managedfieldsfuzz
{
struct FuzzLeaf
{
    int32_t a;
    float b;
    int16_t c;
};

class FuzzChild : public managed::Object
{
    MANAGED_OBJECT(FuzzChild)
public:
    managed::Ref<managed::Array> bytes;
    managed::Ref<managed::Array> strings;
    managed::Ref<managed::Array> curves;
    managed::Ref<QuarnEngine::Gradient> gradient;
    int64_t big = 0;
};

class FuzzNode : public managed::Object
{
    MANAGED_OBJECT(FuzzNode)
public:
    int32_t id = 0;
    managed::Ref<managed::String> name;
    managed::Ref<managed::Array> values;
    managed::Ref<managed::Array> leaves;
    managed::Ref<managed::List<managed::Ref<FuzzChild>>> children;
    FuzzLeaf leaf{};
};

class FuzzRoot : public managed::Object
{
    MANAGED_OBJECT(FuzzRoot)
public:
    managed::Ref<managed::Array> ints;
    managed::Ref<FuzzNode> node;
    managed::Ref<managed::Array> nodes;
    managed::Ref<managed::Array> vectors;
};

// A UI component as scenes and bundles store it: the graphic's serialized fields (material, with
// its former key, colour, raycast flag).
class FuzzGraphic : public UICore::Graphic
{
    MANAGED_OBJECT(FuzzGraphic)
};

inline void RegisterFuzzAssembly(managed::Image& image)
{
    using namespace managed;
    const CorlibClasses& c = Corlib();
    Class* leaf = ClassBuilder<FuzzLeaf>(image, "Fuzz", "FuzzLeaf")
                      .Flags(kClassSerializable)
                      .Field("a", &FuzzLeaf::a, c.int32, kFieldPublic)
                      .Field("b", &FuzzLeaf::b, c.single, kFieldPublic)
                      .Field("c", &FuzzLeaf::c, c.int16, kFieldPublic)
                      .Get();
    Class* child = ClassBuilder<FuzzChild>(image, "Fuzz", "FuzzChild")
                       .Flags(kClassSerializable)
                       .Parent(c.object)
                       .Field("bytes", &FuzzChild::bytes, c.byte->GetArrayClass(1), kFieldPublic)
                       .Field("strings", &FuzzChild::strings, c.string->GetArrayClass(1), kFieldPublic)
                       .Field("curves", &FuzzChild::curves, QuarnEngine::AnimationCurve::StaticClass()->GetArrayClass(1),
                              kFieldPublic)
                       .Field("gradient", &FuzzChild::gradient)
                       .Field("big", &FuzzChild::big, c.int64, kFieldPublic)
                       .Get();
    Class* node = ClassBuilder<FuzzNode>(image, "Fuzz", "FuzzNode")
                      .Flags(kClassSerializable)
                      .Parent(c.object)
                      .Field("id", &FuzzNode::id, c.int32, kFieldPublic)
                      .Field("name", &FuzzNode::name, c.string, kFieldPublic)
                      .Field("values", &FuzzNode::values, c.single->GetArrayClass(1), kFieldPublic)
                      .Field("leaves", &FuzzNode::leaves, leaf->GetArrayClass(1), kFieldPublic)
                      .Field("children", &FuzzNode::children, List<Ref<FuzzChild>>::StaticClass(), kFieldPublic)
                      .Field("leaf", &FuzzNode::leaf, leaf, kFieldPublic)
                      .Get();
    (void)child;
    ClassBuilder<FuzzRoot>(image, "Fuzz", "FuzzRoot")
        .Parent(c.object)
        .Field("ints", &FuzzRoot::ints, c.int32->GetArrayClass(1), kFieldPublic)
        .Field("node", &FuzzRoot::node, node, kFieldPublic)
        .Field("nodes", &FuzzRoot::nodes, node->GetArrayClass(1), kFieldPublic)
        .Field("vectors", &FuzzRoot::vectors, ClassOf<QuarnEngine::Vector3>()->GetArrayClass(1), kFieldPublic);
    OpenAssembly(UICore::kUIAssemblyName);
    ClassBuilder<FuzzGraphic>(image, "Fuzz", "FuzzGraphic").Parent(UICore::Graphic::StaticClass());
}

// The script cache entry of FuzzRoot, with its command lists; built once.
inline ManagedScriptCache& StartManagedFieldsFuzz()
{
    static ManagedScriptCache* entry = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        RegisterScriptingNativeClasses();
        RegisterAndNumberNativeClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        UICore::RegisterUICoreScripting();
        UIControls::RegisterUIControlsScripting();
        // Text, the input field and the drop-down (with the event system and the controls).
        UICore::RegisterUITextScripting();
        // The framework's UI effects (curves, counts, radii, gaps, colours) in their assembly.
        VelmoraRuntime::RegisterUIEffectClasses();
        // Timeline assets (tracks with their clips, timelines with their settings).
        RegisterPlayableScriptingCalls();
        QuarnEngine::Timeline::RegisterTimelineAssembly();
        managed::AddAssemblyRegistration(gamenames::kGameAssembly, &RegisterFuzzAssembly);
        // GUI skins with their styles and settings (the GUI classes join the engine assembly).
        RegisterIMGUIScriptingCalls();
        // The engine assembly is open before the core classes are looked up, so the
        // serialize-field attribute that the graphic's private fields carry is known.
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        BuildCoreScriptingClasses();
        ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
            Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        // The UI assembly last: the controls' nested records (colours, navigation, events) are
        // stored only for classes of a loaded assembly.
        manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll"), core::string(gamenames::kGameAssembly),
                                               core::string(UICore::kUIAssemblyName),
                                               core::string("QuarnEngine.Timeline.dll"),
                                               core::string("VelmoraRuntime.dll")};
        manager->PostLoad(0);
        ManagedScriptCache* made = new ManagedScriptCache();
        made->klass = FuzzRoot::StaticClass();
        return made;
    }();
    return *entry;
}

// The script cache entry of FuzzGraphic; built once, after FuzzRoot's.
inline ManagedScriptCache& GraphicFieldsEntry()
{
    static ManagedScriptCache* entry = [] {
        StartManagedFieldsFuzz();
        ManagedScriptCache* made = new ManagedScriptCache();
        made->klass = FuzzGraphic::StaticClass();
        return made;
    }();
    return *entry;
}

// The tree the type-tree build makes for FuzzGraphic.
inline const TypeTree& FuzzGraphicTree()
{
    static TypeTree* tree = [] {
        TypeTree* made = new TypeTree();
        managed::LocalScope scope;
        managed::Ref<FuzzGraphic> graphic = managed::New<FuzzGraphic>();
        TypeTreeBuildTransfer transfer(0, *made, nullptr, 0);
        transfer.BeginTransfer("Base", "ManagedBehaviour", nullptr, 0);
        TransferManagedObject(kManagedTransferTypeTreeBuild, &transfer, graphic.Get(), FuzzGraphic::StaticClass(),
                              &GraphicFieldsEntry());
        transfer.EndTransfer();
        return made;
    }();
    return *tree;
}

// The script cache entries and trees of the UI's image, raw image and shadow (their stored
// sprite, texture, fill values, uv rectangle and effect settings), built once.
template <typename T>
inline ManagedScriptCache& UIFieldsEntry()
{
    static ManagedScriptCache* entry = [] {
        StartManagedFieldsFuzz();
        ManagedScriptCache* made = new ManagedScriptCache();
        made->klass = T::StaticClass();
        return made;
    }();
    return *entry;
}

template <typename T>
inline const TypeTree& UIFieldsTree()
{
    static TypeTree* tree = [] {
        TypeTree* made = new TypeTree();
        managed::LocalScope scope;
        managed::Ref<T> object = managed::New<T>();
        TypeTreeBuildTransfer transfer(0, *made, nullptr, 0);
        transfer.BeginTransfer("Base", "ManagedBehaviour", nullptr, 0);
        TransferManagedObject(kManagedTransferTypeTreeBuild, &transfer, object.Get(), T::StaticClass(),
                              &UIFieldsEntry<T>());
        transfer.EndTransfer();
        return made;
    }();
    return *tree;
}

// The tree the type-tree build makes for FuzzRoot.
inline const TypeTree& FuzzRootTree()
{
    static TypeTree* tree = [] {
        TypeTree* made = new TypeTree();
        managed::LocalScope scope;
        managed::Ref<FuzzRoot> root = managed::New<FuzzRoot>();
        TypeTreeBuildTransfer transfer(0, *made, nullptr, 0);
        transfer.BeginTransfer("Base", "ManagedBehaviour", nullptr, 0);
        TransferManagedObject(kManagedTransferTypeTreeBuild, &transfer, root.Get(), FuzzRoot::StaticClass(),
                              &StartManagedFieldsFuzz());
        transfer.EndTransfer();
        return made;
    }();
    return *tree;
}
} // namespace managedfieldsfuzz
