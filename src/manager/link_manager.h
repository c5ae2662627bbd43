#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tessarin {

class AppLinkStream;

// The longest subscription URL a link may carry, in bytes of UTF-8.
inline constexpr qsizetype kMaxInstallUrlSize = 8 * 1024;

// The subscription URL of an install link: the scheme "tessarin", the host
// "install-config" and a query parameter "url" whose decoded value is an
// http or https URL of at most kMaxInstallUrlSize. None for anything else.
[[nodiscard]] std::optional<QString> installConfigUrl(const QString& link);

// Listens for the links the application is opened with and hands the
// subscription URL of each install link to the callback. Every link is
// logged with its scheme, host and port only.
class LinkManager final {
public:
    using Callback = std::function<void(const QString& url)>;

    explicit LinkManager(AppLinkStream& stream);
    ~LinkManager();
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    // Replaces a previous listener.
    void initAppLinksListen(Callback callback);
    void destroy();
    [[nodiscard]] bool listening() const { return listening_; }

private:
    void onLink(const QString& link);

    AppLinkStream& stream_;
    Callback callback_;
    bool listening_ = false;
};

// The process's manager over the process's link stream.
LinkManager& linkManager();

}  // namespace tessarin
