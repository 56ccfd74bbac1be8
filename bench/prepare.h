// Making the benchmark's inputs: the adversarial corpora and the query sets.
// Everything is drawn from a seed, so a seed gives the same files anywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qbench {

// One query of a query set. A query set file holds one per line, UTF-8, as
// "kind<TAB>query"; no query holds a tab, a line end or another control
// character.
struct Query {
    std::string kind;
    std::u32string text;
};

std::vector<Query> readQueryFile(const std::filesystem::path& path);
void writeQueryFile(const std::filesystem::path& path, const std::vector<Query>& queries);

// `paragraphs` lines of `length` letters each, drawn uniformly from
// `alphabet`, written as a paragraph file.
void writeRandomCorpus(const std::filesystem::path& path, std::uint64_t seed,
                       std::size_t paragraphs, std::size_t length, const std::u32string& alphabet);

// Every code point of the UTF-8 file that is a CJK unified ideograph
// (U+4E00 to U+9FFF), in file order and with its repeats, so that drawing
// from it uniformly follows the file's own character frequencies.
std::u32string ideographsOf(const std::filesystem::path& path);

// `lines` blank lines: empty ones and ones of one to three spaces, tabs and
// ideographic spaces (U+3000), mixed at random.
void writeBlankCorpus(const std::filesystem::path& path, std::uint64_t seed, std::size_t lines);

// Queries for the huge and hostile corpora, `per_kind` of each of `kinds`:
//   fromfile  a whole line of 8 to 40 code points of the corpus with at least
//             8 different characters besides white space, or where it has
//             none, 20 consecutive code points of one of its paragraphs
//   near20    20 consecutive code points of a paragraph with 3 of them
//             replaced by characters taken from elsewhere in the corpus
//   nomatch   20 CJK unified ideographs that the corpus does not hold
std::vector<Query> makeHostileQueries(const std::filesystem::path& corpus, std::uint64_t seed,
                                      std::size_t per_kind, const std::vector<std::string>& kinds);

// Queries cut from the paragraphs of a text corpus, `per_kind` of each of
// the kinds exact, replace10 and edit25 (8 to 40 code points), and
// `long_per_kind` of each of long100, long300 and long1000.
std::vector<Query> makeTextQueries(const std::filesystem::path& corpus, std::uint64_t seed,
                                   std::size_t per_kind, std::size_t long_per_kind);

// `per_kind` random strings over `alphabet` for every length, of kind
// "rand<length>".
std::vector<Query> makeRandomQueries(std::uint64_t seed, const std::vector<std::size_t>& lengths,
                                     std::size_t per_kind, const std::u32string& alphabet);

}  // namespace qbench
