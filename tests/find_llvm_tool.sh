# Sourced by the checks that read other systems' binaries: llvm_tool NAME
# prints the path of LLVM's NAME, plain or versioned (Debian: llvm).
llvm_tool() {
  local t
  for t in "$1" "$1-16" "$1-15" "$1-14"; do
    if command -v "$t" >/dev/null 2>&1; then command -v "$t"; return 0; fi
  done
  echo "$1 not found (Debian: llvm)" >&2
  return 1
}
