// Every method of the class table called by creation name, with nothing but the connection: every method is
// built, and none answers "not implemented".
#include "core/ComError.h"
#include "fixtures/Fixture.h"
#include "frame/PublicClass.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenda {
namespace {

TEST(MethodWalkTest, EveryMethodOfTheClassTableAnswersByCreationName) {
    test::DbFixture fx;
    std::vector<std::string> unbuilt, answeredUnbuilt;
    for (const MethodEntry& entry : MethodMap()) {
        const std::string name = entry.className + "." + entry.method;
        if (!entry.built)
            unbuilt.push_back(name);
        host::Args args{Variant(fx.Dsn())};
        try {
            host::CreateObject("Quenda." + entry.className)->Call(entry.method, args);
        } catch (const ComError& e) {
            if (e.Description().find("not implemented") != std::string::npos)
                answeredUnbuilt.push_back(name);
        } catch (const std::exception&) {
            // Any other answer is an answer: the method ran.
        }
    }
    EXPECT_EQ(unbuilt, std::vector<std::string>{});
    EXPECT_EQ(answeredUnbuilt, std::vector<std::string>{});
}

} // namespace
} // namespace quenda
