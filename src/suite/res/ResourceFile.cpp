/*
 * Parses line-based key/value resource text and serves the embedded files by language. Each line
 * that is neither blank nor a comment holds a key, one TAB and a value, both using backslash
 * escapes. Bad lines are recorded as problems with their line number, and parsing goes on. Entries
 * keep file order, index_ maps each key to its position for Lookup, and the embedded files are
 * parsed once, on the first ForLanguage call.
 */
#include "suite/res/ResourceFile.h"

#include "core/Embedded.h"
#include "core/Text.h"

#include <utility>

namespace quenda::suite {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kExtension = ".txt";

bool IsBlankLine(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t codePoint = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Past ASCII, the lead byte gives the sequence length, its payload bits and the smallest
        // code point that this length may encode.
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms fail the smallest check: C0 80 decodes to 0, which is below 0x80. ED A0
        // 80 decodes to 0xD800, a surrogate, and is rejected too.
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Resolves the escapes of a key or value; on a bad escape returns nothing and says why.
std::optional<std::string> Unescape(std::string_view text, std::string& reason) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            result += text[i];
            continue;
        }
        if (i + 1 == text.size()) {
            reason = "backslash at the end of a key or value";
            return std::nullopt;
        }
        switch (text[++i]) {
        case 't':
            result += '\t';
            break;
        case 'n':
            result += '\n';
            break;
        case 'r':
            result += '\r';
            break;
        case 's':
            result += ' ';
            break;
        case '#':
            result += '#';
            break;
        case '\\':
            result += '\\';
            break;
        default:
            reason = "unknown escape \\" + std::string(1, text[i]);
            return std::nullopt;
        }
    }
    return result;
}

using FileTable = std::map<std::string, ResourceFile, std::less<>>;

// Every embedded "Z8ArAp.<language>.txt", by its language in lower case.
FileTable LoadEmbeddedFiles() {
    FileTable files;
    const std::string prefix = std::string(ResourceFile::kBaseName) + ".";
    for (const auto& [name, content] : embedded::resources()) {
        // The language between prefix and extension must not be empty, and both ends are matched
        // without regard to case.
        if (name.size() <= prefix.size() + kExtension.size() || !EqualsNoCase(name.substr(0, prefix.size()), prefix) ||
            !EqualsNoCase(name.substr(name.size() - kExtension.size()), kExtension)) {
            continue;
        }
        const std::string_view language = name.substr(prefix.size(), name.size() - prefix.size() - kExtension.size());
        if (language.find('.') != std::string_view::npos) {
            continue;
        }
        // If two names fold to the same language, try_emplace keeps the first one the embedded
        // list yields.
        files.try_emplace(FoldAscii(language), ResourceFile::Parse(content));
    }
    return files;
}

} // namespace

ResourceFile ResourceFile::Parse(std::string_view content) {
    ResourceFile file;
    // The mark is dropped so that the first key does not begin with it.
    if (content.starts_with(kByteOrderMark)) {
        content.remove_prefix(kByteOrderMark.size());
    }
    std::size_t lineNumber = 0;
    while (!content.empty()) {
        ++lineNumber;
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // A last line without a newline is taken whole, and a final newline ends the loop without
        // adding an empty line.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        // Stripping the CR lets files with CRLF endings parse the same as LF files.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        file.ParseLine(line, lineNumber);
    }
    return file;
}

void ResourceFile::ParseLine(std::string_view line, std::size_t lineNumber) {
    // Only a '#' in the first column makes a comment. Blank and comment lines still count toward
    // line numbers.
    if (IsBlankLine(line) || line.front() == '#') {
        return;
    }
    auto report = [&](std::string reason) { problems_.push_back({lineNumber, std::move(reason)}); };
    if (!IsValidUtf8(line)) {
        report("not valid UTF-8");
        return;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        report("no TAB between key and value");
        return;
    }
    if (line.find('\t', tab + 1) != std::string_view::npos) {
        report("more than one TAB (write a TAB inside a value as \\t)");
        return;
    }
    std::string reason;
    auto key = Unescape(line.substr(0, tab), reason);
    // The value is unescaped only when the key succeeded, so reason describes the first failure.
    auto value = key ? Unescape(line.substr(tab + 1), reason) : std::nullopt;
    if (!key || !value) {
        report(reason);
        return;
    }
    if (key->empty()) {
        report("empty key");
        return;
    }
    // A repeated key is reported with the line where it first appeared, and the first value is
    // kept.
    if (const auto found = index_.find(*key); found != index_.end()) {
        report("key already given on line " + std::to_string(entries_[found->second].line));
        return;
    }
    // The index is taken before push_back, so it is the new entry's position in entries_.
    index_.emplace(*key, entries_.size());
    entries_.push_back({std::move(*key), std::move(*value), lineNumber});
}

const ResourceFile* ResourceFile::ForLanguage(std::string_view languageId) {
    // A function-local static is initialised once, and other threads wait for it.
    static const FileTable kFiles = LoadEmbeddedFiles();
    const auto found = kFiles.find(FoldAscii(languageId));
    // An unknown language gives null. A returned pointer stays valid for the life of the process
    // because the table is a const static.
    return found == kFiles.end() ? nullptr : &found->second;
}

std::optional<std::string> ResourceFile::Lookup(std::string_view text) const {
    const auto found = index_.find(text);
    if (found == index_.end()) {
        return std::nullopt;
    }
    // Returns a copy of the value; nullopt means the key is absent, which is distinct from a key
    // whose value is empty.
    return entries_[found->second].value;
}

} // namespace quenda::suite
