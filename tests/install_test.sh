#!/usr/bin/env bash
# `cmake --install` into a DESTDIR at a prefix of its own: the program, its data, the manual
# page, the desktop entry, the icons, the AppStream metadata, the README and the licence are
# installed; the desktop entry passes desktop-file-validate and offers only MIME types the shared
# MIME database knows, the same the metadata names; the metadata passes appstreamcli validate; the
# manual page formats without warnings, lists the options --help lists and keeps its examples'
# quotes; and the installed program, started elsewhere, finds its data, modules and soundfont
# and runs.
# Usage: install_test.sh BUILD_DIR WORK_DIR (exit 77: skipped, the reason printed)
set -euo pipefail
build=$(realpath "$1")
work=$2
for tool in desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work/elsewhere"
# KAVO's state (where it was, the settings) stays in the test's own directory.
export XDG_STATE_HOME="$(realpath "$work")/state"
work=$(realpath "$work")
root=$work/root
prefix=/opt/kavo-test
DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$work/install.log"
top=$root$prefix
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

for file in bin/kavo share/kavo/KAVO.CFG share/kavo/KAVOMIDI.KMD share/man/man1/kavo.1 \
  share/applications/kavo.desktop share/icons/hicolor/scalable/apps/kavo.svg \
  share/metainfo/org.kavo.kavo.metainfo.xml share/doc/kavo/README.md share/doc/kavo/LICENSE; do
  [ -f "$top/$file" ] || fail "not installed: $file"
done
for size in 16 24 32 48 64 128 256; do
  icon=$top/share/icons/hicolor/${size}x${size}/apps/kavo.png
  [ -f "$icon" ] || { fail "no ${size}x${size} icon"; continue; }
  # The PNG's own size: width and height are the IHDR's first two words.
  read -r w h < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "the ${size}x${size} icon is ${w}x${h}"
done

echo "--- desktop-file-validate"
desktop-file-validate "$top/share/applications/kavo.desktop" || fail "desktop entry invalid"
grep -qx 'Exec=kavo %F' "$top/share/applications/kavo.desktop" || fail "Exec does not pass files"
mime_types=$(sed -n 's/^MimeType=//p' "$top/share/applications/kavo.desktop" | tr ';' '\n' |
  sed '/^$/d' | sort)
database=/usr/share/mime/packages/freedesktop.org.xml
if [ -f "$database" ]; then
  for type in $mime_types; do
    grep -q "<mime-type type=\"$type\"\|<alias type=\"$type\"" "$database" ||
      fail "the shared MIME database has no $type"
  done
fi

echo "--- appstreamcli validate"
metainfo=$top/share/metainfo/org.kavo.kavo.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "AppStream metadata invalid"
[ "$(sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1:p' "$metainfo" | sort)" = "$mime_types" ] ||
  fail "the AppStream metadata and the desktop entry name different MIME types"

echo "--- man -l"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$top/share/man/man1/kavo.1" \
  >"$work/man.txt" 2>"$work/man.err" || fail "man -l failed"
cat "$work/man.err"
[ -s "$work/man.err" ] && fail "the manual page has warnings"
for section in NAME SYNOPSIS OPTIONS KEYS FILES "EXIT STATUS"; do
  grep -qx "$section" "$work/man.txt" || fail "the manual page has no $section"
done
# Options as --help lists them (two blanks, then the option) and as the manual page's OPTIONS
# section tags them (formatted wide, so that no option name is broken).
"$top/bin/kavo" --help | sed -nE 's/^  (-h, )?(--[a-z][a-z-]*).*/\2/p' | sort -u >"$work/help.options"
LC_ALL=C.UTF-8 MANWIDTH=250 man -E UTF-8 -l "$top/share/man/man1/kavo.1" 2>/dev/null >"$work/man.wide"
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/man.wide" |
  sed -nE 's/^       (-h, )?(--[a-z][a-z-]*).*/\2/p' | sort -u >"$work/man.options"
[ -s "$work/help.options" ] || fail "no options in --help"
diff "$work/help.options" "$work/man.options" >"$work/options.diff" ||
  fail "options of --help (<) and of the manual page (>) differ: $(tr '\n' ' ' <"$work/options.diff")"
# A script in an example is one argument: it keeps its quotes.
sed -n '/^EXAMPLES$/,/^[A-Z]/p' "$work/man.wide" | grep -e '--script ' | grep -v -e '--script "' &&
  fail "an example's script lost its quotes"

echo "--- the installed program, started elsewhere"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
status=0
(cd "$work/elsewhere" && "$top/bin/kavo" --headless --drive "C=$work/elsewhere" \
  --script "wait 112; shot $work/installed.png") >"$work/run.out" 2>&1 || status=$?
cat "$work/run.out"
[ "$status" -eq 2 ] || fail "the installed program ended with $status, not 2 (its script ran out)"
[ -s "$work/installed.png" ] || fail "no screenshot from the installed program"
grep -q "start-up failed\|soundfont" "$work/run.out" && fail "the installed program missed its data"
"$top/bin/kavo" --version || fail "--version"

echo "--- a video by the installed program, through its installed encoder module"
module=$(find "$top" -name kavo-video.so)
cp "$top/share/kavo/KIRAKIRA.MID" "$work/elsewhere/"
[ -n "$module" ] || fail "not installed: the video encoder module kavo-video.so"
(cd "$work/elsewhere" && LD_DEBUG=files "$top/bin/kavo" --video "$work/installed.mp4" \
  --video-length 1 --drive "C=$work/elsewhere" "$work/elsewhere") >"$work/video.out" 2>&1 ||
  true
[ -s "$work/installed.mp4" ] || { cat "$work/video.out"; fail "no video from the installed program"; }
[ -z "$module" ] || grep -q "calling init: $module" "$work/video.out" ||
  fail "the installed program did not load its own encoder module"
exit $failed
