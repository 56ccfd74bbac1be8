#include "gui/gui.h"

#include <limits>
#include <ostream>

#include <QComboBox>
#include <QGuiApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTextEdit>
#include <QVariant>

#include "lookup/lookup.h"

namespace {

// Also the title of the start-up error box, which stands in for the window.
QString applicationTitle() { return QStringLiteral("Pellatine-微信公众号:Vexhollow"); }

}  // namespace

GUI::GUI() : QWidget(nullptr) {
    setWindowTitle(applicationTitle());

    // The icon is decoration: without a readable file the window simply has none.
    QPixmap icon_pixmap;
    if (icon_pixmap.load(QStringLiteral("data/icon.jpg"))) {
        setWindowIcon(QIcon(icon_pixmap));
    }

    label1 = new QLabel(QStringLiteral("句子:"), this);
    label1->setObjectName(QStringLiteral("label1"));
    line_edit = new QLineEdit(this);
    line_edit->setObjectName(QStringLiteral("line_edit"));
    // QLineEdit cuts at 32767 characters by default, silently; a pasted
    // sentence is looked up whole, however long.
    line_edit->setMaxLength(std::numeric_limits<int>::max());
    label1->setBuddy(line_edit);
    label2 = new QLabel(QStringLiteral("查询结果:"), this);
    label2->setObjectName(QStringLiteral("label2"));
    text = new QTextEdit(this);
    text->setObjectName(QStringLiteral("text"));
    label2->setBuddy(text);
    button = new QPushButton(QStringLiteral("查询"), this);
    button->setObjectName(QStringLiteral("button"));

    cmb = new QComboBox(this);
    cmb->setObjectName(QStringLiteral("cmb"));
    if (QStyle* const fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        cmb->setStyle(fusion);
        // setStyle does not take ownership. Children are deleted in the order
        // they were added, so parenting the style here, after cmb, keeps it
        // alive until cmb is gone; a member of GUI would die before cmb does.
        fusion->setParent(this);
    }
    for (const int level : quorvane::kMatchLevels) {
        cmb->addItem(QStringLiteral("匹配度: %1%").arg(level), level);
    }

    // Constructed with the window as parent, which installs it as the layout.
    grid = new QGridLayout(this);
    grid->setSpacing(12);
    grid->addWidget(label1, 1, 0, 1, 1);
    grid->addWidget(line_edit, 1, 1, 1, 38);
    grid->addWidget(button, 1, 39, 1, 1);
    grid->addWidget(label2, 2, 0, 1, 1);
    grid->addWidget(text, 2, 1, 1, 40);
    grid->addWidget(cmb, 1, 40, 1, 1);

    resize(200, 400);

    // Only the button starts a lookup; Return in the line edit is left alone.
    connect(button, &QPushButton::clicked, this, &GUI::inquiry);

    // Tab walks the controls in the order a reader uses them.
    setTabOrder(line_edit, button);
    setTabOrder(button, text);
    setTabOrder(text, cmb);
    line_edit->setFocus();

    paragraphs = loadData(QStringLiteral("data/book.txt"));
}

int GUI::getScoreThresh() const {
    // Each item carries its threshold, so label and number cannot drift apart.
    return cmb->currentData().toInt();
}

void enableHighDpiScaling() {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

bool platformShowsWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void reportStartupFailure(const char* reason, std::ostream& log, bool show_box) {
    log << reason << '\n' << std::flush;
    if (!show_box) return;
    // Started from a menu there is no terminal: the box is all the reader sees.
    QMessageBox box(QMessageBox::Critical, applicationTitle(), QString::fromUtf8(reason),
                    QMessageBox::Ok);
    // A file name may hold '<' or '&'; it is shown as it is, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
