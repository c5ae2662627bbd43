#pragma once

// Turns a profile's parsed configuration plus the user's settings and
// overrides into the final core configuration, as YAML text with its MD5.
// Keys the profile already has keep their place; keys added here are
// appended in the order they are first written, so equal inputs give
// byte-identical text and the same digest.

#include "core/deferred_lists.h"
#include "models/config.h"
#include "models/view_state.h"

#include <QException>
#include <QFuture>

#include <memory>
#include <stdexcept>
#include <string>

namespace tessarin {

// A profile value of a shape generation cannot work with (a "tun" that is
// not a map, a rule line that is not a text, ...).
// A QException, so a worker's future carries it as it is.
class GenerationError : public QException {
public:
    explicit GenerationError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    void raise() const override { throw *this; }
    GenerationError* clone() const override { return new GenerationError(*this); }

private:
    std::string message_;
};

// (YAML text, digest)
using GeneratedConfig = VM2<std::string, std::string>;
// Handed on rather than copied: the text of a large profile is tens of megabytes.
using SharedGenerated = std::shared_ptr<const GeneratedConfig>;

// Room for `extra` more keys in the map `object`. A map that grows by itself
// copies each entry whole (its key is const, so the pair cannot move), and
// with them a profile's whole proxy and rule lists; here only the keys are
// copied and the values moved.
void reserveKeys(Json& object, std::size_t extra);

// The final configuration as an ordered map; throws GenerationError.
[[nodiscard]] Json makeRealProfile(MakeRealProfileState state);
// The map written as YAML with the digest of the text.
[[nodiscard]] GeneratedConfig makeRealProfileText(MakeRealProfileState state);
// The same with state.rawConfig's deferred lists in `lists`: those the
// generation left alone are written from there, as if they were in place.
[[nodiscard]] GeneratedConfig makeRealProfileText(MakeRealProfileState state, const DeferredLists& lists);
// The same on a worker thread, over its own copy of the input.
[[nodiscard]] QFuture<GeneratedConfig> makeRealProfileTask(MakeRealProfileState state);

// Where an http provider's file lives: <profiles>/providers/<id>/<kind>/<md5 of url>.
[[nodiscard]] std::string providerFilePath(const std::string& profilesPath, std::int64_t profileId,
                                           const std::string& kind, const std::string& url);

// A fresh random controller secret (32 hex digits) for the settings document.
[[nodiscard]] std::string makeControllerSecret();

// The document with its controller secret: the stored one when it opens
// here, else a fresh one, which the caller stores (`made` says so). Made
// once, kept across applies and restarts; generation takes it from here.
[[nodiscard]] Config withControllerSecret(Config config, bool* made = nullptr);

// What is shown wherever the external controller is named: its address and
// the secret a client needs; both empty while the controller is closed.
struct ControllerAccess {
    std::string address;
    std::string secret;
    bool operator==(const ControllerAccess&) const = default;
};
[[nodiscard]] ControllerAccess controllerAccess(const Config& config);

}  // namespace tessarin
