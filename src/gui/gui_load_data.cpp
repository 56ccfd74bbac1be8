#include "gui/gui.h"

#include "gui/qt_text.h"

quorvane::ParagraphList GUI::loadData(const QString& data_path) {
    // No catch here: a window without its paragraphs must not be built.
    return quorvane::loadParagraphFile(quorvane::toFilesystemPath(data_path));
}
