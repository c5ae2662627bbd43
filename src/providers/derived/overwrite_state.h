#pragma once

// What the override editors of one profile work against: its override type,
// the profile as the core parses it, the names a custom group member, a rule
// target or a provider reference may use, and the checks built on them. All
// are keyed by the profile id and auto-dispose.

#include "models/profile_config.h"
#include "providers/container/state_container.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

// Keys of the checks; compared by value, so two equal name lists share one
// entry.
struct OverwriteNameKey {
    std::int64_t profileId = 0;
    std::optional<std::string> name;
    TESSARIN_RECORD(OverwriteNameKey, TS_F(profileId), TS_F(name))
};
struct OverwriteNamesKey {
    std::int64_t profileId = 0;
    std::vector<std::string> names;
    TESSARIN_RECORD(OverwriteNamesKey, TS_F(profileId), TS_F(names))
};
struct OverwriteGroupKey {
    std::int64_t profileId = 0;
    ProxyGroup group;
    TESSARIN_RECORD(OverwriteGroupKey, TS_F(profileId), TS_F(group))
};

// The profile as the core parses it, asked once per entry; loading until
// the answer is in, then data, or the core's error.
class ClashConfigHolder final : public Notifier<AsyncValue<ClashConfig>> {
public:
    AsyncValue<ClashConfig> build() override;
};

[[nodiscard]] OverwriteType computeOverwriteType(Ref& ref, const std::optional<std::int64_t>& profileId);
[[nodiscard]] CustomOverwriteDate computeCustomOverwriteDate(Ref& ref, const std::int64_t& profileId);
[[nodiscard]] bool computeTargetIsValid(Ref& ref, const OverwriteNameKey& key);
[[nodiscard]] bool computeProxyProviderIsValid(Ref& ref, const OverwriteNameKey& key);
[[nodiscard]] bool computeUseIsValid(Ref& ref, const OverwriteNamesKey& key);
[[nodiscard]] bool computeProxiesIsValid(Ref& ref, const OverwriteNamesKey& key);
[[nodiscard]] bool computeGroupIsValid(Ref& ref, const OverwriteGroupKey& key);

// Whether every name is among `allowed`; true for no names.
[[nodiscard]] bool allAmong(const std::vector<std::string>& names, const std::vector<std::string>& allowed);

inline constexpr DerivedFamily<OverwriteType, std::optional<std::int64_t>> overwriteTypeProvider{
    "overwriteTypeProvider", Lifetime::autoDispose, computeOverwriteType};
inline constexpr ProviderFamily<ClashConfigHolder, std::int64_t> clashConfigProvider{"clashConfigProvider",
                                                                                    Lifetime::autoDispose};
inline constexpr DerivedFamily<CustomOverwriteDate, std::int64_t> customOverwriteDateProvider{
    "customOverwriteDateProvider", Lifetime::autoDispose, computeCustomOverwriteDate};
inline constexpr DerivedFamily<bool, OverwriteNameKey> customOverwriteTargetIsValidProvider{
    "customOverwriteTargetIsValidProvider", Lifetime::autoDispose, computeTargetIsValid};
inline constexpr DerivedFamily<bool, OverwriteNameKey> customOverwriteProxyProviderIsValidProvider{
    "customOverwriteProxyProviderIsValidProvider", Lifetime::autoDispose, computeProxyProviderIsValid};
inline constexpr DerivedFamily<bool, OverwriteNamesKey> customOverwriteUseIsValidProvider{
    "customOverwriteUseIsValidProvider", Lifetime::autoDispose, computeUseIsValid};
inline constexpr DerivedFamily<bool, OverwriteNamesKey> customOverwriteProxiesIsValidProvider{
    "customOverwriteProxiesIsValidProvider", Lifetime::autoDispose, computeProxiesIsValid};
inline constexpr DerivedFamily<bool, OverwriteGroupKey> customOverwriteGroupIsValidProvider{
    "customOverwriteGroupIsValidProvider", Lifetime::autoDispose, computeGroupIsValid};

}  // namespace tessarin
