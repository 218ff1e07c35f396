#!/usr/bin/env bash
# Only tests/support decides what a missing ../shared means (skip, or fail where it is
# required), so that no test can pass by skipping on its own. Elsewhere under tests/, a test
# reaches the shared material through ZORBE_REQUIRE_SHARED() followed by sharedDir(), or
# through optionalSharedDir(); it never looks the folder up itself nor tests the lookup.
#
#   tests/support/check-shared-lookups.sh [SOURCE-DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"

mapfile -t files < <(find tests -path tests/support -prune -o -name node_modules -prune -o \
                          -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.js' -o -name '*.sh' -o -name '*.py' \) \
                          -print | sort)
[ ${#files[@]} -gt 0 ] || { echo "no test sources under $(pwd)/tests" >&2; exit 1; }

# A sharedDir() call counts only after ZORBE_REQUIRE_SHARED() in the same function: a line
# that starts in the first column (outside comments and the preprocessor) begins a new one.
awk '
  FNR == 1 { required = 0 }
  /^[^ \t#\/]/ { required = 0 }
  { code = $0; sub(/\/\/.*/, "", code) }
  code ~ /ZORBE_SHARED_DIR|ZORBE_NO_SHARED_REASON|sharedRequired|sharedDirLookedAt|\.\.\/shared|"shared(\/[^"]*)?"/ ||
  code ~ /ZORBE_REQUIRE_SHARED([^(]|$)/ {
    printf "%s:%d: looks up the shared folder itself: %s\n", FILENAME, FNR, $0; bad = 1
  }
  code ~ /ZORBE_REQUIRE_SHARED\(\)/ { required = 1 }
  code ~ /(^|[^A-Za-z_])sharedDir\(/ && !required {
    printf "%s:%d: sharedDir() without ZORBE_REQUIRE_SHARED() before it (or use optionalSharedDir()): %s\n",
           FILENAME, FNR, $0; bad = 1
  }
  END { exit bad }
' "${files[@]}" || {
  echo "only tests/support decides about ../shared: use ZORBE_REQUIRE_SHARED() or optionalSharedDir() (tests/support/fixtures.h)" >&2
  exit 1
}
