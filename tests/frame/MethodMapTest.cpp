#include "frame/PublicClass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace quenda {
namespace {

// The public classes and how many methods each one offers; a method added to or dropped from a class's
// table shows here, as does a class that stopped registering.
TEST(MethodMapTest, EveryClassListsItsWholeTable) {
    std::map<std::string, int> perClass;
    std::set<std::string> seen;
    for (const MethodEntry& entry : MethodMap()) {
        ++perClass[entry.className];
        EXPECT_TRUE(seen.insert(entry.className + "." + entry.method).second)
                << entry.className << "." << entry.method << " is listed twice";
    }
    const std::map<std::string, int> expected{
            {"BillInfo", 2},       {"BillUpdate", 5},     {"CForecastCashInfo", 1}, {"CRPWriteData", 1},
            {"CheckCredit", 2},    {"CnBillUpdate", 4},   {"NewBalUpdate", 3},      {"NewBillInfo", 23},
            {"NewBillUpdate", 26}, {"RPAudit", 3},        {"RPBillInfo", 10},       {"RPBillUpdate", 15},
            {"RPInvoice", 7},      {"RPInvoiceInfo", 15},
    };
    EXPECT_EQ(perClass, expected);
    EXPECT_EQ(seen.size(), 117u);
}

// Registration and table agree both ways: every registration names a method of its class's table, and a
// built method says where it lives.
TEST(MethodMapTest, RegistrationsAndTablesAgree) {
    EXPECT_TRUE(StrayRegistrations().empty()) << "registered outside any class table: " << StrayRegistrations()[0];
    int built = 0;
    for (const MethodEntry& entry : MethodMap()) {
        if (!entry.built) {
            EXPECT_TRUE(entry.file.empty());
            continue;
        }
        ++built;
        EXPECT_EQ(entry.file.rfind("src/", 0), 0u) << entry.method << ": " << entry.file;
        EXPECT_NE(entry.file.find(".cpp"), std::string::npos) << entry.method << ": " << entry.file;
        EXPECT_GT(entry.line, 0u) << entry.method;
    }
    EXPECT_GE(built, 16);
}

// Each public-class header opens with its methods and where each lives; the comment must follow the
// code (scripts/method-comments.py rewrites it from `quenda methods --json`).
TEST(MethodMapTest, HeaderCommentsFollowTheMap) {
    const char* sourceDir = std::getenv("QUENDA_SOURCE_DIR");
    if (!sourceDir)
        GTEST_SKIP() << "QUENDA_SOURCE_DIR is not set (ctest sets it)";
    std::map<std::string, std::string> headers; // class -> text
    for (const auto& file : std::filesystem::recursive_directory_iterator(std::filesystem::path(sourceDir) / "src")) {
        if (file.path().extension() != ".h")
            continue;
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        std::string body = text.str();
        auto at = body.find(" : public PublicClass");
        if (at == std::string::npos)
            continue;
        auto start = body.rfind("class ", at) + 6;
        headers[body.substr(start, at - start)] = body;
    }
    for (const MethodEntry& entry : MethodMap()) {
        ASSERT_TRUE(headers.count(entry.className)) << entry.className;
        std::string where = entry.built ? std::filesystem::path(entry.file).filename().string() : "not implemented";
        std::istringstream lines(headers[entry.className]);
        bool found = false;
        std::string pragma;
        std::getline(lines, pragma);
        for (std::string line; std::getline(lines, line) && line.rfind("//", 0) == 0;) {
            std::istringstream words(line.substr(2));
            std::string method;
            std::string rest;
            words >> method;
            std::getline(words >> std::ws, rest);
            found = found || (method == entry.method && rest == where);
        }
        EXPECT_TRUE(found) << entry.className << ".h should list \"" << entry.method << "  " << where << "\"";
    }
}

} // namespace
} // namespace quenda
