// Receipt and payment bills saved together with the contact rows they settle: the settlement entries name
// contact rows by their FID, and each entry comes back with the number (and kind name) of its row so that
// the form can show it.
#include "bills/BillSaveCommon.h"
#include "core/ComError.h"
#include "core/Convert.h"

namespace quenda::bills {
namespace {

Variant SaveReceiveBillCheck(PublicClass& self, host::Args& args) {
    return SaveReceipt(self, args, true);
}

// Replaces the settlement entries of a saved bill. The entries of a bill feed its posting, so they are
// replaced under the save lock and only while the bill itself could still be changed: an audited, posted,
// vouchered or verified bill keeps the entries it was posted with.
Variant SaveReceiveBillCheckEntry(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    db::ConnectionPtr connection;
    try {
        self.InitEnv(host::Arg(args, 0));
        const std::string lang = self.Parser().LanguageID();
        const Variant& billArg = host::Arg(args, 1);
        const int32_t billId = IsBlank(billArg) ? 0 : CLng(billArg);
        VectorPtr entries = EntriesArg(args, 2, "vctEntry", self.SourceOf("SaveReceiveBillCheckEntry"));

        connection = self.Data().Connection();
        TakeSaveLock(*connection);
        CheckReceiptStatus(*connection, billId, lang);
        connection->Execute(" delete from t_rp_arbillofsh where FBillID=" + SqlNumber(billId));
        for (int i = entries->LowerBound(); i <= entries->UpperBound(); ++i) {
            auto entry = entries->Item(i).As<Dictionary>();
            entry->Let("FBillID", billId);
            entry->Let("FIndex", i);
            bool found = false;
            std::string number = ContactNumber(*connection, LongOf(*entry, "FID"), found);
            if (found)
                entry->Let("FNumber", number);
            InsertRow(self, connection, "t_rp_ARBillOfSH", &DescribeARBillOfSH, entry);
        }
        connection->Close();
        self.VoteCommit();
        return Variant(billId);
    } catch (const ComError& e) {
        self.VoteAbort();
        if (connection)
            connection->Close();
        throw ComError(e.Number(), kReceiptSaveSource, e.Description(), e.HelpFile(), e.HelpContext());
    } catch (...) {
        self.VoteAbort();
        if (connection)
            connection->Close();
        throw;
    }
}

const MethodRegistration kSaveReceiveBillCheck("NewBillUpdate", "SaveReceiveBillCheck", &SaveReceiveBillCheck);
const MethodRegistration
        kSaveReceiveBillCheckEntry("NewBillUpdate", "SaveReceiveBillCheckEntry", &SaveReceiveBillCheckEntry);

} // namespace
} // namespace quenda::bills
