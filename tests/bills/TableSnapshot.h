#pragma once
// The whole content of every table of a scratch database, each table as one text with its rows in a
// fixed order, so that "nothing changed" and "everything is as it was" are one comparison.
#include "fixtures/Fixture.h"
#include "schema/Model.h"

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quenda::test {

// On the server, the tables and columns the schema declares, read as the business code reads them; `leave`
// matches without regard to case.
inline std::map<std::string, std::string> ServerTableSnapshot(DbFixture& fx, const std::set<std::string>& leave) {
    auto lower = [](std::string text) {
        for (char& ch : text)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    };
    std::set<std::string> left;
    for (const auto& name : leave)
        left.insert(lower(name));
    std::map<std::string, std::string> tables;
    for (const schema::Table& table : schema::SuiteModel().tables) {
        if (left.count(lower(table.name)) != 0)
            continue;
        std::string list;
        std::string order;
        int taken = 0;
        for (const schema::Column& column : table.columns) {
            if (left.count(lower(table.name + "." + column.name)) != 0)
                continue;
            ++taken;
            list += (taken > 1 ? ", " : "") + column.name;
            order += (taken > 1 ? ", " : "") + std::to_string(taken);
        }
        if (!list.empty())
            tables[table.name] = fx.Cells("select " + list + " from " + table.name + " order by " + order, "|", "\n");
    }
    return tables;
}

// Table name to its rows; `leave` names tables left out, and "table.column" entries columns left out.
inline std::map<std::string, std::string> TableSnapshot(DbFixture& fx, const std::set<std::string>& leave = {}) {
    if (fx.EngineOf() == Engine::PostgreSQL)
        return ServerTableSnapshot(fx, leave);
    std::map<std::string, std::string> tables;
    const std::string names = fx.Scalar("select group_concat(name, char(10)) from (select name from sqlite_master "
                                        "where type='table' order by name)");
    size_t at = 0;
    while (at < names.size()) {
        size_t end = names.find('\n', at);
        if (end == std::string::npos)
            end = names.size();
        const std::string table = names.substr(at, end - at);
        at = end + 1;
        if (leave.count(table) != 0)
            continue;
        const std::string columns =
                fx.Scalar("select group_concat(name, char(10)) from pragma_table_info('" + table + "')");
        std::string row;
        size_t c = 0;
        while (c < columns.size()) {
            size_t e = columns.find('\n', c);
            if (e == std::string::npos)
                e = columns.size();
            const std::string column = columns.substr(c, e - c);
            c = e + 1;
            if (leave.count(table + "." + column) != 0)
                continue;
            row += (row.empty() ? "" : " || '|' || ") + std::string("quote(\"") + column + "\")";
        }
        if (row.empty())
            continue;
        tables[table] = fx.Scalar("select group_concat(r, char(10)) from (select " + row + " as r from \"" + table +
                                  "\" order by 1)");
    }
    return tables;
}

} // namespace quenda::test
