#!/bin/sh
# The SPF program contract of orvlrs, served by spfquery (Mail::SPF's):
# arguments are the debug flag, the domain ("@domain"), the sender, the
# client address and up to three DNS servers; exit code 0 refuses the
# sender, anything else lets it pass. The arguments are recorded one per
# line in $SPF_ARGS_LOG; spfquery asks the first DNS server given.
if [ -n "$SPF_ARGS_LOG" ]; then
  for arg in "$@"; do printf '[%s]\n' "$arg"; done >> "$SPF_ARGS_LOG"
fi
result=$(RES_NAMESERVERS="$5" spfquery.mail-spf-perl --scope mfrom --id "$3" --ip "$4" \
  2>/dev/null | head -n 1)
case "$result" in
  fail) exit 0 ;;
  *) exit 1 ;;
esac
