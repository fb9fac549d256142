#pragma once
// A message resource file: the translations of the system's Chinese texts for one language.
// The format is described at the top of resources/Z8ArAp.en.txt.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::suite {

class ResourceFile {
public:
    // Base name of the module's resource files; the file of a language is "Z8ArAp.<language>.txt".
    static constexpr std::string_view kBaseName = "Z8ArAp";

    struct Entry {
        std::string key;
        std::string value;
        std::size_t line = 0;
    };

    struct Problem {
        std::size_t line = 0;
        std::string reason;
    };

    // Reads the entries of a file; a malformed line is skipped and reported in Problems(), and of
    // a key given twice the first entry counts.
    static ResourceFile Parse(std::string_view content);

    // The embedded file of a language, compared without regard to case; nullptr when there is none.
    // Each file is parsed once per process, whichever thread asks first.
    static const ResourceFile* ForLanguage(std::string_view languageId);

    // The translation of a text, matched exactly (the caller removes the blanks at either end).
    std::optional<std::string> Lookup(std::string_view text) const;

    const std::vector<Entry>& Entries() const { return entries_; }

    const std::vector<Problem>& Problems() const { return problems_; }

private:
    void ParseLine(std::string_view line, std::size_t lineNumber);

    std::vector<Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> index_;
    std::vector<Problem> problems_;
};

} // namespace quenda::suite
