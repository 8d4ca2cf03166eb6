#pragma once
// QuarnEngine.AssetBundleManifest for scripts (the manifest the asset manager hands out): its
// class record and its queries, reached by name (the engine's bundle module is not a dependency
// of this library). Each query is the engine's internal call of the same name; self has been
// checked against the class record by the wrapper.

namespace managed
{
class Array;
class Class;
class Object;
class String;
template <typename T>
class Ref;
}

namespace QuarnEngine
{
struct Hash128;
}

namespace VelmoraLua
{
struct ManifestBind
{
    // The record the engine's bundle module registered; null in a program without that module
    // (the class is then left out of the bindings).
    static managed::Class* ManifestClass();

    // Names, sorted.
    static managed::Ref<managed::Array> GetAllAssetBundles(managed::Object* self);
    static managed::Ref<managed::Array> GetAllAssetBundlesWithVariant(managed::Object* self);
    static managed::Ref<managed::Array> GetDirectDependencies(managed::Object* self, managed::String* name);
    static managed::Ref<managed::Array> GetAllDependencies(managed::Object* self, managed::String* name);
    // All zero (after the engine's warning) for a name the manifest does not list.
    static QuarnEngine::Hash128 GetAssetBundleHash(managed::Object* self, managed::String* name);
};
} // namespace VelmoraLua
