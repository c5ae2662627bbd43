#pragma once

// A profile's configuration as the core answered it, with its proxy and
// group lists left as the answer's JSON text. As values, 100,000 proxies in
// 20 groups that each list all of them take about four times the text's
// size; generation never reads them, and the YAML writer takes them one
// element at a time.

#include "common/yaml.h"
#include "models/core_messages.h"
#include "models/record.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessarin {

class DeferredLists final : public YamlListSource {
public:
    DeferredLists() = default;
    DeferredLists(std::shared_ptr<const JsonText> text, std::vector<std::pair<std::string, std::string_view>> lists)
        : text_(std::move(text)), lists_(std::move(lists)) {}

    [[nodiscard]] bool has(std::string_view key) const override { return find(key) != nullptr; }
    [[nodiscard]] bool empty(std::string_view key) const override;
    void forEach(std::string_view key, const std::function<void(const Json&)>& each) const override;
    [[nodiscard]] std::size_t sizeHint() const override;

    // Every list parsed into `tree` at its key, for a reader that needs the
    // whole configuration as values (an override script); none is left here.
    void moveInto(Json& tree);

private:
    [[nodiscard]] const std::string_view* find(std::string_view key) const;

    std::shared_ptr<const JsonText> text_;  // what the lists' views point into
    std::vector<std::pair<std::string, std::string_view>> lists_;
};

// The configuration map: its values, with null where a list is deferred.
struct ProfileConfig {
    Json tree = Json::object();
    DeferredLists lists;
};
using SharedProfileConfig = std::shared_ptr<ProfileConfig>;

// The top-level keys whose list values stay text.
inline constexpr std::string_view kDeferredListKeys[] = {"proxies", "proxy-groups"};

// Reads the JSON map in `text` as parseJsonText would, with the lists under
// kDeferredListKeys kept as text. Throws JsonDecodeError when the text is no
// JSON map or nests too deep.
[[nodiscard]] ProfileConfig readProfileConfig(std::shared_ptr<const JsonText> text);

}  // namespace tessarin
