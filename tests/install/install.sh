#!/usr/bin/env bash
# The install rule: `cmake --install` of a build into a fresh prefix puts the one
# file zol in its bin/, and the program installed there runs as a script's
# interpreter found on PATH (`#!/usr/bin/env zol`), from any folder.
# Usage: install.sh CMAKE BUILD_DIR
set -u
cmake=$1
build=$2
prefix=$(mktemp -d /tmp/zol-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
passed=0 failed=0
check() {   # NAME GOT WANT
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  got:  %q\n  want: %q\n' "$1" "$2" "$3"
  fi
}

"$cmake" --install "$build" --prefix "$prefix/usr" >"$prefix/install.log" 2>&1
check "cmake --install succeeds" "$?" 0
check "the files installed" "$(cd "$prefix/usr" && find . -type f | sort)" "./bin/zol"

mkdir -p "$prefix/scripts" "$prefix/elsewhere"
cat >"$prefix/scripts/hello.zol" <<'EOF'
#!/usr/bin/env zol
Zol [Title: "hello"]
print ["hello" mold system/options/args last split-path what-dir]
EOF
chmod +x "$prefix/scripts/hello.zol"
# Only the prefix's bin/ and the system's folders on PATH: the zol that runs is
# the installed one.
run() { (cd "$prefix/elsewhere" && env PATH="$prefix/usr/bin:/usr/bin:/bin" \
           XDG_CACHE_HOME="$prefix/cache" "$@" </dev/null 2>&1; echo "exit $?"); }
check "a script run through #!/usr/bin/env zol" "$(run ../scripts/hello.zol a "b c")" \
      "$(printf 'hello ["a" "b c"] scripts/\nexit 0')"
check "zol found on PATH" "$(run zol --version | sed -n '1s/ built .*//p;$p')" \
      "$(printf 'Zol 0.1.0 for Linux\nexit 0')"

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
