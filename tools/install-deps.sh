#!/usr/bin/env bash
# Installs what the build and the tests need and is missing: Debian packages (apt-get update first),
# then the pages' npm packages. Safe to run again: it only installs what is not there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache clang-format pkg-config git curl python3 nodejs npm
  libssl-dev zlib1g-dev nlohmann-json3-dev libboost1.74-dev libsimdjson-dev libre2-dev
  libyaml-cpp-dev libcmark-gfm-dev libcmark-gfm-extensions-dev libgumbo-dev libqrcodegencpp-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  xvfb xauth dbus dbus-x11 webkit2gtk-driver chromium fonts-dejavu-core fonts-noto-color-emoji fonts-symbola
  tar openssl minisign tmux
)

missing=()
for package in "${packages[@]}"; do
  # node and npm may come from elsewhere than Debian: a working command is enough.
  case "$package" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi
