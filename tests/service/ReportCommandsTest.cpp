// quenda check on the command line: exit 0 clean, 1 differences, 2 error; the JSON report groups by kind.
#include "service/ReportCommands.h"

#include "fixtures/Fixture.h"
#include "service/Json.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quenda::service {
namespace {

TEST(ReportCommandsTest, CheckExitCodesAndJson) {
    test::DbFixture fx;
    std::ostringstream out, err;
    EXPECT_EQ(RunCheck({fx.Path(), ""}, true, out, err), 0) << err.str();
    Json clean = Json::parse(out.str());
    EXPECT_EQ(clean["clean"], true);
    EXPECT_EQ(clean["kinds"].size(), 7u);
    EXPECT_NE(err.str().find("quenda check: "), std::string::npos) << "progress goes to the error stream";

    // A receipt bill with no contact row is the single difference the next runs must find and
    // count.
    fx.Insert("t_RP_NewReceiveBill", {{"FBillID", 5}, {"FNumber", "SK-5"}, {"FRP", 1}});
    out.str("");
    EXPECT_EQ(RunCheck({fx.Path(), ""}, true, out, err), 1);
    Json found = Json::parse(out.str());
    EXPECT_EQ(found["count"], 1);
    EXPECT_EQ(found["kinds"]["bill-without-contact"]["differences"][0]["FNumber"], "SK-5");
    out.str("");
    // With false, the same result is written as text lines of kind and count instead of JSON.
    EXPECT_EQ(RunCheck({fx.Path(), ""}, false, out, err), 1);
    EXPECT_NE(out.str().find("bill-without-contact: 1"), std::string::npos) << out.str();

    out.str("");
    err.str("");
    // The error stream is emptied first, because only it carries the message. A path with no file
    // behind it gives exit code 2, not a clean report.
    EXPECT_EQ(RunCheck({fx.Path() + ".missing", ""}, false, out, err), 2);
    EXPECT_NE(err.str().find("No database file"), std::string::npos) << err.str();
    EXPECT_EQ(RunCheck({"", "not a dsn"}, false, out, err), 2);
}

TEST(ReportCommandsTest, AgingPrintsATableOrJsonAndRefusesBadInput) {
    test::DbFixture fx;
    std::ostringstream out, err;
    AgingCommand command;
    command.target.db = fx.Path();
    command.side = "ap";
    command.asOf = "2026-12-31";
    EXPECT_EQ(RunAging(command, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("over 90"), std::string::npos) << out.str();
    command.json = true;
    out.str("");
    EXPECT_EQ(RunAging(command, out, err), 0);
    EXPECT_EQ(Json::parse(out.str())["side"], "ap");
    // Bucket bounds must ascend, so 90 before 30 is refused with exit code 2 and a message on the
    // error stream.
    command.buckets = "90,30";
    EXPECT_EQ(RunAging(command, out, err), 2);
    EXPECT_NE(err.str().find("ascending"), std::string::npos) << err.str();
}

} // namespace
} // namespace quenda::service
