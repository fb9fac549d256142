# Tables of our stand-ins for the suite's sibling components. They belong to no suite module, and the
# prefix zs_ keeps them apart from the suite's own tables. Format: see module.qs.

# Function rights granted to a user or a group: the bits of FRightMask on one object of a type
# (object types 100, 101, 110, 111; FObjectID 0 grants every object of the type).
table zs_UserRight
  FUserID                      int           not null
  FObjectType                  int           not null
  FObjectID                    int           not null default 0
  FRightMask                   int           not null default 0
  key (FUserID, FObjectType, FObjectID)

# Counters of the numbering stand-ins, one per counter kind and key (bill numbers of a class, coding
# rules, receipt numbers, ...). The next number is FPrefix, then FCurNo + 1 with at least FLength digits.
table zs_BillNumber
  FCounter                     varchar(30)   not null
  FKey                         varchar(80)   not null
  FPrefix                      varchar(30)   default ''
  FLength                      int           default 4
  FCurNo                       int           default 0
  key (FCounter, FKey)

# Calls made to the stand-ins, with their arguments, so that tests can see what was called with what.
table zs_CallJournal
  FID                          int           identity
  FComponent                   varchar(80)
  FMember                      varchar(80)
  FArgs                        text
  FTime                        datetime

# Operation-log entries; FID is the handle LogStart returns. FStatus: 0 normal, 1 error, NULL while open.
table zs_OpLog
  FID                          int           identity
  FOperation                   varchar(255)
  FUserID                      int
  FStartTime                   datetime
  FEndTime                     datetime
  FStatus                      smallint

# Records of the log server: who, from where, what. The caller's connection string is never logged.
table zs_LogServer
  FID                          int           identity
  FUserID                      int
  FUserName                    varchar(80)
  FFunction                    varchar(30)
  FLevel                       smallint
  FText                        text
  FMachine                     varchar(80)
  FIP                          varchar(50)
  FTime                        datetime

# Requests made to the sales-credit components, one row per AdjustCredit or CheckCredit call.
table zs_SalesCreditJournal
  FID                          int           identity
  FMember                      varchar(30)
  FBillSource                  int
  FTranType                    int
  FActType                     int
  FDetailActType               int
  FInterID                     int
  FDoSwitch                    int
  FReceiveBillID               int
  FClientCheck                 int
  FUserID                      int
  FTime                        datetime

# Period-end rate adjustments made on a bill; FKind: 1/2 other bill, 3/4 invoice, 5/6 receipt/payment bill.
table zs_AdjustRateMark
  FKind                        int           not null
  FBillID                      int           not null
  key (FKind, FBillID)

# Prices answered by the commodity price procedure (0 in a key column matches any value).
table zs_Price
  FNumber                      varchar(80)   not null
  FCustomerID                  int           default 0
  FUnitID                      int           default 0
  FCurrencyID                  int           default 1
  FPrice                       float
  FDiscountRate                float         default 0

# Time stamps of bill class definitions.
table zs_ClassStamp
  FClassTypeID                 int           key
  FTimeStamp                   varchar(30)
