#pragma once
// A disconnected, fully fetched result set: it stays readable after its connection is gone.
#include "core/Variant.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db {

struct FieldInfo {
    std::string name; // as written in the statement or the table
    VarType type = VarType::String;
    int definedSize = 0;
};

class Recordset : public Object {
public:
    Recordset() = default;
    Recordset(std::vector<FieldInfo> fields, std::vector<std::vector<Variant>> rows);

    std::string_view TypeName() const override { return "Recordset"; }

    // A closed recordset is what a statement without a result set gives.
    static std::shared_ptr<Recordset> Closed();

    bool IsOpen() const { return open_; }

    void Close();

    int FieldCount() const { return static_cast<int>(fields_.size()); }

    const FieldInfo& FieldAt(int index) const;
    int FieldIndex(std::string_view name) const; // -1 when absent; ignores letter case

    const std::vector<FieldInfo>& Fields() const { return fields_; }

    // Rows visible through the current filter.
    int RecordCount() const { return static_cast<int>(visible_.size()); }

    bool EOF_() const { return pos_ >= visible_.size(); }

    bool IsEOF() const { return EOF_(); }

    bool IsBOF() const { return visible_.empty() || before_; }

    void MoveFirst();
    void MoveNext();
    void MoveLast();
    void MovePrevious();

    int AbsolutePosition() const { return static_cast<int>(pos_) + 1; }

    // The value of a field of the current row. Reading at end or start of data raises, as the platform does.
    const Variant& Value(std::string_view name) const;
    const Variant& Value(int index) const;

    const Variant& operator[](std::string_view name) const { return Value(name); }

    void SetValue(std::string_view name, Variant value);

    // Client-side filter: "FRemainAmountFor<>0", "FType=6 And FUnTreadID=0"; "" clears it.
    void SetFilter(std::string_view filter);

    const std::string& Filter() const { return filter_; }

    // Building a result by hand: append fields, then AddNew / SetValue / Update.
    void AppendField(std::string name, VarType type, int definedSize = 0);
    void Open();
    void AddNew();
    void Update();

    // All rows regardless of filter and position (for serialisers and tests).
    const std::vector<std::vector<Variant>>& Rows() const { return rows_; }

private:
    [[noreturn]] void NoCurrentRecord() const;
    size_t CurrentRow() const;
    std::vector<FieldInfo> fields_;
    std::vector<std::vector<Variant>> rows_;
    std::vector<size_t> visible_;
    size_t pos_ = 0;
    bool before_ = false;
    bool open_ = true;
    std::string filter_;
    std::vector<Variant> pending_;
    bool adding_ = false;
};

using RecordsetPtr = std::shared_ptr<Recordset>;

} // namespace quenda::db
