#!/bin/sh
# run_binding_tests.sh installed SOURCE PYTHON BMPX
# run_binding_tests.sh sanitized SOURCE PYTHON BMPX LIBDIR ASAN_RUNTIME
# Runs python/tests with pytest inside a private folder, removed at the end.
set -eu
how=$1 source=$2 python=$3 bmpx=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/bmpt-python.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cp -R "$source/python" "$work/python"
rm -rf "$work/python/build" "$work/python"/*.egg-info
cd "$work"
export BMPX="$bmpx"
if [ "$how" = installed ]; then
  # The install line of the README and docs/python.md, on a copy of the
  # package folder; the copy builds the C libraries of this tree.
  "$python" -m venv --system-site-packages .venv
  BMP_TRANSLATOR_SOURCE="$source" .venv/bin/pip install -q --no-build-isolation \
    --no-index ./python
  # The tests must find the installed package, not the copy beside them.
  rm -rf python/bmptranslator
  .venv/bin/python -c 'import bmptranslator, sys; print("testing", bmptranslator.__file__)'
  status=0
  .venv/bin/python -m pytest -q -p no:cacheprovider --basetemp="$work/pytest" python/tests ||
    status=$?
  exit $status  # the trap removes the folder
fi
libdir=$5 asan=$6
# bmpx carries its own copy of the sanitizer's runtime: it runs without the
# preloaded one, which only the interpreter and its children need.
printf '#!/bin/sh\nunset LD_PRELOAD\nexec "%s" "$@"\n' "$bmpx" > "$work/bmpx"
chmod +x "$work/bmpx"
export BMPX="$work/bmpx"
# Python keeps its objects until exit by design: leaks are not the binding's.
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export PYTHONPATH="$work/python" LD_LIBRARY_PATH="$libdir"
export BMP_TRANSLATOR_MODULE="$libdir/libbmptranslator.so"
LD_PRELOAD="$asan" "$python" -c 'import bmptranslator, sys; print("testing", bmptranslator.__file__)'
status=0
env LD_PRELOAD="$asan" "$python" -m pytest -q -p no:cacheprovider --basetemp="$work/pytest" \
  python/tests || status=$?
exit $status
