/*
 * Maps between the engine's Variant values and nlohmann ordered_json in both directions, and adds
 * depth-bounded parsing, dumping that tolerates invalid UTF-8, and the error object. ToJson
 * switches on VarType for scalars. For objects it tries Dictionary, Vector, Recordset and
 * Component in that order, recursing into their contents. FromJson goes the other way, turning
 * arrays into Vectors and objects into Dictionaries. Both recursions are what kMaxJsonDepth
 * protects when the input came through ParseBounded.
 */
#include "service/Json.h"

#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "db/Recordset.h"
#include "host/Component.h"

namespace quenda::service {

Json ParseBounded(std::string_view text) {
    // The callback runs for every parse event. Returning true keeps every value, and throwing
    // JsonTooDeep abandons the parse at once.
    return Json::parse(text.begin(), text.end(), [](int depth, Json::parse_event_t, Json&) {
        // The callback sees the depth outside the value it announces: the 64th level comes with 63.
        if (depth >= kMaxJsonDepth)
            throw JsonTooDeep{};
        return true;
    });
}

std::string DumpJson(const Json& json, int indent) {
    // error_handler_t::replace puts U+FFFD where bytes are not valid UTF-8 instead of throwing.
    // ensure_ascii false leaves other characters as raw UTF-8.
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Json ToJson(const Variant& value) {
    switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null:
        return nullptr;
    case VarType::Boolean:
        return value.AsBool();
    case VarType::Integer:
        return value.AsInteger();
    case VarType::Long:
        return value.AsLong();
    case VarType::Double:
        return value.AsDouble();
    // A whole amount leaves as an integer: scaled equal to 3 × kScale gives 3. Any fraction goes
    // through FormatCurrency and stod, so 2.5 leaves as the double 2.5.
    case VarType::Currency: {
        Currency c = value.AsCurrency();
        if (c.scaled % Currency::kScale == 0)
            return c.scaled / Currency::kScale;
        // The shortest double that reads back as the same four-place amount.
        return std::stod(FormatCurrency(c));
    }
    // Dates go out as canonical text, so FromJson brings them back as a String, not a Date.
    case VarType::Date:
        return FormatDateCanonical(value.AsDate());
    case VarType::String:
        return value.AsString();
    case VarType::Object:
        break;
    }
    // Object variants are tried in turn, and the first type that matches decides the shape.
    if (auto dict = value.As<Dictionary>()) {
        Json object = Json::object();
        for (const auto& [key, item] : dict->Entries())
            object[key] = ToJson(item);
        return object;
    }
    if (auto vector = value.As<Vector>()) {
        Json array = Json::array();
        for (const auto& item : vector->Items())
            array.push_back(ToJson(item));
        return array;
    }
    // The filtered walk runs on a copy built from the same fields and rows, so the caller's
    // recordset keeps its own cursor. A closed recordset still lists its field names, with an
    // empty rows array.
    if (auto rs = value.As<db::Recordset>()) {
        Json fields = Json::array();
        for (const auto& f : rs->Fields())
            fields.push_back(f.name);
        Json rows = Json::array();
        // Rows as the recordset shows them: through its filter.
        if (rs->IsOpen()) {
            std::string filter = rs->Filter();
            auto copy = std::make_shared<db::Recordset>(rs->Fields(), rs->Rows());
            if (!filter.empty())
                copy->SetFilter(filter);
            for (copy->MoveFirst(); !copy->IsEOF(); copy->MoveNext()) {
                Json row = Json::array();
                for (int i = 0; i < copy->FieldCount(); ++i)
                    row.push_back(ToJson(copy->Value(i)));
                rows.push_back(std::move(row));
            }
        }
        return Json{{"fields", fields}, {"rows", rows}};
    }
    // Other objects are named, not serialized: a Component by its creation name, anything else by
    // its TypeName.
    if (auto component = value.As<host::Component>())
        return Json{{"object", component->CreationName()}};
    return Json{{"object", std::string(value.AsObject()->TypeName())}};
}

Variant FromJson(const Json& json) {
    switch (json.type()) {
    case Json::value_t::null:
        return Variant::Null();
    case Json::value_t::boolean:
        return Variant(json.get<bool>());
    case Json::value_t::number_integer:
        return Variant::FromInt64(json.get<int64_t>());
    case Json::value_t::number_unsigned:
        return Variant::FromInt64(static_cast<int64_t>(json.get<uint64_t>()));
    case Json::value_t::number_float:
        return Variant(json.get<double>());
    case Json::value_t::string:
        return Variant(json.get<std::string>());
    // Arrays and objects recurse per element, and object members are added in the order items()
    // yields them.
    case Json::value_t::array: {
        auto vector = NewVector();
        for (const auto& item : json)
            vector->Add(FromJson(item));
        return vector;
    }
    case Json::value_t::object: {
        auto dict = NewDictionary();
        for (const auto& [key, item] : json.items())
            dict->Let(key, FromJson(item));
        return dict;
    }
    // Reached by the JSON kinds not handled above, such as binary or discarded values. They raise
    // a type mismatch that quotes the dumped value.
    default:
        break;
    }
    throw ComError(err::kTypeMismatch, "quenda", "This JSON value has no counterpart: " + json.dump());
}

// Gives the {"number","source","description"} shape that main writes under "error" for a failed
// call.
Json ErrorJson(const ComError& error) {
    return Json{{"number", FormatErrorNumber(error.Number())},
                {"source", error.Source()},
                {"description", error.Description()}};
}

} // namespace quenda::service
