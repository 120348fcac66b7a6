// SPDX-License-Identifier: MIT
// Held runs: their header, the sort of a buffer into one, and their samples, cuts and merges,
// all through the run reader and the merge of the runs on disk.
#include "spill/memory_run.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "read/line_reader.h"
#include "read/line_step.h"
#include "sort/sort_entries.h"
#include "sort/sorted_walk.h"
#include "spill/merge.h"
#include "spill/run_file.h"

namespace zumedo {

namespace {

constexpr std::string_view kHeldRunMagic = "ZMRN";

// Writes the lowest byte first whatever the machine's byte order, and needs no alignment of p: 300
// becomes 0x2C, 0x01 and six zero bytes.
void putLittleEndian(char* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Takes the bytes from the highest down, shifting the value so far up by eight bits each time.
// Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and spoil the
// bits above it.
std::uint64_t getLittleEndian(const char* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(p[i]);
  return value;
}

// Where the keys of a table begin in the header, and the bytes of each.
constexpr std::size_t kKeysAt = 36;
// Four bytes for the first field, four for the last and one for the descending flag, so key 2
// takes bytes 54 to 62.
constexpr std::size_t kKeyBytes = 9;
// putHeader and readHeldRun index the keys without a further bounds check, so a full table has to
// fit in the header.
static_assert(kKeysAt + kKeyBytes * kMostFieldKeys <= kHeldRunHeaderBytes);

void putLittleEndian32(char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(value >> (8 * i));
}

std::uint32_t getLittleEndian32(const char* p) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return value;
}

// Lays out the header that readHeldRun takes apart, so a field moved or added here must change
// there too. The memset comes first because readHeldRun refuses a header whose unassigned bytes
// are not zero.
void putHeader(char* p, const RunSettings& s, bool byteOrderMark, std::uint64_t entries) {
  std::memset(p, 0, kHeldRunHeaderBytes);
  std::memcpy(p, kHeldRunMagic.data(), kHeldRunMagic.size());
  p[4] = static_cast<char>(kHeldRunVersion);
  p[5] = byteOrderMark ? 1 : 0;
  p[6] = static_cast<char>(s.sortMode);
  p[7] = static_cast<char>(s.outputMode);
  p[8] = static_cast<char>(s.keyDelimiter);
  p[9] = s.reverse ? 1 : 0;
  // One bit a flag: ignoring case in a numeric comparison gives 1 + 8 = 9, and the five together
  // give 31, the highest value readHeldRun accepts.
  p[10] = static_cast<char>((s.compare.ignoreCase ? 1 : 0) | (s.compare.ignoreAccents ? 2 : 0) |
                            (s.compare.ignorePunctuation ? 4 : 0) | (s.compare.numeric ? 8 : 0) |
                            (s.compare.reverseLetters ? 16 : 0));
  // A negative offset goes through the unsigned type and back unchanged: -1 is stored as eight
  // 0xFF bytes.
  putLittleEndian(p + 12, static_cast<std::uint64_t>(s.columnOffset));
  putLittleEndian(p + 20, entries);
  const TableLayout& t = s.table;
  p[28] = static_cast<char>(t.separatorSize);
  p[30] = static_cast<char>(t.keyCount);
  // Copies the whole array, not just separatorSize bytes, so the bytes past that size must be zero
  // for readHeldRun to accept the header.
  std::memcpy(p + 32, t.separator.data(), t.separator.size());
  for (std::size_t k = 0; k < t.keyCount; ++k) {
    char* const key = p + kKeysAt + kKeyBytes * k;
    putLittleEndian32(key, t.keys[k].first);
    putLittleEndian32(key + 4, t.keys[k].last);
    key[8] = t.keys[k].descending ? 1 : 0;
  }
}

// A held run of `run`'s settings and flag with room for its header, to which records go.
std::string startHeldRun(const HeldRun& run, std::size_t recordBytes) {
  std::string bytes;
  bytes.reserve(kHeldRunHeaderBytes + recordBytes);
  bytes.resize(kHeldRunHeaderBytes);
  // The entry count is 0 until the caller puts in the real one with setEntries; a run with records
  // that kept the 0 would be refused by readHeldRun.
  putHeader(bytes.data(), run.settings, run.byteOrderMark, 0);
  return bytes;
}

// Overwrites the count at byte 20 in place, where putHeader put it, once the number of records is
// known.
void setEntries(std::string& bytes, std::uint64_t entries) {
  putLittleEndian(bytes.data() + 20, entries);
}

std::vector<RunReader> readersOf(std::span<const HeldRun> runs) {
  std::vector<RunReader> readers;
  readers.reserve(runs.size());
  for (const HeldRun& run : runs)
    readers.push_back(openRecords(run.records, mergesLines(run.settings.outputMode)));
  return readers;
}

}  // namespace

// Checks the fixed fields first, then fills `run`, then reads through the records to check their
// number. A false return can come after `run` has been overwritten, so its contents mean nothing
// then.
bool readHeldRun(std::string_view bytes, HeldRun& run) {
  if (bytes.size() < kHeldRunHeaderBytes || !bytes.starts_with(kHeldRunMagic)) return false;
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // These limits come before the casts to the enums below, and the limit on byte 30 keeps the key
  // loop inside both the header and the table's keys.
  if (byte(4) != kHeldRunVersion || byte(5) > 1 || byte(6) < 1 || byte(6) > 6 || byte(7) > 3 ||
      byte(9) > 1 || byte(10) > 31 || byte(11) != 0 || byte(28) > 4 || byte(29) != 0 ||
      byte(30) > kMostFieldKeys || byte(31) != 0)
    return false;
  const std::size_t keysEnd = kKeysAt + kKeyBytes * byte(30);
  // Separator bytes past its size must be zero: with a size of 1, those are bytes 33 to 35.
  // sameTable compares the whole array, so stray bytes would make equal separators differ.
  for (std::size_t i = 32 + byte(28); i < kKeysAt; ++i)
    if (byte(i) != 0) return false;
  for (std::size_t i = keysEnd; i < kHeldRunHeaderBytes; ++i)
    if (byte(i) != 0) return false;
  run = HeldRun{};
  TableLayout& t = run.settings.table;
  t.separatorSize = byte(28);
  std::memcpy(t.separator.data(), bytes.data() + 32, t.separator.size());
  t.keyCount = byte(30);
  for (std::size_t k = 0; k < t.keyCount; ++k) {
    const char* const key = bytes.data() + kKeysAt + kKeyBytes * k;
    t.keys[k] = FieldKey{getLittleEndian32(key), getLittleEndian32(key + 4), key[8] != 0};
    // Refuses a key whose first is 0 or whose last lies below its first: 3 to 3 passes, 3 to 2
    // does not.
    if (t.keys[k].first == 0 || t.keys[k].last < t.keys[k].first || key[8] > 1) return false;
  }
  run.settings.sortMode = static_cast<SortMode>(byte(6));
  run.settings.outputMode = static_cast<OutputMode>(byte(7));
  run.settings.keyDelimiter = byte(8);
  run.settings.reverse = byte(9) != 0;
  run.settings.compare.ignoreCase = (byte(10) & 1) != 0;
  run.settings.compare.ignoreAccents = (byte(10) & 2) != 0;
  run.settings.compare.ignorePunctuation = (byte(10) & 4) != 0;
  run.settings.compare.numeric = (byte(10) & 8) != 0;
  run.settings.compare.reverseLetters = (byte(10) & 16) != 0;
  run.settings.columnOffset = static_cast<long long>(getLittleEndian(bytes.data() + 12));
  run.byteOrderMark = byte(5) != 0;
  run.entries = getLittleEndian(bytes.data() + 20);
  run.records = bytes.substr(kHeldRunHeaderBytes);
  // The records must fill the rest exactly and be as many as the header says: a run cut short
  // at a record's end would otherwise read as a shorter run, its last lines lost.
  RunReader reader = openRecords(run.records, mergesLines(run.settings.outputMode));
  // The loop tries for one record more than the header claims, so a surplus shows without reading
  // on to the end: with a count of 5 it stops at the sixth record, and 6 does not equal 5.
  std::uint64_t records = 0;
  try {
    while (records <= run.entries && readRecord(reader)) ++records;
  } catch (const TemporaryFailure&) {  // a record cut short, or sizes past any buffer
    return false;
  }
  return records == run.entries && reader.start == reader.end;
}

namespace {

// The key counts are compared before the keys, so the loop stays within both tables, and what lies
// in the slots past keyCount does not matter.
bool sameTable(const TableLayout& a, const TableLayout& b) {
  if (a.keyCount != b.keyCount || a.separatorSize != b.separatorSize || a.csv != b.csv ||
      a.separator != b.separator)
    return false;
  for (std::size_t k = 0; k < a.keyCount; ++k)
    if (a.keys[k].first != b.keys[k].first || a.keys[k].last != b.keys[k].last ||
        a.keys[k].descending != b.keys[k].descending)
      return false;
  return true;
}

}  // namespace

// The output mode counts as well as the order, since it decides through mergesLines how records
// are read. The byte order mark flag and the entry count are no part of the settings and may
// differ.
bool sameRunOrder(const RunSettings& a, const RunSettings& b) {
  return a.sortMode == b.sortMode && a.outputMode == b.outputMode &&
         a.keyDelimiter == b.keyDelimiter && a.reverse == b.reverse &&
         a.columnOffset == b.columnOffset && a.compare.ignoreCase == b.compare.ignoreCase &&
         a.compare.ignoreAccents == b.compare.ignoreAccents &&
         a.compare.ignorePunctuation == b.compare.ignorePunctuation &&
         a.compare.numeric == b.compare.numeric &&
         a.compare.reverseLetters == b.compare.reverseLetters && sameTable(a.table, b.table);
}

// Stores the lines, sorts the store, then walks it in output order and appends a record for each
// entry to the string. The steps depend on that order: storing fills `facts`, and the walk needs a
// sorted store.
std::string sortIntoHeldRun(const RunSettings& settings, char* lines, std::size_t size,
                            bool startsInput) {
  const RunContext context(settings);
  EntryStore store = makeStore(context);
  LineFacts facts;
  storeBufferLines(store, linePlanFor(settings), facts, startsInput, lines, size);
  sortEntries(context, store);

  HeldRun run;
  run.settings = settings;
  run.byteOrderMark = facts.byteOrderMark;
  // A guess at the room for the records, a quarter more than the lines plus 64 bytes: 1,000 bytes
  // of lines reserve 1,314. The string still grows if that is too little.
  std::string bytes = startHeldRun(run, size + size / 4 + 64);
  OutputBuffer out = makeOutput(-1, kRunWriteBytes);
  out.capture = &bytes;
  std::uint64_t entries = 0;
  const bool merging = context.merging;
  visitEntries(store, [&](const Entry& e) {
    ++entries;
    return appendRecord(out, WrittenEntry{e.text(), lineAsRead(store, e), entryCount(store, e)},
                        merging);
  });
  flushOutput(out);  // into the string: it cannot fail
  setEntries(bytes, entries);
  return bytes;
}

// Turns the quantiles into record indexes and copies those records in one pass, giving a held run
// that cutHeldRun can take as its bounds.
std::string sampleHeldRun(const HeldRun& run, std::span<const double> quantiles) {
  std::vector<std::uint64_t> wanted;
  // An empty run leaves `wanted` empty, as entries - 1 would wrap around; the sample then has no
  // records.
  if (run.entries > 0) {
    wanted.reserve(quantiles.size());
    for (const double q : quantiles) {
      // Of 10 entries, 0.5 picks index 5, while 1.0 gives 10 and is brought down to 9, the last
      // one.
      const double at = std::clamp(q, 0.0, 1.0) * static_cast<double>(run.entries);
      wanted.push_back(std::min(static_cast<std::uint64_t>(at), run.entries - 1));
    }
    // The quantiles may come in any order, but the pass below only moves forward.
    std::sort(wanted.begin(), wanted.end());
  }
  HeldRun sample = run;
  sample.byteOrderMark = false;
  std::string bytes = startHeldRun(sample, 0);
  RunReader reader = openRecords(run.records, mergesLines(run.settings.outputMode));
  std::uint64_t index = 0;
  std::size_t next = 0;
  // `from` is where the record just read begins and reader.start where it ends. Quantiles that
  // fall on the same index copy the record again: of 10 entries, 0.5 and 0.55 both pick index 5,
  // so it appears twice.
  for (std::size_t from = reader.start; next < wanted.size() && readRecord(reader);
       from = reader.start, ++index)
    for (; next < wanted.size() && wanted[next] == index; ++next)
      bytes.append(run.records.substr(from, reader.start - from));
  setEntries(bytes, next);
  return bytes;
}

// Gives one piece more than there are bounds, and a record equal to a bound goes to the piece
// before the cut: texts a, c, c, e cut at c give a, c, c and e. Runs cut by the same bounds thus
// keep equal texts in the same piece. The bounds must be in ascending order, because the search
// never moves back.
std::vector<std::string> cutHeldRun(const HeldRun& run, const HeldRun& bounds) {
  const bool merging = mergesLines(run.settings.outputMode);
  const Collator collator = collatorFor(run.settings);
  std::vector<std::string_view> limits;
  RunReader boundReader = openRecords(bounds.records, mergesLines(bounds.settings.outputMode));
  while (readRecord(boundReader)) limits.push_back(boundReader.entry.text);

  // Where every kMarkEvery-th record begins: the cut searches these marks, then reads on from
  // the mark before the bound, a few dozen comparisons a bound rather than one a record. (An
  // offset for every record took twice the time of the scan to gather.)
  constexpr std::size_t kMarkEvery = 64;
  std::vector<std::size_t> marks;
  std::size_t total = 0;
  RunReader reader = openRecords(run.records, merging);
  for (std::size_t from = reader.start; readRecord(reader); from = reader.start, ++total)
    if (total % kMarkEvery == 0) marks.push_back(from);
  // The offset must be the start of a record, which the marks are.
  const auto textAt = [&run, merging](std::size_t offset) {
    RunReader one = openRecords(run.records.substr(offset), merging);
    readRecord(one);
    return one.entry.text;
  };
  // The first record of each piece, as its index and offset: the first after bound j - 1.
  struct Position {
    std::size_t index = 0;
    std::size_t offset = 0;
  };
  // Two bounds make three pieces and need four positions: the start, two cuts, and the end, which
  // keeps the value set here.
  std::vector<Position> firsts(limits.size() + 2, Position{total, run.records.size()});
  firsts[0] = Position{};
  Position at;
  for (std::size_t j = 0; j < limits.size(); ++j) {
    const std::string_view bound = limits[j];
    // Finds the first mark whose text is after the bound, so the mark before it, if there is one,
    // is at or before the bound and the cut lies at most 64 records on from there.
    const auto mark = std::upper_bound(marks.begin(), marks.end(), bound,
                                       [&](std::string_view b, std::size_t offset) {
                                         return compareEntries(collator, b, textAt(offset)) < 0;
                                       });
    const auto m = static_cast<std::size_t>(mark - marks.begin());
    // Jumps to that mark only if it is ahead of the last cut: m = 3 means record 128, which is
    // skipped to from record 100 but not from 150.
    if (m > 0 && (m - 1) * kMarkEvery > at.index) at = Position{(m - 1) * kMarkEvery, marks[m - 1]};
    RunReader on = openRecords(run.records.substr(at.offset), merging);
    for (std::size_t from = 0; at.index < total && readRecord(on); from = on.start) {
      // Stops before counting the record, which leaves `at` on the first one after the bound.
      if (compareEntries(collator, on.entry.text, bound) > 0) break;
      ++at.index;
      // `from` and on.start are relative to where this reader began, so their difference, the
      // record's size, is what moves the offset in the whole run.
      at.offset += on.start - from;
    }
    firsts[j + 1] = at;
  }
  std::vector<std::size_t> starts(firsts.size());
  std::vector<std::uint64_t> counts(limits.size() + 1);
  for (std::size_t j = 0; j < firsts.size(); ++j) starts[j] = firsts[j].offset;
  // Two equal bounds give a count of 0 between them, and that piece is still made, as a header
  // without records, so that piece numbers keep matching the bounds.
  for (std::size_t j = 0; j < counts.size(); ++j) counts[j] = firsts[j + 1].index - firsts[j].index;

  std::vector<std::string> pieces;
  pieces.reserve(counts.size());
  for (std::size_t j = 0; j < counts.size(); ++j) {
    HeldRun part = run;
    // The flag goes to the first piece alone, even if that piece has no records.
    part.byteOrderMark = j == 0 && run.byteOrderMark;
    std::string bytes = startHeldRun(part, starts[j + 1] - starts[j]);
    bytes.append(run.records.substr(starts[j], starts[j + 1] - starts[j]));
    setEntries(bytes, counts[j]);
    pieces.push_back(std::move(bytes));
  }
  return pieces;
}

// Sums the record sizes to reserve the string once, then merges the readers into it. The settings
// kept are those of the last run, so the runs must agree in the sense of sameRunOrder; no runs at
// all give default settings.
std::string mergeHeldRuns(std::span<const HeldRun> runs) {
  HeldRun merged;
  std::size_t recordBytes = 0;
  for (const HeldRun& run : runs) {
    merged.settings = run.settings;
    merged.byteOrderMark = merged.byteOrderMark || run.byteOrderMark;
    recordBytes += run.records.size();
  }
  std::string bytes = startHeldRun(merged, recordBytes);
  std::vector<RunReader> readers = readersOf(runs);
  OutputBuffer out = makeOutput(-1, kRunWriteBytes);
  out.capture = &bytes;
  std::uint64_t entries = 0;
  mergeReadersToRecords(readers, merged.settings, out, entries);
  flushOutput(out);  // into the string: it cannot fail
  setEntries(bytes, entries);
  return bytes;
}

bool writeHeldRuns(std::span<const HeldRun> runs, bool startsOutput, OutputBuffer& out) {
  // Without runs there is no front() to take settings from, but what `out` already holds is still
  // flushed.
  if (runs.empty()) return flushOutput(out);
  bool byteOrderMark = false;
  // One run with the flag is enough, wherever it stands among the runs.
  for (const HeldRun& run : runs) byteOrderMark = byteOrderMark || run.byteOrderMark;
  std::vector<RunReader> readers = readersOf(runs);
  // The first run's settings serve for the whole merge, so the runs must share one order.
  return mergeReadersToOutput(readers, runs.front().settings, byteOrderMark, startsOutput, out);
}

}  // namespace zumedo
