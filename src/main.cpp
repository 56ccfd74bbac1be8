#include <exception>
#include <iostream>
#include <optional>

#include <QApplication>

#include "gui.h"

int main(int argc, char* argv[]) {
    // Qt 5 reads these only before the application object exists. With them
    // the window scales with the screen's pixel density (its 200 x 400
    // request stays in device-independent pixels), and pixmaps such as the
    // icon are drawn at the screen's own resolution.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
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
