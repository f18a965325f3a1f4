#!/usr/bin/env bash
# Makes the real AVI sample files of this folder with Debian's ffmpeg
# (apt-get install ffmpeg). Test patterns only; bit-exact flags and no
# metadata so that the same ffmpeg build makes the same bytes again.
#
#   tests/data/make-samples.sh            # writes into tests/data/
#   tests/data/make-samples.sh OUTDIR     # writes elsewhere (to compare)
#
# The facts the tests rely on (streams, counts, sizes) are listed in README.md;
# describe-samples.py prints them for the files of a folder.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here}"
mkdir -p "$out"

common=(-hide_banner -loglevel error -y)
video_in=(-f lavfi -i "testsrc=size=640x480:rate=25")
out_flags=(-fflags +bitexact -map_metadata -1)
video_out=(-c:v mpeg4 -vtag XVID -q:v 31 -g 25 -bf 0 -flags:v +bitexact)

# sample FILE SECONDS AUDIO-ARGS...: the test pattern video with the audio
# inputs, stream maps and audio codecs given.
sample() {
  local file=$1 seconds=$2
  shift 2
  ffmpeg "${common[@]}" "${video_in[@]}" "$@" -t "$seconds" "${video_out[@]}" "${out_flags[@]}" "$out/$file"
}

# 1. MPEG-4 Part 2 video tagged XVID with MP3 audio: 640x480, 25 fps, 2 s.
sample xvid-mp3.avi 2 \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -map 0:v -map 1:a \
  -c:a libmp3lame -b:a 128k -ar 48000 -ac 2 -flags:a +bitexact

# 2. The same video with AC-3 audio: 640x480, 25 fps, 3 s.
sample xvid-ac3.avi 3 \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000" \
  -map 0:v -map 1:a \
  -c:a ac3 -b:a 192k -ar 48000 -ac 2 -flags:a +bitexact

# 3. Two audio tracks, MP3 then AC-3: 640x480, 25 fps, 2 s.
sample xvid-mp3-ac3.avi 2 \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -f lavfi -i "sine=frequency=660:sample_rate=48000" \
  -map 0:v -map 1:a -map 2:a \
  -c:a:0 libmp3lame -b:a:0 128k -c:a:1 ac3 -b:a:1 192k -ar 48000 -ac 2 -flags:a +bitexact

# 4. As 1, with stream names and the audio stored 200 ms ahead of the video
#    (a file that passes every container row): ffmpeg writes a stream's title
#    as its strn chunk. Both names have an odd length, so that the text and
#    its NUL fill an even-sized chunk and no pad byte follows it in the
#    stream list.
sample xvid-mp3-named.avi 2 \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -map 0:v -map 1:a \
  -c:a libmp3lame -b:a 128k -ar 48000 -ac 2 -flags:a +bitexact -audio_preload 200000 \
  -metadata:s:v:0 title="Main - en-GB;MO" -metadata:s:a:0 title="Audio - en;02"
