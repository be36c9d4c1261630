#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Talvo need, when missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang
  libgtest-dev libgmock-dev libbenchmark-dev
  libncurses-dev libcairo2-dev libcups2-dev libsodium-dev libasound2-dev
  tmux poppler-utils time python3
  libx11-dev libxi-dev xvfb xdotool
  libcurl4-openssl-dev python3-aiosmtpd
  libxtst-dev
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
# The print tests run a private print server of their own; its recommended packages (filters,
# browsing services) are not wanted.
print_server=()
for package in cups-daemon cups-client; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || print_server+=("$package")
done
if [ ${#print_server[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${print_server[@]}"
fi
# The post office link tests run a private Postfix of their own; the package's own system
# configuration is not wanted ("No configuration"), nor are its recommended packages.
if ! dpkg-query -W -f='${Status}' postfix 2>/dev/null | grep -q 'install ok installed'; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends postfix
fi
