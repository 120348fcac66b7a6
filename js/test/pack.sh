#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package as npm packs it: the tarball holds what the package needs and nothing of the
# build, and a project that installs it (offline, from the tarball) imports and uses it.
#
#   pack.sh PACKAGE_DIR
set -euo pipefail
package=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$package" && npm pack --silent --pack-destination "$work" > "$work/name") || fail "npm pack failed"
tarball=$work/$(tail -n 1 "$work/name")
listed=$(tar -tzf "$tarball" | sed 's|^package/||' | sort)
expected=$(printf '%s\n' LICENSE README.md dist/zumedo-core.mjs dist/zumedo-core.wasm index.d.ts \
  index.js lib/api.js lib/charsets.js lib/errors.js package.json | sort)
[ "$listed" = "$expected" ] || fail "the tarball holds: ${listed//$'\n'/ }, not: ${expected//$'\n'/ }"

mkdir "$work/user"
cd "$work/user"
printf '{"name": "user", "version": "1.0.0", "type": "module", "private": true}\n' > package.json
npm install --offline --no-audit --no-fund --silent "$tarball" || fail "npm install of the tarball failed"
cat > use.js << 'END'
import { sortLines, compare, ZumedoError } from 'zumedo';
const sorted = sortLines('zorgi\nĉu\ncikonio\n', { notation: 'utf8' });
if (sorted !== 'cikonio\nĉu\nzorgi\n') throw new Error(`sorted: ${JSON.stringify(sorted)}`);
if (compare('cz', 'c^a') !== -1) throw new Error('compare');
try {
  sortLines('a', { notation: 'utf-8' });
  throw new Error('no error for a bad notation');
} catch (error) {
  if (!(error instanceof ZumedoError) || error.code !== 'ZUMEDO_ERROR_MODE') throw error;
}
console.log('ok');
END
[ "$(node use.js)" = ok ] || fail "the installed package does not sort"
[ -s node_modules/zumedo/index.d.ts ] || fail "no type declarations installed"
echo "the packed package installs and sorts"
