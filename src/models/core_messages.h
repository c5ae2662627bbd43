#pragma once

// The messages spoken with the proxy core: the request Action, the reply
// ActionResult (which also carries events), the CoreEvent and the parameter
// records that requests carry as JSON text inside "data" (so such a request
// is encoded twice and the core decodes the inner text itself).

#include "enum/enums.h"
#include "models/app_records.h"
#include "models/core_settings.h"
#include "models/record.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

// A reply's "code": the integer 0 or -1 (any number equal to them), nothing else.
template <>
struct JsonCodec<ResultType> {
    static Json write(ResultType t) { return resultTypeCode(t); }
    static ResultType read(const Json& j);
};

struct Action {
    ActionMethod method = ActionMethod::message;
    Json data;  // null, a plain value, or the JSON text of a parameter record
    std::string id;
    TESSARIN_RECORD(Action, TS_F(method), TS_F(data), TS_F(id))

    // A request whose "data" is the JSON text of a parameter record.
    template <Record P>
    [[nodiscard]] static Action withParams(ActionMethod method, const P& params, std::string id) {
        return Action{method, Json(encodeJsonText(tessarin::toJson(params))), std::move(id)};
    }
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
    // The UTF-8 text sent on the pipe.
    [[nodiscard]] std::string toText() const { return encodeJsonText(toJson()); }

    // Compact JSON text; malformed UTF-8 in a text is replaced rather than thrown on.
    [[nodiscard]] static std::string encodeJsonText(const Json& j);
};

// A JSON value's text inside the message that carried it, shared with the
// message rather than copied.
struct JsonText {
    QByteArray message;
    qsizetype offset = 0;
    qsizetype size = 0;
    [[nodiscard]] std::string_view view() const { return {message.constData() + offset, std::size_t(size)}; }
    // Bytes readable after the text's end, for a parser that reads ahead.
    [[nodiscard]] qsizetype room() const { return message.capacity() - offset - size; }
    bool operator==(const JsonText& other) const { return view() == other.view(); }
};

struct ActionResult {
    ActionMethod method = ActionMethod::message;
    Json data;
    std::optional<std::string> id;
    ResultType code = ResultType::success;
    // Set instead of `data` for a caller that reads a long answer from its
    // text in one pass; never part of the JSON form.
    std::shared_ptr<const JsonText> dataText;
    TESSARIN_RECORD_FIELDS(ActionResult, TS_F(method).required(), TS_F(data), TS_F(id), TS_F(code))
    // The text is compared by what it says, not by which copy holds it.
    bool operator==(const ActionResult& other) const {
        const bool sameText = dataText && other.dataText ? *dataText == *other.dataText : !dataText == !other.dataText;
        return method == other.method && data == other.data && id == other.id && code == other.code && sameText;
    }

    // Throws JsonDecodeError naming the key on a bad method, id or code.
    [[nodiscard]] static ActionResult fromJson(const Json& j) { return tessarin::fromJson<ActionResult>(j); }
    // Parses a message text from the pipe (in linear time, however large the
    // answer); a text that is not JSON throws JsonDecodeError too.
    [[nodiscard]] static ActionResult fromText(std::string_view text);
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
    // Replies with the empty id are events; their data is a CoreEvent object.
    [[nodiscard]] bool isEvent() const { return id && id->empty(); }
    // Success with the data, or an error whose message is the data's text form
    // (a text unchanged, null as "null").
    [[nodiscard]] Result<Json> toResult() const;
};

struct CoreEvent {
    CoreEventType type = CoreEventType::log;
    Json data;
    TESSARIN_RECORD(CoreEvent, TS_F(type).required(), TS_F(data))

    [[nodiscard]] static CoreEvent fromJson(const Json& j) { return tessarin::fromJson<CoreEvent>(j); }
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
};

// --- parameter records (only written) ------------------------------------------

struct InitParams {
    std::string homeDir;
    std::int64_t version = 0;
    TESSARIN_RECORD(InitParams, TS_F(homeDir).key("home-dir"), TS_F(version))
};

struct SetupParams {
    std::map<std::string, std::string> selectedMap;
    std::string testUrl;
    TESSARIN_RECORD(SetupParams, TS_F(selectedMap).key("selected-map"), TS_F(testUrl).key("test-url"))
};

struct UpdateParams {
    Tun tun;
    std::int64_t mixedPort = 7890;
    bool allowLan = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    Mode mode = Mode::rule;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = true;
    bool tcpConcurrent = true;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    bool unifiedDelay = true;
    TESSARIN_RECORD(UpdateParams, TS_F(tun), TS_F(mixedPort).key("mixed-port"), TS_F(allowLan).key("allow-lan"),
                    TS_F(findProcessMode).key("find-process-mode"), TS_F(mode), TS_F(logLevel).key("log-level"),
                    TS_F(ipv6), TS_F(tcpConcurrent).key("tcp-concurrent"),
                    TS_F(externalController).key("external-controller"), TS_F(unifiedDelay).key("unified-delay"))

    // A copy whose tun is changed by `change`; every other field stays.
    template <typename F>
    [[nodiscard]] UpdateParams copyWithTun(F&& change) const {
        UpdateParams out = *this;
        std::forward<F>(change)(out.tun);
        return out;
    }
};

struct UpdateGeoDataParams {
    std::string geoType;  // "GEOIP", "GEOSITE", "MMDB" or "ASN"
    std::string geoName;  // "GEOIP.dat", "GEOSITE.dat", "GEOIP.metadb" or "ASN.mmdb"
    TESSARIN_RECORD(UpdateGeoDataParams, TS_F(geoType).key("geo-type"), TS_F(geoName).key("geo-name"))
};

struct ChangeProxyParams {
    std::string groupName;
    std::string proxyName;
    TESSARIN_RECORD(ChangeProxyParams, TS_F(groupName).key("group-name"), TS_F(proxyName).key("proxy-name"))
};

// The data of "asyncTestDelay".
struct TestDelayParams {
    std::string proxyName;
    std::int64_t timeout = 5000;
    std::string testUrl;
    TESSARIN_RECORD(TestDelayParams, TS_F(proxyName).key("proxy-name"), TS_F(timeout), TS_F(testUrl).key("test-url"))
};

// The data of "sideLoadExternalProvider": the provider's name and its file text.
struct SideLoadProviderParams {
    std::string providerName;
    std::string data;
    TESSARIN_RECORD(SideLoadProviderParams, TS_F(providerName), TS_F(data))
};

}  // namespace tessarin
