#include "book_places.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvane::cli {

namespace {

namespace fs = std::filesystem;

// An environment variable as a path; empty when unset or empty.
fs::path environmentPath(const char* name) {
#ifdef _WIN32
    // The narrow environment is in the ANSI code page; the wide one is whole.
    const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    const wchar_t* const value = _wgetenv(wide_name.c_str());
#else
    const char* const value = std::getenv(name);
#endif
    return value != nullptr ? fs::path(value) : fs::path();
}

// $XDG_DATA_HOME when it is an absolute path, as XDG asks, else ~/.local/share.
fs::path dataHome() {
    fs::path xdg = environmentPath("XDG_DATA_HOME");  // not const: returned by moving
    if (xdg.is_absolute()) return xdg;
    const fs::path home = environmentPath("HOME");
    return home.empty() ? fs::path() : home / ".local" / "share";
}

// The running executable, empty when the system does not say.
fs::path executablePath() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (size == 0) return {};
        if (size < buffer.size()) {
            buffer.resize(size);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
#endif
}

}  // namespace

std::vector<BookPlace> defaultBookPlaces(const fs::path& sample_from_program) {
    const fs::path book = fs::path("data") / "book.txt";
    std::vector<BookPlace> places;

    std::error_code error;
    const fs::path working = fs::current_path(error);
    places.push_back({error ? book : working / book, "in the working folder"});

    if (const fs::path data_home = dataHome(); !data_home.empty()) {
        places.push_back({data_home / "quorvane" / book, "your own collection"});
    }
    if (const fs::path program = executablePath(); !program.empty()) {
        places.push_back({(program.parent_path() / sample_from_program).lexically_normal(),
                          "the installed sample"});
    }
    return places;
}

const BookPlace* firstPresent(const std::vector<BookPlace>& places) {
    for (const BookPlace& place : places) {
        std::error_code error;
        // A folder that may not be searched gives an error, not "not found":
        // that file is taken, and loading it says what is wrong.
        if (fs::status(place.path, error).type() != fs::file_type::not_found) return &place;
    }
    return nullptr;
}

std::string noBookMessage(const std::vector<BookPlace>& places) {
    std::string message = "no paragraph file: none of ";
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (i > 0) message += i + 1 == places.size() ? " and " : ", ";
        message += "\"" + places[i].path.u8string() + "\" (" + places[i].role + ")";
    }
    return message + " exists; name one with --book PATH";
}

}  // namespace quorvane::cli
