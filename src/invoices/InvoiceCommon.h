#pragma once
// What the invoice operations share: the invoice kinds (inventory class and transaction types, number
// series, numbering rules) and the next number of an inventory number series. Private to src/invoices.
#include "core/Dictionary.h"
#include "db/Connection.h"
#include "frame/PublicClass.h"

#include <cstdint>
#include <string>

namespace quenda::invoices {

struct InvoiceKind {
    int32_t classTypeId = 0;
    int32_t tranType = 0;
    int32_t series = 0; // ICBillNo.FBillID
    int32_t rule = 0;   // the suite's numbering rule
};

// The kind of a sales or purchase invoice of FType `type` (1 when not 1 to 8).
InvoiceKind KindOf(bool sales, int32_t type);

// The number a series gives: its prefix, its counter (FCurNo when `current`, else FCurNo + 1) in the
// series' format, its suffix; empty when the series has no row.
std::string SeriesNumber(db::Connection& connection, int32_t series, bool current);

// Advances a series' counter by one.
void AdvanceSeries(db::Connection& connection, int32_t series);

// The counter formatted by a numeric picture ("0000": at least four digits); plain digits for a blank one.
std::string FormatCounter(int64_t counter, const std::string& picture);

// Completes an invoice an outside system sent (codes and names instead of ids) before it is checked.
void ValidateInvoiceData(
        PublicClass& self, db::Connection& connection, Dictionary& head, Vector& entries, const std::string& lang);

} // namespace quenda::invoices
