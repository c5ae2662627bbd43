#pragma once

#include <optional>
#include <string>
#include <string_view>

// The masks every log line and diagnostic field goes through before it is
// printed, kept or written. One unit, shared by the diagnostic log, the line
// log and the panel client.
namespace tessarin::masks {

// How much of a secret may be shown.
enum class SecretKind {
    // Passwords, cookies, one-time codes: never a character of them.
    credential,
    // Tokens, authorization data, keys, secrets: long ones keep a short prefix
    // so two of them can be told apart.
    token,
};

// "<empty>" for an empty value, "***" for a credential; a token longer than 16
// characters keeps its first 4 characters before "***", a shorter one gives
// "***". A value that already is a mask is returned as it is.
[[nodiscard]] std::string secretMask(std::string_view value, SecretKind kind = SecretKind::token);

// The kind of secret a field or parameter name holds, by its lower-cased name;
// none for a name that holds no secret.
[[nodiscard]] std::optional<SecretKind> secretKindOfKey(std::string_view key);

// "ab***@example.com": with exactly one "@", the first 2 characters of the
// local part when it is longer than 2, else its first; any other text "***".
[[nodiscard]] std::string emailMask(std::string_view address);

// "https://host:8443/***": scheme, host and port of a URL; "***" for a text
// that is not one.
[[nodiscard]] std::string urlMask(std::string_view url);

// Masks credentials in URL query parameters, "Authorization=", "Cookie=",
// "password:" style pairs and e-mail addresses. Line breaks are kept.
[[nodiscard]] std::string sanitizeText(std::string_view text);

// One line: runs of line breaks become one blank, runs of white space one
// blank, ends trimmed.
[[nodiscard]] std::string flattenLine(std::string_view text);

// A field value for one line: none or blank gives "<empty>", else the trimmed
// text with CR, LF and tab as blanks and no double blanks.
[[nodiscard]] std::string cleanValue(const std::optional<std::string>& value);

}  // namespace tessarin::masks
