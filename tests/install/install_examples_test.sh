#!/bin/sh
# Installs the built project into a temporary prefix, checks what the shared
# runtime exports, builds the two example hosts against it with find_package
# and again with pkg-config, and runs them: every depth written, read back,
# and the pixels of the lossless ones checked.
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

cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$(sed -n 's/^libdir=\${prefix}\///p' "$prefix"/lib*/pkgconfig/bmptranslator.pc)
for f in bin/bmpx share/man/man1/bmpx.1 "$lib"/libbmptranslator.so "$lib"/libbmpwindow.so \
         "$lib"/libbmpruntime.so "$lib"/libbmpruntime.a "$lib"/cmake/BmpTranslator/BmpTranslatorConfig.cmake \
         "$lib"/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-bmptranslator.so \
         include/bmptranslator/translator/host/pixel_receptor.h include/bmptranslator/runtime/host.h; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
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

# With find_package: read_bmp links the shared runtime, write_bmp the static one.
cmake -S "$source/examples" -B "$work/by-package" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/by-package" >/dev/null
# With pkg-config: both link the shared runtime.
mkdir "$work/by-pkg-config"
export PKG_CONFIG_PATH="$prefix/$lib/pkgconfig"
for name in read_bmp write_bmp; do
  # shellcheck disable=SC2046
  c++ -std=c++20 -o "$work/by-pkg-config/$name" "$source/examples/$name.cpp" \
    $(pkg-config --cflags --libs bmptranslator) -Wl,-rpath,"$(pkg-config --variable=libdir bmptranslator)"
done
[ "$(pkg-config --variable=module bmptranslator)" -ef "$prefix/$lib/libbmptranslator.so" ] ||
  fail "pkg-config's module variable does not name the installed module"

# A program with the static runtime finds no module of its own: it says where it looked.
if "$work/by-package/write_bmp" "$work/x.bmp" 24 2>"$work/err"; then fail "write_bmp found a module"; fi
grep -q "^cannot find the module libbmptranslator.so: looked for .*$work/by-package/libbmptranslator.so" \
  "$work/err" || fail "unexpected lookup error: $(cat "$work/err")"

for flavour in by-package by-pkg-config; do
  for depth in 8 8rle 16 24 32; do
    out=$work/$flavour-$depth.bmp
    BMP_TRANSLATOR_MODULE="$prefix/$lib/libbmptranslator.so" \
      "$work/$flavour/write_bmp" "$out" $depth >"$work/said"
    [ "$(cat "$work/said")" = "wrote $out: 64 x 48 at depth $depth" ] || fail "write_bmp said $(cat "$work/said")"
    read=$("$work/$flavour/read_bmp" "$out")
    case $depth in
      24|32) want="64 x 48, top left 000080, bottom right fceb80" ;;
      16) want="64 x 48, top left 000084, bottom right ffef84" ;;
      *) want="64 x 48, *" ;;
    esac
    # shellcheck disable=SC2254
    case $read in $want) ;; *) fail "$flavour at $depth read back as: $read" ;; esac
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
echo "installed, built both ways, written and read at every depth"
