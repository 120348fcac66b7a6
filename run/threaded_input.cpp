// SPDX-License-Identifier: MIT
// Reading, converting and storing lines on threads.
#include "run/threaded_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd.h"
#include "base/threads.h"
#include "read/blocks.h"
#include "read/share_lines.h"
#include "store/shares.h"

namespace zumedo {

namespace {

// A regular file at least this large is read, split and stored on several threads in the
// default mode: below it the threads' start and the second pass over the entries cost about
// what they save.
constexpr std::uint64_t kThreadedReadFrom = 1 << 20;

// Whether the run can read its input on threads: a regular file (its size and the offset to
// read from in `size` and `offset`), well within the budget. The merging modes group on threads
// only lines that are never kept as they came: not the x-convention's.
bool readsOnThreads(const RunContext& context, int fd, const EntryStore& store,
                    std::uint64_t& offset, std::uint64_t& size) {
  const RunSettings& s = context.settings;
  if (!defersKeys(store)) return false;
  if (context.merging && s.sortMode == SortMode::XConvention) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at >= st.st_size) return false;
  offset = static_cast<std::uint64_t>(at);
  size = static_cast<std::uint64_t>(st.st_size) - offset;
  // Short lines cost their store several times their bytes: eight times is the most.
  if (s.memoryBudget != 0 && size > s.memoryBudget / 8) return false;
  return size >= kThreadedReadFrom && size < SIZE_MAX / 2;
}

// The bytes of input that one thread finds, converts and stores in a round of the default
// mode: large enough that the threads' start is paid rarely, small enough that the first
// round's threads start soon after the input does.
constexpr std::size_t kStoredShareBytes = 4 << 20;

// The bytes of input that one thread groups in a round of the merging modes. The round's
// block, this many bytes a thread, is reused from round to round, so that a run whose lines
// repeat stays small however large its input.
constexpr std::size_t kGroupedShareBytes = 4 << 20;

// The lines of [begin, end) found, converted and made entries on `threads` threads, a
// consecutive share each, for storeShares; `inputStart`: the range starts the input, whose
// byte-order mark `facts` then takes, as it takes the hint's finding.
std::vector<EntryShare> findSharesOnThreads(const RunContext& context, LineFacts& facts,
                                            char* begin, char* end, unsigned threads,
                                            bool inputStart) {
  const TableLayout& table = context.settings.table;
  CsvState endState = CsvState::FieldStart;
  const std::vector<char*> bounds =
      table.csv ? recordShareBounds(table, begin, end, threads, context.settings.lineEnd, endState)
                : shareBounds(begin, end, threads, context.settings.lineEnd);
  // Read whole, the block ends the input: a record in quotes there is unterminated.
  if (endState == CsvState::Quoted)
    throw UnterminatedQuote{lastRecordLine(table, begin, end, context.settings.lineEnd)};
  std::vector<LineFacts> found(threads);
  std::vector<EntryShare> shares(threads);
  const LinePlan plan = linePlanFor(context.settings);
  const std::size_t chunk = arenaChunkFor(context.settings);
  // Each share's room for its entries, a line each, counted on the threads and then taken by
  // this one, before the threads fill them: a mapping made while other threads fault their
  // pages in holds them all up.
  std::vector<std::size_t> lineCounts(threads);
  runShares(context.workers.get(), threads, [&](std::size_t t) {
    lineCounts[t] =
        static_cast<std::size_t>(std::count(bounds[t], bounds[t + 1], context.settings.lineEnd)) +
        1;
  });
  for (unsigned t = 0; t < threads; ++t) shares[t].entries.reserve(lineCounts[t]);
  runShares(context.workers.get(), threads, [&](std::size_t t) {
    // Filled apart and moved in at the end: neighbouring shares share cache lines.
    EntryShare share = std::move(shares[t]);
    LineFacts lines;
    const auto room = [&share, chunk](std::size_t bytes, RoomFor) {
      return reserveInArena(share.texts, bytes, chunk);
    };
    const auto onLine = [&context, &share](const ReadyLine& line) {
      addShareEntry(context.collator, share, line.caret, line.asRead);
    };
    if (table.csv)
      forEachShareRecord(table, plan, bounds[t], bounds[t + 1], inputStart && t == 0, lines, room,
                         onLine);
    else
      forEachShareLine(plan, bounds[t], bounds[t + 1], inputStart && t == 0, lines, room, onLine);
    shares[t] = std::move(share);
    found[t] = lines;
  });
  if (inputStart) facts.byteOrderMark = found[0].byteOrderMark;
  for (const LineFacts& f : found) addFacts(facts, f);
  return shares;
}

// The bytes of a file's start in which its first lines are looked at for repeats.
constexpr std::size_t kSampledBytes = 4 << 20;

// Whether more than three in four of the first lines of a regular file (as many as the store
// looks at before it decides whether to group) start a group of their own, as the store would
// find, but without storing them: their groups' hashes alone, in a set of their own. Lines of
// one group in the caret form whose bytes differ as they came count apart, which is no matter
// here. The store's own look took a tenth of the run on the ten shuffled copies of the word
// list, on one thread.
bool firstLinesMostlyDistinct(const RunContext& context, int fd, std::uint64_t offset,
                              std::uint64_t size, const EntryStore& store) {
  const std::uint64_t wanted = groupingCheckAt(store);
  const auto sampled = static_cast<std::size_t>(std::min<std::uint64_t>(size, kSampledBytes));
  std::unique_ptr<char[]> bytes(new char[sampled]);
  std::size_t got = 0;
  while (got < sampled) {
    const ssize_t n =
        preadSome(fd, bytes.get() + got, sampled - got, static_cast<off_t>(offset + got));
    if (n <= 0) break;  // a failed read is the reading's to report
    got += static_cast<std::size_t>(n);
  }
  const char* p = bytes.get();
  const char* const end = p + got;
  // Too few lines to tell: the store decides.
  if (static_cast<std::uint64_t>(std::count(p, end, context.settings.lineEnd)) < wanted)
    return false;
  std::size_t slotCount = 1;  // a power of two, at least twice the lines
  while (slotCount < 2 * wanted) slotCount *= 2;
  std::vector<std::uint64_t> slots(slotCount, 0);
  const GroupRule rule = groupRuleFor(context.settings, context.collator);
  std::uint64_t lines = 0;
  std::uint64_t distinct = 0;
  while (lines < wanted) {
    const char* const newline = static_cast<const char*>(
        std::memchr(p, context.settings.lineEnd, static_cast<std::size_t>(end - p)));
    if (newline == nullptr) return false;  // blank lines among them
    const std::string_view line(p, static_cast<std::size_t>(newline - p));
    p = newline + 1;
    if (line.empty()) continue;
    ++lines;
    const std::uint64_t hash =
        hashOfGroup(groupHashKey(store), line, rule) | 1;  // 0: an empty slot
    for (std::size_t slot = hash & (slotCount - 1);; slot = (slot + 1) & (slotCount - 1)) {
      if (slots[slot] == hash) break;
      if (slots[slot] == 0) {
        slots[slot] = hash;
        ++distinct;
        break;
      }
    }
  }
  return distinct * 4 > lines * 3;
}

}  // namespace

int storeFileOnThreads(const RunContext& context, int fd, std::uint64_t offset, std::uint64_t size,
                       EntryStore& store, std::vector<InputBlock>& blocks, LineFacts& facts,
                       bool inputStart) {
  const unsigned threads = context.settings.threads;
  InputBlock block;
  std::size_t capacity = 0;
  int error = 0;
  const std::int64_t read =
      readFileOnThreads(fd, offset, size, threads, context.workers.get(), block, capacity, error);
  if (read < 0) return error;
  addBytesRead(context.settings.progress, static_cast<std::uint64_t>(read));
  char* const base = block.get();
  char* const end = base + read;
  std::vector<EntryShare> shares =
      findSharesOnThreads(context, facts, base, end, threads, inputStart);
  blocks.push_back(std::move(block));
  storeShares(store, shares);
  return 0;
}

// The part of the groups that a group's hash puts it in, of `parts`: by the hash's top bits, so
// that each part's index, which places groups by the low bits, is as full as any.
inline std::size_t partOfGroup(std::uint64_t hash, std::size_t parts) {
  return static_cast<std::size_t>(((hash >> 32) * parts) >> 32);
}

// Groups the lines of a regular file in the merging modes on threads, a round of the file at a
// time. Each thread groups a consecutive share of the round in a store of its own and hands
// its groups on by their hashes' part; then each thread takes one part and adds the groups of
// that part, share after share, to a store of the part's own. A group thus meets its earlier
// lines first: it is shown by its first line and counts all of its lines, and the parts, whose
// groups are all distinct, become the run's store at the end. For a store that has decided to
// group, after the input's first lines, whose groups go to the parts first. The OS error of a
// failed read, or 0.
//
// The parts take the grouping off the calling thread: with one store for all, which added the
// shares' groups one by one, counting 10 million words of a Zipf distribution took 0.76 s on
// eight threads, twice the sort of the same words.
int groupFileOnThreads(const RunContext& context, int fd, EntryStore& store, LineFacts& facts) {
  const unsigned threads = context.settings.threads;
  RunSettings own = context.settings;
  own.threads = 1;
  const RunContext shareContext(own);  // read by every thread's store
  const HashKey hashKey = groupHashKey(store);
  const GroupRule rule = groupRuleFor(context.settings, context.collator);
  std::vector<EntryStore> parts;
  for (unsigned p = 0; p < threads; ++p) {
    // Under the run's context, whose threads key the parts' entries when the store is sorted.
    parts.push_back(makeStore(context, hashKey));
    setGroupingCheckAt(parts.back(), ~std::uint64_t{0});  // the parts group every line
  }
  // Per share, its groups by part, in input order.
  std::vector<std::vector<std::vector<CountedText>>> groups(
      threads, std::vector<std::vector<CountedText>>(threads));
  const auto addShareGroups = [&](std::size_t p) {
    for (std::vector<std::vector<CountedText>>& share : groups) {
      for (const CountedText& group : share[p]) insertLines(parts[p], group.text, group.lines);
      share[p].clear();
    }
  };
  // The groups of the first lines, which came before all others.
  for (const CountedText& group : entriesInInputOrder(store))
    groups[0][partOfGroup(hashOfGroup(hashKey, group.text, rule), threads)].push_back(group);
  runShares(context.workers.get(), threads, addShareGroups);
  store = makeStore(context, hashKey);  // its groups are in the parts now
  std::size_t capacity = threads * kGroupedShareBytes;
  InputBlock block = allocateBlock(capacity);
  std::size_t carried = 0;  // the incomplete line at the block's start
  bool atEnd = false;
  std::vector<TextArena> grown(threads);
  std::vector<LineFacts> found(threads);
  const LinePlan plan = linePlanFor(own);
  while (!atEnd) {
    std::size_t used = carried;
    if (const int error = fillBlock(fd, block, capacity, SIZE_MAX, used, atEnd)) return error;
    addBytesRead(context.settings.progress, used - carried);
    const std::size_t complete = roundEnd(block, capacity, used, atEnd, context.settings.lineEnd);
    if (complete == 0) {
      carried = used;  // one line longer than the block, which has grown: the line is read on
      continue;
    }
    char* base = block.get();
    const std::vector<char*> bounds =
        shareBounds(base, base + complete, threads, context.settings.lineEnd);
    runShares(context.workers.get(), threads, [&](std::size_t t) {
      EntryStore share = makeStore(shareContext, hashKey);
      const auto room = [&share](std::size_t bytes, RoomFor) { return reserveText(share, bytes); };
      forEachShareLine(plan, bounds[t], bounds[t + 1], false, found[t], room,
                       [&share](const ReadyLine& line) { insertKeptLine(share, line.caret); });
      for (const CountedText& group : entriesInInputOrder(share))
        groups[t][partOfGroup(hashOfGroup(hashKey, group.text, rule), threads)].push_back(group);
      grown[t] = takeTexts(share);  // the caret forms longer than their lines
    });
    runShares(context.workers.get(), threads, addShareGroups);
    for (TextArena& arena : grown) arena = TextArena{};
    for (LineFacts& f : found) {
      addFacts(facts, f);
      f = LineFacts{};
    }
    carried = used - complete;
    std::memmove(base, base + complete, carried);
  }
  for (EntryStore& part : parts) takeGroupsOf(store, part);
  return 0;
}

int storeRestOnThreads(const RunContext& context, int fd, EntryStore& store,
                       std::vector<InputBlock>& blocks, LineFacts& facts) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return errno;
  if (at >= st.st_size) return 0;
  return storeFileOnThreads(context, fd, static_cast<std::uint64_t>(at),
                            static_cast<std::uint64_t>(st.st_size - at), store, blocks, facts,
                            false);
}

ReadingPlan planReading(const RunContext& context, int fd, const EntryStore& store) {
  ReadingPlan plan;
  // Records of CSV are cut into shares of threads from the start of a file read whole, where
  // one pass tells which line ends lie in quotes; any other input is read record by record.
  if (context.settings.table.csv) {
    if (!context.merging && readsOnThreads(context, fd, store, plan.offset, plan.size))
      plan.path = ReadingPath::WholeFileOnThreads;
    return plan;
  }
  if (readsOnThreads(context, fd, store, plan.offset, plan.size)) {
    plan.path =
        context.merging ? ReadingPath::LinesThenGroupsOnThreads : ReadingPath::WholeFileOnThreads;
    if (context.merging && firstLinesMostlyDistinct(context, fd, plan.offset, plan.size, store)) {
      plan.path = ReadingPath::WholeFileOnThreads;
      plan.ungrouped = true;
    }
    return plan;
  }
  // A pipe, and a regular file too large to be read whole within the budget: the 5 GB of
  // bench/large.sh took 65 s on one thread that read, converted and keyed every line (the
  // others sorted and spilled), 51 s in rounds, with the default budget and with 512 MiB.
  // Under a limit on the address space one thread reads: under `ulimit -v 120000` a piped
  // input ran out of memory after 1.4 million lines, where one thread went on to spill its
  // runs within the budget.
  if (defersKeys(store) && !context.merging && !addressSpaceLimited())
    plan.path = ReadingPath::RoundsOnThreads;
  return plan;
}

int storeRoundsOnThreads(const RunContext& context, int fd, EntryStore& store,
                         std::vector<InputBlock>& blocks, LineFacts& facts, Spilled& spilled,
                         const ReadLimits& limits) {
  const RunSettings settings = context.settings;
  const unsigned threads = settings.threads;
  const std::size_t roundBytes =
      std::min<std::size_t>(threads * kStoredShareBytes, limits.largestBlock);
  std::size_t heldBytes = 0;  // of the blocks the store keeps
  std::size_t capacity = roundBytes;
  InputBlock block = allocateBlock(capacity);
  std::size_t carried = 0;  // the incomplete line at the block's start
  bool atEnd = false;
  bool inputStart = true;
  // A regular file is read on the threads, a piece each, at their own offsets from `at`: read
  // by this thread alone, a round at a time, the 1.44 GB of 90 shuffled copies of the word list
  // took 2.5 s of the run's 6.8 s to read, faulting in the pages of each new block, and 0.13 to
  // 0.17 s so.
  struct stat st;
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  // A smaller file is read as a pipe is: the threads' start would cost what they save.
  const bool pieces = start >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      st.st_size - start >= static_cast<off_t>(kThreadedReadFrom);
  std::uint64_t at = pieces ? static_cast<std::uint64_t>(start) : 0;
  while (!atEnd) {
    std::size_t used = carried;
    const int error = pieces ? fillBlockOnThreads(fd, at, block, capacity, limits.largestRead,
                                                  threads, context.workers.get(), used, atEnd)
                             : fillBlock(fd, block, capacity, limits.largestRead, used, atEnd);
    if (error != 0) return error;
    addBytesRead(settings.progress, used - carried);
    const std::size_t complete = roundEnd(block, capacity, used, atEnd, context.settings.lineEnd);
    if (complete == 0) {
      carried = used;  // one line longer than the block, which has grown: the line is read on
      continue;
    }
    char* const base = block.get();
    // A small input is stored on one thread: the others' start would cost what they save.
    const unsigned sharing = complete < kThreadedReadFrom ? 1 : threads;
    std::vector<EntryShare> shares =
        findSharesOnThreads(context, facts, base, base + complete, sharing, inputStart);
    inputStart = false;
    // The next round's block starts with the incomplete line, and this one goes to the store.
    carried = used - complete;
    const std::size_t nextCapacity = std::max(roundBytes, 2 * carried);
    InputBlock next = allocateBlock(nextCapacity);
    if (carried > 0) std::memcpy(next.get(), base + complete, carried);
    storeShares(store, shares);
    heldBytes += capacity;
    blocks.push_back(std::move(block));
    block = std::move(next);
    capacity = nextCapacity;
    if (settings.memoryBudget != 0 && entryTotal(store) > 0 &&
        (heldBytes + capacity + storeBytes(store) > settings.memoryBudget ||
         entryTotal(store) + capacity / 2 + 1 >= kMostEntries)) {
      spill(context, store, blocks, spilled);
      heldBytes = 0;
    }
  }
  // The descriptor is left where a plain read would have left it: at the end of what was read.
  if (pieces && ::lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) return errno;
  return 0;
}

}  // namespace zumedo
