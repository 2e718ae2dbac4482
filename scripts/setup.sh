#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12.
# Idempotent: when everything is present it only checks and returns in seconds.
set -euo pipefail

cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git curl ca-certificates
  nlohmann-json3-dev libcurl4-openssl-dev libboost1.81-dev libssl-dev
  libpcre2-dev libicu-dev libyaml-cpp-dev libspdlog-dev libfmt-dev uuid-dev
  libdtl-dev libprotobuf-dev protobuf-compiler
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  chromium universal-ctags
  xdotool imagemagick fonts-dejavu-core fonts-wqy-microhei fonts-noto-color-emoji
  python3
)

missing_packages() {
  local pkg
  for pkg in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$' \
      || printf '%s\n' "$pkg"
  done
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_apt() {
  local missing
  missing=$(missing_packages)
  [ -z "$missing" ] && return 0
  echo "setup: installing Debian packages: $(echo $missing | tr '\n' ' ')"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  # shellcheck disable=SC2086
  as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

install_node() {
  # Keep an existing node (>= 18); Debian's nodejs/npm only when there is none.
  if command -v node >/dev/null 2>&1; then
    local major
    major=$(node -p 'process.versions.node.split(".")[0]')
    if [ "$major" -ge 18 ] && command -v npm >/dev/null 2>&1; then return 0; fi
  fi
  if ! command -v node >/dev/null 2>&1; then
    echo "setup: installing Debian nodejs and npm"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
  fi
}

# npm ci in a folder when its lock file changed since the last install.
npm_install_in() {
  local dir=$1; shift
  [ -f "$dir/package-lock.json" ] || return 0
  local stamp="$dir/node_modules/.setup-stamp"
  local want
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then return 0; fi
  echo "setup: npm ci in $dir"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error "$@" >/dev/null)
  printf '%s' "$want" >"$stamp"
}

install_apt
install_node
npm_install_in third_party --ignore-scripts --legacy-peer-deps
# Input for bench_code_analyzer only: a real JavaScript/TypeScript tree.
npm_install_in core/code_analyzer/bench_tree --ignore-scripts
npm_install_in frontend
