# Shared by the footprint tests (sourced): a scratch folder that also serves as
# the cache folder, and the tally of named checks.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
passed=0 failed=0

# skip_if_sanitized FLAG: a sanitizer build (FLAG ON) reserves terabytes of shadow
# memory and so cannot run under any address-space limit: skipped, status 77.
skip_if_sanitized() {
  case $1 in
    ON | 1 | TRUE | true)
      echo "skipped: a sanitizer build cannot run under an address-space limit"
      exit 77 ;;
  esac
}

# check NAME EXPECTED GOT
check() {
  if [ "$3" = "$2" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
  fi
}

# finish NAME: the closing line and the exit status.
finish() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
