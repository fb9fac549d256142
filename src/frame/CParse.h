#pragma once
// The caller's connection-property string sDsn, split into named properties. The text as received is kept
// because it is handed on unchanged to every sibling component.
#include "core/Dictionary.h"

#include <memory>
#include <string>
#include <string_view>

namespace quenda {

class CParse {
public:
    // True once the whole string has been read; a repeated key raises (it never returns false).
    bool ParseString(std::string_view sToParse);
    // The parse of a properties string, shared with the last callers on this thread that parsed the same
    // text: every call of a component parses its caller's string anew, and it rarely changes.
    static std::shared_ptr<const CParse> Shared(std::string_view sToParse);
    // The value; an absent property raises the invalid-argument error 5.
    std::string GetProperty(std::string_view sPropName) const;

    bool HasProperty(std::string_view sPropName) const { return props_.Exists(sPropName); }

    const std::string& PropsString() const { return propsString_; }

    std::string ConStr() const { return GetProperty("ConnectString"); }

    std::string ConDBMSName() const { return GetProperty("DBMS Name"); }

    std::string ConDBMSVersion() const { return GetProperty("DBMS Version"); }

    std::string UserName() const { return GetProperty("UserName"); }

    int32_t UserID() const;
    std::string LanguageID() const;
    std::string GetQvObjectName(std::string_view strName) const;

private:
    std::string propsString_;
    Dictionary props_;
};

} // namespace quenda
