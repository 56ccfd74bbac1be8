#include <exception>
#include <iostream>
#include <optional>

#include <QApplication>

#include "gui/gui.h"

int main(int argc, char* argv[]) {
    enableHighDpiScaling();
    QApplication app(argc, argv);

    std::optional<GUI> window;
    try {
        window.emplace();
    } catch (const quorvane::ParagraphFileError& error) {
        // what() names the file and the reason on one line, for a terminal.
        reportStartupFailure(startupFailureText(error), error.what(), std::cerr,
                             platformShowsWindows());
        return 1;
    } catch (const std::exception& error) {
        reportStartupFailure(QStringLiteral("窗口无法打开。"), error.what(), std::cerr,
                             platformShowsWindows());
        return 1;
    }
    window->show();
    return app.exec();
}
