#!/usr/bin/env bash
# The libraries few scripts need are opened on first use, never linked: ldd lists
# none of them, and a library that cannot be opened (an empty file of its name
# first on LD_LIBRARY_PATH) makes the operation that needs it raise cannot-open
# naming the library, with the loader's reason, while everything else, BMP
# images included, goes on.
# Usage: libraries.sh ZOL_BINARY KIND=FILE ... (CRYPTO, PNG, JPEG, TIFF, GIF, CURL
# with the file name of each library, from the build).
set -u
zol=$1
shift
source "$(dirname "$0")/common.sh"

declare -A file
mkdir "$work/missing"
for pair in "$@"; do
  file[${pair%%=*}]=${pair#*=}
  : > "$work/missing/${pair#*=}"
done

linked=$(ldd "$zol")
for kind in CRYPTO PNG JPEG TIFF GIF CURL; do
  name=${file[$kind]%%.so*}
  check "ldd lists no $name" "" "$(grep -F "$name." <<< "$linked")"
done

cat > "$work/uses.zol" <<'EOF'
Zol []
show: func [code] [
    either error? e: try code [print [e/id mold e/arg1 mold last split e/arg2 ": "]] [
        print type? :e
    ]
]
image: make image! 2x2
show [checksum "abc" 'sha256]
show [checksum/with "abc" 'md5 "key"]
foreach format [png jpeg tiff gif bmp] [show [save/as #{} image format]]
show [load/as #{89504E470D0A1A0A} 'png]
show [read http://127.0.0.1:9/]
print checksum "abc" 'crc32
EOF
expected="cannot-open %${file[CRYPTO]} \"file too short\"
cannot-open %${file[CRYPTO]} \"file too short\"
cannot-open %${file[PNG]} \"file too short\"
cannot-open %${file[JPEG]} \"file too short\"
cannot-open %${file[TIFF]} \"file too short\"
cannot-open %${file[GIF]} \"file too short\"
binary
cannot-open %${file[PNG]} \"file too short\"
cannot-open %${file[CURL]} \"file too short\"
891568578
exit 0"
check "each library missing" "$expected" \
  "$(LD_LIBRARY_PATH=$work/missing "$zol" "$work/uses.zol" 2>&1; echo "exit $?")"

finish libraries
