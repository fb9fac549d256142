// The details the bill forms fetch (settlement, exchange and plan rows, vouchers and their accounts, item
// classes, prices, form settings) and the status questions about the documents the module imports.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "frame/Messages.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"

#include <string>
#include <vector>

namespace quenda {
namespace {

// Blank values count as 0; anything else goes through CLng.
int32_t Whole(const Variant& value) {
    return IsBlank(value) ? 0 : CLng(value);
}

// Ids are always rendered as SQL numbers; a blank argument gives SqlNumber(0).
std::string Id(const Variant& value) {
    return SqlNumber(Whole(value));
}

// The first column of the first row as a whole number; 0 when there is no row or the value is null.
int32_t FirstWhole(db::Connection& connection, const std::string& sql) {
    auto rs = connection.Execute(sql);
    if (rs->IsEOF() || rs->Value(0).IsNull())
        return 0;
    return CLng(rs->Value(0));
}

// Marked noreturn, so the switch defaults that call it need no break and leave no statement unset.
[[noreturn]] void InvalidType(const PublicClass& self, std::string_view method) {
    RaiseError(err::kInvalidArgument, self.SourceOf(method), "无效单据类型", self.Parser().LanguageID());
}

// The recordset comes back wrapped in a Variant for the caller.
Variant Run(PublicClass& self, const std::string& sql) {
    return self.Data().Connection()->Execute(sql);
}

Variant GetARBillOfSH(PublicClass& self, host::Args& args) {
    // Every method here except GetConNewProcFiguration votes commit first and then calls InitEnv
    // with argument 0 before it touches the connection.
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    // Rows of the bill in argument 1 in entry order, with the receive and settle currency names
    // and the columns of its contact row joined by FID.
    return Run(self, "select a.*, c.FName FReceiveCyName, d.FName FSettleCyName, e.FNumber, e.FCurrencyID,"
                     " e.FRemainAmount, e.FRemainAmountFor, e.FCheckType FBillCheckType, e.FInvoiceID, e.FZ8Import,"
                     " e.FIsInit from t_rp_ARBillOfSH a"
                     " inner join t_currency c on a.FReceiveCyID=c.FCurrencyID"
                     " inner join t_currency d on a.FSettleCyID=d.FCurrencyID"
                     " inner join t_rp_contact e on a.FID=e.FID"
                     " where a.FBillID=" +
                             Id(host::Arg(args, 1)) + " order by a.FEntryID");
}

Variant GetARBillCheckItem(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    // Argument 3 is matched to FInvoiceID and argument 2 to FType, not in the order they arrive.
    return Run(self, "select * from t_rp_arbillofsh_icitem where FBillID=" + Id(host::Arg(args, 1)) +
                             " and FInvoiceID=" + Id(host::Arg(args, 3)) + " and FType=" + Id(host::Arg(args, 2)) +
                             " order by FItemEntryID");
}

Variant GetExchange(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    return Run(self, "select * from t_rp_Exchange where FBillID=" + Id(host::Arg(args, 1)) + " order by FEntryID");
}

// GetRPDetail (sDsn, iType, FOrgID, arp, bZ8Import): the plan rows of a contact row, found by how the
// caller knows the row.
Variant GetRPDetail(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const int32_t iType = Whole(host::Arg(args, 1));
    const std::string orgId = Id(host::Arg(args, 2));
    // A blank argument 3 counts as true.
    const bool arp = IsBlank(host::Arg(args, 3)) || CBool(host::Arg(args, 3));
    const bool z8Import = BoolOrFalse(host::Arg(args, 4));
    // Types 0, 1 and 3 search both plan tables through this union, aliased d.
    const std::string bothPlans = "(select * from t_rp_plan_ar union all select * from t_rp_plan_ap) d";
    std::string sql;
    switch (iType) {
    case 0:
        // Type 0: the argument is the plan rows' own FOrgID.
        sql = "select d.* from " + bothPlans + " where d.FOrgID=" + orgId + " order by d.FDate";
        break;
    case 1:
        sql = "select d.* from " + bothPlans + " inner join t_rp_contact c on d.FOrgID=c.FID where c.FBegID=" + orgId +
              " order by d.FDate";
        break;
    case 2:
        // Type 2 reads one side only: arp gives t_rp_plan_ar with FType 3 and FRP 1; otherwise
        // t_rp_plan_ap with FType 4 and FRP 0. Contacts with the 16 bit set in Fstatus are left
        // out.
        sql = std::string("select d.* from ") + (arp ? "t_rp_plan_ar" : "t_rp_plan_ap") +
              " d inner join t_rp_contact c on d.FOrgID=c.FID where c.FInvoiceID=" + orgId +
              " and c.FType=" + (arp ? "3" : "4") + " and c.FZ8Import=" + (z8Import ? "1" : "0") +
              " and ((c.Fstatus & 16) =0) and d.FRP=" + (arp ? "1" : "0") + " order by d.FDate";
        break;
    case 3:
        // Type 3: plans of the contacts of an RP bill whose FType is at most 2.
        sql = "select d.* from " + bothPlans +
              " inner join t_rp_contact c on d.FOrgID=c.FID where c.FRPBillID=" + orgId +
              " and c.FType<=2 order by d.FDate";
        break;
    default:
        // Any other type raises before a statement runs.
        InvalidType(self, "GetRPDetail");
    }
    return Run(self, sql);
}

// The caller's statement is the interface: it runs as given.
Variant GetVouchData(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    // A blank argument runs an empty statement.
    return Run(self, TextOrEmpty(host::Arg(args, 1)));
}

Variant GetVouchGroup(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    return Run(self, "select t1.Fnumber, t2.Fname, t1.FDebitTotal, t1.FCreditTotal, t1.FYear, t1.FPeriod"
                     " from t_voucher t1, t_VoucherGroup t2 where t1.FGroupID = t2.FGroupID and t1.FVoucherID=" +
                             Id(host::Arg(args, 1)));
}

// The account of a partner by its column, or the module's default account of the side when the partner
// has none.
int32_t PartnerAccount(db::Connection& connection,
                       int32_t paraId,
                       int32_t classId,
                       const char* customerColumn,
                       const char* supplierColumn,
                       const char* customerKey,
                       const char* supplierKey) {
    int32_t account = 0;
    // Class 1 reads the customer column from t_organization and class 8 the supplier column from
    // t_supplier; any other class reads no partner row.
    if (classId == 1) {
        account = FirstWhole(connection, std::string("select ") + customerColumn +
                                                 " from t_organization where FItemID=" + SqlNumber(paraId));
    } else if (classId == 8) {
        account = FirstWhole(connection, std::string("select ") + supplierColumn +
                                                 " from t_supplier where FItemID=" + SqlNumber(paraId));
    }
    if (account != 0)
        return account;
    auto rs = connection.Execute(std::string("select FValue from t_RP_SystemProfile where Fkey='") +
                                 (classId == 1 ? customerKey : supplierKey) + "'");
    if (rs->IsEOF())
        return 0;
    // No profile row gives 0; otherwise ProfileNumber converts the stored value.
    return static_cast<int32_t>(ProfileNumber(rs->Value(0)));
}

// GetVouchACC (sDsn, iType, paraID, ParaClassID, dctTpl): the account a voucher line uses, one row per item
// class of its auxiliary accounting.
Variant GetVouchACC(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const int32_t iType = Whole(host::Arg(args, 1));
    const int32_t paraId = Whole(host::Arg(args, 2));
    const int32_t classId = Whole(host::Arg(args, 3));
    const DictionaryPtr tpl = host::Arg(args, 4).As<Dictionary>();
    auto connection = self.Data().Connection();
    const std::string id = SqlNumber(paraId);

    int32_t account = 0;
    switch (iType) {
    case 2:
    case 18:
    case 19:
    case 102:
        // For these types the parameter already is the account.
        account = paraId;
        break;
    case 3:
    case 5:
        account = PartnerAccount(*connection, paraId, classId, "FARAccountID", "FAPAccountID", "FARAccountID",
                                 "FAPAccountID");
        break;
    case 4:
    case 6:
        // Both partner tables use the column FpreAcctID; only the profile keys differ by side.
        account = PartnerAccount(*connection, paraId, classId, "FpreAcctID", "FpreAcctID", "FARPreAcctID",
                                 "FAPPreAcctID");
        break;
    case 17:
        account = PartnerAccount(*connection, paraId, classId, "FPayTaxAcctID", "FPayTaxAcctID", "FTAXAcctID",
                                 "FTAXAcctIDAP");
        break;
    case 7:
        account = FirstWhole(*connection, "select FAcctID from t_settle where FItemID=" + id);
        // A settle account below 1 is taken as none.
        if (account < 1)
            account = 0;
        break;
    case 8:
        account = FirstWhole(*connection, "select FAcctID from t_icitem where FItemID=" + id);
        break;
    case 9:
        account = FirstWhole(*connection, "select FSaleAcctID from t_icitem where FItemID=" + id);
        break;
    case 10:
        account = FirstWhole(*connection, "select FAccountID from t_rp_bill_endorse where FDetailID=" + id);
        break;
    case 11:
        account = FirstWhole(*connection, "select FAccountID from t_rp_bill_Discount where FBillID=" + id);
        break;
    case 12:
        account = FirstWhole(*connection, "select FAccountID from t_rp_bill_Settle where FBillID=" + id);
        break;
    default:
        // Other types leave account 0, which the final select then looks for.
        break;
    }

    std::string sql = "select t1.FAccountID, t1.FCurrencyID, t1.FIsBank, t1.FQuantities, t1.FUnitGroupID,"
                      " t1.FMeasureUnitID, t2.FItemClassID, ";
    if (tpl) {
        // With a template, the left join yields the audit field name for each item class; names ''
        // or '#####' never match, so isnull turns them into ''.
        sql += "isnull(t3.FFieldName,'') as FKey from t_Account t1"
               " inner join t_ItemDetailV t2 on t1.FDetailID=t2.FDetailID"
               " left join ICVoucherTAudit t3 on t3.FInterID=" +
               Id(tpl->Get("FInterID")) + " and t3.FEntryID=" + Id(tpl->Get("FEntryID")) +
               " and t2.FItemClassID=t3.FItemClassID and t3.FFieldName not in ('','#####')";
    } else {
        // Without a template FKey is '' on every row.
        sql += "'' as FKey from t_Account t1 inner join t_ItemDetailV t2 on t1.FDetailID=t2.FDetailID";
    }
    // One row per item class of the account's detail in t_ItemDetailV; no row when the account is
    // unknown.
    sql += " where t1.FAccountID=" + SqlNumber(account);
    return connection->Execute(sql);
}

std::string ItemClassOfSubMessage(const std::string& id) {
    // The item class is found by matching names with the sub-message row; the id arrives already
    // rendered.
    return "select t1.FItemClassid from t_Itemclass t1, t_subMessage t2 where t1.fname=t2.fname and t2.Finterid=" + id;
}

// The first row is read without a test: a sub-class that names no item class ends the call with the
// recordset's error.
Variant GetItemClass(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    auto rs = self.Data().Connection()->Execute(ItemClassOfSubMessage(Id(host::Arg(args, 1))));
    return rs->Value(0);
}

Variant GetSubItemClass(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    auto rs = self.Data().Connection()->Execute(
            "select t2.Finterid, t2.FID from t_Itemclass t1, t_subMessage t2 where t1.fname=t2.fname and"
            " t1.FItemClassid=" +
            Id(host::Arg(args, 1)));
    // Argument 2 of 0 picks FInterID, any other value FID; only the first row is read, with no end
    // test.
    return Whole(host::Arg(args, 2)) == 0 ? rs->Value("FInterID") : rs->Value("FID");
}

// GetItemClassBF (sDsn, BillType, BillID): the item class behind a document's sub-class.
Variant GetItemClassBF(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const int32_t billType = Whole(host::Arg(args, 1));
    const std::string billId = Id(host::Arg(args, 2));
    auto connection = self.Data().Connection();
    // Type 0: the bill id is the sub-message id itself.
    if (billType == 0)
        return FirstWhole(*connection, ItemClassOfSubMessage(billId));
    const char* table = nullptr;
    switch (billType) {
    case 35:
    case 36:
        table = "t_RP_ARPBill";
        break;
    case 75:
    case 76:
        table = "ICPurchase";
        break;
    case 80:
    case 86:
        table = "ICSale";
        break;
    default:
        // Any other type raises.
        InvalidType(self, "GetItemClassBF");
    }
    // A missing bill row gives sub 0, which usually finds no item class, so the result is 0.
    const int32_t sub =
            FirstWhole(*connection, std::string("select FsubItemClassID from ") + table + " where FinterID=" + billId);
    return FirstWhole(*connection, ItemClassOfSubMessage(SqlNumber(sub)));
}

// Any failure gives an empty bag: the forms take a missing item as one without details.
Variant GetItemDetailInfo(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    // InitEnv sits inside the try, so an environment failure also yields the empty bag.
    try {
        self.InitEnv(host::Arg(args, 0));
        auto rs = self.Data().Connection()->Execute(
                "select t4.FItemClassID, t4.FNumber as FItemClassNumber, t4.FName AS FItemClassName, t5.FItemID,"
                " t5.FName, t5.FNumber from t_ItemClass t4, t_Item t5 where t4.FItemClassID=t5.FItemClassID"
                " and t5.FItemID=" +
                Id(host::Arg(args, 1)));
        auto dict = NewDictionary();
        dict->Let("FItemClassID", rs->Value("FItemClassID"));
        dict->Let("FItemClassNumber", rs->Value("FItemClassNumber"));
        dict->Let("FItemClassName", rs->Value("FItemClassName"));
        dict->Let("FItemID", rs->Value("FItemID"));
        // FName and FNumber are handed back as FItemName and FItemNumber.
        dict->Let("FItemName", rs->Value("FName"));
        dict->Let("FItemNumber", rs->Value("FNumber"));
        return dict;
    } catch (...) {
        return NewDictionary();
    }
}

// The statement a transaction type is answered from; empty for a type the module does not import.
std::string ExistStatement(int32_t tranType, const std::string& id) {
    switch (tranType) {
    case 75:
    case 76:
        // Purchase types 75 and 76 look for imported FType 4 contacts; sale types 80 and 86 look
        // for FType 3.
        return "select count(*) from t_rp_contact where FType=4 and FZ8Import=1 and FInvoiceID=" + id;
    case 77:
        return "select count(*) from t_rp_arpbill where FSource=4 and FSourceID=" + id;
    case 78:
        return "select count(*) from t_rp_arpbill where FSource in(4,8) and FSourceID=" + id;
    case 80:
    case 86:
        return "select count(*) from t_rp_contact where FType=3 and FZ8Import=1 and FInvoiceID=" + id;
    default:
        return "";
    }
}

Variant ExistCheck(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const std::string sql = ExistStatement(Whole(host::Arg(args, 1)), Id(host::Arg(args, 2)));
    if (sql.empty())
        RaiseError(err::kBusinessRule, self.SourceOf("ExistCheck"), "无效单据类型", self.Parser().LanguageID());
    // No row or null counts as 0, so the answer is false.
    return FirstWhole(*self.Data().Connection(), sql) > 0;
}

// The receivable/payable status of an imported document; bit 4 (verified) does not count for the styles
// the module settles outside the verification.
std::string StatusStatement(int32_t tranType, const std::string& id) {
    switch (tranType) {
    case 75:
    case 76:
        // 251 clears the value-4 bit and every bit above 128: status 7 becomes 3, and 260 becomes
        // 0.
        return "select case when FPOStyle=251 then FArApStatus & 251 else FArApStatus end from ICPurchase where"
               " FInterID=" +
               id;
    case 77:
        return "select FStatus from t_rp_arpbill where FSource=4 and FSourceID=" + id;
    case 78:
        return "select FStatus from t_rp_arpbill where FSource in(4,8) and FSourceID=" + id;
    case 80:
    case 86:
        // Sale styles 100 and 20298 get the same 251 mask.
        return "select case when FSaleStyle in (100,20298) then FArApStatus & 251 else FArApStatus end from ICSale"
               " where FInterID=" +
               id;
    default:
        return "";
    }
}

Variant GetBillStatus(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const std::string sql = StatusStatement(Whole(host::Arg(args, 1)), Id(host::Arg(args, 2)));
    if (sql.empty())
        RaiseError(err::kBusinessRule, self.SourceOf("GetBillStatus"), "无效单据类型", self.Parser().LanguageID());
    // No row or a null status gives 0.
    return FirstWhole(*self.Data().Connection(), sql);
}

// GetComPriceInfo (sDsn, dct): the price and discount the suite's pricing gives an item.
Variant GetComPriceInfo(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    DictionaryPtr dct = host::Arg(args, 1).As<Dictionary>();
    if (!dct)
        dct = NewDictionary();
    auto connection = self.Data().Connection();
    auto rs = connection->Execute("select FNumber1 from Com_Item where FItemID=" + Id(dct->Get("ItemID")));
    const std::string number = rs->IsEOF() ? std::string() : TextOrEmpty(rs->Value(0));
    if (number.empty())
        RaiseError(-5, self.SourceOf("GetComPriceInfo"), "物料未找到", self.Parser().LanguageID());

    using Dir = db::ProcParam::Direction;
    // Blank keys become 0, passed as whole numbers.
    auto orZero = [&](const char* key) { return Variant(Whole(dct->Get(key))); };
    std::vector<db::ProcParam> params{
            {"@strNumber", Variant(number), Dir::Input},
            {"@nAux", orZero("AuxPropID"), Dir::Input},
            {"@pCustomerID", orZero("CustID"), Dir::Input},
            {"@pEmpID", orZero("EmpID"), Dir::Input},
            {"@pCurrencyID", orZero("CurrencyID"), Dir::Input},
            {"@pDate", dct->Get("Date"), Dir::Input},
            {"@pInputQuantity", Variant(IsBlank(dct->Get("AuxQty")) ? 0.0 : CDbl(dct->Get("AuxQty"))), Dir::Input},
            {"@pInputPrice", Variant(0.0), Dir::Input},
            {"@UnitID", dct->Get("UnitID"), Dir::Input},
            {"@UnitIDType", Variant(0), Dir::Input},
            {"@PriceSpecMrg", Variant(1), Dir::Input},
    };
    for (const char* name :
         {"@ComUseUnitID", "@ComUseUnitName", "@ComUseUnitNumber", "@FCoefficient", "@pBaseUnitName", "@pPrice",
          "@pDiscountRate", "@pLowPrice", "@pDiscountRatePass", "@pHvOtherDis", "@pItemID", "@pName"}) {
        // The twelve InputOutput parameters start null for the procedure to fill.
        params.push_back({name, Variant::Null(), Dir::InputOutput});
    }
    connection->CallProcedure("sp_BillChainCommodityGetPriceManager", params);
    // Looks a parameter up by name after the call; an unknown name gives Null.
    auto output = [&](std::string_view name) {
        for (const auto& p : params) {
            if (p.name == name)
                return p.value;
        }
        return Variant::Null();
    };
    auto result = NewDictionary();
    // Only the price and the discount rate are handed back; the other outputs are dropped.
    result->Let("AuxPrice", output("@pPrice"));
    result->Let("DisCount", output("@pDiscountRate"));
    return result;
}

// GetConNewProcFiguration (sDsn, BillID, UserID): the copy settings of a bill form. It casts no vote. The
// user id arrives as text and is taken as the number it must be; the form's id is quoted.
Variant GetConNewProcFiguration(PublicClass& self, host::Args& args) {
    self.InitEnv(host::Arg(args, 0));
    const std::string billId = TextOrEmpty(host::Arg(args, 1));
    const Variant& userId = host::Arg(args, 2);
    // A blank bill id makes the section plain "BillSet".
    return Run(self, "select * from ICClassUserProfile where FUserID =" + SqlNumber(CLng(userId)) +
                             " and FSection=" + SqlText("BillSet" + billId) + " and FKey='CopyFieldValue'");
}

// Each registration runs during static initialisation and binds the method name under NewBillInfo;
// the functions sit in an unnamed namespace, so these objects are the only way to reach them.
const MethodRegistration kGetARBillOfSH("NewBillInfo", "GetARBillOfSH", &GetARBillOfSH);
const MethodRegistration kGetARBillCheckItem("NewBillInfo", "GetARBillCheckItem", &GetARBillCheckItem);
const MethodRegistration kGetExchange("NewBillInfo", "GetExchange", &GetExchange);
const MethodRegistration kGetRPDetail("NewBillInfo", "GetRPDetail", &GetRPDetail);
const MethodRegistration kGetVouchData("NewBillInfo", "GetVouchData", &GetVouchData);
const MethodRegistration kGetVouchGroup("NewBillInfo", "GetVouchGroup", &GetVouchGroup);
const MethodRegistration kGetVouchACC("NewBillInfo", "GetVouchACC", &GetVouchACC);
const MethodRegistration kGetItemClass("NewBillInfo", "GetItemClass", &GetItemClass);
const MethodRegistration kGetSubItemClass("NewBillInfo", "GetSubItemClass", &GetSubItemClass);
const MethodRegistration kGetItemClassBF("NewBillInfo", "GetItemClassBF", &GetItemClassBF);
const MethodRegistration kGetItemDetailInfo("NewBillInfo", "GetItemDetailInfo", &GetItemDetailInfo);
const MethodRegistration kExistCheck("NewBillInfo", "ExistCheck", &ExistCheck);
const MethodRegistration kGetBillStatus("NewBillInfo", "GetBillStatus", &GetBillStatus);
const MethodRegistration kGetComPriceInfo("NewBillInfo", "GetComPriceInfo", &GetComPriceInfo);
const MethodRegistration kGetConNewProcFiguration("NewBillInfo", "GetConNewProcFiguration", &GetConNewProcFiguration);

} // namespace
} // namespace quenda
