#!/bin/sh
# Installs the built project into a temporary prefix, checks what the shared
# runtime exports, builds the four example hosts against it with find_package
# and again with pkg-config, and runs them: every depth written and read back
# by each reader, the pixels of the lossless ones checked, and the readers on
# a file ImageMagick writes, a 0-row file and a file cut inside its pixels.
# Usage: install_examples_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
# cmake --install writes its list of files into the build folder: the one of
# a real install, if any, is put back afterwards.
manifest=$build/install_manifest.txt
if [ -e "$manifest" ]; then cp "$manifest" "$work/manifest"; fi
restore() {
  if [ -e "$work/manifest" ]; then cp "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap restore EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }
# The lookup of the module is what some checks below are about.
unset BMP_TRANSLATOR_MODULE

cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$(sed -n 's/^libdir=\${prefix}\///p' "$prefix"/lib*/pkgconfig/bmptranslator.pc)
for f in bin/bmpx share/man/man1/bmpx.1 "$lib"/libbmptranslator.so "$lib"/libbmpwindow.so \
         "$lib"/libbmpruntime.so "$lib"/libbmpruntime.a "$lib"/cmake/BmpTranslator/BmpTranslatorConfig.cmake \
         "$lib"/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-bmptranslator.so \
         include/bmptranslator/translator/host/pixel_receptor.h include/bmptranslator/runtime/host.h \
         include/bmptranslator/bmpt.h include/bmptranslator/bmpt.hpp; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done

# Each Qt plugin the build made goes where that Qt looks for image formats.
for major in 6 5; do
  if [ -e "$build/qt$major/plugins/imageformats/libqbmptranslator.so" ]; then
    [ -e "$prefix/$lib/qt$major/plugins/imageformats/libqbmptranslator.so" ] ||
      fail "the Qt $major plugin is not installed"
  fi
done

# The installed shared runtime exports its public API alone, and the runtime's
# insides and test hooks are not installed.
sh "$source/tests/install/check_runtime_exports.sh" "$prefix/$lib/libbmpruntime.so" \
  "$prefix/include/bmptranslator/bmpt.h"
for f in runtime/testing runtime/door runtime/include; do
  [ ! -e "$prefix/include/bmptranslator/$f" ] || fail "include/bmptranslator/$f is installed"
done

# Every installed header compiles on its own terms: nothing it includes is left out.
(cd "$prefix/include/bmptranslator" && find . -name '*.h' | sed 's|^\./\(.*\)|#include "\1"|') >"$work/all.cpp"
c++ -std=c++20 -fsyntax-only -I"$prefix/include/bmptranslator" "$work/all.cpp" ||
  fail "the installed headers do not compile"

# With find_package: write_bmp links the static runtime, the others the shared one.
cmake -S "$source/examples" -B "$work/by-package" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/by-package" >/dev/null
if readelf -d "$work/by-package/write_bmp" | grep -q 'libbmpruntime'; then
  fail "write_bmp of the find_package build links the shared runtime"
fi
# With pkg-config: all four link the shared runtime; the C one is plain C11.
mkdir "$work/by-pkg-config"
export PKG_CONFIG_PATH="$prefix/$lib/pkgconfig"
rpath=-Wl,-rpath,$(pkg-config --variable=libdir bmptranslator)
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -pedantic -Werror -o "$work/by-pkg-config/read_bmp_c" \
  "$source/examples/read_bmp.c" $(pkg-config --cflags --libs bmptranslator) "$rpath"
for name in read_bmp write_bmp component_host; do
  # shellcheck disable=SC2046
  c++ -std=c++20 -Wall -Wextra -Werror -o "$work/by-pkg-config/$name" "$source/examples/$name.cpp" \
    $(pkg-config --cflags --libs bmptranslator) "$rpath"
done
[ "$(pkg-config --variable=module bmptranslator)" -ef "$prefix/$lib/libbmptranslator.so" ] ||
  fail "pkg-config's module variable does not name the installed module"

# A program with the static runtime finds the module in the prefix the package
# was installed into (not the one it was configured for); without it there, it
# says where it looked, after the file's name, and writes nothing.
"$work/by-package/write_bmp" "$work/found.bmp" 24 >/dev/null 2>"$work/err" ||
  fail "write_bmp did not find the installed module: $(cat "$work/err")"
mv "$prefix/$lib/libbmptranslator.so" "$work/moved.so"
if "$work/by-package/write_bmp" "$work/x.bmp" 24 2>"$work/err"; then fail "write_bmp found a module"; fi
mv "$work/moved.so" "$prefix/$lib/libbmptranslator.so"
grep -q "^$work/x.bmp: cannot find the module libbmptranslator.so: looked for .*$work/by-package/libbmptranslator.so.*$prefix/$lib/libbmptranslator.so.*\.$" \
  "$work/err" || fail "unexpected lookup error: $(cat "$work/err")"
[ ! -e "$work/x.bmp" ] || fail "write_bmp without a module left a file"

# runs PROGRAM ARGS...: its exit status, standard output and error into
# $status, $out and $err.
runs() {
  status=0
  "$@" >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
# expect WHAT STATUS OUT ERR: the last run gave these (OUT may be a pattern).
expect() {
  # shellcheck disable=SC2254
  case $out in $3) ;; *) fail "$1 printed: $out" ;; esac
  [ "$status" -eq "$2" ] || fail "$1 exited $status: $err"
  [ "$err" = "$4" ] || fail "$1 said on standard error: $err"
}

for flavour in by-package by-pkg-config; do
  bin=$work/$flavour
  for depth in 8 8rle 16 24 32; do
    file=$work/$flavour-$depth.bmp
    # The pkg-config build links the shared runtime, which finds the module
    # beside itself; the find_package build the static one, told its place.
    runs "$bin/write_bmp" "$file" $depth
    expect "write_bmp of $flavour at $depth" 0 "wrote $file: 64 x 48 at depth $depth" ""
    # The readers find the module beside the shared runtime.
    runs "$bin/read_bmp" "$file"
    case $depth in
      24|32) want="64 x 48, top left 000080, bottom right fceb80" ;;
      16) want="64 x 48, top left 000084, bottom right ffef84" ;;
      *) want="64 x 48, top left ??????, bottom right ??????" ;;
    esac
    expect "read_bmp of $flavour at $depth" 0 "$want" ""
    # The component host reads the same image through the module's interfaces.
    corners=$out
    runs "$bin/component_host" "$file"
    expect "component_host of $flavour at $depth" 0 "$corners" ""
    # The C one names the depth and the 40-byte header the module writes.
    bits=${depth%rle}
    topleft=$(echo "$corners" | sed 's/.*top left \(......\),.*/\1/')
    runs "$bin/read_bmp_c" "$file"
    expect "read_bmp.c of $flavour at $depth" 0 "64 x 48, $bits bits, info header, top left $topleft" ""
  done
done

# The first 8-bit write of RGB in a process is the one `bmpx convert --palette
# fixed` writes of the same pixels; write_bmp's image as a PPM.
python3 -c '
import sys
rows = (bytes(v for x in range(64) for v in (x * 4, y * 5, 128)) for y in range(48))
sys.stdout.buffer.write(b"P6\n64 48\n255\n" + b"".join(rows))' >"$work/image.ppm"
for depth in 8 8rle; do
  "$prefix/bin/bmpx" convert "$work/image.ppm" "$work/fixed-$depth.bmp" --depth $depth --palette fixed
  cmp -s "$work/fixed-$depth.bmp" "$work/by-package-$depth.bmp" ||
    fail "write_bmp at $depth differs from bmpx convert --palette fixed"
done

# Files the examples did not write. ImageMagick's default: a later header
# (version 5 here) over 24-bit pixels, which the one door reads
# through the adapter and the module alone refuses.
im=$(command -v magick || echo /usr/bin/convert)
printf 'P6\n2 2\n255\n\022\064\126\001\002\003\004\005\006\007\010\011' >"$work/four.ppm"
"$im" "$work/four.ppm" "$work/magick.bmp"
# 5 x 0 pixels at 24 bits with a 40-byte header: the headers and no row.
{
  printf 'BM\066\0\0\0\0\0\0\0\066\0\0\0'                 # file header: 54 bytes, pixels at 54
  printf '\050\0\0\0\005\0\0\0\0\0\0\0\001\0\030\0'         # 40 bytes, 5 x 0, 1 plane, 24 bits
  printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' # the rest 0
} >"$work/no-rows.bmp"
[ "$(wc -c <"$work/no-rows.bmp")" -eq 54 ] || fail "the 0-row file is not 54 bytes"
# The 24-bit file cut after its headers and 100 bytes of pixels.
head -c 154 "$work/by-package-24.bmp" >"$work/cut.bmp"
for flavour in by-package by-pkg-config; do
  bin=$work/$flavour
  m=$work/magick.bmp
  runs "$bin/read_bmp_c" "$m"
  expect "read_bmp.c of ImageMagick's file" 0 "2 x 2, 24 bits, version-[45] header, top left 123456" ""
  runs "$bin/read_bmp" "$m"
  expect "read_bmp of ImageMagick's file" 0 "2 x 2, top left 123456, bottom right 070809" ""
  runs "$bin/component_host" "$m"
  expect "component_host of ImageMagick's file" 1 "" \
    "$m: the module refuses it: missing, cut short, too large or of a kind it does not read."

  z=$work/no-rows.bmp
  runs "$bin/read_bmp_c" "$z"
  expect "read_bmp.c of a 0-row file" 0 "5 x 0, 24 bits, info header" ""
  for name in read_bmp component_host; do
    runs "$bin/$name" "$z"
    expect "$name of a 0-row file" 0 "5 x 0, no pixels" ""
  done

  c=$work/cut.bmp
  for name in read_bmp_c read_bmp; do
    runs "$bin/$name" "$c"
    expect "$name of a file cut inside its pixels" 1 "" "$c: the file ends inside the pixel data."
  done
  runs "$bin/component_host" "$c"
  expect "component_host of a file cut inside its pixels" 1 "" \
    "$c: the module refuses it: missing, cut short, too large or of a kind it does not read."

  runs "$bin/read_bmp_c" "$work/absent.bmp"
  expect "read_bmp.c of a missing file" 1 "" "$work/absent.bmp: cannot be read: No such file or directory."

  # Wrong usage: exit 2 and nothing on standard output.
  for args in read_bmp_c read_bmp component_host "read_bmp a.bmp b.bmp" "write_bmp a.bmp" \
              "write_bmp a.bmp 12"; do
    # shellcheck disable=SC2086
    set -- $args
    name=$1
    shift
    runs "$bin/$name" "$@"
    if [ "$status" -ne 2 ] || [ -n "$out" ] || [ -z "$err" ]; then
      fail "$name $* exited $status: $out$err"
    fi
  done
done
# The installed gdk-pixbuf loader finds the installed module three folders up.
loaders=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
"$loaders" "$prefix/$lib"/gdk-pixbuf-2.0/2.10.0/loaders/*.so >"$work/loaders.cache"
GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" BMP_TRANSLATOR_MODULE= \
  gdk-pixbuf-thumbnailer -s 32 "$work/by-package-8rle.bmp" "$work/thumbnail.png" ||
  fail "the installed loader cannot read the file"
[ -s "$work/thumbnail.png" ] || fail "the installed loader made no thumbnail"
# The installed bmpx finds the installed module from its own folder.
"$prefix/bin/bmpx" check "$work/by-package-8rle.bmp" || fail "installed bmpx cannot read the file"
echo "installed, built both ways, written and read at every depth and on other files"
