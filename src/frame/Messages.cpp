/*
 * Translates the system's texts into the caller's language through a per-thread resource loader
 * object, and raises errors carrying the translated text. Each translation replaces the thread's
 * loader. A hook registered at static initialization unloads that loader when a data source ends.
 * Every loader call runs under a PendingErrorGuard and catches all exceptions, so a failed
 * translation falls back to the original text.
 */
#include "frame/Messages.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "frame/CDataSource.h"
#include "host/Registry.h"

namespace quenda {
namespace {

// The thread's current resource loader: made anew by each translation, dropped when a data source ends.
thread_local host::ComponentPtr tLoader;

void UnloadLoader() {
    // The loader is moved out of the thread slot before Unload runs, so the slot is already empty
    // if Unload fails or re-enters.
    host::ComponentPtr loader = std::move(tLoader);
    tLoader.reset();
    if (!loader)
        return;
    PendingErrorGuard guard;
    try {
        loader->Call("Unload", host::Args{});
    } catch (...) {
    }
}

// This runs during static initialization and registers UnloadLoader as the data-source end hook
// exactly once per process.
const bool kHookInstalled = [] {
    SetDataSourceEndHook(&UnloadLoader);
    return true;
}();

} // namespace

int TrimBlanks(std::string& text, bool leading) {
    (void)kHookInstalled;
    // Only the space character counts as a blank. An all-space text is emptied entirely, and its
    // full length is returned.
    if (leading) {
        size_t n = text.find_first_not_of(' ');
        if (n == std::string::npos)
            n = text.size();
        text.erase(0, n);
        return static_cast<int>(n);
    }
    size_t last = text.find_last_not_of(' ');
    // Example: for "ab  ", last is 1, so n is 4 - 1 - 1 = 2 and the text becomes "ab".
    size_t n = last == std::string::npos ? text.size() : text.size() - last - 1;
    text.erase(text.size() - n);
    return static_cast<int>(n);
}

std::string TranslateMessage(std::string_view text, std::string_view languageId) {
    // For "chs" the text is already in the right language, and no loader is created.
    if (languageId == "chs")
        return std::string(text);
    PendingErrorGuard guard;
    try {
        // The previous loader is released before a new one is created, so at most one loader lives
        // per thread.
        tLoader.reset();
        tLoader = host::CreateObject("ResLoader.Loader");
        tLoader->Call("ResFileBaseName", host::Args{Variant("Z8ArAp")});
        tLoader->Call("LanguageID", host::Args{Variant(std::string(languageId))});
        std::string core(text);
        // Only the spaceless core is looked up. The spaces are then put back around the result, so
        // "  X " keeps its two leading spaces and one trailing space. A Null result leaves just
        // the spaces.
        int leading = TrimBlanks(core, true);
        int trailing = TrimBlanks(core, false);
        host::Args args{Variant(core)};
        Variant loaded = tLoader->Call("LoadString", args);
        return std::string(static_cast<size_t>(leading), ' ') + (loaded.IsNull() ? std::string() : CStr(loaded)) +
               std::string(static_cast<size_t>(trailing), ' ');
    } catch (...) {
        return std::string(text);
    }
}

std::string FormatMessage(std::string_view text, std::string_view languageId, const std::vector<Variant>& values) {
    // Values are filled in after translation, so the "%n" markers must survive in the translated
    // text.
    return FormatText(TranslateMessage(text, languageId), values);
}

void RaiseError(int32_t number, std::string source, std::string_view chineseText, std::string_view languageId) {
    throw ComError(number, std::move(source), TranslateMessage(chineseText, languageId));
}

} // namespace quenda
