#!/bin/sh
# Converts the page templates (kept in UTF-8) into Shift_JIS, the pages'
# encoding: templates_to_cp932.sh <source folder> <output folder> <page>...
# One run for all pages: a build step per page cost more than the
# conversions themselves.
set -e
src=$1
out=$2
shift 2
for page in "$@"; do
  mkdir -p "$out/$(dirname "$page")"
  iconv -f UTF-8 -t CP932 -o "$out/$page" "$src/$page"
done
