# Tables of the receivable and payable module.
#
# Format of every *.qs file: "table NAME" (several names for one layout: "table A, B"), then one
# indented line per column: NAME TYPE [identity | key] [not null] [default LITERAL] [as COLUMN].
#   Types: int, smallint (flags and kinds), bit (booleans), money (exact, four places), float (rates,
#   quantities, prices), datetime, varchar(n), nvarchar(n), text.
#   identity: the database generates the value on insert. key: a key the writer supplies.
#   as COLUMN: computed as a copy of another column of the row.
# Table clauses: key (A, B), index (A, B), unique (A, B); an index item may be UPPER(A), for statements
# that compare a column's upper-case form. "#" starts a comment.
# Names are spelt as the statements spell them; every engine compares them without regard to case.

# Receipt and payment bills (with refunds and advances): one row per bill.
table t_RP_NewReceiveBill
  FBillID                      int           identity
  FRP                          smallint      default 0
  FYear                        int
  FPeriod                      int
  FDate                        datetime
  FFincDate                    datetime
  FNumber                      varchar(255)
  FCustomer                    int
  FDepartment                  int           default 0
  FEmployee                    int           default 0
  FAccountID                   int           default 0
  FSettle                      int
  FPre                         smallint      default 0
  FOrgNumber                   varchar(255)
  FCurrencyID                  int
  FExchangeRate                float
  FAdjustExchangeRate          float
  FAmount                      money
  FAmountFor                   money
  FRemainAmount                money
  FRemainAmountFor             money
  FExplanation                 varchar(255)
  FDelete                      smallint      default 0
  FContractID                  int           default 0
  FContractNo                  varchar(255)
  FVoucherID                   int           default 0
  FGroupID                     int           default 0
  FCheckStatus                 int           default 0
  FPreparer                    int
  FChecker                     int           default 0
  FStatus                      smallint      default 0
  FImport                      smallint      default 0
  FARNumber                    varchar(255)
  FCashDiscount                varchar(255)
  FReceiveAmountFor            money
  FReceiveAmount               money
  FDiscountAmountFor           money
  FDiscountAmount              money
  FSettleCyID                  int
  FSettleAmountFor             money
  FSettleAmount                money
  FSettleDiscountFor           money
  FSettleDiscount              money
  FMulCy                       smallint      default 0
  FAgent                       smallint
  FReceiveCyID                 int
  FBillType                    int
  FSource                      smallint      default 0
  FSourceID                    int           default 0
  FItemClassID                 int
  FSettleNo                    varchar(255)
  FRPBank                      varchar(255)
  FBankAcct                    varchar(255)
  FRPBank_Pay                  varchar(255)
  FBankAcct_Pay                varchar(255)
  FClassTypeID                 int
  FOrderNo                     varchar(255)
  FTaskID                      int
  FResourceID                  int
  FOrderID                     int
  FCheckDate                   datetime
  FSubSystemID                 int           default 0
  FCnSource                    int           default 0
  FRP_cn                       smallint
  FTransDate_CN                datetime
  FAmount_CN                   money
  FAmountFor_CN                money
  FPurpose_CN                  varchar(255)
  FConfirm                     smallint      default 0
  FCnSend                      smallint      default 0
  FClassID_SRC                 int           default 0
  index (FCustomer)
  index (FRP, FNumber)
  index (FSourceID)

# Settlement entries of a receipt or payment bill: what each part of it settles.
table t_rp_ARBillOfSH
  FEntryID                     int           identity
  FBillID                      int
  FIndex                       int
  FReceiveCyID                 int
  FReceiveAmount               money
  FReceiveAmountFor            money
  FReceiveExchangeRate         float
  FSettleCyID                  int
  FSettleAmount                money
  FSettleAmountFor             money
  FSettleExchangeRate          float
  FDiscount                    money         default 0
  FDiscountFor                 money         default 0
  FAmountFor_Entry             money
  FAmount_Entry                money
  FReceiveCyName               varchar(50)
  FSettleCyName                varchar(50)
  FSettleQuantity              float
  FRemainAmountFor             money
  FRemainAmount                money
  FRemainQty                   float
  FContractNo                  varchar(255)
  FOrderNo                     varchar(255)
  FContractEntryID             int           default 0
  FOrderEntryID                int           default 0
  FOrderInterID                int           default 0
  FOrderType                   int           default 0
  FAccountID                   int           default 0
  FDC                          int
  FItemID                      int
  FAuxPropID                   int
  FUnitID                      int
  FQuantity                    float
  FTaxPrice                    float
  FAmount_SRC                  money
  FAmountFor_SRC               money
  FRemainAmountFor_SRC         money
  FRemainAmount_SRC            money
  FID_SRC                      int           default 0
  FEntryID_SRC                 int           default 0
  FClassID_SRC                 int           default 0
  FBillNo_SRC                  varchar(255)
  FCheckAmount                 money         default 0
  FCheckAmountFor              money         default 0
  FID                          int           default 0
  index (FBillID)
  index (FID)
  index (FID_SRC, FClassID_SRC)

# Item lines behind a settlement entry; kept by the suite.
table t_rp_arbillofsh_icitem
  FBillID                      int
  FInvoiceID                   int
  FType                        int
  FItemEntryID                 int

# Currency exchange entries of a receipt or payment bill.
table t_rp_Exchange
  FEntryID                     int           identity
  FBillID                      int
  FSettleAmountFor             money
  FSettleAmount                money
  FSettleCyID                  int
  FExchangeCyID                int
  FExchangeRate                float
  FExchangeAmountFor           money
  FExchangeAmount              money
  FExchangeExpenseFor          money
  FExchangeExpense             money
  FIndex                       int
  FSerial                      int
  index (FBillID)

# The save lock: every save flips the sign of these rows, so saves run one after another.
table t_rp_LockTable
  FInterID                     int

# The contact ledger: one row per bill, invoice, opening item or adjustment of a partner.
# Flags that saves never set default to 0, because later statements test them.
table t_RP_Contact
  FID                          int           identity
  FYear                        int
  FPeriod                      int
  FRP                          smallint
  FType                        smallint
  FDate                        datetime
  FFincDate                    datetime
  FNumber                      varchar(255)
  FCustomer                    int
  FItemClassID                 int
  FDepartment                  int           default 0
  FEmployee                    int           default 0
  FCurrencyID                  int
  FExchangeRate                float
  FAmount                      money
  FAmountFor                   money
  FRemainAmount                money
  FRemainAmountFor             money
  FInvoiceID                   int           default 0
  FRPBillID                    int           default 0
  FBillID                      int           default 0
  FBegID                       int           default 0
  FBussinessDiscount           money
  FCashDiscount                money
  FRPDate                      datetime
  FSuperDays                   int
  FDirectSale                  smallint      default 0
  FSaleBackAmount              money
  FSaleBackAmountFor           money
  FDue                         smallint      default 0
  FIsBad                       smallint      default 0
  FBadReason                   varchar(50)
  FVoucherID                   int           default 0
  FGroupID                     int           default 0
  FIsInit                      smallint      default 0
  FStatus                      smallint      default 0
  FPost                        smallint      default 0
  FPre                         smallint      default 0
  FContractNo                  varchar(255)
  FZ8Import                    smallint      default 0
  FInterestRate                float
  FCheckType                   smallint      default 0
  FBillType                    int
  FInvoiceType                 smallint
  FExplanation                 varchar(255)
  FPreparer                    int
  FAccountID                   int           default 0
  FToBal                       smallint      default 0
  index (FInvoiceID)
  index (FRPBillID)
  index (FBillID)
  index (FType, FNumber)
  index (FBegID)
  index (FCustomer, FRP, FType)

# Other receivable and payable bills. FInterID is the bill id under the name the item-class
# lookup uses for every document table.
table t_RP_ARPBill
  FBillID                      int           identity
  FRP                          smallint
  FYear                        int
  FPeriod                      int
  FDate                        datetime
  FNumber                      varchar(255)
  FBillType                    int
  FSubBillTypeID               int
  FCustomer                    int
  FDepartment                  int           default 0
  FEmployee                    int           default 0
  FAccountID                   int           default 0
  FAccountID2                  int
  FCurrencyID                  int
  FExchangeRate                float
  FAmount                      money
  FAmountFor                   money
  FOldBill                     varchar(255)
  FCashDiscount                varchar(255)  default ''
  FContractID                  int           default 0
  FContractNo                  varchar(255)
  FExplanation                 varchar(255)
  FDelete                      smallint      default 0
  FVoucherID                   int           default 0
  FGroupID                     int           default 0
  FRPDate                      datetime
  FInterestRate                float
  FPreparer                    int
  FChecker                     int           default 0
  FStatus                      smallint      default 0
  FAdjustExchangeRate          float
  FSource                      smallint      default 0
  FSourceID                    int           default 0
  FItemClassID                 int
  FfincDate                    datetime
  FClassTypeID                 int
  FTaskID                      int
  FResourceID                  int
  FBudgetAmountFor             money
  FOrderID                     int
  FOrderAmountFor              money
  FRemainAmountFor             money
  FRemainAmount                money
  FCheckAmountFor              money
  FCheckAmount                 money
  FCheckStatus                 int           default 0
  FCheckDate                   datetime
  FSubItemClassID              int
  FInterID                     int           as FBillID
  index (FCustomer)
  index (FRP, FNumber)
  index (FSourceID)

# Entries of other receivable and payable bills. Source and contract ids hold ids, whatever
# type the writers declare for them.
table t_rp_arpbillEntry
  FDetailID                    int           identity
  FBillID                      int
  FEntryID                     int
  FID_SRC                      int           default 0
  FEntryID_SRC                 int           default 0
  FClassID_SRC                 int           default 0
  FBillNo_SRC                  varchar(255)
  FContractNo                  varchar(255)
  FContractEntryID             int           default 0
  FAmount                      money
  FAmountFor                   money
  FPayApplyAmount              money
  FPayApplyAmountFor           money
  FAmount_Commit               money
  FAmountFor_Commit            money
  FRemainAmount_SRC            money
  FRemainAmountFor_SRC         money
  FRemainAmountFor             money
  FRemainAmount                money
  FCheckAmountFor              money
  FCheckAmount                 money
  FOrderEntryID                int           default 0
  FOrderNo                     varchar(255)  default ''
  FRemainQty                   float
  FInvoiceAmount               money         default 0
  FInvoiceAmountFor            money         default 0
  index (FBillID)
  index (FID_SRC)

# Plan (instalment) rows of the contact rows, per side. No FStatus here: statements join
# these tables to the contact ledger and name FStatus unqualified.
table t_rp_plan_ar, t_rp_plan_ap
  FDetailID                    int           identity
  FBillID                      int
  FEntryID                     int
  FOrgID                       int           default 0
  FDate                        datetime
  FAmount                      money
  FAmountFor                   money
  FRemainAmount                money
  FRemainAmountFor             money
  FType                        smallint      default 0
  FExplanation                 varchar(255)
  FRP                          int
  FinterID                     int           default 0
  FIsInit                      smallint      default 0
  index (FOrgID)

# Instalment rows touched by a verification.
table t_rp_checkdetail
  FCheckID                     int
  FContactID                   int
  FARDate                      datetime
  FCheckDate                   datetime
  FBegAmount                   money
  FBegAmountFor                money
  FRemainAmount                money
  FRemainAmountFor             money
  index (FContactID, FCheckID)
  index (FCheckID)

# Receipts allocated to the planned receipts of a contract.
table t_rp_ContractPlanReceive
  FContractID                  int
  FType                        smallint
  FSchemeEntryID               int
  FBillType                    int
  FBillID                      int
  FBillEntryID                 int
  FAmountFor                   money

# Notes receivable and payable (commercial drafts).
table t_RP_Bill
  FBillID                      int           identity
  FBillType                    int
  FBillNo                      varchar(80)
  FRP                          smallint
  FClassTypeID                 int
  FCurrencyID                  int
  FExchangerate                float
  FNowValueFor                 money
  FNowValue                    money
  FNowRate                     float
  FComingValueFor              money
  FComingValue                 money
  FComingRate                  float
  FSignDate                    datetime
  FDueDate                     datetime
  FPayDays                     smallint
  FFincDate                    datetime
  FYear                        int
  FPeriod                      int
  FYearPeriod                  varchar(255)
  FShower                      int           default 0
  FShowerName                  varchar(80)
  FRealizer                    int           default 0
  FRealizerName                varchar(80)
  FPayer                       int           default 0
  FPayerName                   varchar(80)
  FForeHander                  int           default 0
  FForeHanderName              varchar(80)
  FShowSite                    varchar(80)
  FPaySite                     varchar(80)
  FRevokable                   bit           default 0
  FSearchRight                 bit
  FAnaItem                     int
  FItemClassID                 int
  FDeptID                      int           default 0
  FEmpID                       int           default 0
  FPreparer                    int
  FChecker                     int           default 0
  FStatus                      smallint      default 0
  FVoucherID                   int           default 0
  FReceiveBillID               int           default 0
  FUntreadDate                 datetime
  FDelete                      smallint      default 0
  FIsInit                      smallint      default 0
  FImport                      smallint      default 0
  FContractNo                  varchar(255)
  FIndex                       int
  FExplanation                 varchar(255)
  FAccount                     varchar(255)
  FBank                        varchar(255)
  index (FBillType, FBillNo, FRP)
  index (FReceiveBillID)

# Previous holders of a note.
table t_rp_billfore
  FBillID                      int
  FSerial                      int
  FDate                        datetime
  FForeHanderName              varchar(80)
  FIndex                       int
  FForeHander                  int           default 0
  index (FBillID, FSerial)

# Endorsements and un-endorsements of notes.
table t_RP_Bill_Endorse
  FDetailID                    int           identity
  FBillID                      int
  FDate                        datetime
  FCustomer                    int
  FCurrencyID                  int
  FExchangerate                float
  FAmount                      money
  FBenefit                     money
  FExpense                     money
  FAccountID                   int           default 0
  FVoucherID                   int           default 0
  FRPBillID                    int           default 0
  FBillType                    smallint      default 0
  FEndorseID                   int           default 0
  FType                        smallint
  FActive                      smallint
  index (FBillID)
  index (FRPBillID)

# Transfers of notes.
table t_RP_Bill_Transfer
  FDetailID                    int           identity
  FBillID                      int
  FDate                        datetime
  FCurrencyID                  int
  FExchangerate                float
  FExportAmount                money
  FBenefit                     money
  FExpense                     money
  FVoucherID                   int           default 0
  FCustomer                    int
  FRPBillID                    int           default 0
  index (FBillID)

# Discounts of notes at a bank.
table t_RP_Bill_Discount
  FDetailID                    int           identity
  FBillID                      int
  FDate                        datetime
  FBank                        varchar(50)
  FCurrencyID                  int
  FExchangerate                float
  FDiscountAmount              money
  FDiscountRate                float
  FAdjustDay                   int
  FBenefit                     money
  FExpense                     money
  FAccountID                   int           default 0
  FVoucherID                   int           default 0
  index (FBillID)

# Settlements of notes at maturity.
table t_RP_Bill_Settle
  FBillID                      int
  FDate                        datetime
  FCurrencyID                  int
  FExchangerate                float
  FAmountFor                   money
  FAmount                      money
  FBenefit                     money
  FExpense                     money
  FAccountID                   int           default 0
  FVoucherID                   int           default 0
  index (FBillID)

# Verification rows: several rows share one verification id FID; FInterID is the row id.
table t_RP_NewCheckInfo
  FID                          int
  FTransfer                    smallint      default 0
  FTransferID                  int           default 0
  FContactID                   int
  FCheckDate                   datetime
  FChecker                     int
  FCheckType                   int           default 0
  FCheckManer                  int
  FType                        int
  FBillID                      int
  FItemClassID                 int
  FCustomer                    int
  FDepartment                  int           default 0
  FEmployee                    int           default 0
  FExplanation                 varchar(255)
  FCheckAmount                 money
  FCheckAmountFor              money
  FRemainAmount                money
  FRemainAmountFor             money
  FCurrencyID                  int
  FExchangeRate                float
  FDiscount                    money
  FDiscountFor                 money
  FVoucherID                   int           default 0
  FRP                          smallint
  FARToAR                      smallint      default 0
  FZXID                        int           default 0
  FUnTread                     smallint      default 0
  FUnTreadID                   int           default 0
  FUnEndorse                   smallint      default 0
  FInterID                     int           identity
  index (FBillID)
  index (FContactID)
  index (FID)

# Definitions of the user-defined (free) items of bills.
table t_rp_BillFreeItem
  FBillType                    smallint
  FHead                        smallint
  FFieldName                   varchar(50)
  FCaption                     varchar(50)
  FDataType                    smallint
  FLength                      smallint
  FDecimal                     smallint
  FMustInput                   bit           default 0
  FShow                        bit           default 0
  FHelpContext                 varchar(50)
  FTabIndex                    smallint
  key (FBillType, FHead, FFieldName)

# Period balances per partner, currency, department, employee, side and account.
table t_RP_ContactBal
  FYear                        int
  FPeriod                      int
  FRP                          smallint
  FCustomer                    int
  FDepartment                  int           default 0
  FEmployee                    int           default 0
  FCurrencyID                  int
  FAccountID                   int           default 0
  FItemClassID                 int
  FBeginBalanceFor             money         default 0
  FBeginBalance                money         default 0
  FDebitFor                    money         default 0
  FDebit                       money         default 0
  FCreditFor                   money         default 0
  FCredit                      money         default 0
  FYtdDebitFor                 money         default 0
  FYtdDebit                    money         default 0
  FYtdCreditFor                money         default 0
  FYtdCredit                   money         default 0
  FEndBalanceFor               money         default 0
  FEndBalance                  money         default 0
  index (FYear, FPeriod, FCustomer)
  index (FCustomer, FYear, FPeriod)

# Which documents a ledger voucher was made from.
table t_RPVoucherAndBill
  FVoucherID                   int
  FBillType                    int
  FBillID                      int

# Parameters of the module, category ARP.
table t_RP_SystemProfile
  FCategory                    varchar(30)
  FKey                         varchar(30)
  FValue                       varchar(255)
  key (FCategory, FKey)
  index (UPPER(FCategory), FKey)

# Opening (initial) documents. FInterID and FID hold the same id: statements use both names.
table t_rp_begdata
  FInterID                     int           key
  FID                          int
  FClassTypeID                 int
  FYear                        int
  FPeriod                      int
  FType                        int
  FBillNo                      varchar(255)
  FAccountID                   int           default 0
  FGroupID                     int
  FDate                        datetime
  FComID                       int
  FCurrencyID                  int
  FRP                          smallint
  FItemClassID                 int
  FOccAmountFor                money
  FOccAmount                   money
  FAmountFor                   money
  FAmount                      money
  FReceiveAmountFor            money
  FReceiveAmount               money
  FThisYear                    smallint

# Entries of opening invoices; FInvoiceID and FInterID both hold the head id.
table t_rp_BegDataEntry
  FInvoiceID                   int
  FInterID                     int
  FDetailID                    int           key
  FProductID                   int
  FUnitID                      int
  FQuantity                    float
  FPriceFor                    float
  FAmountFor                   money
  FTaxFor                      money
  FTaxRate                     float
  FAmountIncludeTaxFor         money
  FBusinessDiscountRate        float
  FBusinessDiscountFor         money
  FExplanation                 varchar(255)
  FFreeItem1                   varchar(255)
  FFreeItem2                   varchar(255)
  FBatchNo                     varchar(255)
  FRemainAmount                money
  FRemainAmountFor             money

# Default account per bill class (FID is the class type id).
table t_rp_billtype
  FID                          int           key
  FAccountID                   int
  FName                        varchar(80)

# Bill, note and contract kinds. FType groups them: 1 receipt/payment bills, 2 other bills,
# 3 notes, 4 contracts, 11 other-bill kinds chosen by name.
table t_RP_SystemEnum
  FItemID                      int           key
  FName                        varchar(80)
  FNumber                      varchar(80)
  FType                        int

# Field layout of the note forms; also a one-row source for the data-right joins.
table t_RPBillDeal
  FBillID                      int
  FRow                         int
  FRowName                     varchar(80)
  FRowName_CHT                 varchar(80)
  FRowName_EN                  varchar(80)
  FDataType                    int
  FMustInput                   smallint
  FFieldName                   varchar(50)
  FHelpContext                 int

# Period-end exchange-rate adjustments posted into the balances.
table t_rp_adjustaccount
  FAdjustID                    int
  FRP                          smallint
  FYear                        int
  FPeriod                      int
  FCustomer                    int
  FAdjustAmount                money
  FDC                          int
  FAccountID                   int
  FCurrencyID                  int
  FDepartment                  int
  FEmployee                    int

# Bad-debt recoveries and losses.
table t_RP_NewBadDebt
  FType                        int
  FReContactID                 int
  FVoucherID                   int
  FCheckID                     int
  FAmount                      money
  FAmountFor                   money

# Bad-debt provisions by voucher.
table t_rp_BadPrepare
  FVoucherID                   int

# Bad-debt partner details by voucher.
table t_rp_BadCustInfo
  FVoucherID                   int

# Payment applications (heads), saved by the multi-bill framework.
table t_rp_PayApplyBill
  FBillID                      int           key
  FStatus                      smallint      default 0
  FPreparer                    int
  FPreparerID_CN               int
  FChecker                     int           default 0
  FCheckDate                   datetime
  FPayBillID_CN                int           default 0
  FCheckerID_CN                int           default 0
  FConfirm_CN                  smallint      default 0
  FAmountFor                   money
  FAmount                      money
  FApproveAmountFor            money
  FApproveAmount               money
  FCurrencyID                  int
  FExchangerate                float
  FPayType                     int

# Payment application lines.
table t_rp_PayApplyBillEntry
  FEntryID                     int           identity
  FBillID                      int
  FIndex                       int
  FContractEntryID             int           default 0
  FClassID_SRC                 int           default 0
  FApplyAmountFor              money
  FApplyAmount                 money
  FApproveAmountFor            money
  FApproveAmount               money
  FApplyQuantity               float
  FAmountFor                   money
  FContractNo                  varchar(255)
  FOrderNo                     varchar(255)
  FOrderEntryID                int
  FOrderInterID                int
  FOrderType                   int
  FID_SRC                      int
  FBillNo_SRC                  varchar(255)
  FEntryID_SRC                 int
  FItemID                      int
  FUnitID                      int
  FQuantity                    float
  FTaxPriceFor                 float

# Which payment bill of the cashier paid which payment application.
table t_rp_cash_relation
  FPayBillID                   int
  FApplyBillID                 int

# Verification entries written by the verification component.
table t_rp_CheckEntry
  FID                          int
  FType                        int
  FType_Src                    int
  FInvoiceID                   int
  FEntryID                     int
  FContractEntryID             int
  FCheckQuantity               float
  FCheckAmountFor              money
  index (FID)
  index (FInvoiceID, FEntryID)

# Receivable and payable contracts.
table t_RPContract
  FContractID                  int           key
  FContractNo                  varchar(255)
  FContractName                varchar(255)
  FRP                          smallint
  FContractTypeID              int
  FCustomer                    int
  FDepartment                  int           default 0
  FEmployee                    int           default 0
  FCurrencyID                  int
  FXitemID                     int
  FStatus                      smallint      default 0
  FItemClassID                 int
  FTotalAmountFor              money
  FTotalAmount                 money
  FInvoiceAmtFor_Relative      money         default 0
  FInvoiceAmt_Relative         money         default 0
  FInitInvoiceAmountFor        money         default 0
  FInitInvoiceAmount           money         default 0
  FInitReceiveAmoutFor         money         default 0
  FInitReceiveAmount           money         default 0
  FUnInvoice_AmountFor         money
  FUnInvoice_Amount            money
  FInitUnInvoiceAmountFor      money
  FInitUnInvoiceAmount         money
  FInitUnReceiveAmountFor      money
  FInitUnReceiveAmount         money

# Contract lines with their invoiced and received amounts.
table t_RPContractEntry
  FEntryID                     int           key
  FContractID                  int
  FIndex                       int
  FUnitID                      int
  FQuantity_Base               float
  FAmountIncludeTax            money
  FAmountIncludeTaxFor         money
  FReceiveAmount               money         default 0
  FReceiveAmountFor            money         default 0
  FInvoiceAmt_Relative         money         default 0
  FInvoiceAmtFor_Relative      money         default 0
  FInvoiceQty_Relative         float         default 0
  FInvoiceQty_Relative_Base    float         default 0
  FUnInvoice_Qty               float
  FUnInvoice_Amount            money
  FUnInvoice_AmountFor         money
  FUnReceive_Qty               float
  FUnReceive_Amount            money
  FUnReceive_AmountFor         money
  FInitUnInvoiceQty            float
  FInitUnInvoiceAmtFor         money
  FInitUnInvoiceAmt            money
  FInitUnReceiveQty            float
  FInitUnReceiveAmtFor         money
  FInitUnReceiveAmt            money
  FInitInvoiceQty              float         default 0
  FInitInvoiceAmtFor           money         default 0
  FInitInvoiceAmt              money         default 0
  FInitReceiveQty              float         default 0
  FInitReceiveAmtFor           money         default 0
  FInitReceiveAmt              money         default 0

# Planned receipts of a contract.
table t_RPContractScheme
  FContractID                  int
  FEntryID                     int
  FIndex                       int
  FReceiveDate                 datetime
  FAmountFor                   money
  FAmount                      money
  FReceiveAmountFor            money         default 0
  FReceiveAmount               money         default 0
  FExchangeRate                float
  FCurrencyID                  int
  key (FContractID, FEntryID)

# Further contract data: the voucher group.
table t_RPContractDetail
  FContractID                  int
  FCurrencyID                  int
  FGroupID                     int
