// The journeys' own main: the application object main() uses, and an end
// as abrupt as the application's own (its root is never torn down).
//
// One process holds one journey: the application a journey launches stays
// until the process ends. A run that selects more than one journey (the
// binary started with no filter, say) therefore starts itself once per
// journey, each alone, and sums up their outcomes.
#include "app/app_launch.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Set in the children this main starts: they run what they are given.
const char* const kAloneVar = "TESSARIN_JOURNEY_ALONE";
// Set in a journey's own child runs (see Journey::runPhase).
const char* const kPhaseDirVar = "TESSARIN_JOURNEY_DIR";

QStringList withoutFilter(const QStringList& args) {
    QStringList kept;
    for (const QString& arg : args)
        if (!arg.startsWith(QLatin1String("--gtest_filter=")) && arg != QLatin1String("--gtest_list_tests"))
            kept << arg;
    return kept;
}

QProcessEnvironment aloneEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kAloneVar), QStringLiteral("1"));
    return env;
}

// The journeys the arguments select, as "Suite.Name", in run order: the
// test framework's own listing, from a child so that this process's
// framework state stays untouched. Empty when the listing failed.
QStringList selectedJourneys(const QString& program, const QStringList& args) {
    QProcess lister;
    lister.setProcessEnvironment(aloneEnvironment());
    lister.setProcessChannelMode(QProcess::SeparateChannels);
    lister.start(program, args + QStringList{QStringLiteral("--gtest_list_tests")});
    if (!lister.waitForFinished(60000) || lister.exitStatus() != QProcess::NormalExit || lister.exitCode() != 0)
        return {};
    QStringList names;
    QString suite;
    for (QString line : QString::fromUtf8(lister.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const bool member = line.startsWith(QLatin1Char(' '));
        if (const auto comment = line.indexOf(QLatin1Char('#')); comment >= 0) line.truncate(comment);
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (!member) suite = line;  // "Suite."
        else if (!suite.isEmpty()) names << suite + line;
    }
    return names;
}

int runEachAlone(const QString& program, const QStringList& args, const QStringList& journeys) {
    std::printf("[==========] %lld journeys, each in a process of its own\n", static_cast<long long>(journeys.size()));
    std::fflush(stdout);
    QStringList failed;
    for (const QString& journey : journeys) {
        QProcess child;
        child.setProcessEnvironment(aloneEnvironment());
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(program, args + QStringList{QStringLiteral("--gtest_filter=") + journey});
        const bool ended = child.waitForStarted(10000) && child.waitForFinished(-1);
        if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) failed << journey;
    }
    std::printf("[==========] %lld journeys ran\n", static_cast<long long>(journeys.size()));
    std::printf("[  PASSED  ] %lld journeys\n", static_cast<long long>(journeys.size() - failed.size()));
    for (const QString& journey : failed) std::printf("[  FAILED  ] %s\n", qPrintable(journey));
    std::fflush(stdout);
    return failed.isEmpty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    tessarin::GuardedApplication app(argc, argv);
    // The arguments as given, before the test framework takes its own out.
    const QStringList given = QCoreApplication::arguments().mid(1);
    ::testing::InitGoogleTest(&argc, argv);
    const bool listing = given.contains(QStringLiteral("--gtest_list_tests"));
    if (!listing && qEnvironmentVariableIsEmpty(kAloneVar) && qEnvironmentVariableIsEmpty(kPhaseDirVar)) {
        const QString program = QCoreApplication::applicationFilePath();
        const QStringList journeys = selectedJourneys(program, given);
        if (journeys.size() > 1) {
            const int result = runEachAlone(program, withoutFilter(given), journeys);
            std::fflush(nullptr);
            std::_Exit(result);
        }
    }
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(result);
}
