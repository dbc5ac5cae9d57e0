#!/usr/bin/env bash
# The benchmark: generates the workloads, checks that the peers do the same work, times every
# row together with its comparisons, and prints one table (also kept in OUT/results.md).
#
#   bench/run.sh [RELEASE-DIR [OUT-DIR]]
#
# RELEASE-DIR holds compiler, compiler-small, comrun and bench/ (default build/release); the
# workloads and every output go to OUT-DIR (default build/bench). Settings for a quick look,
# not for a recorded run: BENCH_ROUNDS (rounds of every row), BENCH_BIG_BYTES, BENCH_LINES,
# BENCH_PARTS ("compile runner" by default; either one alone times only its half), BENCH_KEEP=1
# (keep the long workloads, which are removed at the end).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
REL=$(cd "${1:-$ROOT/build/release}" && pwd)
OUT=${2:-$ROOT/build/bench}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
TOOLS=$REL/bench
COMPILER=$REL/compiler
SMALL=$REL/compiler-small
COMRUN=$REL/comrun
[ -x "$COMRUN" ] || COMRUN=$REL/tools/comrun/comrun
BIG_BYTES=${BENCH_BIG_BYTES:-200000000}
LINES=${BENCH_LINES:-1000000}
STATEMENT_DEPTH=32 # compiler-small takes 84 today
PAREN_DEPTH=24     # and 148
WORK=$OUT/work
NOTES=()

say() { printf '%s\n' "$*" >&2; }
note() {
  NOTES+=("$*")
  say "note: $*"
}
rounds() { echo "${BENCH_ROUNDS:-$1}"; }
need() { command -v "$1" >/dev/null || {
  say "bench: $1 is missing (make bench installs it)"
  exit 1
}; }
need nasm
need tcc
for tool in bench-gen bench-asm bench-c bench-time bench-iofloor bench-nothing; do
  [ -x "$TOOLS/$tool" ] || {
    say "bench: $TOOLS/$tool is missing; build the release first"
    exit 1
  }
done

# The programs are timed from copies made here, as an installation makes them. A file fresh
# from the linker, which writes it out of order, lies in the page cache in small pieces, and
# its code runs slower until it is read from disk again: the compiler straight from the linker
# came out 0.05-0.08 x the floor slower on largest than a byte-identical copy of it.
PROGRAMS=$OUT/programs
rm -rf "$PROGRAMS"
mkdir -p "$PROGRAMS"
for program in "$COMPILER" "$SMALL" "$TOOLS/bench-iofloor" "$TOOLS/bench-nothing"; do
  cp "$program" "$PROGRAMS/"
done
COMPILER=$PROGRAMS/compiler
SMALL=$PROGRAMS/compiler-small
FLOOR=$PROGRAMS/bench-iofloor
NOTHING=$PROGRAMS/bench-nothing
if [ -x "$COMRUN" ]; then
  cp "$COMRUN" "$PROGRAMS/"
  COMRUN=$PROGRAMS/comrun
fi

# ---- workloads -----------------------------------------------------------------------------

rm -rf "$WORK"
mkdir -p "$WORK/floor" "$WORK/small"
say "generating the workloads in $WORK"
"$TOOLS/bench-gen" "$WORK" --statement-depth $STATEMENT_DEPTH --paren-depth $PAREN_DEPTH \
  --big-bytes "$BIG_BYTES" --lines "$LINES"
printf 'largest.src\n' >"$WORK/largest.reply"
if ! (cd "$WORK/small" && ln -f ../largest.src . && setsid -w "$SMALL" <../largest.reply >small.out); then
  note "compiler-small rejects statements $STATEMENT_DEPTH and parentheses $PAREN_DEPTH deep; largest uses 16 and 16"
  STATEMENT_DEPTH=16 PAREN_DEPTH=16
  "$TOOLS/bench-gen" "$WORK" --statement-depth 16 --paren-depth 16 --big-bytes "$BIG_BYTES" --lines "$LINES"
fi
EXAMPLES=()
for f in "$ROOT"/examples/*.src; do
  name=$(basename "$f" .src)
  cp "$f" "$WORK/$name.src"
  EXAMPLES+=("$name")
done
WORKLOADS=("${EXAMPLES[@]}" largest lines big)

expected() { awk -v k="$1" '$1 == k { print $2 }' "$WORK/expected.txt"; }
size() { stat -c %s "$1"; }

# One compilation of each workload: the sizes the floor must write, and the peers' inputs,
# checked against the image.
declare -A SKN COM SRC NASM_CHECK
for w in "${WORKLOADS[@]}"; do
  printf '%s.src\n' "$w" >"$WORK/$w.reply"
  if ! (cd "$WORK" && setsid -w "$COMPILER" <"$w.reply" >"$w.out"); then
    say "bench: the compiler failed on $w.src:"
    tail -c 400 "$WORK/$w.out" >&2
    exit 1
  fi
  SRC[$w]=$(size "$WORK/$w.src")
  SKN[$w]=$(size "$WORK/$w.skn")
  COM[$w]=$(size "$WORK/$w.com")
  want=$(expected "$w.com")
  if [ -n "$want" ] && [ "$want" != "${COM[$w]}" ]; then
    note "$w.com has ${COM[$w]} bytes, the generator expected $want"
  fi
  ln -f "$WORK/$w.src" "$WORK/floor/$w.src"
  "$TOOLS/bench-asm" "$WORK/$w.com" "$WORK/$w.src" >"$WORK/$w.asm"
  (cd "$WORK" && nasm -f bin -o "$w.nasm.bin" "$w.asm")
  if cmp -s "$WORK/$w.nasm.bin" "$WORK/$w.com"; then NASM_CHECK[$w]=same; else
    NASM_CHECK[$w]=DIFFERENT
    note "nasm's output for $w differs from our image"
  fi
  "$TOOLS/bench-c" "$WORK/$w.src" >"$WORK/$w.c"
  (cd "$WORK" && tcc -o "$w.exe" "$w.c")
done
if (cd "$WORK/small" && setsid -w "$SMALL" <../largest.reply >small.out) &&
  cmp -s "$WORK/small/largest.com" "$WORK/largest.com"; then
  SMALL_CHECK="compiler-small writes the same image"
else
  SMALL_CHECK="compiler-small FAILS on it"
  note "compiler-small does not compile largest.src to the same image"
fi

# ---- timing --------------------------------------------------------------------------------

# A row: the compiler, both floors and both peers, round by round.
timeRow() {
  local w=$1 n=$2 plan="$OUT/plan-$1.txt"
  {
    printf 'rounds\t%s\n' "$n"
    printf 'run\tcompiler\t%s\t%s\t%s\n' "$WORK" "$WORK/$w.reply" "$COMPILER"
    printf 'run\tiofloor\t%s\t%s\t%s\t%s\t%s\n' "$WORK/floor" "$WORK/$w.reply" "$FLOOR" "${SKN[$w]}" "${COM[$w]}"
    printf 'run\tnothing\t%s\t%s\t%s\n' "$WORK" "$WORK/$w.reply" "$NOTHING"
    printf 'run\tnasm\t%s\t-\tnasm\t-f\tbin\t-o\t%s.nasm.bin\t%s.asm\n' "$WORK" "$w" "$w"
    printf 'run\ttcc\t%s\t-\ttcc\t-o\t%s.exe\t%s.c\n' "$WORK" "$w" "$w"
    printf 'ratio\tcompiler\tiofloor\nratio\tcompiler\tnothing\n'
    printf 'ratio\tnasm\tcompiler\nratio\ttcc\tcompiler\n'
    printf 'rate\tcompiler\tnothing\t%s\n' "${SRC[$w]}"
  } >"$plan"
  say "timing $w ($n rounds)"
  "$TOOLS/bench-time" "$plan" >"$OUT/row-$w.txt"
}

# The long workloads and largest once more, with the outputs of the run before removed before
# each run: a run that writes over them truncates them first, and on a disk mounted with
# `discard` the file system waits for the device to free their blocks inside the timed run.
# The compiler truncates its outputs before it reads the source, the floor after, so the two
# do not wait alike. The targets are judged on the rows above; these show the same work with
# the disk left out.
freshRow() {
  local w=$1 n=$2 plan="$OUT/plan-fresh-$1.txt" dir=$WORK/fresh
  mkdir -p "$dir/floor"
  ln -f "$WORK/$w.src" "$dir/$w.src"
  ln -f "$WORK/$w.src" "$dir/floor/$w.src"
  {
    printf 'rounds\t%s\n' "$n"
    printf 'run\tcompiler\t%s\t%s\t%s\n' "$dir" "$WORK/$w.reply" "$COMPILER"
    printf 'run\tiofloor\t%s\t%s\t%s\t%s\t%s\n' "$dir/floor" "$WORK/$w.reply" "$FLOOR" "${SKN[$w]}" "${COM[$w]}"
    printf 'run\tnothing\t%s\t%s\t%s\n' "$dir" "$WORK/$w.reply" "$NOTHING"
    printf 'remove\tcompiler\t%s.skn\t%s.com\n' "$w" "$w"
    printf 'remove\tiofloor\t%s.skn\t%s.com\n' "$w" "$w"
    printf 'ratio\tcompiler\tiofloor\n'
    printf 'rate\tcompiler\tnothing\t%s\n' "${SRC[$w]}"
  } >"$plan"
  say "timing $w with its outputs created afresh ($n rounds)"
  "$TOOLS/bench-time" "$plan" >"$OUT/row-fresh-$w.txt"
}

PARTS=${BENCH_PARTS:-compile runner}
COMPILE_PART=no
case " $PARTS " in *" compile "*) COMPILE_PART=yes ;; esac
if [ $COMPILE_PART = yes ]; then
  for w in "${EXAMPLES[@]}"; do timeRow "$w" "$(rounds 41)"; done
  timeRow largest "$(rounds 41)"
  timeRow lines "$(rounds 11)"
  timeRow big "$(rounds 7)"
  freshRow largest "$(rounds 41)"
  freshRow lines "$(rounds 11)"
  freshRow big "$(rounds 7)"
fi

# ---- the runner ----------------------------------------------------------------------------

RUN=$OUT/run
rm -rf "$RUN"
mkdir -p "$RUN/home"
printf 'cpu.src\n' >"$WORK/cpu.reply"
(cd "$WORK" && setsid -w "$COMPILER" <cpu.reply >cpu.out)
cp "$WORK/cpu.com" "$RUN/"
printf '\xcd\x20' >"$RUN/floor.com" # int 20h: the program ends at once
INSTRUCTIONS=$(expected cpu.instructions)
# What the examples read: a key, or digits and Enter. DOS names have eight letters at most, so
# the examples go by short names here.
declare -A INPUT=([case]='y' [ifelse]='150\r\n' [readnum]='21\r\n') AS=([cpu]=cpu [floor]=floor)
k=0
for w in "${EXAMPLES[@]}"; do
  k=$((k + 1))
  AS[$w]=e$k
  cp "$WORK/$w.com" "$RUN/e$k.com"
  printf "${INPUT[$w]:-}" >"$RUN/e$k.in"
done
: >"$RUN/cpu.in"
: >"$RUN/floor.in"

RUNNER_OK=no
if [[ " $PARTS " != *" runner "* ]]; then
  say "the runner is not timed (BENCH_PARTS)"
elif [ -x "$COMRUN" ] && (cd "$RUN" && "$COMRUN" floor.com </dev/null >/dev/null 2>&1); then
  RUNNER_OK=yes
  # The runner's limit counts instructions exactly, in millions: the count's million stops it,
  # the next one does not.
  low=$((INSTRUCTIONS / 1000000)) high=$((INSTRUCTIONS / 1000000 + 1))
  set +e
  (cd "$RUN" && "$COMRUN" --limit $low cpu.com </dev/null >/dev/null 2>&1)
  below=$?
  (cd "$RUN" && "$COMRUN" --limit $high cpu.com </dev/null >/dev/null 2>&1)
  above=$?
  set -e
  if [ $below = 124 ] && [ $above = 0 ]; then
    COUNT_CHECK="comrun --limit $low stops it, --limit $high does not"
  else
    COUNT_CHECK="comrun's --limit does not confirm the count: exit $below at $low million, $above at $high million"
    note "$COUNT_CHECK"
  fi
else
  note "comrun does not run a program yet; the runner's rows are left out"
fi

DOSBOX_OK=no
if command -v dosbox >/dev/null; then DOSBOX_OK=yes; else note "DOSBox is not installed; its columns are left out"; fi

# DOSBox, headless: the dynamic core, the program's output into a file, then exit. Two ways:
# cycles=max (DOSBox throttles itself to keep its host responsive) and a fixed cycle count far
# above what the core reaches, so that it runs flat out.
DOSBOX_FIXED_CYCLES=2000000
dosboxConf() {
  local w=$1 conf=$2 cycles=$3 redirect=""
  [ -s "$RUN/$w.in" ] && redirect=" < $w.in"
  cat >"$RUN/$conf.conf" <<EOF
[sdl]
[cpu]
core=dynamic
cycles=$cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c $RUN
c:
$w.com$redirect > $w.out
exit
EOF
}

if [ $RUNNER_OK = yes ]; then
  plan=$OUT/plan-runner.txt
  {
    printf 'rounds\t%s\n' "$(rounds 5)"
    for w in cpu floor "${EXAMPLES[@]}"; do
      a=${AS[$w]}
      printf 'run\tcomrun-%s\t%s\t%s\t%s\t%s.com\n' "$w" "$RUN" "$RUN/$a.in" "$COMRUN" "$a"
      if [ $DOSBOX_OK = yes ]; then
        dosboxConf "$a" "$a" max
        printf 'run\tdosbox-%s\t%s\t-\tdosbox\t-conf\t%s.conf\n' "$w" "$RUN" "$a"
        if [ "$w" = cpu ] || [ "$w" = floor ]; then
          dosboxConf "$a" "$a-fixed" "fixed $DOSBOX_FIXED_CYCLES"
          printf 'run\tdosboxfixed-%s\t%s\t-\tdosbox\t-conf\t%s-fixed.conf\n' "$w" "$RUN" "$a"
        fi
      fi
    done
    printf 'rate\tcomrun-cpu\tcomrun-floor\t%s\n' "$INSTRUCTIONS"
    if [ $DOSBOX_OK = yes ]; then
      printf 'rate\tdosbox-cpu\tdosbox-floor\t%s\n' "$INSTRUCTIONS"
      printf 'rate\tdosboxfixed-cpu\tdosboxfixed-floor\t%s\n' "$INSTRUCTIONS"
      printf 'gain\tcomrun-cpu\tcomrun-floor\tdosbox-cpu\tdosbox-floor\n'
      printf 'gain\tcomrun-cpu\tcomrun-floor\tdosboxfixed-cpu\tdosboxfixed-floor\n'
      for w in cpu "${EXAMPLES[@]}"; do printf 'ratio\tdosbox-%s\tcomrun-%s\n' "$w" "$w"; done
    fi
  } >"$plan"
  say "timing the runner ($(rounds 5) rounds)"
  HOME=$RUN/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$TOOLS/bench-time" "$plan" >"$OUT/row-runner.txt"
  # Both runners must have printed the same: DOSBox's files (named in capitals) against one
  # more run of comrun, line ends aside.
  declare -A SAME_OUTPUT
  for w in cpu "${EXAMPLES[@]}"; do
    a=${AS[$w]}
    SAME_OUTPUT[$w]="–"
    [ $DOSBOX_OK = yes ] || continue
    (cd "$RUN" && "$COMRUN" "$a.com" <"$a.in" >"$a.comrun.txt" 2>/dev/null) || true
    dosboxOut=$RUN/${a^^}.OUT
    [ -f "$dosboxOut" ] || dosboxOut=$RUN/$a.out
    if [ -f "$dosboxOut" ] && cmp -s <(tr -d '\r' <"$RUN/$a.comrun.txt") <(tr -d '\r' <"$dosboxOut"); then
      SAME_OUTPUT[$w]=same
    else
      SAME_OUTPUT[$w]=DIFFERENT
      note "comrun and DOSBox print different things for $w"
    fi
  done
fi

# ---- the table -----------------------------------------------------------------------------

# field FILE KIND NAME... : the value of a line of bench-time's output
field() {
  local file=$1 kind=$2
  shift 2
  awk -v kind="$kind" -v names="$*" '
    $1 == kind { key = $2; for (i = 3; i < NF; i++) key = key " " $i
                 if (kind == "time") { if ($2 == names) print $3, $5 } else if (key == names) print $NF }' "$file"
}
fmt() { awk -v v="$1" -v f="$2" 'BEGIN { printf f, v }'; }
check() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = (op == "<=") ? v <= t : v >= t; print ok ? "yes" : "**no**" }'; }

declare -A MET
verdict() { # target-name yes/no
  [ "${MET[$1]:-yes}" = "yes" ] && MET[$1]=$2
  return 0
}

compileTable() {
  echo "### Compile speed and memory"
  echo
  echo "Medians of the rounds; every ratio is the median of the ratios taken round by round (the"
  echo "compiler and its comparisons run once each round, in an order drawn afresh). MB = 10^6 bytes."
  echo
  echo "| workload | source bytes | image | compiler ms | ÷ I/O floor | ÷ nothing | nasm ÷ us | tcc ÷ us | pass 1 MB/s | peak KB (nothing) | nasm cmp |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
  for w in "${WORKLOADS[@]}"; do
    f=$OUT/row-$w.txt
    read -r ms rss < <(field "$f" time compiler)
    read -r _ nrss < <(field "$f" time nothing)
    floor=$(field "$f" ratio compiler iofloor)
    nothing=$(field "$f" ratio compiler nothing)
    nasm=$(field "$f" ratio nasm compiler)
    tcc=$(field "$f" ratio tcc compiler)
    rate="–"
    case $w in
    big)
      rate=$(fmt "$(field "$f" rate compiler nothing)" %.0f)
      verdict pass1big "$(check "$(field "$f" rate compiler nothing)" '>=' 1000)"
      verdict pass1big2 "$(check "$(field "$f" rate compiler nothing)" '>=' 2000)"
      verdict longfloor "$(check "$floor" '<=' 2)"
      ;;
    lines)
      rate=$(fmt "$(field "$f" rate compiler nothing)" %.0f)
      verdict pass1lines "$(check "$(field "$f" rate compiler nothing)" '>=' 300)"
      verdict longfloor "$(check "$floor" '<=' 2)"
      ;;
    largest) verdict largestfloor "$(check "$floor" '<=' 1.3)" ;;
    esac
    NOW_MS[$w]=$ms NOW_FLOOR[$w]=$floor NOW_RATE[$w]=$rate NOW_PEAK[$w]=$rss
    verdict floor "$(check "$floor" '<=' 1.3)"
    verdict peers "$(check "$nasm" '>=' 1)"
    verdict peers "$(check "$tcc" '>=' 1)"
    verdict memory "$(check $((rss - nrss)) '<=' 1024)"
    echo "| $w | ${SRC[$w]} | ${COM[$w]} | $(fmt "$ms" %.2f) | $(fmt "$floor" %.2f) | $(fmt "$nothing" %.2f) | $(fmt "$nasm" %.1f) | $(fmt "$tcc" %.1f) | $rate | $rss ($nrss) | ${NASM_CHECK[$w]} |"
  done
  echo
  echo "largest: 200 identifiers, 200 distinct numbers, 50 strings, 20 character literals,"
  echo "statements nested $STATEMENT_DEPTH deep and parentheses $PAREN_DEPTH deep; $SMALL_CHECK."
  echo "lines: $LINES lines, every statement followed by a comment. big: ${BIG_BYTES} bytes, almost"
  echo "all of it after \`end\`. Pass 1 MB/s: source bytes over (compiler − do-nothing process)."
  echo
}

freshTable() {
  echo "### Outputs created afresh"
  echo
  local disk="this disk is not mounted so"
  findmnt -n -o OPTIONS -T "$WORK" 2>/dev/null | tr ',' '\n' | grep -qx discard && disk="as this one is"
  echo "The same compiles with the outputs of the run before removed before each run, outside its"
  echo "time (the compiler, the I/O floor and the do-nothing process in rounds of their own): over"
  echo "an old output the file system frees its blocks first, and on a disk mounted with"
  echo "\`discard\` ($disk) waits for the device to take them back. The targets are judged on the"
  echo "table above."
  echo
  echo "| workload | compiler ms | I/O floor ms | ÷ I/O floor | pass 1 MB/s |"
  echo "|---|---:|---:|---:|---:|"
  for w in largest lines big; do
    f=$OUT/row-fresh-$w.txt
    read -r ms _ < <(field "$f" time compiler)
    read -r fms _ < <(field "$f" time iofloor)
    rate="–"
    [ $w = largest ] || rate=$(fmt "$(field "$f" rate compiler nothing)" %.0f)
    echo "| $w | $(fmt "$ms" %.2f) | $(fmt "$fms" %.2f) | $(fmt "$(field "$f" ratio compiler iofloor)" %.2f) | $rate |"
  done
  echo
}

# The compile table of the recorded run in bench/RESULTS.md, beside this run's rows.
declare -A NOW_MS NOW_FLOOR NOW_RATE NOW_PEAK
recordedRow() { # workload: "ms floor rate peak" of the recorded run, or nothing
  awk -F'|' -v w="$1" '
    /^## Recorded run/ { inRun = 1 }
    inRun && /^\| workload \|/ { inTable = 1; next }
    inTable && !/^\|/ { exit }
    inTable { name = $2; gsub(/ /, "", name)
              if (name == w) { gsub(/ /, "", $5); gsub(/ /, "", $6); gsub(/ /, "", $10)
                               split($11, peak, " "); print $5, $6, $10, peak[1]; exit } }' \
    "$ROOT/bench/RESULTS.md"
}

besideTable() {
  echo "### Beside the recorded run"
  echo
  echo "The recorded run is the one in bench/RESULTS.md; both columns of a pair are medians."
  echo
  echo "| workload | ms recorded | ms now | ÷ floor recorded | ÷ floor now | pass 1 MB/s recorded | pass 1 MB/s now | peak KB recorded | peak KB now |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  for w in "${WORKLOADS[@]}"; do
    read -r rms rfloor rrate rpeak < <(recordedRow "$w"; echo)
    echo "| $w | ${rms:-–} | $(fmt "${NOW_MS[$w]}" %.2f) | ${rfloor:-–} | $(fmt "${NOW_FLOOR[$w]}" %.2f) | ${rrate:-–} | ${NOW_RATE[$w]} | ${rpeak:-–} | ${NOW_PEAK[$w]} |"
  done
  echo
}

runnerTable() {
  f=$OUT/row-runner.txt
  echo "### The runner"
  echo
  echo "cpu.com runs $INSTRUCTIONS instructions ($COUNT_CHECK). Instructions per second:"
  echo "the count over (time of cpu.com − time of an image that ends at once), each runner against"
  echo "its own start-up floor."
  echo
  echo "| program | comrun ms | DOSBox ms | DOSBox ÷ comrun | output |"
  echo "|---|---:|---:|---:|---|"
  for w in floor cpu "${EXAMPLES[@]}"; do
    read -r cms _ < <(field "$f" time "comrun-$w")
    if [ $DOSBOX_OK = yes ]; then
      read -r dms _ < <(field "$f" time "dosbox-$w")
      if [ "$w" = floor ]; then r="–"; else
        r=$(field "$f" ratio "dosbox-$w" "comrun-$w")
        [ "$w" = cpu ] || verdict whole "$(check "$r" '>=' 50)"
        r=$(fmt "$r" %.1f)
      fi
      echo "| $w | $(fmt "$cms" %.2f) | $(fmt "$dms" %.1f) | $r | ${SAME_OUTPUT[$w]:-–} |"
    else
      echo "| $w | $(fmt "$cms" %.2f) | – | – | – |"
    fi
  done
  echo
  ips=$(field "$f" rate comrun-cpu comrun-floor)
  verdict ips "$(check "$ips" '>=' 1000)"
  verdict ips2 "$(check "$ips" '>=' 2000)"
  echo "| runner | start-up ms (floor) | cpu.com ms | million instructions per second | comrun ÷ it |"
  echo "|---|---:|---:|---:|---:|"
  read -r cfloor _ < <(field "$f" time comrun-floor)
  read -r ccpu _ < <(field "$f" time comrun-cpu)
  echo "| comrun | $(fmt "$cfloor" %.2f) | $(fmt "$ccpu" %.1f) | $(fmt "$ips" %.0f) | – |"
  if [ $DOSBOX_OK = yes ]; then
    for kind in dosboxfixed dosbox; do
      read -r dfloor _ < <(field "$f" time "$kind-floor")
      read -r dcpu _ < <(field "$f" time "$kind-cpu")
      dips=$(field "$f" rate "$kind-cpu" "$kind-floor")
      gain=$(field "$f" gain comrun-cpu comrun-floor "$kind-cpu" "$kind-floor")
      verdict ips "$(check "$gain" '>=' 5)"
      label="DOSBox, dynamic core, cycles=max"
      [ $kind = dosboxfixed ] && label="DOSBox, dynamic core, cycles=fixed $DOSBOX_FIXED_CYCLES"
      echo "| $label | $(fmt "$dfloor" %.1f) | $(fmt "$dcpu" %.1f) | $(fmt "$dips" %.0f) | $(fmt "$gain" %.1f) |"
    done
  fi
  echo
  echo "Each runner's rate is against its own floor; \"comrun ÷ it\" is the ratio of the rates."
  echo
}

{
  if [ $COMPILE_PART = yes ]; then
    compileTable
    freshTable
    besideTable
  fi
  [ $RUNNER_OK = yes ] && runnerTable
  echo "### Targets"
  echo
  echo "| target | met |"
  echo "|---|---|"
  if [ $COMPILE_PART = yes ]; then
    echo "| every workload compiles in at most 1.3 × the I/O floor | ${MET[floor]:-–} |"
    echo "| pass 1 scans big at 1000 MB/s or more | ${MET[pass1big]:-–} |"
    echo "| pass 1 scans lines at 300 MB/s or more | ${MET[pass1lines]:-–} |"
    echo "| pass 1 scans big at 2000 MB/s or more | ${MET[pass1big2]:-–} |"
    echo "| lines and big compile in at most 2 × the I/O floor | ${MET[longfloor]:-–} |"
    echo "| largest compiles in at most 1.3 × the I/O floor | ${MET[largestfloor]:-–} |"
    echo "| peak memory at most 1024 KB above the do-nothing process | ${MET[memory]:-–} |"
    echo "| ahead of nasm and tcc on every workload | ${MET[peers]:-–} |"
  fi
  if [ $RUNNER_OK = yes ]; then
    [ $DOSBOX_OK = yes ] && echo "| whole runs of the examples 50 × faster than DOSBox | ${MET[whole]:-–} |"
    echo "| cpu.com at 10^9 instructions per second or more, 5 × DOSBox both ways | ${MET[ips]:-–} |"
    echo "| cpu.com at 2 × 10^9 instructions per second or more | ${MET[ips2]:-–} |"
  elif [[ " $PARTS " == *" runner "* ]]; then
    echo "| the runner's targets | not measured: comrun does not run programs yet |"
  fi
  echo
  if [ ${#NOTES[@]} -gt 0 ]; then
    echo "Notes:"
    for n in "${NOTES[@]}"; do echo "- $n"; done
    echo
  fi
  echo "### Machine"
  echo
  echo "- $(lscpu | awk -F: '/^Model name/ { gsub(/^ +/, "", $2); print $2; exit }'), $(nproc) cores, $(free -m | awk '/^Mem:/ { print $2 }') MB memory"
  echo "- $(uname -sr), $(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "- $(nasm -v), $(tcc -v 2>&1 | head -1)$([ $DOSBOX_OK = yes ] && echo ", $(dosbox --version 2>/dev/null | grep -m1 -o 'DOSBox version [^,]*')")"
  echo "- compiler at $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?') $(git -C "$ROOT" status --porcelain 2>/dev/null | grep -q . && echo '(with uncommitted changes)'), $(date -u '+%Y-%m-%d %H:%M UTC')"
} | tee "$OUT/results.md"

# The long workloads and what came of them take most of a gigabyte.
if [ "${BENCH_KEEP:-0}" != 1 ]; then
  rm -f "$WORK"/{lines,big}.{src,skn,com,asm,c,exe,nasm.bin} "$WORK"/floor/{lines,big}.{src,skn,com}
  rm -f "$WORK"/fresh/{lines,big}.{src,skn,com} "$WORK"/fresh/floor/{lines,big}.{src,skn,com}
fi
