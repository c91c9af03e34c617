#!/usr/bin/env bash
# The desktop entry and the shared-mime-info file pass their validators (skipped when the
# validators are not installed).
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
status=0
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/resources/linux/quorvel.desktop" || status=1
else
  echo "desktop-file-validate not installed: skipped"
fi
if command -v xmllint >/dev/null; then
  xmllint --noout "$root/resources/linux/quorvel-mime.xml" || status=1
else
  echo "xmllint not installed: skipped"
fi
grep -q '^Exec=quorvel-mac %U$' "$root/resources/linux/quorvel.desktop" || { echo "Exec line"; status=1; }
grep -q 'x-scheme-handler/quorvelz' "$root/resources/linux/quorvel.desktop" || { echo "scheme"; status=1; }
exit $status
