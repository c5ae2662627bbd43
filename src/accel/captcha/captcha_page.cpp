/*
 * Builds the captcha page and the success page as UTF-8 bytes by joining strings, both on one
 * shared head. Values known only at run time enter the captcha page alone, each escaped for its
 * place: the script address as an HTML attribute, the callback address and site key as script
 * literals. In the browser, the page waits for the captcha library, draws the widget and posts the
 * resulting token to the callback.
 */
#include "accel/captcha/captcha_page.h"

#include <nlohmann/json.hpp>

namespace tessarin {
namespace {

// Inlined in each page, since the captcha server answers GET for "/" alone and a linked stylesheet
// would get a 404.
constexpr const char* kStyle =
    "<style>"
    "html,body{height:100%;margin:0;}"
    "body{display:flex;align-items:center;justify-content:center;background:#f2f3f5;"
    "font-family:system-ui,-apple-system,'Segoe UI',Roboto,'Noto Sans CJK SC',sans-serif;text-align:center;}"
    ".card{background:#fff;border-radius:16px;box-shadow:0 4px 24px rgba(0,0,0,0.12);padding:32px 40px;}"
    "h1{font-size:20px;font-weight:600;margin:0 0 24px;}"
    ".hint{color:#888;font-size:14px;margin-top:24px;}"
    ".check{font-size:64px;font-weight:900;color:#2e7d32;line-height:1;}"
    ".ok{color:#2e7d32;}"
    "</style>";

// The title goes in unescaped, so pass only fixed text. The html element stays open for the caller
// to close.
std::string head(const char* title) {
    return std::string("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"UTF-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"
                       "<title>") +
           title + "</title>" + kStyle + "</head>";
}

}  // namespace

std::string inertScriptString(const std::string& text) {
    // Invalid UTF-8 becomes U+FFFD rather than an exception mid-request.
    const std::string json = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(json.size() + 16);
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
                 (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            // In UTF-8 these two separators are E2 80 A8 and E2 80 A9. The last byte picks the
            // escape, and the extra step of two skips the bytes already consumed.
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else out += c;
    }
    return out;
}

QByteArray captchaPage(const std::string& siteKey, const std::string& callbackUrl, const std::string& scriptHost) {
    // HTML escaping covers double quotes too, which keeps the address inside the src attribute
    // below. With "render=explicit" the library draws nothing by itself and waits for the page's
    // own render call.
    const std::string scriptUrl =
        QString::fromStdString(scriptHost + "/recaptcha/api.js?render=explicit").toHtmlEscaped().toStdString();
    std::string page = head("人机验证");
    page += "<body><div class=\"card\"><h1>请完成人机验证</h1>"
            "<div style=\"display:inline-block\"><div id=\"recaptcha-container\"></div></div>"
            "<div class=\"hint\">验证完成后将自动返回应用</div></div>";
    // Loaded asynchronously, so the inline script may run first; that is why it checks for the
    // library every 100 ms.
    page += "<script src=\"" + scriptUrl + "\" async defer></script>";
    // The token must go through encodeURIComponent: the server reads "+" in the form body as a
    // blank, so a "+" has to travel as "%2B".
    page += "<script>\n"
            "var callbackUrl = " + inertScriptString(callbackUrl) + ";\n"
            "var siteKey = " + inertScriptString(siteKey) + ";\n"
            "function onToken(token) {\n"
            "  var xhr = new XMLHttpRequest();\n"
            "  xhr.open('POST', callbackUrl, true);\n"
            "  xhr.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');\n"
            "  xhr.send('token=' + encodeURIComponent(token));\n"
            "}\n"
            "function waitForRecaptcha() {\n"
            "  if (typeof grecaptcha !== 'undefined' && typeof grecaptcha.render === 'function') {\n"
            "    grecaptcha.render('recaptcha-container', {sitekey: siteKey, callback: onToken});\n"
            "  } else {\n"
            "    setTimeout(waitForRecaptcha, 100);\n"
            "  }\n"
            "}\n"
            "waitForRecaptcha();\n"
            "</script></body></html>\n";
    return QByteArray::fromStdString(page);
}

QByteArray captchaSuccessPage() {
    std::string page = head("验证成功");
    page += "<body><div class=\"card\"><div class=\"check\">✔</div><h1 class=\"ok\">验证成功</h1>"
            "<div>请返回应用继续操作，可以关闭此页面。</div></div></body></html>\n";
    return QByteArray::fromStdString(page);
}

}  // namespace tessarin
