/*
 * Asks several lookup services for the public address at once and resolves one future with the
 * first usable answer. The attempts share a Race record that counts failures and notes whether the
 * outcome is fixed; decide() sets the outcome once, and failed() calls it when no attempt is left.
 * Deciding cancels the shared token to stop the remaining requests. Readers are matched to URLs by
 * position, so both lists must keep the same order.
 */
#include "core/ip_check.h"

#include "common/deployment.h"
#include "common/log_masks.h"
#include "common/print.h"

#include <QPromise>

namespace tessarin {

const std::vector<IpInfoReader>& ipCheckReaders() {
    static const std::vector<IpInfoReader> readers{
        &IpInfo::fromIpCountryCodeJson, &IpInfo::fromIpCcJson,           &IpInfo::fromIpCountryCodeJson,
        &IpInfo::fromIpCcJson,          &IpInfo::fromQueryCountryCodeJson, &IpInfo::fromIpCountryCodeJson,
        &IpInfo::fromIpCountryJson,
    };
    return readers;
}

QFuture<Result<IpInfo>> checkIp(Request& request, const std::shared_ptr<CancelToken>& token,
                                IpCheckOptions options) {
    std::vector<std::string> urls = options.urls.empty() ? deployment().ipCheckUrls : options.urls;
    const auto& readers = ipCheckReaders();
    // Keeps readers[i] in range below: nine URLs are cut to the seven that have a reader.
    if (urls.size() > readers.size()) urls.resize(readers.size());

    struct Race {
        QPromise<Result<IpInfo>> promise;
        std::size_t failures = 0;
        std::size_t attempts = 0;
        bool decided = false;
    };
    auto race = std::make_shared<Race>();
    race->attempts = urls.size();
    race->promise.start();
    auto future = race->promise.future();
    const auto decide = [race, token](Result<IpInfo> result) {
        if (race->decided) return;
        // Set before the cancel, so an attempt that ends because of it finds the race decided and
        // can't replace the result.
        race->decided = true;
        if (token) token->cancel();
        race->promise.addResult(std::move(result));
        race->promise.finish();
    };
    const auto failed = [race, decide] {
        ++race->failures;
        // With seven attempts, six failures leave the race open and the seventh resolves it
        // without data.
        if (race->failures == race->attempts) decide(Result<IpInfo>{});
    };
    // With no URLs no attempt would ever report, so the future must be resolved here.
    if (urls.empty()) decide(Result<IpInfo>{});

    Request::Limits limits;
    limits.stall = options.timeout;
    limits.total = options.timeout;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const IpInfoReader reader = readers[i];
        request.get(request.defaultClient(), QString::fromStdString(urls[i]), limits, token)
            .then(&request,
                  [decide, failed, reader](const HttpResponse& response) {
                      // A blank body becomes null instead of a parse error. Malformed JSON throws,
                      // and lands in the std::exception handler below, where it counts as a
                      // failure.
                      const Json body = response.body.trimmed().isEmpty()
                                            ? Json()
                                            : Json::parse(response.body.constData(),
                                                          response.body.constData() + response.body.size());
                      if (response.status != 200 || body.is_null()) {
                          CommonPrint::log("checkIp data empty", LogLevel::info);
                          failed();
                          return;
                      }
                      decide(Result<IpInfo>::success(reader(body)));
                  })
            .onFailed(&request,
                      [race, decide, failed](const RequestError& error) {
                          if (error.kind() == RequestError::Kind::cancelled) {
                              ++race->failures;  // counted, but a cancelled race never reports "all failed"
                              decide(Result<IpInfo>::error("cancelled"));
                              return;
                          }
                          CommonPrint::log(std::string("checkIp error ") + masks::sanitizeText(error.what()),
                                           LogLevel::warning);
                          failed();
                      })
            .onFailed(&request, [failed](const std::exception& error) {
                CommonPrint::log(std::string("checkIp error ") + masks::sanitizeText(error.what()),
                                 LogLevel::warning);
                failed();
            });
    }
    return future;
}

}  // namespace tessarin
