#!/usr/bin/env bash
# scripts/setup.sh, run.sh and test.sh on machines made of stand-in
# commands. Each case gets a folder of its own whose `bin` is the whole PATH:
# stand-ins of id, sudo, apt-get, sleep and the build's tools, and links to
# the few real programs the scripts run (bash, env, dirname, nproc, true); the
# headers are looked for in an include folder of its own. The stand-in
# apt-get "installs" a package by making its command or header; while the
# package lock is held it answers as apt-get does ("Could not get lock",
# status 100). `sleep` only moves a clock kept in a file, which apt-get
# reads: a lock held for 20 s is waited for at the steps the script sleeps,
# without waiting.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  printf 'FAIL %s: %s\n' "$case_name" "$*"
  failures=$((failures + 1))
}

# The stand-ins. Each finds its machine in STAND_IN_ROOT and notes its runs
# in "$STAND_IN_ROOT/calls".
templates="$work/templates"
mkdir -p "$templates"
cat > "$templates/id" <<'EOF'
#!/bin/sh
echo "id $*" >> "$STAND_IN_ROOT/calls"
read -r uid < "$STAND_IN_ROOT/uid"
echo "$uid"
EOF
# A sudo that would ask for a password.
cat > "$templates/sudo-asks" <<'EOF'
#!/bin/sh
echo "sudo $*" >> "$STAND_IN_ROOT/calls"
echo "sudo: a password is required" >&2
exit 1
EOF
# A sudo that asks for none.
cat > "$templates/sudo-free" <<'EOF'
#!/bin/sh
echo "sudo $*" >> "$STAND_IN_ROOT/calls"
[ "$1" = -n ] && shift
exec "$@"
EOF
cat > "$templates/sleep" <<'EOF'
#!/bin/sh
read -r t < "$STAND_IN_ROOT/clock"
echo $((t + $1)) > "$STAND_IN_ROOT/clock"
EOF
# Installs one package named in "$STAND_IN_ROOT/packages": each of its files
# becomes the stand-in of that name in "$STAND_IN_ROOT/given" or, without
# one, a command that notes its runs.
cat > "$templates/install" <<'EOF'
#!/bin/sh
found=
while read -r package file; do
  [ "$package" = "$1" ] || continue
  found=1
  if [ -f "$STAND_IN_ROOT/given/${file##*/}" ]; then
    "$CP" "$STAND_IN_ROOT/given/${file##*/}" "$STAND_IN_ROOT/$file"
  else
    printf '#!/bin/sh\necho "%s ran $*" >> "$STAND_IN_ROOT/calls"\n' "$package" > "$STAND_IN_ROOT/$file"
  fi
  "$CHMOD" +x "$STAND_IN_ROOT/$file"
done < "$STAND_IN_ROOT/packages"
[ -n "$found" ] && exit 0
echo "E: Unable to locate package $1" >&2
exit 100
EOF
# The lock is held while the clock is below "$STAND_IN_ROOT/held".
cat > "$templates/apt-get" <<'EOF'
#!/bin/sh
read -r t < "$STAND_IN_ROOT/clock"
read -r held < "$STAND_IN_ROOT/held"
echo "apt-get $* (DEBIAN_FRONTEND=$DEBIAN_FRONTEND) at $t" >> "$STAND_IN_ROOT/calls"
if [ "$t" -lt "$held" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
[ "$1" = install ] || exit 0
for package in "$@"; do
  case $package in
    -*|install) ;;
    *) "$STAND_IN_ROOT/install" "$package" || exit 100 ;;
  esac
done
EOF
# The build tools as run.sh and test.sh meet them: ninja makes a program
# that says it started.
cat > "$templates/cmake" <<'EOF'
#!/bin/sh
echo "cmake $*" >> "$STAND_IN_ROOT/calls"
EOF
cat > "$templates/ninja" <<'EOF'
#!/bin/sh
echo "ninja $*" >> "$STAND_IN_ROOT/calls"
[ "$1" = -C ] && "$MKDIR" -p "$2"
"$MKDIR" -p build-run/app/Resources
printf '#!/bin/sh\necho "program started"\n' > build-run/app/orvalis-duvuduz
"$CHMOD" +x build-run/app/orvalis-duvuduz
EOF
# ctest fails in the build folders named in the machine's ctest-fails-in.
cat > "$templates/ctest" <<'EOF'
#!/bin/sh
echo "ctest $* (in ${PWD##*/})" >> "$STAND_IN_ROOT/calls"
[ -f "$STAND_IN_ROOT/ctest-fails-in" ] || exit 0
while read -r folder; do [ "$folder" = "${PWD##*/}" ] && exit 8; done < "$STAND_IN_ROOT/ctest-fails-in"
exit 0
EOF
export CHMOD CP MKDIR
CHMOD=$(command -v chmod)
CP=$(command -v cp)
MKDIR=$(command -v mkdir)

# The packages the stand-in apt-get knows, and the file each gives.
packages="cmake bin/cmake
cmake bin/ctest
ninja-build bin/ninja
g++ bin/g++
nodejs bin/node
ccache bin/ccache
libgtest-dev include/gtest/gtest.h
libgmock-dev include/gmock/gmock.h
libbenchmark-dev include/benchmark/benchmark.h
zlib1g-dev include/zlib.h"
all_but_ccache=(cmake ninja-build g++ nodejs libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev)
needed_but_cmake=(ninja-build g++ nodejs libgtest-dev libgmock-dev zlib1g-dev)

# machine UID SUDO LOCK_S PRESENT...: a fresh machine for the case. SUDO is
# none, asks or free; the package lock is held until the clock reads LOCK_S
# seconds (0: not held; forever); PRESENT are the packages installed.
machine() {
  root="$work/m$((++machines))"
  bin="$root/bin"
  mkdir -p "$bin" "$root/include/gtest" "$root/include/gmock" "$root/include/benchmark"
  echo "$1" > "$root/uid"
  echo 0 > "$root/clock"
  if [ "$3" = forever ]; then echo 999999999 > "$root/held"; else echo "$3" > "$root/held"; fi
  : > "$root/calls"
  echo "$packages" > "$root/packages"
  local program
  for program in bash env dirname nproc true; do ln -s "$(type -P "$program")" "$bin/$program"; done
  cp "$templates/id" "$templates/sleep" "$templates/apt-get" "$bin/"
  cp "$templates/install" "$root/"
  chmod +x "$root/install"
  mkdir -p "$root/given"
  cp "$templates/cmake" "$templates/ninja" "$templates/ctest" "$root/given/"
  [ "$2" = none ] || cp "$templates/sudo-$2" "$bin/sudo"
  chmod +x "$bin"/*
  shift 3
  for program in "$@"; do STAND_IN_ROOT=$root "$root/install" "$program"; done
}
machines=0

# The stand-in apt-get cannot find PACKAGE.
not_installable() {
  grep -v "^$1 " "$root/packages" > "$root/packages.new"
  mv "$root/packages.new" "$root/packages"
}

# run_script PATH: runs a script on the case's machine; sets status and out.
run_script() {
  out=$(PATH="$bin" STAND_IN_ROOT="$root" SETUP_INCLUDE_ROOT="$root/include" "$bin/bash" "$1" 2>&1)
  status=$?
}
set_up() { run_script "$here/setup.sh"; }

expect_status() {
  if [ "$1" = nonzero ]; then
    [ "$status" -ne 0 ] || fail "status 0, expected a failure; said: $out"
  else
    [ "$status" -eq "$1" ] || fail "status $status, expected $1; said: $out"
  fi
}
expect_said() { [[ $out == *"$1"* ]] || fail "did not say \"$1\"; said: $out"; }
expect_not_said() { [[ $out != *"$1"* ]] || fail "said \"$1\": $out"; }
expect_call() { grep -qF -- "$1" "$root/calls" || fail "no call \"$1\"; calls: $(cat "$root/calls")"; }
expect_no_call() { ! grep -qF -- "$1" "$root/calls" || fail "a call \"$1\"; calls: $(cat "$root/calls")"; }
expect_clock() { [ "$(cat "$root/clock")" = "$1" ] || fail "clock at $(cat "$root/clock") s, expected $1 s"; }
expect_installed() { [ -x "$root/$1" ] || fail "$1 not installed"; }

# --- Who cannot install ------------------------------------------------------

# Every tool the build needs but ccache, as a user without sudo: set-up
# goes on, says what is missing and how to install it, and installs
# nothing.
for sudo_kind in none asks; do
  case_name="no ccache, not root, sudo $sudo_kind"
  machine 1000 "$sudo_kind" 0 "${all_but_ccache[@]}"
  set_up
  expect_status 0
  expect_said "missing: ccache"
  expect_said "as root: apt-get install -y ccache"
  expect_said "the build goes on without ccache"
  expect_no_call "apt-get"
  [ "$sudo_kind" = none ] || expect_call "sudo -n true"
done

# cmake (and ccache) missing, as a user without sudo: set-up fails, naming
# the package and the command.
for sudo_kind in none asks; do
  case_name="no cmake, not root, sudo $sudo_kind"
  machine 1000 "$sudo_kind" 0 "${needed_but_cmake[@]}" libbenchmark-dev
  set_up
  expect_status nonzero
  expect_said "the build needs: cmake"
  expect_said "as root: apt-get install -y cmake ccache"
  expect_not_said "goes on"
  expect_no_call "apt-get"
done

# Missing headers are missing packages too; without Google Benchmark's the
# build goes on.
case_name="no headers, not root, no sudo"
machine 1000 none 0 cmake ninja-build g++ nodejs ccache
set_up
expect_status nonzero
expect_said "the build needs: libgtest-dev libgmock-dev zlib1g-dev"
expect_said "as root: apt-get install -y libgtest-dev libgmock-dev zlib1g-dev libbenchmark-dev"
case_name="no benchmark headers, not root, no sudo"
machine 1000 none 0 "${all_but_ccache[@]}" ccache
rm "$root/include/benchmark/benchmark.h"
set_up
expect_status 0
expect_said "as root: apt-get install -y libbenchmark-dev"
expect_said "the build goes on without libbenchmark-dev: the benchmarks are left out"

# Root on a system without apt-get is told the same.
case_name="root, no apt-get"
machine 0 none 0 "${needed_but_cmake[@]}" libbenchmark-dev ccache
rm "$bin/apt-get"
set_up
expect_status nonzero
expect_said "cannot install packages here (no apt-get here)"
expect_said "the build needs: cmake"

# --- Who can install ---------------------------------------------------------

# Nothing missing: nothing is said or run.
case_name="nothing missing"
machine 1000 none 0 "${all_but_ccache[@]}" ccache
set_up
expect_status 0
[ -z "$out" ] || fail "said: $out"
[ ! -s "$root/calls" ] || fail "calls: $(cat "$root/calls")"

# Through a sudo that asks for no password, ccache alone is installed.
case_name="no ccache, sudo free"
machine 1000 free 0 "${all_but_ccache[@]}"
set_up
expect_status 0
expect_call "sudo -n env DEBIAN_FRONTEND=noninteractive apt-get update"
expect_call "apt-get install -y -qq ccache (DEBIAN_FRONTEND=noninteractive)"
expect_installed bin/ccache

# As root on a fresh machine: everything is installed, what the build needs
# first.
case_name="root, fresh machine"
machine 0 none 0
set_up
expect_status 0
expect_call "apt-get install -y -qq cmake ninja-build g++ nodejs libgtest-dev libgmock-dev zlib1g-dev ("
expect_call "apt-get install -y -qq ccache ("
expect_call "apt-get install -y -qq libbenchmark-dev ("
expect_no_call "sudo"
for file in bin/cmake bin/ninja bin/g++ bin/node bin/ccache include/gtest/gtest.h include/zlib.h \
  include/benchmark/benchmark.h; do
  expect_installed "$file"
done

# A ccache that cannot be installed fails nothing, and keeps Google
# Benchmark out of nothing.
case_name="root, ccache not installable"
machine 0 none 0 "${needed_but_cmake[@]}" cmake
not_installable ccache
set_up
expect_status 0
expect_said "Unable to locate package ccache"
expect_said "could not install ccache"
expect_said "the build goes on without ccache"
expect_installed include/benchmark/benchmark.h

# A package the build needs that cannot be installed fails set-up.
case_name="root, cmake not installable"
machine 0 none 0 "${needed_but_cmake[@]}" libbenchmark-dev
not_installable cmake
set_up
expect_status nonzero
expect_said "could not install what the build needs: cmake"
expect_not_said "waiting"
expect_clock 0

# --- A held package lock -----------------------------------------------------

# Held for 20 s: set-up says once that it waits, waits until the lock is
# free, and goes on.
case_name="lock held 20 s"
machine 0 none 20 "${needed_but_cmake[@]}" libbenchmark-dev
set_up
expect_status 0
expect_said "another package manager holds the package lock; waiting for it"
expect_said "went on after 20 s"
expect_clock 20
expect_call "apt-get update -qq (DEBIAN_FRONTEND=noninteractive) at 20"
expect_call "apt-get install -y -qq cmake (DEBIAN_FRONTEND=noninteractive) at 20"
expect_installed bin/cmake
[ "$(grep -c "waiting for it" <<< "$out")" -eq 1 ] || fail "said more than once that it waits: $out"

# Taken again between update and install: waited for again.
case_name="lock taken again before the install"
machine 0 none 0 "${needed_but_cmake[@]}" libbenchmark-dev
mv "$bin/apt-get" "$root/apt-get.real"
printf '%s\n' '#!/bin/sh' \
  'read -r held < "$STAND_IN_ROOT/held"' \
  '[ "$1" = install ] && [ "$held" = 0 ] && echo 15 > "$STAND_IN_ROOT/held"' \
  'exec "$STAND_IN_ROOT/apt-get.real" "$@"' > "$bin/apt-get"
chmod +x "$bin/apt-get"
set_up
expect_status 0
expect_clock 15
expect_call "apt-get install -y -qq cmake (DEBIAN_FRONTEND=noninteractive) at 15"
expect_installed bin/cmake

# Held past the last step: the lock's failure stands, nothing is installed.
case_name="lock held for ever"
machine 0 none forever "${needed_but_cmake[@]}" libbenchmark-dev
set_up
expect_status nonzero
expect_said "Could not get lock"
expect_said "apt-get update failed"
expect_clock 600
expect_no_call "apt-get install"

# --- run.sh and test.sh on such machines -------------------------------------

# The scripts in a checkout of their own.
checkout() {
  tree="$root/tree"
  mkdir -p "$tree/scripts"
  cp "$here/setup.sh" "$here/run.sh" "$here/test.sh" "$tree/scripts/"
}

for script in run.sh test.sh; do
  # Not root, no sudo, no ccache: set-up lets the build go on.
  case_name="$script, no ccache, not root, no sudo"
  machine 1000 none 0 "${all_but_ccache[@]}"
  checkout
  run_script "$tree/scripts/$script"
  expect_status 0
  expect_said "the build goes on without ccache"
  expect_call "ninja -C build"
  if [ "$script" = run.sh ]; then expect_said "program started"; else expect_call "ctest"; fi

  # Root on a fresh machine: set-up installs, then the build goes on.
  case_name="$script, root, fresh machine"
  machine 0 none 0
  checkout
  run_script "$tree/scripts/$script"
  expect_status 0
  expect_call "apt-get install -y -qq cmake"
  expect_call "ninja -C build"
  if [ "$script" = run.sh ]; then expect_said "program started"; else expect_call "ctest"; fi

  # Not root, no sudo, cmake missing: it stops at set-up, nothing built.
  case_name="$script, no cmake, not root, no sudo"
  machine 1000 none 0 "${needed_but_cmake[@]}" libbenchmark-dev
  checkout
  run_script "$tree/scripts/$script"
  expect_status nonzero
  expect_said "the build needs: cmake"
  expect_no_call "ninja"
done

# A failing half of test.sh hides nothing of the other: both run, the
# status is not 0, and the last line names the half that failed.
for failing in build build-sanitize "build build-sanitize"; do
  case_name="test.sh, tests failing in $failing"
  machine 1000 none 0 "${all_but_ccache[@]}" ccache
  checkout
  for folder in $failing; do echo "$folder" >> "$root/ctest-fails-in"; done
  run_script "$tree/scripts/test.sh"
  expect_status nonzero
  expect_call "(in build)"
  expect_call "(in build-sanitize)"
  case $failing in
    build) expect_said "failed: plain (build/)"; expect_not_said "sanitizer (build-sanitize/)" ;;
    build-sanitize) expect_said "failed: sanitizer (build-sanitize/)"; expect_not_said "plain (build/)" ;;
    *) expect_said "failed: plain (build/) and sanitizer (build-sanitize/)" ;;
  esac
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "every set-up case passed"
