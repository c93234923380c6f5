#!/usr/bin/env bash
# clang-tidy on one file (the last argument), skipped when the same file with the same options has
# already linted clean against the same tree. The key holds LINT_TREE_KEY (scripts/lint.sh makes
# it from everything a finding can come from besides the file), the options and the file's path
# and bytes (a batch of scripts/lint-batches.py: each of its sources' path and bytes); only clean
# results are remembered, under LINT_CACHE, so a finding always shows again.
set -uo pipefail
file=${!#}
key=$({
  echo "$LINT_TREE_KEY"
  printf '%s\n' "$@"
  sha256sum <"$file"
  if [ "$(head -n 1 "$file")" = "// lint batch" ]; then
    sed -n 's/^#include "\([^"]*\)".*$/\1/p' "$file" | (cd "$(dirname "$file")" && xargs sha256sum)
  fi
} | sha256sum | cut -c1-64)
[ -e "$LINT_CACHE/$key" ] && exit 0
out=$(clang-tidy-19 "$@" 2>/dev/null)
status=$?
[ -z "$out" ] || printf '%s\n' "$out"
if [ "$status" -eq 0 ] && [ -z "$out" ]; then
  mkdir -p "$LINT_CACHE" && : >"$LINT_CACHE/$key"
fi
exit "$status"
