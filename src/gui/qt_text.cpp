#include "gui/qt_text.h"

#include <cstddef>

#include <QByteArray>
#include <QChar>
#include <QFile>

namespace quorvane {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

std::u32string toCodePoints(const QString& text) {
    // Written out by hand: QString::toUcs4() turns lone surrogates into U+FFFD,
    // and the core must see exactly what was typed.
    std::u32string code_points;
    code_points.reserve(static_cast<std::size_t>(text.size()));
    const int unit_count = text.size();
    for (int i = 0; i < unit_count; ++i) {
        const QChar unit = text.at(i);
        const bool starts_pair =
            unit.isHighSurrogate() && i + 1 < unit_count && text.at(i + 1).isLowSurrogate();
        if (starts_pair) {
            code_points.push_back(QChar::surrogateToUcs4(unit, text.at(i + 1)));
            ++i;
        } else {
            code_points.push_back(char32_t{unit.unicode()});
        }
    }
    return code_points;
}

QString fromCodePoints(std::u32string_view code_points) {
    QString text;
    text.reserve(static_cast<int>(code_points.size()));
    for (const char32_t code_point : code_points) {
        if (code_point > kLastCodePoint) {
            text.append(QChar(kReplacement));
        } else if (code_point >= kFirstSupplementary) {
            text.append(QChar(QChar::highSurrogate(code_point)));
            text.append(QChar(QChar::lowSurrogate(code_point)));
        } else {
            // Lone surrogates included: kept as the single unit they are.
            text.append(QChar(static_cast<char16_t>(code_point)));
        }
    }
    return text;
}

std::filesystem::path toFilesystemPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    // The same bytes QFile would hand to the operating system.
    const QByteArray native = QFile::encodeName(path);
    return std::filesystem::path(std::string(native.constData(), static_cast<std::size_t>(native.size())));
#endif
}

QString fromFilesystemPath(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.wstring());
#else
    const std::string& native = path.native();
    return QFile::decodeName(QByteArray(native.data(), static_cast<int>(native.size())));
#endif
}

}  // namespace quorvane
