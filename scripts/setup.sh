#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine, through apt-get:
# as root, or through sudo when sudo asks for no password. ccache and
# Google Benchmark are installed too when they can be; the build goes on
# without them (without ccache it compiles everything itself, without
# Google Benchmark it leaves the benchmarks out). Whoever cannot install
# (not root, and no sudo, or a sudo that would ask for a password) is told
# what is missing and the command that installs it; set-up then fails only
# when something the build needs is missing. Another package manager
# holding the package lock is waited for.
#
# The build uses g++. To build with Clang 19 as well, install `clang-19` and
# configure a folder of its own with -DCMAKE_CXX_COMPILER=clang++-19 (see
# README.md, "By hand").
set -euo pipefail

# Where the headers are looked for. Only the script's test points it
# elsewhere.
include_root=${SETUP_INCLUDE_ROOT:-/usr/include}
# A held package lock is waited for in steps of this many seconds, at most
# this many steps (10 minutes in all).
lock_step_s=5
lock_steps=120

say() { printf 'setup: %s\n' "$*" >&2; }

# What the build needs, and what it only uses when present.
required=()
command -v cmake > /dev/null || required+=(cmake)
command -v ninja > /dev/null || required+=(ninja-build)
command -v g++ > /dev/null || required+=(g++)
command -v node > /dev/null || required+=(nodejs)
[ -f "$include_root/gtest/gtest.h" ] || required+=(libgtest-dev libgmock-dev)
[ -f "$include_root/zlib.h" ] || required+=(zlib1g-dev)
optional=()
command -v ccache > /dev/null || optional+=(ccache)
[ -f "$include_root/benchmark/benchmark.h" ] || optional+=(libbenchmark-dev)

# What the build does without each optional package.
without() {
  local package
  for package in "$@"; do
    case $package in
      ccache) say "the build goes on without ccache" ;;
      libbenchmark-dev) say "the build goes on without libbenchmark-dev: the benchmarks are left out" ;;
    esac
  done
}

if [ ${#required[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ]; then exit 0; fi

# How apt-get is run: as root directly, else through a sudo that asks for
# no password; none when neither can be had.
as_root=()
can_install=false
cannot="no apt-get here"
if command -v apt-get > /dev/null; then
  cannot="not root, and no sudo that runs without a password"
  if [ "$(id -u)" -eq 0 ]; then
    can_install=true
  elif command -v sudo > /dev/null && sudo -n true 2> /dev/null; then
    as_root=(sudo -n)
    can_install=true
  fi
fi

# Runs apt-get with the given arguments. While another package manager
# holds the package lock (status 100, "Could not get lock"), waits a step
# and tries again, saying so once; past the last step its failure stands.
apt() {
  local steps=0 status out
  while :; do
    status=0
    out=$("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>&1) || status=$?
    if [ "$status" -eq 100 ] && [[ $out == *"Could not get lock"* ]] && [ "$steps" -lt "$lock_steps" ]; then
      [ "$steps" -gt 0 ] || say "another package manager holds the package lock; waiting for it (at most $((lock_steps * lock_step_s)) s)"
      steps=$((steps + 1))
      sleep "$lock_step_s"
      continue
    fi
    [ -z "$out" ] || printf '%s\n' "$out" >&2
    [ "$steps" -eq 0 ] || [ "$status" -ne 0 ] || say "the package lock is free; went on after $((steps * lock_step_s)) s"
    return "$status"
  done
}

if ! $can_install; then
  missing=("${required[@]}" "${optional[@]}")
  say "cannot install packages here ($cannot)"
  say "missing: ${missing[*]}"
  say "to install them, as root: apt-get install -y ${missing[*]}"
  if [ ${#required[@]} -gt 0 ]; then
    say "the build needs: ${required[*]}"
    exit 1
  fi
  without "${optional[@]}"
  exit 0
fi

if ! apt update -qq; then
  say "apt-get update failed"
  [ ${#required[@]} -eq 0 ] || exit 1
  without "${optional[@]}"
  exit 0
fi
if [ ${#required[@]} -gt 0 ] && ! apt install -y -qq "${required[@]}"; then
  say "could not install what the build needs: ${required[*]}"
  say "to install them, as root: apt-get install -y ${required[*]}"
  exit 1
fi
# One at a time: one that cannot be installed keeps no other out.
for package in "${optional[@]}"; do
  if ! apt install -y -qq "$package"; then
    say "could not install $package"
    without "$package"
  fi
done
exit 0
