// SPDX-License-Identifier: MIT
// The calls of the C library over runs held in memory: sorted from buffers, sampled, cut,
// merged and written, each with its failures turned into result codes.
#include "zumedo/zumedo.h"

#include <cstddef>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "api/library.h"
#include "spill/memory_run.h"
#include "spill/temporary_file.h"
#include "store/entry_store.h"
#include "write/output_buffer.h"

namespace {

using zumedo::library::checkOptions;
using zumedo::library::newBytes;
using zumedo::library::settingsOf;
using zumedo::library::textOf;
using zumedo::library::validText;

// Runs a call over held runs, turning its exceptions into result codes.
template <typename Call>
int guarded(Call call) {
  // Code called from C cannot handle a C++ exception, so the last handler takes whatever the named
  // ones miss and reports it as a memory failure. Codes that the call returns itself pass through
  // unchanged.
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return ZUMEDO_ERROR_MEMORY;
  } catch (const zumedo::TooManyEntries&) {
    return ZUMEDO_ERROR_TOO_MANY_LINES;
  } catch (const zumedo::TemporaryFailure&) {  // a record cut short
    return ZUMEDO_ERROR_RUN;
  } catch (...) {
    return ZUMEDO_ERROR_MEMORY;
  }
}

// The runs of a merge, all of one order: ZUMEDO_ERROR_ARGUMENT for null pointers,
// ZUMEDO_ERROR_RUN when one is no run or their orders differ.
int readRuns(const char* const* runs, const std::size_t* sizes, std::size_t count,
             std::vector<zumedo::HeldRun>& held) {
  // Null arrays pass when count is 0: the result is then ZUMEDO_OK with no runs, and a caller for
  // whom that is no valid request must refuse it itself, as zumedo_runs_merge does.
  if (count > 0 && (runs == nullptr || sizes == nullptr)) return ZUMEDO_ERROR_ARGUMENT;
  // Sized before the loop because every run is compared with held[0]; the first is compared with
  // itself.
  held.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!validText(runs[i], sizes[i])) return ZUMEDO_ERROR_ARGUMENT;
    // The order matters: readHeldRun fills held[i], and its settings are compared only once that
    // has succeeded.
    if (!zumedo::readHeldRun(textOf(runs[i], sizes[i]), held[i]) ||
        !zumedo::sameRunOrder(held[i].settings, held[0].settings))
      return ZUMEDO_ERROR_RUN;
  }
  return ZUMEDO_OK;
}

}  // namespace

extern "C" {

const char* zumedo_bytes_data(const zumedo_bytes* bytes) {
  // The pointer refers to the string inside the object, so it is valid only until
  // zumedo_bytes_free. A null object gives null and size 0, a pair that validText accepts as an
  // empty text.
  return bytes != nullptr ? bytes->bytes.data() : nullptr;
}

std::size_t zumedo_bytes_size(const zumedo_bytes* bytes) {
  return bytes != nullptr ? bytes->bytes.size() : 0;
}

// Deleting null does nothing, so the null that a failed call leaves in its result may be passed
// here.
void zumedo_bytes_free(zumedo_bytes* bytes) { delete bytes; }

int zumedo_run_sort(const zumedo_options* options, const char* lines, std::size_t size, int flags,
                    zumedo_bytes** run) {
  if (run == nullptr) return ZUMEDO_ERROR_ARGUMENT;
  *run = nullptr;
  if (!validText(lines, size)) return ZUMEDO_ERROR_ARGUMENT;
  // This guard is for the allocation of the copy; zumedo_run_sort_in_place has its own, and its
  // code is returned as it is.
  return guarded([&] {
    // The lines change in place as they are read: a copy of the caller's.
    zumedo::InputBlock copy = zumedo::allocateBlock(std::max<std::size_t>(size, 1));
    // With size 0 the caller's pointer may be null, which memcpy must not be given even for no
    // bytes.
    if (size > 0) std::memcpy(copy.get(), lines, size);
    return zumedo_run_sort_in_place(options, copy.get(), size, flags, run);
  });
}

int zumedo_run_sort_in_place(const zumedo_options* options, char* lines, std::size_t size,
                             int flags, zumedo_bytes** run) {
  if (run == nullptr) return ZUMEDO_ERROR_ARGUMENT;
  *run = nullptr;
  // Comes before settingsOf, which dereferences the options and casts their notation and output
  // mode without checking them.
  if (const int code = checkOptions(options); code != ZUMEDO_OK) return code;
  if (!validText(lines, size)) return ZUMEDO_ERROR_ARGUMENT;
  // A held run records the keys of a table; its lines are cut at every newline, so no CSV,
  // and it is a piece of an input, without a header.
  if (const zumedo::RunSettings s = settingsOf(*options); s.table.csv || s.headerRecords > 0)
    return ZUMEDO_ERROR_ARGUMENT;
  return guarded([&] {
    zumedo::RunSettings settings = settingsOf(*options);
    // The buffer_size of the options is overwritten, so it has no effect on a held run.
    settings.memoryBudget = 0;
    *run = newBytes(
        zumedo::sortIntoHeldRun(settings, lines, size, (flags & ZUMEDO_STARTS_INPUT) != 0));
    return ZUMEDO_OK;
  });
}

int zumedo_run_entries(const char* run, std::size_t size, unsigned long long* entries) {
  // Unlike the calls that make bytes, a failure here leaves the caller's result untouched.
  if (entries == nullptr || !validText(run, size)) return ZUMEDO_ERROR_ARGUMENT;
  zumedo::HeldRun held;
  // The count is the one readHeldRun reports, not one found by walking the entries; zumedo_run_cut
  // has to allow for it being wrong.
  if (!zumedo::readHeldRun(textOf(run, size), held)) return ZUMEDO_ERROR_RUN;
  *entries = held.entries;
  return ZUMEDO_OK;
}

int zumedo_run_sample(const char* run, std::size_t size, const double* quantiles, std::size_t count,
                      zumedo_bytes** sample) {
  if (sample == nullptr) return ZUMEDO_ERROR_ARGUMENT;
  *sample = nullptr;
  // Null quantiles are accepted with a count of 0 and become an empty span below.
  if (!validText(run, size) || (quantiles == nullptr && count != 0)) return ZUMEDO_ERROR_ARGUMENT;
  zumedo::HeldRun held;
  if (!zumedo::readHeldRun(textOf(run, size), held)) return ZUMEDO_ERROR_RUN;
  return guarded([&] {
    const std::span<const double> wanted(quantiles, quantiles == nullptr ? 0 : count);
    *sample = newBytes(zumedo::sampleHeldRun(held, wanted));
    return ZUMEDO_OK;
  });
}

int zumedo_run_cut(const char* run, std::size_t size, const char* bounds, std::size_t bounds_size,
                   zumedo_bytes** pieces, std::size_t count) {
  if (pieces == nullptr || count == 0) return ZUMEDO_ERROR_ARGUMENT;
  // Each slot is cleared before the other checks, so the array must hold count pointers even for a
  // call that fails.
  for (std::size_t j = 0; j < count; ++j) pieces[j] = nullptr;
  if (!validText(run, size) || !validText(bounds, bounds_size)) return ZUMEDO_ERROR_ARGUMENT;
  zumedo::HeldRun held;
  zumedo::HeldRun limits;
  if (!zumedo::readHeldRun(textOf(run, size), held) ||
      !zumedo::readHeldRun(textOf(bounds, bounds_size), limits) ||
      !zumedo::sameRunOrder(held.settings, limits.settings))
    return ZUMEDO_ERROR_RUN;
  // Bounds separate pieces, so there is one piece more than bounds: 3 bounds need a count of 4.
  if (limits.entries + 1 != count) return ZUMEDO_ERROR_ARGUMENT;
  return guarded([&] {
    std::vector<std::string> cut = zumedo::cutHeldRun(held, limits);
    // The caller's array has count slots, so a different number of pieces must not reach the copy
    // below.
    if (cut.size() != count) return ZUMEDO_ERROR_RUN;  // the header's count was wrong
    // The pieces are gathered here first, and the caller's array is filled only when all are made:
    // a failure midway leaves its slots null.
    std::vector<zumedo_bytes*> made;
    try {
      for (std::string& piece : cut) made.push_back(newBytes(std::move(piece)));
    } catch (...) {
      for (zumedo_bytes* b : made) delete b;
      // Rethrown so that guarded picks the result code.
      throw;
    }
    std::copy(made.begin(), made.end(), pieces);
    return ZUMEDO_OK;
  });
}

int zumedo_runs_merge(const char* const* runs, const std::size_t* sizes, std::size_t count,
                      zumedo_bytes** merged) {
  if (merged == nullptr || count == 0) return ZUMEDO_ERROR_ARGUMENT;
  *merged = nullptr;
  return guarded([&] {
    std::vector<zumedo::HeldRun> held;
    // Called inside the guard because sizing the vector of runs can throw.
    if (const int code = readRuns(runs, sizes, count, held); code != ZUMEDO_OK) return code;
    *merged = newBytes(zumedo::mergeHeldRuns(held));
    return ZUMEDO_OK;
  });
}

int zumedo_runs_write(const char* const* runs, const std::size_t* sizes, std::size_t count,
                      int flags, zumedo_bytes** output) {
  if (output == nullptr) return ZUMEDO_ERROR_ARGUMENT;
  *output = nullptr;
  return guarded([&] {
    std::vector<zumedo::HeldRun> held;
    if (const int code = readRuns(runs, sizes, count, held); code != ZUMEDO_OK) return code;
    std::string bytes;
    zumedo::OutputBuffer out = zumedo::makeOutput(-1);
    // There is no descriptor behind this output, hence the -1: what is written collects in the
    // string, which is declared first so that it outlives the buffer pointing to it.
    out.capture = &bytes;
    zumedo::writeHeldRuns(held, (flags & ZUMEDO_STARTS_OUTPUT) != 0, out);
    *output = newBytes(std::move(bytes));
    return ZUMEDO_OK;
  });
}

int zumedo_runs_write_fd(const char* const* runs, const std::size_t* sizes, std::size_t count,
                         int flags, int output_fd, int* os_error) {
  if (os_error != nullptr) *os_error = 0;
  return guarded([&] {
    std::vector<zumedo::HeldRun> held;
    if (const int code = readRuns(runs, sizes, count, held); code != ZUMEDO_OK) return code;
    zumedo::OutputBuffer out = zumedo::makeOutput(output_fd, 1 << 20);
    // False means that a write failed, with the OS error in out.error. Other failures arrive as
    // codes or exceptions and leave os_error at 0.
    if (zumedo::writeHeldRuns(held, (flags & ZUMEDO_STARTS_OUTPUT) != 0, out)) return ZUMEDO_OK;
    if (os_error != nullptr) *os_error = out.error;
    return ZUMEDO_ERROR_WRITE;
  });
}

}  // extern "C"
