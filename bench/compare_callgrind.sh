#!/usr/bin/env bash
# Instruction counts of the side-by-side comparison under callgrind: one
# iteration of every benchmark, counting only inside its timed function,
# printed as instructions per pixel and as each peer's count over ours. Far
# steadier than times on a shared machine, though blind to memory stalls.
#
#   bench/compare_callgrind.sh [BUILD_DIR] [PROGRAM...]
#
# BUILD_DIR defaults to build-bench, PROGRAMS to both comparison programs.
# Runs four benchmarks at a time; each spends most of its time making and
# checking the test images, which are not counted.
set -euo pipefail
build=${1:-build-bench}
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(compare_decode_bench compare_encode_bench)
pixels=$((2048 * 2048))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for program in "${programs[@]}"; do
    "$build/$program" --benchmark_list_tests=true | grep -E '^[a-z0-9_]+/[a-z0-9_]+/[a-z0-9]+$' \
        >"$work/$program.names"
    # One line per benchmark: its name and the instructions counted.
    xargs -P 4 -I{} sh -c '
        n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
              --toggle-collect="*TimeOur*" --toggle-collect="*TimePeer*" \
              "$1" --benchmark_filter="^$2\$" --benchmark_min_time=0.01 2>&1 >/dev/null |
            sed -n "s/.*Collected : //p")
        echo "$2 $n"' _ "$build/$program" {} <"$work/$program.names" >"$work/$program.counts"
    # Back in the order the program lists them: ours first in each case.
    while read -r name; do grep "^$name " "$work/$program.counts"; done <"$work/$program.names" |
        awk -v pixels="$pixels" '
            BEGIN { printf "%-36s %14s %8s %10s\n", "benchmark", "instructions", "per px", "peer/ours" }
            {
                n = split($1, part, "/"); testCase = part[1] "/" part[2]
                if (part[n] == "ours") ours[testCase] = $2
                ratio = (testCase in ours && ours[testCase] > 0) ? sprintf("%.2f", $2 / ours[testCase]) : "-"
                printf "%-36s %14d %8.1f %10s\n", $1, $2, $2 / pixels, ratio
            }'
done
