/*
 * Wraps a user's script and its configuration into one JavaScript program, runs it in a child
 * process and turns the answer into a JSON object or a ScriptError. handleEvaluate passes the text
 * built by programText to runRunner, which feeds it through standard input and gathers standard
 * output until the child ends. The answer is then split at its first newline into a status, which
 * picks the outcome, and a payload, which holds the result or the error text.
 */
#include "core/script_engine.h"

#include "common/app_path.h"
#include "models/json_text.h"
#include "scriptrunner/runner_protocol.h"

#include <QByteArray>
#include <QProcess>

#include <csignal>

namespace tessarin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The runner's own clock stops the script at the limit and answers; this
// grace covers its start and answer before it is killed instead.
constexpr auto kKillGrace = 250ms;

// The newline before the call keeps a script that ends in a // comment from swallowing it. The
// configuration is pasted in as a literal, so {"a":1} gives main({"a":1}). The fixed pieces add 24
// characters, within the 32 reserved.
std::string programText(const std::string& scriptText, const Json& config) {
    // Bytes that are not valid UTF-8 become replacement characters; the default handler would
    // throw a JSON exception instead.
    const std::string configText = config.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string program;
    program.reserve(scriptText.size() + configText.size() + 32);
    program += "      ";
    program += scriptText;
    program += "\n      main(";
    program += configText;
    program += ")\n    ";
    return program;
}

[[noreturn]] void resultTooLarge(std::size_t limit) {
    // A limit of 64 << 20 reads as "64 MiB", 1000 as "1000 bytes".
    const std::string size = limit % (1u << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                     : std::to_string(limit) + " bytes";
    throw ScriptError("script ran out of memory: its result is larger than " + size);
}

[[noreturn]] void engineFailed(const std::string& why) { throw ScriptError("script engine failed: " + why); }

[[noreturn]] void timedOut(QProcess& runner) {
    // The unbounded wait after the kill lets the child end before the exception unwinds and
    // destroys the QProcess.
    runner.kill();
    runner.waitForFinished(-1);
    throw ScriptError("script timed out");
}

// Starts the runner, hands it the program and collects its answer.
QByteArray runRunner(const std::string& program, const ScriptLimits& limits) {
    const QString path = appPath().scriptRunnerPath();
    // One deadline spans start, writing and reading: the default timeout of 10000 ms gives 10250
    // ms in all.
    const auto deadline = Clock::now() + limits.timeout + kKillGrace;
    auto msLeft = [&] {
        // Clamped at 0 because QProcess takes a wait of -1 as no time limit.
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };

    QProcess runner;
    runner.setStandardErrorFile(QProcess::nullDevice());
    runner.start(path, {QString::number(limits.memoryBytes), QString::number(limits.stackBytes),
                        QString::number(std::max<long long>(1, limits.timeout.count()))});
    if (!runner.waitForStarted(std::max(msLeft(), 1))) {
        engineFailed("cannot start " + path.toStdString() + ": " + runner.errorString().toStdString());
    }
    runner.write(program.data(), static_cast<qint64>(program.size()));
    runner.closeWriteChannel();

    QByteArray output;
    while (runner.state() != QProcess::NotRunning) {
        const int left = msLeft();
        if (left == 0) timedOut(runner);
        // False once the runner can send no more (or at the deadline): then
        // only its end is left to wait for.
        if (!runner.waitForReadyRead(left) && runner.state() != QProcess::NotRunning) {
            runner.waitForFinished(std::max(msLeft(), 1));
        }
        output += runner.readAllStandardOutput();
        // Checked while output still arrives, so an endless answer cannot pile up here. The 16
        // extra bytes leave room for the status line; handleEvaluate holds the payload alone to
        // the exact limit.
        if (static_cast<std::size_t>(output.size()) > limits.resultBytes + 16) {
            runner.kill();
            runner.waitForFinished(-1);
            resultTooLarge(limits.resultBytes);
        }
    }
    output += runner.readAllStandardOutput();
    if (runner.exitStatus() == QProcess::CrashExit) {
        // The runner's own last-resort alarm, when this side was late to kill it.
        if (runner.exitCode() == SIGALRM) throw ScriptError("script timed out");
        engineFailed("the script runner stopped on signal " + std::to_string(runner.exitCode()));
    }
    if (runner.exitCode() != 0) engineFailed("the script runner ended with code " + std::to_string(runner.exitCode()));
    return output;
}

}  // namespace

Json handleEvaluate(const std::string& scriptText, Json& config, const ScriptLimits& limits) {
    if (!config.is_object()) throw ScriptError("type error: the configuration is not a map");
    auto providers = config.find("proxy-providers");
    if (providers == config.end() || providers->is_null()) config["proxy-providers"] = Json::object();

    const QByteArray output = runRunner(programText(scriptText, config), limits);
    const qsizetype lineEnd = output.indexOf('\n');
    // Both views point into output, which must outlive them. An answer without a newline is all
    // status, with an empty payload.
    const std::string_view status(output.constData(), lineEnd < 0 ? output.size() : lineEnd);
    const std::string_view payload =
        lineEnd < 0 ? std::string_view() : std::string_view(output.constData() + lineEnd + 1, output.size() - lineEnd - 1);

    using namespace scriptrunner;
    if (status == kStatusTimeout) throw ScriptError("script timed out");
    if (status == kStatusMemory) throw ScriptError("script ran out of memory");
    if (status == kStatusError) throw ScriptError(std::string(payload));
    if (status != kStatusResult) engineFailed("the script runner gave no answer");
    if (payload.size() > limits.resultBytes) resultTooLarge(limits.resultBytes);
    Json out;
    try {
        out = parseJsonText(payload);
    } catch (const std::exception& e) {
        throw ScriptError(std::string("type error: ") + e.what());
    }
    if (!out.is_object()) throw ScriptError("type error: main returned a value that is not a map");
    return out;
}

}  // namespace tessarin
