// SPDX-License-Identifier: MIT
// The handler that removes a named new file when an ending signal comes.
#include "cli/signals.h"

#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace zumedo {

namespace {

std::atomic<const char*> removedOnSignal{nullptr};
constexpr int kRemovingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction signalActionsBefore[3];

extern "C" void removeAndEnd(int signal) {
  if (const char* name = removedOnSignal.load()) ::unlink(name);
  // SA_RESETHAND has put the default action back, and SA_NODEFER lets it come at once.
  ::raise(signal);
}

}  // namespace

void removeOnSignal(const std::string& name) {
  static_assert(std::atomic<const char*>::is_always_lock_free);
  removedOnSignal.store(name.c_str());
  struct sigaction action {};
  action.sa_handler = removeAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  for (int i = 0; i < 3; ++i) {
    ::sigaction(kRemovingSignals[i], nullptr, &signalActionsBefore[i]);
    // A signal the process was started to ignore (nohup) stays ignored.
    if (signalActionsBefore[i].sa_handler != SIG_IGN)
      ::sigaction(kRemovingSignals[i], &action, nullptr);
  }
}

void stopRemovingOnSignal() {
  for (int i = 0; i < 3; ++i) ::sigaction(kRemovingSignals[i], &signalActionsBefore[i], nullptr);
  removedOnSignal.store(nullptr);
}

}  // namespace zumedo
