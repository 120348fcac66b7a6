// SPDX-License-Identifier: MIT
// zumedo: sorts the lines of a text in Esperanto alphabetical order.
#include "cli/options.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  zumedo::CommandLine command = zumedo::parseCommandLine(argc, argv);
  return zumedo::runCommand(command);
}
