#include "gui/gui.h"

#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <system_error>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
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
#include <QTranslator>
#include <QVariant>

#include "gui/qt_text.h"
#include "lookup/lookup.h"

namespace {

// Also the title of the start-up error box, which stands in for the window.
QString applicationTitle() { return QStringLiteral("Pellatine-微信公众号:Vexhollow"); }

// While it lives, the labels QMessageBox puts on its own buttons are Chinese,
// like the rest of the window: Qt has them in English unless its
// translations are installed, which a desktop in another language lacks.
class BoxButtonsInChinese : public QTranslator {
public:
    BoxButtonsInChinese() { QCoreApplication::installTranslator(this); }
    ~BoxButtonsInChinese() override { QCoreApplication::removeTranslator(this); }
    BoxButtonsInChinese(const BoxButtonsInChinese&) = delete;
    BoxButtonsInChinese& operator=(const BoxButtonsInChinese&) = delete;

    [[nodiscard]] bool isEmpty() const override { return false; }

    [[nodiscard]] QString translate(const char* context, const char* source,
                                    const char* /*disambiguation*/, int /*n*/) const override {
        const auto is = [](const char* text, const char* wanted) {
            return text != nullptr && std::strcmp(text, wanted) == 0;
        };
        if (is(context, "QPlatformTheme") && is(source, "OK")) return QStringLiteral("确定");
        if (is(context, "QMessageBox") && is(source, "Show Details...")) {
            return QStringLiteral("显示详细信息…");
        }
        if (is(context, "QMessageBox") && is(source, "Hide Details...")) {
            return QStringLiteral("隐藏详细信息…");
        }
        return {};  // Qt's own text
    }
};

// Why the file could not be loaded, as a clause.
QString reasonText(const quorvane::ParagraphFileError& error) {
    using Reason = quorvane::ParagraphFileError::Reason;
    switch (error.reason()) {
    case Reason::Missing:
        return QStringLiteral("文件不存在");
    case Reason::NotRegularFile:
        return QStringLiteral("这不是普通文件（也许是文件夹）");
    case Reason::Unreadable:
        return QStringLiteral("文件无法读取（没有读取权限，或读取时出错）");
    case Reason::InvalidUtf8:
        return QStringLiteral("第 %1 行不是有效的 UTF-8 文本（出错的字节在文件的第 %2 字节，从 0 数起）")
            .arg(error.line())
            .arg(error.byteOffset());
    }
    return QString::fromUtf8(error.what());
}

}  // namespace

QString startupFailureText(const quorvane::ParagraphFileError& error) {
    // The program names the file as it was given, relative to a working
    // directory the reader may never have chosen (the launcher picks it);
    // the box names it in full.
    std::error_code no_cwd;
    std::filesystem::path full = std::filesystem::absolute(error.path(), no_cwd);
    if (no_cwd) full = error.path();
    return QStringLiteral("无法载入段落文件：\n%1\n\n原因：%2。")
        .arg(QDir::toNativeSeparators(quorvane::fromFilesystemPath(full.lexically_normal())),
             reasonText(error));
}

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

void reportStartupFailure(const QString& message, const char* log_line, std::ostream& log,
                          bool show_box) {
    log << log_line << '\n' << std::flush;
    if (!show_box) return;
    // Started from a menu there is no terminal: the box is all the reader sees.
    const BoxButtonsInChinese chinese_buttons;
    QMessageBox box(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok);
    // A file name may hold '<' or '&'; it is shown as it is, never as markup.
    box.setTextFormat(Qt::PlainText);
    // The line a terminal would have shown, for a report or a search.
    box.setDetailedText(QString::fromUtf8(log_line));
    box.exec();
}
