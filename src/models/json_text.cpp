/*
 * Turns JSON text into Json. parseJsonText first refuses text nested too deeply, then lets
 * simdjson parse it and has convert copy that tree recursively, with ObjectFiller building the
 * objects. If simdjson refuses the text, the stock lexer feeds OrderedDomBuilder event by event,
 * and parse_error ends the call with an exception. Both builders append straight to the object's
 * underlying vector, so they must find duplicate keys themselves.
 */
#include "models/json_text.h"

#include "common/nesting_depth.h"

#include <simdjson.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace tessarin {
namespace {

// Receives the stock lexer's events. A key event points slot_ at the value to fill, and the next
// value event fills it; open containers stay on stack_ until their end event.
class OrderedDomBuilder {
public:
    using Entries = std::vector<std::pair<const std::string, Json>>;

    Json root;

    // put returns a non-null pointer, which becomes true here and tells the lexer to carry on.
    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

    // put has to run before the push, because it takes the top of stack_ as the parent.
    bool start_object(std::size_t) {
        Json* object = put(Json::object());
        stack_.push_back(Open{object, nullptr});
        return true;
    }
    bool key(Json::string_t& k) {
        auto& open = stack_.back();
        auto& entries = static_cast<Entries&>(open.value->get_ref<Json::object_t&>());
        // Small objects are searched directly; large ones get a hash index.
        if (entries.size() >= kIndexFrom && !open.index) {
            // The index stores positions, not pointers, since entries may reallocate as it grows.
            // The first key after 16 entries triggers the build over positions 0 to 15.
            open.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < entries.size(); ++i) open.index->emplace(entries[i].first, i);
        }
        if (open.index) {
            // entries.size() is the position a new entry is about to take. k is copied here and
            // only moved from further down.
            const auto [it, added] = open.index->emplace(k, entries.size());
            if (!added) return reuse(entries[it->second].second);
        } else {
            for (auto& entry : entries) {
                if (entry.first == k) return reuse(entry.second);
            }
        }
        entries.emplace_back(std::move(k), nullptr);
        slot_ = &entries.back().second;
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        Json* array = put(Json::array());
        stack_.push_back(Open{array, nullptr});
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        throw JsonDecodeError(std::string("not JSON: ") + e.what());
    }

private:
    static constexpr std::size_t kIndexFrom = 16;

    struct Open {
        Json* value;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    // With the keys a=1, b=2, a=3 the second a comes here, and the result is a=3, b=2.
    bool reuse(Json& existing) {
        existing = nullptr;
        slot_ = &existing;
        return true;
    }

    // Places a value: as the root, after a key, or at the end of the open array.
    // Returns where it now lives; open containers are the last element of their
    // parent, so these pointers stay valid while they are open.
    Json* put(Json&& value) {
        if (stack_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json* top = stack_.back().value;
        if (top->is_array()) {
            auto& items = top->get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    std::vector<Open> stack_;
    // Keys inside a nested object move it, but the outer object's next key sets it again before
    // its next value.
    Json* slot_ = nullptr;
};


// Builds one object's entries; later duplicates replace the value at the first key's place.
class ObjectFiller {
public:
    // The Json must already hold an object and must outlive the filler, which writes into its
    // entries. The expected count only sizes the buffers.
    explicit ObjectFiller(Json& object, std::size_t expected)
        : entries_(static_cast<OrderedDomBuilder::Entries&>(object.get_ref<Json::object_t&>())) {
        entries_.reserve(expected);
        if (expected >= 16) index_.reserve(expected);
    }
    // The returned reference holds until the next call, which may grow entries_. For a duplicate
    // key it is the old value, which the caller overwrites.
    Json& slot(std::string_view key) {
        if (entries_.size() >= 16 && index_.empty()) {
            for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
        }
        if (!index_.empty()) {
            const auto [it, added] = index_.emplace(std::string(key), entries_.size());
            if (!added) return entries_[it->second].second;
        } else {
            for (auto& entry : entries_) {
                if (entry.first == key) return entry.second;
            }
        }
        entries_.emplace_back(std::string(key), nullptr);
        return entries_.back().second;
    }

private:
    OrderedDomBuilder::Entries& entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

Json convert(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
        case element_type::ARRAY: {
            const auto array = element.get_array().value_unsafe();
            Json out = Json::array();
            auto& items = out.get_ref<Json::array_t&>();
            items.reserve(array.size());
            for (auto child : array) items.push_back(convert(child));
            return out;
        }
        case element_type::OBJECT: {
            const auto object = element.get_object().value_unsafe();
            Json out = Json::object();
            ObjectFiller filler(out, object.size());
            for (auto field : object) filler.slot(field.key) = convert(field.value);
            return out;
        }
        case element_type::INT64: {
            // As the stock parser: non-negative integers are kept unsigned.
            const auto v = element.get_int64().value_unsafe();
            // So 5 becomes unsigned and -5 stays signed.
            return v >= 0 ? Json(static_cast<std::uint64_t>(v)) : Json(v);
        }
        case element_type::UINT64: return Json(element.get_uint64().value_unsafe());
        case element_type::DOUBLE: return Json(element.get_double().value_unsafe());
        // Copies the characters, which belong to the simdjson parser.
        case element_type::STRING: return Json(std::string(element.get_string().value_unsafe()));
        case element_type::BOOL: return Json(element.get_bool().value_unsafe());
        case element_type::NULL_VALUE: return Json(nullptr);
    }
    return Json(nullptr);
}

}  // namespace

Json parseJsonText(std::string_view text) {
    // Copies, comparisons and writes of the result recurse per level.
    if (auto error = jsonNestingError(text)) throw JsonDecodeError(*error);
    // The fast path; anything it refuses (numbers beyond 64 bits, deep nesting,
    // broken text) goes through the stock lexer, which also words the error.
    {
        // The element points into the parser's memory, so convert must finish inside this block.
        // The true lets simdjson copy the text when it lacks the padding it needs.
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(text.data(), text.size(), true).get(root) == simdjson::SUCCESS) return convert(root);
    }
    OrderedDomBuilder builder;
    // The last argument refuses anything but whitespace after the value.
    Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true);
    return std::move(builder.root);
}

}  // namespace tessarin
