#include "frame/CommandBuilder.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "frame/DbMetadata.h"
#include "frame/Messages.h"
#include "host/SharedProperties.h"

#include <cfloat>
#include <cmath>

namespace quenda {
namespace {

constexpr const char* kCheckVariantSource = "ORVGL.Globals.CheckVariant";
constexpr const char* kCheckFieldsSource = "ORVGL.CommandBuilder.CheckFields";
constexpr const char* kInsertObjectSource = "ORVGL.CommandBuilder.ExecInsertObject";
constexpr const char* kCreateSource = "ORVGL.CommandBuilder.Create";
constexpr const char* kDuplicateNumber = "单据未能正确保存，原因如下：单据号码有重复，请重新输入单据号码！";

// The connection layer's answer to a parameter whose type is unknown: a column declared larger than its
// type allows (or of a type the database does not know) cannot be bound, and nothing runs.
constexpr int32_t kParameterImproperlyDefined = err::Hr(0x800A0E7C);

std::string Variable(std::string_view name) {
    return "Variable ='" + std::string(name) + "'";
}

// The property text with the values of password items masked. It only goes into an error's source, but
// sources are shown to users and written to logs, and the connect string inside can carry a password.
std::string WithoutSecrets(std::string_view props) {
    std::string out(props);
    for (std::string_view key : {"password=", "pwd="}) {
        size_t at = 0;
        while ((at = FoldAscii(out).find(key, at)) != std::string::npos) {
            size_t start = at + key.size();
            size_t end = out.find_first_of(";}", start);
            if (end == std::string::npos)
                end = out.size();
            out.replace(start, end - start, "***");
            at = start + 3;
        }
    }
    return out;
}

bool HasValueType(const Variant& value, FieldValueType valueType) {
    switch (valueType) {
    case FieldValueType::kNone:
        return true;
    case FieldValueType::kInteger:
        return value.Type() == VarType::Integer;
    case FieldValueType::kLong:
        return value.Type() == VarType::Long;
    case FieldValueType::kDouble:
        return value.Type() == VarType::Double;
    case FieldValueType::kCurrency:
        return value.Type() == VarType::Currency;
    case FieldValueType::kDate:
        return value.Type() == VarType::Date;
    case FieldValueType::kString:
    case FieldValueType::kByteArray:
        return value.Type() == VarType::String;
    case FieldValueType::kBoolean:
        return value.Type() == VarType::Boolean;
    case FieldValueType::kSingle: // held as a Double rounded to single precision: always pass through it
    case FieldValueType::kByte:   // held as an Integer checked to 0..255
        return false;
    }
    return true;
}

// Converts with the host language's rules; failures raise its own numbers (13 type mismatch, 6 overflow).
Variant ConvertTo(const Variant& value, FieldValueType valueType) {
    switch (valueType) {
    case FieldValueType::kInteger:
        return Variant(CInt(value));
    case FieldValueType::kLong:
        return Variant(CLng(value));
    case FieldValueType::kSingle: {
        double d = CDbl(value);
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            throw ComError(err::kOverflow, "Quenda", "Overflow");
        return Variant(static_cast<double>(static_cast<float>(d)));
    }
    case FieldValueType::kDouble:
        return Variant(CDbl(value));
    case FieldValueType::kCurrency:
        return Variant(CCur(value));
    case FieldValueType::kDate:
        return Variant(CDate(value));
    case FieldValueType::kString:
        return Variant(CStr(value));
    case FieldValueType::kBoolean:
        return Variant(CBool(value));
    case FieldValueType::kByte: {
        int32_t b = CLng(value);
        if (b < 0 || b > 255)
            throw ComError(err::kOverflow, "Quenda", "Overflow");
        return Variant(static_cast<int16_t>(b));
    }
    case FieldValueType::kByteArray:
        // Only a byte string (a text of bytes) is a byte array; numbers and dates are not.
        throw ComError(err::kTypeMismatch, "Quenda", "Type mismatch");
    case FieldValueType::kNone:
        break;
    }
    return value;
}

} // namespace

FieldValueType MapFieldType(int32_t dataType) {
    switch (dataType) {
    case 2:
        return FieldValueType::kInteger;
    case 3:
        return FieldValueType::kLong;
    case 4:
        return FieldValueType::kSingle;
    case 5:
        return FieldValueType::kDouble;
    case 6:
        return FieldValueType::kCurrency;
    case 7:
    case 133:
    case 134:
    case 135:
        return FieldValueType::kDate;
    case 11:
        return FieldValueType::kBoolean;
    case 14:
    case 20:
    case 129:
    case 131:
    case 200:
    case 201:
    case 202:
        return FieldValueType::kString;
    case 16:
        return FieldValueType::kByte;
    case 128:
    case 204:
    case 205:
        return FieldValueType::kByteArray;
    default:
        return FieldValueType::kNone;
    }
}

void CheckVariant(std::string_view name, Variant& value, FieldValueType valueType, int32_t size, bool required) {
    if (value.IsNull() || value.IsEmpty()) {
        if (required)
            throw ComError(err::kMissingArgument, kCheckVariantSource, Variable(name));
        value = Variant::Null();
        return;
    }
    if (!HasValueType(value, valueType)) {
        try {
            value = ConvertTo(value, valueType);
        } catch (const ComError& e) {
            int32_t number = e.Number() == err::kTypeMismatch ? err::kBadDsnOrType
                             : e.Number() == err::kOverflow   ? err::kOutOfRange
                                                              : e.Number();
            throw ComError(number, kCheckVariantSource, Variable(name));
        }
    }
    if (!value.IsString())
        return;
    bool bytes = valueType == FieldValueType::kByteArray;
    int length = bytes ? static_cast<int>(value.AsString().size()) : TextLength(value.AsString());
    if (length == 0) {
        if (required)
            throw ComError(err::kMissingArgument, kCheckVariantSource, Variable(name));
        // An empty text is a value; an empty byte array is no value, as Null is.
        if (bytes)
            value = Variant::Null();
        return;
    }
    if (size > 0 && length > size) {
        throw ComError(err::kTextTooLong, kCheckVariantSource, Variable(name) + " Value = " + value.AsString());
    }
}

void CommandBuilder::InitClassDataEnv(std::string_view props) {
    parser_ = CParse::Shared(props);
    if (!parser_)
        throw ComError(err::kBadDsnOrType, "ParseString:" + WithoutSecrets(props), "");
    dataSource_ = std::make_shared<CDataSource>();
    dataSource_->SetParseObject(parser_);
    typeLimits_.clear();
}

void CommandBuilder::Create(std::string tableName, const DictionaryPtr& fields, db::ConnectionPtr activeConnection) {
    tableName_ = std::move(tableName);
    if (fields)
        fields_ = fields->Copy();
    commandConnection_.reset();
    heldConnectString_.clear();
    if (activeConnection) {
        heldConnection_ = std::move(activeConnection);
        return;
    }
    if (!dataSource_) {
        throw ComError(err::kMissingArgument, kCreateSource,
                       "No connection: give one, or build the data source with InitClassDataEnv first");
    }
    heldConnection_ = dataSource_->Connection();
}

void CommandBuilder::Create(std::string tableName, const DictionaryPtr& fields, std::string activeConnection) {
    tableName_ = std::move(tableName);
    if (fields)
        fields_ = fields->Copy();
    commandConnection_.reset();
    heldConnection_.reset();
    heldConnectString_ = std::move(activeConnection);
}

void CommandBuilder::DescribField(
        std::string name, int32_t dataType, int32_t size, bool required, Variant value, Variant defaultValue) {
    FieldDescriptor column;
    column.name = std::move(name);
    column.dataType = dataType;
    column.size = size;
    column.required = required;
    column.defaultValue = std::move(defaultValue);
    if (dataSource_) {
        int32_t scale = 0;
        column.actualType = ApplyDataTypeLimits(TypeLimits(dataType), size, scale, column.actualSize, column.bindType);
    }
    if (!value.IsEmpty())
        fields_->Let(column.name, std::move(value));
    columns_.push_back(std::move(column));
}

// Every row of a save describes the same layouts: the descriptors made for a layout are kept per thread for
// the same properties string until the store's cache is reset, and copied into the next builder. A layout
// with a type whose limits could not be read is described afresh each time, as a lookup retries.
void CommandBuilder::DescribeLayout(const ColumnLayout* columns, std::size_t count) {
    struct Kept {
        const ColumnLayout* layout = nullptr;
        std::shared_ptr<const CParse> parser;
        bool withSource = false;
        std::vector<FieldDescriptor> columns;
    };

    struct Layouts {
        uint64_t generation = 0;
        std::vector<Kept> kept;
    };

    thread_local Layouts layouts;
    const uint64_t generation = host::SharedPropertyStore::Instance().Generation();
    if (layouts.generation != generation)
        layouts = Layouts{generation, {}};
    const bool withSource = dataSource_ != nullptr;
    for (const Kept& k : layouts.kept) {
        if (k.layout == columns && k.parser == parser_ && k.withSource == withSource && k.columns.size() == count) {
            columns_.insert(columns_.end(), k.columns.begin(), k.columns.end());
            return;
        }
    }
    columns_.reserve(columns_.size() + count);
    const std::size_t first = columns_.size();
    bool known = true;
    for (std::size_t i = 0; i < count; ++i) {
        DescribField(columns[i].name, columns[i].type, columns[i].size, false);
        if (withSource)
            known = known && TypeLimits(columns[i].type).known;
    }
    if (!known)
        return;
    // A handful of layouts per program: past that, the thread starts its list afresh.
    constexpr std::size_t kMaxLayouts = 64;
    if (layouts.kept.size() >= kMaxLayouts)
        layouts.kept.clear();
    layouts.kept.push_back(
            Kept{columns, parser_, withSource,
                 std::vector<FieldDescriptor>(columns_.begin() + static_cast<std::ptrdiff_t>(first), columns_.end())});
}

// A table describes dozens of columns with a handful of type codes: each code's limits are looked up once.
// A code without limits (no row, or the table could not be read) is asked again, as a lookup retries.
DataTypeLimits CommandBuilder::TypeLimits(int32_t dataType) {
    for (const auto& [code, limits] : typeLimits_) {
        if (code == dataType)
            return limits;
    }

    // A builder lives for one row, and every row of a save describes the same types: the limits read for
    // the last properties string of this thread are kept until the store's cache is reset.
    struct Kept {
        std::shared_ptr<const CParse> parser;
        uint64_t generation = 0;
        std::vector<std::pair<int32_t, DataTypeLimits>> limits;
    };

    thread_local Kept kept;
    const uint64_t generation = host::SharedPropertyStore::Instance().Generation();
    if (kept.parser != parser_ || kept.generation != generation)
        kept = Kept{parser_, generation, {}};
    for (const auto& [code, limits] : kept.limits) {
        if (code == dataType) {
            typeLimits_.emplace_back(dataType, limits);
            return limits;
        }
    }
    DataTypeLimits limits = GetDataTypeLimits(*dataSource_, dataType);
    if (limits.known) {
        typeLimits_.emplace_back(dataType, limits);
        kept.limits.emplace_back(dataType, limits);
    }
    return limits;
}

const CommandBuilder::FieldDescriptor* CommandBuilder::FindColumn(std::string_view name) const {
    for (const FieldDescriptor& column : columns_) {
        if (EqualsNoCase(column.name, name))
            return &column;
    }
    return nullptr;
}

bool CommandBuilder::IsFieldsDirty() const {
    for (const FieldDescriptor& column : columns_) {
        if (fields_->Exists(column.name))
            return true;
    }
    return false;
}

void CommandBuilder::CheckFields(bool createNew) {
    CheckPresent(createNew);
}

// One pass over the described columns: each is looked up once, and the statement is then built from what
// this pass found.
std::vector<CommandBuilder::Present> CommandBuilder::CheckPresent(bool createNew) {
    std::vector<Present> present;
    present.reserve(columns_.size());
    bool defaulted = false;
    for (const FieldDescriptor& column : columns_) {
        if (Variant* stored = fields_->Find(column.name)) {
            const FieldValueType type = MapFieldType(column.dataType);
            if (!stored->IsNull() && !stored->IsEmpty() && HasValueType(*stored, type)) {
                // Nothing to convert: the check changes the value only where it cannot fail.
                CheckVariant(column.name, *stored, type, column.size, column.required);
            } else {
                // Checked on a copy: a value refused half-way stays as the caller gave it.
                Variant value = *stored;
                CheckVariant(column.name, value, type, column.size, column.required);
                *stored = std::move(value);
            }
            present.push_back(Present{&column, stored});
        } else if (createNew && column.required) {
            if (column.defaultValue.IsEmpty())
                throw ComError(err::kMissingArgument, kCheckFieldsSource, Variable(column.name));
            fields_->Let(column.name, column.defaultValue);
            defaulted = true;
            present.push_back(Present{&column, nullptr});
        }
    }
    // A value added to the bag may have moved the others.
    if (defaulted) {
        for (Present& p : present)
            p.value = fields_->Find(p.column->name);
    }
    return present;
}

void CommandBuilder::PrepareCommand() {
    if (commandConnection_)
        return;
    if (heldConnection_) {
        commandConnection_ = heldConnection_;
    } else if (!heldConnectString_.empty()) {
        auto connection = std::make_shared<db::Connection>();
        connection->Open(heldConnectString_);
        commandConnection_ = std::move(connection);
    } else {
        throw ComError(err::kMissingArgument, kCreateSource, "No connection: Create was not called");
    }
}

db::RecordsetPtr CommandBuilder::Run(const std::string& sql, std::vector<Parameter> parameters, int64_t* rowsAffected) {
    std::vector<Variant> values;
    values.reserve(parameters.size());
    for (Parameter& parameter : parameters) {
        if (parameter.bindType == 0) {
            throw ComError(kParameterImproperlyDefined, "Quenda.Command",
                           "Parameter object is improperly defined. Inconsistent or incomplete information was "
                           "provided. (" +
                                   (parameter.name.empty() ? std::string("key column") : parameter.name) + ")");
        }
        values.push_back(std::move(parameter.value));
    }
    return commandConnection_->Execute(sql, values, rowsAffected);
}

bool CommandBuilder::Exec(bool insert) {
    if (!IsFieldsDirty())
        return false;
    std::vector<Present> present = CheckPresent(insert);
    PrepareCommand();
    Write(insert, present);
    return true;
}

void CommandBuilder::Write(bool insert, const std::vector<Present>& present) {
    std::string sql;
    if (insert) {
        std::string names;
        std::string marks;
        for (const Present& p : present) {
            names += p.column->name;
            names += ',';
            marks += "?,";
        }
        names.back() = ')';
        marks.back() = ')';
        sql = "INSERT INTO " + tableName_ + " (" + names + " VALUES (" + marks;
    } else {
        sql = "UPDATE " + tableName_ + " SET ";
        for (const Present& p : present) {
            sql += p.column->name;
            sql += "=?,";
        }
        sql.back() = ' ';
        if (!filter_.empty())
            sql += " WHERE " + filter_;
    }

    std::vector<Parameter> parameters;
    parameters.reserve(present.size());
    for (const Present& p : present)
        parameters.push_back(Parameter{p.column->name, p.column->bindType, p.column->actualSize, *p.value});
    int64_t affected = -1;
    Run(sql, std::move(parameters), &affected);
    rowsAffected_ = affected;
}

bool CommandBuilder::ExecInsert() {
    return Exec(true);
}

bool CommandBuilder::ExecUpdate() {
    return Exec(false);
}

std::string CommandBuilder::LanguageId() const {
    return parser_ ? parser_->LanguageID() : std::string("chs");
}

Variant CommandBuilder::ExecInsertObject(std::string_view pkField,
                                         const std::vector<std::string>& keyFields,
                                         int32_t seed,
                                         int32_t increment) {
    if (!IsFieldsDirty()) {
        rowsAffected_ = 0;
        return Variant(int32_t{0});
    }
    const std::vector<Present> present = CheckPresent(true);
    PrepareCommand();

    if (keyFields.empty())
        throw ComError(err::kInvalidArgument, kInsertObjectSource, "No business key column is given");
    std::string lookup = "SELECT " + std::string(pkField) + " FROM " + tableName_ + " WHERE ";
    std::vector<Parameter> keys;
    for (const std::string& key : keyFields) {
        const FieldDescriptor* column = FindColumn(key);
        if (column == nullptr) {
            throw ComError(err::kInvalidArgument, kInsertObjectSource,
                           "The business key column '" + key + "' is not described");
        }
        // A row without its business key could be neither checked for a duplicate nor found again once
        // written: refuse it before anything is written.
        Variant value;
        if (!fields_->Lookup(key, &value) || value.IsNull())
            throw ComError(err::kMissingArgument, kInsertObjectSource, Variable(key));
        if (!keys.empty())
            lookup += " AND ";
        lookup += key + "=?";
        keys.push_back(Parameter{{}, column->bindType, column->actualSize, std::move(value)});
    }

    if (!Run(lookup, keys)->IsEOF())
        RaiseError(err::kRowExists, kInsertObjectSource, kDuplicateNumber, LanguageId());

    Write(true, present);
    // The key the database generated: read from the session where the engine can tell it for this column,
    // else found again by the business key just checked to be unique, which works alike on every engine.
    if (rowsAffected_ == 1) {
        if (std::optional<int64_t> key = commandConnection_->LastInsertedKey(tableName_, pkField))
            return Variant::FromInt64(*key);
    }
    db::RecordsetPtr written = Run(lookup, keys);
    return written->Value(0);
}

Variant
CommandBuilder::ExecInsertObject(std::string_view pkField, const Variant& keyFields, int32_t seed, int32_t increment) {
    std::vector<std::string> names;
    if (keyFields.IsString()) {
        names.push_back(keyFields.AsString());
    } else if (auto list = keyFields.As<Vector>()) {
        for (const Variant& name : list->Items())
            names.push_back(CStr(name));
    } else {
        throw ComError(err::kBadDsnOrType, kInsertObjectSource,
                       "KeyFields is neither a column name nor a list of names");
    }
    return ExecInsertObject(pkField, names, seed, increment);
}

} // namespace quenda
