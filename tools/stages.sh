# Sourced by the test scripts: their stages, each timed, and the summary.
#   stage NAME COMMAND...   runs one stage and notes whether it passed
#   stages_summary LABEL    one line per stage; fails if any stage failed
# STAGE_MARK (default ===) starts each stage's heading.
passed=()
failed=()

stage() {
  local name=$1; shift
  local t0=$SECONDS
  echo
  echo "${STAGE_MARK:-===} $name"
  if "$@"; then passed+=("$name"); else failed+=("$name"); fi
  echo "    ($((SECONDS - t0)) s)"
}

stages_summary() {
  local s
  echo
  echo "${STAGE_MARK:-===} $1 summary"
  for s in "${passed[@]}"; do echo "passed: $s"; done
  for s in "${failed[@]}"; do echo "FAILED: $s"; done
  echo "$1: ${#passed[@]} passed, ${#failed[@]} failed"
  [ ${#failed[@]} -eq 0 ]
}
