#!/usr/bin/env bash
# Builds the Debian package from a build directory whose default target is built
# (cpack -G DEB) and inspects it without installing it: the program, a manual
# page per top-level command that lints clean and describes every sub-command,
# the completion scripts in their standard places and equal to what the packaged
# program prints, and a Depends line naming the package of every shared library
# the program links, and no desktop package among its recommendations.
#
#   tests/package/check_deb.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d "$build/package-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if [ ! -f "$build/docs/generated/stamp" ]; then
  echo "the manual pages are not generated: build the default target of $build first" >&2
  exit 1
fi
cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb, found: ${debs[*]}" >&2; exit 1; }
deb="${debs[0]}"
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' > "$work/contents"
dpkg-deb -x "$deb" "$work/root"
velmora="$work/root/usr/bin/velmora"
[ -x "$velmora" ] || fail "no executable /usr/bin/velmora"
grep -qx '/usr/bin/velmora-sandbox' "$work/contents" && fail "the package holds velmora-sandbox"
"$velmora" version | grep -q '"version"' || fail "the packaged velmora does not run"

# The top-level commands, as the packaged program's help lists them.
commands_of() {
  "$velmora" "$@" --help | awk '/^Available Commands:/{on=1; next} on && /^$/{on=0} on {print $1}'
}
mapfile -t groups < <(commands_of | grep -vx help)
[ ${#groups[@]} -ge 10 ] || fail "help lists only ${#groups[@]} commands"
for page in velmora "${groups[@]/#/velmora-}"; do
  path="/usr/share/man/man1/$page.1.gz"
  if ! grep -qx "$path" "$work/contents"; then
    fail "no manual page $path"
    continue
  fi
  warnings="$(zcat "$work/root$path" | groff -man -ww -z 2>&1)"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
# Every sub-command of a group, at any depth, has its section on the group's page.
check_tree() {
  local page="$1"; shift
  local sub
  for sub in $(commands_of "$@" | grep -vx help); do
    # The page writes every "-" of a command line as "\-"; the use line goes on after a blank.
    local heading=".SS \"velmora $* $sub "
    zcat "$work/root/usr/share/man/man1/$page.1.gz" | grep -qF -- "${heading//-/\\-}" ||
      fail "$page.1 has no section for: velmora $* $sub"
    check_tree "$page" "$@" "$sub"
  done
}
for group in "${groups[@]}"; do check_tree "velmora-$group" "$group"; done

# The completion scripts, where bash-completion, zsh and fish look for them.
declare -A scripts=(
  [bash]=/usr/share/bash-completion/completions/velmora
  [zsh]=/usr/share/zsh/vendor-completions/_velmora
  [fish]=/usr/share/fish/vendor_completions.d/velmora.fish
)
for shell in bash zsh fish; do
  path="${scripts[$shell]}"
  if ! grep -qx "$path" "$work/contents"; then
    fail "no $shell completion at $path"
  elif ! cmp -s "$work/root$path" <("$velmora" completion "$shell"); then
    fail "$path differs from: velmora completion $shell"
  fi
done

# Every shared library the program links (its own NEEDED entries, as the loader
# finds them) belongs to a package that Depends names.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
declare -A named=()
IFS=',' read -ra entries <<< "$depends"
for entry in "${entries[@]}"; do
  read -r name _ <<< "$entry"
  named[${name%%:*}]=1
done
mapfile -t needed < <(objdump -p "$velmora" | awk '$1 == "NEEDED" {print $2}')
[ ${#needed[@]} -gt 0 ] || fail "objdump finds no NEEDED entry in velmora"
declare -A located=()
while read -r library _ path _; do located[$library]="$path"; done < <(ldd "$velmora")
paths=()
for library in "${needed[@]}"; do
  path="${located[$library]:-}"
  [ -n "$path" ] || { fail "the loader does not find $library"; continue; }
  # Debian's merged /usr: dpkg knows a library under one of the two names.
  paths+=("$path" "${path/#\/usr\/lib/\/lib}" "${path/#\/lib/\/usr\/lib}")
done
declare -A owners=()
while IFS= read -r line; do
  owner="${line%%: *}"
  owners[${line##*/}]+="${owner%%:*} "
done < <(dpkg -S "${paths[@]}" 2>/dev/null || true)
for library in "${needed[@]}"; do
  found=""
  for owner in ${owners[$library]:-}; do
    [ -n "${named[$owner]:-}" ] && found="$owner"
  done
  if [ -z "${owners[$library]:-}" ]; then
    fail "no package owns $library"
  elif [ -z "$found" ]; then
    fail "$library comes from ${owners[$library]}which Depends does not name"
  fi
done
# A server installing the package with its recommendations gets no desktop packages.
recommends="$(dpkg-deb -f "$deb" Recommends)"
[ "$recommends" = "ca-certificates" ] || fail "Recommends is \"$recommends\", not ca-certificates alone"
for field in Maintainer Section Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the control file has no $field"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "the package holds velmora, ${#groups[@]} command pages, the completion scripts and its dependencies"
