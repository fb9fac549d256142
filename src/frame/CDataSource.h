#pragma once
// The per-call data source built from sDsn: every property it reports is read from its parser.
#include "db/Connection.h"
#include "frame/CParse.h"

#include <memory>
#include <string>

namespace quenda {

class CDataSource {
public:
    CDataSource() = default;
    ~CDataSource();
    CDataSource(const CDataSource&) = delete;
    CDataSource& operator=(const CDataSource&) = delete;

    void SetParseObject(std::shared_ptr<const CParse> parser) { parser_ = std::move(parser); }

    const std::shared_ptr<const CParse>& ParseObject() const { return parser_; }

    std::string ConnectString() const { return parser_->ConStr(); }

    // A new open connection at READ COMMITTED; every read opens another one.
    db::ConnectionPtr Connection() const;
    // A new open connection at READ UNCOMMITTED, for reference data.
    db::ConnectionPtr UnCommittedConnection() const;

    std::string DBMSName() const { return parser_->ConDBMSName(); }

    bool IsOracle() const { return DBMSName() == "Oracle"; }

private:
    db::ConnectionPtr Open() const;
    std::shared_ptr<const CParse> parser_;
};

// Called when a data source ends; the message module installs its loader release here.
void SetDataSourceEndHook(void (*hook)());

} // namespace quenda
