#include <gtest/gtest.h>
#include "framework/bundles/BundleClasses.h"
#include "framework/bundles/BundlePathResolver.h"
#include "platform/managed/Format.h"
#include "tests/framework/bundles/BundleTestSupport.h"

namespace bundleclassestests
{
TEST(BundleClassesTest, MembersAreReachableByNameWithManagedTexts)
{
    bundletest::Start();
    bundletest::WriteFile(bundletest::Fake().streamingPath + "/packages.txt", "bundles/ui\n");
    managed::Class* loader = VelmoraRuntime::RegisterBundleClasses();
    ASSERT_NE(nullptr, loader);
    EXPECT_NE(nullptr, managed::FindMethod(loader, "LoadOrDownload", 3));
    EXPECT_NE(nullptr, managed::FindMethod(loader, "Download", 2));
    managed::Class* resolverClass = VelmoraRuntime::BundlePathResolver::StaticClass();
    ASSERT_NE(nullptr, resolverClass);
    const managed::Method* findFile = managed::FindMethod(resolverClass, "FindFile", 1);
    ASSERT_NE(nullptr, findFile);

    managed::Ref<VelmoraRuntime::BundlePathResolver> resolver = managed::New<VelmoraRuntime::BundlePathResolver>();
    managed::Ref<managed::String> name = managed::String::NewUTF8("ui");
    void* args[] = {name.Get()};
    managed::Ref<managed::Exception> error;
    managed::Ref<managed::Object> result = findFile->Invoke(resolver.Get(), args, error);
    ASSERT_FALSE(error);
    ASSERT_TRUE(result);
    EXPECT_EQ(bundletest::Fake().streamingPath + "/bundles/ui",
              managed::Utf8Of(managed::ViewOf(static_cast<managed::String*>(result.Get()))));
    // A null name is the runtime's argument error, not a crash.
    void* nullArgs[] = {nullptr};
    findFile->Invoke(resolver.Get(), nullArgs, error);
    ASSERT_TRUE(error);
    EXPECT_STREQ("ArgumentNullException", error->GetClass()->name);
}
} // namespace bundleclassestests
