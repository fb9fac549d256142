# Tables of the rest of the suite that the module reads or updates: inventory invoices and orders,
# base data, ledger, parameters, security, class metadata, credit and the cashier's register.
# Format: see module.qs.

# Sales invoices of the inventory module. FInterID comes from GetICMaxNum, not from the table.
# Entry columns stay off the head: statements name them unqualified over head and entry joins.
table ICSale
  FInterID                     int           key
  FBillNO                      varchar(30)
  FDate                        datetime
  FFincDate                    datetime
  FItemClassID                 int
  FClassTypeID                 int
  FTranType                    int
  FCustID                      int
  FCurrencyID                  int           default 1
  FExchangerate                float
  FAdjustExchangeRate          float
  FAccount                     varchar(255)
  FTaxNum                      varchar(255)
  FCompactNo                   varchar(30)
  FTaskID                      int
  FResourceID                  int
  FOrderID                     int
  FInterestRate                float
  FNote                        varchar(255)
  FDeptID                      int           default 0
  FEmpID                       int           default 0
  FInvoicer                    int
  FBillerID                    int
  FSaleStyle                   int
  FSubSystemID                 int
  FCompactID                   int
  FContractID                  int
  FVchInterID                  int           default 0
  FYear                        int
  FPeriod                      int
  FArApStatus                  int           default 0
  FCheckStatus                 int           default 0
  FCheckerID                   int           default 0
  FCheckDate                   datetime
  FOuterID                     int
  FCussentAcctID               int           default 0
  FPosterID                    int           default 0
  FDiscount                    money
  FOrderInterID                int
  FSubItemClassID              int
  FSubSysName                  varchar(10)
  FStatus                      int           default 0
  FCancellation                smallint      default 0
  FHookInterID                 int           default 0
  FType                        int
  index (FCurrencyID)

# Sales invoice entries; FEntryID is the line number, FDetailID the row id.
table ICSaleEntry
  FDetailID                    int           identity
  FInterID                     int
  FEntryID                     int
  FItemID                      int
  FAuxPropID                   int
  FUnitID                      int
  FAuxQty                      float
  FQty                         float
  FAuxTaxPrice                 float
  FAuxPrice                    float
  FTaxPrice                    float
  FPrice                       float
  FDiscountRate                float
  FTaxRate                     float
  FAmount                      money
  FStdAmount                   money
  FAmountIncludeTax            money
  FStdAmountIncludeTax         money
  FTaxAmount                   money
  FStdTaxAmount                money
  FNote                        varchar(255)
  FBatchNo                     varchar(255)
  FAllAmountExceptDisCount     float
  FStdAllAmountExceptDisCount  float
  FAmountExceptDisCount        float
  FStdAmountExceptDisCount     float
  FEntryDisCount               float
  FStdEntryDisCount            float
  FAmtDiscount                 money
  FRemainAmount                money         default 0
  FRemainAmountFor             money         default 0
  FRemainQty                   float         default 0
  FCheckAmount                 money         default 0
  FCheckAmountFor              money         default 0
  FCheckQty                    float         default 0
  FClassID_SRC                 int           default 0
  FSourceTranType              int           default 0
  FContractEntryID             int           default 0
  FOrderInterID                int           default 0
  FOrderEntryID                int           default 0
  FInvoiceQty                  float         default 0
  FInvoiceAmount               money         default 0
  FInvoiceAmountFor            money         default 0
  index (FInterID)

# Purchase invoices of the inventory module (ids as for ICSale).
table ICPurchase
  FInterID                     int           key
  FBillNO                      varchar(30)
  FDate                        datetime
  FFincDate                    datetime
  FItemClassID                 int
  FClassTypeID                 int
  FTranType                    int
  FSupplyID                    int
  FCurrencyID                  int           default 1
  FExchangerate                float
  FAdjustExchangeRate          float
  FAccount                     varchar(255)
  FTaxNum                      varchar(255)
  FCompactNo                   varchar(30)
  FTaskID                      int
  FResourceID                  int
  FOrderID                     int
  FYtdIntRate                  float
  FNote                        varchar(255)
  FDeptID                      int           default 0
  FEmpID                       int           default 0
  FInvoicer                    int
  FBillerID                    int
  FPOStyle                     int
  FSubSystemID                 int
  FCompactID                   int
  FContractID                  int
  FVchInterID                  int           default 0
  FYear                        int
  FPeriod                      int
  FArApStatus                  int           default 0
  FTotalExpenseFor             money
  FOffsetTaxFor                money
  FTotalCostFor                money
  FTotalExpense                money
  FOffsetTax                   money
  FTotalCost                   money
  FCheckStatus                 int           default 0
  FCheckerID                   int           default 0
  FCheckDate                   datetime
  FOuterID                     int
  FCussentAcctID               int           default 0
  FPosterID                    int           default 0
  FDiscount                    money
  FOrderInterID                int
  FSubItemClassID              int
  FSubSysName                  varchar(10)
  FType                        int
  index (FCurrencyID)

# Purchase invoice entries.
table ICPurchaseEntry
  FDetailID                    int           identity
  FInterID                     int
  FEntryID                     int
  FItemID                      int
  FAuxPropID                   int
  FUnitID                      int
  FAuxQty                      float
  FQty                         float
  FAuxTaxPrice                 float
  FAuxPrice                    float
  FTaxPrice                    float
  FPrice                       float
  FDiscountRate                float
  FTaxRate                     float
  FAmount                      money
  FStdAmount                   money
  FAmountIncludeTax            money
  FStdAmountIncludeTax         money
  FTaxAmount                   money
  FStdTaxAmount                money
  FNote                        varchar(255)
  FBatchNo                     varchar(255)
  FRemainAmount                money         default 0
  FRemainAmountFor             money         default 0
  FRemainQty                   float         default 0
  FCheckAmount                 money         default 0
  FCheckAmountFor              money         default 0
  FCheckQty                    float         default 0
  FClassID_SRC                 int           default 0
  FSourceTranType              int           default 0
  FContractEntryID             int           default 0
  FOrderInterID                int           default 0
  FOrderEntryID                int           default 0
  FOrderType                   int           default 0
  FInvoiceQty                  float         default 0
  FInvoiceAmount               money         default 0
  FInvoiceAmountFor            money         default 0
  index (FInterID)

# Sales orders.
table SEOrder
  FInterID                     int           key
  FBillNo                      varchar(255)
  FCurrencyID                  int
  FExchangeRate                float

# Sales order lines with the receipts committed against them.
table SEOrderEntry
  FInterID                     int
  FEntryID                     int
  FItemID                      int
  FAllAmount                   money
  FReceiveAmountFor_Commit     money         default 0
  FReceiveAmount_Commit        money         default 0
  key (FInterID, FEntryID)

# Purchase orders.
table POOrder
  FInterID                     int           key
  FBillNo                      varchar(255)
  FCurrencyID                  int
  FExchangeRate                float

# Purchase order lines with the payments committed against them.
table POOrderEntry
  FInterID                     int
  FEntryID                     int
  FItemID                      int
  FAllAmount                   money
  FReceiveAmountFor_Commit     money         default 0
  FReceiveAmount_Commit        money         default 0
  key (FInterID, FEntryID)

# Subcontract orders.
table ICSubContract
  FInterID                     int           key
  FBillNo                      varchar(255)
  FCurrencyID                  int
  FExchangeRate                float

# Subcontract order lines.
table ICSubContractEntry
  FInterID                     int
  FEntryID                     int
  FItemID                      int
  FAllAmount                   money
  FReceiveAmountFor_Commit     money         default 0
  FReceiveAmount_Commit        money         default 0
  key (FInterID, FEntryID)

# Invoice number series of the inventory module (75, 76, 80, 86).
table ICBillNo
  FBillID                      int           key
  FCurNo                       int
  FFormat                      varchar(30)
  FPreLetter                   varchar(30)
  FSufLetter                   varchar(30)

# Expense invoices of the inventory module.
table icexpenses
  FInterID                     int           key
  FCussentAcctID               int
  FSaleStyle                   int           default 0
  FPOStyle                     int           default 0

# Hook (matching) relations of the inventory module.
table ICHookrelations
  FHooktype                    int
  FEquityhook                  int
  FIBTag                       int
  FGroupno                     int
  FIBInterID                   int

# Legacy invoice heads; their free-item columns are retyped by SaveFreeItem.
table STInvoice, ICPurBill
  FInterID                     int           key
  FFreeItem1                   varchar(255)
  FFreeItem2                   varchar(255)

# Legacy invoice entries.
table stinvoicedetail, ICPurEntry
  FInvoiceID                   int
  FEntryID                     int
  FProductID                   int
  FUnitID                      int
  FQuantity                    float
  FBusinessDiscountRate        float
  FTaxRate                     float
  FExplanation                 varchar(255)
  FPriceFor                    float
  FBusinessDiscountFor         money
  FAmountFor                   money
  FTaxFor                      money
  FAmountIncludeTaxFor         money
  FBatchNo                     varchar(255)
  FAmountIncludeTax            money
  FPrice                       float
  FBusinessDiscount            money
  FAmount                      money
  FTax                         money
  FFreeItem1                   varchar(255)
  FFreeItem2                   varchar(255)

# Suite-wide parameters (categories GL, IC, IC_SUBC, ARAP, General, ...).
table t_SystemProfile
  FCategory                    varchar(30)
  FKey                         varchar(30)
  FValue                       varchar(255)
  key (FCategory, FKey)
  index (FKey)

# What each declared data type becomes on this database, for the table command builder.
table t_DataTypeInfo
  FDataType                    int           key
  FActualType                  int
  FBindType                    int
  FActualSize                  int
  FMaxPrecision                int
  FMaxScale                    int
  FMinScale                    int
  FName                        varchar(30)

# The accounting calendar.
table t_PeriodDate
  FYear                        int
  FPeriod                      int
  FStartDate                   datetime
  FEndDate                     datetime
  key (FYear, FPeriod)

# Users. FDataVokeType 1, 3, 5 or 7 means data rights apply to the user.
table t_User
  FUserID                      int           key
  FName                        varchar(80)
  FDataVokeType                int
  FPrimaryGroup                int
  FEmpID                       int

# Group membership; groups have ids of their own, apart from user ids.
table t_Group
  FGroupID                     int
  FUserID                      int
  key (FGroupID, FUserID)

# Data rights: an item (or currency, type 120) that a user or group may see.
table t_ItemRight
  FItemID                      int
  FTypeID                      int
  FUserID                      int

# Per user and item class: bit 4 extends a right down the number hierarchy.
table t_UserItemClassRight
  FUserID                      int
  FItemClassID                 int
  FUserItemClassRight          int

# Base-data items of every class: 1 customer, 2 department, 3 employee, 4 item, 8 supplier.
table t_Item
  FItemID                      int           key
  FItemClassID                 int
  FNumber                      varchar(80)
  FName                        varchar(255)
  FShortNumber                 varchar(80)
  FDetail                      smallint      default 1
  FDeleted                     smallint      default 0
  FParentID                    int           default 0
  FLevel                       smallint      default 1
  index (FItemClassID, FNumber)

# Item classes.
table t_ItemClass
  FItemClassID                 int           key
  FNumber                      varchar(80)
  FName                        varchar(80)

# Named sub-classes; FInterID is what invoices keep as FSubItemClassID.
table t_subMessage
  FInterID                     int           key
  FID                          int
  FName                        varchar(80)

# Auxiliary accounting of accounts: the item classes behind an account detail id.
table t_ItemDetailV
  FDetailID                    int
  FItemClassID                 int

# Currencies; 1 is the base currency. FOperator tells how the rate converts to base: * or /.
table t_Currency
  FCurrencyID                  int           key
  FName                        varchar(80)
  FNumber                      varchar(30)
  FScale                       int
  FExchangeRate                float
  FOperator                    varchar(1)

# Customers (detail of t_Item class 1). FMaxDealAmount 0 means no limit.
table t_Organization
  FItemID                      int           key
  FARAccountID                 int           default 0
  FAPAccountID                 int           default 0
  FPreAcctID                   int           default 0
  FPreAPAcctID                 int           default 0
  FPayTaxAcctID                int           default 0
  FLastTradeDate               datetime
  FLastTradeAmount             money
  FLastReceiveDate             datetime
  FLastRPAmount                money
  FIsCreditMgr                 smallint      default 0
  FDepartment                  int           default 0
  FEmployee                    int           default 0
  FTaxNum                      varchar(255)
  FBank                        varchar(255)
  FAccount                     varchar(255)
  FAddress                     varchar(255)
  FPhone                       varchar(80)
  FMaxDealAmount               money         default 0

# Suppliers (detail of t_Item class 8).
table t_Supplier
  FItemID                      int           key
  FARAccountID                 int           default 0
  FAPAccountID                 int           default 0
  FPreAcctID                   int           default 0
  FPreARAcctID                 int           default 0
  FPayTaxAcctID                int           default 0
  FLastTradeDate               datetime
  FLastTradeAmount             money
  FLastReceiveDate             datetime
  FLastRPAmount                money
  FDepartment                  int           default 0
  FEmployee                    int           default 0
  FTaxNum                      varchar(255)
  FBank                        varchar(255)
  FAccount                     varchar(255)
  FAddress                     varchar(255)
  FPhone                       varchar(80)
  FMaxDealAmount               money         default 0

# Chart of accounts. FControlSystem 0: not controlled by this module.
table t_Account
  FAccountID                   int           key
  FNumber                      varchar(80)
  FName                        varchar(255)
  FCurrencyID                  int
  FIsBank                      smallint
  FQuantities                  smallint
  FUnitGroupID                 int
  FMeasureUnitID               int
  FDetailID                    int
  FControlSystem               int

# Settlement methods.
table t_settle
  FItemID                      int           key
  FName                        varchar(80)
  FNumber                      varchar(80)
  FAcctID                      int

# Items (detail of t_Item class 4).
table t_ICItem
  FItemID                      int           key
  FNumber                      varchar(80)
  FName                        varchar(255)
  FModel                       varchar(255)
  FShortNumber                 varchar(80)
  FUnitID                      int
  FUnitGroupID                 int
  FPriceDecimal                int
  FQtyDecimal                  int
  FAcctID                      int
  FSaleAcctID                  int

# Units of measure.
# No FUnitGroupID here: statements name it unqualified over item and unit joins.
table t_MeasureUnit
  FMeasureUnitID               int           key
  FName                        varchar(80)
  FNumber                      varchar(80)
  FCoefficient                 float

# Departments (detail of t_Item class 2).
table t_department
  FItemID                      int           key
  FNumber                      varchar(80)

# Employees (detail of t_Item class 3); FDepartmentID is the employee's department.
table t_Emp
  FItemID                      int           key
  FNumber                      varchar(80)
  FIsCreditMgr                 smallint      default 0
  FDepartmentID                int           default 0

# Ledger vouchers.
table t_Voucher
  FVoucherID                   int           key
  FNumber                      int
  FGroupID                     int
  FDate                        datetime
  FYear                        int
  FPeriod                      int
  FDebitTotal                  money
  FCreditTotal                 money
  FInternalInd                 varchar(10)

# Ledger voucher lines.
table t_voucherentry
  FVoucherID                   int
  FInternalInd                 varchar(10)

# Voucher words.
table t_VoucherGroup
  FGroupID                     int           key
  FName                        varchar(80)

# Commodity numbers for the price procedure.
table Com_Item
  FItemID                      int           key
  FNumber1                     varchar(80)

# Per-user settings of bill forms.
table ICClassUserProfile
  FUserID                      int
  FSection                     varchar(255)
  FKey                         varchar(255)

# Voucher template lines and the fields that supply their items.
table ICVoucherTAudit
  FInterID                     int
  FEntryID                     int
  FItemClassID                 int
  FFieldName                   varchar(255)

# Voucher template types.
table ICVoucherTplType
  FInterID                     int           key
  FNoteTranType                int
  FBillTimeStamp               varchar(255)

# Link rules: which source field a destination writes back.
table ICClassLinkCommit
  FSRCClsTypID                 int
  FDstClsTypID                 int
  FCheckKey                    varchar(80)
  FCommitKey                   varchar(80)

# Link rules: field pairs.
table ICClassLinkEntry
  FSourClassTypeID             int
  FDestClassTypeID             int
  FSourFKey                    varchar(80)
  FDestFKey                    varchar(80)
  FISCheck                     int
  FSourPage                    int
  FDestPage                    int

# Field catalogue of bill classes.
table ICClassTableInfo
  FClassTypeID                 int
  FKey                         varchar(80)
  FTableName                   varchar(80)
  FFieldName                   varchar(80)
  FPage                        int
  FEditLen                     int
  FPrec                        int
  FValueType                   int
  FScale                       int
  FCaption                     varchar(255)
  FCaption_CHS                 varchar(255)
  FCaption_CHT                 varchar(255)
  FCaption_EN                  varchar(255)

# Bill classes with their key columns.
table ICClassType
  FID                          int           key
  FPrimaryKey                  varchar(80)
  FEPrimaryKey                 varchar(80)
  FIndexKey                    varchar(80)
  FName                        varchar(255)
  FName_CHS                    varchar(255)
  FName_CHT                    varchar(255)
  FName_EN                     varchar(255)

# Links between bill classes.
table ICClassLink
  FSourClassTypeID             int
  FDestClassTypeID             int
  FSRCIDKey                    varchar(80)
  FSRCEntryIDKey               varchar(80)
  FSRCClassIDKey               varchar(80)
  FAllowCopy                   int
  FRemark                      varchar(255)  default ''

# Pages (tables) of bill classes.
table ICClassTypeEntry
  FParentID                    int
  FIndex                       int
  FTableName                   varchar(80)

# Transaction types with their head tables.
table ICTransactionType
  FID                          int           key
  FHeadTable                   varchar(80)

# List templates of bill classes.
table ICListTemplate
  FBillTemplateID              int
  FTemplateID                  int

# Key columns of bill lists.
table ICChatBillTitle
  FTypeID                      int
  FColName                     varchar(80)
  FIsPrimary                   int

# Credit control per document type.
table t_CreditOption
  FBillType                    int           key
  FCreditObject                int
  FCreditRange                 int
  FCreditControl               int
  FPassworld                   varchar(80)

# Credit exposure formula.
table t_CreditFormula
  FCreditType                  int
  FCreditValue                 int

# Credit limits (FType 0) and terms (FType 1) of customers and employees.
table t_Credit
  FItemID                      int
  FItemClassID                 int
  FType                        int
  FCurrencyID                  int
  FAmount                      money
  FCreditTime                  int
  FDiscountRate                float

# The cashier's note register (FID is the register id), kept by our cashier stand-in.
table cn_Bill
  FID                          int           identity
  FVoucherID                   int           default 0
  FArAp                        smallint      default 1
  FBillTypeID                  int           default 0
  FNumber                      varchar(80)
  FAmount                      money         default 0
  FMaturityDate                datetime
  FStatus                      smallint      default 0
