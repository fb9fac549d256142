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
namespace {

// Columns of a terminal: East Asian wide characters take two.
size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xF0 && i + 3 < text.size()) {
      cp = ((c & 0x07U) << 18) | ((text[i + 1] & 0x3FU) << 12) | ((text[i + 2] & 0x3FU) << 6) | (text[i + 3] & 0x3FU);
      len = 4;
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      cp = ((c & 0x0FU) << 12) | ((text[i + 1] & 0x3FU) << 6) | (text[i + 2] & 0x3FU);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      cp = ((c & 0x1FU) << 6) | (text[i + 1] & 0x3FU);
      len = 2;
    }
    bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                (cp >= 0xFFE0 && cp <= 0xFFE6);
    width += wide ? 2 : 1;
    i += len;
  }
  return width;
}

}  // namespace

void PrintTable(std::ostream& out, const std::string& title, const db::Recordset& rs) {
    std::vector<size_t> widths;
    std::vector<std::vector<std::string>> cells;
    for (const auto& f : rs.Fields())
        widths.push_back(f.name.size());
    for (const auto& row : rs.Rows()) {
        std::vector<std::string> line;
        for (size_t i = 0; i < row.size(); ++i) {
            std::string text = row[i].IsNull() ? "NULL" : CStr(row[i]);
            widths[i] = std::max(widths[i], DisplayWidth(text));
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
            std::string pad(widths[i] - DisplayWidth(line[i]), ' ');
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
