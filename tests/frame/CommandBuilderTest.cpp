/*
 * Tests the layer that checks column values and builds statements over t_RP_ARPBill. CheckVariant
 * converts one value to a column's value type and enforces size and required rules, and
 * MapFieldType turns declared type codes into those value types. CommandBuilder ties them
 * together: InitClassDataEnv and Create bind it to a DSN, table, value bag and connection,
 * DescribField or DescribeLayout declare the columns, and ExecInsert, ExecUpdate and
 * ExecInsertObject check the bag before writing. Type limits come from t_DataTypeInfo through a
 * shared cache that ResetDataTypeCache clears, and the statement log captures the texts of the
 * statements sent.
 */
#include "frame/CommandBuilder.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "db/StatementLog.h"
#include "fixtures/Fixture.h"
#include "frame/DbMetadata.h"
#include "frame/Messages.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

namespace quenda {
namespace {

// The duplicate-number message in the default language; the English case expects the
// TranslateMessage form of this same text.
constexpr const char* kDuplicateNumber = "单据未能正确保存，原因如下：单据号码有重复，请重新输入单据号码！";
// The number a statement raises when a column's declared size is beyond what its type allows, so
// the column cannot be bound.
constexpr int32_t kParameterImproperlyDefined = err::Hr(0x800A0E7C);

// Builds a value bag, the form in which builders receive column values.
DictionaryPtr Bag(std::initializer_list<std::pair<const char*, Variant>> entries) {
    auto bag = NewDictionary();
    for (const auto& [key, value] : entries)
        bag->Let(key, value);
    return bag;
}

// The error a call raises: number, source and description, or number 0 when it raised nothing.
template <class F>
ErrorInfo ErrorOf(F&& call) {
    try {
        call();
    } catch (const ComError& e) {
        return e.Info();
    }
    return {};
}

TEST(CheckVariant, ConvertsToTheColumnsValueTypeAndChecksLengths) {
    auto dictionary = Variant(NewDictionary());

    struct Case {
        const char* what;
        FieldValueType type;
        Variant in;
        int32_t size;
        bool required;
        Variant out;       // when nothing is raised
        int32_t error = 0; // the number raised
    };

    // Sizes count characters, so five Chinese characters fit size 5 while 256 letters overflow
    // 255; size 0 means no limit.
    const std::string text255(255, 'x');
    const std::string text256(256, 'x');
    // Rounding is half to even, so 2.5 becomes 2. Currency keeps four places scaled by 10000, so
    // 1.234567 becomes 12346, and the tie 1.23465 also becomes 12346 because 6 is even. Null or
    // Empty come out as Null unless the column is required, and empty text stays empty text except
    // in a byte array, where it becomes Null.
    const Case cases[] = {
            {"text to small integer", FieldValueType::kInteger, Variant("12"), 0, false, Variant(int16_t{12})},
            {"small integer overflow", FieldValueType::kInteger, Variant(40000), 0, false, {}, err::kOutOfRange},
            {"no number", FieldValueType::kInteger, Variant("abc"), 0, false, {}, err::kBadDsnOrType},
            {"integer rounds half to even", FieldValueType::kLong, Variant(2.5), 0, false, Variant(int32_t{2})},
            {"currency to four places", FieldValueType::kCurrency, Variant(1.234567), 0, false,
             Variant(Currency{12346})},
            {"currency tie to even", FieldValueType::kCurrency, Variant("1.23465"), 0, false, Variant(Currency{12346})},
            {"date from text", FieldValueType::kDate, Variant("2024-03-05"), 0, false, Variant(MakeDate(2024, 3, 5))},
            {"no date", FieldValueType::kDate, Variant("tomorrow"), 0, false, {}, err::kBadDsnOrType},
            {"number to Boolean", FieldValueType::kBoolean, Variant(0), 0, false, Variant(false)},
            {"number to text", FieldValueType::kString, Variant(12.5), 0, false, Variant("12.5")},
            {"object to text", FieldValueType::kString, dictionary, 0, false, {}, err::kBadDsnOrType},
            {"Null, not required", FieldValueType::kString, Variant::Null(), 10, false, Variant::Null()},
            {"Empty, not required", FieldValueType::kLong, Variant(), 0, false, Variant::Null()},
            {"Null, required", FieldValueType::kLong, Variant::Null(), 0, true, {}, err::kMissingArgument},
            {"empty text, not required", FieldValueType::kString, Variant(""), 10, false, Variant("")},
            {"empty text, required", FieldValueType::kString, Variant(""), 10, true, {}, err::kMissingArgument},
            {"text at its size", FieldValueType::kString, Variant(text255), 255, false, Variant(text255)},
            {"text over its size", FieldValueType::kString, Variant(text256), 255, false, {}, err::kTextTooLong},
            {"size in characters", FieldValueType::kString, Variant("应收单据五"), 5, false, Variant("应收单据五")},
            {"size 0: no limit", FieldValueType::kString, Variant(text256), 0, false, Variant(text256)},
            {"byte", FieldValueType::kByte, Variant(255), 0, false, Variant(int16_t{255})},
            {"byte overflow", FieldValueType::kByte, Variant(256), 0, false, {}, err::kOutOfRange},
            {"single precision", FieldValueType::kSingle, Variant(0.1), 0, false, Variant(static_cast<double>(0.1F))},
            {"single overflow", FieldValueType::kSingle, Variant(1e39), 0, false, {}, err::kOutOfRange},
            {"empty byte array is no value", FieldValueType::kByteArray, Variant(""), 0, false, Variant::Null()},
            {"byte array over its size", FieldValueType::kByteArray, Variant("abcd"), 3, false, {}, err::kTextTooLong},
            {"number is no byte array", FieldValueType::kByteArray, Variant(12), 0, false, {}, err::kBadDsnOrType},
            {"no conversion", FieldValueType::kNone, dictionary, 0, false, dictionary},
    };
    // CheckVariant converts the value in place, so each case works on its own copy. On failure the
    // source is ORVGL.Globals.CheckVariant in every case, and only kTextTooLong appends the
    // offending value to the description.
    for (const Case& c : cases) {
        Variant value = c.in;
        ErrorInfo raised = ErrorOf([&] { CheckVariant("FName", value, c.type, c.size, c.required); });
        EXPECT_EQ(raised.number, c.error) << c.what;
        if (c.error == 0) {
            EXPECT_EQ(value, c.out) << c.what;
        } else {
            EXPECT_EQ(raised.source, "ORVGL.Globals.CheckVariant") << c.what;
            std::string expected = c.error == err::kTextTooLong ? "Variable ='FName' Value = " + CStr(c.in)
                                                                : std::string("Variable ='FName'");
            EXPECT_EQ(raised.description, expected) << c.what;
        }
    }
}

TEST(MapFieldType, MapsDeclaredTypesToValueTypes) {
    // 7 and 135 both map to kDate, and 131 and 200 both map to kString; 72 maps to kNone, which
    // CheckVariant passes through unconverted.
    const std::pair<int32_t, FieldValueType> cases[] = {
            {2, FieldValueType::kInteger},  {3, FieldValueType::kLong},     {4, FieldValueType::kSingle},
            {5, FieldValueType::kDouble},   {6, FieldValueType::kCurrency}, {7, FieldValueType::kDate},
            {135, FieldValueType::kDate},   {11, FieldValueType::kBoolean}, {131, FieldValueType::kString},
            {200, FieldValueType::kString}, {16, FieldValueType::kByte},    {205, FieldValueType::kByteArray},
            {72, FieldValueType::kNone},
    };
    for (const auto& [code, type] : cases)
        EXPECT_EQ(MapFieldType(code), type) << code;
}

// Each test gets a new fixture database and a connection opened on it. Statement capture is on
// during the test and is switched off and cleared afterwards together with the type cache, so one
// test's cached limits never reach the next.
class CommandBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDataTypeCache();
        cn_->Open(ConnectString());
        auto& log = db::StatementLog::Instance();
        log.SetCapture(true);
        // The type information is read once, before the statements the tests look at.
        CommandBuilder warm;
        warm.InitClassDataEnv(fx_.Dsn());
        warm.Create("t_RP_ARPBill", nullptr, cn_);
        warm.DescribField("FNumber", 200, 255, false);
        // Clearing after the warm-up leaves only the statements the test itself causes, which is
        // why a bag without described columns can expect an empty log.
        log.ClearCaptured();
    }

    void TearDown() override {
        db::StatementLog::Instance().SetCapture(false);
        db::StatementLog::Instance().ClearCaptured();
        ResetDataTypeCache();
    }

    std::string ConnectString() const { return "Provider=SQLite;Data Source=" + fx_.Path(); }

    // The columns of t_RP_ARPBill as a describing operation names them.
    std::unique_ptr<CommandBuilder> Builder(const DictionaryPtr& data, const std::string& language = "chs") {
        // Every builder binds to the fixture connection and describes the same seven columns,
        // FNumber through FExchangeRate. FStatus, a real column, is not described, so tests can
        // tell described columns from columns that merely exist. The language goes into the DSN
        // and selects the message language.
        auto cb = std::make_unique<CommandBuilder>();
        cb->InitClassDataEnv(fx_.Dsn(1, language));
        cb->Create("t_RP_ARPBill", data, cn_);
        cb->DescribField("FNumber", 200, 255, false);
        cb->DescribField("FExplanation", 200, 255, false);
        cb->DescribField("FAmount", 6, 0, false);
        cb->DescribField("FDate", 7, 0, false);
        cb->DescribField("FRP", 2, 0, false);
        cb->DescribField("FYear", 3, 0, false);
        cb->DescribField("FExchangeRate", 5, 0, false);
        return cb;
    }

    std::vector<std::string> Statements() const {
        std::vector<std::string> texts;
        for (const auto& entry : db::StatementLog::Instance().Captured())
            texts.push_back(entry.text);
        return texts;
    }

    long long Bills(const std::string& where = "") { return fx_.Count("t_RP_ARPBill", where); }

    test::DbFixture fx_;
    // One connection serves all builders of a test; SetUp opens it before the warm-up.
    db::ConnectionPtr cn_ = std::make_shared<db::Connection>();
};

TEST_F(CommandBuilderTest, InsertsAndUpdatesExactlyTheDescribedColumnsTheBagHolds) {
    // FStatus is a column of the table but not described; FNoColumn is no column at all.
    auto cb = Builder(Bag({{"FNumber", Variant("A1")},
                           {"FStatus", Variant(5)},
                           {"FAmount", Variant(1.234567)},
                           {"FNoColumn", Variant("x")}}));
    // Only FNumber and FAmount are both described and in the bag, so the insert binds two
    // parameters, FStatus takes the table's 0, and FNoColumn is ignored.
    EXPECT_TRUE(cb->ExecInsert());
    EXPECT_EQ(cb->RowsAffected(), 1);
    EXPECT_EQ(Bills("FNumber='A1' AND FStatus=0"), 1);
    EXPECT_EQ(fx_.Scalar("SELECT FAmount FROM t_RP_ARPBill"), "1.2346"); // six decimals written as four

    // An update binds the described columns the bag holds, Null included; a key that is no column
    // is ignored even when it is added to Fields() after Create.
    auto update = Builder(Bag({{"FExplanation", Variant::Null()}, {"FYear", Variant("2024")}}));
    update->Fields()->Let("FNoColumn", Variant("x"));
    update->SetFilter("FNumber='A1'");
    fx_.Exec("UPDATE t_RP_ARPBill SET FExplanation='old'");
    EXPECT_TRUE(update->ExecUpdate());
    EXPECT_EQ(update->RowsAffected(), 1);
    EXPECT_EQ(Bills("FExplanation IS NULL AND FYear=2024"), 1); // a Null value is written as Null

    // The captured texts are exact, including the two blanks before WHERE and the filter appended
    // as given.
    EXPECT_EQ(Statements(), (std::vector<std::string>{"INSERT INTO t_RP_ARPBill (FNumber,FAmount) VALUES (?,?)",
                                                      "UPDATE t_RP_ARPBill SET FExplanation=?,FYear=?  WHERE "
                                                      "FNumber='A1'"}));
}

TEST_F(CommandBuilderTest, ABagWithoutDescribedColumnsWritesNothing) {
    auto bag = Bag({{"FStatus", Variant(1)}, {"FNoColumn", Variant("x")}});
    auto cb = Builder(bag);
    // With no described column in the bag the builder is not dirty, so both statements return
    // false, ExecInsertObject returns 0, and nothing reaches the log.
    EXPECT_FALSE(cb->IsFieldsDirty());
    EXPECT_FALSE(cb->ExecInsert());
    EXPECT_FALSE(cb->ExecUpdate());
    EXPECT_EQ(cb->ExecInsertObject("FBillID", {"FNumber"}), Variant(int32_t{0}));
    EXPECT_EQ(cb->RowsAffected(), 0);
    EXPECT_TRUE(Statements().empty());
    EXPECT_EQ(Bills(), 0);
}

TEST_F(CommandBuilderTest, BadValuesStopTheStatementBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        DictionaryPtr bag;
        int32_t error;
        const char* source;
    };

    const std::string text256(256, 'x');
    // Every case fails during checking, so neither the table nor the log changes; the business-key
    // cases fail in ExecInsertObject itself and the others in CheckVariant.
    const Case cases[] = {
            {"256 characters for 255", Bag({{"FNumber", Variant("C1")}, {"FExplanation", Variant(text256)}}),
             err::kTextTooLong, "ORVGL.Globals.CheckVariant"},
            {"no number for an integer", Bag({{"FNumber", Variant("C1")}, {"FYear", Variant("abc")}}),
             err::kBadDsnOrType, "ORVGL.Globals.CheckVariant"},
            {"small integer overflow", Bag({{"FNumber", Variant("C1")}, {"FRP", Variant(70000)}}), err::kOutOfRange,
             "ORVGL.Globals.CheckVariant"},
            {"Null business key", Bag({{"FNumber", Variant::Null()}, {"FYear", Variant(2024)}}), err::kMissingArgument,
             "ORVGL.CommandBuilder.ExecInsertObject"},
            {"absent business key", Bag({{"FYear", Variant(2024)}}), err::kMissingArgument,
             "ORVGL.CommandBuilder.ExecInsertObject"},
    };
    for (const Case& c : cases) {
        auto insert = Builder(c.bag);
        ErrorInfo raised = ErrorOf([&] { insert->ExecInsertObject("FBillID", {"FNumber"}); });
        EXPECT_EQ(raised.number, c.error) << c.what;
        EXPECT_EQ(raised.source, c.source) << c.what;
        if (c.error == err::kTextTooLong) {
            EXPECT_EQ(raised.description, "Variable ='FExplanation' Value = " + text256);
            // ExecInsert runs the same check and raises the same number.
            EXPECT_EQ(ErrorOf([&] { Builder(c.bag)->ExecInsert(); }).number, c.error);
        }
    }
    EXPECT_EQ(Bills(), 0);
    EXPECT_TRUE(Statements().empty());
}

TEST_F(CommandBuilderTest, ExecInsertObjectReturnsTheGeneratedKeyAndRefusesADuplicateNumber) {
    // ExecInsertObject returns the generated FBillID, which must equal the stored key of each row.
    Variant first = Builder(Bag({{"FNumber", Variant("QT-001")}, {"FAmount", Variant(10)}}))
                            ->ExecInsertObject("FBillID", {"FNumber"});
    Variant second = Builder(Bag({{"FNumber", Variant("QT-002")}}))->ExecInsertObject("FBillID", {"FNumber"});
    EXPECT_EQ(CStr(first), fx_.Scalar("SELECT FBillID FROM t_RP_ARPBill WHERE FNumber='QT-001'"));
    EXPECT_EQ(CStr(second), fx_.Scalar("SELECT FBillID FROM t_RP_ARPBill WHERE FNumber='QT-002'"));
    EXPECT_NE(first, second);

    struct Case {
        const char* language;
        std::string description;
    };

    // The message follows the builder's language: the default language gives the constant, and en
    // gives its translation.
    const Case cases[] = {{"chs", kDuplicateNumber}, {"en", TranslateMessage(kDuplicateNumber, "en")}};
    ASSERT_NE(cases[1].description, kDuplicateNumber); // the English text exists
    for (const Case& c : cases) {
        // Numbers compare as the suite's database compares text: without regard to case.
        auto cb = Builder(Bag({{"FNumber", Variant("qt-001")}, {"FAmount", Variant(20)}}), c.language);
        // The key columns may also be given as a single Variant naming one column.
        ErrorInfo raised = ErrorOf([&] { cb->ExecInsertObject("FBillID", Variant("FNumber")); });
        EXPECT_EQ(raised.number, err::kRowExists) << c.language;
        EXPECT_EQ(raised.source, "ORVGL.CommandBuilder.ExecInsertObject") << c.language;
        EXPECT_EQ(raised.description, c.description) << c.language;
    }
    // Both refused inserts leave the first two rows as the only ones.
    EXPECT_EQ(Bills(), 2);
}

TEST_F(CommandBuilderTest, ABusinessKeyOfSeveralColumnsMatchesOnAllOfThem) {
    // With FNumber and FYear as the key, K1 in 2024 and K1 in 2025 are distinct, and only a second
    // 2025 collides. The last insert returns the key of the 2026 row, which is used to read its
    // FYear back.
    auto keys = NewVector();
    keys->Add(Variant("FNumber"));
    keys->Add(Variant("FYear"));
    auto insert = [&](int year) {
        return Builder(Bag({{"FNumber", Variant("K1")}, {"FYear", Variant(year)}}))
                ->ExecInsertObject("FBillID", Variant(keys), 1, 1);
    };
    insert(2024);
    EXPECT_NO_THROW(insert(2025));
    EXPECT_EQ(ErrorOf([&] { insert(2025); }).number, err::kRowExists);
    EXPECT_EQ(Bills("FNumber='K1'"), 2);
    EXPECT_EQ(fx_.Scalar("SELECT FYear FROM t_RP_ARPBill WHERE FBillID=" + CStr(insert(2026))), "2026");
}

TEST_F(CommandBuilderTest, WorksOnItsOwnCopyOfTheCallersBag) {
    auto bag = Bag({{"FNumber", Variant("D1")}, {"FAmount", Variant("12.5")}, {"FYear", Variant("2024")}});
    // Create takes its own copy of the bag, so a key the caller adds afterwards is not written.
    // CheckFields(true) converts the builder's copy, turning 12.5 into currency and 2024 into an
    // int32, and leaves the caller's texts alone.
    auto cb = Builder(bag);
    bag->Let("FExplanation", Variant("added by the caller later"));
    cb->CheckFields(true);
    EXPECT_EQ(bag->Get("FAmount"), Variant("12.5"));
    EXPECT_EQ(bag->Get("FYear"), Variant("2024"));
    EXPECT_EQ(cb->Fields()->Get("FAmount"), Variant(CCur(Variant(12.5))));
    EXPECT_EQ(cb->Fields()->Get("FYear"), Variant(int32_t{2024}));
    EXPECT_TRUE(cb->ExecInsert());
    EXPECT_EQ(Bills("FExplanation IS NULL"), 1);
}

TEST_F(CommandBuilderTest, RequiredColumnsOfANewRowTakeTheirDefaultOrAreMissing) {
    auto withDefault = Builder(Bag({{"FNumber", Variant("E1")}}));
    // A required column with a default gets that default when the bag lacks it.
    withDefault->DescribField("FContractNo", 200, 255, true, {}, Variant("无合同"));
    EXPECT_TRUE(withDefault->ExecInsert());
    EXPECT_EQ(Bills("FNumber='E1' AND FContractNo='无合同'"), 1);

    auto without = Builder(Bag({{"FNumber", Variant("E2")}}));
    without->DescribField("FContractNo", 200, 255, true);
    // Without a default, the insert fails in CheckFields before anything is written.
    ErrorInfo raised = ErrorOf([&] { without->ExecInsert(); });
    EXPECT_EQ(raised.number, err::kMissingArgument);
    EXPECT_EQ(raised.source, "ORVGL.CommandBuilder.CheckFields");
    EXPECT_EQ(Bills("FNumber='E2'"), 0);
    // An update leaves an absent required column alone.
    without->SetFilter("FNumber='E1'");
    // The filter selects E1 while the bag holds FNumber E2, so the update renames that row to E2,
    // and FContractNo keeps the default the first insert wrote.
    EXPECT_TRUE(without->ExecUpdate());
    EXPECT_EQ(Bills("FNumber='E2' AND FContractNo='无合同'"), 1);
}

TEST_F(CommandBuilderTest, AColumnDeclaredLargerThanItsTypeAllowsCannotBeBound) {
    auto cb = Builder(Bag({{"FNumber", Variant("F1")}, {"FOldBill", Variant("x")}}));
    cb->DescribField("FOldBill", 200, 9000, false); // text types stop at 8000
    // A size past the type's limit leaves actualType 0, and the insert then fails to bind with
    // kParameterImproperlyDefined, writing nothing.
    EXPECT_EQ(cb->Columns().back().actualType, 0);
    EXPECT_EQ(ErrorOf([&] { cb->ExecInsert(); }).number, kParameterImproperlyDefined);
    EXPECT_EQ(Bills(), 0);
}

// Builders of the same properties share what they read of the type limits, until the cache is reset.
TEST_F(CommandBuilderTest, TypeLimitsAreReadAgainOnceTheCacheIsReset) {
    // Type 950 is registered with a limit of 10, so a size of 20 is refused until the new limit of
    // 50 is read, which happens only after ResetDataTypeCache.
    fx_.Insert("t_DataTypeInfo", {{"FDataType", 950}, {"FActualType", 200}, {"FBindType", 200}, {"FMaxPrecision", 10}});
    auto actualType = [&] {
        auto cb = Builder(nullptr);
        cb->DescribField("FOldBill", 950, 20, false);
        return cb->Columns().back().actualType;
    };
    EXPECT_EQ(actualType(), 0); // 20 is past the type's 10
    fx_.Exec("update t_DataTypeInfo set FMaxPrecision = 50 where FDataType = 950");
    EXPECT_EQ(actualType(), 0); // still the cached limit
    ResetDataTypeCache();
    EXPECT_EQ(actualType(), 200);
}

// A layout describes its columns as DescribField does one by one, the next builder from what the first made,
// and a reset of the type cache is seen by the layout as well.
TEST_F(CommandBuilderTest, ALayoutDescribesAsItsColumnsOneByOneAndSeesAResetCache) {
    fx_.Insert("t_DataTypeInfo", {{"FDataType", 951}, {"FActualType", 200}, {"FBindType", 200}, {"FMaxPrecision", 10}});
    // The layout holds the same three columns the loop describes one by one, and type 951 again
    // starts with a limit of 10.
    static constexpr ColumnLayout kLayout[] = {{"FNumber", 200, 255}, {"FOldBill", 951, 20}, {"FAmount", 6, 0}};
    auto described = [&](bool layout) {
        auto cb = Builder(nullptr);
        if (layout) {
            cb->DescribeLayout(kLayout, 3);
        } else {
            for (const ColumnLayout& c : kLayout)
                cb->DescribField(c.name, c.type, c.size, false);
        }
        std::vector<std::string> out;
        // After the columns the fixture's builder describes itself.
        const auto& columns = cb->Columns();
        // Builder has already described seven columns, so the three just described are the last
        // three entries of Columns().
        for (auto c = columns.end() - 3; c != columns.end(); ++c) {
            out.push_back(c->name + " " + std::to_string(c->actualType) + " " + std::to_string(c->actualSize) + " " +
                          std::to_string(c->bindType));
        }
        return out;
    };
    const std::vector<std::string> oneByOne = described(false);
    ASSERT_EQ(oneByOne.size(), 3U);
    EXPECT_EQ(oneByOne[1].substr(0, 11), "FOldBill 0 "); // 20 is past the type's 10
    // Calling the layout twice shows that a second layout builder matches, working from what the
    // first left in the cache.
    EXPECT_EQ(described(true), oneByOne);
    EXPECT_EQ(described(true), oneByOne);
    fx_.Exec("update t_DataTypeInfo set FMaxPrecision = 50 where FDataType = 951");
    // After the reset the layout reads the new limit of 50, so FOldBill gets actual type 200, the
    // same as when described one by one.
    ResetDataTypeCache();
    const std::vector<std::string> after = described(true);
    EXPECT_EQ(after[1].substr(0, 13), "FOldBill 200 ");
    EXPECT_EQ(after, described(false));
}

TEST_F(CommandBuilderTest, DescribedValuesAndAConnectStringServeAsWell) {
    // With no bag, the values given to DescribField are what gets inserted, and Create accepts a
    // connect string in place of a connection; date text and number text are converted before the
    // insert.
    CommandBuilder cb;
    cb.InitClassDataEnv(fx_.Dsn());
    cb.Create("t_RP_ARPBill", nullptr, ConnectString());
    cb.DescribField("FNumber", 200, 255, false, Variant("G1"));
    cb.DescribField("FDate", 7, 0, false, Variant("2024-02-29"));
    cb.DescribField("FExchangeRate", 5, 0, false, Variant("6.5"));
    EXPECT_TRUE(cb.ExecInsert());
    EXPECT_EQ(Bills("FNumber='G1' AND FDate='2024-02-29' AND FExchangeRate=6.5"), 1);
}

} // namespace
} // namespace quenda
