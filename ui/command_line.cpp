#include "ui/command_line.h"

#include <unistd.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ui/framework/cwinapp.h"
#include "ui/player_app.h"
#include "zirpel_version.h"

namespace zirpel::ui {

const char* const kProgramUsage =
    "Usage:\n"
    "  zirpel [FILE]\n"
    "  zirpel --help | --version\n"
    "\n"
    "The Zirpel dialog: plays Commodore 64 music (PSID files). With FILE it\n"
    "opens the tune as Open does and plays it.\n";

std::string program_version_text() {
    return std::string("zirpel ") + ZIRPEL_VERSION_STRING + "\n" + ZIRPEL_PRODUCT_NAME + " " +
           ZIRPEL_FILE_VERSION_TEXT + " (" + ZIRPEL_FILE_DESCRIPTION + "), file version " +
           ZIRPEL_FILE_VERSION + ", " + ZIRPEL_LEGAL_COPYRIGHT + "\n";
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    bool options_end = false;
    for (const std::string& a : args) {
        if (!options_end && (a == "--help" || a == "-h")) {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (!options_end && a == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        }
        if (!options_end && a == "--") {
            options_end = true;
            continue;
        }
        if (!options_end && a.size() > 1 && a[0] == '-') {
            line.action = CommandLine::Action::UsageError;
            line.error = "unknown option " + a;
            return line;
        }
        if (!line.file.empty()) {
            line.action = CommandLine::Action::UsageError;
            line.error = "one file at a time";
            return line;
        }
        line.file = a;
    }
    return line;
}

namespace {

QtMessageHandler qt_handler = nullptr;
std::string display_trouble;  // what Qt's display platform said before giving up

bool starts_with(const QString& text, const char* prefix) {
    return text.startsWith(QLatin1String(prefix));
}

// Qt gives up on a display with a few warnings and an abort; the program
// says it in one line and ends with 1 instead.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::string_view category = context.category != nullptr ? context.category : "";
    if (category == "qt.qpa.xcb" && starts_with(message, "could not connect to display")) {
        display_trouble = message.toStdString();
        return;
    }
    if (category == "qt.qpa.plugin" && starts_with(message, "Could not")) {
        return;
    }
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && *display != '\0') {
            std::fprintf(stderr, "zirpel: cannot open the display %s\n", display);
        } else {
            std::fprintf(stderr, "zirpel: no display to show the player on (DISPLAY is not set)\n");
        }
        std::fflush(stderr);
        ::_exit(1);
    }
    if (qt_handler != nullptr) {
        qt_handler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n",
                     qFormatLogMessage(type, context, message).toLocal8Bit().data());
    }
}

}  // namespace

int run_program(int argc, char** argv) {
    const CommandLine line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
        case CommandLine::Action::Help: std::fputs(kProgramUsage, stdout); return 0;
        case CommandLine::Action::Version:
            std::fputs(program_version_text().c_str(), stdout);
            return 0;
        case CommandLine::Action::UsageError:
            std::fprintf(stderr, "zirpel: %s\n%s", line.error.c_str(), kProgramUsage);
            return 2;
        case CommandLine::Action::Run: break;
    }
    theDlg.m_strStartFile = line.file;
    qt_handler = qInstallMessageHandler(&on_qt_message);
    // Qt's own arguments are not taken: the command line is the player's.
    int qt_argc = 1;
    return afx::AfxWinMain(qt_argc, argv);
}

}  // namespace zirpel::ui
