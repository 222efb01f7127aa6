# Sourced by scripts/test and scripts/quickstart: installs the Debian
# packages of scripts/packages.txt that this machine lacks (through sudo
# when not run as root). ORVEL_NO_INSTALL=1 only reports what is missing.

packages_file() { echo "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/packages.txt"; }

# The packages of the list that are not installed, one per line.
missing_packages() {
  local pkg
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      echo "$pkg"
  done < "$(packages_file)"
}

install_missing_packages() {
  local missing
  mapfile -t missing < <(missing_packages)
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "${ORVEL_NO_INSTALL:-0}" = 1 ]; then
    echo "missing packages (not installed, ORVEL_NO_INSTALL=1): ${missing[*]}" >&2
    return 1
  fi
  echo "== installing packages: ${missing[*]}"
  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "run as root or install sudo to add: ${missing[*]}" >&2
      return 1
    fi
    sudo_cmd=(sudo)
  fi
  # Some packages ask questions or start daemons when installed (slapd,
  # opendkim, spamd ...); neither may happen here: tests start their own
  # instances on loopback with their own settings. A policy that forbids
  # starting services stands for the time of the install where the machine
  # has none.
  local policy=/usr/sbin/policy-rc.d added_policy=0 rc=0
  # postfix is wanted for its smtp-sink only: "No configuration" leaves it
  # without a daemon.
  if printf '%s\n' "${missing[@]}" | grep -qx postfix; then
    echo "postfix postfix/main_mailer_type select No configuration" |
      "${sudo_cmd[@]}" debconf-set-selections
  fi
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null &&
      "${sudo_cmd[@]}" chmod 755 "$policy" && added_policy=1
  fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q || rc=$?
  if [ "$rc" -eq 0 ]; then
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q --no-install-recommends "${missing[@]}" || rc=$?
  fi
  [ "$added_policy" -eq 1 ] && "${sudo_cmd[@]}" rm -f "$policy"
  return "$rc"
}
