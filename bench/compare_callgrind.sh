#!/usr/bin/env bash
# Instruction counts of the side-by-side comparison under callgrind: one
# iteration of every benchmark, counting only inside its timed function,
# printed as instructions per pixel and as each codec's count over ours (in
# door_bench, over the component path's). Far steadier than times on a shared
# machine, though blind to memory stalls.
#
#   bench/compare_callgrind.sh [BUILD_DIR] [PROGRAM...]
#
# BUILD_DIR defaults to build-bench, PROGRAMS to both comparison programs;
# door_bench may be named too. Runs four benchmarks at a time; each spends
# most of its time making and checking the test images, which are not counted.
set -euo pipefail
build=${1:-build-bench}
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(compare_decode_bench compare_encode_bench)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for program in "${programs[@]}"; do
    # door_bench reads 4096 x 4096 files and puts the door over the path it is built on.
    side=2048 base=ours
    [ "$program" = door_bench ] && side=4096 base=component
    pixels=$((side * side))
    "$build/$program" --benchmark_list_tests=true | grep -E '^[a-z0-9_]+/[a-z0-9_]+/[a-z0-9]+$' \
        >"$work/$program.names"
    # One line per benchmark: its name and the instructions counted.
    xargs -P 4 -I{} sh -c '
        n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
              --toggle-collect="*TimeOur*" --toggle-collect="*TimePeer*" \
              --toggle-collect="*TimeDoor*" --toggle-collect="*TimeComponent*" \
              "$1" --benchmark_filter="^$2\$" --benchmark_min_time=0.01 2>&1 >/dev/null |
            sed -n "s/.*Collected : //p")
        echo "$2 $n"' _ "$build/$program" {} <"$work/$program.names" >"$work/$program.counts"
    # Back in the order the program lists them, each over its case's base.
    while read -r name; do grep "^$name " "$work/$program.counts"; done <"$work/$program.names" |
        awk -v pixels="$pixels" -v base="$base" '
            {
                name[NR] = $1; count[NR] = $2
                n = split($1, part, "/"); testCase[NR] = part[1] "/" part[2]
                if (part[n] == base) ours[testCase[NR]] = $2
            }
            END {
                printf "%-36s %14s %8s %10s\n", "benchmark", "instructions", "per px", "over " base
                for (i = 1; i <= NR; ++i) {
                    c = testCase[i]
                    ratio = (c in ours && ours[c] > 0) ? sprintf("%.3f", count[i] / ours[c]) : "-"
                    printf "%-36s %14d %8.1f %10s\n", name[i], count[i], count[i] / pixels, ratio
                }
            }'
done
