// SPDX-License-Identifier: MIT
// Micro-benchmarks of the hot path on fixed generated data: the input conversion and the first
// key chunk per line, the full sort key, the whole sort (store, order) and the ordered output.
//
// The words are made by a fixed-seed generator from Esperanto-like syllables in caret form,
// with capitals, elided endings and every supersigned letter, so that every run of every
// build sees the same bytes. Converted copies feed the modes with a notation of their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "collation/compare.h"
#include "collation/sortkey.h"
#include "collation/weights.h"
#include "notation/notation.h"
#include "store/entry_store.h"
#include "sort/sort_entries.h"
#include "sort/sorted_walk.h"
#include "write/entry_writer.h"
#include "sort/entry_sort.h"

namespace {

using zumedo::SortMode;

constexpr std::size_t kWordCount = 100000;

std::string makeWord(std::mt19937_64& rng) {
  static const char* const kOnsets[] = {"",  "b",  "c", "c^", "d",  "f",  "g",  "g^",  "h",  "h^",
                                        "j", "j^", "k", "l",  "m",  "n",  "p",  "r",   "s",  "s^",
                                        "t", "v",  "z", "kr", "pr", "tr", "st", "s^t", "sk", "gv"};
  static const char* const kVowels[] = {"a", "e", "i", "o", "u", "a", "e", "i", "o", "au", "eu^"};
  static const char* const kCodas[] = {"", "", "", "", "n", "j", "s", "k", "r", "l", "u^", "m"};
  static const char* const kEndings[] = {"o",  "a",  "oj", "on",   "ojn",  "aj",  "ajn",
                                         "an", "i",  "as", "is",   "os",   "us",  "u",
                                         "e",  "en", "'",  "ec^o", "ig^i", "aj^o"};
  const auto pick = [&](auto& list) { return list[rng() % (sizeof list / sizeof list[0])]; };
  std::string word;
  const int syllables = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < syllables; ++i) {
    word += pick(kOnsets);
    word += pick(kVowels);
    word += pick(kCodas);
  }
  word += pick(kEndings);
  if (rng() % 16 == 0)
    word[0] = static_cast<char>(zumedo::toUpperAscii(static_cast<unsigned char>(word[0])));
  return word;
}

// Lines as a run reads them: views into one contiguous block, in input order.
struct Lines {
  std::string bytes;
  std::vector<std::string_view> views;
};

Lines pack(const std::vector<std::string>& words) {
  Lines lines;
  std::size_t size = 0;
  for (const std::string& w : words) size += w.size() + 1;
  lines.bytes.reserve(size);
  for (const std::string& w : words) lines.bytes.append(w).push_back('\n');
  lines.views.reserve(words.size());
  const char* p = lines.bytes.data();
  for (const std::string& w : words) {
    lines.views.emplace_back(p, w.size());
    p += w.size() + 1;
  }
  return lines;
}

// Words in caret form; the same seed gives the same list.
std::vector<std::string> makeWords(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> words;
  words.reserve(count);
  for (std::size_t i = 0; i < count; ++i) words.push_back(makeWord(rng));
  return words;
}

const std::vector<std::string>& caretWords() {
  static const std::vector<std::string> words = makeWords(kWordCount, 0x5EED0001);
  return words;
}

const Lines& shuffledLines() {
  static const Lines lines = pack(caretWords());
  return lines;
}

const Lines& sortedLines() {
  static const Lines lines = [] {
    std::vector<std::string> w = caretWords();
    std::stable_sort(w.begin(), w.end(), [](const std::string& a, const std::string& b) {
      return zumedo::compareLines(SortMode::Caret, a, b, 0) < 0;
    });
    return pack(w);
  }();
  return lines;
}

// 20 times as many lines as distinct words, drawn with a fixed seed.
const Lines& repeatedLines() {
  static const Lines lines = [] {
    const std::vector<std::string> pool = makeWords(kWordCount / 20, 0x5EED0002);
    std::mt19937_64 rng(0x5EED0003);
    std::vector<std::string> w;
    w.reserve(kWordCount);
    for (std::size_t i = 0; i < kWordCount; ++i) w.push_back(pool[rng() % pool.size()]);
    return pack(w);
  }();
  return lines;
}

// The shuffled words in the notation of `mode`.
Lines linesIn(SortMode mode) {
  std::vector<std::string> out;
  out.reserve(kWordCount);
  for (const std::string& caret : caretWords()) {
    std::string w = caret;
    if (mode == SortMode::Utf8) {
      w.resize(zumedo::caretToUtf8(w, w.data()));
    } else if (zumedo::hasNotation(mode)) {
      w.resize(zumedo::fromCaretNotation(mode, w, w.data()));
    }
    out.push_back(std::move(w));
  }
  return pack(out);
}

void finish(benchmark::State& state, const Lines& lines) {
  const auto iterations = static_cast<std::size_t>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(iterations * lines.views.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(iterations * lines.bytes.size()));
}

// What a run does per line before the sort: the conversion to caret form and the first
// chunk of the key.
void BM_LineKey(benchmark::State& state, SortMode mode) {
  const Lines lines = linesIn(mode);
  const zumedo::Collator collator = zumedo::makeCollator(mode, 0, 0, false);
  std::vector<char> scratch(2 * 64);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const std::string_view w : lines.views) {
      std::string_view text = w;
      if (zumedo::hasNotation(mode)) {
        if (scratch.size() < 2 * w.size()) scratch.resize(2 * w.size());
        text = std::string_view(scratch.data(), zumedo::toCaretNotation(mode, w, scratch.data()));
      }
      std::uint64_t key[2];
      zumedo::fillKeyChunk(collator, text, 0, key);
      sum += key[0] ^ key[1];
    }
    benchmark::DoNotOptimize(sum);
  }
  finish(state, lines);
}
BENCHMARK_CAPTURE(BM_LineKey, caret, SortMode::Caret);
BENCHMARK_CAPTURE(BM_LineKey, x, SortMode::XConvention);
BENCHMARK_CAPTURE(BM_LineKey, fox, SortMode::Fox);
BENCHMARK_CAPTURE(BM_LineKey, latin3, SortMode::Latin3);
BENCHMARK_CAPTURE(BM_LineKey, utf8, SortMode::Utf8);
BENCHMARK_CAPTURE(BM_LineKey, ascii, SortMode::Bytes);

// The first key chunk alone, over texts already in caret form.
void BM_KeyChunk(benchmark::State& state, SortMode mode) {
  const Lines& lines = shuffledLines();
  const zumedo::Collator collator = zumedo::makeCollator(mode, 0, 0, false);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const std::string_view w : lines.views) {
      std::uint64_t key[2];
      zumedo::fillKeyChunk(collator, w, 0, key);
      sum += key[0] ^ key[1];
    }
    benchmark::DoNotOptimize(sum);
  }
  finish(state, lines);
}
BENCHMARK_CAPTURE(BM_KeyChunk, letters, SortMode::Caret);
BENCHMARK_CAPTURE(BM_KeyChunk, ascii, SortMode::Bytes);

// The full key of every level.
void BM_WriteSortKey(benchmark::State& state, SortMode mode) {
  const Lines& lines = shuffledLines();
  const zumedo::Collator collator = zumedo::makeCollator(mode, 0, 0, false);
  std::vector<unsigned char> key(1024);
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const std::string_view w : lines.views) {
      sum += zumedo::writeSortKey(collator, w, key.data(), key.size());
      benchmark::DoNotOptimize(key.data());
    }
    benchmark::DoNotOptimize(sum);
  }
  finish(state, lines);
}
BENCHMARK_CAPTURE(BM_WriteSortKey, letters, SortMode::Caret);
BENCHMARK_CAPTURE(BM_WriteSortKey, ascii, SortMode::Bytes);

// Storing every line and putting the store in order.
void BM_SortEntries(benchmark::State& state, const Lines& (*data)(),
                    zumedo::OutputMode outputMode) {
  const Lines& lines = data();
  zumedo::RunSettings settings;
  settings.outputMode = outputMode;
  const zumedo::RunContext context(settings);
  for (auto _ : state) {
    zumedo::EntryStore store = zumedo::makeStore(context);
    for (const std::string_view w : lines.views) zumedo::insertLine(store, w);
    zumedo::sortEntries(context, store);
    benchmark::ClobberMemory();
  }
  finish(state, lines);
}
BENCHMARK_CAPTURE(BM_SortEntries, shuffled, shuffledLines, zumedo::OutputMode::AllLines)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortEntries, sorted, sortedLines, zumedo::OutputMode::AllLines)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortEntries, repeats_counted, repeatedLines, zumedo::OutputMode::Counted)
    ->Unit(benchmark::kMillisecond);

// Writing the ordered store, converted back to the notation of the input, into memory.
void BM_WriteEntries(benchmark::State& state, SortMode mode) {
  const Lines& lines = shuffledLines();
  zumedo::RunSettings settings;
  settings.sortMode = mode;
  const zumedo::RunContext context(settings);
  zumedo::EntryStore store = zumedo::makeStore(context);
  for (const std::string_view w : lines.views) zumedo::insertLine(store, w);
  zumedo::sortEntries(context, store);
  std::string written;
  written.reserve(2 * lines.bytes.size());
  zumedo::OutputBuffer out = zumedo::makeOutput(-1);
  out.capture = &written;
  for (auto _ : state) {
    written.clear();
    if (!zumedo::writeEntries(context, store, false, out)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(written.data());
  }
  finish(state, lines);
}
BENCHMARK_CAPTURE(BM_WriteEntries, caret, SortMode::Caret)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteEntries, utf8, SortMode::Utf8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
