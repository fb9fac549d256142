// Stand-in of the suite's resource loader: looks a Chinese text up in the module's embedded resource file
// for the language; an unknown text comes back unchanged.
#include "core/ComError.h"
#include "core/Convert.h"
#include "host/Registry.h"
#include "suite/res/ResourceFile.h"

namespace quenda::suite {
namespace {

// Holds the base name and language set through their methods. LoadString consults the embedded
// resource file only when the base name equals ResourceFile::kBaseName.
class Loader : public host::Component {
protected:
    Variant Dispatch(std::string_view method, host::Args& args) override {
        static const host::MethodTable<Loader> kMethods{{"ResFileBaseName", &Loader::SetBaseName},
                                                        {"LanguageID", &Loader::SetLanguage},
                                                        {"LoadString", &Loader::LoadString},
                                                        {"Unload", &Loader::Unload}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // Only stores the name; nothing is loaded until LoadString.
    Variant SetBaseName(host::Args& args) {
        baseName_ = CStr(host::Arg(args, 0));
        return {};
    }

    Variant SetLanguage(host::Args& args) {
        language_ = CStr(host::Arg(args, 0));
        return {};
    }

    // The text comes back unchanged in three cases: another base name, a language with no resource
    // file, or a text the file does not hold.
    Variant LoadString(host::Args& args) {
        std::string text = CStr(host::Arg(args, 0));
        if (baseName_ != ResourceFile::kBaseName)
            return Variant(text);
        if (const ResourceFile* file = ResourceFile::ForLanguage(language_)) {
            if (auto found = file->Lookup(text))
                return Variant(*found);
        }
        return Variant(text);
    }

    // Only counts the calls; the stored base name and language are kept.
    Variant Unload(host::Args&) {
        ++unloads_;
        return {};
    }

    std::string baseName_;
    std::string language_;
    int unloads_ = 0;
};

// Holds no database work, so it takes no part in transactions.
const host::ClassRegistration<Loader> kRegistration("ResLoader.Loader", host::TransactionMode::kNone);

} // namespace
} // namespace quenda::suite
