#include "app/shell/CommandLine.hpp"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

#include "app/shell/SingleInstance.hpp"
#include "platform/linux/JsonFileKeyValueStore.hpp"
#include "sentrel/BuildInfo.hpp"

namespace sentrel {
namespace {

constexpr const char* kProgram = "sentrel";

QCommandLineOption hiddenQtOption(const QString& name, bool takesValue) {
    QCommandLineOption option(name);
    if (takesValue)
        option.setValueName(QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// The options QApplication itself reads (QGuiApplication's list); a session manager restores
// Sentrel with -session, and -platform/-display choose the display.
void addQtOptions(QCommandLineParser& parser) {
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display",
                             "style", "stylesheet", "session", "qwindowgeometry", "qwindowicon",
                             "qwindowtitle", "name", "title", "geometry"})
        parser.addOption(hiddenQtOption(QString::fromLatin1(name), true));
    for (const char* name : {"reverse", "nograb", "dograb", "sync"})
        parser.addOption(hiddenQtOption(QString::fromLatin1(name), false));
}

QString helpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    // The parser names the program as it was started (a full path); the manual names it plainly.
    const auto usageEnd = text.indexOf(QLatin1String(" [options]"));
    if (text.startsWith(QLatin1String("Usage: ")) && usageEnd > 0)
        text.replace(7, usageEnd - 7, QString::fromLatin1(kProgram));
    return text + QStringLiteral(
                      "\nWithout options, Sentrel starts in the system tray; when it already\n"
                      "runs, its preferences open. See sentrel(1) for where Sentrel keeps its\n"
                      "settings and what it logs.\n");
}

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    if (!bytes.endsWith('\n'))
        std::fputc('\n', stream);
}

}  // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sentrel watches through the camera whether you are at the computer. When you\n"
        "walk away it pauses the media that plays and locks the screen; when you return\n"
        "it resumes that media."));
    // Qt's own options are single-dash words (-platform xcb).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption toggle(
        QStringLiteral("toggle-detection"),
        QStringLiteral("Switch presence detection of the running Sentrel on or off, as its "
                       "shortcut does, and exit. Exits with 1 when Sentrel is not running."));
    const QCommandLineOption preferences(
        QStringLiteral("preferences"),
        QStringLiteral("Open the preferences of the running Sentrel, or start Sentrel with its "
                       "preferences open."));
    parser.addOptions({help, version, toggle, preferences});
    addQtOptions(parser);

    const auto rejected = [](const QString& why) {
        return CommandLine{Action::reject,
                           QStringLiteral("%1: %2\nTry '%1 --help' for more information.")
                               .arg(QString::fromLatin1(kProgram), why)};
    };
    if (!parser.parse(arguments))
        return rejected(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return rejected(QStringLiteral("unexpected argument '%1'.")
                            .arg(parser.positionalArguments().constFirst()));
    // Help and version answer whatever else was asked.
    if (parser.isSet(help))
        return {Action::printHelp, helpText(parser)};
    if (parser.isSet(version))
        return {Action::printVersion,
                QStringLiteral("%1 %2").arg(QString::fromLatin1(kProgram),
                                            QString::fromLatin1(build::kVersion))};
    if (parser.isSet(toggle) && parser.isSet(preferences))
        return rejected(QStringLiteral("--toggle-detection and --preferences exclude each other."));
    if (parser.isSet(toggle))
        return {Action::toggleDetection, {}};
    if (parser.isSet(preferences))
        return {Action::openPreferences, {}};
    return {};
}

std::optional<int> answerCommandLine(int argc, char** argv, bool& openPreferences) {
    // A bare QCoreApplication: no display connection, no plugins. It goes before Sentrel's own.
    QCoreApplication client(argc, argv);
    const CommandLine command = CommandLine::parse(QCoreApplication::arguments());
    openPreferences = command.action == CommandLine::Action::openPreferences;
    switch (command.action) {
        case CommandLine::Action::start:
        case CommandLine::Action::openPreferences:
            return std::nullopt;
        case CommandLine::Action::printHelp:
        case CommandLine::Action::printVersion:
            print(stdout, command.message);
            return CommandLine::kAnswered;
        case CommandLine::Action::reject:
            print(stderr, command.message);
            return CommandLine::kMisused;
        case CommandLine::Action::toggleDetection:
            break;
    }
    // --toggle-detection tells the running Sentrel and never becomes one.
    const auto settingsFolder = linux_platform::JsonFileKeyValueStore::defaultFolder();
    if (!settingsFolder.empty() &&
        SingleInstance::requestToggleDetection(QString::fromStdString(settingsFolder.string())))
        return CommandLine::kAnswered;
    print(stderr, QStringLiteral("Sentrel is not running."));
    return CommandLine::kNotRunning;
}

}  // namespace sentrel
