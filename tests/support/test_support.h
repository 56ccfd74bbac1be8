// Helpers shared by the core tests: random text over a chosen alphabet, the
// mask indices of a text, the alphabets the bound tests run over, and a
// scratch folder for tests that read files from disk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "match/bit_lcs.h"
#include "match/cpu_dispatch.h"

namespace test_support {

// `length` characters drawn uniformly from `alphabet`, which must not be empty.
inline std::u32string randomText(std::mt19937& rng, std::u32string_view alphabet,
                                 std::size_t length) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::u32string text(length, U' ');
    for (char32_t& c : text) c = alphabet[pick(rng)];
    return text;
}

// Random text of `length` with copies of `sentence`, a fifth of their
// characters left random, one at the end and one more for every 3m
// characters at random places: text that comes close to the sentence here
// and there.
inline std::u32string textWithDamagedCopies(std::mt19937& rng, std::u32string_view alphabet,
                                            std::u32string_view sentence, std::size_t length) {
    const std::size_t m = sentence.size();
    std::u32string text = randomText(rng, alphabet, length);
    for (std::size_t copy = 0; copy <= length / (3 * m); ++copy) {
        const std::size_t room = length - std::min(length, m);
        const std::size_t at = copy == 0 ? room : rng() % (room + 1);
        for (std::size_t i = 0; i < std::min(length, m); ++i) {
            if (rng() % 5 != 0) text[at + i] = sentence[i];
        }
    }
    return text;
}

// The texts the passes by end are held against the plain recurrence over,
// for a sentence of m: as short as one character, about m, and long enough
// to be cut into pieces; each once random and once with damaged copies of
// the sentence, which put values that matter here and there, near the cuts
// of a long text too. f(n, text) for each.
template <class F>
void forTextsAroundSentence(std::mt19937& rng, std::u32string_view alphabet,
                            std::u32string_view sentence, F f) {
    const std::size_t m = sentence.size();
    for (const std::size_t n : {std::size_t{1}, std::max<std::size_t>(m - 1, 1), m, m + 1,
                                3 * m + 5, 37 * m + 11}) {
        const std::u32string near = textWithDamagedCopies(rng, alphabet, sentence, n);
        for (const std::u32string& text : {randomText(rng, alphabet, n), near}) f(n, text);
    }
}

// The mask index of each character of `text` in `pattern`.
inline std::vector<std::uint32_t> maskIndices(const quorvane::BitLcsPattern& pattern,
                                              std::u32string_view text) {
    std::vector<std::uint32_t> indices;
    indices.reserve(text.size());
    for (const char32_t c : text) indices.push_back(pattern.maskIndex(c));
    return indices;
}

// A folder of its own under the temporary folder for one test, removed
// afterwards, also when the test took the permissions away from what is in it.
class ScratchDir {
public:
    ScratchDir()
        : path_(std::filesystem::temp_directory_path() /
                ("quorvane-test-" + std::to_string(std::random_device()()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(
                 path_, fs::directory_options::skip_permission_denied, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Writes `bytes` exactly to `name` inside the folder, making folders on the way.
    [[nodiscard]] std::filesystem::path write(const std::filesystem::path& name,
                                              std::string_view bytes) const {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Every instruction level this processor runs, lowest first, as far as
// QUORVANE_CPU allows: what the kernels are held against each other at.
inline std::vector<quorvane::cpu::Level> levelsHere() {
    return quorvane::cpu::levelsUpTo(quorvane::cpu::activeLevel());
}

inline std::string levelName(quorvane::cpu::Level level) {
    return std::string(quorvane::cpu::nameOf(level));
}

// An alphabet the bounds by end are held against their recurrences over,
// with the sentence lengths tried on it.
struct BoundAlphabet {
    const char* name;
    std::u32string alphabet;
    std::vector<std::size_t> sentence_lengths;
};

inline void PrintTo(const BoundAlphabet& c, std::ostream* os) { *os << c.name; }

// Two and four letters, where text and sentence agree often; seven, the
// most whose masks and the empty one fit one vector, and eight, one more;
// and a wide alphabet, where text characters outside the sentence map to
// the empty mask. Sentence lengths on either side of multiples of 64, a
// machine word.
inline std::vector<BoundAlphabet> boundAlphabets() {
    return {{"binary", U"ab", {1, 2, 3, 31, 63, 64, 65, 127, 128, 129}},
            {"dna", U"acgt", {1, 5, 63, 64, 65, 128, 200, 511, 512, 513, 600, 1100}},
            {"seven", U"abcdefg", {65, 192, 255}},
            {"eight", U"abcdefgh", {130}},
            {"wide", U"abcdefghijklmnopqrstuvwxyz\u4e2d\U00020000",
             {7, 64, 65, 191, 192, 193, 1000, 1100}}};
}

// Names a case of a parameterised test by its alphabet.
struct NameOfAlphabet {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return info.param.name;
    }
};

// Kernel(args..., level) for each level here whose form, kernel.level(),
// differs from the form of the level below: every form this processor runs,
// each once (a level a kernel has no form for runs the form below it).
template <class Kernel, class... Args>
std::vector<std::unique_ptr<Kernel>> everyFormHere(const Args&... args) {
    std::vector<std::unique_ptr<Kernel>> kernels;
    for (const quorvane::cpu::Level level : levelsHere()) {
        auto kernel = std::make_unique<Kernel>(args..., level);
        if (kernels.empty() || kernel->level() != kernels.back()->level()) {
            kernels.push_back(std::move(kernel));
        }
    }
    return kernels;
}

}  // namespace test_support
