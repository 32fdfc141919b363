#!/bin/sh
# A library the build needs and does not find stops CMake with the Debian
# package to install: libpng hidden from find_package, gdk-pixbuf and
# libimagequant hidden from pkg-config; a missing Qt only leaves its plugin
# out. Each is configured in a temporary folder.
# Usage: missing_dependency_test.sh SOURCE_DIR
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expect_refusal() {  # NAME PACKAGE [ENV=VALUE...] cmake [ARGS...]
  name=$1 package=$2
  shift 2
  if env "$@" -S "$source" -B "$work/$name" >"$work/$name.log" 2>&1; then
    echo "FAIL: CMake went on without $name" >&2
    exit 1
  fi
  grep -q "install the Debian package $package" "$work/$name.log" || {
    echo "FAIL: without $name CMake said:" >&2
    cat "$work/$name.log" >&2
    exit 1
  }
}
source=$1
expect_refusal libpng libpng-dev cmake -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON
expect_refusal gdk-pixbuf libgdk-pixbuf-2.0-dev PKG_CONFIG_LIBDIR="$work/none" PKG_CONFIG_PATH= cmake
expect_refusal imagequant libimagequant-dev PKG_CONFIG_LIBDIR="$work/none" PKG_CONFIG_PATH= cmake \
  -DBMP_GDK_PIXBUF=OFF
# A Qt that is missing leaves its plugin out, named in a warning with its
# package, and the rest is configured without it.
if ! cmake -S "$source" -B "$work/qt" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt5=ON >"$work/qt.log" 2>&1; then
  echo "FAIL: CMake stopped without Qt:" >&2
  cat "$work/qt.log" >&2
  exit 1
fi
for package in qt6-base-dev qtbase5-dev; do
  tr -s ' \n' ' ' <"$work/qt.log" | grep -q "install the Debian package $package" || {
    echo "FAIL: without Qt CMake did not name $package:" >&2
    cat "$work/qt.log" >&2
    exit 1
  }
done
echo "each missing library is named with its package"
