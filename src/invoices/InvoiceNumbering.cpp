// The small services the invoice forms call around the save: the next number of an inventory number series
// or of a suite bill type, the definitions of the invoices' free item fields, and the posting of invoices
// imported from the inventory module.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "frame/CommandBuilder.h"
#include "frame/PublicClass.h"
#include "invoices/InvoiceCommon.h"

#include <string>

namespace quenda::invoices {
namespace {

constexpr const char* kFreeItemSource = "Quenda.RPInvoice.SaveFreeItem";

bool BoolArg(host::Args& args, size_t index) {
    const Variant& v = host::Arg(args, index);
    return BoolOrFalse(v);
}

// (sDsn, BillTransType, isSave)
Variant GetICBillNo(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const int32_t series = LongOrZero(host::Arg(args, 1));
    const bool save = BoolArg(args, 2);
    auto cn = self.Data().Connection();
    if (save)
        AdvanceSeries(*cn, series);
    const std::string number = SeriesNumber(*cn, series, save);
    cn->Close();
    self.VoteCommit();
    return Variant(number);
}

// (sDsn, sType, isSave)
Variant GetComBillNo(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const std::string type = TextOrEmpty(host::Arg(args, 1));
    const bool save = BoolArg(args, 2);
    auto cn = self.Data().Connection();
    // The bill type is the caller's text: it travels quoted.
    auto rs = cn->Execute(" exec sp_COM_GetBillID  " + SqlText(type) + ",NULL,1," + (save ? "1" : "0"));
    std::string number;
    if (rs && !rs->IsEOF())
        number = TextOrEmpty(rs->Value(0));
    cn->Close();
    self.VoteCommit();
    return Variant(number);
}

void DescribeFreeItem(CommandBuilder& cb) {
    cb.DescribField("FBillType", 2, 0, false);
    cb.DescribField("FHead", 2, 0, false);
    cb.DescribField("FFieldName", 200, 50, false);
    cb.DescribField("FCaption", 200, 50, false);
    cb.DescribField("FDataType", 2, 0, false);
    cb.DescribField("FLength", 2, 0, false);
    cb.DescribField("FDecimal", 2, 0, false);
    cb.DescribField("FMustInput", 11, 0, false);
    cb.DescribField("FShow", 11, 0, false);
    cb.DescribField("FHelpContext", 200, 50, false);
    cb.DescribField("FTabIndex", 2, 0, false);
}

[[noreturn]] void Refuse(const std::string& text) {
    throw ComError(err::kInvalidArgument, kFreeItemSource, text);
}

// The column change of one free item, checked: only the free item columns of the four invoice tables, only
// the listed type codes, and every other part a number, so no text of the caller reaches the statement.
std::string ColumnChange(const Dictionary& item) {
    const std::string field = std::string(TrimText(TextOf(item, "FFieldName")));
    if (!EqualsNoCase(field, "FFreeItem1") && !EqualsNoCase(field, "FFreeItem2"))
        Refuse(" Invalid value: FFieldName ");
    const int32_t billType = LongOf(item, "FBillType");
    const bool head = LongOf(item, "FHead") == 1;
    const char* table = nullptr;
    if (billType == 1 || billType == 2)
        table = head ? "STInvoice" : "stinvoicedetail";
    else if (billType == 3 || billType == 4)
        table = head ? "ICPurBill" : "ICPurEntry";
    else
        Refuse(" Invalid value: FBillType ");
    std::string type;
    switch (LongOf(item, "FDataType")) {
    case 11:
        type = " bit ";
        break;
    case 8:
        if (LongOf(item, "FLength") <= 0)
            Refuse(" Invalid value: FLength ");
        type = " varchar(" + SqlNumber(LongOf(item, "FLength")) + ") ";
        break;
    case 7:
        type = " datetime ";
        break;
    case 2:
        type = " int ";
        break;
    case 14:
        if (LongOf(item, "FLength") <= 0 || LongOf(item, "FDecimal") < 0)
            Refuse(" Invalid value: FLength ");
        type = " decimal(" + SqlNumber(LongOf(item, "FLength")) + "," + SqlNumber(LongOf(item, "FDecimal")) + ") ";
        break;
    case 6:
        type = " money ";
        break;
    default:
        Refuse(" Invalid value: FDataType ");
    }
    return std::string(" alter table ") + table + " alter column " + (field[9] == '1' ? "FFreeItem1" : "FFreeItem2") +
           type;
}

// (sDsn, Vect)
Variant SaveFreeItem(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    auto vect = host::Arg(args, 1).As<Vector>();
    if (!vect)
        throw ComError(err::kMissingArgument, kFreeItemSource, " Missing value: Vect ");

    // Every item is checked before anything is written.
    std::string batch;
    for (int i = vect->LowerBound(); i <= vect->UpperBound(); ++i) {
        auto item = vect->Item(i).As<Dictionary>();
        if (!item)
            Refuse(" Invalid value: Vect ");
        const std::string field = std::string(TrimText(TextOf(*item, "FFieldName")));
        if (!EqualsNoCase(field, "FFreeItem1") && !EqualsNoCase(field, "FFreeItem2"))
            Refuse(" Invalid value: FFieldName ");
        if (LongOf(*item, "FShow") != 0)
            batch += (batch.empty() ? "" : ";") + ColumnChange(*item);
    }
    const CDataSource& ds = self.Data();
    // Where a column change commits the transaction by itself, the definitions written before it could not be
    // taken back when it fails: such a change is refused before anything is written.
    if (!batch.empty() && ds.IsOracle()) {
        throw ComError(err::kBusinessRule, kFreeItemSource,
                       "Free item columns cannot be changed within a transaction on this database");
    }

    auto cn = ds.Connection();
    for (int i = vect->LowerBound(); i <= vect->UpperBound(); ++i) {
        auto item = vect->Item(i).As<Dictionary>();
        CommandBuilder cb;
        cb.InitClassDataEnv(self.Parser().PropsString());
        cb.Create("t_rp_BillFreeItem", item, cn);
        DescribeFreeItem(cb);
        cb.SetFilter(" FBillType=" + SqlNumber(LongOf(*item, "FBillType")) + " and " +
                     " FHead=" + SqlNumber(LongOf(*item, "FHead")) + " and " +
                     " FFieldName=" + SqlText(TrimText(TextOf(*item, "FFieldName"))));
        cb.ExecUpdate();
    }
    if (!batch.empty())
        cn->Execute(batch);
    cn->Close();
    self.VoteCommit();
    return Variant(0);
}

// (sDsn)
Variant PostImportInv(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    auto cn = self.Data().Connection();
    std::vector<db::ProcParam> none;
    cn->CallProcedure("sp_rp_PostInvoice", none);
    cn->Close();
    self.VoteCommit();
    return Variant();
}

const MethodRegistration kGetICBillNo("RPInvoice", "GetICBillNo", &GetICBillNo);
const MethodRegistration kGetComBillNo("RPInvoice", "GetComBillNo", &GetComBillNo);
const MethodRegistration kSaveFreeItem("RPInvoice", "SaveFreeItem", &SaveFreeItem);
const MethodRegistration kPostImportInv("RPInvoice", "PostImportInv", &PostImportInv);

} // namespace
} // namespace quenda::invoices
