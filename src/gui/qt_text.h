// Conversions between Qt's UTF-16 strings and the core's code-point strings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <QString>

namespace quorvane {

// One element per code point: a well-formed surrogate pair becomes one value,
// a lone surrogate is kept as its own value, NUL and U+FEFF pass through.
[[nodiscard]] std::u32string toCodePoints(const QString& text);

// The inverse of toCodePoints. Values above U+10FFFF, which UTF-16 cannot
// hold, become U+FFFD.
[[nodiscard]] QString fromCodePoints(std::u32string_view code_points);

// A path naming the same file that Qt's own file classes would open.
[[nodiscard]] std::filesystem::path toFilesystemPath(const QString& path);

// The inverse of toFilesystemPath: the name as Qt would show it.
[[nodiscard]] QString fromFilesystemPath(const std::filesystem::path& path);

}  // namespace quorvane
