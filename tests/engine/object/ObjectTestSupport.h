#pragma once
// Concrete classes for the tests, standing in for the modules that will implement them:
// their type records are the real ones, so the numbered class tree is the engine's.
#include <string>
#include "engine/object/BaseClasses.h"
#include "engine/object/ClassTypes.h"

class TestGameObject : public EditorExtension
{
public:
    explicit TestGameObject(MemLabelId label) : EditorExtension(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::GameObject; }
    static const Type* GetTypeStatic() { return &TypeStorage::GameObject; }
};

class TestTransform : public Component
{
public:
    explicit TestTransform(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Transform; }
    static const Type* GetTypeStatic() { return &TypeStorage::Transform; }
    void CleanupBeforeDestroy() override { ++cleanupCount; }
    static int cleanupCount;
};

class TestRectTransform : public TestTransform
{
public:
    explicit TestRectTransform(MemLabelId label) : TestTransform(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::RectTransform; }
    static const Type* GetTypeStatic() { return &TypeStorage::RectTransform; }
};

class TestCamera : public Behaviour
{
public:
    explicit TestCamera(MemLabelId label) : Behaviour(label) {}
    void AddToManager() override {}
    void RemoveFromManager() override {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Camera; }
    static const Type* GetTypeStatic() { return &TypeStorage::Camera; }
};

// Collects what a block logs, through the console hook.
std::string CaptureLog(void (*body)(void*), void* context);

template <typename F>
std::string CaptureLogOf(F&& f)
{
    return CaptureLog([](void* c) { (*static_cast<F*>(c))(); }, &f);
}
