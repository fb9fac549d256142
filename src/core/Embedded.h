#pragma once
// Files of schema/ and resources/ compiled into the program, by file name.
#include <string_view>
#include <utility>
#include <vector>

namespace quenda::embedded {
const std::vector<std::pair<std::string_view, std::string_view>>& schema();
const std::vector<std::pair<std::string_view, std::string_view>>& resources();

inline std::string_view Find(const std::vector<std::pair<std::string_view, std::string_view>>& files,
                             std::string_view name) {
    for (const auto& [fileName, data] : files) {
        if (fileName == name)
            return data;
    }
    return {};
}
} // namespace quenda::embedded
