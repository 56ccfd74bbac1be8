// Where quorvane-lookup looks for the paragraph file when it is given none:
// the same three places, in the same order, as the `quorvane` launcher.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::cli {

struct BookPlace {
    std::filesystem::path path;  // in full wherever it could be made so
    std::string role;            // what the place is, for the error line
};

// In the order they are tried: data/book.txt in the working folder; the
// reader's own collection, quorvane/data/book.txt under $XDG_DATA_HOME or,
// when that is unset, empty or relative, under ~/.local/share (left out when
// neither names a folder); the sample installed with the program, found from
// the program's own place by `sample_from_program`, a path relative to the
// folder of the executable (or absolute).
[[nodiscard]] std::vector<BookPlace> defaultBookPlaces(const std::filesystem::path& sample_from_program);

// The first place that holds anything by its name, even something that
// cannot be read, so that a broken collection is reported rather than passed
// over; nullptr when none does.
[[nodiscard]] const BookPlace* firstPresent(const std::vector<BookPlace>& places);

// One line naming every place tried, for when none holds a file.
[[nodiscard]] std::string noBookMessage(const std::vector<BookPlace>& places);

}  // namespace quorvane::cli
