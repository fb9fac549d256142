/*
 * Caches the translations of SQL Server batches by shape, meaning the token stream with each
 * number and string literal replaced by its class. On a miss the batch is translated while a
 * recorder notes the checks the rules made on literals. Each statement becomes a template with
 * slots for its literals. The template is kept only when a second translation, with every
 * unchecked literal altered, renders the same. A hit searches the shape's variants newest first
 * and fills their slots. A text that hits a variant twice is then also kept whole in an exact map,
 * which is looked up before any scan. One mutex guards the maps and the per-cache stats; the mode
 * and the process-wide totals are atomics.
 */
#include "db/tsql/Cache.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace quenda::db::tsql {

namespace {

// Batches longer than this are translated every time: they are rare, and keys of their size cost memory.
constexpr std::size_t kMaxKeptBatch = 16 * 1024;
// Kept translations of one shape that differ in the literals the rules looked at (dates, TOP n, styles).
constexpr std::size_t kMaxVariants = 8;
// A shape whose read literals change with nearly every statement (a date and time that moves) would cost
// two translations each time: after this many variants pushed out, it is translated plainly.
constexpr int kMaxDropped = 32;

// -1 means the mode has not been read from the environment yet; CurrentMode fills it in on first
// use.
std::atomic<int> gMode{-1};

// Sums over every cache in the process, updated with relaxed atomics next to each cache's own
// stats_.
struct Totals {
    std::atomic<std::uint64_t> hits{0};
    std::atomic<std::uint64_t> misses{0};
    std::atomic<std::uint64_t> uncacheable{0};
    std::atomic<std::uint64_t> mismatches{0};
    std::atomic<std::uint64_t> evictions{0};
} gTotals;

// Callers hold the cache's mutex for `own`; the total is atomic and needs no lock.
void Count(std::uint64_t& own, std::atomic<std::uint64_t>& total) {
    ++own;
    total.fetch_add(1, std::memory_order_relaxed);
}

// Unset gives On, "off" or "0" gives Off, "verify" gives Verify, and any other value falls back to
// On.
TranslationCache::Mode ModeFromEnvironment() {
    const char* value = std::getenv("QUENDA_TSQL_CACHE");
    if (value == nullptr) {
        return TranslationCache::Mode::On;
    }
    if (std::strcmp(value, "off") == 0 || std::strcmp(value, "0") == 0) {
        return TranslationCache::Mode::Off;
    }
    if (std::strcmp(value, "verify") == 0) {
        return TranslationCache::Mode::Verify;
    }
    return TranslationCache::Mode::On;
}

// Writes 7 bits per byte, low bits first, with the high bit set on every byte but the last. For
// example, 300 is written as 0xAC 0x02. A length below 128 takes a single byte.
char* PutLength(char* out, std::size_t n) {
    while (n >= 0x80) {
        *out++ = static_cast<char>(0x80 | (n & 0x7F));
        n >>= 7;
    }
    *out++ = static_cast<char>(n);
    return out;
}

// Only kind, text, paramCount and returnsRows are compared; the shape text and its bound literals
// are not.
bool SameStatements(const std::vector<Statement>& a, const std::vector<Statement>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].text != b[i].text || a[i].paramCount != b[i].paramCount ||
            a[i].returnsRows != b[i].returnsRows) {
            return false;
        }
    }
    return true;
}

// A digit other than d, so that a changed number keeps its class and its count of decimals.
char OtherDigit(char d) {
    // (d + 3) mod 10: "12.5" becomes "45.8", and 9 becomes 2.
    return static_cast<char>('0' + (d - '0' + 3) % 10);
}

const Token* NextSolid(const Tokens& tokens, std::size_t i) {
    for (++i; i < tokens.size(); ++i) {
        if (!tokens[i].IsTrivia()) {
            return &tokens[i];
        }
    }
    return nullptr;
}

const Token* PreviousSolid(const Tokens& tokens, std::size_t i) {
    while (i > 0) {
        --i;
        if (!tokens[i].IsTrivia()) {
            return &tokens[i];
        }
    }
    return nullptr;
}

bool EndsSelectList(const Token& token) {
    static const WordSet kEnds{"FROM", "INTO", "WHERE", "UNION", "EXCEPT", "INTERSECT", "ORDER", "GROUP", "HAVING"};
    return (token.kind == TokenKind::Word && kEnds.Contains(token.text)) || token.IsSymbol(";");
}

// A literal that is a whole item of a select list, without a name of its own, names its result column by
// its text ("select 1 from ..." gives a column "1"); as a parameter the column would be named "?".
bool UnnamedSelectItem(const Tokens& tokens, std::size_t i) {
    // A sign in front is stepped over, so in "select -1 from t" the literal still counts as the
    // whole item. In "select a + 1 from t", the token before the "+" is "a", so the literal is not
    // an item on its own.
    std::size_t at = i;
    const Token* before = PreviousSolid(tokens, at);
    if (before != nullptr && (before->IsSymbol("-") || before->IsSymbol("+"))) {
        at = static_cast<std::size_t>(before - tokens.data());
        before = PreviousSolid(tokens, at);
    }
    if (before == nullptr ||
        !(before->IsSymbol(",") || before->IsWord("SELECT") || before->IsWord("DISTINCT") || before->IsWord("ALL"))) {
        return false;
    }
    const Token* after = NextSolid(tokens, i);
    // "select 1 as n" is not unnamed, because AS follows the literal.
    return after == nullptr || after->IsSymbol(",") || after->IsSymbol(")") || EndsSelectList(*after);
}

} // namespace

void TranslationCache::SetMode(Mode mode) {
    gMode.store(static_cast<int>(mode));
}

TranslationCache::Mode TranslationCache::CurrentMode() {
    int mode = gMode.load(std::memory_order_relaxed);
    if (mode < 0) {
        mode = static_cast<int>(ModeFromEnvironment());
        int expected = -1;
        // If SetMode or another thread stored a mode first, the exchange fails and the value
        // reloaded below is that mode, not the one from the environment.
        gMode.compare_exchange_strong(expected, mode);
        mode = gMode.load();
    }
    return static_cast<Mode>(mode);
}

// A limit of 0 becomes 1, so the full-map checks always have a positive bound.
TranslationCache::TranslationCache(std::size_t maxShapes) : maxShapes_(maxShapes == 0 ? 1 : maxShapes) {}

// Only the kept translations go; the stats survive.
void TranslationCache::Clear() {
    std::lock_guard lock(mutex_);
    shapes_.clear();
    exact_.clear();
    seenOnce_.clear();
}

CacheStats TranslationCache::Totals() {
    CacheStats out;
    out.hits = gTotals.hits.load();
    out.misses = gTotals.misses.load();
    out.uncacheable = gTotals.uncacheable.load();
    out.mismatches = gTotals.mismatches.load();
    out.evictions = gTotals.evictions.load();
    return out;
}

CacheStats TranslationCache::Stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

// Each literal is written as a single class byte and its text is kept aside, so "select 1" and
// "select 2" give the same key with literals "1" and "2". Every other token is written as its kind
// byte, its length and its text. The buffer only grows and is reused between calls; the caller
// appends one target byte after scan.size, which is why `most` has room for 2 extra bytes.
void TranslationCache::ScanBatch(std::string_view sql, Scan& scan) {
    scan.literals.clear();
    scan.classes.clear();
    // At most: per token a kind, a length of up to 4 bytes (batches are shorter than 2^28) and its text,
    // and the target at the end.
    const std::size_t most = 6 * sql.size() + 2;
    if (scan.buffer.size() < most) {
        scan.buffer.resize(most);
    }
    char* out = scan.buffer.data();
    std::size_t i = 0;
    while (i < sql.size()) {
        TokenKind kind = TokenKind::Symbol;
        const std::size_t end = NextToken(sql, i, kind);
        const std::string_view text = sql.substr(i, end - i);
        const LiteralClass c =
                kind == TokenKind::Number || kind == TokenKind::String ? ClassOf(kind, text) : LiteralClass::None;
        if (c != LiteralClass::None) {
            *out++ = static_cast<char>(0x40 + static_cast<int>(c));
            scan.literals.push_back(text);
            scan.classes.push_back(c);
        } else {
            // Kind and length first: no two token lists make the same key.
            *out++ = static_cast<char>(static_cast<int>(kind));
            out = PutLength(out, text.size());
            std::memcpy(out, text.data(), text.size());
            out += text.size();
        }
        i = end;
    }
    scan.size = static_cast<std::size_t>(out - scan.buffer.data());
}

// Check c is tested on the literal it names against recorded[c], so a variant with no checks
// matches any batch of its shape.
bool TranslationCache::Matches(const Variant& v, const std::vector<std::string_view>& literals) {
    for (std::size_t c = 0; c < v.checks.size(); ++c) {
        const LiteralCheck& check = v.checks[c];
        if (!check.Holds(literals[static_cast<std::size_t>(check.lit)], v.recorded[c])) {
            return false;
        }
    }
    return true;
}

// Strings need their closing quote. Numbers may contain only digits and dots, and their
// significant digits are counted after leading zeros: "0012.50" has 4. Up to 18 digits always fit
// a signed 64-bit integer, and up to 15 with a dot survive a double. An exponent such as "1e5" is
// refused.
bool BindableLiteral(std::string_view literal) {
    if (literal.empty()) {
        return false;
    }
    if (literal[0] == '\'' || literal[0] == 'N' || literal[0] == 'n') {
        return literal.size() >= 2 && literal.back() == '\'';
    }
    int digits = 0;
    bool leading = true;
    bool dot = false;
    for (const char c : literal) {
        if (c == '.') {
            dot = true;
            continue;
        }
        if (c < '0' || c > '9') {
            return false;
        }
        if (c != '0') {
            leading = false;
        }
        if (!leading) {
            ++digits;
        }
    }
    return digits <= (dot ? 15 : 18);
}

std::vector<Statement> TranslationCache::Render(const std::vector<Template>& statements,
                                                const std::vector<std::string_view>& literals,
                                                bool shapes) {
    // Each slot's offset points into `fixed`, where the literal's text was left out; the literals
    // are put back in slot order. A stripN slot drops the N prefix.
    std::vector<Statement> out(statements.size());
    for (std::size_t s = 0; s < statements.size(); ++s) {
        const Template& t = statements[s];
        std::size_t size = t.fixed.size();
        for (const Slot& slot : t.slots) {
            size += literals[static_cast<std::size_t>(slot.lit)].size();
        }
        std::string text;
        text.reserve(size);
        std::size_t from = 0;
        for (const Slot& slot : t.slots) {
            text.append(t.fixed, from, slot.at - from);
            std::string_view literal = literals[static_cast<std::size_t>(slot.lit)];
            if (slot.stripN) {
                literal.remove_prefix(1);
            }
            text.append(literal);
            from = slot.at;
        }
        text.append(t.fixed, from, std::string::npos);
        out[s].text = std::move(text);
        if (shapes && t.shaped) {
            // The same text with the bindable literals as parameters, and the caller's ? in their order.
            std::string shape;
            shape.reserve(t.fixed.size() + t.slots.size());
            std::vector<std::string>& bound = out[s].shapeLiterals;
            std::size_t param = 0;
            auto paramsBefore = [&](std::size_t at) {
                while (param < t.paramsAt.size() && t.paramsAt[param] < at) {
                    bound.emplace_back();
                    ++param;
                }
            };
            from = 0;
            for (const Slot& slot : t.slots) {
                paramsBefore(slot.at);
                shape.append(t.fixed, from, slot.at - from);
                const std::string_view literal = literals[static_cast<std::size_t>(slot.lit)];
                if (slot.bindable && BindableLiteral(literal)) {
                    shape += '?';
                    bound.emplace_back(literal);
                } else {
                    shape.append(slot.stripN ? literal.substr(1) : literal);
                }
                from = slot.at;
            }
            paramsBefore(std::string::npos);
            shape.append(t.fixed, from, std::string::npos);
            // With no literal bound, the text is its own shape: it is prepared once all the same.
            out[s].shapeText = std::move(shape);
        }
        out[s].paramCount = t.paramCount;
        out[s].returnsRows = t.returnsRows;
    }
    return out;
}

void TranslationCache::BuildTemplate(const Tokens& tokens,
                                     const std::vector<std::string_view>& literals,
                                     Template& out) {
    // Only the literals of plain data statements are bound, and none of an ORDER BY or GROUP BY list,
    // where an integer names a column of the result while a parameter would be a constant.
    const Token* verb = nullptr;
    for (const Token& token : tokens) {
        if (!token.IsTrivia()) {
            verb = &token;
            break;
        }
    }
    // Only SELECT, INSERT, UPDATE, DELETE and WITH statements get a shape; the templates of other
    // statements still fill in their literals.
    out.shaped = verb != nullptr && (verb->IsWord("SELECT") || verb->IsWord("INSERT") || verb->IsWord("UPDATE") ||
                                     verb->IsWord("DELETE") || verb->IsWord("WITH"));
    const bool rows = verb != nullptr && (verb->IsWord("SELECT") || verb->IsWord("WITH"));
    int depth = 0;
    int listDepth = -1;           // depth of the ORDER BY or GROUP BY list being read, or -1
    std::vector<int> selectLists; // depths of the select lists being read
    const Token* previous = nullptr;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        // A SELECT opens a list at the current depth. The list closes at a list-ending word at
        // that depth, or when a ")" leaves that depth.
        if (token.IsWord("SELECT")) {
            selectLists.push_back(depth);
        } else if (!selectLists.empty() && selectLists.back() == depth && EndsSelectList(token)) {
            selectLists.pop_back();
        }
        if (token.kind == TokenKind::Param) {
            ++out.paramCount;
            // The offset is recorded before the ? text is appended, so Render can place the
            // caller's parameters among the slots.
            out.paramsAt.push_back(out.fixed.size());
        }
        if (token.IsSymbol("(")) {
            ++depth;
        } else if (token.IsSymbol(")")) {
            --depth;
            // listDepth stays set until a ")" closes below it, so after a top-level ORDER BY no
            // later literal of the statement is bound. In "select x from t order by 2", the "2"
            // stays as text in the shape.
            if (listDepth > depth) {
                listDepth = -1;
            }
            while (!selectLists.empty() && selectLists.back() > depth) {
                selectLists.pop_back();
            }
        } else if (token.IsWord("BY") && previous != nullptr &&
                   (previous->IsWord("ORDER") || previous->IsWord("GROUP"))) {
            listDepth = listDepth < 0 ? depth : std::min(listDepth, depth);
        }
        if (!token.IsTrivia()) {
            previous = &token;
        }
        const bool bindable =
                out.shaped && listDepth < 0 &&
                !(rows && !selectLists.empty() && selectLists.back() == depth && UnnamedSelectItem(tokens, i));
        if (token.lit >= 0 && static_cast<std::size_t>(token.lit) < literals.size()) {
            const std::string_view source = literals[static_cast<std::size_t>(token.lit)];
            // A token still carrying its literal's exact text becomes a slot. A token that lost
            // only the N prefix becomes a stripN slot. Any other literal token is kept verbatim in
            // `fixed`.
            if (token.text == source) {
                out.slots.push_back(Slot{out.fixed.size(), token.lit, false, bindable});
                continue;
            }
            if (source.size() == token.text.size() + 1 && (source[0] == 'N' || source[0] == 'n') &&
                source.substr(1) == token.text) {
                out.slots.push_back(Slot{out.fixed.size(), token.lit, true, bindable});
                continue;
            }
            // A rule rewrote the literal: its text stays as written (the rule noted the value it read; if
            // it did not, the second translation finds out).
        }
        out.fixed += token.text;
    }
}

void TranslationCache::Perturb(std::string_view sql,
                               const Scan& scan,
                               const std::vector<LiteralCheck>& checks,
                               std::string& out,
                               std::vector<std::string_view>& literals) {
    // Equals checks depend on the exact text, and a true IsDate check needs a date, so both keep
    // their literals.
    std::vector<bool> keep(scan.literals.size(), false);
    for (const LiteralCheck& c : checks) {
        // A text that must stay a date is kept too: the letters put in its place would not be one.
        if (c.kind == LiteralCheck::Kind::Equals || (c.kind == LiteralCheck::Kind::IsDate && c.result)) {
            keep[static_cast<std::size_t>(c.lit)] = true;
        }
    }
    // Same length for every literal: the offsets of the batch stay, and so do the checks on sizes.
    out.assign(sql);
    for (std::size_t n = 0; n < scan.literals.size(); ++n) {
        if (keep[n]) {
            continue;
        }
        const auto at = static_cast<std::size_t>(scan.literals[n].data() - sql.data());
        const std::size_t size = scan.literals[n].size();
        switch (scan.classes[n]) {
        case LiteralClass::Integer:
        case LiteralClass::Decimal:
            // Each digit is swapped through OtherDigit; the dots stay where they are.
            for (std::size_t k = at; k < at + size; ++k) {
                if (out[k] >= '0' && out[k] <= '9') {
                    out[k] = OtherDigit(out[k]);
                }
            }
            break;
        case LiteralClass::Text:
        case LiteralClass::NText: {
            // Letters only: no date, no quote; the quotes around stay where they are.
            const std::size_t open = scan.classes[n] == LiteralClass::NText ? at + 1 : at;
            // Everything between the quotes becomes "q", or "z" where the text already had "q":
            // "'abc'" becomes "'qqq'".
            for (std::size_t k = open + 1; k + 1 < at + size; ++k) {
                out[k] = out[k] == 'q' ? 'z' : 'q';
            }
            break;
        }
        case LiteralClass::None:
            break;
        }
    }
    // The new views point into `out`, so `out` must live as long as `literals` is used.
    literals.clear();
    for (const std::string_view l : scan.literals) {
        literals.push_back(std::string_view(out).substr(static_cast<std::size_t>(l.data() - sql.data()), l.size()));
    }
}

void TranslationCache::Refuse(std::string_view key, bool mismatch) {
    std::lock_guard lock(mutex_);
    // A full map is emptied entirely, which counts as one eviction.
    if (shapes_.size() >= maxShapes_) {
        shapes_.clear();
        Count(stats_.evictions, gTotals.evictions);
    }
    auto it = shapes_.find(key);
    if (it == shapes_.end()) {
        it = shapes_.emplace(std::string(key), Shape{}).first;
    }
    it->second.refused = true;
    it->second.variants.clear();
    Count(stats_.uncacheable, gTotals.uncacheable);
    if (mismatch) {
        Count(stats_.mismatches, gTotals.mismatches);
    }
}

std::vector<Statement>
TranslationCache::TranslateAndKeep(std::string_view sql, Target target, const SchemaInfo* schema, const Scan& scan) {
    std::vector<Tokens> kept;
    std::vector<Statement> out;
    std::vector<LiteralCheck> checks;
    {
        // The recorder is scoped to this first translation, so the perturbed translation below
        // gets a fresh one.
        LiteralRecorder recorder;
        out = RewriteKeepingTokens(sql, target, schema, &kept);
        if (!recorder.cacheable()) {
            // A lasting refusal marks the shape so that later batches of it skip the cache. Any
            // other refusal only counts this batch.
            if (recorder.lasting()) {
                Refuse(scan.key(), false);
            } else {
                std::lock_guard lock(mutex_);
                Count(stats_.uncacheable, gTotals.uncacheable);
            }
            return out;
        }
        checks = recorder.checks();
    }
    Variant variant;
    variant.checks = checks;
    for (const LiteralCheck& c : checks) {
        // Only Equals checks need the literal's text; other checks are held against an empty
        // string.
        variant.recorded.emplace_back(c.kind == LiteralCheck::Kind::Equals
                                              ? std::string(scan.literals[static_cast<std::size_t>(c.lit)])
                                              : std::string());
    }
    for (std::size_t s = 0; s < out.size(); ++s) {
        Template t;
        // Any statement that is not plain SQL, such as a procedure call, makes the whole shape
        // refused.
        if (out[s].kind != Statement::Kind::Sql) {
            Refuse(scan.key(), false);
            return out;
        }
        BuildTemplate(kept[s], scan.literals, t);
        t.returnsRows = out[s].returnsRows;
        variant.statements.push_back(std::move(t));
    }

    // The second translation, with every literal the rules did not look at changed.
    bool agrees = SameStatements(Render(variant.statements, scan.literals), out);
    if (agrees) {
        std::vector<std::string_view> literals;
        std::string other;
        Perturb(sql, scan, checks, other, literals);
        try {
            LiteralRecorder recorder;
            const std::vector<Statement> again = RewriteKeepingTokens(other, target, schema, nullptr);
            agrees = recorder.cacheable() && recorder.checks() == checks &&
                     SameStatements(Render(variant.statements, literals), again);
        } catch (const TranslationError&) {
            agrees = false;
        }
    }
    if (!agrees) {
        Refuse(scan.key(), true);
        return out;
    }

    std::lock_guard lock(mutex_);
    auto it = shapes_.find(scan.key());
    if (it == shapes_.end()) {
        if (shapes_.size() >= maxShapes_) {
            shapes_.clear();
            Count(stats_.evictions, gTotals.evictions);
        }
        it = shapes_.emplace(std::string(scan.key()), Shape{}).first;
    }
    Shape& shape = it->second;
    // Another thread may have refused the shape since the checks above. Once the shape holds
    // kMaxVariants variants, each new one pushes out the oldest. After kMaxDropped such drops, the
    // shape is refused for good.
    if (!shape.refused) {
        if (shape.variants.size() >= kMaxVariants) {
            shape.variants.erase(shape.variants.begin());
            if (++shape.dropped > kMaxDropped) {
                shape.refused = true;
                shape.variants.clear();
                Count(stats_.uncacheable, gTotals.uncacheable);
                return out;
            }
        }
        shape.variants.push_back(std::move(variant));
    }
    // A translation that was kept, or found refused by another thread, still counts as a miss.
    Count(stats_.misses, gTotals.misses);
    return out;
}

std::vector<Statement> TranslationCache::Rewrite(std::string_view sql, Target target, const SchemaInfo* schema) {
    return *RewriteShared(sql, target, schema);
}

SharedStatements TranslationCache::RewriteShared(std::string_view sql, Target target, const SchemaInfo* schema) {
    const Mode mode = CurrentMode();
    // Off mode and batches over kMaxKeptBatch are translated every time and never touch the maps.
    if (mode == Mode::Off || sql.size() > kMaxKeptBatch) {
        return std::make_shared<const std::vector<Statement>>(tsql::Rewrite(sql, target, schema));
    }
    // The exact key is the whole text plus one target byte, so the same text for two targets never
    // shares an entry.
    thread_local std::string exactKey;
    exactKey.assign(sql);
    exactKey += static_cast<char>(target);
    {
        std::unique_lock lock(mutex_);
        auto it = exact_.find(exactKey);
        if (it != exact_.end()) {
            SharedStatements out = it->second;
            Count(stats_.hits, gTotals.hits);
            // The lock is released before the Verify check, so the fresh translation runs without
            // blocking other threads.
            lock.unlock();
            if (mode == Mode::Verify && !SameStatements(*out, tsql::Rewrite(sql, target, schema))) {
                throw TranslationError("a kept translation that differs from a fresh one", std::string(sql));
            }
            return out;
        }
    }
    thread_local Scan scan;
    ScanBatch(sql, scan);
    scan.buffer[scan.size++] = static_cast<char>(target);
    {
        std::unique_lock lock(mutex_);
        auto it = shapes_.find(scan.key());
        if (it != shapes_.end()) {
            if (it->second.refused) {
                Count(stats_.uncacheable, gTotals.uncacheable);
                lock.unlock();
                return std::make_shared<const std::vector<Statement>>(tsql::Rewrite(sql, target, schema));
            }
            const std::vector<Variant>& variants = it->second.variants;
            // Variants are searched newest first, and the first match wins.
            for (auto v = variants.rbegin(); v != variants.rend(); ++v) {
                if (Matches(*v, scan.literals)) {
                    SharedStatements out =
                            std::make_shared<const std::vector<Statement>>(Render(v->statements, scan.literals, true));
                    Count(stats_.hits, gTotals.hits);
                    const std::size_t whole = KeyHash{}(exactKey);
                    // seenOnce_ holds only hashes. The first hit of a text records its hash, and
                    // the second hit moves the rendered result into exact_. Both maps are emptied
                    // whole when they reach their bounds: maxShapes_ for exact_ and 4 × maxShapes_
                    // for seenOnce_.
                    if (seenOnce_.erase(whole) > 0) {
                        if (exact_.size() >= maxShapes_) {
                            exact_.clear();
                        }
                        exact_.emplace(exactKey, out);
                    } else {
                        if (seenOnce_.size() >= 4 * maxShapes_) {
                            seenOnce_.clear();
                        }
                        seenOnce_.insert(whole);
                    }
                    lock.unlock();
                    if (mode == Mode::Verify && !SameStatements(*out, tsql::Rewrite(sql, target, schema))) {
                        throw TranslationError("a kept translation that differs from a fresh one", std::string(sql));
                    }
                    return out;
                }
            }
        }
    }
    // No shape was found or no variant matched, so the batch is translated and perhaps kept.
    return std::make_shared<const std::vector<Statement>>(TranslateAndKeep(sql, target, schema, scan));
}

std::vector<Statement> Rewrite(std::string_view sql, Target target, const SchemaInfo* schema, TranslationCache* cache) {
    // A null cache translates directly. A non-null cache returns a copy of its shared result.
    return cache == nullptr ? Rewrite(sql, target, schema) : cache->Rewrite(sql, target, schema);
}

SharedStatements RewriteShared(std::string_view sql, Target target, const SchemaInfo* schema, TranslationCache* cache) {
    return cache == nullptr ? std::make_shared<const std::vector<Statement>>(Rewrite(sql, target, schema))
                            : cache->RewriteShared(sql, target, schema);
}

} // namespace quenda::db::tsql
