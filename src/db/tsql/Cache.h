#pragma once
// Translations kept per session. The business code composes its values into the text, so the same
// statement comes back with other ids, amounts and texts; translating it afresh each time would cost a
// good share of what the engine then spends running it. The cache keys a translation on the statement
// with its literals left out and puts the literals of each new statement back into the kept text.
//
// Soundness: rules that look at a literal's value say so (Literals.h), and a kept translation is used only
// for a statement whose literals pass the same tests. Before a translation is kept, the statement is
// translated a second time with every literal the rules did not look at changed; the kept text with the
// changed literals put back must equal that second translation, else the statement's shape is never kept.
#include "db/tsql/Literals.h"
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quenda::db::tsql {

struct CacheStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;      // translated and kept
    std::uint64_t uncacheable = 0; // translated, and the shape is not kept (or was refused before)
    std::uint64_t mismatches = 0;  // shapes refused because the second translation disagreed
    std::uint64_t evictions = 0;   // times the cache was full and emptied
};

class TranslationCache {
public:
    enum class Mode {
        On,     // keep and reuse translations
        Off,    // translate every statement afresh
        Verify, // reuse, and check every reuse against a fresh translation (tests); a difference throws
    };

    explicit TranslationCache(std::size_t maxShapes = 1024);

    std::vector<Statement> Rewrite(std::string_view sql, Target target, const SchemaInfo* schema);
    // The same, shared: a statement kept by its whole text is handed out without a copy.
    SharedStatements RewriteShared(std::string_view sql, Target target, const SchemaInfo* schema);

    // Forgets every kept translation, for a session whose schema changed.
    void Clear();

    CacheStats Stats() const;
    // The counts of every cache of the process since it started.
    static CacheStats Totals();

    // Process-wide. Read from QUENDA_TSQL_CACHE ("on", "off", "verify") at first use, unless set here.
    static void SetMode(Mode mode);
    static Mode CurrentMode();

private:
    // A kept statement: fixed text with the batch's literals to put in at given offsets.
    struct Slot {
        std::size_t at = 0;
        int lit = 0;
        bool stripN = false;   // N'x' is written 'x'
        bool bindable = false; // may stand as a parameter in the shape's text
    };

    struct Template {
        std::string fixed;
        std::vector<Slot> slots;
        int paramCount = 0;
        bool returnsRows = false;
        bool shaped = false;               // a statement whose literals may be bound as parameters
        std::vector<std::size_t> paramsAt; // offsets in `fixed` of the caller's own ?
    };

    struct Variant {
        std::vector<LiteralCheck> checks;
        std::vector<std::string> recorded; // per check, the literal's text it was made on
        std::vector<Template> statements;
    };

    struct Shape {
        bool refused = false;
        std::vector<Variant> variants; // newest last
        int dropped = 0;               // variants pushed out by newer ones
    };

    struct Scan {
        std::string buffer; // the key is its first `size` characters; kept large across statements
        std::size_t size = 0;
        std::vector<std::string_view> literals; // views into the batch
        std::vector<LiteralClass> classes;

        std::string_view key() const { return std::string_view(buffer).substr(0, size); }
    };

    struct KeyHash {
        using is_transparent = void;

        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };

    static void ScanBatch(std::string_view sql, Scan& scan);
    static bool Matches(const Variant& v, const std::vector<std::string_view>& literals);
    static std::vector<Statement>
    Render(const std::vector<Template>& statements, const std::vector<std::string_view>& literals, bool shapes = false);
    static void BuildTemplate(const Tokens& tokens, const std::vector<std::string_view>& literals, Template& out);
    // The batch with every literal that no check reads whole changed; `literals` views into `out`.
    static void Perturb(std::string_view sql,
                        const Scan& scan,
                        const std::vector<LiteralCheck>& checks,
                        std::string& out,
                        std::vector<std::string_view>& literals);

    // Translates on a miss and keeps the translation when it may be reused.
    std::vector<Statement>
    TranslateAndKeep(std::string_view sql, Target target, const SchemaInfo* schema, const Scan& scan);
    void Refuse(std::string_view key, bool mismatch);

    std::size_t maxShapes_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Shape, KeyHash, std::equal_to<>> shapes_;
    // A statement that comes back with the very same text (its values as the caller's ?, or literals that
    // do not change: a currency, a category, an account) is kept by its whole text and target once seen
    // twice, and skips the scan for the shape.
    std::unordered_map<std::string, SharedStatements, KeyHash, std::equal_to<>> exact_;
    std::unordered_set<std::size_t> seenOnce_; // hashes of whole texts met once on a kept shape
    CacheStats stats_;
};

// Whether a literal of the batch, as written, can be bound as a parameter with the very value the engine
// reads from it written inline: texts, integers of up to 18 digits, decimals of up to 15 significant digits.
bool BindableLiteral(std::string_view literal);

// Rewrite, with the tokens each statement's text was rendered from (none for procedure calls) and the
// literals numbered as the cache numbers them.
std::vector<Statement>
RewriteKeepingTokens(std::string_view sql, Target target, const SchemaInfo* schema, std::vector<Tokens>* keep);

} // namespace quenda::db::tsql
