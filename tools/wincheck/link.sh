#!/bin/sh
# Links the Windows objects in OBJECTS into WORK/QuillServer.dll with the
# libraries of MAKEVARS_WIN's PKG_LIBS and an import library for R.dll.
# The import library lists the symbols the objects leave undefined that R
# exports (read from this machine's libR, whose API is R.dll's), data
# objects marked DATA; whatever else stays undefined must come from the
# Windows libraries, or the link fails.
set -eu
objects=$1
work=$2
makevars=$3
mingw=${MINGW_CXX:-x86_64-w64-mingw32-g++}
prefix=${mingw%g++}
nm=${MINGW_NM:-${prefix}nm}
dlltool=${MINGW_DLLTOOL:-${prefix}dlltool}
libR=${LIBR:-$(Rscript -e 'cat(file.path(R.home("lib"), "libR.so"))')}

# R's exported functions and data objects, one name a line.
nm -D --defined-only "$libR" | awk '$2 ~ /^[TtWi]$/ {print $3}' | sort -u >"$work/R-functions.txt"
nm -D --defined-only "$libR" | awk '$2 ~ /^[BDGRSV]$/ {print $3}' | sort -u >"$work/R-data.txt"

# What the objects use and do not define, without the import prefix.
"$nm" -u "$objects"/*.o | awk 'NF == 2 {print $2} NF == 1 && $1 !~ /:$/ {print $1}' |
  sed 's/^__imp_//' | sort -u >"$work/undefined.txt"
"$nm" --defined-only "$objects"/*.o | awk 'NF == 3 {print $3}' | sort -u >"$work/defined.txt"
comm -23 "$work/undefined.txt" "$work/defined.txt" >"$work/external.txt"

{
  echo "LIBRARY R.dll"
  echo "EXPORTS"
  comm -12 "$work/external.txt" "$work/R-functions.txt"
  comm -12 "$work/external.txt" "$work/R-data.txt" | sed 's/$/ DATA/'
} >"$work/R.def"
"$dlltool" -d "$work/R.def" -l "$work/libR.dll.a" -D R.dll

libs=$(sed -n 's/^PKG_LIBS *= *//p' "$makevars")
# As R's own Windows build links packages: the C++ runtime taken in whole.
"$mingw" -shared -o "$work/QuillServer.dll" "$objects"/*.o -L"$work" -lR $libs \
  -static-libgcc -static-libstdc++ -Wl,--no-undefined
echo "wincheck: R.dll import library of $(($(wc -l <"$work/R.def") - 2)) symbols ($work/R.def)"
