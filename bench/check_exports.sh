#!/bin/sh
# Every export vardello-bench --out writes for three small pictures in every mode it converts,
# checked against the outside assemblers: each ACME viewer source (NAME.MODE.viewer.asm) built by
# acme gives exactly NAME.MODE.prg, and each data source (NAME.MODE.{acme,ca65,kickass}.asm)
# gives exactly the raw data beside it (acme through a wrapper, 64tass and ca65 + ld65 for the
# 64tass / ca65 dialect, xa for the KickAssembler one); and the hiresfli and koalafli data files,
# rendered by their published layout alone, show their PNGs' pictures.
#
# usage: check_exports.sh VARDELLO-BENCH OUT   (OUT is emptied first; exit status 1 on a mismatch)
set -eu
bench=$1
out=$2
rm -rf "$out"
mkdir -p "$out/pics" "$out/work"
convert rose: -resize 96x60! "$out/pics/rose.png"
convert logo: -resize 80x60! "$out/pics/logo.png"
convert -seed 7 -size 64x40 plasma:fractal "$out/pics/plasma.png"
"$bench" --repeat 1 --quality fast --out "$out" "$out/pics/rose.png" "$out/pics/logo.png" "$out/pics/plasma.png" \
    >"$out/log" 2>&1 || { cat "$out/log"; exit 1; }

status=0
checked=0
work="$out/work"
same() { # built file, expected file, what
    checked=$((checked + 1))
    if ! cmp -s "$1" "$2"; then
        echo "DIFFERS: $3"
        status=1
    fi
}
for source in "$out"/*.viewer.asm; do
    stem=${source%.viewer.asm}
    if acme -f cbm -o "$work/v.prg" --strict-segments "$source" >"$work/log" 2>&1; then
        same "$work/v.prg" "$stem.prg" "acme $source"
    else
        echo "FAILED: acme $source"; cat "$work/log"; status=1
    fi
done
for dialect in acme ca65 kickass; do
    for source in "$out"/*."$dialect".asm; do
        stem=${source%."$dialect".asm}
        kind=$(sed -n 's/.*Vardello layout: *//p' "$source" | head -n 1)
        if [ "$kind" = plain ]; then bin="$stem.bin"; else bin="$stem.$kind.bin"; fi
        cp "$source" "$work/d.asm"
        case $dialect in
        acme)
            printf '* = $1000\n!source "d.asm"\n' >"$work/w.asm"
            (cd "$work" && acme -f plain -o a.bin w.asm) >"$work/log" 2>&1 && same "$work/a.bin" "$bin" "acme $source" \
                || { echo "FAILED: acme $source"; status=1; }
            ;;
        ca65)
            (cd "$work" && 64tass --quiet --nostart -o t.bin d.asm) >"$work/log" 2>&1 \
                && same "$work/t.bin" "$bin" "64tass $source" || { echo "FAILED: 64tass $source"; status=1; }
            (cd "$work" && ca65 -o d.o d.asm && ld65 -t none -S 0 -D __STACKSTART__=0x10000 -D __STACKSIZE__=0 -o c.bin d.o) \
                >"$work/log" 2>&1 && same "$work/c.bin" "$bin" "ca65 $source" || { echo "FAILED: ca65 $source"; status=1; }
            ;;
        kickass)
            (cd "$work" && { printf '*=$1000\n'; cat d.asm; } >x.s && xa -o x.bin x.s) >"$work/log" 2>&1 \
                && same "$work/x.bin" "$bin" "xa $source" || { echo "FAILED: xa $source"; status=1; }
            ;;
        esac
    done
done
echo "$checked builds compared"
[ "$checked" -gt 0 ] || status=1
# The FLI-with-sprites data read by its published layout alone shows each PNG's picture.
if ls "$out"/*fli.bin >/dev/null 2>&1; then
    /usr/bin/python3 "$(dirname "$0")/check_fli_sprites_outputs.py" "$out" || status=1
fi
exit $status
