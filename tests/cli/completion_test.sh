#!/usr/bin/env bash
# The bash completions as bash-completion loads them, with the programs of this build on PATH
# and no oscilloscope running (the setting names come from the fallback list then).
# Usage: completion_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
if [ ! -r /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed (scripts/bootstrap installs it)" >&2
  exit 1
fi
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
source "$src/packaging/completion/oscilloscope-ctl"
source "$src/packaging/completion/hestral-sim"
PATH=$build/sim:$build/remote/ctl:$PATH
cd "$src" || exit 1
compopt() { :; }  # only valid inside a completion that readline started

# The words as readline splits them (at spaces and at "=", as COMP_WORDBREAKS says).
candidates() {
  local line=$1
  COMP_LINE=$line COMP_POINT=${#line}
  COMP_WORDS=()
  local rest=$line word=""
  while [ -n "$rest" ]; do
    local c=${rest:0:1}
    rest=${rest:1}
    if [ "$c" = " " ]; then
      [ -n "$word" ] && COMP_WORDS+=("$word")
      word=""
    elif [ "$c" = "=" ]; then
      [ -n "$word" ] && COMP_WORDS+=("$word")
      COMP_WORDS+=("=")
      word=""
    else
      word+=$c
    fi
  done
  COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local fn
  fn=$(complete -p "${COMP_WORDS[0]}" | sed 's/.*-F \([^ ]*\) .*/\1/')
  "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
expect() {
  local got
  got=$(candidates "$1")
  if [ "$got" != "$2" ]; then
    echo "FAIL: '$1' completed to '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}

expect "oscilloscope-ctl s" "samples save screenshot scroll set status"
expect "oscilloscope-ctl samples format=" "csv raw"
expect "oscilloscope-ctl --" "--help --pid --timeout --version"
expect "oscilloscope-ctl --pid 12 --timeout 5 w" "wait"
expect "oscilloscope-ctl set trigger.s" "trigger.single_shot= trigger.slope= trigger.source="
expect "oscilloscope-ctl set trigger.mode=" "auto normal off"
expect "oscilloscope-ctl set trace2.range=m" "mV"
expect "oscilloscope-ctl get trace1.r" "trace1.range"
expect "oscilloscope-ctl export kind=history_" "history_csv history_wav"
expect "oscilloscope-ctl export path=tests/cli/completion_t" "tests/cli/completion_test.sh"
expect "oscilloscope-ctl status " ""
expect "hestral-sim --replay-" "--replay-channels --replay-once --replay-start --replay-stream"
expect "hestral-sim --ver" "--version"
expect "hestral-sim --replay tests/cli/completion_t" "tests/cli/completion_test.sh"
expect "hestral-sim --seed " ""

[ "$failures" -eq 0 ] && echo "completions: all as expected"
exit $((failures > 0))
