#include <gtest/gtest.h>

#include <QStringList>

#include "app/shell/CommandLine.hpp"

namespace sentrel {
namespace {

using Action = CommandLine::Action;

struct Case {
    QStringList arguments;
    Action action;
    // A word the message must contain (the help's options, the rejected option's name).
    QString says = {};
};

// Each request, and the misuses that must end with an error instead of starting Sentrel or being
// handed to the running one.
TEST(CommandLineTest, ReadsEachRequestAndRejectsMisuse) {
    const Case cases[] = {
        {{}, Action::start},
        {{"--preferences"}, Action::openPreferences},
        {{"--toggle-detection"}, Action::toggleDetection},
        {{"--help"}, Action::printHelp, "--toggle-detection"},
        {{"-h"}, Action::printHelp, "--preferences"},
        {{"--version"}, Action::printVersion, "sentrel 0."},
        {{"-v"}, Action::printVersion, "sentrel 0."},
        // Help wins over whatever else was asked, as programs usually do.
        {{"--toggle-detection", "--help"}, Action::printHelp, "Usage: sentrel [options]"},
        {{"--bogus-option"}, Action::reject, "bogus-option"},
        {{"-x"}, Action::reject, "'x'"},
        {{"--help", "--bogus-option"}, Action::reject, "bogus-option"},
        {{"extra"}, Action::reject, "'extra'"},
        {{"--toggle-detection", "--preferences"}, Action::reject, "exclude"},
        // Qt's options for the display and the session manager pass, with their values.
        {{"-platform", "offscreen"}, Action::start},
        {{"-session", "1234abcd", "--preferences"}, Action::openPreferences},
        {{"-platform"}, Action::reject, "platform"},
    };
    for (const auto& row : cases) {
        const QStringList arguments =
            QStringList{QStringLiteral("/usr/bin/sentrel")} + row.arguments;
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const auto command = CommandLine::parse(arguments);
        EXPECT_EQ(command.action, row.action);
        EXPECT_TRUE(command.message.contains(row.says)) << command.message.toStdString();
        if (row.action == Action::reject) {
            EXPECT_TRUE(command.message.contains("sentrel --help")) << "points to the help";
        }
    }
}

// The help lists what a user can type and nothing of Qt's display options.
TEST(CommandLineTest, HelpListsSentrelsOptionsOnly) {
    const auto help = CommandLine::parse({"sentrel", "--help"}).message;
    for (const char* option : {"--help", "--version", "--toggle-detection", "--preferences"})
        EXPECT_TRUE(help.contains(option)) << option;
    for (const char* qt : {"platform", "session", "stylesheet"})
        EXPECT_FALSE(help.contains(qt)) << qt;
}

}  // namespace
}  // namespace sentrel
