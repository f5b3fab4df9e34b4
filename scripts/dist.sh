#!/usr/bin/env bash
# make dist: the release archives of the panel and the PC plug-ins.
#
#   dist/<project>-<version>-panel-plugins.tar.gz
#   dist/<project>-<version>-pc-plugins.zip   (.tar.gz when zip is missing)
#
# Each holds plugins/, the headers of the entry contract and the codes
# (include/macro/), the documentation (doc/), INSTALL-ON-PANEL.txt and a
# MANIFEST with the version, the commit and every file's size and SHA-256.
# The plug-ins are built with their presets (the `plugins` target only) and
# taken from `cmake --install`. The archives are deterministic: sorted,
# owner root, every time stamp the commit's.
#
#   scripts/dist.sh [panel] [pc]      (both unless named)
set -euo pipefail
cd "$(dirname "$0")/.."

project=$(sed -nE 's/^project\(([A-Za-z0-9_]+) VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
version=$(sed -nE 's/^project\(([A-Za-z0-9_]+) VERSION ([0-9.]+).*/\2/p' CMakeLists.txt)
if [ -z "$project" ] || [ -z "$version" ]; then
  echo "dist: no project(NAME VERSION x.y.z) line in CMakeLists.txt" >&2
  exit 1
fi
commit=$(git rev-parse HEAD)
git diff --quiet HEAD -- 2>/dev/null || commit="$commit (with uncommitted changes)"
epoch=$(git log -1 --format=%ct)
stamp=$(date -u -d "@$epoch" +%Y%m%d%H%M.%S)

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(panel pc)

stage_root=$(mktemp -d)
trap 'rm -rf "$stage_root"' EXIT
mkdir -p dist

for preset in "${presets[@]}"; do
  case $preset in
    panel) what="panel plug-ins (32-bit ARM Linux, arm-linux-gnueabihf)"; ext=so ;;
    pc) what="PC plug-ins (32-bit Windows DLLs, i686-w64-mingw32)"; ext=dll ;;
    *) echo "dist: no such target: $preset (panel or pc)" >&2; exit 2 ;;
  esac
  echo "=== dist: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target plugins

  name="$project-$version-$preset-plugins"
  prefix="$stage_root/prefix-$preset"
  for component in plugins headers doc; do
    cmake --install "build/$preset" --prefix "$prefix" --component "$component" >/dev/null
  done
  dir="$stage_root/$name"
  mkdir -p "$dir"
  mv "$prefix/lib/panelsim/plugins" "$dir/plugins"
  mv "$prefix/include" "$dir/include"
  mv "$prefix/share/doc/$project" "$dir/doc"
  count=$(find "$dir/plugins" -name "*.$ext" | wc -l)
  if [ "$count" -eq 0 ]; then
    echo "dist: no plug-ins installed for $preset" >&2
    exit 1
  fi

  sed -e "s/@NAME@/$name/g" -e "s/@EXT@/$ext/g" -e "s/@VERSION@/$version/g" \
      scripts/INSTALL-ON-PANEL.txt.in >"$dir/INSTALL-ON-PANEL.txt"

  {
    echo "# $project $version: $what"
    echo "# version: $version"
    echo "# commit: $commit"
    echo "# target: $preset"
    echo "# One line per file: size in bytes, SHA-256, path. Check with"
    echo "#   grep -v '^#' MANIFEST | awk '{print \$2 \"  \" \$3}' | sha256sum -c"
    (cd "$dir" && find . -type f ! -name MANIFEST | sed 's|^\./||' | LC_ALL=C sort |
       while read -r f; do
         printf '%s %s %s\n' "$(stat -c %s "$f")" "$(sha256sum <"$f" | cut -d' ' -f1)" "$f"
       done)
  } >"$dir/MANIFEST"

  find "$dir" -exec touch -h -t "$stamp" {} +
  if [ "$preset" = pc ] && command -v zip >/dev/null; then
    out="dist/$name.zip"
    rm -f "$out"
    out_path="$PWD/$out"
    (cd "$stage_root" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q -D "$out_path" -@)
  else
    out="dist/$name.tar.gz"
    tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
        --mode='u+rw,go+r,go-w' -C "$stage_root" -cf - "$name" | gzip -n -9 >"$out"
  fi
  echo "dist: $out ($count plug-ins)"
done
