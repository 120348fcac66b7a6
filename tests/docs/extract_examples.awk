# SPDX-License-Identifier: MIT
# Splits the examples of a document into files in `dir`: NNN.cmd (the command), NNN.out (what
# it writes), NNN.where (file and line) and NNN.block (the number of its block; the commands of
# one block share a working directory).
#
# The marking: in Markdown (fmt=md) every block fenced with ```console, in roff (fmt=roff) every
# .EX/.EE block. In a block, a line that starts with "$ " is a command, continued by the lines
# right after it that start with "> " (or are a lone ">"), as a shell shows a command of several
# lines; the lines up to the next command or the end of the block are its output.

function fail(message) {
  printf "%s:%d: %s\n", FILENAME, FNR, message > "/dev/stderr"
  failed = 1
  exit 2
}

function opens(line) {
  return fmt == "md" ? line ~ /^```console[ \t]*$/ : line ~ /^\.EX[ \t]*$/
}

function closes(line) {
  return fmt == "md" ? line ~ /^```[ \t]*$/ : line ~ /^\.EE[ \t]*$/
}

function startBlock() {
  inBlock = 1
  continuing = 0
  ++blocks
  current = ""
  commandsInBlock = 0
}

function endBlock() {
  if (commandsInBlock == 0) fail("an example block without a \"$ \" command")
  inBlock = 0
}

{
  if (otherFence) {
    if ($0 ~ /^```[ \t]*$/) otherFence = 0
    next
  }
  if (!inBlock) {
    if (opens($0)) startBlock()
    else if (fmt == "md" && $0 ~ /^```/) otherFence = 1
    next
  }
  if (closes($0)) { endBlock(); next }

  line = $0
  if (fmt == "roff") {
    if (line ~ /^[.']/) fail("a roff request inside an example: " line)
    unescapeError = ""
    line = unescape(line)
    if (unescapeError != "") fail(unescapeError)
  }

  if (continuing && (substr(line, 1, 2) == "> " || line == ">")) {
    printf "%s\n", substr(line, 3) >> (current ".cmd"); close(current ".cmd")
    next
  }
  continuing = 0

  if (substr(line, 1, 2) == "$ ") {
    continuing = 1
    ++count
    ++commandsInBlock
    current = sprintf("%s/%03d", dir, count)
    printf "%s\n", substr(line, 3) > (current ".cmd"); close(current ".cmd")
    printf "" > (current ".out"); close(current ".out")
    printf "%s:%d\n", FILENAME, FNR > (current ".where"); close(current ".where")
    printf "%d\n", blocks > (current ".block"); close(current ".block")
  } else {
    if (current == "") fail("output before the first command of the block")
    printf "%s\n", line >> (current ".out"); close(current ".out")
  }
}

END {
  if (failed) exit 2
  if (inBlock || otherFence) { print FILENAME ": a block that is never closed" > "/dev/stderr"; exit 2 }
  if (count == 0) { print FILENAME ": no examples found" > "/dev/stderr"; exit 2 }
}
