#!/usr/bin/env bash
# Formats every C and C++ file git tracks with clang-format 14 and the
# .clang-format at the top of the tree.
#   scripts/format.sh          rewrites the files in place
#   scripts/format.sh --check  changes nothing; names each file that differs
#                              from the format and exits 1 (the `format` test)
# Other versions of clang-format lay out some code differently, so the format
# is clang-format 14's: Debian's clang-format package on bookworm, which
# scripts/install-deps.sh installs. CLANG_FORMAT names another binary.
set -euo pipefail
cd "$(dirname "$0")/.."

check=no
case "${1-}" in
  "") ;;
  --check) check=yes ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

install_hint="install it with scripts/install-deps.sh or: sudo apt-get install clang-format"
tool="${CLANG_FORMAT-}"
if [ -z "$tool" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null; then tool=$candidate; break; fi
  done
fi
if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
  echo "format: clang-format 14 is missing; $install_hint" >&2
  exit 2
fi
version=$("$tool" --version | sed -nE 's/.*clang-format version ([0-9]+)\..*/\1/p')
if [ "$version" != 14 ]; then
  echo "format: $tool is version ${version:-unknown}, the format is clang-format 14's;" \
       "$install_hint (or set CLANG_FORMAT to a clang-format 14)" >&2
  exit 2
fi

# Our own sources only: third-party code, if any is ever added to the tree,
# goes under a folder named third_party and keeps its own layout.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' ':!*third_party/*')
else
  mapfile -t files < <(find . -path ./build -prune -o -path ./dist -prune -o \
                         -path '*/third_party' -prune -o \
                         -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
                                    -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||' | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no C or C++ file found" >&2
  exit 2
fi

if [ "$check" = no ]; then
  "$tool" -i --style=file "${files[@]}"
  echo "format: ${#files[@]} files formatted with $tool"
  exit 0
fi

# --dry-run -Werror reports each place that differs as an error; one per file
# is enough to name the file and show where it starts.
if out=$("$tool" --dry-run -Werror --ferror-limit=1 --style=file "${files[@]}" 2>&1); then
  echo "format: ${#files[@]} files follow the format"
  exit 0
fi
printf '%s\n' "$out"
differ=$(printf '%s\n' "$out" | sed -nE 's/^([^:]+):[0-9]+:[0-9]+: error: .*/\1/p' | sort -u)
if [ -z "$differ" ]; then
  echo "format: $tool failed" >&2
  exit 2
fi
echo "format: these files differ from the format (scripts/format.sh rewrites them):"
printf '%s\n' "$differ" | sed 's/^/  /'
exit 1
