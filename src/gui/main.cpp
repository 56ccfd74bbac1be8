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
    } catch (const std::exception& error) {
        // what() already names the file and the reason on one line.
        reportStartupFailure(error.what(), std::cerr, platformShowsWindows());
        return 1;
    }
    window->show();
    return app.exec();
}
