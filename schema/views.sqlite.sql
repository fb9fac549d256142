-- Views of the suite that the module reads, written for SQLite.
--
-- Invoice amounts: the inventory module keeps a general invoice (class 1000000, 1000003, 1000029,
-- 1000030; transaction types 601, 603, 605, 606, 86, 76) with the amount including tax in FAmount and
-- the amount without tax in FAmountIncludeTax; a VAT invoice (1000002, 1000004; 602, 604, 80, 75) keeps
-- each amount in the column of its own name. Entry amounts without "Std" are in the invoice currency.
-- Tax and discount rates are stored as percentages and shown here as fractions, as the module enters them.
-- An invoice made by this module (FSubSystemID 1) has FImport 0; one imported from the inventory
-- module has FImport 1, and its contact row carries FZ8Import 1.

-- One row per customer and per supplier.
CREATE VIEW vw_rp_companyinfo AS
SELECT o.FItemID, o.FARAccountID, o.FAPAccountID, o.FAddress, o.FPhone, o.FAccount, o.FBank,
       o.FTaxNum AS FTaxID, o.FMaxDealAmount
  FROM t_Organization o
UNION ALL
SELECT s.FItemID, s.FARAccountID, s.FAPAccountID, s.FAddress, s.FPhone, s.FAccount, s.FBank,
       s.FTaxNum AS FTaxID, s.FMaxDealAmount
  FROM t_Supplier s;

-- Sales invoices, one row per invoice.
CREATE VIEW vw_rp_STInvoice AS
SELECT s.FInterID AS FInvoiceID,
       s.FBillNO AS FNumber,
       COALESCE(s.FType, CASE WHEN s.FTranType IN (602, 80) THEN 3 WHEN s.FTranType = 605 THEN 5
                              WHEN s.FTranType = 606 THEN 7 ELSE 1 END) AS FType,
       s.FDate, s.FFincDate,
       CASE WHEN s.FSubSystemID = 1 THEN 0 ELSE 1 END AS FImport,
       s.FCustID AS FCustomer, cust.FName AS FCustomerName, cust.FNumber AS FCustomerNumber,
       s.FDeptID AS FDepartment, dept.FName AS FDepartmentName,
       s.FEmpID AS FSalerGroup, emp.FName AS FSalerGroupName,
       s.FCurrencyID, cur.FName AS FCurrencyName, s.FExchangerate AS FExchangeRate,
       s.FItemClassID, s.FInterestRate, s.FNote AS FExplanation, s.FSaleStyle AS FSaleType,
       s.FYear, s.FPeriod, s.FVchInterID AS FVoucherID, s.FCompactNo AS FContractNo,
       s.FBillerID AS FPreparer, s.FCheckerID AS FChecker, s.FInvoicer,
       COALESCE(c.FStatus, 0) AS FStatus, c.FRemainAmountFor, c.FRPDate,
       (SELECT sum(CASE WHEN s.FClassTypeID IN (1000002, 1000004) OR s.FTranType IN (602, 80)
                        THEN e.FAmountIncludeTax ELSE e.FAmount END)
          FROM ICSaleEntry e WHERE e.FInterID = s.FInterID) AS FAmountIncludeTaxFor
  FROM ICSale s
  LEFT JOIN t_Item cust ON cust.FItemID = s.FCustID
  LEFT JOIN t_Item dept ON dept.FItemID = s.FDeptID
  LEFT JOIN t_Item emp ON emp.FItemID = s.FEmpID
  LEFT JOIN t_Currency cur ON cur.FCurrencyID = s.FCurrencyID
  LEFT JOIN t_RP_Contact c ON c.FType = 3 AND c.FInvoiceID = s.FInterID
                          AND c.FZ8Import = (CASE WHEN s.FSubSystemID = 1 THEN 0 ELSE 1 END);

-- Sales invoices, one row per entry.
CREATE VIEW vw_rp_STJournal AS
SELECT h.FInvoiceID, h.FImport, h.FType, h.FStatus, h.FDate, h.FFincDate, h.FNumber,
       h.FCustomer, h.FCustomerName, h.FCustomerNumber, h.FDepartment, h.FDepartmentName,
       h.FSalerGroup, h.FSalerGroupName, h.FCurrencyID, h.FCurrencyName, h.FExchangeRate,
       h.FYear, h.FPeriod, h.FVoucherID, h.FExplanation, h.FPreparer, h.FChecker,
       e.FEntryID, e.FItemID AS FProductID, item.FNumber AS FProductNumber, item.FName AS FProductName,
       e.FUnitID, e.FAuxQty AS FQuantity,
       CASE WHEN g.FGeneral = 1 THEN e.FAuxTaxPrice ELSE e.FAuxPrice END AS FPriceFor,
       CASE WHEN g.FGeneral = 1 THEN e.FAmountIncludeTax ELSE e.FAmount END AS FAmountFor,
       e.FTaxRate / 100.0 AS FTaxRate,
       e.FTaxAmount AS FTaxFor,
       CASE WHEN g.FGeneral = 1 THEN e.FAmount ELSE e.FAmountIncludeTax END AS FItemTLAmountFor,
       e.FNote AS FItemFexplanation
  FROM vw_rp_STInvoice h
  JOIN ICSaleEntry e ON e.FInterID = h.FInvoiceID
  JOIN (SELECT FInterID,
               CASE WHEN FClassTypeID IN (1000002, 1000004) OR FTranType IN (602, 80) THEN 0 ELSE 1 END AS FGeneral
          FROM ICSale) g ON g.FInterID = h.FInvoiceID
  LEFT JOIN t_ICItem item ON item.FItemID = e.FItemID;

-- Sales invoice entries, for the module's invoices and imported ones.
CREATE VIEW vw_rp_STInvoiceDetail AS
SELECT e.FInterID AS FInvoiceID,
       CASE WHEN s.FSubSystemID = 1 THEN 0 ELSE 1 END AS FZ8Import,
       e.FEntryID, e.FItemID AS FProductID, e.FUnitID, e.FAuxPropID, e.FAuxQty AS FQuantity,
       CASE WHEN g.FGeneral = 1 THEN e.FAuxTaxPrice ELSE e.FAuxPrice END AS FPriceFor,
       e.FAuxTaxPrice,
       CASE WHEN g.FGeneral = 1 THEN e.FAmountIncludeTax ELSE e.FAmount END AS FAmountFor,
       e.FTaxAmount AS FTaxFor,
       e.FTaxRate / 100.0 AS FTaxRate,
       CASE WHEN g.FGeneral = 1 THEN e.FAmount ELSE e.FAmountIncludeTax END AS FAmountIncludeTaxFor,
       e.FDiscountRate / 100.0 AS FBusinessDiscountRate,
       COALESCE(e.FAmtDiscount, 0) AS FBusinessDiscountFor,
       e.FNote AS FExplanation,
       CAST(NULL AS VARCHAR(255)) AS FFreeItem1,
       CAST(NULL AS VARCHAR(255)) AS FFreeItem2,
       e.FBatchNo
  FROM ICSaleEntry e
  JOIN ICSale s ON s.FInterID = e.FInterID
  JOIN (SELECT FInterID,
               CASE WHEN FClassTypeID IN (1000002, 1000004) OR FTranType IN (602, 80) THEN 0 ELSE 1 END AS FGeneral
          FROM ICSale) g ON g.FInterID = e.FInterID;

-- Purchase invoices, one row per invoice; the columns the purchase list names, in its order.
CREATE VIEW vw_rp_ICPurBill AS
SELECT p.FInterID AS FInvoiceID,
       p.FBillNO AS FNumber,
       COALESCE(p.FType, CASE WHEN p.FTranType IN (604, 75) THEN 3 WHEN p.FTranType = 605 THEN 5
                              WHEN p.FTranType = 606 THEN 7 ELSE 1 END) AS FType,
       p.FDate,
       p.FVchInterID AS FVoucherID,
       p.FNote AS FExplanation,
       p.FCurrencyID,
       p.FExchangerate AS FExchangeRate,
       p.FSupplyID AS FVendor,
       p.FTotalExpenseFor,
       COALESCE(p.FTotalCostFor, 0) - COALESCE(p.FTotalExpenseFor, 0) AS FTotalAmountFor,
       p.FOffsetTaxFor,
       p.FYear, p.FPeriod,
       COALESCE(c.FStatus, 0) AS FStatus,
       p.FCompactNo AS FOldBillNo,
       p.FDeptID AS FDepartment,
       p.FEmpID AS FEmployee,
       p.FYtdIntRate AS FInterestRate,
       p.FCheckerID AS FChecker,
       CASE WHEN p.FSubSystemID = 1 THEN 0 ELSE 1 END AS FImport,
       cur.FName AS FCurrencyName, cur.FNumber AS FCurrencyNumber, cur.FOperator,
       vendor.FName AS FVendorName, vendor.FNumber AS FVendorNumber,
       preparer.FName AS FPreparerName, checker.FName AS FCheckerName,
       c.FRemainAmountFor, c.FAmountFor AS FContactAmountFor,
       p.FItemClassID,
       v.FNumber AS FVchNumber, v.FGroupID,
       dept.FName AS FDepartmentName, dept.FNumber AS FDepartmentNumber,
       emp.FName AS FEmployeeName, emp.FNumber AS FEmployeeNumber,
       p.FBillerID AS FPreparer,
       CAST(NULL AS VARCHAR(255)) AS FFreeItem1,
       CAST(NULL AS VARCHAR(255)) AS FFreeItem2,
       CAST(NULL AS VARCHAR(255)) AS FRegion,
       p.FFincDate, p.FTaskID, p.FResourceID,
       p.FPOStyle AS FPurType,
       p.FCheckStatus AS FICStatus
  FROM ICPurchase p
  LEFT JOIN t_Currency cur ON cur.FCurrencyID = p.FCurrencyID
  LEFT JOIN t_Item vendor ON vendor.FItemID = p.FSupplyID
  LEFT JOIN t_User preparer ON preparer.FUserID = p.FBillerID
  LEFT JOIN t_User checker ON checker.FUserID = p.FCheckerID
  LEFT JOIN t_Voucher v ON v.FVoucherID = p.FVchInterID
  LEFT JOIN t_Item dept ON dept.FItemID = p.FDeptID
  LEFT JOIN t_Item emp ON emp.FItemID = p.FEmpID
  LEFT JOIN t_RP_Contact c ON c.FType = 4 AND c.FInvoiceID = p.FInterID
                          AND c.FZ8Import = (CASE WHEN p.FSubSystemID = 1 THEN 0 ELSE 1 END);

-- Purchase invoices, one row per entry: the common columns of the list, then the journal's.
CREATE VIEW vw_rp_ICJournal AS
SELECT h.FInvoiceID, h.FNumber, h.FType, h.FDate, h.FVoucherID, h.FExplanation, h.FCurrencyID,
       h.FExchangeRate, h.FVendor, h.FTotalExpenseFor, h.FTotalAmountFor, h.FOffsetTaxFor, h.FYear,
       h.FPeriod, h.FStatus, h.FOldBillNo, h.FDepartment, h.FEmployee, h.FInterestRate, h.FChecker,
       h.FImport,
       h.FCurrencyName, h.FCurrencyNumber, h.FOperator, h.FVendorName, h.FVendorNumber,
       h.FPreparerName, h.FCheckerName, h.FRemainAmountFor, h.FContactAmountFor, h.FVchNumber,
       h.FDepartmentName, h.FDepartmentNumber, h.FEmployeeName, h.FEmployeeNumber,
       item.FName AS FProductName, item.FNumber AS FProductNumber, item.FModel AS FProductModel,
       unit.FName AS FUnitName,
       e.FAuxQty AS FQuantity,
       CASE WHEN g.FGeneral = 1 THEN e.FAuxTaxPrice ELSE e.FAuxPrice END AS FPriceFor,
       CASE WHEN g.FGeneral = 1 THEN e.FAmountIncludeTax ELSE e.FAmount END AS FAmountFor,
       e.FTaxRate / 100.0 AS FTaxRate,
       e.FTaxAmount AS FTaxFor,
       CASE WHEN g.FGeneral = 1 THEN e.FAmount ELSE e.FAmountIncludeTax END AS FItemTLAmountFor,
       e.FNote AS FItemFexplanation,
       h.FGroupID,
       vendor.FBank, vendor.FTaxNum AS FTaxID, vendor.FAddress, vendor.FPhone,
       h.FOffsetTaxFor AS FTTaxFor,
       h.FPreparer,
       e.FEntryID,
       h.FFreeItem1, h.FFreeItem2, h.FRegion, h.FFincDate, h.FICStatus,
       e.FItemID AS FProductID, e.FUnitID
  FROM vw_rp_ICPurBill h
  JOIN ICPurchaseEntry e ON e.FInterID = h.FInvoiceID
  JOIN (SELECT FInterID,
               CASE WHEN FClassTypeID IN (1000002, 1000004) OR FTranType IN (604, 75) THEN 0 ELSE 1 END AS FGeneral
          FROM ICPurchase) g ON g.FInterID = h.FInvoiceID
  LEFT JOIN t_ICItem item ON item.FItemID = e.FItemID
  LEFT JOIN t_MeasureUnit unit ON unit.FMeasureUnitID = e.FUnitID
  LEFT JOIN t_Supplier vendor ON vendor.FItemID = h.FVendor;

-- Purchase invoice entries, for the module's invoices and imported ones.
CREATE VIEW vw_rp_ICPurEntry AS
SELECT e.FInterID AS FInvoiceID,
       CASE WHEN p.FSubSystemID = 1 THEN 0 ELSE 1 END AS FZ8Import,
       e.FEntryID, e.FItemID AS FProductID, e.FUnitID, e.FAuxPropID, e.FAuxQty AS FQuantity,
       CASE WHEN g.FGeneral = 1 THEN e.FAuxTaxPrice ELSE e.FAuxPrice END AS FPriceFor,
       e.FAuxTaxPrice,
       CASE WHEN g.FGeneral = 1 THEN e.FAmountIncludeTax ELSE e.FAmount END AS FAmountFor,
       e.FTaxAmount AS FTaxFor,
       e.FTaxRate / 100.0 AS FTaxRate,
       CASE WHEN g.FGeneral = 1 THEN e.FAmount ELSE e.FAmountIncludeTax END AS FAmountIncludeTaxFor,
       e.FDiscountRate / 100.0 AS FBusinessDiscountRate,
       CAST(0 AS MONEY) AS FBusinessDiscountFor,
       e.FNote AS FExplanation,
       CAST(NULL AS VARCHAR(255)) AS FFreeItem1,
       CAST(NULL AS VARCHAR(255)) AS FFreeItem2,
       e.FBatchNo
  FROM ICPurchaseEntry e
  JOIN ICPurchase p ON p.FInterID = e.FInterID
  JOIN (SELECT FInterID,
               CASE WHEN FClassTypeID IN (1000002, 1000004) OR FTranType IN (604, 75) THEN 0 ELSE 1 END AS FGeneral
          FROM ICPurchase) g ON g.FInterID = e.FInterID;

-- Credit exposure of customers, per customer and currency, from the receivable side of the contact
-- ledger: receivables are other receivable bills and sales invoices (and their opening rows),
-- receipts are receipt bills (and theirs); cancelled rows (status bit 16) count for nothing. Audited
-- means status bit 1. The note amounts (rebund, bund, prebund) are not kept by this database: 0.
CREATE VIEW vw_AR_Credit_CUST AS
SELECT c.FCustomer, c.FCurrencyID,
       sum(CASE WHEN c.FType IN (1, 3, 11, 13) AND (c.FStatus & 1) = 1 THEN c.FAmountFor ELSE 0 END) AS FARCheckAmountFor,
       sum(CASE WHEN c.FType IN (1, 3, 11, 13) AND (c.FStatus & 1) = 1 THEN c.FAmount ELSE 0 END) AS FARCheckAmount,
       sum(CASE WHEN c.FType IN (5, 15) AND (c.FStatus & 1) = 1 THEN c.FAmountFor ELSE 0 END) AS FRECheckAmountFor,
       sum(CASE WHEN c.FType IN (5, 15) AND (c.FStatus & 1) = 1 THEN c.FAmount ELSE 0 END) AS FRECheckAmount,
       sum(CASE WHEN c.FType IN (1, 3, 11, 13) AND (c.FStatus & 1) = 0 THEN c.FAmountFor ELSE 0 END) AS FARUNCheckAmountFor,
       sum(CASE WHEN c.FType IN (1, 3, 11, 13) AND (c.FStatus & 1) = 0 THEN c.FAmount ELSE 0 END) AS FARUNCheckAmount,
       sum(CASE WHEN c.FType IN (5, 15) AND (c.FStatus & 1) = 0 THEN c.FAmountFor ELSE 0 END) AS FREUNCheckAmountFor,
       sum(CASE WHEN c.FType IN (5, 15) AND (c.FStatus & 1) = 0 THEN c.FAmount ELSE 0 END) AS FREUNCheckAmount,
       0 AS FARCheckReBundAmountFor, 0 AS FARCheckReBundAmount,
       0 AS FARUnCheckRebundAmountFor, 0 AS FARUnCheckRebundAmount,
       0 AS FARCheckBundAmountFor, 0 AS FARCheckBundAmount,
       0 AS FARUnCheckBundAmountFor, 0 AS FARUnCheckBundAmount,
       0 AS FARCheckPrebundAmountFor, 0 AS FARCheckPrebundAmount,
       0 AS FARUnCheckPrebundAmountFor, 0 AS FARUnCheckPrebundAmount
  FROM t_RP_Contact c
 WHERE c.FRP = 1 AND (c.FStatus & 16) = 0
 GROUP BY c.FCustomer, c.FCurrencyID;

-- The same for employees, keyed by the user id of the employee on the contact rows.
CREATE VIEW vw_AR_Credit_EMP AS
SELECT u.FUserID AS FEmployee, c.FCurrencyID,
       sum(CASE WHEN c.FType IN (1, 3, 11, 13) AND (c.FStatus & 1) = 1 THEN c.FAmountFor ELSE 0 END) AS FARCheckAmountFor,
       sum(CASE WHEN c.FType IN (1, 3, 11, 13) AND (c.FStatus & 1) = 1 THEN c.FAmount ELSE 0 END) AS FARCheckAmount,
       sum(CASE WHEN c.FType IN (5, 15) AND (c.FStatus & 1) = 1 THEN c.FAmountFor ELSE 0 END) AS FRECheckAmountFor,
       sum(CASE WHEN c.FType IN (5, 15) AND (c.FStatus & 1) = 1 THEN c.FAmount ELSE 0 END) AS FRECheckAmount,
       sum(CASE WHEN c.FType IN (1, 3, 11, 13) AND (c.FStatus & 1) = 0 THEN c.FAmountFor ELSE 0 END) AS FARUNCheckAmountFor,
       sum(CASE WHEN c.FType IN (1, 3, 11, 13) AND (c.FStatus & 1) = 0 THEN c.FAmount ELSE 0 END) AS FARUNCheckAmount,
       sum(CASE WHEN c.FType IN (5, 15) AND (c.FStatus & 1) = 0 THEN c.FAmountFor ELSE 0 END) AS FREUNCheckAmountFor,
       sum(CASE WHEN c.FType IN (5, 15) AND (c.FStatus & 1) = 0 THEN c.FAmount ELSE 0 END) AS FREUNCheckAmount,
       0 AS FARCheckReBundAmountFor, 0 AS FARCheckReBundAmount,
       0 AS FARUnCheckRebundAmountFor, 0 AS FARUnCheckRebundAmount,
       0 AS FARCheckBundAmountFor, 0 AS FARCheckBundAmount,
       0 AS FARUnCheckBundAmountFor, 0 AS FARUnCheckBundAmount,
       0 AS FARCheckPrebundAmountFor, 0 AS FARCheckPrebundAmount,
       0 AS FARUnCheckPrebundAmountFor, 0 AS FARUnCheckPrebundAmount
  FROM t_RP_Contact c
  JOIN t_User u ON u.FEmpID = c.FEmployee AND u.FEmpID <> 0
 WHERE c.FRP = 1 AND (c.FStatus & 16) = 0
 GROUP BY u.FUserID, c.FCurrencyID;
