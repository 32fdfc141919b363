#!/bin/sh
# The shared runtime's dynamic symbol table holds its public API alone: each C
# function that bmpt.h declares, and the functions, vtables and typeinfo of
# the classes and functions of the installed headers that hosts call. Nothing
# of zefrt::detail or the door's insides, of the format room linked in, of the
# C++ library's template code, and no unique symbol (it would keep the library
# loaded for good).
# Usage: check_runtime_exports.sh LIBBMPRUNTIME.so BMPT_H
set -eu
lib=$1
header=$2
fail() { echo "FAIL: $lib: $*" >&2; exit 1; }

# What the installed headers mark ZEFRT_API; a class or function added there
# is added here.
classes='Host|Module|Instance|Monitor|CallObserver|Dict|DictFactory|Registry|Stream|FileStream'
classes="$classes|MemoryStream|BorrowedStream|ObservedReceptor|ReceptorPixelsBase|PixelSourceBase"
functions='AdaptBmp|RgbRowsOnly|MaskReadingOf|AdaptedAlpha|NewAlphaHeaderStream|LayoutName|RowOrderName'
functions="$functions|OpName|OpFromName"

symbols=$(nm -D --defined-only -C "$lib") || fail "nm cannot read it"
[ -n "$symbols" ] || fail "it exports nothing"
# "ADDRESS TYPE NAME", the name with spaces in it.
names=$(printf '%s\n' "$symbols" | cut -d' ' -f3-)

unique=$(printf '%s\n' "$symbols" | awk '$2 == "u"')
[ -z "$unique" ] || fail "unique symbols: $unique"
detail=$(printf '%s\n' "$names" | grep -E '^((vtable|typeinfo|typeinfo name) for )?zefrt::(detail|door)::' || true)
[ -z "$detail" ] || fail "the runtime's insides are exported: $detail"
std=$(printf '%s\n' "$names" | grep -E '^((vtable|typeinfo|typeinfo name|guard variable) for )?(std|__gnu_cxx)::' || true)
[ -z "$std" ] || fail "the C++ library's code is exported: $std"
other=$(printf '%s\n' "$names" | grep -Ev \
  -e '^bmpt_[a-z0-9_]+$' \
  -e "^(vtable|typeinfo|typeinfo name) for zefrt::($classes)\$" \
  -e "^zefrt::($classes)::" \
  -e "^zefrt::($functions)(\\[abi:cxx11\\])?\\(" || true)
[ -z "$other" ] || fail "not the public API: $other"

# Every C function of the header is exported, and no other bmpt_ name.
declared=$(sed -n 's/^BMPT_API .*[ *]\(bmpt_[a-z0-9_]*\)(.*/\1/p' "$header" | sort)
[ -n "$declared" ] || fail "no BMPT_API declaration in $header"
exported=$(printf '%s\n' "$symbols" | awk '$2 == "T" && $3 ~ /^bmpt_/ { print $3 }' | sort)
missing=$(printf '%s\n' "$declared" | grep -vxF "${exported:-.}" || true)
[ -z "$missing" ] || fail "bmpt.h declares, but it does not export: $(echo $missing)"
extra=$(printf '%s\n' "$exported" | grep -vxF "$declared" || true)
[ -z "$extra" ] || fail "bmpt.h does not declare: $(echo $extra)"
# And the host classes are there: a visibility mistake that hides one fails here.
for name in 'zefrt::Host::Host()' 'zefrt::Module::Module()' 'vtable for zefrt::Dict' \
            'zefrt::Monitor::Enter(zefrt::Op, unsigned int)' 'typeinfo for zefrt::ReceptorPixelsBase'; do
  printf '%s\n' "$names" | grep -qxF "$name" || fail "$name is not exported"
done
