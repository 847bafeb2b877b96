#!/usr/bin/env bash
# Installs every Debian package Tolvane needs to build, run and test.
# Quick when everything is already present: apt is only called for what is missing.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # base layer (sd-bus from libsystemd asks rtkit for real-time scheduling)
  libplist-dev libsystemd-dev
  # MIDI and audio (udev for audio hot-plug; libjack for JACK and PipeWire's JACK servers)
  libasound2-dev libudev-dev libjack-jackd2-dev
  # LV2 plug-ins and their UIs
  liblilv-dev lv2-dev libsuil-dev libx11-dev
  # the built-in General MIDI instrument: FluidSynth and Debian's GM sound font
  libfluidsynth-dev timgm6mb-soundfont
  # takes list: dates in the user's locale (with today and yesterday named) and natural name order
  libicu-dev
  # application shell
  qt6-base-dev libqt6opengl6-dev libgl-dev
  # the launch benchmark watches the X server for the first window
  libxcb1-dev
  # the computer keyboard: layouts through xkbcommon (the X server's keymap
  # through its X11 half, layout data from xkb-data); Xlib for X11's auto-repeat
  libxkbcommon-dev libxkbcommon-x11-dev xkb-data libx11-dev
  # the application icon (SVG), and what registers the application with the desktop
  libqt6svg6 desktop-file-utils shared-mime-info xdg-utils
  # vector scene: NanoVG sources, stb, GL/EGL, fonts found through fontconfig and read through FreeType
  dpf-source libstb-dev libegl-dev libfontconfig-dev libfreetype-dev fonts-manrope fonts-dejavu-core
  # account service: HTTPS, JSON, keychain (Secret Service), hashing and random bytes
  libcurl4-openssl-dev nlohmann-json3-dev libsecret-1-dev libssl-dev openssl
  # benchmarks: instruction counts through callgrind (and its client requests)
  valgrind
  # test-only: a JACK server with its dummy driver
  jackd2
  # test-only
  xvfb xauth libgl1-mesa-dri python3-mido
  # test-only, end to end: real pointer and key events into the X server (XTest)
  libxtst-dev
  mda-lv2 dragonfly-reverb-lv2
  # test-only, end to end: a user-space sound server with a null sink, the way desktops run
  pipewire pipewire-bin pipewire-alsa wireplumber
  # test-only, end to end: PipeWire's libjack (pw-jack), which only LD_LIBRARY_PATH puts before jackd2's
  pipewire-jack
  # test-only: a plug-in that reports its latency (ZaMaximX2)
  zam-plugins
  # test-only, account: a local HTTPS server, a session bus and a Secret Service
  libcpp-httplib-dev dbus gnome-keyring python3-dbus
  # test-only: gio, which opens a project the way a GNOME desktop does
  libglib2.0-bin
)

# One query for every package: dpkg-query names each installed one (and fails
# over those it does not know, which are then missing too).
declare -A installed=()
while read -r name want ok state; do
  [ "$want $ok $state" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "These packages are missing: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ...) or install sudo, then run this again." >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
# pipewire-alsa would route this machine's ALSA "default" to PipeWire for every
# program. The tests load its configuration only in their own HOME, so when it is
# installed here (and not already in use) its two system-wide files are diverted.
if [[ " ${missing[*]} " == *" pipewire-alsa "* ]]; then
  for conf in 50-pipewire.conf 99-pipewire-default.conf; do
    "${sudo_cmd[@]}" dpkg-divert --quiet --local --rename \
      --divert "/etc/alsa/conf.d/$conf.tolvane-off" --add "/etc/alsa/conf.d/$conf"
  done
fi
# jackd2 asks whether to raise real-time limits; the answer is no (tests run it without real-time priority).
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
