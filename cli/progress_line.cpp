// SPDX-License-Identifier: MIT
// Drawing the line of --progress.
#include "cli/progress_line.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/fd.h"

namespace zumedo {

namespace {

// The phases as the line names them, in Esperanto as every message of the program.
constexpr const char* kPhaseNames[] = {"legado", "ordigado", "skribado de partoj", "kunfandado",
                                       "skribado"};

// Bytes as the line shows them: in MB with one decimal from a megabyte on.
std::string sizeText(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1000000) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

std::string lineText(const ProgressLine& line) {
  const Progress& p = line.progress;
  const int phase = p.phase.load(std::memory_order_relaxed);
  const std::uint64_t read = p.bytesRead.load(std::memory_order_relaxed);
  std::string text = kPhaseNames[phase >= 0 && phase <= 4 ? phase : 0];
  text += ": ";
  text += sizeText(read);
  if (line.inputSize > 0) {
    char percent[32];
    std::snprintf(percent, sizeof percent, " el %s (%llu %%)", sizeText(line.inputSize).c_str(),
                  static_cast<unsigned long long>(read * 100 / line.inputSize));
    text += percent;
  }
  const std::uint64_t written = p.runsWritten.load(std::memory_order_relaxed);
  const std::uint64_t merged = p.runsMerged.load(std::memory_order_relaxed);
  if (written > 0 || merged > 0) {
    char runs[64];
    std::snprintf(runs, sizeof runs, ", partoj: %llu skribitaj, %llu kunfanditaj",
                  static_cast<unsigned long long>(written),
                  static_cast<unsigned long long>(merged));
    text += runs;
  }
  return text;
}

// The line drawn anew over itself: back to its start, the text, the rest of the row cleared.
void draw(const std::string& text) {
  const std::string row = "\r" + text + "\033[K";
  writeWhole(2, row.data(), row.size());
}

}  // namespace

bool startProgressLine(ProgressLine& line, std::uint64_t inputSize) {
  if (::isatty(2) != 1) return false;
  line.inputSize = inputSize;
  line.drawer = std::thread([&line] {
    std::unique_lock<std::mutex> lock(line.mutex);
    while (!line.stopping) {
      draw(lineText(line));
      // Ten times a second at most.
      line.stopped.wait_for(lock, std::chrono::milliseconds(100));
    }
  });
  return true;
}

void stopProgressLine(ProgressLine& line) {
  if (!line.drawer.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(line.mutex);
    line.stopping = true;
  }
  line.stopped.notify_one();
  line.drawer.join();
  writeWhole(2, "\r\033[K", 4);
}

}  // namespace zumedo
