#!/usr/bin/env bash
# Every native file of the tree against the root .clang-format: lists the files that
# differ and fails when there is one. Usage: check_format.sh <source root> [clang-format]
set -euo pipefail

root="$1"
formatter="${2:-clang-format}"

cd "$root"
mapfile -d '' files < <(find src tests bench tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

differ=()
for file in "${files[@]}"; do
    if ! "$formatter" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
        differ+=("$file")
    fi
done

if [ "${#differ[@]}" -ne 0 ]; then
    echo "not formatted by .clang-format (run: $formatter -i <file>):"
    printf '  %s\n' "${differ[@]}"
    exit 1
fi

echo "${#files[@]} files formatted"
