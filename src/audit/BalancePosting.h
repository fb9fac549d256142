#pragma once
// The posting of NewBalUpdate.Post for many documents in a row: a rebuild posts every ledger row of its range
// again, and reads the side's parameters and the calendar once for all of them instead of once a row.
#include "audit/BalanceStatements.h"
#include "db/Connection.h"
#include "frame/PublicClass.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quenda::audit {

// The calendar a posting into an earlier period steps through: the ledger's period count and N, the periods
// of a year. Read at the first carry-forward; a step count below 0 means not read yet.
struct Calendar {
    int32_t stepCount = -1;
    int32_t periodsPerYear = 12;
};

class BalanceMirror;

class DocumentPoster {
public:
    // includeAll: Post's bIncludeAll, which leaves the documents' accounts unchecked.
    DocumentPoster(PublicClass& self, bool includeAll);
    ~DocumentPoster();
    DocumentPoster(const DocumentPoster&) = delete;
    DocumentPoster& operator=(const DocumentPoster&) = delete;

    // From here on the balance rows the postings reach are changed in memory, each balance key's rows read
    // once, and every changed row is written once by Close: a rebuild that posts a million rows does not run
    // five statements for each. Each statement a posting would run is applied to the rows it would reach, in
    // the same order, so the rows come out as posted one by one. A key whose stored rows the copy cannot hold
    // as they are (an empty amount, two rows of one period) is posted by statements as before.
    void KeepBalancesInMemory();

    // Posts one document as Post (sDsn, kind, billId, post, receivable, includeAll, z8Import) does, with the same
    // statements and errors, except that a parameter an earlier posting of this poster read is not read again.
    void Post(int32_t kind, int32_t billId, bool post, bool receivable, bool z8Import);
    void Close();

private:
    struct Side {
        bool initFinished = false;
        bool read = false;
        bool checkAccount = false;
        Period current;
        bool useRead = false;
        Period use;
    };

    void WriteKeptBalances();

    PublicClass& self_;
    bool includeAll_;
    std::string source_;
    std::string lang_;
    db::ConnectionPtr cn_;
    Side sides_[2]; // payable, receivable
    Calendar calendar_;
    std::unique_ptr<BalanceMirror> mirror_;
};

} // namespace quenda::audit
