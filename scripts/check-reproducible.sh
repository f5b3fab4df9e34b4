#!/usr/bin/env bash
# Reproducible plug-ins: builds a few plug-ins of one preset (panel unless
# named) twice, from two copies of the source tree in two different
# temporary folders, and compares them byte for byte. The builds add debug
# information to the objects (-g; the plug-ins are stripped as always, and -g
# does not change the code), so that a path of the source or build folder
# that reached an object shows: the objects are compared too, and no file may
# hold either folder's path.
#
#   scripts/check-reproducible.sh [PRESET [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-panel}
shift || true
targets=("$@")
# Plug-ins of the panel build (and of every other): the scheduler, the PDU
# encoder with its shared code, and a chain worker.
[ ${#targets[@]} -gt 0 ] || targets=(srv_dispatch srv_encode_pdu link_encode_parts)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The files of the working tree that git knows or would add, so that what is
# checked is what is being built, committed or not.
mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard)
for copy in a/src "b/another folder/deeper/src"; do
  mkdir -p "$work/$copy"
  existing=()
  for f in "${files[@]}"; do [ -e "$f" ] && existing+=("$f"); done
  tar -cf - -- "${existing[@]}" | tar -xf - -C "$work/$copy"
  echo "=== reproducible: $preset build in $work/$copy"
  (cd "$work/$copy" && cmake --preset "$preset" -DMACRO_BUILD_TESTS=OFF \
       -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g >/dev/null &&
     cmake --build --preset "$preset" --target "${targets[@]}" >/dev/null)
done

case $preset in pc) ext=dll ;; *) ext=so ;; esac
a="$work/a/src/build/$preset"
b="$work/b/another folder/deeper/src/build/$preset"
status=0
compare() {  # the path below both build folders, what to call it
  if ! cmp -s "$a/$1" "$b/$1"; then
    echo "reproducible: $2 differs between the two builds"
    cmp "$a/$1" "$b/$1" | head -n 1 || true
    status=1
  elif grep -q -a -F -e "$work" "$a/$1"; then
    echo "reproducible: $2 holds the path of its build folder"
    status=1
  else
    return 0
  fi
  return 1
}
for t in "${targets[@]}"; do
  compare "plugins/$t.$ext" "$t.$ext" &&
    echo "reproducible: $t.$ext identical ($(sha256sum <"$a/plugins/$t.$ext" | cut -c1-16)...)"
done
objects=0
while IFS= read -r -d '' o; do
  compare "${o#"$a"/}" "${o#"$a"/}" || true
  objects=$((objects + 1))
done < <(find "$a" -name '*.o' -print0 -o -name '*.obj' -print0)
echo "reproducible: $objects objects compared"
[ "$objects" -gt 0 ] || status=1
exit $status
