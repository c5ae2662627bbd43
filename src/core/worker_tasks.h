#pragma once

#include "common/app_path.h"
#include "models/core_payloads.h"

#include <nlohmann/json.hpp>

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessarin {

using Json = nlohmann::ordered_json;

// Runs job(input) on a pool thread. The input is moved into the worker (the
// caller hands a copy), the result comes back by value, nothing is shared.
// A throwing job fails the future with the job's own exception.
template <typename Job, typename In>
auto runWorker(Job job, In input) -> QFuture<std::invoke_result_t<Job, In>> {
    using Out = std::invoke_result_t<Job, In>;
    return QtConcurrent::run([job = std::move(job), input = std::move(input)](QPromise<Out>& promise) mutable {
        try {
            if constexpr (std::is_void_v<Out>) {
                job(std::move(input));
            } else {
                promise.addResult(job(std::move(input)));
            }
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

// Parses a JSON text; throws the parser's error on a malformed one.
Json decodeJSONTask(const std::string& text);

// The YAML text of a value (the profile preview).
std::string encodeYamlTask(const Json& value);

// The logs' text forms, in order, joined by "\n" (the log export's format).
std::string encodeLogsTask(const std::vector<Log>& logs);

// What the orphan scan needs, copied to the worker.
struct ShakingInput {
    std::vector<std::int64_t> profileIds;
    std::vector<std::int64_t> scriptIds;
    AppPath paths;
};

// Files the application created for profiles, providers and scripts that no
// stored id owns any more, in the order found. Only what this application
// names is offered: "<id>.yaml" files in profiles/, "<id>" folders in
// profiles/providers/ and "<id>.js" files in scripts/, no links.
std::vector<QString> shakingProfileTask(const ShakingInput& input);

// The scan on a worker, with the directories of the current home.
QFuture<std::vector<QString>> shakingProfile(std::vector<std::int64_t> profileIds,
                                             std::vector<std::int64_t> scriptIds);

// The canonical decimal form of a positive 64-bit id ("12", never "012").
[[nodiscard]] bool looksLikeId(const QString& text, std::int64_t* id = nullptr);

}  // namespace tessarin
