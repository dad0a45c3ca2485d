# Sourced by the test scripts: their stages, each timed, its whole output in a
# log file, and on the terminal one line a stage.
#   stage NAME COMMAND...   runs one stage; prints "ok" or "FAILED", the name,
#                           the time and its note; a failed stage adds the
#                           log's telling part (its failing tests' output)
#   stage_note TEXT...      from inside a stage: a few words for its line
#   stage_detail TEXT...    from inside a stage: a line printed below its line
#   run_ctest DIR [WRAP...] ctest in DIR (through WRAP, if given), the failing
#                           tests' output in the log; notes the counts and
#                           names every skipped test with the reason it gave
#   stages_summary LABEL    the failed stages again, then "LABEL: N passed,
#                           N failed"; fails if any stage failed
# Logs: build-logs/SCRIPT-STAGE.log (STAGES_LOG_DIR). A script run as a stage
# of another (tools/test-all.sh runs tools/test-cross.sh so) prints its own
# stage lines indented below the other's, on the same terminal.
passed=()
failed=()

if [ -z "${STAGES_DEPTH:-}" ] || ! { true >&7; } 2>/dev/null; then
  exec 7>&1 # the terminal, for every stage line however deep
  export STAGES_DEPTH=0
fi
export STAGES_LOG_DIR=${STAGES_LOG_DIR:-$(pwd)/build-logs}
_stages_script=$(basename "$0" .sh)

# apt-get's progress while it installs a stage's packages.
_stages_apt_lines='^(Installing: |Get:[0-9]+ |Hit:[0-9]+ |Ign:[0-9]+ |Fetched |Reading package lists|Building dependency tree|Reading state information|The following (NEW |additional )?packages|[0-9]+ upgraded, [0-9]+ newly installed|Need to get |After this operation|Selecting previously unselected package|\(Reading database |Preparing to unpack |Unpacking |Setting up |Processing triggers for |update-alternatives: |Created symlink |debconf: )'

_stages_line() { printf '%*s%s\n' $((2 * STAGES_DEPTH)) '' "$*" >&7; }

stage_note() { [ -n "${STAGE_NOTE_FILE:-}" ] && echo "$*" >>"$STAGE_NOTE_FILE"; return 0; }
stage_detail() { [ -n "${STAGE_NOTE_FILE:-}" ] && echo "$*" >>"$STAGE_NOTE_FILE.detail"; return 0; }

stage() {
  local name=$1; shift
  local t0=$SECONDS slug log rc depth=$STAGES_DEPTH note_file=${STAGE_NOTE_FILE:-}
  slug=$(printf '%s-%s' "$_stages_script" "$name" | tr 'A-Z' 'a-z' | tr -cs 'a-z0-9' '-' | sed 's/-*$//')
  log=$STAGES_LOG_DIR/$slug.log
  mkdir -p "$STAGES_LOG_DIR"
  export STAGE_NOTE_FILE=$STAGES_LOG_DIR/.$slug.note
  rm -f "$STAGE_NOTE_FILE" "$STAGE_NOTE_FILE.detail"
  STAGES_DEPTH=$((depth + 1))
  "$@" >"$log" 2>&1
  rc=$?
  STAGES_DEPTH=$depth
  local note="" line
  [ -f "$STAGE_NOTE_FILE" ] && note=": $(paste -sd ';' "$STAGE_NOTE_FILE" | sed 's/;/; /g')"
  if [ $rc -eq 0 ]; then
    passed+=("$name")
    _stages_line "ok     $name ($((SECONDS - t0)) s)$note"
  else
    failed+=("$name")
    _stages_line "FAILED $name ($((SECONDS - t0)) s)$note; its output: ${log#"$(pwd)/"}"
  fi
  if [ -f "$STAGE_NOTE_FILE.detail" ]; then
    while IFS= read -r line; do _stages_line "       $line"; done <"$STAGE_NOTE_FILE.detail"
  fi
  # What failed: the log without the build's progress, ctest's lines for
  # the tests that started and passed and apt's for the packages it
  # installed, its end.
  [ $rc -eq 0 ] || grep -v -E '^ *([0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec|Start +[0-9]+: .*|\[ *[0-9]+%\] .*|-- .*)$' "$log" |
    grep -v -E "$_stages_apt_lines" | grep -v '^[[:space:]]*$' | tail -n "${STAGES_FAIL_LINES:-150}" | while IFS= read -r line; do _stages_line "    $line"; done
  rm -f "$STAGE_NOTE_FILE" "$STAGE_NOTE_FILE.detail"
  if [ -n "$note_file" ]; then export STAGE_NOTE_FILE=$note_file; else unset STAGE_NOTE_FILE; fi
  return 0
}

run_ctest() {
  local dir=$1; shift
  (cd "$dir" && "$@" ctest --output-on-failure -j"${jobs:-2}") | tee "$dir/ctest-output.txt"
  local rc=${PIPESTATUS[0]} counts skipped
  counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\2 tests, \1 failed/p' \
    "$dir/ctest-output.txt" | tail -1)
  skipped=$(grep -c -E '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$dir/ctest-output.txt")
  [ "$skipped" -gt 0 ] && counts+=", $skipped skipped"
  [ -n "$counts" ] && stage_note "$counts"
  # A skipped GoogleTest case says why on the line after "Skipped".
  if [ "$skipped" -gt 0 ] && [ -f "$dir/Testing/Temporary/LastTest.log" ]; then
    awk '/^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name) }
         want && NF { if (!($0 in names)) order[++n] = $0; names[$0] = names[$0] (names[$0] ? ", " : "") name
                      count[$0]++; want = 0 }
         /: Skipped$/ { want = 1 }
         END { for (i = 1; i <= n; ++i) print count[order[i]] " skipped, " order[i] ": " names[order[i]] }' \
      "$dir/Testing/Temporary/LastTest.log" |
      while IFS= read -r line; do stage_detail "$line"; done
  fi
  return "$rc"
}

stages_summary() {
  local s
  echo
  for s in "${failed[@]}"; do echo "FAILED: $s"; done
  echo "$1: ${#passed[@]} passed, ${#failed[@]} failed"
  [ "$STAGES_DEPTH" -eq 0 ] && echo "each stage's whole output: ${STAGES_LOG_DIR#"$(pwd)/"}/"
  [ ${#failed[@]} -eq 0 ]
}
