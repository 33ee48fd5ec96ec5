#!/bin/sh
# Debian 12's x64sc and xscpu64 (VICE 3.7.1) as they start where no ROM files are: the same
# lines on standard output and error, then the same end (exit status 255). The runner tests
# start it as either emulator; the SuperCPU's command line has -scpu64.
machine=x64sc
memory=C64MEM
rom="kernal ROM \`kernal-901227-03.bin'"
case " $* " in
*" -scpu64 "*)
  machine=xscpu64
  memory=SCPU64MEM
  rom="character ROM \`chargen-901225-01.bin'"
  ;;
esac
cat <<TEXT
Detecting ISA HardSID boards.
Could not open '/dev/port'.
Cannot get permission to access \$300.
Detecting PCI HardSID boards.
No PCI HardSID boards found.
CART: detach main -1: type: -1 id: -1
CART: unset cart config
Initializing chip model "MOS8565" (63 cycles per line, 312 raster lines).
VSP Bug: safe channels are: 0123467. Emulation of memory corruption is disabled.
c64cartridge_reset changed: 1
set_cartridge_type: -1
Sampler Filedrv: Initializing chip model "MOS6569R3" (63 cycles per line, 312 raster lines).
 
*** VICE Version 3.7.1 ***
 
Welcome to $machine, the free portable C64 Emulator.
 
This is free software with ABSOLUTELY NO WARRANTY.
See the "About VICE" command for more info.
 
random seed was: 0x6b239bae
command line was: $machine $*
TEXT
echo "
($machine:18106): dconf-WARNING **: 08:22:08.205: failed to commit changes to dconf: Failed to execute child process “dbus-launch” (No such file or directory)" >&2
echo "$memory: Error - Couldn't load $rom."
echo "Error - Machine initialization failed."
exit 255
