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
