#include "service/Demo.h"

#include "db/Recordset.h"
#include "frame/ComError.h"
#include "frame/Convert.h"
#include "host/Registry.h"
#include "schema/Schema.h"
#include "service/Commands.h"

#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace quenda::service {

void PrintTable(std::ostream& out, const std::string& title, const db::Recordset& rs) {
    std::vector<size_t> widths;
    std::vector<std::vector<std::string>> cells;
    for (const auto& f : rs.Fields())
        widths.push_back(f.name.size());
    for (const auto& row : rs.Rows()) {
        std::vector<std::string> line;
        for (size_t i = 0; i < row.size(); ++i) {
            std::string text = row[i].IsNull() ? "NULL" : CStr(row[i]);
            widths[i] = std::max(widths[i], text.size());
            line.push_back(std::move(text));
        }
        cells.push_back(std::move(line));
    }
    out << "\n" << title << "\n";
    auto rule = [&] {
        for (size_t w : widths)
            out << "+" << std::string(w + 2, '-');
        out << "+\n";
    };
    rule();
    for (size_t i = 0; i < widths.size(); ++i) {
        out << "| " << rs.Fields()[i].name << std::string(widths[i] - rs.Fields()[i].name.size() + 1, ' ');
    }
    out << "|\n";
    rule();
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); ++i) {
            bool numeric = rs.Fields()[i].type != VarType::String && rs.Fields()[i].type != VarType::Date;
            std::string pad(widths[i] - line[i].size(), ' ');
            out << "| " << (numeric ? pad + line[i] : line[i] + pad) << " ";
        }
        out << "|\n";
    }
    rule();
}

int RunDemo(const std::string& dir) {
    std::filesystem::path folder =
            dir.empty() ? std::filesystem::temp_directory_path() / ("quenda-demo-" + std::to_string(getpid()))
                        : std::filesystem::path(dir);
    std::filesystem::create_directories(folder);
    std::string file = (folder / "demo.db").string();
    std::cout << "Quenda demo: a fresh embedded database at " << file << "\n";
    std::cout << schema::InitDatabase(file, true);
    std::string dsn = BuildDsn(file, "en", 1, "administrator", "ar");

    auto info = host::CreateObject("Quenda.NewBillInfo");
    auto show = [&](const std::string& title, const std::string& sql) {
        host::Args args{Variant(dsn), Variant(sql)};
        auto rs = info->Call("ExeSQL", args).As<db::Recordset>();
        if (rs)
            PrintTable(std::cout, title, *rs);
    };
    show("Currencies (Quenda.NewBillInfo.ExeSQL)", "select FCurrencyID, FNumber, FName, FExchangeRate from t_Currency");
    show("Customers", "select top 5 FItemID, FNumber, FName from t_Item where FItemClassID=1 order by FNumber");
    show("Suppliers", "select top 5 FItemID, FNumber, FName from t_Item where FItemClassID=8 order by FNumber");
    return 0;
}

} // namespace quenda::service
