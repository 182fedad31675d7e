/*
 * Runs the built program as a child process with an environment put together step by step, and
 * gathers its output in one growing string that the log searches share. The environment and the
 * returning user's settings have to be in place before the start, and the destructor ends the
 * process.
 */
#include "support/RestovaProcess.h"

#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QProcessEnvironment>

#include <algorithm>

RestovaProcess::RestovaProcess(const Options &options) {
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const auto &[name, value] : options.environment) {
        if (value.isNull()) {
            variables.remove(name);
        } else {
            variables.insert(name, value);
        }
    }
    process.setProcessEnvironment(variables);
    process.setProcessChannelMode(options.channels);
    if (options.returningUser) {
        markReturningUser();
    }
    process.start(builtProgram(QStringLiteral("restova")), options.arguments);
    didStart = process.waitForStarted(5000);
}

// english() comes first, so an entry of the same name in environment replaces its value, or
// removes it if null.
RestovaProcess::RestovaProcess(const QStringList &arguments, const Variables &environment)
    : RestovaProcess(Options{.arguments = arguments, .environment = english() + environment}) {}

RestovaProcess::~RestovaProcess() {
    process.terminate();
    // terminate() only asks; a program still running after five seconds is killed.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString RestovaProcess::log() {
    // readAll() hands over each byte once, so it is added to what was kept and searches also find
    // earlier lines.
    output += QString::fromLocal8Bit(process.readAll());
    return output;
}

bool RestovaProcess::waitFor(const QString &text, int milliseconds) {
    return waitUntil([&] { return log().contains(text); }, milliseconds);
}

bool RestovaProcess::hasLine(const QString &start) {
    const QStringList lines = log().split(QLatin1Char('\n'));
    return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(start); });
}

bool RestovaProcess::waitForLine(const QString &start, int milliseconds) {
    return waitUntil([&] { return hasLine(start); }, milliseconds);
}
