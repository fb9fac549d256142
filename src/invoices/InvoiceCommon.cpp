/*
 * Picks the fixed codes of an invoice type for the sales or purchase side, and builds bill numbers
 * from ICBillNo series rows. SeriesNumber reads one series row and joins its prefix, its formatted
 * counter and its suffix. AdvanceSeries adds one to the stored counter. Called with current false,
 * SeriesNumber gives the number that the next AdvanceSeries will make current.
 */
#include "invoices/InvoiceCommon.h"

#include "core/Convert.h"
#include "core/SqlValues.h"
#include "core/Text.h"

namespace quenda::invoices {

// Types 3 to 8 go by pairs. Every other type, 0 included, takes the default pair. For types 5 to 8
// the first two values are the same on both sides.
InvoiceKind KindOf(bool sales, int32_t type) {
    switch (type) {
    case 3:
    case 4:
        return sales ? InvoiceKind{1000002, 602, 80, 22} : InvoiceKind{1000004, 604, 75, 42};
    case 5:
    case 6:
        return sales ? InvoiceKind{1000029, 605, 80, 22} : InvoiceKind{1000029, 605, 75, 55};
    case 7:
    case 8:
        return sales ? InvoiceKind{1000030, 606, 80, 22} : InvoiceKind{1000030, 606, 75, 57};
    default:
        return sales ? InvoiceKind{1000000, 601, 86, 21} : InvoiceKind{1000003, 603, 76, 41};
    }
}

// The digits are written once, at the first placeholder. Later placeholders add nothing, and only
// '0' pads. "AB-0000" with 42 gives "AB-0042", "##" with 7 gives "7", and "X" with 42 gives "X42".
std::string FormatCounter(int64_t counter, const std::string& picture) {
    std::string digits = std::to_string(counter);
    if (picture.empty())
        return digits;
    // The picture's zeros are the digits always shown; its other characters stand as they are written.
    size_t zeros = 0;
    for (char c : picture) {
        if (c == '0' || c == '#')
            ++zeros;
    }
    if (zeros == 0)
        return picture + digits;
    size_t picZeros = 0;
    for (char c : picture) {
        if (c == '0')
            ++picZeros;
    }
    if (digits.size() < picZeros)
        digits.insert(0, picZeros - digits.size(), '0');
    std::string out;
    bool placed = false;
    for (char c : picture) {
        if (c == '0' || c == '#') {
            if (!placed) {
                out += digits;
                placed = true;
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::string SeriesNumber(db::Connection& connection, int32_t series, bool current) {
    // An ICBillNo row with no match returns an empty string.
    auto rs = connection.Execute("select * from ICBillNo where FBillID= " + SqlNumber(series));
    if (rs->IsEOF())
        return std::string();
    const Variant curNo = rs->Value("FCurNo");
    std::string counter;
    // A null or empty counter gives "1", unformatted, whatever current is.
    if (IsNull(curNo) || curNo.IsEmpty()) {
        counter = "1";
    } else {
        // The stored counter is truncated to a whole number. current false adds one, so counter 41
        // with picture "0000" gives "0042".
        const int64_t value = static_cast<int64_t>(CDbl(curNo)) + (current ? 0 : 1);
        counter = FormatCounter(value, std::string(TrimText(TextOrEmpty(rs->Value("FFormat")))));
    }
    return std::string(TrimText(TextOrEmpty(rs->Value("FPreLetter")) + counter + TextOrEmpty(rs->Value("FSufLetter"))));
}

void AdvanceSeries(db::Connection& connection, int32_t series) {
    connection.Execute("update ICBillNo set FCurNo=FCurNo+1 where FBillID=" + SqlNumber(series));
}

} // namespace quenda::invoices
