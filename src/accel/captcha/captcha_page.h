#pragma once

// The two HTML documents the loopback captcha server answers with.

#include <QByteArray>
#include <QString>

#include <string>

namespace tessarin {

// `text` as a JavaScript string literal that is also inert inside a
// <script> element: a JSON string with <, >, &, U+2028 and U+2029 escaped.
[[nodiscard]] std::string inertScriptString(const std::string& text);

// The page that draws the captcha and posts its token to `callbackUrl`.
// `scriptHost` is the origin the captcha script is loaded from.
[[nodiscard]] QByteArray captchaPage(const std::string& siteKey, const std::string& callbackUrl,
                                     const std::string& scriptHost);
// The page a callback is answered with.
[[nodiscard]] QByteArray captchaSuccessPage();

}  // namespace tessarin
