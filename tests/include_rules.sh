#!/bin/bash
# The include rules of the layering. The libraries' include paths already keep most crossings
# from compiling; this also catches relative paths and the outside libraries, whose headers
# every library can see:
#   SDL and Xlib only in src/frontend/sdl, FFmpeg's libraries only in src/frontend/video (and
#   the tests' decoder), FluidSynth only in src/driver/midi, libopenmpt only in
#   src/driver/tracker, libgme only in src/driver/logs (and src/driver/console) among the
#   program's sources, AdPlug (and its libbinio) only in src/driver/adlib and src/driver/logs, libx86emu only in src/machine/cpu.cpp; src/machine includes nothing of
#   the program, the driver or the front ends; the program nothing of the driver or the front
#   ends; the driver only itself, the machine and the module contract; the driver's core (the
#   files of src/driver itself) reaches a format family only through the format table
#   (formats.cpp), and no family includes another; the module-service layer knows the driver
#   through its port (driver_port.h) alone; the module checker is used by the front ends
#   alone; nothing includes a .cpp file or climbs with "..".
root=${1:?usage: include_rules.sh SOURCE_ROOT}
cd "$root" || exit 2

find src tests bench fuzz tools \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' |
  awk '
    {
      file = $0; sub(/:.*/, "", file)
      header = $0; sub(/^[^<"]*[<"]/, "", header); sub(/[>"].*$/, "", header)
      split($0, parts, ":"); where = file ":" parts[2]
    }
    function broken(rule) { print where ": " rule ": " header; failed = 1 }
    header ~ /^SDL/ && file !~ /^src\/frontend\/sdl\// { broken("SDL outside src/frontend/sdl") }
    header ~ /^X11\// && file !~ /^src\/frontend\/sdl\// { broken("Xlib outside src/frontend/sdl") }
    header ~ /^fluidsynth/ && file !~ /^src\/driver\/midi\// {
      broken("FluidSynth outside src/driver/midi")
    }
    # bench/floor holds the bare programs that KAVO is measured against.
    header ~ /^libopenmpt/ && file !~ /^src\/driver\/tracker\// && file !~ /^bench\/floor\// {
      broken("libopenmpt outside src/driver/tracker")
    }
    header ~ /^gme\// && file ~ /^src\// && file !~ /^src\/driver\/(logs|console)\// {
      broken("libgme outside src/driver/logs")
    }
    header ~ /^(adplug\/|binstr\.h|binio\.h)/ && file ~ /^src\// &&
      file !~ /^src\/driver\/(adlib|logs)\// {
      broken("AdPlug outside src/driver/adlib and src/driver/logs")
    }
    header ~ /^x86emu/ && file != "src/machine/cpu.cpp" { broken("libx86emu outside cpu.cpp") }
    # tests/e2e/video_reader.h decodes the videos back for the tests.
    header ~ /^lib(avformat|avcodec|avutil|swscale|swresample)\// &&
      file !~ /^src\/frontend\/video\// && file != "tests/e2e/video_reader.h" {
      broken("FFmpeg outside src/frontend/video")
    }
    header ~ /\.\.\// { broken("a relative include") }
    header ~ /\.cpp$/ { broken("an included source file") }
    file ~ /^src\/machine\// && header ~ /^(module|pc98|shell|browse|play|driver|frontend)\// {
      broken("the machine including beyond itself")
    }
    file ~ /^src\/(module|pc98|shell|browse|play)\// && header ~ /^(driver|frontend)\// {
      broken("the program including the driver or a front end")
    }
    file ~ /^src\/(machine|module|pc98|shell|browse|play|driver)\// && header ~ /^checker\// {
      broken("the checker used by anything but a front end")
    }
    file ~ /^src\/driver\// && header ~ /^(module|pc98|shell|browse|play|frontend)\// &&
      header != "module/contract.h" {
      broken("the driver including beyond the machine and the contract")
    }
    function family(path) {
      return path ~ /^(src\/)?driver\/[a-z0-9_]+\// ? path : ""
    }
    file ~ /^src\/driver\/[^\/]+$/ && family(header) != "" && file != "src/driver/formats.cpp" {
      broken("the driver core including a format family beside the format table")
    }
    file ~ /^src\/driver\/(module_service|play_display|transport_keys)\./ &&
      header == "driver/sound_driver.h" {
      broken("the module service reaching the driver beside its port")
    }
    file ~ /^src\/driver\/[^\/]+\// && family(header) != "" {
      split(file, f, "/"); split(header, h, "/")
      if (f[3] != h[2]) broken("a format family including another")
    }
    END {
      if (failed) exit 1
      print "include rules kept"
    }'
