#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, only those missing.
set -euo pipefail
# ser2net: the serial device server the network-port tests run against; socat:
# the pseudo-terminal pair of the Wireshark capture and test-plan tests;
# bash-completion and groff-base: the checks of the shell completion and the
# manual pages; qt6-translations-l10n: Qt's own texts (file dialogs, key names)
# in German; libtomlplusplus-dev: the reader of test plans (TOML);
# python3-serial: the third-party 103 slave the plan tests run against.
need=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-translations-l10n libgl1-mesa-dev libgtest-dev libgmock-dev
      libbenchmark-dev ccache python3 ser2net socat bash-completion groff-base libtomlplusplus-dev python3-serial)
[ "${1:-}" = "--with-fuzz" ] && need+=(clang libclang-rt-14-dev)
# scripts/package: the package tools and what checks the package.
[ "${1:-}" = "--with-package" ] && need+=(dpkg-dev lintian desktop-file-utils appstream librsvg2-bin man-db)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
