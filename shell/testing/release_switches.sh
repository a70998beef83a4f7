#!/bin/sh
# A shell built as a release build refuses every switch of the tests, before it opens a
# window: each is an unknown argument (exit 2) and nothing starts.
set -u
exe=$1
fail=0
for args in "--automation" \
  "--automation --update-endpoint http://127.0.0.1:1/{{target}}-{{arch}}/{{current_version}}" \
  "--automation --update-public-key UldR" "--automation --loopback-port 4000" \
  "--update-endpoint http://127.0.0.1:1/x" "--update-public-key UldR"; do
  # shellcheck disable=SC2086
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" $args 2>&1)
  code=$?
  case "$code:$out" in
    2:*"unknown argument"*) ;;
    *) echo "release build accepted: $args (exit $code: $out)"; fail=1 ;;
  esac
done
# The same build still starts its normal way (here: it reports its version).
"$exe" --version | grep -q '^Kvor ' || { echo "release build does not report its version"; fail=1; }
exit $fail
