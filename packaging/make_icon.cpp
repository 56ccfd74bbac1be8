// Build-time helper: turns the window's JPEG icon into the square PNG that the
// hicolor icon theme asks for. Usage: quorvane-make-icon INPUT OUTPUT.png SIZE
// The picture is scaled to fit SIZE x SIZE, keeping its proportions, and
// centred on a transparent square.
#include <cstdio>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>
#include <QStringList>

int main(int argc, char** argv) {
    // The application object makes the image format plugins (JPEG) findable.
    const QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool size_ok = false;
    const int size = args.size() == 4 ? args.at(3).toInt(&size_ok) : 0;
    if (!size_ok || size <= 0) {
        std::fprintf(stderr, "usage: quorvane-make-icon INPUT OUTPUT.png SIZE\n");
        return 2;
    }

    QImageReader reader(args.at(1));
    const QImage source = reader.read();
    if (source.isNull()) {
        std::fprintf(stderr, "quorvane-make-icon: %s: %s\n", qPrintable(args.at(1)),
                     qPrintable(reader.errorString()));
        return 1;
    }

    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    const QImage scaled = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        QPainter painter(&icon);
        painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    }
    if (!icon.save(args.at(2), "PNG")) {
        std::fprintf(stderr, "quorvane-make-icon: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
