#!/usr/bin/env bash
# Times the zkvcheck host on one-hour titles against the floors of a check:
#
#   index  one read of the headers and of the whole index
#   movi   one sequential walk of every 'movi' chunk header, 256 KiB reads
#   read   one sequential read of the whole file, 256 KiB reads (cold yardstick)
#   cat    cat FILE > /dev/null, beside the floors: a floor far slower than
#          it is off, not the check fast
#
# warm (file in the page cache) and cold (its pages dropped with
# posix_fadvise(DONTNEED) before each run), several runs interleaved,
# minimum and median in milliseconds, and the check's ratio to the floors:
# that of the minimums, and the median of the ratios of the runs made one
# after the other.
#
#   bench/run-title-bench.sh [BUILD_DIR [SCRATCH_DIR [RUNS [LENGTHS]]]]
#
# BUILD_DIR (default build) must hold host/zkvcheck and bench/zkvcheck_floor.
# The titles are written once with ffmpeg into SCRATCH_DIR (default
# /tmp/zkvcheck-bench): 640x480 25 fps MPEG-4 (tagged XVID) with MP3 audio,
# the same with AC-3 audio, and the MP3 one with stream names and its audio
# ahead of the video, one hour each (about 670 MB). LENGTHS "all" adds the
# named title at ten minutes and at three hours (another 670 MB), on which
# process start and the per-entry work weigh most and least.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
scratch="${2:-/tmp/zkvcheck-bench}"
runs="${3:-7}"
host="$build/host/zkvcheck"
floor="$build/bench/zkvcheck_floor"
for tool in "$host" "$floor"; do
  [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 2; }
done
mkdir -p "$scratch"

# title FILE SECONDS AUDIO-ARGS...: the test pattern with the audio given.
title() {
  local file=$1 seconds=$2
  shift 2
  [ -s "$scratch/$file" ] && return
  echo "writing $scratch/$file ..." >&2
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=640x480:rate=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -map 0:v -map 1:a -t "$seconds" \
    -c:v mpeg4 -vtag XVID -b:v 640k -g 25 -bf 0 "$@" -fflags +bitexact -map_metadata -1 \
    "$scratch/$file.part.avi"
  mv "$scratch/$file.part.avi" "$scratch/$file"
}
mp3=(-c:a libmp3lame -b:a 128k -ar 48000 -ac 2)
# The MP3 title with stream names and its audio stored 200 ms ahead: it passes
# every container row, so its check runs all of them.
named=("${mp3[@]}" -audio_preload 200000 -metadata:s:v:0 "title=Main - en-GB;MO" -metadata:s:a:0 "title=Audio - en;02")
title title-mp3.avi 3600 "${mp3[@]}"
title title-ac3.avi 3600 -c:a ac3 -b:a 192k -ar 48000 -ac 2
title title-mp3-named.avi 3600 "${named[@]}"
files=(title-mp3.avi title-ac3.avi title-mp3-named.avi)
if [ "${4:-}" = all ]; then
  title title10-mp3-named.avi 600 "${named[@]}"
  title title3h-mp3-named.avi 10800 "${named[@]}"
  files+=(title10-mp3-named.avi title3h-mp3-named.avi)
fi

# Milliseconds of one run of a command, output discarded.
time_ms() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f\n", (b - a) * 1000 }'
}

# min and median of the numbers on standard input.
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f %.1f\n", v[1], m }'; }

printf '%-22s %-5s %18s %18s %18s %18s %18s %21s %21s %21s %9s\n' title mode "check min/med" "index min/med" \
  "movi min/med" "read min/med" "cat min/med" "check/movi min/pairs" "check/read min/pairs" \
  "check/cat min/pairs" "peak KB"
for file in "${files[@]}"; do
  path="$scratch/$file"
  peak=$( (/usr/bin/time -f %M "$host" --check "$path" || true) 2>&1 >/dev/null | tail -1)
  for mode in warm cold; do
    declare -A samples=()
    "$floor" read "$path" >/dev/null  # one run to settle the cache
    for ((r = 0; r < runs; r++)); do
      for what in check index movi read cat; do
        [ "$mode" = cold ] && "$floor" evict "$path"
        case $what in
          check) ms=$(time_ms "$host" --check "$path") ;;
          cat) ms=$(time_ms cat "$path") ;;
          *) ms=$(time_ms "$floor" "$what" "$path") ;;
        esac
        samples[$what]+="$ms"$'\n'
      done
    done
    declare -A mn=() md=()
    for what in check index movi read cat; do
      read -r mn[$what] md[$what] < <(printf '%s' "${samples[$what]}" | stats)
    done
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
    # The median of the ratios of the runs made one after the other: the
    # machine's drift during the runs cancels out of each pair.
    paired() {
      paste <(printf '%s' "${samples[check]}") <(printf '%s' "${samples[$1]}") |
        awk '$2 > 0 { printf "%.4f\n", $1 / $2 }' | sort -g |
        awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
    }
    printf '%-22s %-5s %8s / %-7s %8s / %-7s %8s / %-7s %8s / %-7s %8s / %-7s %5s/%-6s %5s/%-6s %5s/%-6s %9s\n' \
      "$file" "$mode" "${mn[check]}" "${md[check]}" "${mn[index]}" "${md[index]}" "${mn[movi]}" "${md[movi]}" \
      "${mn[read]}" "${md[read]}" "${mn[cat]}" "${md[cat]}" "$(ratio "${mn[check]}" "${mn[movi]}")" \
      "$(paired movi)" "$(ratio "${mn[check]}" "${mn[read]}")" "$(paired read)" \
      "$(ratio "${mn[check]}" "${mn[cat]}")" "$(paired cat)" "$peak"
    unset samples mn md
  done
done
