#include "framework/bundles/BundleClasses.h"

#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/bundles/BundleFetchQueue.h"
#include "framework/bundles/BundleLoader.h"
#include "framework/bundles/BundlePathResolver.h"
#include "framework/bundles/BundleRequest.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace VelmoraRuntime
{
namespace bundleclasses_detail
{
std::string In(const managed::String* s)
{
    if (s == nullptr)
        managed::Raise(managed::NewArgumentNullException("name"));
    return managed::Utf8Of(managed::ViewOf(s));
}
managed::Ref<managed::String> Out(const std::string& s)
{
    return managed::String::NewUTF8(s.c_str(), s.size());
}

managed::Ref<managed::String> FindFile(BundlePathResolver* self, managed::String* name)
{
    return Out(self->FindFile(In(name)));
}
managed::Ref<managed::String> FindHashedFile(BundlePathResolver* self, managed::String* name, QuarnEngine::Hash128 hash)
{
    return Out(self->FindHashedFile(In(name), hash));
}
managed::Ref<managed::String> FindAnyVersion(BundlePathResolver* self, managed::String* name, QuarnEngine::Hash128 hash)
{
    return Out(self->FindAnyVersion(In(name), hash));
}
bool ResolverExists(BundlePathResolver* self, managed::String* name, QuarnEngine::Hash128 hash)
{
    return self->Exists(In(name), hash);
}
bool InPackage(BundlePathResolver* self, managed::String* path)
{
    if (path == nullptr)
        managed::ThrowNullReference();
    return self->InPackage(In(path));
}
managed::Ref<managed::String> ReadIndex(BundlePathResolver* self)
{
    return Out(self->ReadIndex());
}
void WriteIndex(BundlePathResolver* self, managed::String* text)
{
    self->WriteIndex(In(text));
}
void DeleteLocal(BundlePathResolver* self, managed::String* name)
{
    self->DeleteLocal(In(name));
}
void DeleteLocalHashed(BundlePathResolver* self, managed::String* name, QuarnEngine::Hash128 hash)
{
    self->DeleteLocal(In(name), hash);
}
void ClearLocal(BundlePathResolver* self)
{
    self->ClearLocal();
}

int32_t GetMaximum(BundleFetchQueue* self)
{
    return self->GetMaximum();
}
void SetMaximum(BundleFetchQueue* self, int32_t value)
{
    self->SetMaximum(value);
}

managed::Ref<managed::String> RequestName(BundleRequest* self)
{
    return Out(self->m_Name);
}
managed::Ref<managed::String> RequestUrl(BundleRequest* self)
{
    return Out(self->m_Url);
}
managed::Ref<managed::String> RequestError(BundleRequest* self)
{
    return self->m_Error.empty() ? nullptr : Out(self->m_Error);
}
bool RequestIsDone(BundleRequest* self)
{
    return self->IsDone();
}
float RequestProgress(BundleRequest* self)
{
    return self->GetProgress();
}

managed::Ref<DownloadOperation> Download(BundleLoader* self, managed::String* name, QuarnEngine::Hash128 hash)
{
    return self->Download(In(name), hash);
}
managed::Ref<BundleOperation> LoadOrDownload(BundleLoader* self, managed::String* name, QuarnEngine::Hash128 hash,
                                             bool synchronous)
{
    return self->LoadOrDownload(In(name), hash, synchronous);
}
managed::Ref<BundleOperation> LoadLatest(BundleLoader* self, managed::String* name)
{
    return self->LoadLatest(In(name));
}
managed::Ref<BundleOperation> Load(BundleLoader* self, managed::String* name, bool synchronous)
{
    return self->Load(In(name), synchronous);
}
bool LoaderExists(BundleLoader* self, managed::String* name, QuarnEngine::Hash128 hash)
{
    return self->Exists(In(name), hash);
}
void KeepDownloadsOnly(BundleLoader* self)
{
    self->KeepDownloadsOnly();
}
void LoaderUpdate(BundleLoader* self)
{
    self->Update();
}
managed::Ref<managed::String> GetBaseUrl(BundleLoader* self)
{
    return Out(self->GetBaseUrl());
}
void SetBaseUrl(BundleLoader* self, managed::String* value)
{
    self->SetBaseUrl(value != nullptr ? In(value) : std::string());
}
bool GetAnyVersion(BundleLoader* self)
{
    return self->GetAnyVersion();
}
void SetAnyVersion(BundleLoader* self, bool value)
{
    self->SetAnyVersion(value);
}

bool OperationIsDone(BundleOperation* self)
{
    return self->IsDone();
}
managed::Ref<QuarnEngine::Object> OperationBundle(BundleOperation* self)
{
    return self->GetBundle();
}
managed::Ref<managed::String> OperationError(BundleOperation* self)
{
    std::string error = self->GetError();
    return error.empty() ? nullptr : Out(error);
}
bool DownloadIsDone(DownloadOperation* self)
{
    return self->IsDone();
}
managed::Ref<managed::String> DownloadError(DownloadOperation* self)
{
    std::string error = self->GetError();
    return error.empty() ? nullptr : Out(error);
}
} // namespace bundleclasses_detail

managed::Class* RegisterBundleClasses()
{
    static managed::Class* klass = [] {
        namespace d = bundleclasses_detail;
        QuarnEngine::RegisterConditionalYields();
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<BundlePathResolver>(*image, "VelmoraRuntime", "BundlePathResolver")
            .Constructor()
            .SelfMethod("FindFile", &d::FindFile)
            .SelfMethod("FindHashedFile", &d::FindHashedFile)
            .SelfMethod("FindAnyVersion", &d::FindAnyVersion)
            .SelfMethod("Exists", &d::ResolverExists)
            .SelfMethod("InPackage", &d::InPackage)
            .SelfMethod("ReadIndex", &d::ReadIndex)
            .SelfMethod("WriteIndex", &d::WriteIndex)
            .SelfMethod("DeleteLocal", &d::DeleteLocal)
            .SelfMethod("DeleteLocal", &d::DeleteLocalHashed)
            .SelfMethod("ClearLocal", &d::ClearLocal);
        managed::ClassBuilder<BundleFetchQueue>(*image, "VelmoraRuntime", "BundleFetchQueue")
            .Constructor()
            .SelfMethod("get_MaxConcurrent", &d::GetMaximum)
            .SelfMethod("set_MaxConcurrent", &d::SetMaximum);
        managed::ClassBuilder<BundleRequest>(*image, "VelmoraRuntime", "BundleRequest")
            .SelfMethod("get_Name", &d::RequestName)
            .SelfMethod("get_Url", &d::RequestUrl)
            .SelfMethod("get_Error", &d::RequestError)
            .SelfMethod("get_isDone", &d::RequestIsDone)
            .SelfMethod("get_progress", &d::RequestProgress);
        managed::ClassBuilder<BundleOperation>(*image, "VelmoraRuntime", "BundleOperation")
            .Parent(QuarnEngine::ConditionalYield::StaticClass())
            .SelfMethod("get_isDone", &d::OperationIsDone)
            .SelfMethod("get_Bundle", &d::OperationBundle)
            .SelfMethod("get_Error", &d::OperationError);
        managed::ClassBuilder<DownloadOperation>(*image, "VelmoraRuntime", "DownloadOperation")
            .Parent(QuarnEngine::ConditionalYield::StaticClass())
            .SelfMethod("get_isDone", &d::DownloadIsDone)
            .SelfMethod("get_Error", &d::DownloadError);
        return managed::ClassBuilder<BundleLoader>(*image, "VelmoraRuntime", "BundleLoader")
            .SelfMethod("Download", &d::Download)
            .SelfMethod("LoadOrDownload", &d::LoadOrDownload)
            .SelfMethod("LoadLatest", &d::LoadLatest)
            .SelfMethod("Load", &d::Load)
            .SelfMethod("Exists", &d::LoaderExists)
            .SelfMethod("KeepDownloadsOnly", &d::KeepDownloadsOnly)
            .SelfMethod("Update", &d::LoaderUpdate)
            .SelfMethod("get_BaseUrl", &d::GetBaseUrl)
            .SelfMethod("set_BaseUrl", &d::SetBaseUrl)
            .SelfMethod("get_AnyVersion", &d::GetAnyVersion)
            .SelfMethod("set_AnyVersion", &d::SetAnyVersion)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
