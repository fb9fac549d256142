#pragma once
// What the tests of the shared procedures have in common: a data source built from a caller's properties,
// as every public class builds one per call.
#include "fixtures/Fixture.h"
#include "frame/CDataSource.h"
#include "frame/CParse.h"

#include <memory>
#include <string>

namespace quenda::test {

class TestDataSource {
public:
    explicit TestDataSource(const std::string& dsn) : parser_(std::make_shared<CParse>()) {
        parser_->ParseString(dsn);
        ds_.SetParseObject(parser_);
    }

    operator const CDataSource&() const { return ds_; }

    const CDataSource& Get() const { return ds_; }

private:
    std::shared_ptr<CParse> parser_;
    CDataSource ds_;
};

// The fixture's properties with the "SubID" item left out.
inline std::string WithoutSubId(std::string dsn) {
    auto at = dsn.find(";SubID=");
    auto end = dsn.find(';', at + 1);
    dsn.erase(at, end - at);
    return dsn;
}

} // namespace quenda::test
