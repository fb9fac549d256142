/*
 * Gathers every error number the system raises as named constants in one namespace. Small positive
 * values follow the host language's classic runtime errors. Values given as 32-bit hex patterns
 * pass through Hr and end up negative. A raised error and the code that checks for it compare
 * against the same constant.
 */
#pragma once
// Every error number the system raises, in one place.
#include <cstdint>

namespace quenda::err {

// Reinterprets the 32-bit pattern as a signed int32_t, so any value with the top bit set becomes
// negative.
constexpr int32_t Hr(uint32_t value) {
    return static_cast<int32_t>(value);
}

// Classic runtime errors of the host language, raised by value conversions and collections.
constexpr int32_t kInvalidCall = 5; // invalid procedure call or argument
constexpr int32_t kOverflow = 6;
constexpr int32_t kSubscriptOutOfRange = 9;
constexpr int32_t kTypeMismatch = 13;
constexpr int32_t kInvalidUseOfNull = 94;
constexpr int32_t kCreditUpdateFailed = 109;
constexpr int32_t kNoSuchMember = 438;
constexpr int32_t kCannotCreate = 429;

// Platform results.
constexpr int32_t kNotImplemented = Hr(0x80004001);
constexpr int32_t kFail = Hr(0x80004005);
constexpr int32_t kInvalidArg = Hr(0x80070057);
constexpr int32_t kDbError = Hr(0x80040E14);           // the database refused a statement
constexpr int32_t kDbIntegrity = Hr(0x80040E2F);       // a constraint of the database was violated
constexpr int32_t kDbNoCurrentRecord = Hr(0x800A0BCD); // a field was read at end or start of data
// Has the same value as kFail.
constexpr int32_t kDbConnection = Hr(0x80004005);

// The system's own block.
constexpr int32_t kRowExists = Hr(0x80044040);
// Every constant in this block has its own distinct value.
constexpr int32_t kRowMissing = Hr(0x80044041);
constexpr int32_t kMissingArgument = Hr(0x80044043);
constexpr int32_t kBadDsnOrType = Hr(0x80044044);
constexpr int32_t kOutOfRange = Hr(0x80044045);
constexpr int32_t kTextTooLong = Hr(0x80044046);
constexpr int32_t kInvalidArgument = Hr(0x80044047);
constexpr int32_t kReferencedByReceipt = Hr(0x80044048);
constexpr int32_t kAuditorIsMaker = Hr(0x80044062);
constexpr int32_t kReceiptAudited = Hr(0x8004407B);
constexpr int32_t kCannotUnaudit = Hr(0x8004407E);
constexpr int32_t kInvoiceRepeatsOpening = Hr(0x8004407F);
constexpr int32_t kNoRecord = Hr(0x80044082);
constexpr int32_t kVoucherGenerated = Hr(0x80044086);
constexpr int32_t kNoteCancelledByOther = Hr(0x80044087);
constexpr int32_t kNoteActionInvalid = Hr(0x80044088);
constexpr int32_t kRecordDeleted = Hr(0x8004408B);
constexpr int32_t kFromNoteAudit = Hr(0x8004408F);
constexpr int32_t kFromNoteEndorse = Hr(0x80044090);
constexpr int32_t kFromNoteTransfer = Hr(0x80044091);
constexpr int32_t kBillProcessed = Hr(0x80044092);
constexpr int32_t kBillCheckedOrAudited = Hr(0x80044093);
constexpr int32_t kNotVerifiedOrAudited = Hr(0x80044097);
constexpr int32_t kBillHasVoucher = Hr(0x80044098);
constexpr int32_t kVerifiedCannotUnaudit = Hr(0x80044099);
constexpr int32_t kBadDebt = Hr(0x8004409A);
constexpr int32_t kAlreadyAudited = Hr(0x8004409B);
constexpr int32_t kNoteReceiptFailed = Hr(0x8004409C);
constexpr int32_t kNotePaymentFailed = Hr(0x8004409D);
constexpr int32_t kAmountTooLarge = Hr(0x800440A4);
constexpr int32_t kAlreadyVerified = Hr(0x800440A9);
constexpr int32_t kFromTransfer = Hr(0x800440AA);
constexpr int32_t kNoPartner = Hr(0x800440B1);
constexpr int32_t kStaleVerification = Hr(0x800440B2);
constexpr int32_t kParametersNotSet = Hr(0x800440B3);
constexpr int32_t kOpeningNotFinished = Hr(0x800440B4);
constexpr int32_t kExpenseInvoiceLocked = Hr(0x800440B5);
constexpr int32_t kSaveCheckFailed = Hr(0x800440BB);
constexpr int32_t kBusinessRule = Hr(0x800440BE);

} // namespace quenda::err
