#include "models/json_text.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace tessarin {
namespace {

class OrderedDomBuilder {
public:
    using Entries = std::vector<std::pair<const std::string, Json>>;

    Json root;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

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
            open.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < entries.size(); ++i) open.index->emplace(entries[i].first, i);
        }
        if (open.index) {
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
    Json* slot_ = nullptr;
};

}  // namespace

Json parseJsonText(std::string_view text) {
    OrderedDomBuilder builder;
    Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true);
    return std::move(builder.root);
}

}  // namespace tessarin
