#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <utility>

// The real program as a user starts it, on the test's display and bus, its log gathered as it runs. The
// environment is the test's, less QT_QPA_PLATFORM (the program chooses its platform as it would at login).
class RestovaProcess {
public:
    using Variables = QList<std::pair<QString, QString>>;
    // The log and the menus in English, whatever the machine's locale.
    static Variables english() {
        return {{QStringLiteral("LANGUAGE"), QStringLiteral("en")},
                {QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")}};
    }

    struct Options {
        QStringList arguments;
        // Set in this order; a null value removes the variable.
        Variables environment = english();
        // MergedChannels: the log is read here; ForwardedErrorChannel: it goes to the test's own standard error.
        QProcess::ProcessChannelMode channels = QProcess::MergedChannels;
        // Stores what an earlier start would have, so no plan editor greets a new user (and takes the keyboard,
        // or counts as one more window).
        bool returningUser = true;
    };

    RestovaProcess() : RestovaProcess(Options{}) {}
    // In English, with these variables set after, its log read here, as a returning user.
    explicit RestovaProcess(const QStringList &arguments, const Variables &environment = {});
    explicit RestovaProcess(const Options &options);
    ~RestovaProcess();
    RestovaProcess(const RestovaProcess &) = delete;
    RestovaProcess &operator=(const RestovaProcess &) = delete;

    bool started() const { return didStart; }
    bool running() const { return process.state() == QProcess::Running; }
    qint64 pid() const { return process.processId(); }
    QProcess &qprocess() { return process; }

    // Everything logged so far.
    QString log();
    bool logged(const QString &text) { return log().contains(text); }
    // Waits for the text anywhere in the log, the event loop running meanwhile.
    bool waitFor(const QString &text, int milliseconds = 10000);
    // A log line that starts with the text.
    bool hasLine(const QString &start);
    bool waitForLine(const QString &start, int milliseconds = 10000);

private:
    QProcess process;
    QString output;
    bool didStart = false;
};
