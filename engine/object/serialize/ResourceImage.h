#pragma once
// Resource image files: large payloads (texture pixels, mesh data) kept beside a serialized file
// and referenced from object data through a StreamingInfo {offset, size, path}. The serialized
// file keeps the group; while it reads an object's data the group is the reading thread's
// active one, so transfer code can pull the bytes a StreamingInfo names.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

class FileAccessor;
struct StreamingInfo;

enum ResourceImageKind
{
    kResourceImageGPU = 0, // extension "resG"
    kResourceImageData = 1, // extension "res"
    kResourceImageKindCount = 2,
};

class ResourceImage
{
public:
    ResourceImage();
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    bool Open(const char* path);
    const core::string& GetPath() const { return m_Path; }
    uint64_t GetSize() const { return m_Size; }
    // Copies [offset, offset + size) into dest; false (dest untouched) when the range is not
    // wholly inside the file or the read comes up short.
    bool Read(uint64_t offset, uint64_t size, void* dest) const;

private:
    core::string m_Path;
    FileAccessor* m_File = nullptr;
    uint64_t m_Size = 0;
};

class ResourceImageGroup
{
public:
    ResourceImageGroup() = default;
    ~ResourceImageGroup();
    ResourceImageGroup(const ResourceImageGroup&) = delete;
    ResourceImageGroup& operator=(const ResourceImageGroup&) = delete;

    // Opens "<path>.resG" and "<path>.res" where they exist; answers how many were opened.
    int OpenBeside(const char* path);
    // Takes an opened image (QUARN_NEW with kMemSerialization); replaces one of the same kind.
    void Set(ResourceImageKind kind, ResourceImage* image);
    const ResourceImage* Get(ResourceImageKind kind) const { return m_Images[kind]; }
    bool IsEmpty() const { return m_Images[0] == nullptr && m_Images[1] == nullptr; }

    // The image a StreamingInfo names: its path's last component matched against each image's
    // (letter case aside); null when none matches.
    const ResourceImage* Find(const StreamingInfo& info) const;
    // Reads the payload of `info` into `out` (resized to info.size). Size 0 gives an empty
    // buffer and true; an unknown image or a range outside it logs an error and gives false.
    bool ReadStreamedData(const StreamingInfo& info, dynamic_array<uint8_t>& out) const;

private:
    ResourceImage* m_Images[kResourceImageKindCount] = {nullptr, nullptr};
};

// The group of the serialized file whose object is being read on this thread, or null.
const ResourceImageGroup* GetActiveResourceImages();

class ActiveResourceImagesScope
{
public:
    explicit ActiveResourceImagesScope(const ResourceImageGroup* group);
    ~ActiveResourceImagesScope();

private:
    const ResourceImageGroup* m_Previous;
};
