// Every method of the class table called by creation name, with nothing but the connection: a method the map
// calls built must not answer "not implemented", and one it calls unbuilt must. When every method is built the
// second list is empty and the walk asks that none answers so.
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
    EXPECT_EQ(answeredUnbuilt, unbuilt);
}

} // namespace
} // namespace quenda
