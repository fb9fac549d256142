#pragma once
// The generic single-table writer. A describing operation names a table's columns once (name, declared type,
// size); the builder then takes a bag keyed by column names and writes exactly the described columns the bag
// holds, as one parameterised INSERT or UPDATE, after converting every value to its column's type and
// checking text lengths. Keys of the bag that are not described columns are never written, and values never
// travel inside the statement text.
//
//   CommandBuilder cb;
//   cb.InitClassDataEnv(sDsn);
//   cb.Create("t_RP_ARPBill", dctData, cn);
//   cb.DescribField("FNumber", 200, 255, false);
//   cb.DescribField("FAmount", 6, 0, false);
//   Variant id = cb.ExecInsertObject("FBillID", {"FNumber"});
#include "core/Dictionary.h"
#include "db/Connection.h"
#include "frame/CDataSource.h"
#include "frame/CParse.h"
#include "frame/DbMetadata.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenda {

// The value type a declared column type is converted to before writing, numbered as the host language
// numbers its value types.
enum class FieldValueType : int32_t {
    kNone = 0, // no conversion
    kInteger = 2,
    kLong = 3,
    kSingle = 4,
    kDouble = 5,
    kCurrency = 6,
    kDate = 7,
    kString = 8,
    kBoolean = 11,
    kByte = 17,
    kByteArray = 8209, // held as a text of bytes
};

// Declared data type code (2 small integer, 3 integer, 6 currency, 7 date, 200 variable-length text, ...) to
// the value type written.
FieldValueType MapFieldType(int32_t dataType);

// Converts a column's value in place to its value type and checks it; errors have the source
// "ORVGL.Globals.CheckVariant" and the description "Variable ='<name>'":
// - a Null or Empty value is an error 0x80044043 when the column is required, else it becomes Null;
// - a conversion that fails raises 0x80044044 (wrong type) or 0x80044045 (overflow);
// - an empty text (or byte string) is an error 0x80044043 when required;
// - a text longer than a positive size, in characters (bytes for a byte string), raises 0x80044046 with
//   "Variable ='<name>' Value = <value>".
void CheckVariant(std::string_view name, Variant& value, FieldValueType valueType, int32_t size, bool required);

// One column of a table's fixed layout, as the saves declare it.
struct ColumnLayout {
    const char* name;
    int32_t type;
    int32_t size;
};

class CommandBuilder {
public:
    struct FieldDescriptor {
        std::string name;
        int32_t dataType = 0;   // declared type code
        int32_t size = 0;       // declared size, 0 = no length limit
        int32_t actualType = 0; // 0 when the declared size is above the type's limit or the type is unknown
        int32_t actualSize = 0; // the parameter size
        int32_t bindType = 0;   // the parameter type
        bool required = false;
        Variant defaultValue; // Empty: none
    };

    CommandBuilder() = default;
    CommandBuilder(const CommandBuilder&) = delete;
    CommandBuilder& operator=(const CommandBuilder&) = delete;

    // Builds the builder's own data source from the caller's property text.
    void InitClassDataEnv(std::string_view props);

    // The table to write and a copy of the caller's bag (none: an empty bag); the builder's changes never
    // reach the caller's bag, nor the reverse. Statements run on the given connection; without one, on a new
    // connection of the builder's data source; given a connect string, on a connection opened from it when
    // the first statement runs.
    void
    Create(std::string tableName, const DictionaryPtr& fields = nullptr, db::ConnectionPtr activeConnection = nullptr);
    void Create(std::string tableName, const DictionaryPtr& fields, std::string activeConnection);

    // Appends a column; its actual type, size and binding come from the data source's type information. A
    // value that is not Empty is stored in the bag under the column's name.
    void DescribField(std::string name,
                      int32_t dataType,
                      int32_t size,
                      bool required,
                      Variant value = {},
                      Variant defaultValue = {});

    // DescribField for each column of a layout that lives as long as the program (a static table), none of
    // them required.
    void DescribeLayout(const ColumnLayout* columns, std::size_t count);

    // The builder's bag, to fill or read.
    const DictionaryPtr& Fields() const { return fields_; }

    // The condition ExecUpdate writes after " WHERE "; the caller's fragment, inserted as given.
    const std::string& Filter() const { return filter_; }

    void SetFilter(std::string filter) { filter_ = std::move(filter); }

    // Rows affected by the last statement run.
    int64_t RowsAffected() const { return rowsAffected_; }

    const std::vector<FieldDescriptor>& Columns() const { return columns_; }

    // True when at least one described column is present in the bag.
    bool IsFieldsDirty() const;
    // Converts and checks every present described column in the bag; for a new row, a required column that
    // is absent takes its default, and without one raises 0x80044043.
    void CheckFields(bool createNew);

    // INSERT of the present described columns; false, running nothing, when none is present.
    bool ExecInsert();
    // UPDATE of the present described columns, of the rows Filter selects (every row without one); false,
    // running nothing, when none is present.
    bool ExecUpdate();
    // Inserts the row unless a row with the same business key exists (0x80044040, the duplicate-number
    // message), then returns the pkField value the database generated for it, read back by the business key.
    // Returns 0 and writes nothing when no described column is present. Seed and increment change nothing.
    Variant ExecInsertObject(std::string_view pkField,
                             const std::vector<std::string>& keyFields,
                             int32_t seed = 1,
                             int32_t increment = 1);

    Variant ExecInsertObject(std::string_view pkField,
                             std::initializer_list<std::string> keyFields,
                             int32_t seed = 1,
                             int32_t increment = 1) {
        return ExecInsertObject(pkField, std::vector<std::string>(keyFields), seed, increment);
    }

    // keyFields: one column name, or a Vector of names.
    Variant
    ExecInsertObject(std::string_view pkField, const Variant& keyFields, int32_t seed = 1, int32_t increment = 1);

private:
    struct Parameter {
        std::string name; // empty for the unnamed parameters of the key lookup
        int32_t bindType = 0;
        int32_t actualSize = 0;
        Variant value;
    };

    // A described column the bag holds, and its value there once checked.
    struct Present {
        const FieldDescriptor* column;
        const Variant* value;
    };

    DataTypeLimits TypeLimits(int32_t dataType);
    const FieldDescriptor* FindColumn(std::string_view name) const;
    std::vector<Present> CheckPresent(bool createNew);
    void PrepareCommand();
    db::RecordsetPtr Run(const std::string& sql, std::vector<Parameter> parameters, int64_t* rowsAffected = nullptr);
    bool Exec(bool insert);
    void Write(bool insert, const std::vector<Present>& present);
    std::string LanguageId() const;

    std::shared_ptr<const CParse> parser_;
    std::shared_ptr<CDataSource> dataSource_;
    std::string tableName_;
    DictionaryPtr fields_ = NewDictionary();
    std::string filter_;
    int64_t rowsAffected_ = 0;
    db::ConnectionPtr heldConnection_;    // the connection object given or made
    std::string heldConnectString_;       // or the connect string given
    db::ConnectionPtr commandConnection_; // what the command runs on, once it has one
    std::vector<FieldDescriptor> columns_;
    std::vector<std::pair<int32_t, DataTypeLimits>> typeLimits_; // of dataSource_, by type code
};

} // namespace quenda
