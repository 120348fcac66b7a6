// SPDX-License-Identifier: MIT
// Writing the entries in order: the output modes and the write buffer.
#include "store/output.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "notation/notation.h"

namespace zumedo {

namespace {

bool writeAll(OutputBuffer& out, const char* data, std::size_t size) {
  if (out.error != 0) return false;
  if (out.capture != nullptr) {
    out.capture->append(data, size);
    return true;
  }
  while (size > 0) {
    const ssize_t n = ::write(out.fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The text of an entry as it is written, in the notation of the input, into `out`; its length.
inline std::size_t writtenForm(const EntryStore& store, const Entry& entry, char* out) {
  const SortMode mode = store.settings.sortMode;
  return mode == SortMode::XConvention
             ? writtenForm(mode, entry.text(), lineAsRead(store, entry), out)
             : fromCaretNotation(mode, entry.text(), out);
}

// Writes the entry's text, converted, in pieces of a few kilobytes: for a text longer than the
// output buffer, which then needs no buffer of its own. A piece never ends inside a caret pair.
bool writePieces(const EntryStore& store, const Entry& entry, OutputBuffer& out) {
  const std::string_view text = entry.text();
  const std::string_view asRead = lineAsRead(store, entry);
  char piece[4096];
  for (std::size_t done = 0; done < text.size();) {
    const std::size_t size = caretPairSafeLength(text.substr(done), sizeof piece);
    const std::size_t n = writtenForm(store.settings.sortMode, text.substr(done, size),
                                      asRead.empty() ? asRead : asRead.substr(done, size), piece);
    if (!writeBytes(out, std::string_view(piece, n))) return false;
    done += size;
  }
  return true;
}

// The count of -k as "%5llu ": right-aligned in five columns (more when it needs them), and a
// space; in `text`, which holds 32 bytes. A formatted print per line took a tenth of a run.
std::string_view countColumn(std::uint64_t count, char (&text)[32]) {
  char* end = text + sizeof text;
  char* p = end;
  *--p = ' ';
  do {
    *--p = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count != 0);
  while (end - p < 6) *--p = ' ';
  return std::string_view(p, static_cast<std::size_t>(end - p));
}

}  // namespace

OutputBuffer makeOutput(int fd, std::size_t capacity) {
  OutputBuffer out;
  out.fd = fd;
  out.data.reset(new char[capacity]);
  out.capacity = capacity;
  return out;
}

bool flushOutput(OutputBuffer& out) {
  const std::size_t used = out.used;
  out.used = 0;
  return writeAll(out, out.data.get(), used);
}

bool writeBytes(OutputBuffer& out, std::string_view bytes) {
  if (out.error != 0) return false;
  if (bytes.size() > out.capacity - out.used) {
    if (!flushOutput(out)) return false;
    if (bytes.size() > out.capacity) return writeAll(out, bytes.data(), bytes.size());
  }
  if (!bytes.empty()) std::memcpy(out.data.get() + out.used, bytes.data(), bytes.size());
  out.used += bytes.size();
  return true;
}

char* reserveOutput(OutputBuffer& out, std::size_t size) {
  if (out.error != 0 || size > out.capacity) return nullptr;
  if (size > out.capacity - out.used && !flushOutput(out)) return nullptr;
  return out.data.get() + out.used;
}

bool writeEntries(const EntryStore& store, OutputBuffer& out) {
  const RunSettings& settings = store.settings;
  const SortMode mode = settings.sortMode;
  const unsigned char delimiter = settings.keyDelimiter;
  const OutputMode outputMode = settings.outputMode;
  const bool converts = hasNotation(mode);
  const bool checkKeys = outputMode == OutputMode::UniqueFirst && delimiter != 0;
  const bool keepWritten = checkKeys && comparesWrittenForm(mode);

  // Every buffer is had before the first byte is written. Only -u with a delimiter in the
  // x-convention and FOX compares the written forms, and keeps the last one.
  std::unique_ptr<char[]> current(new char[keepWritten ? store.longestText + 1 : 1]);
  std::unique_ptr<char[]> previous(new char[keepWritten ? store.longestText + 1 : 1]);
  std::string_view previousText;

  // Writes the entry's text, converted, and a newline; false when a write failed.
  const auto writeText = [&](const Entry& entry) {
    const std::string_view text = entry.text();
    if (!converts) return writeBytes(out, text) && writeBytes(out, "\n");
    // The common case: converted straight into the output buffer.
    if (char* room = reserveOutput(out, text.size() + 1)) {
      const std::size_t n = writtenForm(store, entry, room);
      room[n] = '\n';
      commitOutput(out, n + 1);
      return true;
    }
    return out.error == 0 && writePieces(store, entry, out) && writeBytes(out, "\n");
  };

  char countText[32];
  bool first = true;
  // Writes one group, shown by its first entry, with its count; false when a write failed.
  const auto writeEntry = [&](const Entry& entry, std::uint64_t count) {
    std::string_view written;
    if (checkKeys) {
      std::string_view compared = entry.text();
      if (keepWritten) {
        current.swap(previous);
        compared = written =
            std::string_view(current.get(), writtenForm(store, entry, current.get()));
      }
      const bool repeats =
          !first && compareKeys(mode, previousText, compared, delimiter) == 0;
      previousText = compared;
      first = false;
      if (repeats) return true;
    }
    if (outputMode == OutputMode::Counted &&
        !writeBytes(out, countColumn(count, countText)))
      return false;
    if (keepWritten) return writeBytes(out, written) && writeBytes(out, "\n");
    return writeText(entry);
  };

  // Every entry is a group of its own while the store groups.
  const auto writeOne = [&](const Entry& entry) {
    return writeEntry(entry, entryCount(store, entry));
  };
  // Once it does not, the entries of one group lie side by side, the first line of the group
  // first: each group is written when the next begins.
  const Entry* group = nullptr;
  std::uint64_t groupCount = 0;
  const auto gather = [&](const Entry& entry) {
    if (group != nullptr && sameGroup(store, group->text(), entry.text())) {
      groupCount += entryCount(store, entry);
      return true;
    }
    if (group != nullptr && !writeEntry(*group, groupCount)) return false;
    group = &entry;
    groupCount = entryCount(store, entry);
    return true;
  };

  if (store.byteOrderMark && !writeBytes(out, "\xEF\xBB\xBF")) return false;
  bool written = false;
  if (!store.merging) {
    written = visitEntries(store, writeText);  // the text alone: the path most runs take
  } else if (store.grouping) {
    written = visitEntries(store, writeOne);
  } else {
    written = visitEntries(store, gather) && (group == nullptr || writeEntry(*group, groupCount));
  }
  return written && flushOutput(out);
}

}  // namespace zumedo
