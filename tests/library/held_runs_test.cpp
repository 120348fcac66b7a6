// SPDX-License-Identifier: MIT
// Runs held in memory through the public header: an input split into shares at line starts,
// each sorted into a run, bounds from samples of the runs, the runs cut at them and each
// range's pieces written must give what zumedo_sort_fd writes for the whole input, in every
// output mode and notation; and every call's failures are result codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <zumedo/zumedo.h>

namespace {

// Bytes that a call made, freed with it.
struct Bytes {
  // Passed by address as the out-parameter of a call. One object takes one result: a second call
  // into the same field would lose the first pointer without freeing it.
  zumedo_bytes* bytes = nullptr;
  Bytes() = default;
  // Clearing the source leaves a single owner, so the block is freed once although both
  // destructors run.
  Bytes(Bytes&& other) noexcept : bytes(other.bytes) { other.bytes = nullptr; }
  Bytes(const Bytes&) = delete;
  ~Bytes() { zumedo_bytes_free(bytes); }
  // Copies by the stated size rather than to a terminator, so zero bytes in a run survive and the
  // string outlives the handle.
  std::string text() const {
    return std::string(zumedo_bytes_data(bytes), zumedo_bytes_size(bytes));
  }
};

// A refused run is recorded as a failure without ending the test, since the expectation is not a
// fatal one.
unsigned long long entriesOf(const std::string& run) {
  unsigned long long entries = 0;
  EXPECT_EQ(zumedo_run_entries(run.data(), run.size(), &entries), ZUMEDO_OK);
  return entries;
}

// What zumedo_sort_fd writes for the whole input.
std::string sortWhole(const zumedo_options& options, const std::string& input) {
  // The two descriptors are anonymous files in memory, so nothing is left on disk once they are
  // closed.
  const int in = ::memfd_create("input", MFD_CLOEXEC);
  const int out = ::memfd_create("output", MFD_CLOEXEC);
  // One write must take the whole input. It leaves the offset at the end, so the file is rewound
  // before the sort reads from it.
  EXPECT_EQ(::write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::lseek(in, 0, SEEK_SET);
  EXPECT_EQ(zumedo_sort_fd(&options, in, out, nullptr), ZUMEDO_OK);
  // Seeking to the end gives the size of the output; pread then reads from offset 0 whatever the
  // current offset is.
  const off_t size = ::lseek(out, 0, SEEK_END);
  std::string written(static_cast<std::size_t>(size), '\0');
  EXPECT_EQ(::pread(out, written.data(), written.size(), 0), size);
  ::close(in);
  ::close(out);
  return written;
}

// The input split into about `shares` shares, each of whole lines (the last may lack its
// newline).
std::vector<std::string> sharesOf(const std::string& input, std::size_t shares) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Stops early once the input is used up, so long lines can give fewer shares than asked for.
  for (std::size_t i = 1; i <= shares && start < input.size(); ++i) {
    // The cut aimed at before it moves to a line start: 10 bytes in 3 shares aim at 3, 6 and 10.
    // The last share takes all that is left.
    std::size_t end = i == shares ? input.size() : input.size() * i / shares;
    if (end < input.size()) {
      // The search begins one byte before the target, so a target already at a line start stays
      // there: in "b\na\nc\n" with 3 shares, target 2 finds the newline at 1 and ends at 2. The
      // maximum keeps the search from going back before this share when the previous one ran past
      // the target. In "aaaaaaa\nb\n" the first share ends at 8, so for the next target, 6, the
      // search begins at 8.
      end = input.find('\n', std::max(end, start + 1) - 1);
      end = end == std::string::npos ? input.size() : end + 1;
    }
    out.push_back(input.substr(start, end - start));
    start = end;
  }
  // An empty input still gives one empty share, so the later steps have a run to sample and cut.
  if (out.empty()) out.push_back(input);
  return out;
}

// The shares sorted into runs, cut at bounds from their samples into `parts` ranges, and each
// range written: the parts in order.
std::string sortInShares(const zumedo_options& options, const std::vector<std::string>& shares,
                         std::size_t parts) {
  std::vector<std::string> runs;
  std::vector<std::string> samples;
  std::vector<double> quantiles;
  // The midpoints of 64 equal slices: 1/128, 3/128 and so on up to 127/128.
  for (int k = 0; k < 64; ++k) quantiles.push_back((k + 0.5) / 64);
  for (std::size_t i = 0; i < shares.size(); ++i) {
    Bytes run;
    // Only the first share is flagged, since a byte-order mark counts as one only at the head of
    // the input. A later share may begin with a line that holds the same bytes as text.
    EXPECT_EQ(zumedo_run_sort(&options, shares[i].data(), shares[i].size(),
                              i == 0 ? ZUMEDO_STARTS_INPUT : 0, &run.bytes),
              ZUMEDO_OK);
    runs.push_back(run.text());
    Bytes sample;
    EXPECT_EQ(zumedo_run_sample(runs.back().data(), runs.back().size(), quantiles.data(),
                                quantiles.size(), &sample.bytes),
              ZUMEDO_OK);
    samples.push_back(sample.text());
  }
  std::vector<const char*> data;
  std::vector<std::size_t> sizes;
  // The pointers are gathered only now that the samples are complete: an earlier push_back could
  // have moved the strings and left them dangling.
  for (const std::string& s : samples) {
    data.push_back(s.data());
    sizes.push_back(s.size());
  }
  Bytes merged;
  // A sample is itself a run, so the samples merge like any others, and the bounds are then
  // sampled from the result.
  EXPECT_EQ(zumedo_runs_merge(data.data(), sizes.data(), data.size(), &merged.bytes), ZUMEDO_OK);
  std::vector<double> at;
  // The inner fractions only: 5 parts give 0.2, 0.4, 0.6 and 0.8. One part gives none, and
  // sampling at no quantiles must still succeed, with a run of no bounds.
  for (std::size_t j = 1; j < parts; ++j)
    at.push_back(static_cast<double>(j) / static_cast<double>(parts));
  Bytes bounds;
  EXPECT_EQ(zumedo_run_sample(zumedo_bytes_data(merged.bytes), zumedo_bytes_size(merged.bytes),
                              at.data(), at.size(), &bounds.bytes),
            ZUMEDO_OK);
  const std::string limits = bounds.text();
  // The number of ranges follows from the bounds obtained, not from the parts asked for: 4 bounds
  // make 5 ranges, no bounds make one.
  const std::size_t count = entriesOf(limits) + 1;

  // Indexed by range, then by run: pieces[j] collects what each run holds of range j, in the order
  // of the shares.
  std::vector<std::vector<std::string>> pieces(count);
  for (const std::string& run : runs) {
    // The cut fills these raw pointers. Each is handed to a Bytes object in the loop below, which
    // frees it once its text has been copied.
    std::vector<zumedo_bytes*> cut(count);
    EXPECT_EQ(
        zumedo_run_cut(run.data(), run.size(), limits.data(), limits.size(), cut.data(), count),
        ZUMEDO_OK);
    // Summed over the pieces to show that the cut neither drops an entry nor puts one into two
    // ranges.
    std::uint64_t entries = 0;
    for (std::size_t j = 0; j < count; ++j) {
      Bytes piece;
      piece.bytes = cut[j];
      pieces[j].push_back(piece.text());
      entries += entriesOf(pieces[j].back());
    }
    EXPECT_EQ(entries, entriesOf(run));
  }
  std::string output;
  for (std::size_t j = 0; j < count; ++j) {
    // The arrays held pointers to the samples until now; they are refilled for each range.
    data.clear();
    sizes.clear();
    for (const std::string& p : pieces[j]) {
      data.push_back(p.data());
      sizes.push_back(p.size());
    }
    Bytes part;
    // Only the first range is flagged as the start of the output, because the parts are joined
    // into a single text.
    EXPECT_EQ(zumedo_runs_write(data.data(), sizes.data(), data.size(),
                                j == 0 ? ZUMEDO_STARTS_OUTPUT : 0, &part.bytes),
              ZUMEDO_OK);
    output += part.text();
  }
  return output;
}

// Lines in the notation: repeats, keys equal with bytes that differ (after a TAB, a CR at the
// end, decomposed letters, an X in either case), blank lines, a line past 64 KiB, a line that
// begins with the bytes of a byte-order mark.
std::string generatedInput(int notation, std::size_t lines, unsigned seed) {
  std::mt19937 rng(seed);
  // Some literals are split because a hexadecimal escape takes in every hex digit after it:
  // without the break, the "e" of "ek" would be read as part of \xBF.
  const std::vector<std::string> pool = {"cxambro",
                                         "CXambro",
                                         "c^ambro",
                                         "cambro",
                                         "\xC4\x89u",
                                         "c\xCC\x82u",
                                         "cu",
                                         "zorgi",
                                         "Zorgi",
                                         "a\tb",
                                         "a\tc",
                                         "abc\r",
                                         "abc",
                                         "\xEF\xBB\xBF"
                                         "ek",
                                         "\xD4"
                                         "a",
                                         "\xE6"
                                         "o",
                                         "s^ipo",
                                         "sxipo",
                                         "SXipo",
                                         "eĥo",
                                         "-x-",
                                         "9 vortoj",
                                         "vorto vorto"};
  std::string input = notation == ZUMEDO_UTF8 ? "\xEF\xBB\xBF" : "";
  for (std::size_t i = 0; i < lines; ++i) {
    // Of 100 rolls, 0 and 1 give a blank line, 2 to 29 a pool text as it stands, and the rest a
    // pool text with a number below 3000. With 20000 lines, some 5600 are bare pool texts, so each
    // of the 23 recurs a few hundred times and the unique and counted modes have much to merge.
    const auto roll = static_cast<unsigned>(rng() % 100);
    if (roll < 2) {
      input += (rng() % 2) != 0 ? "\n" : "\r\n";
    } else if (roll < 30) {
      input += pool[rng() % pool.size()] + "\n";
    } else {
      input += pool[rng() % pool.size()] + std::to_string(rng() % 3000) + "\n";
    }
    // Added once, after a third of the lines: 70000 letters exceed 65536 bytes.
    if (i == lines / 3) input += std::string(70000, 'm') + "\n";
  }
  // The last line has no newline, so the last share ends without one too.
  input += "lasta sen linifino";
  return input;
}

// The last two fields have defaults, so rows that need neither can leave them out.
struct HeldCase {
  // Shown in failure messages only; the settings come from the other fields, so the two must be
  // kept in step by hand.
  const char* name;
  int notation;
  int outputMode;
  int reverse;
  long long column;
  unsigned char delimiter;
  int ignoreCase = 0;
  int numeric = 0;
};

const HeldCase kHeldCases[] = {
    {"-e", ZUMEDO_UTF8, ZUMEDO_ALL_LINES, 0, 0, 0},
    {"-e -i -3", ZUMEDO_UTF8, ZUMEDO_ALL_LINES, 1, 3, 0},
    {"-e -k", ZUMEDO_UTF8, ZUMEDO_COUNTED, 0, 0, 0},
    {"-e -v -i", ZUMEDO_UTF8, ZUMEDO_UNIQUE_ALL, 1, 0, 0},
    {"-x", ZUMEDO_X, ZUMEDO_ALL_LINES, 0, 0, 0},
    {"-x -k -d", ZUMEDO_X, ZUMEDO_COUNTED, 0, 0, ' '},
    {"-s -u", ZUMEDO_CARET, ZUMEDO_UNIQUE_FIRST, 0, 0, 0},
    {"-f -2 -de", ZUMEDO_FOX, ZUMEDO_ALL_LINES, 0, 2, 'e'},
    {"-l -k -i", ZUMEDO_LATIN3, ZUMEDO_COUNTED, 1, 0, 0},
    {"-a -v", ZUMEDO_BYTES, ZUMEDO_UNIQUE_ALL, 0, 0, 0},
    {"-e -k --ignore-case", ZUMEDO_UTF8, ZUMEDO_COUNTED, 0, 0, 0, 1, 0},
    {"-x -i --numeric", ZUMEDO_X, ZUMEDO_ALL_LINES, 1, 0, 0, 0, 1},
    {"-s -v --ignore-case --numeric", ZUMEDO_CARET, ZUMEDO_UNIQUE_ALL, 0, 0, 0, 1, 1},
};

// The initialising call comes first because the table sets only some of the options; the others,
// such as ignore_accents, keep the values it gives them.
zumedo_options optionsOf(const HeldCase& c) {
  zumedo_options options;
  zumedo_options_init(&options);
  options.notation = c.notation;
  options.output_mode = c.outputMode;
  options.reverse = c.reverse;
  options.column = c.column;
  options.delimiter = c.delimiter;
  options.ignore_case = c.ignoreCase;
  options.numeric = c.numeric;
  return options;
}

TEST(HeldRuns, SharesSortedCutAndMergedWriteWhatTheWholeSortWrites) {
  for (const HeldCase& c : kHeldCases) {
    const zumedo_options options = optionsOf(c);
    const std::string input = generatedInput(c.notation, 20000, 3);
    // Sorted once for each case, then compared with all six combinations of shares and parts.
    const std::string expected = sortWhole(options, input);
    // Guards against an empty comparison: two outputs that both came out empty would otherwise
    // count as equal.
    ASSERT_GT(expected.size(), 10000u) << c.name;
    for (const std::size_t shares : {1u, 3u, 17u}) {
      for (const std::size_t parts : {1u, 5u}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", " << shares << " shares, " << parts << " parts");
        // Compared inside EXPECT_TRUE so that a mismatch does not print both long texts; the trace
        // above names the combination.
        EXPECT_TRUE(sortInShares(options, sharesOf(input, shares), parts) == expected);
      }
    }
  }
}

// Inputs at the edges: nothing, a byte-order mark alone or with blank lines, one line without
// a newline, and shares of one line each.
TEST(HeldRuns, EdgesOfTheInput) {
  // In the last input the bytes of the mark come again before "c". Split by lines, they stand at
  // the head of the third share, where they must be kept as text.
  const std::string inputs[] = {"", "\xEF\xBB\xBF", "\xEF\xBB\xBF\n\n\r\n", "sola",
                                "\xEF\xBB\xBF"
                                "b\na\n\xEF\xBB\xBF"
                                "c\n"};
  for (const int mode : {ZUMEDO_ALL_LINES, ZUMEDO_COUNTED}) {
    zumedo_options options;
    zumedo_options_init(&options);
    options.notation = ZUMEDO_UTF8;
    options.output_mode = mode;
    for (const std::string& input : inputs) {
      SCOPED_TRACE(testing::Message() << '\'' << input << "' in mode " << mode);
      const std::string expected = sortWhole(options, input);
      // Three ranges are asked for even when the input has fewer lines than that, or none.
      EXPECT_EQ(sortInShares(options, {input}, 3), expected);
      // With 100 shares for so few bytes, the target falls at or before the current start, so each
      // share runs to the next newline and holds one line.
      EXPECT_EQ(sortInShares(options, sharesOf(input, 100), 3), expected);
    }
  }
}

TEST(HeldRuns, FailuresAreResultCodes) {
  zumedo_options options;
  zumedo_options_init(&options);
  const std::string lines = "b\na\nc\n";
  Bytes run;
  ASSERT_EQ(zumedo_run_sort(&options, lines.data(), lines.size(), 0, &run.bytes), ZUMEDO_OK);
  const std::string held = run.text();
  EXPECT_EQ(entriesOf(held), 3u);

  // Starts as a pointer that is not null and is never followed, so that the null check after the
  // first call proves the failed call cleared it.
  zumedo_bytes* made = reinterpret_cast<zumedo_bytes*>(&options);
  EXPECT_EQ(zumedo_run_sort(nullptr, lines.data(), lines.size(), 0, &made), ZUMEDO_ERROR_ARGUMENT);
  EXPECT_EQ(made, nullptr);
  // A null pointer is refused when the size is 1, but with size 0 the next call accepts it as an
  // empty input and makes a run of no entries.
  EXPECT_EQ(zumedo_run_sort(&options, nullptr, 1, 0, &made), ZUMEDO_ERROR_ARGUMENT);
  Bytes empty;
  EXPECT_EQ(zumedo_run_sort_in_place(&options, nullptr, 0, 0, &empty.bytes), ZUMEDO_OK);
  EXPECT_EQ(entriesOf(empty.text()), 0u);
  zumedo_options unknown = options;
  // A value outside the known modes has a result code of its own, apart from the one for bad
  // arguments.
  unknown.output_mode = 9;
  EXPECT_EQ(zumedo_run_sort(&unknown, lines.data(), lines.size(), 0, &made), ZUMEDO_ERROR_MODE);

  // Bytes that are no run, a run of another version, and one cut short.
  unsigned long long entries = 0;
  EXPECT_EQ(zumedo_run_entries(lines.data(), lines.size(), &entries), ZUMEDO_ERROR_RUN);
  std::string otherVersion = held;
  // Only byte 4, which holds the format version, is changed, so the refusal can come from nothing
  // else.
  otherVersion[4] = static_cast<char>(ZUMEDO_RUN_FORMAT_VERSION + 1);
  EXPECT_EQ(zumedo_run_entries(otherVersion.data(), otherVersion.size(), &entries),
            ZUMEDO_ERROR_RUN);
  // Lacks just its last byte, the smallest possible truncation.
  const std::string cutShort = held.substr(0, held.size() - 1);
  const char* runs[] = {cutShort.data()};
  const std::size_t sizes[] = {cutShort.size()};
  EXPECT_EQ(zumedo_runs_write(runs, sizes, 1, ZUMEDO_STARTS_OUTPUT, &made), ZUMEDO_ERROR_RUN);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(zumedo_runs_merge(runs, sizes, 1, &made), ZUMEDO_ERROR_RUN);

  // Runs of other options do not meet; a cut takes one piece more than its bounds.
  zumedo_options reversed = options;
  reversed.reverse = 1;
  Bytes other;
  ASSERT_EQ(zumedo_run_sort(&reversed, lines.data(), lines.size(), 0, &other.bytes), ZUMEDO_OK);
  const std::string otherRun = other.text();
  const char* mixed[] = {held.data(), otherRun.data()};
  const std::size_t mixedSizes[] = {held.size(), otherRun.size()};
  EXPECT_EQ(zumedo_runs_merge(mixed, mixedSizes, 2, &made), ZUMEDO_ERROR_RUN);
  // Nor do runs of other comparison options, each of them.
  for (const int which : {0, 1, 2, 3, 4}) {
    // The chain of conditionals yields the field itself, so the assignment turns on exactly one
    // option: 3 sets numeric, 4 sets reverse_letters.
    zumedo_options compared = options;
    (which == 0   ? compared.ignore_case
     : which == 1 ? compared.ignore_accents
     : which == 2 ? compared.ignore_punctuation
     : which == 3 ? compared.numeric
                  : compared.reverse_letters) = 1;
    Bytes comparedRun;
    ASSERT_EQ(zumedo_run_sort(&compared, lines.data(), lines.size(), 0, &comparedRun.bytes),
              ZUMEDO_OK);
    const std::string text = comparedRun.text();
    const char* both[] = {held.data(), text.data()};
    const std::size_t bothSizes[] = {held.size(), text.size()};
    EXPECT_EQ(zumedo_runs_merge(both, bothSizes, 2, &made), ZUMEDO_ERROR_RUN) << which;
    // The same run given twice does merge, which shows that the refusal above comes from the
    // options differing and not from the option as such.
    const char* same[] = {text.data(), text.data()};
    const std::size_t sameSizes[] = {text.size(), text.size()};
    Bytes merged;
    EXPECT_EQ(zumedo_runs_merge(same, sameSizes, 2, &merged.bytes), ZUMEDO_OK) << which;
  }
  zumedo_bytes* pieces[4] = {};
  // Four pieces is the right number for three bounds, so what is wrong here is only that the
  // bounds were sorted in reverse.
  EXPECT_EQ(zumedo_run_cut(held.data(), held.size(), otherRun.data(), otherRun.size(), pieces, 4),
            ZUMEDO_ERROR_RUN);
  // Here the options agree but the number does not: three bounds need four pieces, and room for
  // three is given.
  EXPECT_EQ(zumedo_run_cut(held.data(), held.size(), held.data(), held.size(), pieces, 3),
            ZUMEDO_ERROR_ARGUMENT);
  // Neither failed cut has left a pointer behind, so there is nothing to free.
  EXPECT_EQ(pieces[0], nullptr);
  EXPECT_EQ(zumedo_runs_merge(nullptr, nullptr, 1, &made), ZUMEDO_ERROR_ARGUMENT);
  // The arrays are not null this time, so it is the count of zero that is refused.
  EXPECT_EQ(zumedo_runs_merge(runs, sizes, 0, &made), ZUMEDO_ERROR_ARGUMENT);

  // A failed write gives its errno.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  // On Linux this device fails every write with ENOSPC, which gives a write error without filling
  // a disk.
  ASSERT_GE(full, 0);
  const char* one[] = {held.data()};
  const std::size_t oneSize[] = {held.size()};
  int error = 0;
  EXPECT_EQ(zumedo_runs_write_fd(one, oneSize, 1, ZUMEDO_STARTS_OUTPUT, full, &error),
            ZUMEDO_ERROR_WRITE);
  EXPECT_EQ(error, ENOSPC);
  ::close(full);
  // Checks that the code has a message of its own and does not fall through to the general one.
  EXPECT_STRNE(zumedo_strerror(ZUMEDO_ERROR_RUN), "unknown result code");
}

}  // namespace

// A run cut at any byte, or with a record more than its header counts, is no run: every call
// that reads one says so rather than reading the records that are left.
TEST(HeldRuns, RunsCutAtAnyByteAreRefused) {
  struct Case {
    int notation;
    int outputMode;
    std::string lines;
  };
  // The counted case repeats "gamma", so one of its records stands for more than one line.
  const Case cases[] = {
      {ZUMEDO_UTF8, ZUMEDO_ALL_LINES, "gamma\nalpha\nbeta\ndelta\n"},
      {ZUMEDO_UTF8, ZUMEDO_COUNTED, "gamma\nalpha\ngamma\nbeta\ndelta\n"},
      {ZUMEDO_X, ZUMEDO_ALL_LINES, "CXu\nacx\nbeta\nSXe\n"},
  };
  for (const Case& c : cases) {
    zumedo_options options;
    zumedo_options_init(&options);
    options.notation = c.notation;
    options.output_mode = c.outputMode;
    Bytes made;
    ASSERT_EQ(zumedo_run_sort(&options, c.lines.data(), c.lines.size(), 0, &made.bytes), ZUMEDO_OK);
    const std::string run = made.text();
    Bytes bound;
    // One quantile gives one bound, which is why the cuts below have room for two pieces.
    const double half = 0.5;
    ASSERT_EQ(zumedo_run_sample(run.data(), run.size(), &half, 1, &bound.bytes), ZUMEDO_OK);
    const std::string bounds = bound.text();
    std::vector<std::string> broken;
    // Takes every proper prefix, from the empty one to the run without its last byte, so cuts
    // inside the header, inside a record and between records are all tried.
    for (std::size_t size = 0; size < run.size(); ++size) broken.push_back(run.substr(0, size));
    broken.push_back(run + run.substr(32));  // the records twice under one header
    for (const std::string& bad : broken) {
      SCOPED_TRACE(c.lines + " cut at " + std::to_string(bad.size()));
      unsigned long long entries = 0;
      EXPECT_EQ(zumedo_run_entries(bad.data(), bad.size(), &entries), ZUMEDO_ERROR_RUN);
      zumedo_bytes* out = nullptr;
      EXPECT_EQ(zumedo_run_sample(bad.data(), bad.size(), &half, 1, &out), ZUMEDO_ERROR_RUN);
      zumedo_bytes* pieces[2] = {};
      // The damaged run is tried first as the run to be cut and then, in the next call, as the
      // bounds; both must be checked before any piece is made.
      EXPECT_EQ(zumedo_run_cut(bad.data(), bad.size(), bounds.data(), bounds.size(), pieces, 2),
                ZUMEDO_ERROR_RUN);
      EXPECT_EQ(zumedo_run_cut(run.data(), run.size(), bad.data(), bad.size(), pieces, 2),
                ZUMEDO_ERROR_RUN);
      // The damaged run stands second, behind a sound one, so checking only the first run would
      // not be enough.
      const char* runs[] = {run.data(), bad.data()};
      const std::size_t sizes[] = {run.size(), bad.size()};
      EXPECT_EQ(zumedo_runs_merge(runs, sizes, 2, &out), ZUMEDO_ERROR_RUN);
      EXPECT_EQ(zumedo_runs_write(runs, sizes, 2, ZUMEDO_STARTS_OUTPUT, &out), ZUMEDO_ERROR_RUN);
      // Still null after the sample, the merge and the write, all three of which were given this
      // variable.
      EXPECT_EQ(out, nullptr);
      // This device accepts every write, so the error expected below can only come from the run.
      // The null last argument leaves out the errno.
      const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(sink, 0);
      EXPECT_EQ(zumedo_runs_write_fd(runs, sizes, 2, ZUMEDO_STARTS_OUTPUT, sink, nullptr),
                ZUMEDO_ERROR_RUN);
      ::close(sink);
    }
  }
}
