#!/bin/sh
# make install into a staging folder puts the three programs and the manual pages, English
# and Russian, where they belong, and make uninstall takes every one of them away again.
# Usage: install_test.sh SOURCE_ROOT RELEASE_DIR
set -eu
root=$1
release=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# -o: the programs are built already; install only copies them.
make -s -C "$root" -o release -o deps install DESTDIR="$stage" PREFIX=/usr RELEASE="$release" \
    >/dev/null 2>&1 || fail "make install"

expected="usr/bin/compiler usr/bin/compiler-small usr/bin/comrun
usr/share/man/man1/compiler.1 usr/share/man/man1/compiler-small.1 usr/share/man/man1/comrun.1
usr/share/man/ru/man1/compiler.1 usr/share/man/ru/man1/compiler-small.1
usr/share/man/ru/man1/comrun.1"
for f in $expected; do
    [ -f "$stage/$f" ] || fail "$f was not installed"
done
for f in compiler compiler-small comrun; do
    [ -x "$stage/usr/bin/$f" ] || fail "usr/bin/$f is not executable"
done
cmp -s "$root/docs/ru/comrun.1" "$stage/usr/share/man/ru/man1/comrun.1" ||
    fail "the Russian comrun page differs from docs/ru/comrun.1"

# Every page formats without a warning; the page of compiler-small is a link that man follows
# to the page of compiler in the same manual tree.
for top in usr/share/man usr/share/man/ru; do
    [ "$(cat "$stage/$top/man1/compiler-small.1")" = ".so man1/compiler.1" ] ||
        fail "$top/man1/compiler-small.1 is not a link to man1/compiler.1"
    if command -v groff >/dev/null 2>&1; then
        for page in compiler comrun; do
            out=$(groff -k -man -T utf8 -ww -z "$stage/$top/man1/$page.1" 2>&1) ||
                fail "groff failed on $top/man1/$page.1"
            [ -z "$out" ] || fail "groff warns on $top/man1/$page.1: $out"
        done
    fi
done

make -s -C "$root" uninstall DESTDIR="$stage" PREFIX=/usr >/dev/null 2>&1 || fail "make uninstall"
left=$(find "$stage" -type f)
[ -z "$left" ] || fail "make uninstall left: $left"
echo "install and uninstall: ok"
