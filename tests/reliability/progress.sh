#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --progress: nothing is drawn when standard error is not a terminal, and the output is that
# of a run without it; in a terminal (a tmux pane) the line shows the phase, the bytes read of
# the input's size and the runs, and is gone at the end.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/common.sh"

# The input of the large benchmark at a small size: shuffled copies of a word list, each line
# with the number of its copy.
for k in $(seq 1 100); do
  shuf --random-source=<(yes "$k") "$source_dir/examples/vortoj.txt" | sed "s/\$/ $k/"
done > input
run -e input < /dev/null
expect_clean
mv out expected

for args in "-e --progress" "-e --progress --buffer-size=256K" "-e -k --progress"; do
  read -r -a arguments <<< "$args"
  run "${arguments[@]}" input < /dev/null
  expect_clean "nothing is drawn without a terminal"
  read -r -a arguments <<< "${args/--progress/}"
  "$zumedo" "${arguments[@]}" input < /dev/null > plain 2> /dev/null
  expect_same out plain "--progress changes nothing of the output"
done

if ! command -v tmux > /dev/null; then
  echo "$script: tmux is not installed: the line in a terminal is not checked" >&2
  exit 0
fi
# About 100 MB, sorted through runs of a megabyte: long enough for the line to be seen.
for k in $(seq 1 1000); do cat input; done > large
what="zumedo -e --progress --buffer-size=1M large (in a tmux pane)"
session=zumedo-progress-$$
tmux -L "$session" new-session -d -x 200 -y 10 -s "$session" \
  "'$zumedo' -e --progress --buffer-size=1M large > sorted < /dev/null; echo \$? > status; sleep 30"
seen=
for _ in $(seq 1 1200); do
  pane=$(tmux -L "$session" capture-pane -p -t "$session")
  line=$(grep -E '^(legado|ordigado|skribado de partoj|kunfandado|skribado): [0-9.]+ (B|MB)' <<< "$pane" | head -n 1)
  [ -n "$line" ] && seen+="$line"$'\n'
  [ -s status ] && break
  sleep 0.05
done
for _ in $(seq 1 1200); do [ -s status ] && break; sleep 0.1; done
pane=$(tmux -L "$session" capture-pane -p -t "$session")
tmux -L "$session" kill-server 2> /dev/null
[ -s status ] || fail "$what: still running"
[ "$(cat status)" = 0 ] || fail "$what: status $(cat status)"
[ -n "$seen" ] || fail "$what: no progress line was drawn"
printf '%s: the pane showed: %s\n' "$script" "$(grep . <<< "$seen" | tail -n 1)" >&2
grep -q -E '^(legado|ordigado|skribado de partoj|kunfandado|skribado): [0-9.]+ (B|MB) el [0-9.]+ MB \([0-9]+ %\)' <<< "$seen" ||
  fail "$what: the line does not show the bytes read of the input's size: $seen"
grep -q -E ', partoj: [1-9][0-9]* skribitaj, [0-9]+ kunfanditaj$' <<< "$seen" ||
  fail "$what: the line does not show the runs written: $seen"
grep -q -E '(legado|ordigado|kunfandado|skribado)' <<< "$pane" &&
  fail "$what: the line was not cleared at the end: $pane"
"$zumedo" -e --check sorted < /dev/null || fail "$what: the output is out of order"
[ "$(wc -l < sorted)" -eq "$(wc -l < large)" ] || fail "$what: lines were lost"
exit 0
