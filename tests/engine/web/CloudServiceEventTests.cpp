#include <gtest/gtest.h>

#include <string>
#include "engine/web/CloudServiceEvent.h"

namespace cloudeventtests
{
using QuarnEngine::CloudWebService::CloudServiceEvent;
using QuarnEngine::CloudWebService::DataErrorEvent;
using QuarnEngine::CloudWebService::ToJson;

std::string Json(CloudServiceEvent& event, uint32_t version, const char* prefix)
{
    core::string out;
    ToJson(event, out, version, prefix);
    return std::string(out.c_str(), out.size());
}

TEST(CloudServiceEvent, ToJsonShapesForEachVersionAndPrefix)
{
    CloudServiceEvent event("appStart", 2);
    EXPECT_EQ(event.ts, 0u);
    EXPECT_EQ(Json(event, 0, nullptr), "{\"type\":\"appStart\",\"ts\":0}");
    event.ts = 1700000000123ull;
    EXPECT_EQ(Json(event, 1, nullptr), "{\"type\":\"appStart.v1\",\"msg\":{\"ts\":1700000000123}}");
    EXPECT_EQ(Json(event, 3, "p"), "{\"type\":\"p.appStart.v3\",\"msg\":{\"ts\":1700000000123}}");
    // A prefix is ignored at version 0.
    EXPECT_EQ(Json(event, 0, "p"), "{\"type\":\"appStart\",\"ts\":1700000000123}");
}

TEST(CloudServiceEvent, DeleteFailureReportListsEThenSWithTheirResults)
{
    DataErrorEvent report;
    EXPECT_EQ(report.flags, 1);
    ASSERT_EQ(report.customParams.files.size(), 2u);
    report.customParams.path = "/a/ArchivedEvents";
    report.customParams.folder = "170000000000005.0badf00d";
    report.customParams.files[0].name = "e";
    report.customParams.files[0].result = 1;
    report.customParams.files[1].name = "s";
    report.customParams.files[1].locked = 1;
    EXPECT_EQ(Json(report, 0, nullptr),
              "{\"type\":\"error\",\"ts\":0,\"name\":\"delete_failed\",\"custom_params\":{\"path\":\"/a/ArchivedEvents\","
              "\"folder\":\"170000000000005.0badf00d\",\"files\":[{\"name\":\"e\",\"result\":1,\"locked\":0},"
              "{\"name\":\"s\",\"result\":0,\"locked\":1}]}}");
    EXPECT_EQ(Json(report, 2, "cloud"),
              "{\"type\":\"cloud.error.v2\",\"msg\":{\"ts\":0,\"name\":\"delete_failed\",\"custom_params\":{\"path\":"
              "\"/a/ArchivedEvents\",\"folder\":\"170000000000005.0badf00d\",\"files\":[{\"name\":\"e\",\"result\":1,"
              "\"locked\":0},{\"name\":\"s\",\"result\":0,\"locked\":1}]}}}");
}

TEST(CloudServiceEvent, TextIsWrittenAsJsonStrings)
{
    DataErrorEvent report;
    report.customParams.path = "a\"b\\c";
    std::string text = Json(report, 0, nullptr);
    EXPECT_NE(text.find("\"path\":\"a\\\"b\\\\c\""), std::string::npos) << text;
}
} // namespace cloudeventtests
